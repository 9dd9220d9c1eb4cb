// The current element as points: strokes for drawing, measuring and handles, its vertices
// edited, and its direction reversed.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/cell_placement.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/scoped_field.h"
#include "engine/display/device_points.h"
#include "engine/display/element_display.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/current_element.h"
#include "engine/elements/current_element_changes.h"
#include "engine/elements/current_element_points.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_header.h"
#include "engine/elements/elements_state.h"
#include "engine/elements/line_builders.h"
#include "engine/formats/format_documents.h"
#include "engine/formats/v8_file.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/reference_transform.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/undo_journal.h"

namespace krt {
namespace {

constexpr double kRadiansPerDegree = 1.0 / 57.29577951308232;
constexpr int kVertexCountWord = 18;
// Word 18 is read by type: a vertex count in line strings, shapes and curves, the start angle in
// an arc. The longs in words 18 and 20 take two words each.
constexpr int kArcStartWord = 18;
constexpr int kArcSweepWord = 20;
// Together with the two words before the counted ones this makes 768, the largest element handled.
constexpr int kMaxFollow = 766;

bool IsDgn(int kind) { return kind == kKindDgn2d || kind == kKindDgn3d; }
bool Is3d(int kind) { return kind == kKindDgn3d || kind == kKindV8_3d; }

// Handed out by reference because GetPoints sets the stroking step through this engine-wide field
// instead of passing it to the strokers.
int& StrokeResolution() { return Engine().geometry.stroke_resolution; }

// Types a stroke of the components passes over without points: headers of their own.
bool IsHeaderOnly(int type) {
  switch (type) {
    case element_type::kCellHeader:
    case 5:
    case element_type::kTextNode:
    case 9:
    case element_type::kChainHeader:
    case element_type::kComplexShape:
    case 66:
      return true;
    default:
      return false;
  }
}

void StrokeLink(int instance, int kind, const uint16_t* e, PointList* list) {
  if (kind == kKindDgn3d)
    StrokeElement3d(instance, e, list, 1, 0);
  else
    StrokeElement2d(instance, e, list, 1, 0);
}

// Adds or takes away a single turn: -30 becomes 330 and 400 becomes 40, but 800 only comes down to
// 440. Cosine and sine give the same result with the leftover turn.
void WrapOnce(double* a) {
  if (*a < 0) *a += 360;
  if (*a >= 360) *a -= 360;
}

}  // namespace

// Swaps whole points from both ends inwards, keeping x before y: 1,2, 3,4, 5,6 becomes 5,6, 3,4,
// 1,2. A middle point stays, and a count of 0 or 1 changes nothing.
void ReverseVertices2d(int32_t* values, int count) {
  for (int i = 0, j = count - 1; i < j; ++i, --j) {
    std::swap(values[2 * i], values[2 * j]);
    std::swap(values[2 * i + 1], values[2 * j + 1]);
  }
}

void ReverseVertices3d(int32_t* values, int count) {
  for (int i = 0, j = count - 1; i < j; ++i, --j)
    for (int k = 0; k < 3; ++k) std::swap(values[3 * i + k], values[3 * j + k]);
}

namespace {

// The vertices from the word, as longs, and back.
std::vector<int32_t> ReadLongs(const uint16_t* e, int word, int n) {
  // Here n counts values, not points: three 3d vertices need n = 9, and each value spans two
  // words, so they take 18 words.
  std::vector<int32_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = GetElementLong(e, word + 2 * i);
  return v;
}

void WriteLongs(uint16_t* e, int word, const std::vector<int32_t>& v) {
  for (size_t i = 0; i < v.size(); ++i) SetElementLong(e, word + 2 * static_cast<int>(i), v[i]);
}

// Turns one element round in place. Each case first checks that the words it touches lie inside
// the element, so a short one is refused with kTypeNotHandled before any of its words change.
int ReverseOne(int kind, uint16_t* e) {
  // 768 is 3 * 256 and 4351 is 16 * 256 + 255, so with the type in the high byte only types 3 to
  // 16 pass, and a header with a higher bit set is refused.
  if (e[0] < 768 || e[0] > 4351) return kTypeNotHandled;
  // The count stored in the element is capped at the buffer size, so a damaged count cannot lead
  // the reads beyond it.
  const int held = std::min<int>(e[element_word::kWordsToFollow] + 2, kMaxElementWords);
  const int per_point = kind == kKindDgn3d ? 3 : 2;
  switch (ElementType(e[0])) {
    case element_type::kLine: {
      // Two end points of two or three longs: a 2d line has to reach word 26, a 3d line word 30.
      if (18 + 4 * per_point > held) return kTypeNotHandled;
      std::vector<int32_t> v = ReadLongs(e, 18, 2 * per_point);
      per_point == 3 ? ReverseVertices3d(v.data(), 2) : ReverseVertices2d(v.data(), 2);
      WriteLongs(e, 18, v);
      return 0;
    }
    case element_type::kLineString:
    case element_type::kShape:
    case element_type::kCurve: {
      // The count word itself has to be held before it is read. The division then limits the
      // count: a 2d element of 40 words has room for (40 - 19) / 4 = 5 vertices, whatever its
      // count says.
      if (kVertexCountWord >= held) return kTypeNotHandled;
      // Only the vertices the element holds.
      int n = std::min<int>(e[kVertexCountWord], (held - 19) / (2 * per_point));
      std::vector<int32_t> v = ReadLongs(e, 19, n * per_point);
      per_point == 3 ? ReverseVertices3d(v.data(), n) : ReverseVertices2d(v.data(), n);
      WriteLongs(e, 19, v);
      return 0;
    }
    // These headers have no vertices to turn; CurrentElement::Reverse changes the order of their
    // components separately.
    case element_type::kChainHeader:
    case element_type::kComplexShape:
      return 0;
    case element_type::kArc: {
      if (kArcSweepWord + 1 >= held) return kTypeNotHandled;
      // Angles are stored in 360000ths of a degree. The old end becomes the new start and the
      // sweep changes sign: start 300 with sweep 100 becomes start 40 with sweep -100.
      double start = GetElementLong(e, kArcStartWord) / 360000.0;
      double sweep = DecodeSweep(GetElementLong(e, kArcSweepWord));
      double new_start = std::fmod(start + sweep, 360.0);
      // fmod keeps the sign of its argument: start 10 with sweep -40 gives -30, which has to
      // become 330 before it is stored.
      if (new_start < 0) new_start += 360;
      SetElementLong(e, kArcStartWord, static_cast<int32_t>(std::lround(new_start * 360000)));
      SetElementLong(e, kArcSweepWord, EncodeSweep(-sweep));
      return 0;
    }
    default:
      return kTypeNotHandled;
  }
}

}  // namespace

// Walks the chain twice, each time stopping at Count or at the last link, whichever comes first. A
// null chain gives 0.
int ReverseElementVertices(int file_kind, ElementChain* chain) {
  // Every element is checked before any is changed: a failure leaves the chain as it was.
  ElementChain* link = chain;
  for (int i = 0; chain && i < chain->Count && link; ++i, link = link->Next) {
    const uint16_t* e = LinkElement(link);
    if (!e || e[0] < 768 || e[0] > 4351) return kTypeNotHandled;
    // This list has to match the cases of ReverseOne: a type accepted here but not there would
    // fail in the second pass, after earlier links were already turned.
    switch (ElementType(e[0])) {
      case element_type::kLine:
      case element_type::kLineString:
      case element_type::kShape:
      case element_type::kCurve:
      case element_type::kChainHeader:
      case element_type::kComplexShape:
      case element_type::kArc:
        break;
      default:
        return kTypeNotHandled;
    }
  }
  link = chain;
  for (int i = 0; chain && i < chain->Count && link; ++i, link = link->Next)
    if (int rc = ReverseOne(file_kind, LinkElement(link)); rc != 0) return rc;
  return 0;
}

// Exchanges only the buffers, so the links, their Next pointers and the head stay in place: H, A,
// B, C becomes H, C, B, A. With fewer than three links there are no two components to exchange.
void ReverseChainOrder(ElementChain* chain) {
  if (!chain || chain->Count < 3) return;
  std::vector<ElementChain*> links;
  ElementChain* link = chain->Next;
  for (int i = 1; i < chain->Count && link; ++i, link = link->Next) links.push_back(link);
  for (size_t i = 0, j = links.size() - 1; i < j; ++i, --j)
    std::swap(links[i]->Buffer, links[j]->Buffer);
}

// The source is chosen in a fixed order: a drawing's decoder, then a chain held in memory, then
// the V8 record, and last the DGN words in the file. The whole and step arguments matter only to
// that last path. The count is of elements, not points, and the chain path leaves it unset, so
// callers start it at 0 and take the number of points from the list.
int CurrentElement::GetPoints(int whole, int* type, PointList* list, int* count, double step) {
  if (file_kind_ == kKindDwg) {
    // The drawing's decoder gives the points: its own chain's, or the entity of the handle's.
    if (!node_ || !node_->Dwg) return kNoValidCurrentElement;
    if (int rc = DwgEntityPoints(node_->Dwg, chain_, dwg_handle_.data(), list); rc != 0) return rc;
    *type = GetMappedType();
    if (count) *count = 1;
    return 0;
  }
  if (chain_) {
    GetChainPoints(instance_, chain_, list);
    const uint16_t* e = LinkElement(chain_);
    *type = e ? ElementType(e[0]) : 0;
    return 0;
  }
  if (file_kind_ == kKindV8_2d || file_kind_ == kKindV8_3d) {
    if (!node_ || !node_->V8) return kNoValidCurrentElement;
    list->Clear();
    // No chain is passed to the document below, so the record has to be selected by position
    // first. A negative position leaves the document's own selection in place.
    if (position_ >= 0) node_->V8->SetFoundRecord(position_);
    node_->V8->GetVertices(list, nullptr);
    *type = attributes_.Type;
    if (count) *count = 1;
    return 0;
  }
  const uint16_t* e = GetElementWords();
  if (!e) return kNoValidCurrentElement;
  *type = e[0] >> 8;
  list->Clear();
  // The step reaches the strokers through engine state, cut to an integer, and is still set there
  // on return. GetVertices therefore puts a ScopedField round its call.
  StrokeResolution() = static_cast<int>(step);
  int n = 1;
  ElementView view = ViewOfWords(e);
  if (file_kind_ == kKindDgn2d || file_kind_ == kKindDgn3d) {
    // Only whole == 1 takes in the components of a complex element; any other value strokes the
    // element at the position alone.
    if (whole == 1)
      n = StrokeComplexElement(instance_, file_, position_, list);
    else if (file_kind_ == kKindDgn2d)
      StrokeElement2d(instance_, view, list, 0, 0);
    else
      StrokeElement3d(instance_, view, list, 0, 0);
  }
  if (count) *count = n;
  return 0;
}

// Strokes from component_cursor_ onwards and returns how many links went through StrokeLink; a
// B-spline curve adds its points without raising that number. Points are appended, so what the
// list already holds stays, also when an error ends the walk.
int CurrentElement::StrokeAllComponents(PointList* list) {
  ElementChain* chain = chain_;
  if (!chain) {
    if (ReadScratch(position_, &chain) != 0) return kNoElementAtPosition;
  }
  // Without complete nesting markers neither the cursor nor the closing marker can be relied on,
  // so the walk starts at the head and runs to the end of the chain.
  const bool complete = ComputeNestingMarkers(chain, nullptr) != kComplexIncomplete;
  if (!complete) component_cursor_ = 0;
  // The chain's own file kind takes precedence; zero means it has none, and the current element's
  // kind is used.
  const int kind = ChainFileKind(*chain) ? ChainFileKind(*chain) : file_kind_;
  int counted = 0;
  ElementChain* link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    if (i < component_cursor_) continue;
    // Word 0 of the buffer is the link's nesting marker and the element begins at word 1, which is
    // why the marker tests read words[0] and the header tests e[0].
    const uint16_t* words = BufferWords(link);
    if (!words) return kNoElementAtPosition;
    const uint16_t* e = words + 1;
    if (e[0] == kEndWord || (e[0] & kDeletedBit)) return counted;
    // e[1] is unsigned, so a count with its top bit set is also above 766 and ends the walk here.
    if (static_cast<int16_t>(e[1]) < -1 || e[1] > kMaxFollow) return kElementLength;
    int type = ElementType(e[0]);
    if (type == element_type::kBsplineCurve) {
      // The curve takes its poles, knots and weights from the links after it, up to the one
      // that closes its level; they are not walked again.
      StrokeBsplineCurveLinks(instance_, link, chain->Count - i, list);
      // The marker is tested on the link already taken, before the next is looked at, so a
      // component after the closing link stays for the outer loop. The index and the link have to
      // advance together, since the outer loop steps both once more.
      while (i + 1 < chain->Count && link->Next && static_cast<int16_t>(BufferWords(link)[0]) != -1) {
        const uint16_t* next = LinkElement(link->Next);
        int t = next ? ElementType(next[0]) : 0;
        if (t < element_type::kBsplinePole || t > element_type::kBsplineWeight) break;
        link = link->Next;
        ++i;
      }
      if (i == chain->Count - 1) return counted;
    } else if ((e[0] & kComplexBit) || !IsHeaderOnly(type)) {
      // A type from IsHeaderOnly still arrives here when its complex bit is set; only one without
      // that bit is passed over.
      StrokeLink(instance_, kind, e, list);
      ++counted;
    }
    if (complete && static_cast<int16_t>(words[0]) == -1) return counted;
  }
  return counted;
}

