// The eighteen header words of an element built in memory: header word, words to follow, range
// block, graphic group, index to attributes, properties and symbology; the element range that
// feeds the range block; and the deletion of an element in its file.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct ElementAttributes;
struct ElementChain;
struct FileBlock;

inline constexpr uint16_t kComplexBit = 0x80;
inline constexpr uint16_t kDeletedBit = 0x8000;
inline constexpr uint16_t kNewElementProperties = 0x0200;
inline constexpr uint16_t kComplexHeaderProperties = 0x4000;
// Stored after the sign flip: the z range of a 2D element, from -2147483648 to 2147483647.
inline constexpr int32_t k2dRangeZLow = -2147483647 - 1;
inline constexpr int32_t k2dRangeZHigh = 2147483647;

// The one way a double becomes an element long: truncated toward zero, a value beyond the
// 32-bit range wrapped to its low 32 bits. False, and *out 0, for NaN and infinities.
bool DoubleToElementLong(double value, int32_t* out);

// Each field masked to its width (type 7 bits, level 6, colour 8, weight 5, style 3), so that a
// wide value never spills into the complex bit, the type or the deleted bit.
uint16_t EncodeHeaderWord(int type, int complex_bit, int level);
uint16_t EncodeSymbology(int colour, int weight, int style);

uint16_t NewElementProperties(int instance);
// Words 0, 1 and 14 to 17 of a new element of that many words in all, with the pending complex
// bit; the attribute data of such an element starts right after its own words.
void WriteElementHeader(int instance, uint16_t* element, int type, int total_words,
                        const ElementAttributes& attributes);

void ResetElementRange();
void ResetChainRange();
// Widen the element range. A point that is not a number is not taken.
void AccumulatePoint(double x, double y, double z);
void AccumulateLongs2d(int32_t x, int32_t y);
void AccumulateLongs3d(int32_t x, int32_t y, int32_t z);

// Buffer words: element word k is buffer word k + 1. The vertex runs must lie inside the
// buffer's 1,400 words, else nothing is read and the range block stays as it was (result -1).
int RangeFromVertices2d(int first_word, int vertex_count, uint16_t* buffer);
int RangeFromVertices3d(int first_word, int vertex_count, uint16_t* buffer);
void WriteRangeBlock2d(uint16_t* buffer);
void WriteRangeBlock3d(uint16_t* buffer);

// Element words: words 2 to 13 from xlow, ylow, zlow, xhigh, yhigh, zhigh. 0, or kInvalidNumber
// with nothing written when a value is not a finite number.
int SetElementRange(uint16_t* element, const double range[6]);
// The union of the range blocks of the chain's elements; the empty range for an empty chain.
int GetChainRange(const ElementChain* chain, double range[6]);
void ExtendRangeByPoint(double range[6], double x, double y, double z);
void ExtendRangeByPointRecord(double range[6], const Point3d& point);
void MergeRange2d(double range[6], const double other[6]);

// Sets the deleted bit; a complex header's words to follow then span its components too.
// kNothingToDelete for type 0 or an element already deleted, else kMarkedDeleted.
int MarkElementDeleted(uint16_t* element);
// Deletes the chain's head element at its position in the file; the chain in memory keeps the
// element undeleted. 0, or the writer's or the document's failure.
int DeleteElement(int instance, int position, FileBlock* record, ElementChain* chain);

}  // namespace krt
