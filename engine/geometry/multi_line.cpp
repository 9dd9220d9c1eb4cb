/*
 * Draws a multi-line element as one polyline parallel to its points for each profile, with
 * optional line or arc caps across the ends. Load or LoadV8 must succeed first: they copy points,
 * profiles, caps and the current display colour and weight into the object. Stroke then offsets
 * the points profile by profile and notes where the profiles with the smallest and largest offsets
 * begin and end, which is what the caps join. Pens are chosen through the shared display state, so
 * Stroke puts the loaded colour and weight back when it finishes.
 */
#include "engine/geometry/multi_line.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/dimensions/half_circle.h"
#include "engine/display/device_points.h"
#include "engine/display/element_display.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/intersections.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

constexpr int kPointRoom = 128;
// The profiles start at this word, four words each, and the points follow directly, eight words
// each.
constexpr int kProfilesWord = 54;
constexpr int kProfileWords = 4;
constexpr int kPointWords = 8;
// Symbology words: style bits 0-2, weight bits 3-6, colour bits 8-15; flags say which count.
constexpr uint16_t kUseStyle = 0x1, kUseWeight = 0x2, kUseColour = 0x4;
constexpr uint16_t kArcCap = 0x10, kLineCap = 0x20;
constexpr uint32_t kAssociativePoint = 0x1;

// Every 32-bit value of this element is stored low word first.
int32_t LowFirstLong(const uint16_t* w, int word) { return GetElementLongLowFirst(w, word); }

}  // namespace

MultiLineElement::MultiLineElement(int instance) : instance_(instance) {}
MultiLineElement::~MultiLineElement() = default;

// The first profile seeds the smallest and largest offsets; only a strictly smaller or larger
// one replaces them, so the first of equal offsets wins.
void MultiLineElement::TrackOffset(int p) {
  // Profiles must come in ascending order from 0, since profile 0 resets both extremes left by an
  // earlier load. Offsets 0, -50, 30, -50 give profile 1 as the smallest and profile 2 as the
  // largest.
  if (p == 0 || offsets_[p] < min_offset_) min_offset_ = offsets_[p], min_profile_ = p;
  if (p == 0 || offsets_[p] > max_offset_) max_offset_ = offsets_[p], max_profile_ = p;
}

void MultiLineElement::AddPoint(const Point3d& p, bool drop_repeats) {
  // Compares x and y with the last point kept, ignoring z. A repeated point would make a segment
  // without length, for which the offsetting fails and the profile is not drawn.
  if (drop_repeats && point_count_ > 0 && p.x == previous_[0] && p.y == previous_[1]) return;
  previous_[0] = p.x, previous_[1] = p.y;
  points_[point_count_++] = p;
}

int MultiLineElement::Load(int file_kind, ElementView e, AttachedFileNode* node) {
  DisplayState& ds = Engine().display;
  node_ = node ? node : ds.NodeBeingDrawn;
  file_kind_ = file_kind;
  colour_ = ds.CurrentElementColor;
  weight_ = ds.current_weight;
  // Cleared before the first return, so a failed load leaves nothing for Stroke to draw, even when
  // the object held an element before.
  point_count_ = profile_count_ = 0;
  if (!points_) points_.reset(new (std::nothrow) Point3d[kPointRoom]);
  if (!points_) return kMultiLineNotLoaded;
  // A V8 record is read by its design, which hands it over through LoadV8.
  if (file_kind == kKindV8_2d || file_kind == kKindV8_3d) return kMultiLineNotLoaded;
  // Guarantees that the fixed words read below, up to the start of the profiles, are present.
  if (!e || e.Decodable() < kProfilesWord) return kMultiLineNotLoaded;
  const uint16_t* w = e.words;
  // The profile count is the high byte of its word, the point count the low byte of the next.
  const int profiles = w[27] >> 8;
  const int points = w[28] & 0xFF;
  const int words = e.Decodable();
  if (profiles > kMultiLineMaxProfiles || points > kMultiLineMaxPoints ||
      kProfilesWord + kProfileWords * profiles > words)
    return kMultiLineNotLoaded;
  start_cap_angle_ = GetElementDouble(w, 18);
  end_cap_angle_ = GetElementDouble(w, 22);
  start_cap_symbology_ = w[36], start_cap_flags_ = w[37];
  end_cap_symbology_ = w[38], end_cap_flags_ = w[39];
  for (int p = 0; p < profiles; ++p) {
    const int at = kProfilesWord + kProfileWords * p;
    offsets_[p] = LowFirstLong(w, at);
    profile_symbology_[p] = w[at + 2];
    profile_flags_[p] = w[at + 3];
    TrackOffset(p);
  }
  profile_count_ = profiles;
  // Only the points the element's words hold are read.
  const int first = kProfilesWord + kProfileWords * profiles;
  // With 3 profiles the points start at word 54 + 12 = 66, so an element of 100 words holds (100 -
  // 66) / 8 = 4 points; an incomplete fifth is left out. The check above keeps the difference from
  // going negative.
  const int held = std::min(points, (words - first) / kPointWords);
  for (int i = 0; i < held; ++i) {
    const int at = first + kPointWords * i;
    Point3d p{static_cast<double>(LowFirstLong(w, at)), static_cast<double>(LowFirstLong(w, at + 2)),
              static_cast<double>(LowFirstLong(w, at + 4))};
    // With this bit set, the three coordinate values are an association to be resolved instead of
    // a position. The resolved x and y are truncated to whole units, like the coordinates stored
    // directly.
    if (static_cast<uint32_t>(LowFirstLong(w, at + 6)) & kAssociativePoint) {
      const AssociationRecord association{LowFirstLong(w, at), LowFirstLong(w, at + 2),
                                          LowFirstLong(w, at + 4)};
      Point3d resolved = p;
      ResolveAssociationPoint(instance_, node_, &resolved, nullptr, association);
      p.x = std::trunc(resolved.x), p.y = std::trunc(resolved.y);
    }
    AddPoint(p, true);
  }
  return 0;
}

