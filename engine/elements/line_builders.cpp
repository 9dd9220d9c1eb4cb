/*
 * Builds lines, line strings, shapes, blocks, curves and fences from points. The Create functions
 * take points from the caller or from the instance's data points, settle the attributes and look
 * at the file kind: drawings and V8 designs go to MakeDocumentElement, other kinds get element
 * words written into a chain. Those words come from the Build functions, which fill a caller's
 * buffer and rest on three shared writers for lines, vertex elements and curves. In a buffer the
 * element starts one word in, so element word w is buffer word w + 1. When a writer fails, the
 * chain is left with a count of 0.
 */
#include "engine/core/dgn_format.h"
#include "engine/elements/line_builders.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_services.h"
#include "engine/display/view_geometry.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_header.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

using namespace builder;

constexpr int kFirstVertexWord = 19;  // element word of the first vertex of a vertex element
// The most vertices a vertex element is built with: a shape fence of 102 points and its
// closing vertex.
constexpr int kMaxBuiltVertices = 103;
// Limits the points given by the caller; WriteCurve adds four vertices of its own on top.
constexpr int kMaxCurvePoints = kMaxLineStringVertices;

// A chain that holds nothing after a refusal.
int Refuse(ElementChain* chain, int code) {
  // A null chain is allowed, so callers can refuse before they have checked it. The code is handed
  // back to let them refuse and return in one statement.
  if (chain) chain->Count = 0;
  return code;
}

int WriteLine(int instance, const Point3d& p0, const Point3d& p1, uint16_t* b,
              const ElementAttributes& a, int dimensions) {
  // Checked before the first write, so a refused line leaves the buffer as it was.
  if (!Finite(p0) || !Finite(p1)) return kDegenerateGeometry;
  uint16_t* e = b + 1;
  // A coordinate takes two words, so a point takes 4 words in 2D and 6 in 3D. A line is then 18 +
  // 2 * 4 = 26 words long in 2D and 30 in 3D.
  int per_point = 2 * dimensions;
  WriteElementHeader(instance, e, element_type::kLine, 18 + 2 * per_point, a);
  const Point3d* p[2] = {&p0, &p1};
  for (int i = 0; i < 2; ++i) {
    int w = 18 + i * per_point;
    PutCoordinate(e, w, p[i]->x);
    PutCoordinate(e, w + 2, p[i]->y);
    if (dimensions == 3) PutCoordinate(e, w + 4, p[i]->z);
  }
  // The range functions count words from b, not from e. A line has no vertex count word, so its
  // first point lies at e[18], which is b[19] and happens to equal kFirstVertexWord.
  if (dimensions == 3)
    RangeFromVertices3d(kFirstVertexWord, 2, b);
  else
    RangeFromVertices2d(kFirstVertexWord, 2, b);
  ApplyActiveLinkages(instance, a, b);
  MarkEnd(b);
  return 0;
}

// Writes any element made of a vertex count and a list of vertices. The three checks come before
// the header, so a refusal leaves the buffer untouched. The count is written as given: closing a
// shape is the caller's job.
int WriteVertexElement(int instance, int type_word, const Point3d* points, int count, uint16_t* b,
                       const ElementAttributes& a, int dimensions) {
  if (count < 1 || !points) return kTooFewPoints;
  if (count > kMaxBuiltVertices) return kElementLength;
  if (!AllFinite(points, count)) return kDegenerateGeometry;
  uint16_t* e = b + 1;
  // The type sits in the high byte: 0x0600 gives 6. The mask drops the top bit, which
  // CurrentElement::Decode reads as the mark of a deleted element.
  int type = (type_word >> 8) & 0x7F;
  int per_point = 2 * dimensions;
  // Five 2D vertices give 19 + 4 * 5 = 39 words. Linkages are appended after this length, so the
  // vertices must be complete first.
  WriteElementHeader(instance, e, type, kFirstVertexWord + per_point * count, a);
  e[18] = static_cast<uint16_t>(count);
  for (int i = 0; i < count; ++i) {
    int w = kFirstVertexWord + i * per_point;
    PutCoordinate(e, w, points[i].x);
    PutCoordinate(e, w + 2, points[i].y);
    if (dimensions == 3) PutCoordinate(e, w + 4, points[i].z);
  }
  // Here the count word pushes the first vertex to e[19], which is b[20], hence the extra 1
  // compared with a line.
  if (dimensions == 3)
    RangeFromVertices3d(kFirstVertexWord + 1, count, b);
  else
    RangeFromVertices2d(kFirstVertexWord + 1, count, b);
  // The attributes' own linkages come first, then the active ones, then the fill. The count is
  // capped because LinkageWords has limited room.
  if (a.LinkageWordCount > 0)
    AppendElementLinkage(e, std::min(a.LinkageWordCount, kMaxAttributeLinkageWords),
                         a.LinkageWords.data());
  ApplyActiveLinkages(instance, a, b);
  // Only shapes are filled, whatever the attributes say, and the fill takes the element's own
  // colour.
  if (type == element_type::kShape && a.Fill) {
    uint16_t fill[8];
    int n = 0;
    BuildFillLinkage(fill, &n, a.Colour);
    AppendElementLinkage(e, n, fill);
  }
  return 0;
}