// Strokes just the component at the cursor. The result 1 means a component was there, even a
// header that gives no points, while 0 marks an end word or a deleted element, so a caller can
// tell an empty step from the end.
int CurrentElement::StrokeComponent(PointList* list) {
  ElementChain* chain = chain_;
  if (!chain) {
    if (ReadScratch(position_, &chain) != 0) return kNoElementAtPosition;
  }
  if (ComputeNestingMarkers(chain, nullptr) == kComplexIncomplete) component_cursor_ = 0;
  const ElementChain* link = ChainLink(chain, component_cursor_);
  if (!link || component_cursor_ >= chain->Count || !LinkElement(link)) return kNoElementAtPosition;
  const uint16_t* e = LinkElement(link);
  if (e[0] == kEndWord || (e[0] & kDeletedBit)) return 0;
  if (static_cast<int16_t>(e[1]) < -1 || e[1] > kMaxFollow) return kElementLength;
  if (!(e[0] & kComplexBit) && IsHeaderOnly(ElementType(e[0]))) return 1;
  int kind = ChainFileKind(*chain) ? ChainFileKind(*chain) : file_kind_;
  StrokeLink(instance_, kind, e, list);
  return 1;
}

// Returns the length of the stroked list, so repeated closing points of a shape are included. A
// failure code of GetPoints comes back through the same integer.
int CurrentElement::GetVertexCount() {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  PointList* list = SharedPointList(0);
  int type = 0, count = 0;
  if (int rc = GetPoints(1, &type, list, &count, -4); rc != 0) return rc;
  return list->count();
}

