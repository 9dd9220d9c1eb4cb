// The replay of a recorded picture: one pass over the item array into the view's context (or a
// locate test), with the recording mapped onto the window as it stands now.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_state.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/scoped_field.h"
#include "engine/core/time_text.h"
#include "engine/core/view_switches.h"
#include "engine/display/device_points.h"
#include "engine/display/display_list.h"
#include "engine/display/element_display.h"
#include "engine/display/element_drawing.h"
#include "engine/display/element_renderer.h"
#include "engine/display/paint_view.h"
#include "engine/display/primitive_sink.h"
#include "engine/display/view_record.h"
#include "engine/formats/format_documents.h"
#include "engine/formats/v8_file.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/hpgl_writer.h"
#include "platform/system/files.h"

namespace krt {
namespace {

constexpr double kScaleDriftLimit = 128.0;
constexpr double kHitReach = 5.0;
constexpr int32_t kLargestNodeSize = 9999;
constexpr int kBrightChannel = 201;
constexpr int kFirstIndexSlot = 8, kLastSlot = kReplayPenSlots - 1, kIndexPenColors = 8;
constexpr int32_t kDgnMarkOperands = 5, kDwgMarkOperands = 10, kV8MarkOperands = 3;

int32_t ReadClock() {
  const auto clock = Engine().display.replay_clock;
  return clock ? clock() : GetMillisecondsOfDay();
}

bool EmptyBounds(const int32_t* b) { return b[0] > b[2] || b[1] > b[3]; }

bool Meets(const int32_t* b, const int32_t* visible) {
  return b[0] <= visible[2] && b[2] >= visible[0] && b[1] <= visible[3] && b[3] >= visible[1];
}

// An offset within a millionth of a whole pixel is that pixel: a pan by whole pixels must move
// the picture by exactly those pixels, or the scrolled part and the replayed strip disagree.
double SnapToPixel(double offset) {
  const double whole = std::round(offset);
  return std::fabs(offset - whole) < 1e-6 ? whole : offset;
}

// A zoom of a whole number of times (or its inverse) whose ratio came out of the view's doubles a
// few parts in a billion off is that whole zoom: a recorded point on a whole window pixel must
// land on it, not one below it, for the replay to draw what a fresh draw draws.
double SnapToWholeZoom(double zoom) {
  if (!(zoom > 0) || !std::isfinite(zoom)) return zoom;
  const double whole = std::round(zoom);
  if (whole >= 1 && std::fabs(zoom - whole) <= 1e-9 * whole) return whole;
  const double inverse = std::round(1 / zoom);
  if (inverse >= 1 && std::fabs(1 / zoom - inverse) <= 1e-9 * inverse) return 1 / inverse;
  return zoom;
}

platform::Rect WindowOf(const ViewRecord& v) { return {0, 0, v.PixelWidth, v.PixelHeight}; }

// The strips a pan of (dx, dy) uncovers: the content moved left by dx and up by dy.
int UncoveredStrips(const ViewRecord& v, int dx, int dy, platform::Rect strips[2]) {
  const int w = v.PixelWidth, h = v.PixelHeight;
  int n = 0;
  if (dx > 0) strips[n++] = {std::max(w - dx, 0), 0, w, h};
  if (dx < 0) strips[n++] = {0, 0, std::min(-dx, w), h};
  // The rows, without the columns the first strip took already.
  const int left = dx < 0 ? std::min(-dx, w) : 0, right = dx > 0 ? std::max(w - dx, 0) : w;
  if (left < right) {
    if (dy > 0) strips[n++] = {left, std::max(h - dy, 0), right, h};
    if (dy < 0) strips[n++] = {left, 0, right, std::min(-dy, h)};
  }
  return n;
}

// The points in window pixels, each coordinate the floor of x * scale + offset as FloorToPixel
// takes it (not a number gives 0, the rest is held within +-2147483647). Every replayed
// point passes here, so both coordinates of a point go through the vector unit together.
void TransformToWindow(const ReplayTransform& t, const int32_t* xy, int32_t n, int32_t* out) {
#if defined(__SSE2__)
  const __m128d scale = _mm_set_pd(t.matrix[4], t.matrix[0]);
  const __m128d offset = _mm_set_pd(t.offset_y, t.offset_x);
  const __m128d high = _mm_set1_pd(2147483647.0), low = _mm_set1_pd(-2147483647.0);
  for (int32_t k = 0; k < n; ++k) {
    const __m128i point = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(xy + 2 * k));
    __m128d v = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(point), scale), offset);
    v = _mm_and_pd(v, _mm_cmpord_pd(v, v));
    v = _mm_max_pd(_mm_min_pd(v, high), low);
    // Truncated, then one less where that rose above the value: the floor.
    const __m128i whole = _mm_cvttpd_epi32(v);
    const __m128i above = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(whole), v)),
                                            _MM_SHUFFLE(3, 2, 2, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * k), _mm_add_epi32(whole, above));
  }
#else
  const double sx = t.matrix[0], sy = t.matrix[4], ox = t.offset_x, oy = t.offset_y;
  for (int32_t k = 0; k < n; ++k) {
    out[2 * k] = FloorToPixel(xy[2 * k] * sx + ox);
    out[2 * k + 1] = FloorToPixel(xy[2 * k + 1] * sy + oy);
  }
#endif
}

}  // namespace

// What one replay carries from item to item besides the list's own replay state.
struct DisplayList::ReplayPass {
  InstanceRecord* record = nullptr;
  ViewRecord* view = nullptr;
  ReplayRange* range = nullptr;
  int mode = kReplayDraw;     // the caller's
  int current = kReplayDraw;  // 2 while a V8 element lies on a level that is off
  bool highlight = false;
  int32_t skip_until = 0;
  bool pen_pending = true;
  int32_t selected_color = -2, selected_weight = -2;
  int32_t file_node = 0;
  platform::RegionHandle strip;  // the pan strip every clip keeps to; none for a whole replay
  bool hit = false;
  bool stop = false;
  // Runs in one pen are handed to the context together; set when nothing but the view's
  // contexts would see them one by one.
  bool batch = false;
  // A single pixel set in the pen's own colour lands the same before or after the pen's lines.
  bool pixels_commute = false;
  int selected_slot = -1;  // the cache slot whose pen the contexts hold, -1 = not known
  // Up to this item the open element lies within the one window pixel (dot_x, dot_y).
  int32_t dot_until = 0, dot_x = 0, dot_y = 0;
  // Where a text's one line ends and where its strokes end, while the line is drawn for it.
  int32_t text_line_end = -1, text_end = -1;
};