int WriteCurve(int instance, const Point3d* p, int n, uint16_t* b, const ElementAttributes& a,
               int dimensions) {
  // With no usable points a bare curve header of 18 words is still written, although the result is
  // an error. A single finite point ends the same way below.
  if (!p || n < 1) {
    WriteElementHeader(instance, b + 1, element_type::kCurve, 18, a);
    return kTooFewPoints;
  }
  if (n > kMaxCurvePoints) return kElementLength;
  if (!AllFinite(p, n)) return kDegenerateGeometry;
  if (n == 1) {
    WriteElementHeader(instance, b + 1, element_type::kCurve, 18, a);
    return kTooFewPoints;
  }
  // Two points cannot define the end tangents, which need three, so the result is a line element
  // and not a curve.
  if (n == 2) return WriteLine(instance, p[0], p[1], b, a, dimensions);
  Point3d start_near, start_far, end_near, end_far;
  // The last three points give the end of the curve. For the start the first three are passed in
  // reverse, so that p[0] takes the place of the end point and the extension runs away from the
  // curve.
  if (CurveEndPoints(p[n - 3], p[n - 2], p[n - 1], &end_near, &end_far) != 0 ||
      CurveEndPoints(p[2], p[1], p[0], &start_near, &start_far) != 0)
    return kDegenerateGeometry;
  start_near.z = start_far.z = p[0].z;
  end_near.z = end_far.z = p[n - 1].z;
  // The order is far, near, the given points, near, far. Three points thus become 7 vertices, with
  // p[0] at index 2.
  Point3d vertices[kMaxCurvePoints + 4];
  vertices[0] = start_far;
  vertices[1] = start_near;
  std::copy_n(p, n, vertices + 2);
  vertices[n + 2] = end_near;
  vertices[n + 3] = end_far;
  int count = n + 4;
  uint16_t* e = b + 1;
  int per_point = 2 * dimensions;
  WriteElementHeader(instance, e, element_type::kCurve, kFirstVertexWord + per_point * count, a);
  e[18] = static_cast<uint16_t>(count);
  for (int i = 0; i < count; ++i) {
    int w = kFirstVertexWord + i * per_point;
    PutCoordinate(e, w, vertices[i].x);
    PutCoordinate(e, w + 2, vertices[i].y);
    if (dimensions == 3) PutCoordinate(e, w + 4, vertices[i].z);
  }
  // The range covers the points given, not the shaping vertices added at the ends.
  int first = kFirstVertexWord + 1 + 2 * per_point;
  // In 2D first is 19 + 1 + 2 * 4 = 28, the word in b where p[0] starts after the two leading
  // shaping vertices; in 3D it is 32.
  if (dimensions == 3)
    RangeFromVertices3d(first, n, b);
  else
    RangeFromVertices2d(first, n, b);
  ApplyActiveLinkages(instance, a, b);
  return 0;
}

// Builds into the chain's head of the given kind; the chain is emptied when the body fails.
template <typename Body>
int BuildIntoChain(ElementChain* chain, int kind, Body body) {
  // The body receives the word buffer of the chain's head and returns 0 or an error code. A null
  // head is reported as lack of memory before the body runs.
  ElementChain* head = StartChain(chain, kind);
  if (!head) return Refuse(chain, kFatalOutOfMemory);
  int rc = body(BufferWords(head));
  if (rc != 0) chain->Count = 0;
  return rc;
}

