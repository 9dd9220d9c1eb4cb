/*
 * Element chains are filled from a file's words, a block of words or single elements, then copied,
 * extended, dropped or edited at a vertex. The fills go through FillLink, which reuses links left
 * from earlier use and allocates those missing, while the head's Count rises after a link has been
 * stored. Code walking a chain must therefore stop at Count and not at a null Next. Freeing runs
 * from the destructor and move assignment through FreeElementChain. The last read type, the
 * scratch chains and the active scale and angle live in shared engine state, so a nested use
 * overwrites them.
 */
#include "engine/elements/element_chain.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/elements/chain_transforms.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_transforms.h"
#include "engine/elements/element_header.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/element_words.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/data_points.h"

namespace krt {
namespace {

// The old bytes and Capacity stay in place when the allocation fails, because both are replaced
// after the null test.
bool AllocateBuffer(ElementBuffer& buffer, int32_t bytes) {
  uint8_t* p = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]();
  if (!p) return false;
  buffer.Bytes.reset(p);
  buffer.Capacity = bytes;
  return true;
}

// Growing replaces the buffer by a zero-filled one and drops the old words, so ask for the size
// before storing anything. A large enough buffer is kept with its stale contents.
bool EnsureBuffer(ElementChain* link, int32_t bytes = kElementBufferBytes) {
  if (link->Buffer.Bytes && link->Buffer.Capacity >= bytes) return true;
  return AllocateBuffer(link->Buffer, bytes);
}

// The link after this one, allocated zero-filled when missing; null without memory.
ElementChain* LinkAfter(ElementChain* link) {
  // A link past the count is taken over as it is. A new link whose buffer cannot be made stays
  // attached, and a later call tries its buffer again.
  if (!link->Next) link->Next = new (std::nothrow) ElementChain();
  ElementChain* next = link->Next;
  if (!next || !EnsureBuffer(next)) return nullptr;
  return next;
}

// The link that takes the n-th element of a fill, given the link that took element n - 1.
ElementChain* FillLink(ElementChain* chain, ElementChain* previous) {
  if (!previous) return EnsureBuffer(chain) ? chain : nullptr;
  return LinkAfter(previous);
}

// Words to follow as the file holds them; the element's size, or 0 when outside -1..766.
int ElementSize(uint16_t words_to_follow) {
  // The signed reading lets 0xFFFF mean -1, which gives a size of 1 word. 46 words to follow give
  // 48, and 0xFFFE gives 0 and is refused.
  int size = static_cast<int16_t>(words_to_follow) + 2;
  return size < 1 || size > kMaxElementWords ? 0 : size;
}

// Element word 0 lands in buffer word 1 and the nesting marker in word 0 is untouched. The caller
// has bounded size through ElementSize, and words behind the element keep what an earlier use left
// there.
void StoreElement(ElementChain* link, const uint16_t* element, int size) {
  std::memcpy(BufferWords(link) + 1, element, static_cast<size_t>(size) * 2);
}

// Copies the whole payload by the size its owner recorded; an owned object stays with the
// source link, so the copy never frees or rebuilds what is not its own.
bool CopyLinkPayload(ElementChain* target, const ElementChain* source) {
  // A source without bytes counts as copied and leaves the target's words and flags as they were.
  if (!source->Buffer.Bytes || source->Buffer.Capacity <= 0) return true;
  if (!EnsureBuffer(target, source->Buffer.Capacity)) return false;
  std::memcpy(target->Buffer.Bytes.get(), source->Buffer.Bytes.get(),
              static_cast<size_t>(source->Buffer.Capacity));
  // The entity bit follows the source and the ownership bit is cleared, while the target's other
  // bits stay. Source flags 0x3 over target flags 0x2 give 0x1.
  target->EntityFlags = static_cast<uint16_t>(
      (source->EntityFlags & entity_flag::kCarriesEntity) |
      (target->EntityFlags & ~(entity_flag::kCarriesEntity | entity_flag::kOwnsObject)));
  return true;
}

// Returns the element word where the vertex starts, or -1. Type 3 has its two points from word 18;
// types 4 and 6 hold a vertex count in word 18 and the points from word 19. In 3D a vertex takes 6
// words, so vertex 2 of a type 6 element starts at 19 + 6 * 2 = 31.
int VertexWord(const uint16_t* e, int vertex, int dimensions) {
  // The signed division makes the type of a deleted element zero or negative, so it matches no
  // branch and no vertex is found.
  int type = static_cast<int16_t>(e[0]) / 256;
  int stride = 2 * dimensions;
  int word = -1;
  if (type == 3) {
    if (vertex == 0) word = 18;
    if (vertex == 1) word = 18 + stride;
  } else if (type == 4 || type == 6) {
    if (vertex >= 0 && vertex < e[18]) word = 19 + stride * vertex;
  }
  // The vertex must lie inside the element's own words.
  if (word < 0 || word + stride > ElementLength(e)) return -1;
  return word;
}

int SetVertex(uint16_t* e, const Point3d& p, int vertex, int dimensions) {
  if (!e) return kNoValidCurrentElement;
  int word = VertexWord(e, vertex, dimensions);
  // A vertex the element does not have is no error: the result is 0 and the element stays
  // unchanged.
  if (word < 0) return 0;
  int32_t v[3];
  // The three coordinates are converted before the first is stored, so a bad number cannot leave a
  // half-moved vertex. A z that is not finite is refused in 2D as well, although it would not be
  // stored.
  if (!DoubleToElementLong(p.x, &v[0]) || !DoubleToElementLong(p.y, &v[1]) ||
      !DoubleToElementLong(p.z, &v[2]))
    return kInvalidNumber;
  for (int i = 0; i < dimensions; ++i) SetElementLong(e, word + 2 * i, v[i]);
  return 0;
}

}  // namespace

