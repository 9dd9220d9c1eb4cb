// Cones (type 23 of 3D files): the two rim circles and the rulings joining them, drawn, measured
// for their range, or hit-tested. Points are made in the cone's own frame and carried into the
// design by its matrix; they are collected in the first shared point list.
#pragma once

#include <cstdint>

#include "engine/core/dgn_format.h"
#include "engine/display/display_state.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct InstanceRecord;
struct LocatedElementRef;
struct AttachedFileNode;

// Rim steps lie in [2, 45] degrees and ruling steps in [4, 90]: about 400 / (radius in pixels).
inline constexpr double kRimStepMinimum = 2, kRimStepMaximum = 45;
inline constexpr double kRulingStepMinimum = 4, kRulingStepMaximum = 90;
inline constexpr int kConeWords = 59;

class ConeStroker {
 public:
  explicit ConeStroker(int instance);
  ~ConeStroker() = default;
  ConeStroker(const ConeStroker&) = delete;
  ConeStroker& operator=(const ConeStroker&) = delete;

  // 0, or kElementLength for an element too short for a cone (nothing is drawn from it then).
  int Load(ElementView element, const DisplayParams* params);
  int Load(const uint16_t* element, const DisplayParams* params) {
    return Load(ViewOfWords(element), params);
  }
  void StrokeRim(double radius, const Point3d& centre);
  void DrawListSegments();
  void DrawRulings();
  void Draw();
  void ComputeRange(double range[6]);
  // The result of NearestPointOnElement for the first rim, or for the second when the first is
  // missed.
  int HitTest(LocatedElementRef* located, const Point3d& cursor, double tolerance,
              int* hit_counter, AttachedFileNode* node);

  const RotationMatrix& matrix() const { return matrix_; }

 private:
  double Scale() const;
  void OutputSegment(const Point3d& a, const Point3d& b);
  void Widen(const Point3d& p);
  Point3d RimPoint(double radius, const Point3d& centre, double angle, int exact);

  RotationMatrix matrix_;
  Point3d centre1_, centre2_;
  double radius1_ = 0, radius2_ = 0;
  int draw_ = 1;
  int loaded_ = 0;
  int instance_index_ = 0;
  double range_[6] = {};
  DisplayParams params_;
};

// Appends M p + centre to the first shared list (M the cone's matrix).
void AppendTransformedPoint(const Point3d& centre, const Point3d& point, const ConeStroker& cone);

}  // namespace krt