int FetchDataPoints(int instance, Point3d* out, int most) {
  // The reported count may exceed the room in out, so it is cut to the number of points that can
  // have been stored.
  int count = GetDataPoints(instance, out, most);
  return std::min(count, most);
}

// Kinds above 3 that are neither a drawing nor a V8 design (rasters, plug-in formats) take
// the redline file's kind.
int FormForOtherKinds(int instance, int kind) {
  if (kind == kKindDgn2d || kind == kKindDgn3d || IsDocumentKind(kind)) return kind;
  // Every redline kind other than 3D leads to 2D, so the result is a design form or a document
  // kind and never a raster or plug-in kind.
  int redline = RedlineKind(instance);
  return redline == kKindDgn3d ? kKindDgn3d : kKindDgn2d;
}

// Goes round the rectangle from corner a and repeats it at the end: (0,0) and (4,2) give (0,0),
// (4,0), (4,2), (0,2), (0,0). The z values of a and b are ignored in favour of the given one.
int BlockCorners(const Point3d& a, const Point3d& b, double z, Point3d out[5]) {
  out[0] = {a.x, a.y, z};
  out[1] = {b.x, a.y, z};
  out[2] = {b.x, b.y, z};
  out[3] = {a.x, b.y, z};
  out[4] = out[0];
  return 5;
}

}  // namespace

int BuildLine2d(int instance, const Point3d& p0, const Point3d& p1, uint16_t* buffer,
                const ElementAttributes& a) {
  return WriteLine(instance, p0, p1, buffer, a, 2);
}

int BuildLine3d(int instance, const Point3d& p0, const Point3d& p1, uint16_t* buffer,
                const ElementAttributes& a) {
  return WriteLine(instance, p0, p1, buffer, a, 3);
}

int BuildVertexElement2d(int instance, int type_word, const Point3d* points, int count,
                         uint16_t* buffer, const ElementAttributes& a) {
  return WriteVertexElement(instance, type_word, points, count, buffer, a, 2);
}

int BuildVertexElement3d(int instance, int type_word, const Point3d* points, int count,
                         uint16_t* buffer, const ElementAttributes& a) {
  return WriteVertexElement(instance, type_word, points, count, buffer, a, 3);
}

// Builds a rectangle whose sides follow the view, not the design axes. The two points are turned
// into the view, the corners are laid out there, and each corner is turned back. Without an
// instance record the rotation is skipped and the sides follow the design axes.
int BuildViewBlock2d(int instance, const Point3d& p0, const Point3d& p1, uint16_t* buffer,
                     const ElementAttributes& a) {
  if (!Finite(p0) || !Finite(p1)) return kDegenerateGeometry;
  InstanceRecord* r = GetInstanceRecord(instance);
  Point3d c0 = p0, c1 = p1;
  if (r) {
    ApplyViewRotation(r, &c0);
    ApplyViewRotation(r, &c1);
  }
  Point3d corners[5];
  BlockCorners(c0, c1, 0, corners);
  if (r)
    for (Point3d& c : corners) UndoViewRotation(r, &c);
  return WriteVertexElement(instance, element_type::kShape << 8, corners, 5, buffer, a, 2);
}

// The 3D form of the same idea. The depth of both points in the view is dropped, so all corners
// share view z 0 before they are turned back.
int BuildViewBlock3d(int instance, const Point3d& p0, const Point3d& p1, uint16_t* buffer,
                     const ElementAttributes& a) {
  if (!Finite(p0) || !Finite(p1)) return kDegenerateGeometry;
  RotationMatrix m = ViewMatrix(instance);
  Point3d v0, v1;
  MultiplyMatrixVector(m, p0, &v0);
  MultiplyMatrixVector(m, p1, &v1);
  Point3d corners[5];
  BlockCorners(v0, v1, 0, corners);
  // The transpose of a rotation matrix is its inverse, so this undoes the turn into the view. The
  // result goes through d because c is still being read as input.
  for (Point3d& c : corners) {
    Point3d d;
    MultiplyTransposedMatrixVector(m, c, &d);
    c = d;
  }
  return WriteVertexElement(instance, element_type::kShape << 8, corners, 5, buffer, a, 3);
}