ElementChain::~ElementChain() { FreeElementChain(this); }

// Taking Next away from the source keeps its destructor from freeing links that now belong to this
// chain. Its Capacity and Count go to 0 to match the buffer it gave up.
ElementChain::ElementChain(ElementChain&& o) noexcept
    : Buffer(std::move(o.Buffer)), Count(o.Count), WordPosition(o.WordPosition),
      Selected(o.Selected), File(o.File), Node(o.Node), V8(o.V8), EntityFlags(o.EntityFlags),
      Flags(o.Flags), Next(std::exchange(o.Next, nullptr)) {
  o.Buffer.Capacity = 0;
  o.Count = 0;
}

ElementChain& ElementChain::operator=(ElementChain&& o) noexcept {
  if (this == &o) return *this;
  // The links and buffer held so far must go first, since Next is overwritten below and they could
  // no longer be reached.
  FreeElementChain(this);
  Buffer = std::move(o.Buffer);
  o.Buffer.Capacity = 0;
  Count = std::exchange(o.Count, 0);
  WordPosition = o.WordPosition;
  Selected = o.Selected;
  File = o.File;
  Node = o.Node;
  V8 = o.V8;
  EntityFlags = o.EntityFlags;
  Flags = o.Flags;
  Next = std::exchange(o.Next, nullptr);
  return *this;
}

// Walks allocated links without looking at Count, so an index at or past Count can return a link
// with stale contents.
ElementChain* ChainLink(ElementChain* chain, int index) {
  ElementChain* link = chain;
  for (int i = 0; link && i < index; ++i) link = link->Next;
  return index < 0 ? nullptr : link;
}

const ElementChain* ChainLink(const ElementChain* chain, int index) {
  return ChainLink(const_cast<ElementChain*>(chain), index);
}