// Both outputs keep their values when no points can be had.
int CurrentElement::GetEndPoints(Point3d* first, Point3d* last) {
  PointList* list = SharedPointList(0);
  int type = 0, count = 0;
  if (!list || GetPoints(1, &type, list, &count, -4) != 0 || list->count() == 0) return kNoPoints;
  *first = (*list)[0];
  *last = (*list)[list->count() - 1];
  return 0;
}

// The points are copied into coordinates_, so the returned pointer does not depend on the shared
// list, but it holds only until coordinates_ is filled again. The second argument is ignored; the
// step is fixed at -4.
int CurrentElement::GetVertices(const Point3d** out, double) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  if (file_kind_ == kKindV8_2d || file_kind_ == kKindV8_3d) {
    PointList* list = SharedPointList(0);
    if (!list || !node_ || !node_->V8) return 0;
    list->Clear();
    if (!chain_ && position_ >= 0) node_->V8->SetFoundRecord(position_);
    // Leaving here keeps the coordinates of the previous call in coordinates_.
    if (node_->V8->GetVertices(list, chain_) == 0) return 0;
    coordinates_.assign(list->data(), list->data() + list->count());
    if (out) *out = coordinates_.data();
    return static_cast<int>(coordinates_.size());
  }
  if (file_kind_ == kKindDwg) {
    PointList* list = SharedPointList(0);
    int type = 0;
    if (!list || GetPoints(1, &type, list, nullptr, -4) != 0) return 0;
    coordinates_.assign(list->data(), list->data() + list->count());
    if (out) *out = coordinates_.data();
    return static_cast<int>(coordinates_.size());
  }
  ScopedField<int> resolution(StrokeResolution());
  // A text node is stroked whole because its outline is worked out from the boxes of the texts it
  // holds.
  return StrokeToCoordinates(attributes_.Type == element_type::kTextNode ? 1 : 0, -4, out);
}

