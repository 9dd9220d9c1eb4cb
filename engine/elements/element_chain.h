// Element chains: one element with its components in memory, a singly linked list of links each
// holding one element in an ElementBuffer (core_state.h: the bytes and their recorded size).
#pragma once

#include <cstdint>

#include "engine/core/core_state.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct FileBlock;
struct AttachedFileNode;
class V8File;

// A buffer holds 1,400 words: word 0 the nesting marker, element word k at buffer word k + 1.
inline constexpr int kElementBufferWords = kElementBufferBytes / 2;

// Operation requests and display marks in the low twelve bits of a chain's flags.
namespace chain_flag {
inline constexpr uint16_t kActiveSymbology = 0x001;  // colour, weight and style
inline constexpr uint16_t kApplyAngle = 0x004;       // a move also rotates by the active angle
inline constexpr uint16_t kVertexEdit = 0x008;
inline constexpr uint16_t kNoOffset = 0x010;
inline constexpr uint16_t kActiveLevel = 0x020;
inline constexpr uint16_t kActiveColour = 0x040;
inline constexpr uint16_t kActiveWeight = 0x080;
inline constexpr uint16_t kActiveStyle = 0x100;
inline constexpr uint16_t kShownDynamic = 0x200;
inline constexpr uint16_t kNeverDynamic = 0x400;
inline constexpr uint16_t kManipulate = 0x800;
inline constexpr uint16_t kRequestMask = 0x0FFF;
inline constexpr int kFileKindShift = 12;
}  // namespace chain_flag

// Bits of a link's entity flags, kept by the DWG document.
namespace entity_flag {
inline constexpr uint16_t kCarriesEntity = 0x1;
// The buffer owns an object of the drawing library; only the link that made it frees it.
inline constexpr uint16_t kOwnsObject = 0x2;
}  // namespace entity_flag

// One link; the first heads the chain and belongs to whoever declared it, the further links and
// every buffer belong to the chain. Only the head's count says which links hold elements: a
// chain never shrinks, so links past the count keep stale contents for reuse.
struct ElementChain {
  ElementChain() = default;
  ~ElementChain();
  ElementChain(const ElementChain&) = delete;
  ElementChain& operator=(const ElementChain&) = delete;
  ElementChain(ElementChain&& other) noexcept;
  ElementChain& operator=(ElementChain&& other) noexcept;

  ElementBuffer Buffer;  // no bytes until first needed; Capacity records their size
  int32_t Count = 0;
  int32_t WordPosition = 0;
  int32_t Selected = 0;
  FileBlock* File = nullptr;
  AttachedFileNode* Node = nullptr;
  V8File* V8 = nullptr;
  uint16_t EntityFlags = 0;
  uint16_t Flags = 0;
  ElementChain* Next = nullptr;
};

inline int ChainFileKind(const ElementChain& chain) {
  return chain.Flags >> chain_flag::kFileKindShift;
}
inline void SetChainFileKind(ElementChain& chain, int kind) {
  chain.Flags = static_cast<uint16_t>((chain.Flags & chain_flag::kRequestMask) |
                                      (kind & 0xF) << chain_flag::kFileKindShift);
}
// The link's buffer as words (word 0 the nesting marker), null before it has one.
inline uint16_t* BufferWords(ElementChain* link) {
  return reinterpret_cast<uint16_t*>(link->Buffer.Bytes.get());
}
inline const uint16_t* BufferWords(const ElementChain* link) {
  return reinterpret_cast<const uint16_t*>(link->Buffer.Bytes.get());
}
// The link's element words (buffer word 1 on), null before it has a buffer.
inline uint16_t* LinkElement(ElementChain* link) {
  uint16_t* w = BufferWords(link);
  return w ? w + 1 : nullptr;
}
inline const uint16_t* LinkElement(const ElementChain* link) {
  const uint16_t* w = BufferWords(link);
  return w ? w + 1 : nullptr;
}
// The i-th link of the chain (0 is the head), null past the links allocated.
ElementChain* ChainLink(ElementChain* chain, int index);
const ElementChain* ChainLink(const ElementChain* chain, int index);

int ReadElementChain(FileBlock* record, int position, ElementChain* chain);
int ReadElementsFromBuffer(const uint16_t* words, int32_t byte_length, ElementChain* chain);
// Makes the element the only one of the chain; flags are left alone.
int LoadElementIntoChain(const uint16_t* element, ElementChain* chain);
// The link for the next element (the head when count is 0), with a buffer; null without memory.
ElementChain* AppendChainLink(ElementChain* chain);
int CopyElementChain(ElementChain* target, const ElementChain* source);
int FreeElementChain(ElementChain* chain);
int AppendComponents(ElementChain* complex, const ElementChain* source);
int DropComplexChain(ElementChain* chain);
int SetVertex2d(uint16_t* element, const Point3d& point, int vertex);
int SetVertex3d(uint16_t* element, const Point3d& point, int vertex);
int SetChainVertex(int instance, const Point3d& point, int vertex, ElementChain* chain);
int GetLastReadElementType();
// Rebuilds the source's elements as elements of a 3D file in the target: cell headers, lines,
// line strings and shapes; other elements keep their words. The head's total length sums the
// rebuilt components. 0.
int ConvertElementChainTo3D(int instance, ElementChain* source, ElementChain* target);
// Whether the rebuild makes every element of the chain anew; any other would keep its 2D words
// in a 3D file.
bool ConvertsWholeTo3D(const ElementChain& chain);

}  // namespace krt