// Follows the elements from a word position: the head, then, if its type is a complex header, the
// components behind it until one lacks the complex bit. Links stored before a failure remain and
// Count covers them.
int ReadElementChain(FileBlock* record, int position, ElementChain* chain) {
  if (!chain) return kNoElementAtPosition;
  if (position == kDwgEntityPosition) return ReadDwgEntityNodes(record, chain);
  chain->Count = 0;
  SetChainFileKind(*chain, record ? record->Kind : 0);
  chain->File = record;
  ElementChain* previous = nullptr;
  for (int n = 0;; ++n) {
    int status = 0;
    const uint16_t* e = ReadElementAtWord(position, record, &status);
    if (!e) return status == kElementLength ? kElementLength : kNoElementAtPosition;
    uint16_t h = e[0];
    // A deleted head also ends here, with result 0 and Count 0, so success alone does not mean
    // that an element was read.
    if (IsDeletedElement(h)) return 0;  // also the end word
    int type = h >> 8;
    if (n == 0) Engine().elements.LastReadType = type;
    if (n > 0 && !IsComplexComponent(h)) return 0;
    int size = ElementSize(e[1]);
    if (size == 0) return kElementLength;
    ElementChain* link = FillLink(chain, previous);
    if (!link) return kNoElementAtPosition;
    StoreElement(link, e, size);
    ++chain->Count;
    previous = link;
    if (n == 0 && !IsComplexHeaderType(type)) return 0;
    // Positions count 16-bit words: a 48-word header at 1000 puts its first component at 1048.
    position += size;
  }
}

// Unlike ReadElementChain, this takes consecutive elements whether or not they belong together, up
// to a deleted header or the end of the block. The chain is marked as 2D DGN without a file.
int ReadElementsFromBuffer(const uint16_t* words, int32_t byte_length, ElementChain* chain) {
  if (!words || !chain) return kNoElementAtPosition;
  chain->Count = 0;
  SetChainFileKind(*chain, kKindDgn2d);
  chain->File = nullptr;
  chain->Node = nullptr;
  if (byte_length < 0) return kRanPastBlock;
  // The limit is in words, so an odd last byte is ignored. 100 bytes give 50 words: after a
  // 48-word element two words remain, just enough to read the next header and its length.
  int64_t limit = byte_length / 2;
  int64_t used = 0;
  ElementChain* previous = nullptr;
  for (;;) {
    if (used == limit) return 0;
    if (used > limit) return kRanPastBlock;
    const uint16_t* e = words + used;
    if (IsDeletedElement(e[0])) return 0;
    if (!previous) Engine().elements.LastReadType = e[0] >> 8;
    // Words to follow must be inside the block before they are read, and the whole element
    // before it is copied.
    if (used + 2 > limit) return kRanPastBlock;
    int size = ElementSize(e[1]);
    if (size == 0) return kElementLength;
    if (used + size > limit) return kRanPastBlock;
    ElementChain* link = FillLink(chain, previous);
    if (!link) return kNoElementAtPosition;
    StoreElement(link, e, size);
    ++chain->Count;
    previous = link;
    used += size;
  }
}

// The element must really hold as many words as its word 1 announces, for no block length is known
// here. A failure returns before Count changes, so the chain keeps its previous element.
int LoadElementIntoChain(const uint16_t* element, ElementChain* chain) {
  if (!element || !chain) return kNoElementAtPosition;
  int size = ElementSize(element[1]);
  if (size == 0) return kElementLength;
  if (!EnsureBuffer(chain)) return kNoElementAtPosition;
  StoreElement(chain, element, size);
  chain->Count = 1;
  return 0;
}

// Count already includes the returned link, whose buffer may hold words of an earlier use, so the
// caller has to store an element in it before the chain is read.
ElementChain* AppendChainLink(ElementChain* chain) {
  if (!chain) return nullptr;
  ElementChain* link = chain;
  if (chain->Count > 0) {
    link = ChainLink(chain, chain->Count - 1);
    link = link ? LinkAfter(link) : nullptr;
  } else if (!EnsureBuffer(chain)) {
    link = nullptr;
  }
  if (!link) return nullptr;
  ++chain->Count;
  return link;
}

