// Elements placed in a V8 design: each builder makes one record in the layout the reader takes
// and leaves it in an element chain or buffer. The records live only in memory; the design file
// itself is never written.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/display/display_services.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/format_documents.h"
#include "engine/core/not_built.h"
#include "engine/formats/v8_file.h"
#include "engine/formats/v8_records.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/intersections.h"
#include "engine/geometry/plane_points.h"

namespace krt {

namespace {

constexpr int kTypeLine = 3, kTypeLineString = 4, kTypeShape = kV8TypeShape, kTypeArc = 16;
// The sizes follow from the layouts below. A line is 104 bytes plus two points of 16 or 24, giving
// 136 or 152; an arc is 136 plus an angle and two coordinates (160), or plus four quaternion parts
// and three coordinates (192).
constexpr size_t kLine2dBytes = 136, kLine3dBytes = 152, kArc2dBytes = 160, kArc3dBytes = 192;
// FillHeader writes these same values into every record built here, so built elements cannot be
// told apart by their id.
constexpr uint16_t kBuiltFlags = 0x1100;
constexpr uint64_t kBuiltElementId = 92;
constexpr double kBuiltTime = 1024680751585.0;
constexpr uint32_t kBuiltWord36 = 0x80000000u;
constexpr uint16_t kBuiltProperties = 512;
// A chain link keeps its nesting word before the record, so a link holding a V8 record has
// room for a whole element buffer's bytes after it.
constexpr size_t kRecordRoom = kElementBufferBytes;
constexpr size_t kLinkBytes = kRecordRoom + 2;

// Copied bytewise because a record begins two bytes into its link and its fields need not be
// aligned. The offset is not checked: the caller must have made sure of the room.
void Put16(uint8_t* b, size_t at, uint16_t v) { std::memcpy(b + at, &v, 2); }
void Put32(uint8_t* b, size_t at, uint32_t v) { std::memcpy(b + at, &v, 4); }
void Put64(uint8_t* b, size_t at, int64_t v) { std::memcpy(b + at, &v, 8); }
void PutF64(uint8_t* b, size_t at, double v) { std::memcpy(b + at, &v, 8); }

// Truncation toward zero; values past the 64-bit range stay at its ends, NaN gives 0.
int64_t Truncated(double v) {
  // NaN is the only value that differs from itself.
  if (!(v == v)) return 0;
  // The limit lies a little below 2^63 (about 9.223e18), so the cast below stays within range.
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Degrees from 0 up to but not including 360; a zero vector gives 0. For (0, -1) atan2 gives -90,
// which becomes 270.
double AngleOf(double dx, double dy) {
  if (dx == 0 && dy == 0) return 0;
  double a = std::atan2(dy, dx) * kV8DegreesPerRadian;
  if (a < 0) a += 360;
  // A tiny negative angle plus 360 can round to exactly 360, which is the same direction as 0.
  return a >= 360 ? 0 : a;
}

// The record's bytes in the head link after its nesting word; null without memory. The chain
// itself is not touched here.
uint8_t* RecordRoom(ElementChain* head) {
  ElementBuffer& b = head->Buffer;
  // A buffer that is large enough is used again with its old bytes in it; FillHeader later clears
  // just the length of the new record.
  if (!b.Bytes || b.Capacity < static_cast<int32_t>(kLinkBytes)) {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[kLinkBytes]());
    if (!bytes) return nullptr;
    b.Bytes = std::move(bytes);
    b.Capacity = static_cast<int32_t>(kLinkBytes);
  }
  b.Bytes[0] = b.Bytes[1] = 0;
  return b.Bytes.get() + 2;
}

// The ellipse's box: for each coordinate the reach of a cos t * axis1 + b sin t * axis2.
void EllipseRange(double a, double b, const Point3d& origin, const RotationMatrix& m, double range[6]) {
  const double c[3] = {origin.x, origin.y, origin.z};
  for (int i = 0; i < 3; ++i) {
    // The largest value of A cos t + B sin t is hypot(A, B). With axes 2 and 1 and no rotation the
    // reach is 2 in x and 1 in y; turned by 90 degrees these change places. The box is that of the
    // full ellipse, even for an arc that sweeps only part of it.
    const double reach = std::hypot(a * m.at(i, 0), b * m.at(i, 1));
    range[i] = c[i] - reach;
    range[i + 3] = c[i] + reach;
  }
}

// The fields both arc layouts share: the type, the angles in radians and the axes.
void PutArcBlock(uint8_t* buffer, const ElementAttributes& a) {
  Put16(buffer, v8_field::kType, kTypeArc);
  PutF64(buffer, 104, a.StartAngle / kV8DegreesPerRadian);
  PutF64(buffer, 112, a.SweepAngle / kV8DegreesPerRadian);
  PutF64(buffer, 120, a.PrimaryAxis);
  PutF64(buffer, 128, a.SecondaryAxis);
}

}  // namespace

// Clears the whole record, so it has to come before any other field is written, and it leaves the
// element type to the caller. A null record or a length below the header size returns with nothing
// written.
void V8File::FillHeader(uint8_t* record, size_t length, const ElementAttributes* attributes,
                        const double* range) {
  if (!record || length < kV8RecordHeader) return;
  std::memset(record, 0, length);
  Put16(record, v8_field::kFlags, kBuiltFlags);
  // Lengths are kept in 16-bit words: a 2D line of 136 bytes counts 68.
  const uint32_t words = static_cast<uint32_t>(length / 2);
  Put32(record, v8_field::kWords, words);
  Put32(record, v8_field::kAttributeWords, words);
  Put32(record, v8_field::kLevel, 1);
  Put64(record, 16, static_cast<int64_t>(kBuiltElementId));
  PutF64(record, 24, kBuiltTime);
  Put32(record, 36, kBuiltWord36);
  Put16(record, v8_field::kProperties, kBuiltProperties);
  // Without attributes the style, weight and colour stay 0 from the clearing above.
  if (attributes) {
    Put32(record, v8_field::kStyle, static_cast<uint32_t>(attributes->Style));
    Put32(record, v8_field::kWeight, static_cast<uint32_t>(attributes->Weight));
    Put32(record, v8_field::kColour, static_cast<uint32_t>(attributes->Colour));
  }
  if (range) {
    for (int i = 0; i < 3; ++i) {
      Put64(record, v8_field::kRangeLow + 8 * static_cast<size_t>(i), Truncated(range[i]));
      // The box is stored as low corner and size, not as two corners: x from 1000 to 4000 gives
      // 1000 and 3000.
      Put64(record, v8_field::kRangeExtent + 8 * static_cast<size_t>(i), Truncated(range[i + 3] - range[i]));
    }
  }
}

void V8File::MarkChain(ElementChain* chain, int kind) {
  SetChainFileKind(*chain, kind);
  // AppendChain accepts only chains whose V8 is this very document.
  chain->V8 = this;
  // The record fills the head link alone. Walks that go by Count pass over links left from earlier
  // use.
  chain->Count = 1;
}

int V8File::MakeLine(const Point3d segment[2], const ElementAttributes& attributes, ElementChain* chain,
                     bool three_d) {
  if (!segment || !chain) return kV8NoMemory;
  uint8_t* b = RecordRoom(chain);
  if (!b) return kV8NoMemory;
  Point3d p[2] = {segment[0], segment[1]};
  // Flattened in the copy before the range is taken, so a 2D record gets no depth in its box and
  // the caller's points stay unchanged.
  if (!three_d) p[0].z = p[1].z = 0;
  double range[6];
  ComputeRange(p, 2, range);
  const size_t length = three_d ? kLine3dBytes : kLine2dBytes;
  FillHeader(b, length, &attributes, range);
  Put16(b, v8_field::kType, kTypeLine);
  // The end points follow the header directly, with no count before them. In 2D the x values land
  // at 104 and 120, in 3D at 104 and 128.
  size_t at = 104;
  for (const Point3d& q : p) {
    PutF64(b, at, q.x);
    PutF64(b, at + 8, q.y);
    at += 16;
    if (three_d) {
      PutF64(b, at, q.z);
      at += 8;
    }
  }
  MarkChain(chain, three_d ? kKindV8_3d : kKindV8_2d);
  return 0;
}

int V8File::MakeLine2d(const Point3d segment[2], const ElementAttributes& attributes, ElementChain* chain) {
  return MakeLine(segment, attributes, chain, false);
}

int V8File::MakeLine3d(const Point3d segment[2], const ElementAttributes& attributes, ElementChain* chain) {
  return MakeLine(segment, attributes, chain, true);
}

// Line strings and shapes share this layout and differ in the type number alone. A count of 0 is
// let through and gives a record without vertices; a negative one is refused.
int V8File::MakePolyRecord(int type, const Point3d* points, int count, const ElementAttributes& attributes,
                           ElementChain* chain, bool three_d) {
  if (!chain || !points || count < 0) return kV8NoMemory;
  const size_t stride = three_d ? 24 : 16;
  // Checked before the chain is marked, so a refused record leaves the chain as it was.
  if (static_cast<size_t>(count) > (kRecordRoom - v8_field::kFirstVertex) / stride) return kV8NoMemory;
  const size_t length = v8_field::kFirstVertex + stride * static_cast<size_t>(count);
  uint8_t* b = RecordRoom(chain);
  if (!b) return kV8NoMemory;
  MarkChain(chain, three_d ? kKindV8_3d : kKindV8_2d);
  double range[6] = {};
  ComputeRange(points, count, range);
  // The caller's points are const and may carry a z, so for 2D the depth is removed from the box;
  // the loop below leaves z out of the vertices.
  if (!three_d) range[2] = range[5] = 0;
  FillHeader(b, length, &attributes, range);
  Put16(b, v8_field::kType, static_cast<uint16_t>(type));
  Put32(b, v8_field::kCount, static_cast<uint32_t>(count));
  Put32(b, 108, 0);
  size_t at = v8_field::kFirstVertex;
  for (int i = 0; i < count; ++i, at += stride) {
    PutF64(b, at, points[i].x);
    PutF64(b, at + 8, points[i].y);
    if (three_d) PutF64(b, at + 16, points[i].z);
  }
  return 0;
}

int V8File::MakePolyRecord2d(int type, const Point3d* points, int count, const ElementAttributes& attributes,
                             ElementChain* chain) {
  return MakePolyRecord(type, points, count, attributes, chain, false);
}

int V8File::MakePolyRecord3d(int type, const Point3d* points, int count, const ElementAttributes& attributes,
                             ElementChain* chain) {
  return MakePolyRecord(type, points, count, attributes, chain, true);
}

int V8File::MakeLineString2d(const Point3d* points, int count, const ElementAttributes& attributes,
                             ElementChain* chain) {
  return MakePolyRecord2d(kTypeLineString, points, count, attributes, chain);
}

int V8File::MakeLineString3d(const Point3d* points, int count, const ElementAttributes& attributes,
                             ElementChain* chain) {
  return MakePolyRecord3d(kTypeLineString, points, count, attributes, chain);
}

int V8File::MakeShape2d(Point3d* points, int count, const ElementAttributes& attributes, ElementChain* chain) {
  // Closes the outline in the caller's own array, which therefore needs room for count + 1 points:
  // 4 corners become 5. The caller's count does not change. An outline that is already closed
  // would gain a further point, so such a caller goes to MakePolyRecord2d directly.
  if (points && count > 2) points[count++] = points[0];
  return MakePolyRecord2d(kTypeShape, points, count, attributes, chain);
}

int V8File::MakeShape3d(Point3d* points, int count, const ElementAttributes& attributes, ElementChain* chain) {
  // The closing point is written into the caller's array here too, so the same spare place is
  // needed.
  if (points && count > 2) points[count++] = points[0];
  return MakePolyRecord3d(kTypeShape, points, count, attributes, chain);
}

// Expects two opposite corners and makes a closed line string, not a shape. Null attributes stand
// for the active ones of the document's instance.
int V8File::MakeBlock(const Point3d corners[2], const ElementAttributes* attributes, ElementChain* chain,
                      bool three_d) {
  ElementAttributes active;
  if (!attributes) {
    GetActiveElementAttributes(instance_ ? GetInstanceRecord(instance_) : nullptr, &active);
    attributes = &active;
  }
  const Point3d& a = corners[0];
  const Point3d& b = corners[1];
  // The first two points take the z of corner a and the next two that of b. Corners (0,0,0) and
  // (4,3,5) give (0,0,0), (4,0,0), (4,3,5), (0,3,5) and again (0,0,0).
  const Point3d p[5] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}, {a.x, a.y, a.z}};
  return three_d ? MakeLineString3d(p, 5, *attributes, chain) : MakeLineString2d(p, 5, *attributes, chain);
}

