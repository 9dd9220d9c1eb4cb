// New dimension elements from the placement tools' data points: the element is filled from the
// active settings, measured once without drawing, and its text positions stored back.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dimensions/dimension_accuracy.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/element_transforms.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/data_points.h"
#include "engine/tools/redline_gate.h"

namespace krt {
namespace {

namespace w = dimension_word;

constexpr double kPi = 3.14159265358979323846;
constexpr double kUnit = 2147483647.0;
constexpr int kRefused = -1;
constexpr int kHeaderFollowWords = 66;
constexpr int kHeaderAttributeIndex = 52;
constexpr uint16_t kCreatedProperties = 0x0203;  // class 3, bit 9
constexpr int kCreatedKindLowByte = 6;
constexpr uint16_t kCreatedLabelWord = 0x1 | 5 << 5 | 1 << 12;  // label mode 5, secondary unit 1
constexpr uint16_t kCreatedFlags55 = 1 << 4;
constexpr uint16_t kCreatedSymbols56 = 8 | 4 << 4;
constexpr uint16_t kFromFirstPoint = 0x8000;
constexpr uint16_t kCreatedSuffix57 = 0xC0;
constexpr uint16_t kCreatedPointFlags0 = 0x80;
constexpr uint16_t kNoOverrideText = 0xFFFF;
constexpr int kStackedKind = 4;
constexpr int kAngularKindB = 6;
constexpr uint8_t kAngularMetricByte = 0x88;
// Offsets the angular creator gives its third point: automatic, and with a text location.
constexpr int32_t kAngularAutomaticOffset = 14;
constexpr int32_t kAngularLocatedOffset = 143792;
constexpr double kLocationLineLength = 100;

int32_t Truncated(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

double DirectionOf(const Point3d& from, const Point3d& to) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  if (dx == 0 && dy == 0) return 0;
  double a = std::atan2(dy, dx) * 180 / kPi;
  if (a < 0) a += 360;
  return a;
}

// A dimension point as collected: the measured point, its extension-line wish and, in the
// semi-automatic and manual modes, the place its text was given.
struct Collected {
  Point3d point;
  bool witness = true;
  bool located = false;
  Point3d text;
};

std::vector<Collected> CollectPoints(const FlaggedDataPoint* points, int count, int mode) {
  std::vector<Collected> out;
  out.push_back({points[0].Point, points[0].Flags != 0, false, {}});
  if (mode == 0) {
    for (int i = 2; i < count; ++i) out.push_back({points[i].Point, points[i].Flags != 0, false, {}});
    return out;
  }
  for (int i = 2; i < count; i += 2) {
    Collected c{points[i].Point, points[i].Flags != 0, false, {}};
    if (i + 1 < count) {
      c.located = true;
      c.text = points[i + 1].Point;
    }
    out.push_back(c);
  }
  return out;
}

// The quarter turn a view-aligned dimension takes from the direction of its offset.
double SnapToView(double d) {
  if (d >= 45 && d <= 135) return 0;
  if (d > 135 && d <= 225) return 90;
  if (d > 225 && d <= 315) return 180;
  return 270;
}

// The signed distance of the text location from the line through the point along the offset's
// direction (dp0 to dp1), negative on the positive side. The direction is taken from the two
// points themselves, so that an offset along an axis leaves no rounding in the distance.
int32_t LocatedOffset(const Point3d& previous, const Point3d& dp0, const Point3d& dp1, const Point3d& text) {
  const double dx = dp1.x - dp0.x, dy = dp1.y - dp0.y, length = std::hypot(dx, dy);
  const Point3d along = length > 0 ? Point3d{previous.x + kLocationLineLength * dx / length,
                                             previous.y + kLocationLineLength * dy / length, 0}
                                   : Point3d{previous.x + kLocationLineLength, previous.y, 0};
  double d = 0, fx = 0, fy = 0, t = 0;
  DistancePointToLine2d(previous.x, previous.y, along.x, along.y, text.x, text.y, &d, &fx, &fy, &t);
  const double cross = (along.x - previous.x) * (text.y - previous.y) -
                       (along.y - previous.y) * (text.x - previous.x);
  return Truncated(cross > 0 ? -d : d);
}

}  // namespace

int DimensionElement::CreateLinear(const FlaggedDataPoint* points, int count,
                                   const ElementAttributes& attributes, ElementChain* chain,
                                   int placement_mode) {
  return CreateFromPoints(points, count, attributes, chain, placement_mode, false);
}

int DimensionElement::CreateAngular(const FlaggedDataPoint* points, int count,
                                    const ElementAttributes& attributes, ElementChain* chain,
                                    int placement_mode) {
  return CreateFromPoints(points, count, attributes, chain, placement_mode, true);
}

int DimensionElement::CreateFromPoints(const FlaggedDataPoint* data, int count,
                                       const ElementAttributes& attributes, ElementChain* chain,
                                       int mode, bool angular) {
  // 1-2: the write file first; a refusal leaves the chain as it was.
  InitRangeEmpty(range);
  if (!chain || !data || count < 2) return kRefused;
  if (PrepareRedlineWrite(instance_) != 0) return kRefused;
  instanceRecord = GetInstanceRecord(instance_);
  const FileSettings* settings = instanceRecord ? instanceRecord->Settings : nullptr;
  const int kind_of_file = instanceRecord ? instanceRecord->ActiveKind : 0;
  if (!settings || (kind_of_file != kKindDgn2d && kind_of_file != kKindDgn3d)) return kRefused;
  const DimensionSettingsRecord& d = settings->Dimensions;

  // 3-4: the offset of the dimension line and the dimension points.
  const double offset0 = PointDistance3d(data[0].Point, data[1].Point);
  std::vector<Collected> collected = CollectPoints(data, count, mode);
  // Ten words a point after 68 must fit one element.
  if (static_cast<int>(collected.size()) > kMaxCreatedDimensionPoints) return kRefused;
  ElementChain* head = builder::StartChain(chain, kind_of_file);
  if (!head) return kRefused;
  if (angular && collected.size() < 3) {
    chain->Count = 0;
    return kRefused;
  }
  if (collected.size() < 2) {
    chain->Count = 0;
    return kRefused;
  }
  double r = 0;
  if (angular) {
    // The vertex is the element's point 0, the point on the first leg its point 1.
    if (count > 3) {
      Point3d foot;
      double distance = 0;
      ProjectPointOnLine3d(data[0].Point, data[2].Point, data[1].Point, &foot, &distance);
      r = PointDistance3d(data[0].Point, foot);
    } else {
      r = PointDistance3d(data[0].Point, data[1].Point);
    }
    std::swap(collected[0], collected[1]);
  }
  const int n = static_cast<int>(collected.size());

  // 5: the orientation.
  double orientation = DirectionOf(collected[0].point, collected[1].point);
  const double offset_direction = DirectionOf(data[0].Point, data[1].Point);
  if (angular) orientation = DirectionOf(collected[1].point, collected[0].point);
  else if (d.DimPlacementAlignment == 0) orientation = SnapToView(offset_direction);

  // 6-7: header and body.
  uint16_t* e = LinkElement(head);
  const int words = w::kFirstPoint + w::kPointWords * n;
  std::fill(e, e + words, uint16_t{0});
  e[0] = static_cast<uint16_t>(0x2100 + (attributes.Level & 0x3F));
  e[1] = static_cast<uint16_t>(10 * n + kHeaderFollowWords);
  e[element_word::kGraphicGroup] = static_cast<uint16_t>(attributes.GraphicGroup);
  e[element_word::kAttributeIndex] = static_cast<uint16_t>(10 * n + kHeaderAttributeIndex);
  e[element_word::kProperties] = kCreatedProperties;
  e[element_word::kSymbology] = static_cast<uint16_t>(attributes.Colour * 256 + (attributes.Weight & 31) * 8 +
                                                      (attributes.Style & 7));
  SetElementDouble(e, w::kScaleFactor, 1.0);
  int kind_setting = settings->DimensionKind;
  int created_kind = 1;
  // An angle location is kind 7: 6 would be read back as no kind at all and never drawn.
  if (angular) created_kind = kind_setting == kAngularKindB ? 7 : 5;
  else if (kind_setting >= 2 && kind_setting <= 4) created_kind = kind_setting;
  e[w::kKind] = static_cast<uint16_t>(created_kind << 8 | kCreatedKindLowByte);
  e[w::kPointCount] = static_cast<uint16_t>(n << 8);
  e[26] = static_cast<uint16_t>(attributes.Colour);
  e[w::kFont] = static_cast<uint16_t>((attributes.Font & 0xFF) + attributes.Colour * 256);
  e[w::kTextWeight] = static_cast<uint16_t>(attributes.Weight & 31);
  e[w::kLabel] = kCreatedLabelWord;
  const double h = attributes.TextHeight;
  textWidth = Truncated(attributes.TextWidth);
  textHeight = Truncated(h);
  // 8: the distances, given in text heights.
  witnessOffset = Truncated(d.DimExtensionOffset * h);
  witnessExtension = Truncated(d.DimExtensionExtension * h);
  textLift = 0;
  textMargin = Truncated(d.DimTextMargin * h);
  minimumLeader = Truncated(d.DimMinimumLeader * h);
  terminatorWidth = Truncated(d.DimTerminatorsWidth * h);
  terminatorHeight = Truncated(d.DimTerminatorsHeight * h);
  stackOffset = Truncated(d.DimStackOffset * h);
  centerSize = 0;  // the settings keep no centre-mark size
  // 9: the flags word.
  uint16_t w54 = 1 << 3 | 2 << 12;
  if (d.DimTextFrame == 1) w54 |= 1 << 1;
  if (d.DimTextFrame == 2) w54 |= 1 << 2;
  if (d.DimTerminatorsArrowHead == 1) w54 |= 1 << 14;
  if (d.DimTerminatorsArrowHead == 2) w54 |= 1 << 14 | 1 << 15;
  if (d.DimMetricPrimary) w54 |= 1 << 5;
  if (d.DimUnitsFormat) w54 |= 1 << 11;
  if (d.DimShowSecondaryUnits) w54 |= 1 << 6;
  if (d.DimTextOrientation == 0) w54 |= 1 << 9;
  if (d.DimTextOrientation == 2) w54 |= 3 << 9;
  e[w::kFlags] = w54;
  // 10: the accuracy word with the primary accuracy in the byte of the primary units.
  uint16_t accuracy = settings->DimensionWords[0];
  if (d.DimMetricPrimary) ListIndexToAccuracyHigh(&accuracy, d.DimPrimaryAccuracy);
  else ListIndexToAccuracyLow(&accuracy, d.DimPrimaryAccuracy);
  if (angular)
    accuracy = static_cast<uint16_t>(kAngularMetricByte << 8 | (settings->AngleAccuracy & 0x7F));
  e[w::kAccuracy] = accuracy;
  // 11.
  static constexpr int kPlacementBits[4] = {0, 2, 3, 1};
  const int placement = d.DimTerminatorsPlacement >= 0 && d.DimTerminatorsPlacement < 4
                            ? kPlacementBits[d.DimTerminatorsPlacement] : 0;
  e[w::kFlags2] = static_cast<uint16_t>(kCreatedFlags55 | (d.DimTextUnderLine ? 1 << 2 : 0) | placement << 5);
  e[w::kSymbols] = static_cast<uint16_t>(kCreatedSymbols56 | (!angular && kind_setting == kStackedKind ? kFromFirstPoint : 0));
  e[w::kSuffix] = kCreatedSuffix57;
  SetElementLongLowFirst(e, w::kAssociationId, 1);
  // 12: the orientation, as the plane rotation's entries or, in 3D, its quaternion.
  const double radians = orientation * kPi / 180;
  RotationMatrix m;
  m.m[0] = std::cos(radians), m.m[1] = -std::sin(radians);
  m.m[3] = std::sin(radians), m.m[4] = std::cos(radians);
  if (kind_of_file == kKindDgn2d) {
    const double entries[4] = {m.m[0], m.m[1], m.m[3], m.m[4]};
    for (int i = 0; i < 4; ++i) rotationValues[i] = Truncated(entries[i] * kUnit);
  } else {
    double q[4];
    MatrixToQuaternion(m, q);
    for (int i = 0; i < 4; ++i) rotationValues[i] = Truncated(q[i] * kUnit);
  }

  // 13: the points and their offsets.
  std::vector<int32_t> offsets(static_cast<size_t>(n), Truncated(offset0));
  for (int k = 1; k < n; ++k) {
    const Collected& c = collected[static_cast<size_t>(k)];
    offsets[static_cast<size_t>(k)] =
        c.located ? LocatedOffset(collected[static_cast<size_t>(k - 1)].point, data[0].Point, data[1].Point, c.text)
                  : Truncated(PointDistance3d(collected[static_cast<size_t>(k - 1)].point, c.point) / 2);
  }
  if (angular) {
    const bool located = mode != 0;
    offsets[0] = 0;
    offsets[1] = Truncated(located ? r : -r);
    offsets[2] = collected[2].located ? kAngularLocatedOffset : kAngularAutomaticOffset;
  }
  auto store_points = [&]() {
    for (int k = 0; k < n; ++k) {
      const Collected& c = collected[static_cast<size_t>(k)];
      uint16_t* p = e + w::kFirstPoint + w::kPointWords * k;
      StorePointX(p, Truncated(c.point.x));
      StorePointY(p, Truncated(c.point.y));
      StorePointZ(p, Truncated(c.point.z));
      ExtendRangeByPointRecord(range, {std::trunc(c.point.x), std::trunc(c.point.y), std::trunc(c.point.z)});
      range[2] = -2147483648.0;
      range[5] = 2147483647.0;
      StorePointOffset(p, offsets[static_cast<size_t>(k)]);
      p[8] = kNoOverrideText;
      p[9] = static_cast<uint16_t>((k == 0 ? kCreatedPointFlags0 : 0) | (c.witness ? 0 : dimension_point::kNoWitness));
    }
  };
  store_points();
  builder::MarkEnd(BufferWords(head));

  // 14: measure the new element without drawing it.
  AttachedFileNode* models = instanceRecord ? instanceRecord->AttachedFiles : nullptr;
  writable_ = e;
  byte_count_ = 2 * static_cast<size_t>(words);
  StoreBody();
  Parse(kind_of_file, e, words, models);
  const double kept_range[6] = {range[0], range[1], range[2], range[3], range[4], range[5]};
  measureOnly = 1;
  if (angular) DrawAngular();
  else Draw();
  // 15: automatic placement centres each text in its dimension.
  if (mode == 0) {
    if (angular) {
      offsets[2] = Truncated(elementLengths[1] / 2);
    } else {
      for (int k = 1; k < n && k < kDimensionSlots; ++k)
        offsets[static_cast<size_t>(k)] = Truncated(dimensionValues[k] / 2 - textWidths[k] / 2 - textMargin / 2.0);
    }
  }
  // The stroke measured its own range: the points' belongs to the element as well.
  for (int i = 0; i < 3; ++i) range[i] = std::min(range[i], kept_range[i]);
  for (int i = 3; i < 6; ++i) range[i] = std::max(range[i], kept_range[i]);
  store_points();
  // 16.
  measureOnly = 0;
  SetElementRange(e, range);
  return 0;
}

}  // namespace krt