ReplayObjects& ReplayObjects::operator=(ReplayObjects&& other) noexcept {
  if (this == &other) return *this;
  Release();
  cache = other.cache;
  regions = other.regions;
  highlight = other.highlight;
  other.cache.fill(ReplayPenSlot{});
  other.regions.fill({});
  other.highlight = {};
  return *this;
}

void ReplayObjects::EmptySlot(int slot) {
  ReplayPenSlot& s = cache[static_cast<size_t>(slot)];
  if (s.pen) platform::DeleteObject(s.pen);
  if (s.brush) platform::DeleteObject(s.brush);
  s = ReplayPenSlot{};
}

void ReplayObjects::Release() {
  for (int s = 0; s < kReplayPenSlots; ++s) EmptySlot(s);
  for (platform::RegionHandle& region : regions) {
    if (region) platform::DeleteObject(region);
    region = {};
  }
  if (highlight) platform::DeleteObject(highlight);
  highlight = {};
}

platform::PenHandle DisplayList::CreateStyledPen(uint32_t rgb, int weight, int style) const {
  return CreateElementPen(rgb, weight, style);
}

void DisplayList::FlushBatch(ReplayPass& pass) {
  if (batch_counts_.empty()) return;
  const ViewRecord& v = *pass.view;
  const int n = static_cast<int>(batch_counts_.size());
  if (v.Dc) platform::PolyPolyline(v.Dc, batch_points_.data(), batch_counts_.data(), n);
  if (v.SecondTarget) platform::PolyPolyline(v.SecondTarget, batch_points_.data(), batch_counts_.data(), n);
  batch_points_.clear();
  batch_counts_.clear();
}

void DisplayList::ForgetSelectedPen(ReplayPass& pass) {
  FlushBatch(pass);
  pass.selected_slot = -1;
}

void DisplayList::SelectSlot(ReplayPass& pass, int slot) {
  current_slot_ = slot;
  // The contexts hold this pen already: what is batched goes on in it.
  if (slot == pass.selected_slot) return;
  ForgetSelectedPen(pass);
  const ReplayPenSlot& s = objects_.cache[static_cast<size_t>(slot)];
  if (!s.pen) return;
  if (pass.view->Dc) platform::SelectObject(pass.view->Dc, s.pen);
  if (second_target_ && pass.view->SecondTarget) platform::SelectObject(pass.view->SecondTarget, s.pen);
  pass.selected_slot = slot;
}

void DisplayList::ChooseIndexPen(ReplayPass& pass) {
  const int32_t color = replay_color_, weight = replay_weight_;
  // A slot keys on the colour's RGB too: a colour table changed since the slot was made must
  // not leave the old colour in the picture.
  uint32_t rgb = 0;
  if (pass.record->Settings) {
    const auto& c = pass.record->Settings->ColorTables[kDrawingColors][static_cast<size_t>(color & 0xFF)];
    rgb = platform::RgbColor(c[0], c[1], c[2]);
  }
  int slot = -1;
  if (color >= 0 && color < kIndexPenColors && weight == 0) {
    slot = color;
  } else {
    for (int s = kFirstIndexSlot; s <= kLastSlot; ++s) {
      const ReplayPenSlot& c = objects_.cache[static_cast<size_t>(s)];
      if (c.indexed && c.color == color && c.weight == weight && c.rgb == rgb) slot = s;
    }
  }
  ReplayPenSlot* s = slot >= 0 ? &objects_.cache[static_cast<size_t>(slot)] : nullptr;
  // A slot of 0-7 that holds some other pen (or none) gets the colour's own pen: what it held
  // before is no colour of this element.
  if (!s || !(s->indexed && s->color == color && s->weight == weight && s->rgb == rgb)) {
    if (slot < 0) {
      slot = next_slot_;
      next_slot_ = next_slot_ >= kLastSlot ? kFirstIndexSlot : next_slot_ + 1;
    }
    if (slot == pass.selected_slot) ForgetSelectedPen(pass);
    objects_.EmptySlot(slot);
    s = &objects_.cache[static_cast<size_t>(slot)];
    s->pen = platform::CreatePen(platform::PS_SOLID, std::max(weight, 0), rgb);
    s->brush = platform::CreateSolidBrush(rgb);
    s->indexed = true;
    s->color = color;
    s->weight = weight;
    s->style = 0;
    s->rgb = rgb;
  }
  pass.selected_color = color;
  pass.selected_weight = weight;
  SelectSlot(pass, slot);
}

void DisplayList::ChooseRgbPen(ReplayPass& pass, uint32_t rgb, int32_t weight, int32_t style) {
  int slot = -1;
  for (int s = 0; s < kReplayPenSlots && slot < 0; ++s) {
    const ReplayPenSlot& c = objects_.cache[static_cast<size_t>(s)];
    if (!c.indexed && c.color == static_cast<int32_t>(rgb) && c.weight == weight && c.style == style) slot = s;
  }
  if (slot < 0) {
    slot = next_slot_;
    next_slot_ = (next_slot_ + 1) % kReplayPenSlots;
    if (slot == pass.selected_slot) ForgetSelectedPen(pass);
    objects_.EmptySlot(slot);
    ReplayPenSlot& s = objects_.cache[static_cast<size_t>(slot)];
    s.pen = CreateStyledPen(rgb, weight, style);
    s.brush = platform::CreateSolidBrush(rgb);
    s.color = static_cast<int32_t>(rgb);
    s.weight = weight;
    s.style = style;
    s.rgb = rgb;
  }
  SelectSlot(pass, slot);
}