int CurrentElement::StrokeToCoordinates(int whole, double step, const Point3d** out) {
  PointList* list = SharedPointList(0);
  if (!list) return 0;
  int type = 0, count = 0;
  bool node = attributes_.Type == element_type::kTextNode;
  if (int rc = GetPoints(whole, &type, list, &count, step); rc != 0) return rc;
  if (node && list->count() > 0) {
    // The closed box of the texts' boxes, in the node's own frame.
    const Point3d& o = attributes_.Origin;
    double angle = attributes_.ZAngle;
    // The limits start far outside drawing coordinates, so the first point sets all four. For a
    // node at (0, 0) turned by 90 degrees, the points (0, 0), (0, 10) and (-2, 10) give a 10 by 2
    // box, and turning it back adds the missing corner (-2, 0).
    double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
    for (int i = 0; i < list->count(); ++i) {
      Point3d p;
      RotatePointAbout2d(o, (*list)[i], &p, -angle);
      lo_x = std::min(lo_x, p.x), lo_y = std::min(lo_y, p.y);
      hi_x = std::max(hi_x, p.x), hi_y = std::max(hi_y, p.y);
    }
    const Point3d corners[4] = {{lo_x, lo_y, 0}, {hi_x, lo_y, 0}, {hi_x, hi_y, 0}, {lo_x, hi_y, 0}};
    list->Clear();
    // Five steps over four corners: i % 4 returns to the first corner and closes the ring.
    for (int i = 0; i <= 4; ++i) {
      Point3d p;
      RotatePointAbout2d(o, corners[i % 4], &p, angle);
      list->AppendXYZ(p.x, p.y, 0);
    }
  }
  if (list->count() == 0) return 0;
  coordinates_.assign(list->data(), list->data() + list->count());
  if (out) *out = coordinates_.data();
  return static_cast<int>(coordinates_.size());
}