int V8File::MakeBlock2d(const Point3d corners[2], const ElementAttributes* attributes, ElementChain* chain) {
  MakeBlock(corners, attributes, chain, false);
  return 0;
}

// The same five points with their z, as a 3D line string: a block placed in a 3D design is
// built and shown, never reported done with nothing made.
int V8File::MakeBlock3d(const Point3d corners[2], const ElementAttributes* attributes, ElementChain* chain) {
  return MakeBlock(corners, attributes, chain, true);
}

int V8File::MakeArc2d(uint8_t* buffer, size_t room, const ElementAttributes& a) {
  if (!buffer || room < kArc2dBytes) return kV8NoMemory;
  RotationMatrix m;
  // The attributes hold degrees, the record radians: a rotation of 90 is stored as about 1.5708.
  // The same angle turns the box, so the two agree.
  const double t = a.Rotation / kV8DegreesPerRadian;
  m.at(0, 0) = std::cos(t);
  m.at(0, 1) = -std::sin(t);
  m.at(1, 0) = std::sin(t);
  m.at(1, 1) = std::cos(t);
  m.at(2, 2) = 1;
  double range[6];
  EllipseRange(a.PrimaryAxis, a.SecondaryAxis, {a.Origin.x, a.Origin.y, 0}, m, range);
  FillHeader(buffer, kArc2dBytes, &a, range);
  PutArcBlock(buffer, a);
  PutF64(buffer, 136, t);
  PutF64(buffer, 144, a.Origin.x);
  PutF64(buffer, 152, a.Origin.y);
  return 0;
}