// Copies elements, file kind, File, Node and V8. The target keeps its own request flags,
// WordPosition and Selected. Since Count rises after a link is complete, it tells how much was
// copied when memory runs out.
int CopyElementChain(ElementChain* target, const ElementChain* source) {
  if (!target || !source || target == source) return 0;
  // Cleared here too, because CopyLinkPayload is not reached for an empty source and leaves the
  // flags alone for a link without bytes.
  target->EntityFlags &= static_cast<uint16_t>(~entity_flag::kOwnsObject);
  target->Count = 0;
  SetChainFileKind(*target, ChainFileKind(*source));
  ElementChain* previous = nullptr;
  const ElementChain* from = source;
  for (int i = 0; i < source->Count && from; ++i, from = from->Next) {
    ElementChain* to = previous ? previous->Next : target;
    // LinkAfter is not used, as it would first make a buffer of the default size; CopyLinkPayload
    // makes one of the source's size.
    if (previous && !to) to = previous->Next = new (std::nothrow) ElementChain();
    if (!to || !CopyLinkPayload(to, from)) return kNoElementAtPosition;
    to->File = from->File;
    to->Node = from->Node;
    to->V8 = from->V8;
    ++target->Count;
    previous = to;
  }
  return 0;
}

int FreeElementChain(ElementChain* chain) {
  if (!chain) return 0;
  // Iteratively: a cell of many thousand components must not recurse that deep.
  ElementChain* link = chain->Next;
  while (link) {
    ElementChain* next = link->Next;
    // The destructor calls this function again for the deleted link. With Next still set, it would
    // free the rest of the list, and this loop would then go on with freed links.
    link->Next = nullptr;
    delete link;
    link = next;
  }
  chain->Next = nullptr;
  chain->Buffer = ElementBuffer{};
  chain->Count = 0;
  return 0;
}

// Copies the source's elements behind the complex element and updates its header: total length in
// word 18, component count in word 19 for types 12 and 14, and the range block. A header with 29
// in word 18 that takes a 26-word component ends with 55.
int AppendComponents(ElementChain* complex, const ElementChain* source) {
  if (!complex || !source) return 0;
  uint16_t* head = LinkElement(complex);
  if (!head || complex->Count < 1) return kNoValidCurrentElement;
  double range[6];
  DecodeRangeBlock(range, head);
  int type = ElementType(head[0]);
  ElementChain* last = ChainLink(complex, complex->Count - 1);
  int count = source->Count;  // the source may be the complex chain itself
  const ElementChain* from = source;
  for (int i = 0; i < count && from && last; ++i, from = from->Next) {
    const uint16_t* component = LinkElement(from);
    if (!component) break;
    ElementChain* link = LinkAfter(last);
    if (!link) return kNoElementAtPosition;
    if (type == 12 || type == 14) ++head[19];
    head[18] = static_cast<uint16_t>(head[18] + ElementLength(component));
    double r[6];
    DecodeRangeBlock(r, component);
    // The union is gathered in doubles and written to the header once, after the loop.
    for (int a = 0; a < 3; ++a) {
      range[a] = std::min(range[a], r[a]);
      range[a + 3] = std::max(range[a + 3], r[a + 3]);
    }
    if (!CopyLinkPayload(link, from)) return kNoElementAtPosition;
    // The bit is set on the copy, so the source's own element stays unmarked.
    LinkElement(link)[0] |= kComplexBit;
    ++complex->Count;
    last = link;
  }
  SetElementRange(head, range);
  return 0;
}

// Turns the components into independent elements, in memory alone: 0x0381 becomes 0x0301. Headers
// are marked deleted instead, including those nested among the components.
int DropComplexChain(ElementChain* chain) {
  if (!chain) return 0;
  ElementChain* link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    uint16_t* e = LinkElement(link);
    if (!e) break;
    if (IsComplexHeaderType(ElementType(e[0])))
      e[0] |= kDeletedBit;
    else
      e[0] &= static_cast<uint16_t>(~kComplexBit);
  }
  return 0;
}

