// The association-key tree of a design file and the points association records name.
#include "engine/tools/element_keys.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/core/attached_files.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/element_vertices.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/display/shared_cell_element.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/geometry/bspline_renderer.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/intersections.h"
#include "engine/geometry/multi_line.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/text_decode.h"

namespace krt {

// ---- The tree ---------------------------------------------------------------------------------

ElementKeyTree::ElementKeyTree() : nodes_(kKeyTreeInitialNodes) {
  nodes_[0].Colour = kKeyNodeBlack;
}

int ElementKeyTree::Rotate(int32_t key, int y) {
  const bool y_side = GoesLeft(key, y);
  const int c = Link(y, y_side);
  const bool c_side = GoesLeft(key, c);
  const int g = Link(c, c_side);
  Link(c, c_side) = Link(g, !c_side);
  Link(g, !c_side) = c;
  Link(y, y_side) = g;
  return g;
}

void ElementKeyTree::Split(int32_t key, int& x, int& p, int g, int gg) {
  nodes_[x].Colour = kKeyNodeRed;
  if (nodes_[x].Left > 0) nodes_[nodes_[x].Left].Colour = kKeyNodeBlack;
  if (nodes_[x].Right > 0) nodes_[nodes_[x].Right].Colour = kKeyNodeBlack;
  if (IsRed(p)) {
    nodes_[g].Colour = kKeyNodeRed;
    if (GoesLeft(key, g) != GoesLeft(key, p)) p = Rotate(key, g);
    x = Rotate(key, gg);
    nodes_[x].Colour = kKeyNodeBlack;
  }
  if (nodes_[0].Right > 0) nodes_[nodes_[0].Right].Colour = kKeyNodeBlack;
}

int ElementKeyTree::InsertKey(int32_t key) {
  if (key == 0) return kKeyNotFound;
  int x = 0, p = 0, g = 0, gg = 0;
  while (x != -1) {
    gg = g, g = p, p = x;
    if (x != 0 && nodes_[x].Key == key) return x;
    x = Link(x, GoesLeft(key, x));
    if (x != -1 && IsRed(nodes_[x].Left) && IsRed(nodes_[x].Right)) Split(key, x, p, g, gg);
  }
  // The array grows when the new node's index would fall outside it; indexes stay.
  const int index = count_ + 1;
  if (index >= Capacity()) nodes_.resize(nodes_.size() * 2);
  count_ = index;
  nodes_[index] = ElementKeyNode{};
  nodes_[index].Key = key;
  Link(p, GoesLeft(key, p)) = index;
  x = index;
  Split(key, x, p, g, gg);
  return index;
}

int ElementKeyTree::Insert(int32_t key, int32_t position, int32_t marker, int32_t target_key) {
  const int index = InsertKey(key);
  if (index < 0) return kKeyNotFound;
  ElementKeyNode& n = nodes_[index];
  n.Position = position;
  n.Marker = marker;
  n.TargetKey = target_key;
  return 0;
}

int ElementKeyTree::FindIndex(int32_t key) const {
  if (key == 0) return kKeyNotFound;
  for (int x = nodes_[0].Right; x != -1;) {
    if (nodes_[x].Key == key) return x;
    x = key < nodes_[x].Key ? nodes_[x].Left : nodes_[x].Right;
  }
  return kKeyNotFound;
}

const ElementKeyNode* ElementKeyTree::Find(int32_t key) const { return GetNode(FindIndex(key)); }

const ElementKeyNode* ElementKeyTree::GetNode(int index) const {
  return index >= 0 && index <= count_ ? &nodes_[index] : nullptr;
}

void ElementKeyTreeDeleter::operator()(ElementKeyTree* tree) const { delete tree; }

// ---- Keys of a file's elements ----------------------------------------------------------------

namespace {

// Where the keys lie in the elements that carry them at fixed words.
constexpr int kMultiLineKeyWord = 52;
constexpr int kSharedCellKeyWord = 80;
constexpr int kTagOwnKeyWord = 18;
constexpr int kTagTargetKeyWord = 22;
constexpr int kAttributeAreaBase = 16;
constexpr uint16_t kLinkageUserData = 0x1000;
constexpr int kPlainLinkageWords = 4;

ElementKeyTree* TreeOf(FileBlock* file) {
  if (!file->KeyTree) file->KeyTree.reset(new ElementKeyTree);
  return file->KeyTree.get();
}

// The key of the association linkage in the element's attribute area, 0 when there is none.
int32_t LinkageKey(const uint16_t* e, int length) {
  if (length <= element_word::kProperties || !(e[element_word::kProperties] & kPropertyHasLinkages))
    return 0;
  for (int at = e[element_word::kAttributeIndex] + kAttributeAreaBase; at < length;) {
    const uint16_t first = e[at];
    if (!(first & kLinkageUserData)) {
      at += kPlainLinkageWords;
      continue;
    }
    const int words = (first & 0xFF) + 1;
    // A linkage of a wrong size, or one running past the element, ends the search.
    if (words % 4 != 0 || words > length - at) return 0;
    if (e[at + 1] == kAssociationLinkageId) return GetElementLongLowFirst(e, at + 2);
    at += words;
  }
  return 0;
}

FileBlock* FileOf(AttachedFileNode* node) { return node ? node->File : nullptr; }

}  // namespace

ElementKeyTree* FileKeyTree(FileBlock* file) { return file ? file->KeyTree.get() : nullptr; }

void InsertElementKey(FileBlock* file, int32_t position, int32_t key) {
  if (!file || key == 0) return;
  TreeOf(file)->Insert(key, position, 0, 0);
}

void InsertTagElementKey(FileBlock* file, int32_t position, int32_t key, int32_t target_key) {
  if (!file || key == 0) return;
  TreeOf(file)->Insert(key, position, kTagKeyMarker, target_key);
}

void IndexElementKey(FileBlock* file, const uint16_t* e, int count, int32_t position) {
  if (!file || !e || count < 2) return;
  const int length = std::min(count, ElementLength(e));
  auto fits = [length](int word) { return word + 1 < length; };
  switch (ElementType(e[0])) {
    case element_type::kMultiLine:
      if (fits(kMultiLineKeyWord))
        InsertElementKey(file, position, GetElementLongLowFirst(e, kMultiLineKeyWord));
      return;
    case element_type::kSharedCell:
      if (fits(kSharedCellKeyWord))
        InsertElementKey(file, position, GetElementLongLowFirst(e, kSharedCellKeyWord));
      return;
    case element_type::kTag:
      if (fits(kTagTargetKeyWord))
        InsertTagElementKey(file, position, GetElementLongLowFirst(e, kTagOwnKeyWord),
                            GetElementLongLowFirst(e, kTagTargetKeyWord));
      return;
    default:
      InsertElementKey(file, position, LinkageKey(e, length));
  }
}

int FindElementByKey(int, AttachedFileNode* node, ElementLocation* out, int32_t key) {
  FileBlock* file = FileOf(node);
  const ElementKeyTree* tree = FileKeyTree(file);
  const ElementKeyNode* found = tree ? tree->Find(key) : nullptr;
  if (!found) return kKeyNotFound;
  if (out) *out = {file, found->Position};
  return 0;
}

int FindTagElementsByTarget(int, AttachedFileNode* node, std::vector<TagElementRef>* out,
                            int32_t key) {
  if (out) out->clear();
  FileBlock* file = FileOf(node);
  const ElementKeyTree* tree = FileKeyTree(file);
  if (!tree) return kKeyNotFound;
  int found = 0;
  for (int i = 1; key != 0 && i <= tree->Count(); ++i) {
    const ElementKeyNode* n = tree->GetNode(i);
    if (n->TargetKey != key) continue;
    ++found;
    if (out) out->push_back({file, n->Position, node});
  }
  return found ? 0 : kNoTagsForKey;
}

// ---- Association points ----------------------------------------------------------------------

namespace {

constexpr double kFractionScale = 2147483647.0;
constexpr double kParameterAngleScale = 2147483648.0;
constexpr int32_t kExactlyNextVertex = std::numeric_limits<int32_t>::max();
constexpr int kMaxAssociationDepth = 8;
// Points resolved for one point a caller asks for, the nested ones included: a few multi-lines
// naming each other's points branch at every level, and this bounds the whole tree.
constexpr int kMaxAssociationWork = 4096;

// The elements whose points are being resolved, outermost first, and the work done so far.
struct Resolving {
  int depth = 0;
  int work = 0;
  ElementLocation targets[kMaxAssociationDepth];
};
Resolving resolving;

// True when the element is already being resolved further out: it would name its own points.
bool InRing(const ElementLocation& target) {
  for (int i = 0; i + 1 < resolving.depth; ++i)
    if (resolving.targets[i].File == target.File && resolving.targets[i].Position == target.Position)
      return true;
  resolving.targets[resolving.depth - 1] = target;
  return false;
}

int ResolvePoint(int instance, AttachedFileNode* node, Point3d* point, ElementLocation* last,
                 const AssociationRecord& record);

// What step 1 makes of the record: the vertex index, the fraction toward the next vertex and
// the curve parameter.
struct AssociationIndex {
  int32_t index = 0;
  double fraction = 0;
  double parameter = 0;
};

AssociationIndex ReadIndex(const AssociationRecord& r) {
  AssociationIndex a;
  a.index = r.Value;
  const int32_t kind = r.Kind & ~0xFF;
  const int low_byte = r.Kind & 0xFF;
  if (kind == kAssociationVertexFraction) {
    a.index = low_byte;
    if (r.Value == kExactlyNextVertex) {
      a.index += 1;
    } else {
      a.fraction = r.Value / kFractionScale;
      a.index = static_cast<int32_t>(a.index + a.fraction);
    }
  } else if (kind == kAssociationKeyPoint) {
    a.index = r.Value & 0xFFFF;
    // A divisor of 0 names no key point between the vertices: the vertex itself.
    const uint32_t n = static_cast<uint32_t>(r.Value) >> 16;
    a.fraction = low_byte ? static_cast<double>(n) / low_byte : 0.0;
  } else if (kind == kAssociationParameter) {
    a.parameter = r.Value / kFractionScale;
  }
  return a;
}

// Step 6: the vertex the index names, moved by the fraction toward the next one.
void ApplyVertexRule(const AssociationIndex& a, const PointList& v, Point3d* point) {
  const int count = v.count();
  const uint32_t high = static_cast<uint32_t>(a.index) >> 16;
  const int low = static_cast<int16_t>(a.index & 0xFFFF);
  int64_t n = high ? int64_t{high} + low - 1 : low;
  if (n > count || n < 0) n = 0;
  if (n >= count) return;
  Point3d p = v[static_cast<int>(n)];
  if (a.fraction != 0 && n + 1 < count) {
    const Point3d& next = v[static_cast<int>(n + 1)];
    p.x += a.fraction * (next.x - p.x);
    p.y += a.fraction * (next.y - p.y);
  }
  *point = p;
}

// The meeting point of two lines through their end points; false when either is no line or
// they are parallel.
bool IntersectLines(int instance, const ElementLocation& first, const ElementLocation& second,
                    Point3d* point) {
  PointList a, b;
  int type_a = 0, type_b = 0;
  if (ReadElementVertices(instance, first.Position, first.File, &type_a, &a) != 0 ||
      ReadElementVertices(instance, second.Position, second.File, &type_b, &b) != 0)
    return false;
  if (type_a != element_type::kLine || type_b != element_type::kLine || a.count() < 2 ||
      b.count() < 2)
    return false;
  Point3d meet;
  if (IntersectSegments2d(a[0], a[a.count() - 1], b[0], b[b.count() - 1], &meet) == kSegmentsParallel)
    return true;  // both are lines: no other point is meant, and the point stays
  *point = meet;
  return true;
}

int ResolveOnArc(CurrentElement& c, const AssociationRecord& r, Point3d* point) {
  const int32_t kind = r.Kind & ~0xFF;
  if (r.Kind == kAssociationArcStart && r.Value == 0) return c.GetPointAtAngle(0, point), 0;
  if (r.Kind == kAssociationCentre || r.Value == 0) return *point = c.Attributes().Origin, 0;
  const double degrees = kind == kAssociationParameter ? r.Value / kParameterAngleScale * 360.0
                                                       : r.Value / kAngleUnitsPerDegree;
  c.GetPointAtAngle(degrees, point);
  return 0;
}

int ResolveOnEllipse(CurrentElement& c, const AssociationRecord& r, const AssociationIndex& a,
                     Point3d* point) {
  if (r.Kind == kAssociationCentre) return *point = c.Attributes().Origin, 0;
  // The ellipse's angles are parameter angles, so a parameter maps straight onto one.
  const double degrees = (r.Kind & ~0xFF) == kAssociationParameter ? a.parameter * 360.0
                                                                   : r.Value / kAngleUnitsPerDegree;
  c.GetPointAtAngle(degrees, point);
  return 0;
}

int ResolveOnMultiLine(int instance, const ElementLocation& at, AttachedFileNode* node,
                       const AssociationRecord& r, Point3d* point) {
  int status = 0;
  ElementView e = LoadElementView(at.Position, at.File, &status);
  if (!e) return kAssociationNotResolved;
  MultiLineElement line(instance);
  if (line.Load(at.File->Kind, e, node) != 0) return kAssociationNotResolved;
  const int c = r.Kind & 0xFFFF;
  const int k = (r.Kind >> 8) & 0xF;
  const int p = c & 0x7F;
  Point3d first, second;
  if (line.ProfilePoint(k, p, &first) != 0) return 0;
  if (c & 0x80) return *point = first, 0;
  if (line.ProfilePoint(k, p + 1, &second) != 0) return 0;
  *point = {(first.x + second.x) / 2, (first.y + second.y) / 2, (first.z + second.z) / 2};
  return 0;
}

int ResolveOnSharedCell(int instance, const ElementLocation& at, Point3d* point) {
  int status = 0;
  ElementView e = LoadElementView(at.Position, at.File, &status);
  if (!e) return kAssociationNotResolved;
  SharedCellElement cell(instance);
  if (cell.LoadInstance(at.File, e.words) != 0) return kAssociationNotResolved;
  double origin[3] = {};
  cell.GetOrigin(origin);
  *point = {origin[0], origin[1], origin[2]};
  return 0;
}

int ResolveOnBspline(CurrentElement& c, const AssociationIndex& a, Point3d* point) {
  if (c.PrepareBspline() != 0 || !Engine().geometry.element_bspline) return 0;
  Point3d p;
  if (Engine().geometry.element_bspline->EvaluateNormalizedPoint(a.parameter, 0, &p) == 0) *point = p;
  return 0;
}

}  // namespace

AssociationRecord ReadAssociationRecord(const uint16_t* words) {
  return {GetElementLongLowFirst(words, 0), GetElementLongLowFirst(words, 2),
          GetElementLongLowFirst(words, 4)};
}

int ResolveAssociationPoint(int instance, AttachedFileNode* node, Point3d* point,
                            ElementLocation* last, const AssociationRecord& record) {
  // A multi-line's own points may name other elements, and a file may make them name each
  // other in a ring: resolving stops at a depth, and after an amount of work, no honest design
  // reaches, and an element never resolves through its own points.
  if (resolving.depth == 0) resolving.work = 0;
  if (resolving.depth >= kMaxAssociationDepth || ++resolving.work > kMaxAssociationWork)
    return kAssociationNotResolved;
  ++resolving.depth;
  const int rc = ResolvePoint(instance, node, point, last, record);
  --resolving.depth;
  return rc;
}

namespace {

int ResolvePoint(int instance, AttachedFileNode* node, Point3d* point, ElementLocation* last,
                 const AssociationRecord& record) {
  const AssociationIndex index = ReadIndex(record);
  ElementLocation target;
  if (FindElementByKey(instance, node, &target, record.TargetKey) != 0) return kAssociationNotResolved;
  if (InRing(target)) return kAssociationNotResolved;
  if (last) *last = target;
  if ((record.Kind & ~0xFF) == kAssociationIntersection) {
    ElementLocation second;
    if (FindElementByKey(instance, node, &second, record.Value) == 0) {
      if (last) *last = second;
      if (IntersectLines(instance, target, second, point)) return 0;
    }
  }
  PointList vertices;
  int type = 0;
  // Shared cells, multi-lines and curves are resolved from their own records, whether or not
  // they stroke to vertices here.
  if (ReadElementVertices(instance, target.Position, target.File, &type, &vertices) != 0) {
    int status = 0;
    ElementView e = LoadElementView(target.Position, target.File, &status);
    if (!e || e.length < 2 || IsDeletedElement(e[0])) return kAssociationNotResolved;
    type = e.Type();
    vertices.Clear();
  }
  const int kind = target.File->Kind;
  const bool flat_dgn = kind == kKindDgn2d;
  if (type == element_type::kCellHeader && IsDgnKind(kind)) {
    int status = 0;
    ElementView e = LoadElementView(target.Position, target.File, &status);
    ElementAttributes placement;
    if (e && vertices.count() > 0) {
      ReadCellPlacement(kind, e, &placement);
      vertices[0] = placement.Origin;
    }
  } else if (type == element_type::kTextNode && IsDgnKind(kind)) {
    // A node's stroke starts at its box, not where the node stands: vertex 0 is its origin.
    int status = 0;
    ElementView e = LoadElementView(target.Position, target.File, &status);
    int strings = 0, number = 0, used = 0, longest = 0, justification = 0, font = 0;
    double spacing = 0, width = 0, height = 0, angles[3] = {};
    Point3d origin;
    RotationMatrix matrix;
    if (e && DecodeTextNode(flat_dgn ? 2 : 3, e, &strings, &number, &used, &longest, &justification,
                            &font, &spacing, &width, &height, angles, &origin, &matrix) == 0) {
      if (vertices.count() > 0) {
        vertices[0] = origin;
      } else {
        vertices.AppendPoint(origin);
      }
    }
  } else if (type == element_type::kSharedCell && flat_dgn) {
    return ResolveOnSharedCell(instance, target, point);
  } else if (type == element_type::kMultiLine && flat_dgn) {
    return ResolveOnMultiLine(instance, target, node, record, point);
  } else if (type == element_type::kBsplineCurve || type == element_type::kArc ||
             (type == element_type::kEllipse && flat_dgn)) {
    CurrentElement c(instance, target.File, target.Position, node);
    if (c.CheckFor() != 0) return kAssociationNotResolved;
    if (type == element_type::kBsplineCurve) return ResolveOnBspline(c, index, point);
    if (type == element_type::kArc) return ResolveOnArc(c, record, point);
    return ResolveOnEllipse(c, record, index, point);
  }
  ApplyVertexRule(index, vertices, point);
  return 0;
}

}  // namespace

}  // namespace krt