// Puts a newly built element in place of the current one. The old image is saved before anything
// changes, because the deletion and the undo record both need it; a build error returns before the
// views or the file are touched.
int CurrentElement::ReplaceVertices(const std::vector<Point3d>& points, int type) {
  // The position, file and node are held in locals because the append moves the file's located
  // element, while the deletion and the undo record still refer to the old place.
  const int32_t old_position = position_;
  FileBlock* file = file_;
  AttachedFileNode* node = node_;
  ElementChain* old_image = ScratchChain(scratch_chain::kOldImage);
  ElementChain* chain = nullptr;
  if (int rc = ReadScratch(old_position, &chain); rc != 0) return rc;
  if (int rc = CopyElementChain(old_image, chain); rc != 0) return rc;
  old_image->WordPosition = old_position;
  ElementAttributes a = attributes_;
  ElementChain built;
  int n = static_cast<int>(points.size());
  int rc = type == element_type::kShape
               ? CreateShapeElement(instance_, points.data(), n, &a, &built)
               : CreateLineStringElements(instance_, &a, &built, points.data(), n);
  if (rc < 0) return rc;
  EraseElementInViews(chain);
  // The new element goes in first: a failed append leaves the old one where it was.
  ArmElementAppend();
  int32_t moved_to = AppendChainToAttachedFile(instance_, node, &built, 0);
  // The old element was already erased from the views, so it is drawn again. A position of 0 is a
  // failure without a code of its own and is reported as kChainNoHandle.
  if (moved_to <= 0) {
    DrawElementNormal(chain);
    return moved_to < 0 ? moved_to : kChainNoHandle;
  }
  DeleteElement(instance_, old_position, file, old_image);
  built.WordPosition = moved_to;
  AddUndoRecord(instance_, node, old_position, old_image, moved_to, &built, -1, nullptr,
                kUndoReplace);
  built.Node = node;
  DrawElementNormal(&built);
  // The writer moved the file's located element onto the new element; this one follows too.
  if (position_ == old_position) SetFromFilePosition(file, moved_to, node);
  return 0;
}