// Overwrites colour, weight and both line styles and leaves the other attributes alone, so it has
// to follow TakeAttributes. The colour depends on the background to keep the fence visible.
void ApplyFenceSymbology(int instance, ElementAttributes* a) {
  a->Colour = BrightBackground(instance) ? 3 : 0;
  a->Weight = 0;
  a->Style = 0;
  a->CustomLineStyle = 0;
}

namespace {

void BlockFenceAttributes(int instance, ElementAttributes* a) {
  TakeAttributes(instance, nullptr, a);
  ApplyFenceSymbology(instance, a);
  const InstanceRecord* r = GetInstanceRecord(instance);
  // The instance's own fence settings replace style and weight only; the colour chosen for the
  // background stays. This must come after ApplyFenceSymbology, which would reset both to 0.
  if (r && r->FenceSymbology == 1) {
    a->Style = r->FenceStyle;
    a->Weight = r->FenceWeight;
  }
}

}  // namespace

int BuildFenceBlock2d(int instance, const Point3d& p0, const Point3d& p1, uint16_t* buffer) {
  ElementAttributes a;
  BlockFenceAttributes(instance, &a);
  return BuildViewBlock2d(instance, p0, p1, buffer, a);
}

int BuildFenceBlock3d(int instance, const Point3d& p0, const Point3d& p1, uint16_t* buffer) {
  ElementAttributes a;
  BlockFenceAttributes(instance, &a);
  return BuildViewBlock3d(instance, p0, p1, buffer, a);
}

int BuildCurve2d(int instance, const Point3d* points, int count, uint16_t* buffer,
                 const ElementAttributes& a) {
  return WriteCurve(instance, points, count, buffer, a, 2);
}

int BuildCurve3d(int instance, const Point3d* points, int count, uint16_t* buffer,
                 const ElementAttributes& a) {
  return WriteCurve(instance, points, count, buffer, a, 3);
}

// The first two data points are the ends of the line, and further ones are ignored. The redline
// gate runs before the points are read, so its refusal takes precedence over too few points.
int CreateLineFromDataPoints(int instance, const ElementAttributes* attributes,
                             ElementChain* chain) {
  if (int gate = PrepareRedlineWrite(instance); gate != 0) return Refuse(chain, gate);
  Point3d p[kDataPointsFetched];
  if (FetchDataPoints(instance, p, kDataPointsFetched) < 2) return Refuse(chain, kTooFewPoints);
  return CreateLineElement(instance, attributes, chain, p[0], p[1]);
}

int CreateLineElement(int instance, const ElementAttributes* attributes, ElementChain* chain,
                      const Point3d& p0, const Point3d& p1) {
  if (int gate = PrepareRedlineWrite(instance); gate != 0) return Refuse(chain, gate);
  int kind = ActiveKind(instance);
  // The attributes are passed on as they came, since the 3D route settles them itself.
  if (kind == kKindDgn3d) return CreateLine3dElement(instance, attributes, chain, p0, p1);
  ElementAttributes a;
  TakeAttributes(instance, attributes, &a);
  if (IsDocumentKind(kind)) {
    const Point3d p[2] = {p0, p1};
    return MakeDocumentElement(instance, kind, DocumentElement::kLine, p, 2, a, nullptr, chain);
  }
  return BuildIntoChain(chain, kKindDgn2d,
                        [&](uint16_t* b) { return BuildLine2d(instance, p0, p1, b, a); });
}

int CreateLine3dElement(int instance, const ElementAttributes* attributes, ElementChain* chain,
                        const Point3d& p0, const Point3d& p1) {
  if (int gate = PrepareRedlineWrite(instance); gate != 0) return Refuse(chain, gate);
  return BuildLine3dOrEntity(instance, p0, p1, chain, attributes);
}

// Does not run the redline gate; CreateLine3dElement does so before calling it. Only a drawing
// gets an entity here, while every other kind gets a 3D line in the chain.
int BuildLine3dOrEntity(int instance, const Point3d& p0, const Point3d& p1, ElementChain* chain,
                        const ElementAttributes* attributes) {
  ElementAttributes a;
  TakeAttributes(instance, attributes, &a);
  int kind = ActiveKind(instance);
  if (kind == kKindDwg) {
    const Point3d p[2] = {p0, p1};
    return MakeDocumentElement(instance, kind, DocumentElement::kLine, p, 2, a, nullptr, chain);
  }
  return BuildIntoChain(chain, kind,
                        [&](uint16_t* b) { return BuildLine3d(instance, p0, p1, b, a); });
}