bool DisplayList::TransformPoints(const int32_t* xy, int32_t n, bool dedupe, int32_t* out_n) {
  *out_n = 0;
  const size_t wanted = 2 * static_cast<size_t>(n);
  if (wanted > window_points_.size()) {
    try {
      if (platform::InjectedFault(platform::FaultKind::kAllocate)) throw std::bad_alloc();
      window_points_.resize(std::max(wanted + wanted / 2, 2 * static_cast<size_t>(kInitialReplayPoints)));
    } catch (const std::bad_alloc&) {
      // A run the buffers cannot hold is left out rather than drawn past them.
      window_count_ = 0;
      return false;
    }
  }
  int32_t* out = window_points_.data();
  TransformToWindow(transform_, xy, n, out);
  int32_t m = n;
  if (dedupe && n > 1) {
    // A point as one 64-bit value: x and y are equal together or not at all.
    uint64_t last = 0;
    std::memcpy(&last, out, sizeof last);
    m = 1;
    for (int32_t k = 1; k < n; ++k) {
      uint64_t point = 0;
      std::memcpy(&point, out + 2 * k, sizeof point);
      if (point == last) continue;
      std::memcpy(out + 2 * m++, &point, sizeof point);
      last = point;
    }
  }
  window_count_ = m;
  *out_n = m;
  return true;
}

int DisplayList::HitTestSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  InstanceRecord* r = Instance();
  if (!r) return -1;
  if (r->ActiveKind == kKindDwg) {
    AttachedFileNode* node = r->ActiveNode ? r->ActiveNode : r->AttachedFiles;
    return DwgHitTestSegment(node ? node->Dwg : nullptr, x1, y1, x2, y2);
  }
  if (r->ActiveKind != kKindV8_2d && r->ActiveKind != kKindV8_3d) return -1;
  double distance = 0, fx = 0, fy = 0, t = 0;
  DistancePointToSegment2d(x1, y1, x2, y2, locate_x_, locate_y_, &distance, &fx, &fy, &t);
  if (distance >= kHitReach) return -1;
  ++hit_count_;
  return 0;
}

bool DisplayList::ReplayCurve(ReplayPass& pass, const int32_t* operands) {
  double values[7];
  for (int k = 0; k < 7; ++k)
    values[k] = std::bit_cast<double>(std::array<int32_t, 2>{operands[2 * k], operands[2 * k + 1]});
  for (const double value : values)
    if (!std::isfinite(value)) return false;
  // Stroked through the view, the arc lands where the view puts it: only while the replay maps the
  // recording onto the view as it stands, not through a zoom or a mapping of its own.
  const ViewRecord& v = *pass.view;
  if (v.ReplayZoomX != 1.0 || v.ReplayZoomY != 1.0 || PanZoomMapping || recorded_projection_) return false;
  const CurveGeometry arc{values[0], values[1], values[2], values[3], values[4], values[5], values[6], operands[14]};
  if (!curve_points_) curve_points_ = std::make_unique<PointList>();
  if (!StrokeRecordedArc(instance_, arc, curve_points_.get())) return false;
  DevicePointList& device = Engine().display.device_points;
  const int32_t m = std::min(device.Count, device.Capacity) / 2;
  const ScopeExit emptied([&] { device.Count = 0; });
  // As a fresh draw: a 2D primitive that came down to one pixel draws nothing.
  if (m < 2) return true;
  if (2 * static_cast<size_t>(m) > window_points_.size()) {
    try {
      if (platform::InjectedFault(platform::FaultKind::kAllocate)) throw std::bad_alloc();
      window_points_.resize(2 * static_cast<size_t>(m));
    } catch (const std::bad_alloc&) {
      return true;
    }
  }
  std::copy(device.Points.get(), device.Points.get() + 2 * m, window_points_.data());
  window_count_ = m;
  DrawWindowRun(pass, m);
  return true;
}

bool DisplayList::UnpackedPoints(int32_t at, int32_t n, const int32_t** xy) {
  const size_t wanted = 2 * static_cast<size_t>(n);
  if (wanted > unpacked_.size()) {
    try {
      if (platform::InjectedFault(platform::FaultKind::kAllocate)) throw std::bad_alloc();
      unpacked_.resize(std::max(wanted + wanted / 2, 2 * static_cast<size_t>(kInitialReplayPoints)));
    } catch (const std::bad_alloc&) {
      // Left out as a plain run the buffers cannot hold is.
      window_count_ = 0;
      return false;
    }
  }
  *xy = unpacked_.data();
  return UnpackRun(items_.data() + at, unpacked_.data());
}

void DisplayList::ReplayRun(ReplayPass& pass, int32_t at, int32_t opcode) {
  const int32_t n = items_[static_cast<size_t>(at) + 1];
  const bool packed = IsPackedRun(opcode);
  int32_t m = 0;
  if (at < pass.dot_until && n > 0) {
    // The element's bounds land on one pixel, so every point does: each run is that pixel.
    window_points_[0] = pass.dot_x;
    window_points_[1] = pass.dot_y;
    window_count_ = m = 1;
  } else {
    const int32_t* points = items_.data() + at + 2;
    if (packed && !UnpackedPoints(at, n, &points)) return;
    if (!TransformPoints(points, n, true, &m) || m == 0) return;
  }
  if (IsFillRun(opcode) || pass.current != pass.mode) return;
  const int32_t* xy = window_points_.data();
  if (pass.current == kReplayLocate) {
    // A single pixel is a segment of no length; a hit on it leaves the replay going.
    if (m == 1) {
      HitTestSegment(xy[0], xy[1], xy[0], xy[1]);
      return;
    }
    for (int32_t k = 0; k + 1 < m; ++k) {
      if (HitTestSegment(xy[2 * k], xy[2 * k + 1], xy[2 * k + 2], xy[2 * k + 3]) != 0) continue;
      if (pass.range) pass.range->hit_index = at + (packed ? 3 : 2);
      pass.hit = pass.stop = true;
      return;
    }
    return;
  }
  DrawWindowRun(pass, m);
}