namespace {

// The whole element's points and the vertex edit's checks; the shape's closing point dropped.
int VertexEditPoints(CurrentElement* c, int* n, std::vector<Point3d>* points, bool* shape) {
  if (c->CheckValid() != 0) return kNoValidCurrentElement;
  int kind = c->GetFileKind();
  if (kind != kKindDgn2d && kind != kKindDgn3d && kind != kKindDwg) return kVertexFileKind;
  int type = c->GetMappedType();
  if (type != element_type::kLineString && type != element_type::kShape) return 1;
  PointList* list = SharedPointList(0);
  int t = 0, count = 0;
  if (int rc = c->GetPoints(1, &t, list, &count, -4); rc != 0) return rc;
  int total = list->count();
  *shape = type == element_type::kShape;
  // The stroker closes a shape's ring once more after the closing vertex it stores.
  const Point3d* p = list->data();
  // A square stored with 5 points is stroked as 6; the last two are equal and the total falls back
  // to 5, so one closing point remains for the callers to remove.
  if (*shape && total >= 2 && p[total - 1].x == p[total - 2].x && p[total - 1].y == p[total - 2].y &&
      p[total - 1].z == p[total - 2].z)
    --total;
  if (*n < 1 || *n > total) return kVertexOutOfRange;
  points->assign(list->data(), list->data() + total);
  return 0;
}

}  // namespace

int CurrentElement::DeleteVertex(int n) {
  std::vector<Point3d> points;
  bool shape = false;
  int rc = VertexEditPoints(this, &n, &points, &shape);
  if (rc != 0) return rc == 1 ? 0 : rc;
  if (shape) {
    // Four points are a triangle and its closing point, the smallest shape, so nothing can be
    // removed from it.
    if (points.size() <= 4) return kTooFewVertices;
    // The closing point repeats the first.
    if (n == static_cast<int>(points.size())) n = 1;
    points.pop_back();
  }
  // A line string has to keep two points, so it needs three before the deletion. A shape that gets
  // here has at least four.
  if (points.size() <= 2) return kTooFewVertices;
  points.erase(points.begin() + (n - 1));
  return ReplaceVertices(points, shape ? element_type::kShape : element_type::kLineString);
}

int CurrentElement::InsertVertex(int n, int after, const Point3d& point) {
  std::vector<Point3d> points;
  bool shape = false;
  int rc = VertexEditPoints(this, &n, &points, &shape);
  if (rc != 0) return rc == 1 ? 0 : rc;
  if (shape) {
    // For a square, vertex 5 is the closing point and becomes vertex 1. Inserting before it then
    // puts the point at index 0, which in the closed ring is still the edge between corner 4 and
    // corner 1.
    if (n == static_cast<int>(points.size())) n = 1;
    points.pop_back();
  }
  points.insert(points.begin() + (after ? n : n - 1), point);
  return ReplaceVertices(points, shape ? element_type::kShape : element_type::kLineString);
}

// Edits the scratch chain in place, so the order counts: the old image is copied and the element
// erased from the views while the chain still has its old shape, and only then is the vertex
// moved, drawn and written.
int CurrentElement::ModifyVertex(const Point3d& point, int vertex) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  CollectFileViews(instance_);
  ElementChain* chain = nullptr;
  if (int rc = ReadScratch(position_, &chain); rc != 0) return rc;
  const int32_t at = position_;
  CopyElementChain(ScratchChain(scratch_chain::kOldImage), chain);
  EraseElementInViews(chain);
  SetChainVertex(instance_, point, vertex, chain);
  DrawElementNormal(chain);
  return RewriteElementChain(instance_, at, node_, chain, kRewriteWithUndo, 0);
}

int CurrentElement::GetRange(double range[6]) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  // A drawing's entity has no range block: its decoded points give the box.
  if (file_kind_ == kKindDwg) {
    PointList* list = SharedPointList(0);
    int type = 0;
    if (!list || GetPoints(1, &type, list, nullptr, -4) != 0 || list->count() == 0) return kNoValidCurrentElement;
    // The box is filled in the order of ElementAttributes::Range: the three low values, then the
    // three high ones.
    ComputeRange(list->data(), list->count(), range);
    return 0;
  }
  if (position_ == kDwgEntityPosition) return kNoValidCurrentElement;
  // A V8 record's range block is decoded with the record.
  if (file_kind_ == kKindV8_2d || file_kind_ == kKindV8_3d) {
    std::copy(attributes_.Range.begin(), attributes_.Range.end(), range);
    return 0;
  }
  const uint16_t* e = GetElementWords();
  if (!e) return kNoValidCurrentElement;
  DecodeRangeBlock(range, e);
  return 0;
}