int MultiLineElement::LoadV8(const V8MultiLine& v) {
  DisplayState& ds = Engine().display;
  colour_ = ds.CurrentElementColor;
  weight_ = ds.current_weight;
  point_count_ = profile_count_ = 0;
  // The point buffer is allocated once and reused by later loads.
  if (!points_) points_.reset(new (std::nothrow) Point3d[kPointRoom]);
  const int profiles = v.ProfileField >> 8;
  if (!points_ || profiles > kMultiLineMaxProfiles || v.PointCount < 0 ||
      v.PointCount > kMultiLineMaxPoints)
    return kMultiLineNotLoaded;
  start_cap_angle_ = v.StartCapAngle, end_cap_angle_ = v.EndCapAngle;
  start_cap_flags_ = v.StartCapFlags, end_cap_flags_ = v.EndCapFlags;
  // The newer form carries no cap symbology words: the caps take the element's own.
  start_cap_symbology_ = end_cap_symbology_ = 0;
  for (int p = 0; p < profiles; ++p) {
    offsets_[p] = v.Profiles[p].Offset;
    profile_symbology_[p] = v.Profiles[p].Symbology;
    profile_flags_[p] = v.Profiles[p].Flags;
    TrackOffset(p);
  }
  profile_count_ = profiles;
  // Repeated points are kept here, so indices match those of the source.
  for (int i = 0; i < v.PointCount; ++i) AddPoint(v.Points[i], false);
  return 0;
}

void MultiLineElement::GetPoints(PointList* points) const {
  points->Clear();
  for (int i = 0; i < point_count_; ++i)
    points->AppendXYZ(points_[i].x, points_[i].y, points_[i].z);
}

int MultiLineElement::ProfilePoint(int profile, int index, Point3d* out) const {
  if (profile < 0 || profile >= profile_count_ || index < 0 || index >= point_count_)
    return kMultiLineNotLoaded;
  PointList line;
  // The whole line is offset even for one point, because a corner's position depends on both
  // neighbouring segments. The offset is negated since OffsetPolylineToList2d counts positive to
  // the right, so a positive profile offset lies to the left of travel.
  if (OffsetPolylineToList2d(points_.get(), point_count_, &line, -offsets_[profile]) != 0 ||
      index >= line.count())
    return kMultiLineNotLoaded;
  *out = line[index];
  return 0;
}

// Undoes what SelectPen wrote to the shared display state.
void MultiLineElement::RestoreSymbology() const {
  DisplayState& ds = Engine().display;
  ds.CurrentElementColor = colour_;
  ds.current_weight = weight_;
}