void DisplayList::DrawWindowRun(ReplayPass& pass, int32_t m) {
  const int32_t* xy = window_points_.data();
  ViewRecord& v = *pass.view;
  if (m == 1) {
    const ReplayPenSlot* s = current_slot_ >= 0 ? &objects_.cache[static_cast<size_t>(current_slot_)] : nullptr;
    if (pass.pixels_commute && !pass.highlight && s && s->pen && current_slot_ == pass.selected_slot &&
        s->weight <= 0 && s->style <= 0 && xy[0] < INT32_MAX) {
      // A cosmetic solid pen's line to the next column sets just this pixel, in the pen's colour.
      batch_points_.push_back({xy[0], xy[1]});
      batch_points_.push_back({xy[0] + 1, xy[1]});
      batch_counts_.push_back(2);
      return;
    }
    const uint32_t color = pass.highlight || !s ? platform::RgbColor(0, 0, 0) : s->rgb;
    if (!pass.pixels_commute || pass.highlight || !s || current_slot_ != pass.selected_slot) FlushBatch(pass);
    if (v.Dc) platform::SetPixel(v.Dc, xy[0], xy[1], color);
    if (second_target_ && v.SecondTarget) platform::SetPixel(v.SecondTarget, xy[0], xy[1], color);
    return;
  }
  if (pass.batch) {
    for (int32_t k = 0; k < m; ++k) batch_points_.push_back({xy[2 * k], xy[2 * k + 1]});
    batch_counts_.push_back(m);
    return;
  }
  const ReplayPenSlot* s = current_slot_ >= 0 ? &objects_.cache[static_cast<size_t>(current_slot_)] : nullptr;
  const Primitive p{pass.record, &v, instance_, xy, m, s ? s->weight : 0, s ? std::max(s->style, 0) : 0, nullptr};
  SinkFor(*pass.record, v).polyline(p);
}

void DisplayList::ReplayPolygon(ReplayPass& pass, int32_t at, bool filled) {
  if (filled && at < pass.skip_until) return;
  const int32_t n = items_[static_cast<size_t>(at) + 1];
  int32_t m = 0;
  if (!TransformPoints(items_.data() + at + 2, n, filled, &m) || m == 0) return;
  if (pass.current != pass.mode) return;
  const int32_t* xy = window_points_.data();
  if (pass.current == kReplayLocate) {
    for (int32_t k = 0; k < m; ++k) {
      const int32_t e = (k + 1) % m;
      HitTestSegment(xy[2 * k], xy[2 * k + 1], xy[2 * e], xy[2 * e + 1]);
    }
    return;
  }
  const ReplayPenSlot* s = current_slot_ >= 0 ? &objects_.cache[static_cast<size_t>(current_slot_)] : nullptr;
  DisplayParams params;
  params.Flags = display_flag::kUseRgb;
  params.Rgb = pass.highlight ? Engine().display.highlight_color : s ? s->rgb : 0;
  const Primitive p{pass.record, pass.view, instance_, xy, m, s ? s->weight : 0, 0, &params};
  const PrimitiveSink& sink = SinkFor(*pass.record, *pass.view);
  if (DrawingSinkFor(*pass.record, *pass.view).fill) {
    sink.fill(p);
  } else {
    sink.polyline(p);
  }
}

void DisplayList::ReplayRegionOp(ReplayPass& pass, int32_t at, int32_t opcode) {
  const int32_t* op = items_.data() + at + 1;
  auto region_of = [&](int32_t slot) -> platform::RegionHandle* {
    return slot >= 0 && slot < kRegionSlots ? &objects_.regions[static_cast<size_t>(slot)] : nullptr;
  };
  ViewRecord& v = *pass.view;
  switch (opcode) {
    case display_op::kCreateRegion: {
      int32_t m = 0;
      if (!TransformPoints(op + 2, op[1], false, &m) || pass.current != kReplayDraw) return;
      platform::RegionHandle* region = region_of(op[0]);
      if (!region || op[0] == 0) return;
      if (*region) platform::DeleteObject(*region);
      std::vector<platform::Point>& points = Engine().display.gdi_points;
      points.resize(static_cast<size_t>(m));
      for (int32_t k = 0; k < m; ++k) points[static_cast<size_t>(k)] = {window_points_[2 * k], window_points_[2 * k + 1]};
      *region = platform::CreatePolygonRgn(points.data(), m, platform::WINDING);
      return;
    }
    case display_op::kFillRegion: {
      platform::RegionHandle* region = region_of(op[0]);
      if (at < pass.skip_until || pass.current != kReplayDraw || !region || !*region || !v.Dc) return;
      const platform::LogBrush solid{platform::BS_SOLID, static_cast<uint32_t>(op[1]) & 0x00FFFFFFu, 0};
      platform::BrushHandle brush = platform::CreateBrushIndirect(solid);
      platform::UnrealizeObject(brush);
      platform::FillRgn(v.Dc, *region, brush);
      platform::DeleteObject(brush);
      return;
    }
    case display_op::kCombineRegions: {
      platform::RegionHandle *d = region_of(op[0]), *a = region_of(op[1]), *b = region_of(op[2]);
      if (d && a && b && *d && *a) platform::CombineRgn(*d, *a, *b, op[3]);
      return;
    }
    case display_op::kDeleteRegion: {
      platform::RegionHandle* region = region_of(op[0]);
      if (region && *region) platform::DeleteObject(*region);
      if (region) *region = {};
      return;
    }
    case display_op::kSelectClip: {
      platform::RegionHandle* slot = region_of(op[0]);
      if (!slot) return;
      // Slot 0 removes the clip. Another slot's region is cut to the instance's outer clip
      // first, into a region of the replay's own so that the slot keeps its region for the
      // next replay; when the cut leaves nothing, or fails, the clip stays as it was.
      const platform::RegionHandle outer = pass.record->OuterClipRegion;
      platform::RegionHandle region = op[0] > 0 ? *slot : platform::RegionHandle{};
      platform::RegionHandle cut;
      if (region && outer) {
        cut = platform::CreateRectRgn(0, 0, 0, 0);
        const int kind = cut ? platform::CombineRgn(cut, region, outer, platform::RGN_AND) : platform::RGN_ERROR;
        if (kind == platform::NULLREGION || kind == platform::RGN_ERROR) {
          if (cut) platform::DeleteObject(cut);
          return;
        }
        region = cut;
      }
      // A pan strip keeps every clip inside the strip.
      platform::RegionHandle clipped;
      if (pass.strip) {
        clipped = platform::CreateRectRgn(0, 0, 0, 0);
        if (region) {
          platform::CombineRgn(clipped, region, pass.strip, platform::RGN_AND);
        } else {
          platform::CombineRgn(clipped, pass.strip, pass.strip, platform::RGN_COPY);
        }
        region = clipped;
      }
      if (v.Dc) platform::SelectClipRgn(v.Dc, region);
      if (second_target_ && v.SecondTarget) platform::SelectClipRgn(v.SecondTarget, region);
      if (clipped) platform::DeleteObject(clipped);
      if (cut) platform::DeleteObject(cut);
      return;
    }
    default:
      return;
  }
}