// The preview is a 2D line for every file kind, and neither the redline gate nor the active kind
// is consulted.
int CreatePreviewLine(int instance, const ElementAttributes* attributes, ElementChain* chain) {
  Point3d p[kDataPointsFetched];
  if (FetchDataPoints(instance, p, kDataPointsFetched) < 2) return Refuse(chain, kTooFewPoints);
  ElementAttributes a;
  TakeAttributes(instance, attributes, &a);
  return BuildIntoChain(chain, kKindDgn2d,
                        [&](uint16_t* b) { return BuildLine2d(instance, p[0], p[1], b, a); });
}

// Splits a long run of points over as many linked elements as it needs. With a limit of L
// vertices, 2L - 1 points make two full elements that share point L. Drawings and V8 designs take
// all points in one entity and skip the splitting.
int CreateLineStringElements(int instance, const ElementAttributes* attributes,
                             ElementChain* chain, const Point3d* points, int count) {
  if (!chain) return kNoValidCurrentElement;
  if (!points || count < 1) return Refuse(chain, kTooFewPoints);
  ElementAttributes a;
  TakeAttributes(instance, attributes, &a);
  int kind = ActiveKind(instance);
  if (IsDocumentKind(kind))
    return MakeDocumentElement(instance, kind, DocumentElement::kLineString, points, count, a,
                               nullptr, chain);
  // All points are checked before the chain is started, so a bad point far down the list cannot
  // surface after some elements are already built.
  if (!AllFinite(points, count)) return Refuse(chain, kDegenerateGeometry);
  int form = DgnForm(kind);
  ElementChain* link = StartChain(chain, form);
  int n = count;
  while (link) {
    int take = std::min(n, kMaxLineStringVertices);
    int rc = WriteVertexElement(instance, element_type::kLineString << 8, points, take, BufferWords(link), a,
                                form);
    // A failure in a later link gives up the earlier ones too, because the whole chain is emptied.
    if (rc != 0) return Refuse(chain, rc);
    if (n <= kMaxLineStringVertices) return 0;
    // The next element starts at the last point of this one.
    points += kMaxLineStringVertices - 1;
    n -= kMaxLineStringVertices - 1;
    link = NextLink(chain);
  }
  // Reached only when no link could be obtained, at the start or between two elements.
  return Refuse(chain, kFatalOutOfMemory);
}

int CreateLineStringFromDataPoints(int instance, const ElementAttributes* attributes,
                                   ElementChain* chain) {
  Point3d p[kDataPointsFetched];
  int n = FetchDataPoints(instance, p, kDataPointsFetched);
  int kind = ActiveKind(instance);
  // A drawing receives every fetched point, while the other route is cut to one element's worth
  // and so never splits.
  if (kind == kKindDwg) {
    ElementAttributes a;
    TakeAttributes(instance, attributes, &a);
    return MakeDocumentElement(instance, kind, DocumentElement::kLineString, p, n, a, nullptr,
                               chain);
  }
  return CreateLineStringElements(instance, attributes, chain, p,
                                  std::min(n, kMaxLineStringVertices));
}

int CreateShapeElement(int instance, const Point3d* points, int count,
                       const ElementAttributes* attributes, ElementChain* chain) {
  if (!chain) return kNoValidCurrentElement;
  if (!points || count < 1) return Refuse(chain, kTooFewPoints);
  // Points beyond the limit are dropped, not carried into a second element: a shape has to close
  // within one.
  count = std::min(count, kMaxLineStringVertices);
  ElementAttributes a;
  TakeAttributes(instance, attributes, &a);
  int kind = FormForOtherKinds(instance, ActiveKind(instance));
  // One place more than the limit, for the closing vertex of a full shape.
  Point3d vertices[kMaxLineStringVertices + 1];
  std::copy_n(points, count, vertices);
  int n = count;
  // The closing vertex is added even when the last point already equals the first.
  if (count > 2) vertices[n++] = points[0];
  if (IsDocumentKind(kind)) {
    auto what = kind == kKindDwg ? DocumentElement::kClosedPolyline : DocumentElement::kShape;
    return MakeDocumentElement(instance, kind, what, vertices, n, a, nullptr, chain);
  }
  int form = DgnForm(kind);
  return BuildIntoChain(chain, form, [&](uint16_t* b) {
    return WriteVertexElement(instance, element_type::kShape << 8, vertices, n, b, a, form);
  });
}