// The orientation comes from a.Matrix alone and a.Rotation is not looked at, so the caller must
// have filled the matrix.
int V8File::MakeArc3d(uint8_t* buffer, size_t room, const ElementAttributes& a) {
  if (!buffer || room < kArc3dBytes) return kV8NoMemory;
  double range[6];
  EllipseRange(a.PrimaryAxis, a.SecondaryAxis, a.Origin, a.Matrix, range);
  FillHeader(buffer, kArc3dBytes, &a, range);
  PutArcBlock(buffer, a);
  double q[4];
  MatrixToQuaternion(a.Matrix, q);
  // The four parts take bytes 136 to 167, in the order MatrixToQuaternion gives them; the origin
  // follows at 168.
  for (int i = 0; i < 4; ++i) PutF64(buffer, 136 + 8 * static_cast<size_t>(i), q[i]);
  PutF64(buffer, 168, a.Origin.x);
  PutF64(buffer, 176, a.Origin.y);
  PutF64(buffer, 184, a.Origin.z);
  return 0;
}

// Start fixes both the radius and the first direction, while end gives only a direction, so its
// distance from the centre does not matter. The results are left in *a, which is changed even if
// MakeArc2d then refuses the buffer.
int V8File::MakeArcByRadius2d(const Point3d& start, const Point3d& centre, const Point3d& end, uint8_t* buffer,
                              size_t room, ElementAttributes* a) {
  if (!a) return kV8NoMemory;
  const double r = CoordinateDistance2d(start.x, start.y, centre.x, centre.y);
  // A zero radius has no directions: no record with undefined angles is made.
  if (!(r > 0) || !std::isfinite(r)) return kV8NoMemory;
  const double a0 = AngleOf(start.x - centre.x, start.y - centre.y);
  const double a2 = AngleOf(end.x - centre.x, end.y - centre.y);
  // The sweep runs toward growing angles and is not negative. From 350 to 20 degrees it is (360 -
  // 350) + 20 = 30; equal directions give 0.
  a->SweepAngle = a2 >= a0 ? a2 - a0 : (360 - a0) + a2;
  a->StartAngle = 0;
  // The start direction is carried by the rotation, so the arc itself begins at 0; putting it in
  // both would turn the arc twice.
  a->Rotation = a0;
  a->PrimaryAxis = a->SecondaryAxis = r;
  a->Origin = {centre.x, centre.y, 0};
  return MakeArc2d(buffer, room, *a);
}