int MultiLineElement::SelectPen(InstanceRecord* r, uint16_t symbology, uint16_t flags,
                                 const DisplayParams* params) {
  // Each property comes from the symbology word only if its flag is set, otherwise from the
  // element. With all three flags, 0x051A gives style 2, weight 3 and colour 5. The weight from
  // the word is converted to pixels, while the element's own is used unchanged.
  const int style = flags & kUseStyle ? symbology & 7 : style_;
  const int weight = flags & kUseWeight ? GetWeightPixels(instance_, (symbology >> 3) & 15) : weight_;
  const int colour = flags & kUseColour ? symbology >> 8 : colour_;
  DisplayParams pen;
  pen.ColorIndex = colour;
  // An explicit colour of the caller (the background when erasing, the highlight) stays.
  if (params) pen.Flags = params->Flags & (display_flag::kUseRgb | display_flag::kHighlight |
                                           display_flag::kErase);
  if (params) pen.Rgb = params->Rgb;
  // The shared colour and weight are set along with the pen, and stay set until RestoreSymbology.
  Engine().display.CurrentElementColor = colour;
  Engine().display.current_weight = weight;
  SelectElementPen(r, &pen, weight, style);
  return style;
}

void MultiLineElement::Cap(InstanceRecord* r, const DisplayParams* params, uint16_t symbology,
                           uint16_t flags, const double inner[2], const double outer[2],
                           bool end) {
  // Each kind of cap is drawn only if its flag is present, with its own pen; the caller masks out
  // the other flag to get one kind per call.
  if (flags & kLineCap) {
    RestoreSymbology();
    const int style = SelectPen(r, symbology, flags, params);
    PointList line(2);
    line.AppendXY(inner[0], inner[1]);
    line.AppendXY(outer[0], outer[1]);
    DrawPointBuffer(instance_, line, style);
  }
  if (flags & kArcCap) {
    RestoreSymbology();
    SelectPen(r, symbology, flags, params);
    // The half circle spans the two ends, so its radius is half their distance: 5 between (0, 0)
    // and (6, 8). The end cap gets the negative value, so the two caps curve in opposite senses.
    const double radius = CoordinateDistance2d(inner[0], inner[1], outer[0], outer[1]) / 2;
    DrawHalfCircle(instance_, file_kind_, inner, outer, end ? -radius : radius);
  }
}

void MultiLineElement::Stroke(InstanceRecord* r, ElementView, int style,
                              const DisplayParams* params) {
  if (!r || point_count_ < 2) return;
  // Set before the first SelectPen, which falls back on it for profiles and caps without a style
  // of their own.
  style_ = style;
  PointList line;
  for (int p = 0; p < profile_count_; ++p) {
    RestoreSymbology();
    // A profile that can't be offset is skipped, and the others are still drawn.
    if (OffsetPolylineToList2d(points_.get(), point_count_, &line, -offsets_[p]) != 0 ||
        line.count() < 2)
      continue;
    const int profile_style = SelectPen(r, profile_symbology_[p], profile_flags_[p], params);
    const Point3d &first = line[0], &last = line[line.count() - 1];
    // The ends are copied out because the list is refilled for the next profile. With a single
    // profile both tests hold, and inner and outer ends coincide.
    if (p == min_profile_) {
      inner_first_[0] = first.x, inner_first_[1] = first.y;
      inner_last_[0] = last.x, inner_last_[1] = last.y;
    }
    if (p == max_profile_) {
      outer_first_[0] = first.x, outer_first_[1] = first.y;
      outer_last_[0] = last.x, outer_last_[1] = last.y;
    }
    DrawPointBuffer(instance_, line, profile_style);
  }
  if (profile_count_ > 0) {
    // Line caps at both ends are drawn before the arc caps. Without profiles there are no ends to
    // join, hence the condition around all four.
    if (start_cap_flags_ & kLineCap)
      Cap(r, params, start_cap_symbology_, start_cap_flags_ & ~kArcCap, inner_first_,
          outer_first_, false);
    if (end_cap_flags_ & kLineCap)
      Cap(r, params, end_cap_symbology_, end_cap_flags_ & ~kArcCap, inner_last_, outer_last_,
          true);
    if (start_cap_flags_ & kArcCap)
      Cap(r, params, start_cap_symbology_, start_cap_flags_ & ~kLineCap, inner_first_,
          outer_first_, false);
    if (end_cap_flags_ & kArcCap)
      Cap(r, params, end_cap_symbology_, end_cap_flags_ & ~kLineCap, inner_last_, outer_last_,
          true);
  }
  RestoreSymbology();
}

}  // namespace krt