// A complex element needs both steps. For components 1 to 2 and 2 to 3, turning the vertices gives
// 2 to 1 and 3 to 2, and reversing the links then gives the joined path 3 to 2, 2 to 1. The file
// is written only when the turning succeeded.
int CurrentElement::Reverse() {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  ElementChain* chain = nullptr;
  if (int rc = ReadScratch(position_, &chain); rc != 0) return rc;
  const int32_t at = position_;
  if (int rc = ReverseElementVertices(ChainFileKind(*chain), chain); rc != 0) return rc;
  int type = ElementType(LinkElement(chain)[0]);
  if (type == element_type::kChainHeader || type == element_type::kComplexShape)
    ReverseChainOrder(chain);
  return RewriteElementChain(instance_, at, node_, chain, kRewriteWithUndo, 0);
}

// The angle is the ellipse's parameter, not the direction seen from the centre: axes 10 and 5 at
// 45 degrees give (7.07, 3.54), which lies at about 26.6 degrees. The point is then turned by
// Rotation and moved to Origin.
int CurrentElement::PointAtAngle2d(double degrees, Point3d* out) const {
  const ElementAttributes& a = attributes_;
  double angle = degrees, r = a.Rotation;
  WrapOnce(&angle);
  WrapOnce(&r);
  // Tested after the single wrap, so stored rotations from -360 to 1100 are accepted.
  if (r < 0 || r > 740) return kArcRotationOutOfRange;
  double t = angle * kRadiansPerDegree, rr = r * kRadiansPerDegree;
  double x = a.PrimaryAxis * std::cos(t), y = a.SecondaryAxis * std::sin(t);
  *out = {x * std::cos(rr) - y * std::sin(rr) + a.Origin.x,
          x * std::sin(rr) + y * std::cos(rr) + a.Origin.y, 0};
  return 0;
}

int CurrentElement::PointAtAngle3d(double degrees, Point3d* out) const {
  const ElementAttributes& a = attributes_;
  // The angle is counted from StartAngle here, whereas PointAtAngle2d counts it from the primary
  // axis.
  double angle = degrees + a.StartAngle;
  WrapOnce(&angle);
  double t = angle * kRadiansPerDegree;
  double x = a.PrimaryAxis * std::cos(t), y = a.SecondaryAxis * std::sin(t);
  // The matrix is stored by rows, so m[0], m[3], m[6] are the primary axis direction and m[1],
  // m[4], m[7] the secondary. The third column drops out because the curve has no height in its
  // own plane.
  const double* m = a.Matrix.m;
  *out = {a.Origin.x + m[0] * x + m[1] * y, a.Origin.y + m[3] * x + m[4] * y,
          a.Origin.z + m[6] * x + m[7] * y};
  return 0;
}

int CurrentElement::GetPointAtAngle(double degrees, Point3d* out) {
  int kind = file_kind_;
  if (kind != kKindDgn2d && kind != kKindDgn3d && kind != kKindV8_2d && kind != kKindV8_3d)
    return kFileKindNotHandled;
  if (attributes_.Type != element_type::kEllipse && attributes_.Type != element_type::kArc)
    return kTypeNotHandled;
  return Is3d(kind) ? PointAtAngle3d(degrees, out) : PointAtAngle2d(degrees, out);
}

int CurrentElement::GetPointAtAngleV7(double degrees, Point3d* out) {
  if (!IsDgn(file_kind_)) return kFileKindNotHandled;
  return GetPointAtAngle(degrees, out);
}

// Changes the points in place, so a second call would transform them twice. Without a reference,
// or for a kind other than the two DGN ones, they stay as they are.
int CurrentElement::ApplyReferenceTransform(int file_kind, Point3d* points, int count) {
  const InstanceRecord* r = GetInstanceRecord(instance_);
  const ReferenceAttachment* reference = r ? r->ReferenceTransform : nullptr;
  if (!reference) return 0;
  for (int i = 0; i < count; ++i) {
    if (file_kind == kKindDgn2d)
      ApplyReferenceTransform2d(reference, &points[i].x, &points[i].y);
    else if (file_kind == kKindDgn3d)
      ApplyReferenceTransform3d(reference, &points[i]);
  }
  return 0;
}