void DisplayList::ReplayItems(ReplayPass& pass, int32_t from, int32_t to) {
  const int32_t count = Count();
  to = std::min(to, count);
  const int32_t* it = items_.data();
  ViewRecord& v = *pass.view;
  // Operands are read only while they lie inside the items; a record cut short ends the pass.
  auto has = [&](int32_t at, int64_t operands) { return int64_t{at} + operands < count; };
  auto jump = [&](int32_t at, int32_t link) { return link > at ? link : to; };
  for (int32_t i = std::max(from, 0); i < to && !pass.stop;) {
    if (i == pass.text_line_end) {
      // The line stood for the text: its strokes are passed over.
      i = pass.text_end;
      pass.text_line_end = pass.text_end = -1;
      continue;
    }
    const int32_t op = it[i];
    switch (op) {
      case display_op::kTextChoice: {
        if (!has(i, 3)) return;
        const float size = std::bit_cast<float>(it[i + 1]);
        const int32_t line_end = it[i + 2], end = it[i + 3];
        i += 4;
        // A choice cut short draws both forms, as they lie.
        if (line_end < i || end < line_end || end > count) break;
        // Window pixels per recorded window pixel, as the text is shown now.
        const double zoom = std::fabs(transform_.matrix[0]) * factor_;
        if (static_cast<double>(size) * zoom < 1.0) {
          pass.text_line_end = line_end;
          pass.text_end = end;
        } else {
          i = line_end;
        }
        break;
      }
      case display_op::kCurve: {
        if (!has(i, kCurveOperands)) return;
        const int32_t end = it[i + 1];
        const int32_t strokes = i + 1 + kCurveOperands;
        // An arc is stroked afresh where it is drawn at all; its recorded chords serve the
        // recording's own progressive replay, a locate and an element shown as one pixel.
        if (end >= strokes && end <= count && !recording_ && i >= pass.skip_until && i >= pass.dot_until &&
            pass.current == kReplayDraw && pass.mode == kReplayDraw && ReplayCurve(pass, it + i + 2)) {
          i = end;
        } else {
          i = strokes;
        }
        break;
      }
      case display_op::kPackedRun:
      case display_op::kPackedFillRun:
      case display_op::kBytePackedRun:
      case display_op::kBytePackedFillRun: {
        if (!has(i, 2)) return;
        const int32_t n = it[i + 1], m = it[i + 2];
        if (n < 1 || m < 0 || !has(i, 4 + int64_t{m})) return;
        if (i >= pass.skip_until) ReplayRun(pass, i, op);
        i += 5 + m;
        break;
      }
      case display_op::kRun:
      case display_op::kFillRun:
      case display_op::kPolygon:
      case display_op::kFilledPolygon: {
        if (!has(i, 1)) return;
        const int32_t n = it[i + 1];
        if (n < 0 || !has(i, 1 + 2 * int64_t{n})) return;
        if (op == display_op::kRun || op == display_op::kFillRun) {
          if (i >= pass.skip_until) ReplayRun(pass, i, op);
        } else {
          FlushBatch(pass);
          if (!pass.highlight && current_slot_ >= 0 && v.Dc && objects_.cache[static_cast<size_t>(current_slot_)].brush)
            platform::SelectObject(v.Dc, objects_.cache[static_cast<size_t>(current_slot_)].brush);
          ReplayPolygon(pass, i, op == display_op::kFilledPolygon);
        }
        i += 2 + 2 * n;
        break;
      }
      case display_op::kWeight:
      case display_op::kColor:
      case display_op::kFillColor:
        if (!has(i, 1)) return;
        if (op == display_op::kWeight) {
          replay_weight_ = (v.Flags1 & view_flag::kWeights) ? it[i + 1] : 0;
        } else {
          replay_color_ = it[i + 1];
        }
        if (!pass.highlight && op != display_op::kFillColor) ChooseIndexPen(pass);
        if (!pass.highlight && op == display_op::kFillColor && current_slot_ >= 0 && v.Dc &&
            objects_.cache[static_cast<size_t>(current_slot_)].brush)
          platform::SelectObject(v.Dc, objects_.cache[static_cast<size_t>(current_slot_)].brush);
        i += 2;
        break;
      case display_op::kDwgMark: {
        if (!has(i, kDwgMarkOperands)) return;
        const int32_t* m = it + i + 1;
        entity_handle_[0] = m[1];
        entity_handle_[1] = m[2];
        current_value_ = m[9];
        if (pass.highlight) {
          ForgetSelectedPen(pass);
          if (objects_.highlight && v.Dc) platform::SelectObject(v.Dc, objects_.highlight);
          if (objects_.highlight && v.SecondTarget) platform::SelectObject(v.SecondTarget, objects_.highlight);
        } else if (m[7] < 0 || (!EmptyBounds(m + 3) && !Meets(m + 3, visible_))) {
          // A hidden or culled entity: straight on to the next mark.
          i = jump(i, m[0]);
          pass.pen_pending = true;
          break;
        } else if (pass.pen_pending) {
          if (m[7] != pass.selected_color || m[8] != pass.selected_weight) {
            replay_color_ = m[7];
            replay_weight_ = m[8];
            ChooseIndexPen(pass);
          }
          pass.pen_pending = false;
        }
        i += 1 + kDwgMarkOperands;
        break;
      }
      case display_op::kPen:
        if (!has(i, 3)) return;
        if (!pass.highlight) ChooseRgbPen(pass, static_cast<uint32_t>(it[i + 1]), it[i + 2], it[i + 3]);
        i += 4;
        break;
      case display_op::kNodeMarker: {
        if (!has(i, 2)) return;
        const int32_t s = Engine().display.node_size;
        FlushBatch(pass);
        if (i >= pass.skip_until && pass.current == kReplayDraw && pass.mode == kReplayDraw &&
            s >= 1 && s <= kLargestNodeSize && v.Dc) {
          const int32_t x = FloorToPixel(it[i + 1] * transform_.matrix[0] + transform_.offset_x);
          const int32_t y = FloorToPixel(it[i + 2] * transform_.matrix[4] + transform_.offset_y);
          const uint32_t bg = pass.record->BackgroundColor;
          const bool dark = platform::RedOf(bg) < kBrightChannel || platform::GreenOf(bg) < kBrightChannel ||
                            platform::BlueOf(bg) < kBrightChannel;
          platform::BrushHandle brush =
              platform::CreateSolidBrush(dark ? platform::RgbColor(255, 255, 255) : platform::RgbColor(0, 0, 0));
          const platform::Rect square{x - s, y - s, x + s, y + s};
          platform::FillRect(v.Dc, square, brush);
          platform::DeleteObject(brush);
        }
        i += 3;
        break;
      }
      case display_op::kRaster:
        // A raster is drawn directly while it is recorded; a later replay draws it again by its
        // kind, from the attachment the id still names.
        if (!has(i, 1)) return;
        if (!recording_ && pass.mode == kReplayDraw && !pass.highlight && pass.record) {
          if (AttachedFileNode* node = AttachedFileFromHandle(pass.record->Index, it[i + 1]); node && node->Raster)
            DrawRasterAttachment(node->Raster, pass.record);
        }
        i += 2;
        break;
      case display_op::kDgnMark: {
        if (!has(i, kDgnMarkOperands)) return;
        const int32_t* m = it + i + 1;
        if (pass.highlight) {
          ForgetSelectedPen(pass);
          if (objects_.highlight && v.Dc) platform::SelectObject(v.Dc, objects_.highlight);
          if (objects_.highlight && v.SecondTarget) platform::SelectObject(v.SecondTarget, objects_.highlight);
        } else if (!EmptyBounds(m + 1) && !Meets(m + 1, visible_)) {
          pass.pen_pending = true;
          if (m[0] > i) {
            // Nothing of the element is drawn: whether it is one pixel does not matter.
            pass.skip_until = m[0];
            pass.dot_until = 0;
            i += 1 + kDgnMarkOperands;
            break;
          }
        }
        pass.dot_until = 0;
        if (!EmptyBounds(m + 1)) {
          // The floor keeps the order of the points, so bounds that meet in one pixel hold
          // every point of the element there; its runs need no transform of their own.
          const double sx = transform_.matrix[0], sy = transform_.matrix[4];
          const double ox = transform_.offset_x, oy = transform_.offset_y;
          const int32_t x0 = FloorToPixel(m[1] * sx + ox), x1 = FloorToPixel(m[3] * sx + ox);
          const int32_t y0 = FloorToPixel(m[2] * sy + oy), y1 = FloorToPixel(m[4] * sy + oy);
          if (x0 == x1 && y0 == y1) {
            pass.dot_until = m[0] > i ? m[0] : to;
            pass.dot_x = x0;
            pass.dot_y = y0;
          }
        }
        i += 1 + kDgnMarkOperands;
        break;
      }
      case display_op::kFileStart:
        if (!has(i, 1)) return;
        pass.file_node = it[i + 1];
        if (pass.range) pass.range->last_file_node = pass.file_node;
        i += 2;
        break;
      case display_op::kV8Mark: {
        if (!has(i, kV8MarkOperands)) return;
        const int32_t identifier = it[i + 2], level = it[i + 3];
        if (pass.range) pass.range->last_v8_element = identifier;
        const uint8_t* levels = nullptr;
        bool off = false;
        for (AttachedFileNode* n = pass.record->AttachedFiles; n && pass.file_node; n = n->Next) {
          if (n->Deleted || n->Handle != pass.file_node) continue;
          // A V8 design's levels run to 320 and show by its own flags, as its drawing decided.
          if (n->V8) {
            off = !n->V8->LevelShown(level, n);
            break;
          }
          levels = n->Reference ? n->Reference->LevelDisplay.data() : pass.record->LevelDisplay.data();
          break;
        }
        off = off || (levels && level >= 0 && level < kLevelDisplayEntries && !levels[level]);
        pass.current = off ? 2 : pass.mode;
        i += 1 + kV8MarkOperands;
        break;
      }
      case display_op::kPolygonOutline:
        FlushBatch(pass);
        if (pass.current == kReplayDraw && window_count_ > 0) {
          const ReplayPenSlot* s = current_slot_ >= 0 ? &objects_.cache[static_cast<size_t>(current_slot_)] : nullptr;
          const Primitive p{pass.record, &v, instance_, window_points_.data(), window_count_,
                            s ? s->weight : 0, s ? std::max(s->style, 0) : 0, nullptr};
          const ScopedField<int32_t> width(Engine().display.pen_width, p.weight);
          const PrimitiveSink& sink = SinkFor(*pass.record, v);
          (sink.outline ? sink.outline : sink.polyline)(p);
        }
        i += 1;
        break;
      case display_op::kCreateRegion: {
        if (!has(i, 2)) return;
        const int32_t n = it[i + 2];
        if (n < 0 || !has(i, 2 + 2 * int64_t{n})) return;
        ReplayRegionOp(pass, i, op);
        i += 3 + 2 * n;
        break;
      }
      case display_op::kFillRegion:
        if (!has(i, 2)) return;
        FlushBatch(pass);
        ReplayRegionOp(pass, i, op);
        i += 3;
        break;
      case display_op::kCombineRegions:
        if (!has(i, 4)) return;
        ReplayRegionOp(pass, i, op);
        i += 5;
        break;
      case display_op::kDeleteRegion:
      case display_op::kSelectClip:
        if (!has(i, 1)) return;
        FlushBatch(pass);
        ReplayRegionOp(pass, i, op);
        i += 2;
        break;
      default:
        ++i;
        break;
    }
  }
}

