// Rebuilding a chain read from a 2D file as elements of a 3D file, for a cell placed from a 2D
// library or file into a 3D design.
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/result_codes.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/elements_state.h"
#include "engine/elements/line_builders.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/point_list.h"

namespace krt {

// Walks both chains in step: the stroked points of a source component and a copy of its attributes
// feed the 3D builder for its type. If a link or its words cannot be had, the loop stops and the
// target stays shorter, still with result 0.
int ConvertElementChainTo3D(int instance, ElementChain* source, ElementChain* target) {
  if (!source || !target) return kNoValidCurrentElement;
  CurrentElement element(instance);
  element.SetFromNode(source);
  target->Count = 0;
  SetChainFileKind(*target, kKindDgn3d);
  PointList* points = SharedPointList(0);
  uint16_t& complex_bit = Engine().elements.PendingComplexBit;
  int total = 0;
  const ElementChain* from = source;
  for (int i = 0; i < source->Count && from; ++i, from = from->Next) {
    ElementChain* link = AppendChainLink(target);
    const uint16_t* words = LinkElement(from);
    if (!link || !words) break;
    SetChainFileKind(*link, kKindDgn3d);
    element.SelectComponent(i);
    points->Clear();
    StrokeElement2d(instance, words, points, 0, 0);
    ElementAttributes a = element.Attributes();
    // The head stays without the bit and the components after it carry it. The reference points
    // into engine state, so the bit is cleared after the loop.
    complex_bit = i == 0 ? 0 : kComplexBit;
    uint16_t* buffer = BufferWords(link);
    const int n = points->count();
    switch (ElementType(words[0])) {
      case element_type::kLibraryCellHeader:
        BuildLibraryCellHeader(instance, &a, buffer + 1);
        break;
      case element_type::kCellHeader:
        BuildCellHeaderFromV8(instance, a, buffer + 1);
        break;
      case element_type::kLine:
        // A line is rebuilt from its first and last stroked points; fewer than two points build
        // nothing.
        if (n >= 2) BuildLine3d(instance, (*points)[0], (*points)[n - 1], buffer, a);
        break;
      case element_type::kLineString:
      case element_type::kShape:
        BuildVertexElement3d(instance, ElementType(words[0]) << 8, points->data(), n, buffer, a);
        break;
      default:
        // Not rebuilt: the link keeps the words it holds.
        break;
    }
    if (i > 0) total += ElementLength(LinkElement(link));
    link->File = from->File;
    link->Node = from->Node;
  }
  complex_bit = 0;
  // The header builders stored the header's own share in word 18 and the components are added on
  // top: 43 with two 28-word components becomes 99. A single element adds 0, so its word 18 keeps
  // its value.
  if (uint16_t* head = target->Count > 0 ? LinkElement(target) : nullptr)
    head[18] = static_cast<uint16_t>(head[18] + total);
  return 0;
}

// The accepted types match the cases that ConvertElementChainTo3D rebuilds, so both lists must
// change together. An empty chain counts as convertible.
bool ConvertsWholeTo3D(const ElementChain& chain) {
  const ElementChain* link = &chain;
  for (int i = 0; i < chain.Count && link; ++i, link = link->Next) {
    const uint16_t* words = LinkElement(link);
    if (!words) return false;
    switch (ElementType(words[0])) {
      case element_type::kLibraryCellHeader:
      case element_type::kCellHeader:
      case element_type::kLine:
      case element_type::kLineString:
      case element_type::kShape:
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace krt