int V8File::MakeArcByRadius3d(const Point3d& start, const Point3d& centre, const Point3d& end, uint8_t* buffer,
                              size_t room, ElementAttributes* a) {
  if (!a) return kV8NoMemory;
  const double r = Distance3d(start, centre);
  const double reach = Distance3d(end, centre);
  // The end is tested as well, because its distance is the divisor below.
  if (!(r > 0) || !(reach > 0) || !std::isfinite(r) || !std::isfinite(reach)) return kV8NoMemory;
  const double f = r / reach;
  // Draws the end point along its ray onto the circle. With the centre at the origin, start
  // (5,0,0) and end (0,10,0), the factor is 0.5 and the point becomes (0,5,0).
  const Point3d moved = {centre.x + (end.x - centre.x) * f, centre.y + (end.y - centre.y) * f,
                         centre.z + (end.z - centre.z) * f};
  RotationMatrix view;
  // Without an instance, a valid current view or a record for that view, the default matrix
  // supplies the normal.
  if (InstanceRecord* ir = instance_ ? GetInstanceRecord(instance_) : nullptr;
      ir && ir->CurrentView >= 0 && ir->CurrentView < kViewsPerInstance && ir->Views[static_cast<size_t>(ir->CurrentView)])
    view = ir->Views[static_cast<size_t>(ir->CurrentView)]->Rotation;
  // The third row of the view's rotation goes to RotationFromThreePoints as the normal, so the
  // same three points can give a different result in another view.
  const Point3d normal = {view.at(2, 0), view.at(2, 1), view.at(2, 2)};
  double plane_radius = 0, angles[3] = {};
  RotationMatrix m;
  if (RotationFromThreePoints(start, centre, moved, &plane_radius, angles, &m, normal) != 0) return kV8NoMemory;
  double s = angles[0];
  NormalizeAngle360(&s);
  a->Origin = centre;
  a->StartAngle = s;
  a->SweepAngle = angles[1];
  a->PrimaryAxis = a->SecondaryAxis = r;
  // The matrix now holds the whole orientation, so a rotation left from earlier use is cleared.
  a->Rotation = 0;
  a->Matrix = m;
  a->MatrixGiven = 1;
  return MakeArc3d(buffer, room, *a);
}