void DisplayList::SetVisibleRectangle(const platform::Rect& w) {
  const double sx = transform_.matrix[0], sy = transform_.matrix[4];
  const double ox = transform_.offset_x, oy = transform_.offset_y;
  if (sx == 0 || sy == 0) return;
  // One window pixel more on every side: truncation toward zero puts points up to a pixel
  // beyond the left and top edges onto the window's first column and row.
  visible_[0] = TruncateTowardZero((w.left - 1 - ox) / sx);
  visible_[1] = TruncateTowardZero((w.top - 1 - oy) / sy);
  visible_[2] = TruncateTowardZero((w.right + 1 - ox) / sx);
  visible_[3] = TruncateTowardZero((w.bottom + 1 - oy) / sy);
}

void DisplayList::SwapRecordedView(ViewRecord* v, int which) {
  if (!v) return;
  if (which == 1) {
    swapped_.scale[0] = v->XScale;
    swapped_.scale[1] = v->YScale;
    swapped_.width = v->PixelWidth;
    swapped_.height = v->PixelHeight;
    swapped_.magnified = v->MagnifiedRecording;
    std::copy(v->WindowArea, v->WindowArea + 6, swapped_.window_area);
    std::copy(v->ViewRange, v->ViewRange + 6, swapped_.view_range);
    v->XScale = recorded_scale_[0] * factor_;
    v->YScale = recorded_scale_[1] * factor_;
    v->PixelWidth = static_cast<int32_t>(recorded_window_[0] * factor_);
    v->PixelHeight = static_cast<int32_t>(recorded_window_[1] * factor_);
    v->MagnifiedRecording = factor_ > 1 ? 1 : 0;
    std::copy(recorded_window_area_, recorded_window_area_ + 6, v->WindowArea);
    std::copy(recorded_view_range_, recorded_view_range_ + 6, v->ViewRange);
    return;
  }
  v->XScale = swapped_.scale[0];
  v->YScale = swapped_.scale[1];
  v->PixelWidth = swapped_.width;
  v->PixelHeight = swapped_.height;
  v->MagnifiedRecording = swapped_.magnified;
  std::copy(swapped_.window_area, swapped_.window_area + 6, v->WindowArea);
  std::copy(swapped_.view_range, swapped_.view_range + 6, v->ViewRange);
}