int CurrentElement::ApplyReferenceTransformToList(int file_kind, PointList* list) {
  return ApplyReferenceTransform(file_kind, list->data(), list->count());
}

namespace {

// The element's whole outline stroked into shared list 1, in master coordinates when asked.
int StrokeOutline(CurrentElement& e, int reference, PointList** out) {
  if (e.CheckValid() != 0) return kNoValidCurrentElement;
  // List 1 keeps measuring apart from the vertex methods, which work in list 0. The next outline
  // replaces these points.
  PointList* list = SharedPointList(1);
  int type = 0, count = 0;
  if (int rc = e.GetPoints(1, &type, list, &count, -4); rc != 0) return rc;
  if (reference) e.ApplyReferenceTransformToList(e.GetFileKind(), list);
  *out = list;
  return 0;
}

}  // namespace

int CurrentElement::GetStrokedLength(double* length, int reference) {
  *length = 0;
  PointList* list = nullptr;
  if (int rc = StrokeOutline(*this, reference, &list); rc != 0) return rc;
  *length = PolylineLength2d(list->data(), list->count());
  return 0;
}

int CurrentElement::GetDistanceAtPoint(const Point3d& point, double* distance, int reference) {
  *distance = 0;
  PointList* list = nullptr;
  if (int rc = StrokeOutline(*this, reference, &list); rc != 0) return rc;
  *distance = DistanceAlongPolyline2d(list->data(), list->count(), point);
  return 0;
}

// Walks the segments by their length in x and y and interpolates z along. On (0, 0), (10, 0), (10,
// 5) a distance of 12 uses up 10 on the first segment and gives t = 2 / 5 on the second: point
// (10, 2), direction 90.
int CurrentElement::GetPointAtDistance(double distance, Point3d* point, double* direction) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  PointList* list = SharedPointList(1);
  int type = 0, count = 0;
  if (GetPoints(1, &type, list, &count, -4) != 0 || list->count() == 0) return kNoCoordinates;
  const Point3d* p = list->data();
  const int n = list->count();
  *point = p[0];
  *direction = 0;
  double covered = 0;
  for (int i = 1; i < n; ++i) {
    const double dx = p[i].x - p[i - 1].x, dy = p[i].y - p[i - 1].y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A repeated point has no direction and would divide by zero below. If all points coincide,
    // the first point and direction 0 are the result.
    if (length == 0) continue;
    *direction = std::atan2(dy, dx) * 180 / M_PI;
    // The clamp holds a negative distance at the start and one beyond the end at the last point.
    const double t = std::clamp((distance - covered) / length, 0.0, 1.0);
    *point = {p[i - 1].x + t * dx, p[i - 1].y + t * dy, p[i - 1].z + t * (p[i].z - p[i - 1].z)};
    covered += length;
    // A distance that falls exactly on a vertex stops here, so the direction is that of the
    // segment arriving there.
    if (distance <= covered) break;
  }
  if (*direction < 0) *direction += 360;
  return 0;
}

// Indexes from 0 into the points left by the last successful GetVertices or StrokeToCoordinates.
int CurrentElement::GetCoordinate(Point3d* out, int index) const {
  if (index < 0 || index >= static_cast<int>(coordinates_.size())) return kNoInstance;
  *out = coordinates_[static_cast<size_t>(index)];
  return 0;
}

int CurrentElement::DrawRangeBox() {
  double range[6];
  if (GetRange(range) != 0) return kNoValidCurrentElement;
  // The fifth point repeats the first, because the box is drawn as an open run of points.
  PointList box(5);
  box.AppendXYZ(range[0], range[1], 0).AppendXYZ(range[3], range[1], 0);
  box.AppendXYZ(range[3], range[4], 0).AppendXYZ(range[0], range[4], 0);
  box.AppendXYZ(range[0], range[1], 0);
  DrawPointBuffer(instance_, box, 0);
  return 0;
}

}  // namespace krt