int CreateShapeFromDataPoints(int instance, const ElementAttributes* attributes,
                              ElementChain* chain) {
  Point3d p[kDataPointsFetched];
  int n = FetchDataPoints(instance, p, kDataPointsFetched);
  return CreateShapeElement(instance, p, std::min(n, kMaxLineStringVertices), attributes, chain);
}

// The first two data points are opposite corners. Documents receive just those two, while design
// files get the five vertices of a rectangle aligned with the view.
int CreateBlockFromDataPoints(int instance, ElementChain* chain) {
  if (int gate = PrepareRedlineWrite(instance); gate != 0) return Refuse(chain, gate);
  Point3d p[kDataPointsFetched];
  if (FetchDataPoints(instance, p, kDataPointsFetched) < 2) return Refuse(chain, kTooFewPoints);
  ElementAttributes a;
  TakeAttributes(instance, nullptr, &a);
  int kind = ActiveKind(instance);
  if (IsDocumentKind(kind)) {
    auto what = kind == kKindDwg ? DocumentElement::kRectangle : DocumentElement::kBlock;
    return MakeDocumentElement(instance, kind, what, p, 2, a, nullptr, chain);
  }
  if (kind == kKindDgn3d)
    return BuildIntoChain(chain, kind, [&](uint16_t* b) {
      return BuildViewBlock3d(instance, p[0], p[1], b, a);
    });
  return BuildIntoChain(chain, DgnForm(kind), [&](uint16_t* b) {
    return BuildViewBlock2d(instance, p[0], p[1], b, a);
  });
}

// Goes by the master file's kind, not the active one. In design files the rectangle gets the fence
// symbology; a document block takes the normal attributes with colour 0.
int CreateBlockElement(int instance, const Point3d& p0, const Point3d& p1, ElementChain* chain) {
  int kind = MasterKind(instance);
  // Drawings and V8 designs keep their kind, and other kinds above kKindDwg fall back to the
  // redline file's form.
  if (kind > kKindDwg && kind != kKindV8_2d && kind != kKindV8_3d)
    kind = FormForOtherKinds(instance, kind);
  if (IsDocumentKind(kind)) {
    ElementAttributes a;
    TakeAttributes(instance, nullptr, &a);
    a.Colour = 0;
    const Point3d p[2] = {p0, p1};
    auto what = kind == kKindDwg ? DocumentElement::kRectangle : DocumentElement::kBlock;
    return MakeDocumentElement(instance, kind, what, p, 2, a, nullptr, chain);
  }
  if (kind == kKindDgn3d)
    return BuildIntoChain(chain, kind,
                          [&](uint16_t* b) { return BuildFenceBlock3d(instance, p0, p1, b); });
  return BuildIntoChain(chain, kKindDgn2d,
                        [&](uint16_t* b) { return BuildFenceBlock2d(instance, p0, p1, b); });
}

int CreateBlockFence(int instance) {
  ElementChain* fence = FenceChain(instance);
  if (!fence) return kNoInstance;
  int kind = MasterKind(instance);
  if (kind > kKindDwg) kind = RedlineKind(instance);
  // A kind of 0 from either source is treated as 2D.
  if (kind == 0) kind = kKindDgn2d;
  constexpr int kBlockFencePoints = 12;
  Point3d p[kBlockFencePoints];
  if (FetchDataPoints(instance, p, kBlockFencePoints) < 2) return Refuse(fence, kTooFewPoints);
  int rc = CreateBlockElement(instance, p[0], p[1], fence);
  // Set after the build, because building starts the chain with a kind of its own. It is applied
  // even when rc reports a failure, but not when there were too few points.
  SetChainFileKind(*fence, kind);
  return rc;
}