void DisplayList::ComputeReplayTransform(ViewRecord* v) {
  if (!v) return;
  current_extent_[0] = v->WindowArea[3] - v->WindowArea[0];
  current_extent_[1] = v->WindowArea[4] - v->WindowArea[1];
  if (current_extent_[0] == 0 || current_extent_[1] == 0 || factor_ == 0) return;
  // A window that changed size since the recording shows the same extent at another scale.
  const double wx = recorded_window_[0] > 0 && v->PixelWidth > 0 ? v->PixelWidth / recorded_window_[0] : 1.0;
  const double wy = recorded_window_[1] > 0 && v->PixelHeight > 0 ? v->PixelHeight / recorded_window_[1] : 1.0;
  const double sx = SnapToWholeZoom(recorded_extent_[0] / current_extent_[0] * wx * v->ReplayZoomX) / factor_;
  const double sy = SnapToWholeZoom(recorded_extent_[1] / current_extent_[1] * wy * v->ReplayZoomY) / factor_;
  double ox = 0, oy = 0;
  if (transform_set_) {
    // Where the design origin lies now, against where the recording put it.
    const Point3d origin{0, 0, 0};
    double p[2] = {}, q[2] = {};
    ProjectDesignPointDirect(instance_, origin, p, 0, 0);
    SwapRecordedView(v, 1);
    ProjectDesignPointDirect(instance_, origin, q, 0, 0);
    SwapRecordedView(v, 0);
    ox = SnapToPixel(p[0] - q[0] * sx);
    oy = SnapToPixel(p[1] - q[1] * sy);
  }
  SetReplayTransform(sx, sy, ox, oy);
  SetVisibleRectangle(WindowOf(*v));
}

void DisplayList::PanRecordedView(ViewRecord* v) {
  InstanceRecord* r = Instance();
  if (!v || !r) return;
  if (r->ActiveKind == kKindDwg) {
    AttachedFileNode* node = r->ActiveNode ? r->ActiveNode : r->AttachedFiles;
    PanDwgView(node ? node->Dwg : nullptr, r->PendingPanX, r->PendingPanY);
    return;
  }
  if (v->XScale == 0 || v->YScale == 0) return;
  const double dx = r->PendingPanX / v->XScale, dy = -r->PendingPanY / v->YScale;
  v->WindowArea[0] += dx;
  v->WindowArea[3] += dx;
  v->WindowArea[1] += dy;
  v->WindowArea[4] += dy;
}

bool DisplayList::CheckScaleDrift(ViewRecord* v) {
  if (!v || recorded_extent_[0] == 0) return false;
  InstanceRecord* r = Instance();
  bool drifted = false;
  if (r && r->ActiveKind == kKindDwg) {
    AttachedFileNode* node = r->ActiveNode ? r->ActiveNode : r->AttachedFiles;
    drifted = CheckDwgScaleDrift(node ? node->Dwg : nullptr) == 1;
  } else {
    const double extent = v->WindowArea[3] - v->WindowArea[0];
    if (extent == 0) return false;
    const double z = recorded_extent_[0] / extent * v->ReplayZoomX;
    drifted = z > kScaleDriftLimit || z < 1.0 / kScaleDriftLimit || small_face_text_ * z >= 1.0;
    if (!drifted && left_out_ && r) {
      // Where the window will be once the pending pan moves it.
      const bool pan = (GetViewUpdateRequest(instance_) & kUpdateRepaint) && v->XScale != 0 && v->YScale != 0;
      const double dx = pan ? r->PendingPanX / v->XScale : 0, dy = pan ? -r->PendingPanY / v->YScale : 0;
      // A billionth of the window's size is rounding, not a move.
      const double slack_x = std::fabs(covered_[2] - covered_[0]) * 1e-9;
      const double slack_y = std::fabs(covered_[3] - covered_[1]) * 1e-9;
      const bool inside = v->WindowArea[0] + dx >= covered_[0] - slack_x && v->WindowArea[3] + dx <= covered_[2] + slack_x &&
                          v->WindowArea[1] + dy >= covered_[1] - slack_y && v->WindowArea[4] + dy <= covered_[3] + slack_y;
      if (!inside) {
        drifted = true;
        if (pan) {
          PanRecordedView(v);
          pan_totals_[0] += r->PendingPanX;
          pan_totals_[1] += r->PendingPanY;
          r->PendingPanX = r->PendingPanY = 0;
        }
      }
    }
  }
  if (!drifted) return false;
  v->ClearDisplayList();
  v->SetDisplayListMode(display_list_mode::kDrawToDevice);
  return true;
}