int SetVertex2d(uint16_t* element, const Point3d& point, int vertex) {
  return SetVertex(element, point, vertex, 2);
}

int SetVertex3d(uint16_t* element, const Point3d& point, int vertex) {
  return SetVertex(element, point, vertex, 3);
}

// Moves one vertex, then runs the chain transformer with a neutral transform when the edit
// returned 0, which includes a DGN vertex that does not exist. The request flags set here remain
// on the chain afterwards.
int SetChainVertex(int instance, const Point3d& point, int vertex, ElementChain* chain) {
  if (!chain || chain->Count < 1 || !LinkElement(chain)) return kNoValidCurrentElement;
  chain->Flags &= static_cast<uint16_t>(~(chain_flag::kActiveSymbology | chain_flag::kNoOffset));
  chain->Flags |= chain_flag::kApplyAngle | chain_flag::kVertexEdit;
  int kind = ChainFileKind(*chain);
  if (kind != kKindDgn2d && kind != kKindDgn3d && kind != kKindDwg) return kFileKindNotHandled;
  Transform t;
  BuildScaleRotateTransform(1, 1, 1, 0, &t);
  ClearDataPoints(instance);
  // Both points are the origin, so the pair carries no displacement.
  AddDataPoint(instance, Point3d{});
  AddDataPoint(instance, Point3d{});
  // The chain transformer must not scale or turn the edited element by the pending values.
  InstanceRecord* record = GetInstanceRecord(instance);
  FileSettings* s = record ? record->Settings : nullptr;
  double saved[4] = {};
  if (s) {
    saved[0] = s->ActiveXScale, saved[1] = s->ActiveYScale, saved[2] = s->ActiveZScale;
    saved[3] = s->ActiveAngle;
    s->ActiveXScale = s->ActiveYScale = s->ActiveZScale = 1;
    s->ActiveAngle = 0;
  }
  // For DGN the file kind itself is passed as the number of dimensions, so the two kind constants
  // have to equal 2 and 3.
  int rc = kind == kKindDwg ? SetDwgEntityVertex(chain, point, vertex)
                            : SetVertex(LinkElement(chain), point, vertex, kind);
  if (rc == 0) ApplyChainTransform(instance, chain, t);
  // There must be no return between saving and this point, or the instance would keep scale 1 and
  // angle 0.
  if (s) {
    s->ActiveXScale = saved[0], s->ActiveYScale = saved[1], s->ActiveZScale = saved[2];
    s->ActiveAngle = saved[3];
  }
  return rc;
}

// The type of the first element of the latest read from a file's words or a block.
// LoadElementIntoChain does not set it, and a read that meets a deleted head leaves the previous
// value.
int GetLastReadElementType() { return Engine().elements.LastReadType; }

}  // namespace krt

namespace krt {

// The chains are shared by number: two users of the same number overwrite each other's elements.
ElementChain* ScratchChain(int n) {
  if (n < 0 || n >= scratch_chain::kCount) return nullptr;
  return &Engine().elements.ScratchChains[static_cast<size_t>(n)];
}

// A buffer that cannot be made here is no failure, since the fill functions ask for it again.
void AllocateScratchChains() {
  for (ElementChain& chain : Engine().elements.ScratchChains) EnsureBuffer(&chain);
}

int ReadElementChainAt(const ElementRef& ref, ElementChain* chain) {
  // A drawing's entity is named by its handle, not by a position.
  int result = ref.Position == kDwgEntityPosition && ref.File && ref.File->Dwg
                   ? ReadDwgEntityNodesAt(ref.File, ref.Handle.data(), chain)
                   : ReadElementChain(ref.File, ref.Position, chain);
  // ReadElementChain leaves Node alone, so it is set here, whatever the result of the read.
  if (chain) chain->Node = ref.Node;
  return result;
}

}  // namespace krt