// A null chain means the instance's own fence chain. The kind comes from the master file, and
// anything that is neither a drawing nor a 3D design is built in 2D.
int CreateShapeFenceElement(int instance, ElementChain* chain) {
  if (!chain) chain = FenceChain(instance);
  if (!chain) return kNoInstance;
  Point3d p[kDataPointsFetched + 1];
  int n = FetchDataPoints(instance, p, kDataPointsFetched);
  if (n < 1) return Refuse(chain, kTooFewPoints);
  int kind = MasterKind(instance);
  bool three_d = kind == kKindDgn3d;
  // The comparison is exact, and z counts only in a 3D design. A single point compares equal to
  // itself and so counts as closed.
  bool closed = p[0].x == p[n - 1].x && p[0].y == p[n - 1].y && (!three_d || p[0].z == p[n - 1].z);
  // Always stored, and p has one extra place for it; the vertex count below decides whether it is
  // used.
  p[n] = p[0];
  ElementAttributes a;
  TakeAttributes(instance, nullptr, &a);
  ApplyFenceSymbology(instance, &a);
  if (kind == kKindDwg)
    return MakeDocumentElement(instance, kind, DocumentElement::kClosedPolyline, p, n, a,
                               nullptr, chain);
  // Four open points give 5 vertices, and four whose last equals the first give 4, in 2D and 3D
  // alike. The forms differ for two distinct points: 3 vertices in 2D, but 2 in 3D.
  int vertices = three_d ? (n >= 3 ? n + 1 - (closed ? 1 : 0) : n) : (closed ? n : n + 1);
  // The form also serves as the number of dimensions in WriteVertexElement, so the two design
  // kinds must keep the values 2 and 3.
  int form = three_d ? kKindDgn3d : kKindDgn2d;
  return BuildIntoChain(chain, form, [&](uint16_t* b) {
    return WriteVertexElement(instance, element_type::kShape << 8, p, vertices, b, a, form);
  });
}

int CreateCurveFromDataPoints(int instance, const ElementAttributes* attributes,
                              ElementChain* chain) {
  Point3d p[kDataPointsFetched];
  int n = FetchDataPoints(instance, p, kDataPointsFetched);
  return CreateCurveElement(instance, attributes, chain, p, std::min(n, kMaxCurvePoints));
}

// Documents get the plain points, while design files go through WriteCurve, which adds the shaping
// vertices and turns two points into a line. Points past kMaxCurvePoints are dropped.
int CreateCurveElement(int instance, const ElementAttributes* attributes, ElementChain* chain,
                       const Point3d* points, int count) {
  if (int gate = PrepareRedlineWrite(instance); gate != 0) return Refuse(chain, gate);
  if (!chain) return kNoValidCurrentElement;
  if (!points || count < 2) return Refuse(chain, kTooFewPoints);
  count = std::min(count, kMaxCurvePoints);
  ElementAttributes a;
  TakeAttributes(instance, attributes, &a);
  int kind = ActiveKind(instance);
  if (IsDocumentKind(kind))
    return MakeDocumentElement(instance, kind, DocumentElement::kCurve, points, count, a,
                               nullptr, chain);
  int form = DgnForm(kind);
  return BuildIntoChain(chain, form, [&](uint16_t* b) {
    return WriteCurve(instance, points, count, b, a, form);
  });
}

// Extends a curve beyond p2. A parabola is laid through p0 at 0, p1 at t and p2 at 1, where t is
// the share of the first chord in the total length, and h is its tangent at p2. For (0,0), (1,0),
// (1,1), t is 0.5, q is -0.25 and h is (-1, 3), so near is (0.2, 3.4) and far is (-0.8, 6.4). On
// failure neither output is written.
int CurveEndPoints(const Point3d& p0, const Point3d& p1, const Point3d& p2, Point3d* near_point,
                   Point3d* far_point) {
  // Lengths are measured in x and y only, so neighbouring points that differ just in z count as
  // coinciding and are refused below.
  double d01 = std::hypot(p1.x - p0.x, p1.y - p0.y);
  double d12 = std::hypot(p2.x - p1.x, p2.y - p1.y);
  double t = d01 / (d01 + d12);
  double q = t * t - t;
  // Coinciding points make q 0, or t not a number when all three coincide.
  if (!std::isfinite(t) || q == 0) return kCurveEndDegenerate;
  double hx = ((p1.x - p0.x) - p2.x * t + p0.x * t) / q + p2.x - p0.x;
  double hy = ((p1.y - p0.y) - p2.y * t + p0.y * t) / q + p2.y - p0.y;
  *near_point = {p2.x + 0.8 * hx, p2.y + 0.8 * hy, p2.z};
  *far_point = {p2.x + 1.8 * hx, p2.y + 1.8 * hy, p2.z};
  return 0;
}

}  // namespace krt
