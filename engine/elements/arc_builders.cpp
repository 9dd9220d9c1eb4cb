/*
 * Turns data points or a ready attributes record into circle, ellipse and arc elements, laid out
 * word by word in a chain's buffer. A placement reads the points, solves for centre, axes and
 * angles, puts them in the record and calls a builder, which picks the layout or the document
 * route by file kind. The DGN builders share one element range in the engine state, so each resets
 * it, walks the outline to widen it, adds the linkages and only then writes the range block. A
 * placement that fails brings the element's chain back to count 0.
 */
#include "engine/core/dgn_format.h"
#include "engine/elements/arc_builders.h"

#include <cmath>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_services.h"
#include "engine/display/view_record.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/directions.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_header.h"
#include "engine/elements/line_builders.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/intersections.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/rotations.h"
#include "engine/geometry/standard_views.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_services.h"

namespace krt {

// The result runs counter-clockwise from the x axis, from 0 up to but not including 360. atan2
// gives a negative angle below the axis, so (0, 0) to (0, -5) gives -90 and then 270.
double VectorAngleDegrees(double x0, double y0, double x1, double y1) {
  double dx = x1 - x0, dy = y1 - y0;
  if (dx == 0 && dy == 0) return 0;
  double a = std::atan2(dy, dx) * kDegreesPerRadian;
  if (a < 0) a += 360;
  // A tiny negative angle plus 360 can round to exactly 360, which would leave the range that the
  // sweep arithmetic of the placements rests on.
  return a >= 360 ? 0 : a;
}

namespace {

using namespace builder;

// Each length is the word after the last fixed field: the 2D ellipse ends with a four-word double
// at word 32, giving 36, and the 3D arc with one at 22 + 24 = 46, giving 50.
constexpr int kEllipse2dWords = 36, kEllipse3dWords = 46, kArc2dWords = 40, kArc3dWords = 50;
constexpr double kLimit = 2147483647.0;
constexpr int kTopView = 1;

int Refuse(ElementChain* chain, int code) {
  if (chain) chain->Count = 0;
  return code;
}

// NaN and infinity are both refused. The matrix is tested for plane elements too, so a bad matrix
// stops a 2D build as well.
bool BlockIsFinite(const ElementAttributes& a) {
  const double v[] = {a.PrimaryAxis, a.SecondaryAxis, a.Rotation,  a.StartAngle,
                      a.SweepAngle,  a.Origin.x,      a.Origin.y,  a.Origin.z};
  for (double d : v)
    if (!std::isfinite(d)) return false;
  for (double d : a.Matrix.m)
    if (!std::isfinite(d)) return false;
  return true;
}

void PutAngle(uint16_t* e, int word, double degrees) {
  int32_t v = 0;
  DoubleToElementLong(degrees * kAngleUnitsPerDegree, &v);
  SetElementLong(e, word, v);
}

// Sign and magnitude; a sweep of a full turn or more is stored as 0.
void PutSweep(uint16_t* e, int word, double degrees) {
  if (degrees >= 360.0) {
    SetElementLong(e, word, 0);
    return;
  }
  int32_t magnitude = 0;
  DoubleToElementLong(std::fabs(degrees) * kAngleUnitsPerDegree, &magnitude);
  // The top bit holds the direction and the other 31 the size, not two's complement: sweeps of 90
  // and -90 store the same low bits and differ in the top bit alone.
  uint32_t m = static_cast<uint32_t>(magnitude) & 0x7FFFFFFFu;
  SetElementLong(e, word, static_cast<int32_t>(degrees < 0 ? m | 0x80000000u : m));
}

// Runs before the outline is walked: AccumulateEllipse3d takes the record as const and relies on
// the switch set here. Axes 5 and 3 give products 15 and 225.
void SetAxisProducts(ElementAttributes* a) {
  a->AxisProduct = a->PrimaryAxis * a->SecondaryAxis;
  a->AxisProductSquared = a->AxisProduct * a->AxisProduct;
  a->ExactTrigonometry = 1;
}

// In a TOP view the z of the range is the view's active depth.
void ApplyActiveDepth(int instance) {
  const ViewRecord* v = CurrentView(instance);
  if (!v || GetStandardViewName(v->Rotation, nullptr) != kTopView) return;
  int32_t depth = 0;
  DoubleToElementLong(v->ActiveDepth, &depth);
  IntRange& r = Engine().elements.Ranges.Element;
  // Low and high z become equal, so this has to follow the accumulation, which would widen them
  // again, and precede the range block.
  r[2] = r[5] = depth;
}

void AppendFill(uint16_t* e, const ElementAttributes& a) {
  if (!a.Fill) return;
  uint16_t fill[8];
  int n = 0;
  BuildFillLinkage(fill, &n, a.Colour);
  AppendElementLinkage(e, n, fill);
}

// Reads the matrix back as three angles, adds the rotation to the z angle and rebuilds it with
// scales 1. A 3D body has no rotation word, so this is how an arc's rotation reaches the file.
// Unlike OrientationInView it does not transpose first.
RotationMatrix OrientationFromMatrix(const RotationMatrix& m, double z_angle) {
  double ax = 0, ay = 0, az = 0;
  GetRotationAngles(m, &ax, &ay, &az);
  RotationMatrix out;
  BuildRotationScaleMatrix3D(&out, 1, 1, 1, ax, ay, az + z_angle);
  return out;
}

// The 3D bodies from the primary axis on: both axes, the orientation and the origin; then the
// range of the turned outline, the linkages and the range block.
void WriteSpaceBody(int instance, uint16_t* b, int first_word, const ElementAttributes& a,
                    const RotationMatrix& m, bool active_depth) {
  uint16_t* e = b + 1;
  // Offsets are relative because an ellipse starts here at word 18 and an arc at 22, after its
  // start and sweep. The quaternion takes the eight words between the axes and the origin.
  SetElementDouble(e, first_word, a.PrimaryAxis);
  SetElementDouble(e, first_word + 4, a.SecondaryAxis);
  StoreMatrixAsQuaternion(first_word + 8, m, e);
  SetElementDouble(e, first_word + 16, a.Origin.x);
  SetElementDouble(e, first_word + 20, a.Origin.y);
  SetElementDouble(e, first_word + 24, a.Origin.z);
  ResetElementRange();
  AccumulateEllipse3d(a, m);
  ApplyActiveLinkages(instance, a, b);
  if (active_depth) ApplyActiveDepth(instance);
  WriteRangeBlock3d(b);
}

int WriteEllipse3d(int instance, uint16_t* b, ElementAttributes* a, const RotationMatrix& m,
                   bool active_depth) {
  WriteElementHeader(instance, b + 1, element_type::kEllipse, kEllipse3dWords, *a);
  WriteSpaceBody(instance, b, 18, *a, m, active_depth);
  return 0;
}

Point3d OnCircle(const Point3d& centre, double radius, double degrees) {
  double t = degrees / kDegreesPerRadian;
  return {centre.x + radius * std::cos(t), centre.y + radius * std::sin(t), centre.z};
}

// A construction line: a line of the placement's attributes drawn in line style 1.
void ConstructionLine(int instance, ElementChain* chain, const ElementAttributes& a, int form,
                      const Point3d& p0, const Point3d& p1) {
  if (!chain) return;
  // A copy, since the caller may go on to build its element from the same record with its own
  // style.
  ElementAttributes line = a;
  line.Style = 1;
  ElementChain* head = StartChain(chain, form);
  if (!head) return;
  int rc = form == kKindDgn3d ? BuildLine3d(instance, p0, p1, BufferWords(head), line)
                              : BuildLine2d(instance, p0, p1, BufferWords(head), line);
  if (rc != 0) chain->Count = 0;
}

// Runs first in a placement, so an early return leaves empty chains stamped with the file's kind
// instead of an earlier placement's elements. Null chains are skipped.
void EmptyChains(int kind, ElementChain* a, ElementChain* b, ElementChain* c) {
  for (ElementChain* chain : {a, b, c}) {
    if (!chain) continue;
    chain->Count = 0;
    SetChainFileKind(*chain, kind);
  }
}

double Normalized(double degrees) {
  NormalizeAngle360(&degrees);
  return degrees;
}

double SpaceDistance(const Point3d& p, const Point3d& q) {
  return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
}

}  // namespace

// Samples each fortieth of the sweep: 9 degrees apart for a full turn, 2.25 for a quarter. It only
// widens the range that stands, so a builder resets it first.
void AccumulateArc(ElementAttributes* a) {
  a->ExactTrigonometry = 1;
  Point3d p;
  for (double t = 0; t <= 1; t += 0.025) {
    EllipsePointForAngle(a->StartAngle + t * a->SweepAngle, *a, 1, &p);
    AccumulatePoint(p.x, p.y, p.z);
  }
  // The steps never land on t = 1: the end point is taken on its own.
  EllipsePointForAngle(a->StartAngle + a->SweepAngle, *a, 1, &p);
  AccumulatePoint(p.x, p.y, p.z);
}

void AccumulateEllipse3d(const ElementAttributes& a, const RotationMatrix& m) {
  // Forty additions of 0.025 come to about 1, perhaps a little above; the bound 1.01 lets that
  // last point in and keeps 1.025 out.
  for (double t = 0; t <= 1.01; t += 0.025) {
    Point3d local, q;
    EllipseAxisPoint(a.StartAngle + t * a.SweepAngle, a, &local);
    MultiplyMatrixVector(m, local, &q);
    q = {q.x + a.Origin.x, q.y + a.Origin.y, q.z + a.Origin.z};
    if (std::fabs(q.x) < kLimit && std::fabs(q.y) < kLimit && std::fabs(q.z) < kLimit)
      AccumulatePoint(q.x, q.y, q.z);
  }
}

// Adds to whatever range stands, without a reset. An element that cannot be decoded or holds a
// value that is not finite returns before any point is added.
int AccumulateEllipse2dElement(const uint16_t* element) {
  ElementAttributes a;
  if (int rc = DecodeEllipse2d(element, &a); rc != 0) return rc;
  if (!BlockIsFinite(a)) return kDegenerateGeometry;
  for (int degree = 0; degree <= 360; ++degree) {
    Point3d p;
    // Whole degrees: the tables hold them exactly.
    EllipsePointForAngle(degree, a, 0, &p);
    AccumulatePoint(p.x, p.y, 0);
  }
  return 0;
}

// Start and sweep have no field in an ellipse body, yet AccumulateArc walks them for the range.
// The caller therefore sets them to 0 and 360; a shorter sweep would leave part of the outline out
// of the range.
int BuildEllipse2d(int instance, uint16_t* b, ElementAttributes* a) {
  if (!BlockIsFinite(*a)) return kDegenerateGeometry;
  SetAxisProducts(a);
  uint16_t* e = b + 1;
  WriteElementHeader(instance, e, element_type::kEllipse, kEllipse2dWords, *a);
  SetElementDouble(e, 18, a->PrimaryAxis);
  SetElementDouble(e, 22, a->SecondaryAxis);
  PutAngle(e, 26, a->Rotation);
  SetElementDouble(e, 28, a->Origin.x);
  SetElementDouble(e, 32, a->Origin.y);
  ResetElementRange();
  AccumulateArc(a);
  ApplyActiveLinkages(instance, *a, b);
  AppendFill(e, *a);
  WriteRangeBlock2d(b);
  // Linkages lengthen the element, and MarkEnd finds its place from the stored length, so it comes
  // after them.
  MarkEnd(b);
  return 0;
}

int BuildEllipse3dInView(int instance, uint16_t* b, ElementAttributes* a) {
  if (!BlockIsFinite(*a)) return kDegenerateGeometry;
  SetAxisProducts(a);
  return WriteEllipse3d(instance, b, a, OrientationInView(ViewMatrix(instance), a->Rotation),
                        true);
}

// Uses the record's matrix as it stands. The rotation field is not applied, so the caller must
// have it in the matrix already, and the z range stays the outline's own.
int BuildEllipse3d(int instance, uint16_t* b, ElementAttributes* a) {
  if (!BlockIsFinite(*a)) return kDegenerateGeometry;
  SetAxisProducts(a);
  return WriteEllipse3d(instance, b, a, a->Matrix, false);
}

// A 3D DGN design goes to BuildArc3d and a document kind to its document; the rest, including kind
// 0 for a missing instance, get the plane body written here.
int BuildArcElement(int instance, ElementChain* chain, ElementAttributes* a) {
  int kind = ActiveKind(instance);
  if (kind == kKindDgn3d) return BuildArc3d(instance, chain, a);
  if (IsDocumentKind(kind)) {
    // A space arc of a V8 design keeps its whole frame in the matrix: its record has no
    // rotation angle.
    if (kind == kKindV8_3d && a->Rotation != 0) {
      // The two assignments belong together: a rotation left in the field would be folded in again
      // by a second call with the same record.
      a->Matrix = OrientationFromMatrix(a->Matrix, a->Rotation);
      a->Rotation = 0;
    }
    const Point3d centre = a->Origin;
    return MakeDocumentElement(instance, kind, DocumentElement::kArc, &centre, 1, *a, nullptr,
                               chain);
  }
  if (!BlockIsFinite(*a)) return Refuse(chain, kDegenerateGeometry);
  ElementChain* head = StartChain(chain, kind == 0 ? kKindDgn2d : kind);
  if (!head) return Refuse(chain, kFatalOutOfMemory);
  SetAxisProducts(a);
  uint16_t* b = BufferWords(head);
  uint16_t* e = b + 1;
  WriteElementHeader(instance, e, element_type::kArc, kArc2dWords, *a);
  PutAngle(e, 18, a->StartAngle);
  PutSweep(e, 20, a->SweepAngle);
  SetElementDouble(e, 22, a->PrimaryAxis);
  SetElementDouble(e, 26, a->SecondaryAxis);
  PutAngle(e, 30, a->Rotation);
  SetElementDouble(e, 32, a->Origin.x);
  SetElementDouble(e, 36, a->Origin.y);
  ResetElementRange();
  AccumulateArc(a);
  ApplyActiveLinkages(instance, *a, b);
  WriteRangeBlock2d(b);
  MarkEnd(b);
  return 0;
}

int BuildArc3d(int instance, ElementChain* chain, ElementAttributes* a) {
  if (!BlockIsFinite(*a)) return Refuse(chain, kDegenerateGeometry);
  ElementChain* head = StartChain(chain, kKindDgn3d);
  if (!head) return Refuse(chain, kFatalOutOfMemory);
  SetAxisProducts(a);
  RotationMatrix m = OrientationFromMatrix(a->Matrix, a->Rotation);
  uint16_t* b = BufferWords(head);
  uint16_t* e = b + 1;
  WriteElementHeader(instance, e, element_type::kArc, kArc3dWords, *a);
  PutAngle(e, 18, a->StartAngle);
  PutSweep(e, 20, a->SweepAngle);
  WriteSpaceBody(instance, b, 22, *a, m, true);
  return 0;
}

int CreateCircleElement(int instance, const ElementAttributes* attributes, ElementChain* chain) {
  if (!chain) return kNoValidCurrentElement;
  int kind = ActiveKind(instance);
  ElementAttributes a;
  TakeAttributes(instance, attributes, &a);
  // Data points are read only without a record. Centre (0, 0) and edge (3, 4) give radius 5; in a
  // 3D DGN design a height difference of 12 makes it 13.
  if (!attributes) {
    Point3d p[2];
    if (GetDataPoints(instance, p, 2) < 2) return Refuse(chain, kTooFewPoints);
    bool three_d = kind == kKindDgn3d;
    double radius = three_d ? SpaceDistance(p[0], p[1]) : std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
    a.PrimaryAxis = a.SecondaryAxis = radius;
    a.StartAngle = 0;
    a.SweepAngle = 360;
    a.Rotation = 0;
    a.Origin = {p[0].x, p[0].y, three_d ? p[0].z : 0};
  }
  if (IsDocumentKind(kind)) {
    const Point3d centre = a.Origin;
    return MakeDocumentElement(instance, kind, DocumentElement::kCircle, &centre, 1, a, nullptr,
                               chain);
  }
  ElementChain* head = StartChain(chain, kind == 0 ? kKindDgn2d : kind);
  if (!head) return Refuse(chain, kFatalOutOfMemory);
  int rc = kind == kKindDgn3d ? BuildEllipse3dInView(instance, BufferWords(head), &a)
                              : BuildEllipse2d(instance, BufferWords(head), &a);
  return rc == 0 ? 0 : Refuse(chain, rc);
}

// Goes by the master file's kind, not the active one. A drawing builds through its document, other
// kinds get a DGN body, and the radius is measured in x and y even in 3D.
int CreateCircleFenceElement(int instance, ElementChain* chain) {
  if (!chain) chain = FenceChain(instance);
  if (!chain) return kNoInstance;
  Point3d p[2];
  if (GetDataPoints(instance, p, 2) < 2) return Refuse(chain, kTooFewPoints);
  ElementAttributes a;
  TakeAttributes(instance, nullptr, &a);
  a.Colour = a.Weight = a.Style = 0;
  a.CustomLineStyle = 0;
  a.PrimaryAxis = a.SecondaryAxis = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
  a.SweepAngle = 360;
  a.StartAngle = 0;
  a.Rotation = 0;
  a.Origin = p[0];
  int kind = MasterKind(instance);
  if (kind == kKindDwg) {
    const Point3d centre = a.Origin;
    return MakeDocumentElement(instance, kind, DocumentElement::kCircle, &centre, 1, a, nullptr,
                               chain);
  }
  bool three_d = kind == kKindDgn3d;
  if (!three_d) a.Origin.z = 0;
  ElementChain* head = StartChain(chain, three_d ? kKindDgn3d : kKindDgn2d);
  if (!head) return Refuse(chain, kFatalOutOfMemory);
  int rc = three_d ? BuildEllipse3dInView(instance, BufferWords(head), &a)
                   : BuildEllipse2d(instance, BufferWords(head), &a);
  return rc == 0 ? 0 : Refuse(chain, rc);
}

namespace {

int ArcByEdge2d(int instance, const Point3d p[3], ElementAttributes* a, ElementChain* arc,
                ElementChain* line1, ElementChain* line2) {
  Point3d middle = p[1];
  double radius = 0, angles[3];
  Point3d centre;
  int rc = CircleThroughThreePoints2d(p[0], middle, p[2], &radius, &centre, angles);
  if (rc != 0) {
    // Collinear points: the middle one moved a little makes them a circle, unless the line is
    // horizontal, where no move in x helps and the centre has no finite value.
    middle.x += 0.0001;
    rc = CircleThroughThreePoints2d(p[0], middle, p[2], &radius, &centre, angles);
  }
  if (rc != 0 || !std::isfinite(centre.x) || !std::isfinite(centre.y)) {
    ConstructionLine(instance, line1, *a, kKindDgn2d, p[0], p[1]);
    ConstructionLine(instance, line2, *a, kKindDgn2d, p[1], p[2]);
    return Refuse(arc, kDegenerateGeometry);
  }
  double rotation = VectorAngleDegrees(centre.x, centre.y, p[0].x, p[0].y);
  // With the points at 0, 90 and 180 degrees the sweep is 180 and the middle lies at 90, so it
  // stays. With the middle at 270, beyond the sweep, 180 - 360 gives -180, the lower half.
  double sweep = VectorAngleDegrees(centre.x, centre.y, p[2].x, p[2].y) - rotation;
  if (sweep < 0) sweep += 360;
  double through = VectorAngleDegrees(centre.x, centre.y, middle.x, middle.y) - rotation;
  if (through < 0) through += 360;
  // The middle point off the counter-clockwise way: the arc runs clockwise.
  if (through > sweep) sweep -= 360;
  centre.z = 0;
  radius = std::hypot(p[0].x - centre.x, p[0].y - centre.y);
  a->StartAngle = 0;
  a->Rotation = rotation;
  a->SweepAngle = sweep;
  a->PrimaryAxis = a->SecondaryAxis = radius;
  a->Origin = centre;
  ConstructionLine(instance, line1, *a, kKindDgn2d, centre, OnCircle(centre, radius, rotation));
  ConstructionLine(instance, line2, *a, kKindDgn2d, centre,
                   OnCircle(centre, radius, rotation + sweep));
  return BuildArcElement(instance, arc, a);
}

int ArcByCentre2d(int instance, const Point3d p[3], ElementAttributes* a, ElementChain* arc,
                  ElementChain* line1, ElementChain* line2) {
  const Point3d centre = {p[1].x, p[1].y, 0};
  double radius = std::hypot(p[0].x - p[1].x, p[0].y - p[1].y);
  double start = VectorAngleDegrees(p[1].x, p[1].y, p[0].x, p[0].y);
  // The last point gives a direction only; its distance from the centre does not count. The arc
  // runs counter-clockwise: a start at 90 and an end at 0 give -90 + 360 = 270. Equal directions
  // give 0, which is also how a full turn is stored.
  double sweep = VectorAngleDegrees(p[1].x, p[1].y, p[2].x, p[2].y) - start;
  if (sweep < 0) sweep += 360;
  a->StartAngle = 0;
  a->Rotation = start;
  a->SweepAngle = sweep;
  a->PrimaryAxis = a->SecondaryAxis = radius;
  a->Origin = centre;
  ConstructionLine(instance, line1, *a, kKindDgn2d, p[0], p[1]);
  ConstructionLine(instance, line2, *a, kKindDgn2d, centre, OnCircle(centre, radius, start + sweep));
  return BuildArcElement(instance, arc, a);
}

int ArcByEdge3d(int instance, const Point3d p[3], ElementAttributes* a, ElementChain* arc,
                ElementChain* line1, ElementChain* line2) {
  double radius = 0, angles[3];
  Point3d centre;
  RotationMatrix m;
  if (CircleThroughThreePoints3d(p[0], p[1], p[2], &radius, &centre, angles, &m) != 0) {
    ConstructionLine(instance, line1, *a, kKindDgn3d, p[0], p[1]);
    ConstructionLine(instance, line2, *a, kKindDgn3d, p[1], p[2]);
    return Refuse(arc, kDegenerateGeometry);
  }
  // The angles are measured in the plane's (y, x) order, a mirror image: there the arc runs
  // clockwise from the first point through the middle one to the last. Taken counter-clockwise
  // from the first point's own angle, it is the arc through the middle point, not its
  // complement through the middle point's mirror image.
  double s = angles[0], e = angles[1];
  // A first angle of 30 and a last of 300 give 30 + 360 - 300 = 90; 300 and 30 give 270. Equal
  // angles give 360, not 0.
  double sweep = s > e ? s - e : s + 360 - e;
  // Undoes the mirrored order: the whole comes to 90 - s within one turn. For s = 30, 330 - 270 =
  // 60; for s = 120, 240 - 270 = -30 and so 330.
  a->Rotation = Normalized(Normalized(360 - Normalized(s)) - 270);
  a->SweepAngle = sweep;
  a->StartAngle = 0;
  a->PrimaryAxis = a->SecondaryAxis = radius;
  const ViewRecord* v = CurrentView(instance);
  // In a TOP view the first point's height replaces the computed one, so the centre lies exactly
  // at that height.
  if (v && GetStandardViewName(v->Rotation, nullptr) == kTopView) centre.z = p[0].z;
  a->Origin = centre;
  a->Matrix = m;
  // The second data point gives way to the centre.
  ConstructionLine(instance, line1, *a, kKindDgn3d, p[0], centre);
  ConstructionLine(instance, line2, *a, kKindDgn3d, centre, p[2]);
  return BuildArcElement(instance, arc, a);
}

int ArcByCentre3d(int instance, const Point3d p[3], ElementAttributes* a, ElementChain* arc,
                  ElementChain* line1, ElementChain* line2) {
  double radius = SpaceDistance(p[0], p[1]);
  double reach = SpaceDistance(p[2], p[1]);
  ConstructionLine(instance, line1, *a, kKindDgn3d, p[0], p[1]);
  if (reach < 1e-9) {
    ConstructionLine(instance, line2, *a, kKindDgn3d, p[1], p[2]);
    return Refuse(arc, kDegenerateGeometry);
  }
  // Brings the last point onto the circle along its own ray: radius 5 and reach 10 give 0.5, half
  // way out. The test above keeps a last point on the centre from dividing by nearly 0.
  double f = radius / reach;
  const Point3d end = {p[1].x + (p[2].x - p[1].x) * f, p[1].y + (p[2].y - p[1].y) * f,
                       p[1].z + (p[2].z - p[1].z) * f};
  const RotationMatrix view = ViewMatrix(instance);
  // The third row of the design-to-view matrix is the view's depth axis in design coordinates;
  // without a view the identity gives (0, 0, 1).
  const Point3d normal = {view.at(2, 0), view.at(2, 1), view.at(2, 2)};
  double angles[3];
  RotationMatrix m;
  double plane_radius = 0;
  ConstructionLine(instance, line2, *a, kKindDgn3d, p[1], end);
  if (RotationFromThreePoints(p[0], p[1], end, &plane_radius, angles, &m, normal) != 0)
    return Refuse(arc, kDegenerateGeometry);
  // Here the second angle is the sweep itself, not the last point's angle as in ArcByEdge3d. The
  // start has its own field, so the rotation stays 0 and adds no turn to the matrix.
  a->StartAngle = Normalized(angles[0]);
  a->SweepAngle = angles[1];
  a->Rotation = 0;
  a->PrimaryAxis = a->SecondaryAxis = radius;
  a->Origin = p[1];
  a->Matrix = m;
  return BuildArcElement(instance, arc, a);
}

}  // namespace

int CreateArcFromDataPoints(int instance, int method, ElementChain* arc, ElementChain* line1,
                            ElementChain* line2) {
  int kind = ActiveKind(instance);
  EmptyChains(kind, arc, line1, line2);
  Point3d p[kArcDataPoints];
  int n = std::min(GetDataPoints(instance, p, kArcDataPoints), kArcDataPoints);
  ElementAttributes a;
  TakeAttributes(instance, nullptr, &a);
  // A 3D V8 design places its arcs in space, as a 3D design does.
  int form = kind == kKindV8_3d ? kKindDgn3d : DgnForm(kind);
  if (n < 3) {
    if (n == 2) ConstructionLine(instance, line1, a, form, p[0], p[1]);
    return kTooFewPoints;
  }
  if (!AllFinite(p, 3)) return kDegenerateGeometry;
  if (n > 3) {
    // A fourth point ends the placement without an arc.
    ConstructionLine(instance, line1, a, form, p[0], p[1]);
    ConstructionLine(instance, line2, a, form, p[1], p[2]);
    return 0;
  }
  // A method other than kByCentre counts as by edge. A drawing takes the plane way here, though
  // the ellipse placement treats it as 3D.
  if (form == kKindDgn3d)
    return method == kByCentre ? ArcByCentre3d(instance, p, &a, arc, line1, line2)
                               : ArcByEdge3d(instance, p, &a, arc, line1, line2);
  return method == kByCentre ? ArcByCentre2d(instance, p, &a, arc, line1, line2)
                             : ArcByEdge2d(instance, p, &a, arc, line1, line2);
}

int CreateEllipseFromDataPoints(int instance, const ElementAttributes* attributes, int,
                                ElementChain* ellipse, ElementChain* line1,
                                ElementChain* line2) {
  int kind = ActiveKind(instance);
  EmptyChains(kind, ellipse, line1, line2);
  if (int gate = PrepareRedlineWrite(instance); gate != 0) return gate;
  Point3d p[3];
  int n = std::min(GetDataPoints(instance, p, 3), 3);
  if (n < 2) return kTooFewPoints;
  if (!AllFinite(p, n)) return kDegenerateGeometry;
  ElementAttributes a;
  TakeAttributes(instance, attributes, &a);
  a.SweepAngle = 360;
  a.StartAngle = 0;
  bool three_d = kind == kKindDgn3d || kind == kKindDwg;
  int form = three_d ? kKindDgn3d : kKindDgn2d;
  ConstructionLine(instance, line1, a, form, p[0], p[1]);
  if (n < 3) return kTooFewPoints;

  if (three_d) {
    if (EllipseFromThreePoints3d(p[0], p[1], p[2], &a) != 0) {
      ConstructionLine(instance, line2, a, form, p[1], p[2]);
      return Refuse(ellipse, kDegenerateGeometry);
    }
    Point3d local, q;
    a.ExactTrigonometry = 1;
    EllipseAxisPoint(90, a, &local);
    MultiplyMatrixVector(a.Matrix, local, &q);
    ConstructionLine(instance, line2, a, form, a.Origin,
                     {q.x + a.Origin.x, q.y + a.Origin.y, q.z + a.Origin.z});
    if (kind == kKindDwg)
      return MakeDocumentElement(instance, kind, DocumentElement::kEllipse, p, 3, a, nullptr,
                                 ellipse);
    ElementChain* head = StartChain(ellipse, kKindDgn3d);
    if (!head) return Refuse(ellipse, kFatalOutOfMemory);
    int rc = BuildEllipse3d(instance, BufferWords(head), &a);
    return rc == 0 ? 0 : Refuse(ellipse, rc);
  }

  double rotation = VectorAngleDegrees(p[1].x, p[1].y, p[0].x, p[0].y);
  double primary = std::hypot(p[0].x - p[1].x, p[0].y - p[1].y) / 2;
  const Point3d centre = {(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2, 0};
  double t = -rotation / kDegreesPerRadian;
  double dx = p[2].x - centre.x, dy = p[2].y - centre.y;
  double xr = dx * std::cos(t) - dy * std::sin(t), yr = dx * std::sin(t) + dy * std::cos(t);
  // From x^2 / a^2 + y^2 / b^2 = 1 follows b^2 = y^2 / (1 - x^2 / a^2), with the third point
  // turned into the ellipse's own axes. Ends (10, 0) and (-10, 0) with a third point (6, 4) give q
  // = 1 - 0.36 = 0.64 and 16 / 0.64 = 25, a secondary axis of 5.
  double q = primary == 0 ? 0 : 1 - xr * xr / (primary * primary);
  double secondary_squared = q == 0 ? 0 : yr * yr / q;
  // A third point beyond the axis ends makes q negative and the square no more than 0; one on the
  // axis line makes it 0. The bound 0.001 refuses both, and any secondary axis under about 0.032.
  bool built = primary != 0 && q != 0 && secondary_squared >= 0.001;
  double secondary = built ? std::sqrt(secondary_squared) : 0;
  // The secondary axis is drawn on the side of the primary axis where the cursor is.
  double ux = std::cos((rotation + 90) / kDegreesPerRadian);
  double uy = std::sin((rotation + 90) / kDegreesPerRadian);
  const InstanceRecord* r = GetInstanceRecord(instance);
  // A negative dot product puts the cursor on the other side. Only the construction line flips,
  // since the ellipse is the same either way.
  if (r && ux * (r->CursorPoint[0] - centre.x) + uy * (r->CursorPoint[1] - centre.y) < 0) {
    ux = -ux;
    uy = -uy;
  }
  ConstructionLine(instance, line2, a, form, centre,
                   {centre.x + secondary * ux, centre.y + secondary * uy, 0});
  if (!built) return Refuse(ellipse, kDegenerateGeometry);
  a.Rotation = rotation;
  a.PrimaryAxis = primary;
  a.SecondaryAxis = secondary;
  a.Origin = centre;
  ElementChain* head = StartChain(ellipse, kKindDgn2d);
  if (!head) return Refuse(ellipse, kFatalOutOfMemory);
  int rc = BuildEllipse2d(instance, BufferWords(head), &a);
  return rc == 0 ? 0 : Refuse(ellipse, rc);
}

}  // namespace krt