void DisplayList::MarkReplayScale() {
  reference_scale_[0] = transform_.matrix[0];
  reference_scale_[1] = transform_.matrix[4];
  reference_scale_[2] = 1.0;
}

int DisplayList::Replay(int mode, ReplayRange* range, bool highlight) {
  InstanceRecord* r = Instance();
  ViewRecord* v = View();
  const int nothing = mode == kReplayLocate ? -1 : 0;
  if (!r || !v) return nothing;
  replay_weight_ = 0;
  const int request = GetViewUpdateRequest(instance_);
  const bool pan = !range && (request & kUpdateRepaint);
  const int pan_x = r->PendingPanX, pan_y = r->PendingPanY;

  if (r->ActiveKind == kKindDwg) {
    AttachedFileNode* node = r->ActiveNode ? r->ActiveNode : r->AttachedFiles;
    DwgDocument* drawing = node ? node->Dwg : nullptr;
    if (pan) {
      ScrollBackBuffer(instance_, pan_x, pan_y);
      PanRecordedView(v);
      pan_totals_[0] += pan_x;
      pan_totals_[1] += pan_y;
      r->PendingPanX = r->PendingPanY = 0;
    }
    double sx = 0, sy = 0, ox = 0, oy = 0;
    if (DwgReplayTransform(drawing, v->PixelWidth, v->PixelHeight, &sx, &sy, &ox, &oy) == 0)
      SetReplayTransform(sx, sy, ox, oy);
    SetVisibleRectangle(WindowOf(*v));
  } else {
    if (!transform_set_) {
      recorded_extent_[0] = v->WindowArea[3] - v->WindowArea[0];
      recorded_extent_[1] = v->WindowArea[4] - v->WindowArea[1];
      std::copy(v->WindowArea, v->WindowArea + 6, recorded_window_area_);
      std::copy(v->ViewRange, v->ViewRange + 6, recorded_view_range_);
      v->ReplayZoomX = v->ReplayZoomY = 1.0;
    }
    if (pan) {
      pan_totals_[0] += pan_x;
      pan_totals_[1] += pan_y;
      ScrollBackBuffer(instance_, pan_x, pan_y);
      PanRecordedView(v);
      r->PendingPanX = r->PendingPanY = 0;
      if (replay_time_ > kSlowReplayMilliseconds) {
        // The scrolled picture stays on screen; the replay follows once the pan rests.
        v->Panned = 1;
        return 0;
      }
    }
    if (!transform_set_) {
      saved_offsets_[0] = transform_.offset_x;
      saved_offsets_[1] = transform_.offset_y;
      ComputeReplayTransform(v);
    } else if (!range && (request & (kUpdateRepaint | kUpdateReplay))) {
      ComputeReplayTransform(v);
    } else {
      SetVisibleRectangle(WindowOf(*v));
    }
    transform_set_ = 1;
  }
  if (ReferenceScale) MarkReplayScale();

  ReplayPass pass;
  pass.record = r;
  pass.view = v;
  pass.range = range;
  pass.mode = pass.current = mode;
  pass.highlight = highlight;
  const int32_t from = range ? range->from : 0, to = range ? range->to : Count();
  const int32_t start = ReadClock();
  const ScopedField<bool> replaying(replaying_, true);
  // Pens, brushes and clips the items select are the replay's own: the contexts get theirs back.
  const platform::DcHandle second = second_target_ ? v->SecondTarget : platform::DcHandle{};
  const ScopedField<platform::DcHandle> second_target(v->SecondTarget, second);
  const int saved = v->Dc ? platform::SaveDC(v->Dc) : 0;
  const int saved_second = second ? platform::SaveDC(second) : 0;
  // Asked while the list replays: what it draws now goes to the view, not into the recording.
  pass.batch = mode == kReplayDraw && PolylinesGoStraightToView(*r, *v);
  pass.pixels_commute = pass.batch && (!v->Dc || platform::GetROP2(v->Dc) == platform::R2_COPYPEN) &&
                        (!second || platform::GetROP2(second) == platform::R2_COPYPEN);
  // The recording's partial replays go on with the pen the last one ended with: an element
  // that keeps its predecessor's pen records none of its own.
  if (current_slot_ >= 0) SelectSlot(pass, current_slot_);

  platform::Rect strips[2];
  // A pan of the back buffer leaves only the uncovered strips to draw.
  const int strip_count =
      pan && v->BackBuffer && v->Dc && v->Dc == v->BackBufferContext && mode == kReplayDraw
          ? UncoveredStrips(*v, pan_x, pan_y, strips)
          : 0;
  if (strip_count == 0 && !(pan && v->BackBuffer && v->Dc == v->BackBufferContext)) {
    ReplayItems(pass, from, to);
    FlushBatch(pass);
  }
  for (int k = 0; k < strip_count; ++k) {
    const platform::Rect& s = strips[k];
    FillViewBackground(instance_, v->Dc, s);
    pass.strip = platform::CreateRectRgn(s.left, s.top, s.right, s.bottom);
    platform::SelectClipRgn(v->Dc, pass.strip);
    SetVisibleRectangle(s);
    pass.skip_until = pass.dot_until = 0;
    pass.pen_pending = true;
    pass.current = mode;
    ReplayItems(pass, from, to);
    FlushBatch(pass);
    platform::SelectClipRgn(v->Dc, {});
    platform::DeleteObject(pass.strip);
    pass.strip = {};
  }
  if (strip_count) SetVisibleRectangle(WindowOf(*v));

  if (saved) platform::RestoreDC(v->Dc, saved);
  if (saved_second) platform::RestoreDC(second, saved_second);
  if (!range) replay_time_ = ReadClock() - start;
  if (mode == kReplayLocate) return pass.hit ? 0 : -1;
  return 0;
}

}  // namespace krt