int V8File::MakeArcByRadiusIntoChain(const Point3d& start, const Point3d& centre, const Point3d& end,
                                     ElementAttributes* attributes, ElementChain* chain, bool three_d) {
  if (!chain || !attributes) return kV8NoMemory;
  uint8_t* b = RecordRoom(chain);
  if (!b) return kV8NoMemory;
  const int rc = three_d ? MakeArcByRadius3d(start, centre, end, b, kRecordRoom, attributes)
                         : MakeArcByRadius2d(start, centre, end, b, kRecordRoom, attributes);
  // Marked only once the record is complete: after a failure the chain keeps its former kind,
  // owner and count, though the bytes in its head link may have changed.
  if (rc == 0) MarkChain(chain, three_d ? kKindV8_3d : kKindV8_2d);
  return rc;
}

// The geometry comes wholly from the attributes, and a 3D arc needs their Matrix filled in.
int V8File::MakeArcIntoChain(const ElementAttributes& attributes, ElementChain* chain, bool three_d) {
  if (!chain) return kV8NoMemory;
  uint8_t* b = RecordRoom(chain);
  if (!b) return kV8NoMemory;
  const int rc = three_d ? MakeArc3d(b, kRecordRoom, attributes) : MakeArc2d(b, kRecordRoom, attributes);
  if (rc == 0) MarkChain(chain, three_d ? kKindV8_3d : kKindV8_2d);
  return rc;
}

}  // namespace krt

