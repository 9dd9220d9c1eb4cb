/*
 * Derives a reference attachment's transform and clip outline from its stored fields, and maps
 * points with the result. BuildReferenceTransform runs its steps in a fixed order: origins and
 * offset, shortcut classes and scaled matrix, placed clip points, then the turn for the view, as
 * later steps read what earlier ones wrote. The two apply functions use the derived origin,
 * offset, matrix and class, so they need a build after a stored field changes. They compute matrix
 * * (point - reference origin) + master origin.
 */
#include "engine/geometry/reference_transform.h"

#include <algorithm>
#include <cstdint>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/file_kind.h"
#include "engine/geometry/analytic_geometry.h"

namespace krt {
namespace {

bool IsPlaneKind(int kind) { return kind == kKindDgn2d || kind == kKindV8_2d; }

// Both coordinates must hold the marker value; a vertex with just one of them is an ordinary
// vertex.
bool IsBreakMarker(const IntPoint2d& v) {
  return v.x == kClipBreakMarker && v.y == kClipBreakMarker;
}

// The stored counts come from a file: never walk past the vertex arrays.
int ClampCount(int16_t count) { return std::clamp<int>(count, 0, kMaxClipVertices); }

void DeriveOrigins(ReferenceAttachment* a) {
  // Points into the attachment itself, so it holds only while the attachment stays at this
  // address.
  a->Matrix = &a->Rotation;
  a->ReferenceOrigin = {static_cast<double>(a->StoredReferenceOrigin[0]),
                        static_cast<double>(a->StoredReferenceOrigin[1]),
                        static_cast<double>(a->StoredReferenceOrigin[2])};
  a->MasterOrigin = {static_cast<double>(a->StoredMasterOrigin[0]),
                     static_cast<double>(a->StoredMasterOrigin[1]),
                     static_cast<double>(a->StoredMasterOrigin[2])};
  a->Scale = a->ScaleSource ? *a->ScaleSource : 1.0;
  // Subtracting the offset moves the reference origin onto the master origin: with 100 and 30 the
  // offset is 70, and 100 - 70 = 30.
  a->Offset = {a->ReferenceOrigin.x - a->MasterOrigin.x, a->ReferenceOrigin.y - a->MasterOrigin.y,
               a->ReferenceOrigin.z - a->MasterOrigin.z};
}

// The shortcuts compare exactly: only a stored identity takes them, and they give the same
// points as the general form.
void ClassifyShortcuts(int file_kind, ReferenceAttachment* a) {
  const double* m = a->Rotation.m;
  // Class 0 needs the full matrix, 1 has no rotation or scale, and 2 also has a zero reference
  // origin. The 3d class asks for equal origins as well, while the 2d class leaves any shift to
  // the offset.
  a->Kind2d = m[0] == 1 && m[1] == 0 && m[3] == 0 && m[4] == 1 && a->Scale == 1 ? 1 : 0;
  bool identity = m[0] == 1 && m[4] == 1 && m[8] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 0 &&
                  m[5] == 0 && m[6] == 0 && m[7] == 0;
  bool same_origins = a->Offset.x == 0 && a->Offset.y == 0 && a->Offset.z == 0;
  a->Kind3d = identity && a->Scale == 1 && same_origins ? 1 : 0;

  if (file_kind == kKindDgn2d) {
    // Entries 2, 5, 6, 7 and 8 keep their old contents here; ApplyReferenceTransform2d reads just
    // the four set.
    for (int i : {0, 1, 3, 4}) a->ScaledMatrix[i] = m[i] * a->Scale;
  } else {
    for (int i = 0; i < 9; ++i) a->ScaledMatrix[i] = m[i] * a->Scale;
  }

  const Point3d& ro = a->ReferenceOrigin;
  // Raised from 1 to 2 only after the identity test, since class 2 skips the matrix altogether.
  if (a->Kind2d == 1 && ro.x == 0 && ro.y == 0) a->Kind2d = 2;
  if (a->Kind3d == 1 && ro.x == 0 && ro.y == 0 && ro.z == 0) a->Kind3d = 2;
}

// Each vertex placed at the master origin, at the master origin's height.
void PlaceClipPoints(bool plane, ReferenceAttachment* a) {
  int count = ClampCount(a->ClipVertexCount);
  for (int i = 0; i < count; ++i) {
    const IntPoint2d& v = a->ClipVertices[i];
    // A marker's slot is passed over rather than closed up, so clip points keep the same indices
    // as the stored vertices.
    if (IsBreakMarker(v)) continue;
    // Summed in 64 bits so that a large vertex plus a large origin cannot overflow. Vertex 5 with
    // origins 100 and 30 gives 105, and less the offset of 70 it lands at 35.
    double x = static_cast<double>(int64_t{v.x} + a->StoredReferenceOrigin[0]);
    double y = static_cast<double>(int64_t{v.y} + a->StoredReferenceOrigin[1]);
    Point3d& p = a->ClipPoints[i];
    p = {x - a->Offset.x, y - a->Offset.y, a->ReferenceOrigin.z - a->Offset.z};
    Point3d& r = a->RotatedClipPoints[i];
    r.x = p.x;
    r.y = p.y;
    if (!plane) r.z = p.z;
  }
}

// Space clips turn about the reference origin, plane clips about the middle of their boundary's
// range. The plane case reads RotatedClipPoints, so it has to run before the first of them is
// turned.
Point3d ClipCentre(bool plane, const ReferenceAttachment* a) {
  if (!plane) return a->ReferenceOrigin;
  double range[6];
  ComputeRangeOrZero(a->RotatedClipPoints, ClampCount(a->ClipBoundaryCount), range);
  return {(range[0] + range[3]) / 2, (range[1] + range[4]) / 2, 0};
}

void TakeIntoViewRange(int index, int boundary, double vx, double vy, double range[6]) {
  // Vertex 0 seeds the range, so no earlier contents matter; vertices at or past the boundary
  // count leave it alone.
  if (index == 0) {
    range[0] = range[3] = vx;
    range[1] = range[4] = vy;
    range[2] = range[5] = 0;
  } else if (index < boundary) {
    range[0] = std::min(range[0], vx);
    range[1] = std::min(range[1], vy);
    range[3] = std::max(range[3], vx);
    range[4] = std::max(range[4], vy);
  }
}

// Turns the clip points for the view (the transpose of its rotation, about the centre) and
// gathers the boundary's range in view coordinates.
void RotateClipForView(bool plane, const RotationMatrix& view, ReferenceAttachment* a) {
  const double* r = view.m;
  Point3d c = ClipCentre(plane, a);
  int count = ClampCount(a->ClipVertexCount);
  int boundary = ClampCount(a->ClipBoundaryCount);
  Point3d master_origin = {a->ReferenceOrigin.x - a->Offset.x, a->ReferenceOrigin.y - a->Offset.y,
                           a->ReferenceOrigin.z - a->Offset.z};
  for (int i = 0; i < count; ++i) {
    const IntPoint2d& v = a->ClipVertices[i];
    if (IsBreakMarker(v)) continue;
    Point3d& p = a->RotatedClipPoints[i];
    double vx, vy;
    if (plane) {
      double dx = p.x - c.x, dy = p.y - c.y;
      // Both new coordinates are worked out before p is written, because each needs the old x and
      // y. Reading r by columns applies the transpose.
      double x = c.x + dx * r[0] + dy * r[3];
      double y = c.y + dx * r[1] + dy * r[4];
      p.x = x;
      p.y = y;
      // Multiplying by the view's rows undoes the turn just made, apart from where the centre
      // lands, so a boundary 10 wide still measures 10 wide in view coordinates.
      vx = r[0] * x + r[1] * y;
      vy = r[3] * x + r[4] * y;
    } else {
      double dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
      // The point turned about the centre serves only the view range. The point stored below is
      // rebuilt from the raw vertex, with height 0, turned about the master origin.
      Point3d q = {c.x + dx * r[0] + dy * r[3] + dz * r[6], c.y + dx * r[1] + dy * r[4] + dz * r[7],
                   c.z + dx * r[2] + dy * r[5] + dz * r[8]};
      vx = r[0] * q.x + r[1] * q.y + r[2] * q.z;
      vy = r[3] * q.x + r[4] * q.y + r[5] * q.z;
      double x = v.x, y = v.y;
      p = {x * r[0] + y * r[3] + master_origin.x, x * r[1] + y * r[4] + master_origin.y,
           x * r[2] + y * r[5] + master_origin.z};
    }
    TakeIntoViewRange(i, boundary, vx, vy, a->ClipViewRange);
  }
}

}  // namespace

void BuildReferenceTransform(int file_kind, ReferenceAttachment* attachment,
                             const RotationMatrix& view) {
  if (!attachment) return;
  bool plane = IsPlaneKind(file_kind);
  DeriveOrigins(attachment);
  ClassifyShortcuts(file_kind, attachment);
  PlaceClipPoints(plane, attachment);
  RotateClipForView(plane, view, attachment);
}

void ApplyReferenceTransform3d(const ReferenceAttachment* a, Point3d* p) {
  if (!a || !p) return;
  // Class 2 goes straight to the offset. In the general case, with scale 2, reference origin 100
  // and offset 70, x = 110 gives 10 * 2 + 100 - 70 = 50.
  if (a->Kind3d != 2) {
    const Point3d& ro = a->ReferenceOrigin;
    Point3d d = {p->x - ro.x, p->y - ro.y, p->z - ro.z};
    if (a->Kind3d != 1) {
      const double* s = a->ScaledMatrix;
      d = {s[0] * d.x + s[1] * d.y + s[2] * d.z, s[3] * d.x + s[4] * d.y + s[5] * d.z,
           s[6] * d.x + s[7] * d.y + s[8] * d.z};
    }
    *p = {d.x + ro.x, d.y + ro.y, d.z + ro.z};
  }
  p->x -= a->Offset.x;
  p->y -= a->Offset.y;
  p->z -= a->Offset.z;
}

void ApplyReferenceTransform2d(const ReferenceAttachment* a, double* x, double* y) {
  if (!a || !x || !y) return;
  if (a->Kind2d != 2) {
    double dx = *x - a->ReferenceOrigin.x, dy = *y - a->ReferenceOrigin.y;
    if (a->Kind2d != 1) {
      const double* s = a->ScaledMatrix;
      // Held apart because the second row still needs the unchanged dx.
      double tx = s[0] * dx + s[1] * dy;
      dy = s[3] * dx + s[4] * dy;
      dx = tx;
    }
    *x = dx + a->ReferenceOrigin.x;
    *y = dy + a->ReferenceOrigin.y;
  }
  *x -= a->Offset.x;
  *y -= a->Offset.y;
}

}  // namespace krt
