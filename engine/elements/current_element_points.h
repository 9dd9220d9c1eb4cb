// Reversing the direction of elements in a chain, the vertex runs they store, and the order of
// a complex element's components.
#pragma once

#include <cstdint>

namespace krt {

struct ElementChain;

// Reverses each element of the chain: lines, line strings, shapes, curves and arcs (complex
// headers stay). kTypeNotHandled, with the chain unchanged, when any element is of another type.
int ReverseElementVertices(int file_kind, ElementChain* chain);
// Reverses the order of the links after the head.
void ReverseChainOrder(ElementChain* chain);
// Points stored as two or three 32-bit values each, reversed in place.
void ReverseVertices2d(int32_t* values, int count);
void ReverseVertices3d(int32_t* values, int count);

}  // namespace krt