namespace krt {

// Answers 0 in every case. The outcome is in kept_at_: the offset of the first kept record, or -1
// when nothing was kept.
int V8File::AppendChain(ElementChain* chain) {
  // A placement that answered 0 must not lose its element at the next redraw: the records go
  // after the design's own, in memory only, where the walks that draw, measure and locate find
  // them. A chain of another file or format is not this file's to keep.
  kept_at_ = -1;
  if (!chain || mode_ != kV8ModeFull || chain->V8 != this) return 0;
  const int kind = ChainFileKind(*chain);
  if (kind != kKindV8_2d && kind != kKindV8_3d) return 0;
  // The first pass checks and measures every link before anything is copied, so one unreadable
  // link leaves the design's records as they were.
  size_t need = 0;
  const ElementChain* link = chain;
  for (int n = 0; n < chain->Count && link; ++n, link = link->Next) {
    V8Record record;
    if (!V8LinkRecord(link, &record)) return 0;
    need += kV8RecordPrefix + record.size;
  }
  if (need == 0) return 0;
  if (graphics_.Capacity - graphics_.Used < need) {
    // At least doubles, so that repeated placements seldom reallocate. With capacity 1000, 900
    // used and 1500 needed, the larger of 2000 and 2400 is taken.
    const size_t grown = std::max(2 * graphics_.Capacity, graphics_.Used + need);
    // The result is held apart from graphics_.Data because a failed realloc leaves the old block
    // valid. On success the block may have moved, so pointers into it from before this call must
    // not be used.
    auto* data = static_cast<uint8_t*>(std::realloc(graphics_.Data, grown));
    if (!data) return 0;
    graphics_.Data = data;
    graphics_.Capacity = grown;
  }
  // Taken before the loop moves Used, so it marks the first record of the chain and not the last.
  last_appended_ = static_cast<int32_t>(graphics_.Used);
  link = chain;
  for (int n = 0; n < chain->Count && link; ++n, link = link->Next) {
    V8Record record;
    V8LinkRecord(link, &record);
    uint8_t* at = graphics_.Data + graphics_.Used;
    // Each record is preceded by a prefix, here all zero, which the first pass has counted in
    // need.
    std::memset(at, 0, kV8RecordPrefix);
    std::memcpy(at + kV8RecordPrefix, record.data, record.size);
    graphics_.Used += kV8RecordPrefix + record.size;
  }
  graphics_.WritePosition = graphics_.Used;
  // Unlike kept_at_, last_appended_ is not reset on entry and so still holds the earlier offset
  // after a refused chain.
  kept_at_ = last_appended_;
  // What the views recorded lacks the kept records: the next paint draws the design again.
  if (instance_) InvalidateFileViews(instance_);
  return 0;
}

namespace {

// The V8 document of the node the builders work on.
V8File* ActiveV8File(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  // Falls back to the instance's first attached file when no node is active. The result is null if
  // there is no node or the node has no V8 document.
  AttachedFileNode* node = r ? (r->ActiveNode ? r->ActiveNode : r->AttachedFiles) : nullptr;
  return node ? node->V8 : nullptr;
}

const char* V8RecordName(DocumentElement what) {
  switch (what) {
    case DocumentElement::kCurve: return "V8 curve record";
    case DocumentElement::kCircle: return "V8 circle record";
    case DocumentElement::kEllipse: return "V8 ellipse record";
    case DocumentElement::kText: return "V8 text record";
    case DocumentElement::kTextNode: return "V8 text node record";
    default: return "V8 record of this kind";
  }
}

}  // namespace

int MakeV8ArcByRadius(int instance, int file_kind, const Point3d& start, const Point3d& centre, const Point3d& end,
                      ElementAttributes* attributes, ElementChain* chain) {
  V8File* v8 = ActiveV8File(instance);
  if (!chain || !attributes) return kV8NoMemory;
  // Emptied first, so that any failure below leaves a chain without elements; MarkChain sets the
  // count to 1 on success.
  chain->Count = 0;
  if (!v8) return kServiceNotBuilt;
  // Any kind other than kKindV8_3d builds a 2D record.
  return v8->MakeArcByRadiusIntoChain(start, centre, end, attributes, chain, file_kind == kKindV8_3d);
}

int MakeV8DocumentElement(int instance, int file_kind, DocumentElement what, const Point3d* points, int count,
                          const ElementAttributes& attributes, ElementChain* chain) {
  V8File* v8 = ActiveV8File(instance);
  if (!chain) return kV8NoMemory;
  // Points are required for every element, even for an arc, which does not read them.
  if (!v8 || !points) {
    chain->Count = 0;
    return kServiceNotBuilt;
  }
  const bool three_d = file_kind == kKindV8_3d;
  // Stays in force for kinds that reach the default case, so these are both reported and answered
  // as not built.
  int rc = kServiceNotBuilt;
  switch (what) {
    case DocumentElement::kLine:
      // The line builders read two points unchecked, so fewer are refused here; points past the
      // second are ignored.
      rc = count < 2 ? kV8NoMemory
                     : three_d ? v8->MakeLine3d(points, attributes, chain) : v8->MakeLine2d(points, attributes, chain);
      break;
    case DocumentElement::kLineString:
      rc = three_d ? v8->MakeLineString3d(points, count, attributes, chain)
                   : v8->MakeLineString2d(points, count, attributes, chain);
      break;
    case DocumentElement::kShape:
      // The shape builder has closed the outline already.
      rc = three_d ? v8->MakePolyRecord3d(kV8TypeShape, points, count, attributes, chain)
                   : v8->MakePolyRecord2d(kV8TypeShape, points, count, attributes, chain);
      break;
    case DocumentElement::kBlock:
      if (count < 2) {
        rc = kV8NoMemory;
      } else if (three_d) {
        rc = v8->MakeBlock3d(points, &attributes, chain);
      } else {
        rc = v8->MakeBlock2d(points, &attributes, chain);
      }
      break;
    case DocumentElement::kArc:
      // Neither the points nor the count are used: centre, axes and angles are expected in the
      // attributes.
      rc = v8->MakeArcIntoChain(attributes, chain, three_d);
      break;
    default:
      // Only lines, line strings, shapes, blocks and arcs have a V8 record of their own.
      ReportNotBuilt(V8RecordName(what));
      break;
  }
  // The builders can leave an earlier count in place when they fail, so it is cleared here to keep
  // a caller from drawing an old or half-made record.
  if (rc != 0) chain->Count = 0;
  return rc;
}

}  // namespace krt
