#include "engine/display/display_list.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_services.h"
#include "engine/display/view_record.h"
#include "engine/core/file_kind.h"
#include "engine/geometry/geometry_types.h"
#include "platform/system/files.h"

namespace krt {
namespace {

constexpr int32_t kInitialItems = 1024;
constexpr double kRecordingFactor = 256.0, kOldPlatformFactor = 24.0, kDrawingSpan = 32000.0;
constexpr int kMarkMargin = 16, kRecordMargin = 4;
// Integers recorded between two progressive replays.
constexpr int32_t kProgressiveItems = 1 << 15;

void EmptyRange(int32_t range[4]) {
  range[0] = range[1] = kEmptyBoundsLow;
  range[2] = range[3] = kEmptyBoundsHigh;
}

}  // namespace

DisplayList::DisplayList(int instance) : instance_(instance) {
  items_.Reserve(kInitialItems);
  window_points_.resize(2 * static_cast<size_t>(kInitialReplayPoints));
  EmptyRange(file_range_);
  EmptyRange(list_range_);
}

InstanceRecord* DisplayList::Instance() const {
  if (instance_ < 0 || instance_ >= kInstanceSlots) return nullptr;
  return GetInstanceTable()[static_cast<size_t>(instance_)].get();
}

ViewRecord* DisplayList::View() const {
  InstanceRecord* r = Instance();
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

bool DisplayList::Reserve(size_t more) {
  if (incomplete_) return false;
  if (items_.size() + more <= items_.capacity()) return true;
  size_t capacity = std::max<size_t>(items_.capacity(), kInitialItems);
  while (capacity < items_.size() + more) capacity *= 2;
  if (platform::InjectedFault(platform::FaultKind::kAllocate) || !items_.Reserve(capacity)) {
    // A recording that cannot hold its items is no picture: it stops here and is never replayed
    // as if it were whole; the open run ends too, so not even its room left is written to.
    incomplete_ = true;
    DropRun();
    return false;
  }
  return true;
}

int32_t DisplayList::RunOpcode() const {
  const ViewRecord* v = View();
  return v && v->FillPass == 1 ? display_op::kFillRun : display_op::kRun;
}

void DisplayList::OpenRun(int32_t count) {
  CloseRun();
  items_.push_back(RunOpcode());
  run_at_ = Count();  // where its count lies, never 0
  packed_ = false;
  items_.push_back(count);
}

void DisplayList::StartRun(int32_t x, int32_t y) {
  if (!Reserve(kRecordMargin)) return;
  OpenRun(1);
  items_.push_back(x);
  items_.push_back(y);
  ++moves_;
  if (bounds_at_) Include(x, y);
  last_x_ = x;
  last_y_ = y;
}

void DisplayList::FinishPackedRun() {
  const int32_t at = run_at_ - 1;
  int32_t* r = items_.data() + at;
  const int32_t n = r[1], m = r[2];
  // Only the last record, whole, and not yet passed by a progressive replay.
  if (at < 0 || n < 2 || at + 5 + m != Count() || replay_from_ > at ||
      (r[0] != display_op::kPackedRun && r[0] != display_op::kPackedFillRun))
    return;
  if (5 + m > 2 + 2 * n) {
    // Steps that passed 16 bits took more than the points whole: the run goes back to them.
    std::vector<int32_t> xy(2 * static_cast<size_t>(n));
    if (!UnpackRun(r, xy.data())) return;
    r[0] = r[0] == display_op::kPackedRun ? display_op::kRun : display_op::kFillRun;
    std::copy(xy.begin(), xy.end(), r + 2);
    items_.shrink_to(static_cast<size_t>(at) + 2 + xy.size());
    if (replay_to_ > Count()) replay_to_ = Count();
    return;
  }
  if (m != n - 1) return;
  int32_t* steps = r + 5;
  for (int32_t k = 0; k < m; ++k) {
    const auto dx = static_cast<int16_t>(static_cast<uint32_t>(steps[k]) & 0xFFFFu);
    const auto dy = static_cast<int16_t>(static_cast<uint32_t>(steps[k]) >> 16);
    if (dx < -kBytePackedStep || dx > kBytePackedStep || dy < -kBytePackedStep || dy > kBytePackedStep) return;
  }
  // Written over the steps in order: item j takes steps 2 j and 2 j + 1, read before it is written.
  const int32_t items = (m + 1) / 2;
  for (int32_t j = 0; j < items; ++j) {
    uint32_t packed = 0;
    for (int32_t h = 0; h < 2 && 2 * j + h < m; ++h) {
      const auto step = static_cast<uint32_t>(steps[2 * j + h]);
      const uint32_t dx = step & 0xFFu, dy = (step >> 16) & 0xFFu;
      packed |= (dx | dy << 8) << (16 * h);
    }
    steps[j] = static_cast<int32_t>(packed);
  }
  r[0] = r[0] == display_op::kPackedRun ? display_op::kBytePackedRun : display_op::kBytePackedFillRun;
  r[2] = items;
  items_.shrink_to(static_cast<size_t>(at + 5 + items));
  if (replay_to_ > Count()) replay_to_ = Count();
}

void DisplayList::PackRun() {
  const auto at = static_cast<size_t>(run_at_) - 1;
  const int32_t opcode = items_[at] == display_op::kFillRun ? display_op::kPackedFillRun : display_op::kPackedRun;
  const int32_t x0 = items_[at + 2], y0 = items_[at + 3], x1 = items_[at + 4], y1 = items_[at + 5];
  items_.shrink_to(at);
  items_.insert(items_.end(), {opcode, 1, 0, x0, y0});
  packed_ = true;
  last_x_ = x0;
  last_y_ = y0;
  // The second point goes in as LineTo takes every further one (the bounds hold it already).
  const int32_t lines = lines_;
  LineTo(x1, y1);
  lines_ = lines;
}

void DisplayList::LineToAfterRecord(int32_t x, int32_t y) {
  if (!Reserve(kRecordMargin + 8)) return;
  if (run_at_ && !packed_ && compact_ && items_[static_cast<size_t>(run_at_)] == 2 &&
      (items_[static_cast<size_t>(run_at_) - 1] == display_op::kRun ||
       items_[static_cast<size_t>(run_at_) - 1] == display_op::kFillRun))
    PackRun();
  if (run_at_) return LineTo(x, y);
  ++lines_;
  OpenRun(2);
  items_.push_back(last_x_);
  items_.push_back(last_y_);
  items_.push_back(x);
  items_.push_back(y);
  if (bounds_at_) {
    Include(x, y);
    // The run starts from a point recorded before the last record, perhaps before the mark.
    Include(last_x_, last_y_);
  }
  last_x_ = x;
  last_y_ = y;
}

void DisplayList::RecordPen(uint32_t color, int width, int style) {
  // The last pen recorded is the current one; a reset leaves a style no pen has.
  if (static_cast<int32_t>(color) == current_color_ && width == current_weight_ &&
      style == current_style_)
    return;
  if (!Reserve(kMarkMargin)) return;
  CloseRun();
  items_.insert(items_.end(), {display_op::kPen, static_cast<int32_t>(color), width, style});
  current_color_ = static_cast<int32_t>(color);
  current_weight_ = width;
  current_style_ = style;
}

void DisplayList::RecordWeight(int32_t weight) {
  if (!Reserve(kRecordMargin)) return;
  CloseRun();
  items_.insert(items_.end(), {display_op::kWeight, weight});
  last_weight_ = weight;
}

void DisplayList::RecordColor(int32_t color) {
  if (!Reserve(kRecordMargin)) return;
  CloseRun();
  items_.insert(items_.end(), {display_op::kColor, color & 0xFFFF});
  last_color_ = color & 0xFFFF;
}

void DisplayList::RecordFillColor(int32_t color) {
  if (!Reserve(kRecordMargin)) return;
  CloseRun();
  items_.insert(items_.end(), {display_op::kFillColor, color});
}

void DisplayList::RecordNodeMarker(int32_t x, int32_t y) {
  if (!Reserve(kRecordMargin)) return;
  CloseRun();
  items_.insert(items_.end(), {display_op::kNodeMarker, x, y});
}

void DisplayList::RecordPolygon(const int32_t* xy, int n) {
  if (!xy || n < 0 || !Reserve(2 * static_cast<size_t>(n) + 4)) return;
  CloseRun();
  items_.push_back(display_op::kPolygon);
  items_.push_back(n);
  for (int i = 0; i < n; ++i) {
    items_.push_back(xy[2 * i]);
    items_.push_back(xy[2 * i + 1]);
    if (bounds_at_) Include(xy[2 * i], xy[2 * i + 1]);
  }
}

void DisplayList::RecordFilledPolygon(const int32_t* xy, int n) {
  // A packed run ends before the polygon's place is taken: its end may shrink it.
  CloseRun();
  const int32_t at = Count();
  RecordPolygon(xy, n);
  if (Count() > at) items_[static_cast<size_t>(at)] = display_op::kFilledPolygon;
}

void DisplayList::RecordPolygonOutline(const int32_t*, int) {
  const ViewRecord* v = View();
  if (v && v->FillPass == 2) return;
  if (!Reserve(kMarkMargin)) return;
  CloseRun();
  items_.push_back(display_op::kPolygonOutline);
}

void DisplayList::RecordRasterAttachment(int32_t raster_id) {
  CloseRun();
  ReplayPending();
  if (!Reserve(kRecordMargin)) return;
  CloseRun();
  items_.insert(items_.end(), {display_op::kRaster, raster_id});
}

void DisplayList::LinkMark() {
  if (last_link_) items_[static_cast<size_t>(last_link_)] = Count();
  else first_mark_ = Count();
  ++marks_;
}

void DisplayList::ReplayPending() {
  replay_to_ = Count();
  ViewRecord* v = View();
  if (!v || !recording_ || replay_to_ <= replay_from_) return;
  // The caller may be drawing at either scale (a raster draws at the window's own): the view
  // goes back to whichever it was.
  const double scale[2] = {v->XScale, v->YScale};
  const int32_t pixels[2] = {v->PixelWidth, v->PixelHeight};
  const int32_t magnified = v->MagnifiedRecording;
  ApplyRecordedScale(v);
  v->MagnifiedRecording = magnified;
  if (!progressive_off_) {
    second_target_ = 1;
    ReplayRange range{replay_from_, replay_to_};
    Replay(kReplayDraw, &range);
    replay_from_ = replay_to_;
    second_target_ = 0;
  }
  v->XScale = scale[0], v->YScale = scale[1];
  v->PixelWidth = pixels[0], v->PixelHeight = pixels[1];
}

void DisplayList::BeginDgnElement(const uint8_t bytes[8]) {
  // What was recorded so far is shown before the next element starts, at window scale, a few
  // thousand elements at a time: each replay costs its set-up, and the paint shows the back
  // buffer only when the recording ends. A file start, a raster or a picture drawn straight
  // onto the view shows what is pending first, so nothing changes order on the screen.
  CloseRun();
  if (Count() - replay_from_ >= kProgressiveItems) ReplayPending();
  if (!Reserve(kMarkMargin)) return;
  LinkMark();
  // The scan's eight bytes carry nothing, so the mark keeps only its link and bounds.
  (void)bytes;
  items_.push_back(display_op::kDgnMark);
  last_link_ = Count();
  items_.push_back(0);
  bounds_at_ = Count();
  items_.insert(items_.end(), {kEmptyBoundsLow, kEmptyBoundsLow, kEmptyBoundsHigh, kEmptyBoundsHigh});
}

void DisplayList::BeginDwgEntity(const int32_t handle[2], int32_t value) {
  if (!Reserve(kMarkMargin)) return;
  CloseRun();
  if (items_.empty()) last_color_ = 0;
  LinkMark();
  items_.push_back(display_op::kDwgMark);
  last_link_ = Count();
  items_.push_back(0);
  items_.insert(items_.end(), {handle ? handle[0] : 0, handle ? handle[1] : 0});
  bounds_at_ = Count();
  items_.insert(items_.end(), {kEmptyBoundsLow, kEmptyBoundsLow, kEmptyBoundsHigh, kEmptyBoundsHigh,
                               last_color_, last_weight_, value});
}

bool DisplayList::FindDwgEntity(const int32_t handle[2], ReplayRange* range, bool erase) {
  const int32_t end = Count();
  // Marks of every kind are linked in order; a DWG mark holds its link, then the handle's two
  // words, the four bounds and the colour word.
  for (int32_t at = first_mark_; at >= 0 && at + 1 < end;) {
    const auto i = static_cast<size_t>(at);
    const int32_t link = items_[i + 1];
    const int32_t next = link > at && link <= end ? link : end;
    if (items_[i] == display_op::kDwgMark && at + 8 < end && items_[i + 2] == handle[0] &&
        items_[i + 3] == handle[1]) {
      if (erase) items_[i + 8] -= 512;
      if (range) {
        range->from = at;
        range->to = next;
      }
      return true;
    }
    if (next <= at || next == end) break;
    at = next;
  }
  return false;
}

void DisplayList::SetHighlightPen(platform::PenHandle pen) {
  if (objects_.highlight) platform::DeleteObject(objects_.highlight);
  objects_.highlight = pen;
}

void DisplayList::TruncateTo(int32_t count) {
  if (count < 0 || count >= Count()) return;
  items_.shrink_to(static_cast<size_t>(count));
  DropRun();
  if (bounds_at_ >= count) bounds_at_ = 0;
  if (first_mark_ >= count) first_mark_ = -1;
  if (last_link_ >= count) {
    // The last mark kept links on from here.
    last_link_ = 0;
    for (int32_t at = first_mark_; at >= 0 && at + 1 < count;) {
      last_link_ = at + 1;
      const int32_t link = items_[static_cast<size_t>(at + 1)];
      if (link <= at || link >= count) break;
      at = link;
    }
    if (last_link_) items_[static_cast<size_t>(last_link_)] = 0;
  }
  if (replay_from_ > count) replay_from_ = count;
  if (replay_to_ > count) replay_to_ = count;
}

void DisplayList::BeginV8Element(int32_t identifier, int32_t level) {
  if (!Reserve(kMarkMargin)) return;
  CloseRun();
  LinkMark();
  items_.push_back(display_op::kV8Mark);
  last_link_ = Count();
  items_.insert(items_.end(), {0, identifier, level});
}

void DisplayList::RecordFileStart(const AttachedFileNode& node) {
  CloseRun();
  ReplayPending();
  if (!Reserve(kRecordMargin)) return;
  CloseRun();
  items_.insert(items_.end(), {display_op::kFileStart, node.Handle});
  file_range_flag_ = node.RangeFlag;
  if (node.Reference) {
    node.Reference->RecordedLevelDisplay = node.Reference->LevelDisplay;
  } else if (InstanceRecord* r = Instance()) {
    r->RecordedLevelDisplay = r->LevelDisplay;
  }
}

int DisplayList::RecordCreateRegion(const int32_t* xy, int n) {
  if (!xy || n < 0) return 0;
  int slot = 0;
  for (int s = 1; s < kRegionSlots; ++s)
    if (!region_slots_[static_cast<size_t>(s)]) {
      slot = s;
      break;
    }
  // Reusing a slot in use would let one region's clip stand for another's.
  if (!slot || !Reserve(2 * static_cast<size_t>(n) + 4)) return 0;
  region_slots_[static_cast<size_t>(slot)] = 1;
  CloseRun();
  items_.insert(items_.end(), {display_op::kCreateRegion, slot, n});
  for (int i = 0; i < 2 * n; ++i) items_.push_back(xy[i]);
  return slot;
}

void DisplayList::RecordSelectClip(int slot) {
  if (!Reserve(kRecordMargin)) return;
  CloseRun();
  items_.insert(items_.end(), {display_op::kSelectClip, slot});
}

void DisplayList::RecordFillRegion(int slot, uint32_t rgb) {
  if (!Reserve(kRecordMargin)) return;
  CloseRun();
  items_.insert(items_.end(), {display_op::kFillRegion, slot, static_cast<int32_t>(rgb)});
}

void DisplayList::RecordCombineRegions(int destination, int first, int second, int mode) {
  if (!Reserve(kRecordMargin + 2)) return;
  CloseRun();
  items_.insert(items_.end(), {display_op::kCombineRegions, destination, first, second, mode});
}

void DisplayList::RecordDeleteRegion(int slot) {
  if (slot < 0 || slot >= kRegionSlots || !Reserve(kRecordMargin)) return;
  region_slots_[static_cast<size_t>(slot)] = 0;
  CloseRun();
  items_.insert(items_.end(), {display_op::kDeleteRegion, slot});
}

void DisplayList::ResetSymbology() {
  last_weight_ = -1;
  current_color_ = -1;
  current_style_ = -2;
}

int32_t DisplayList::BeginTextChoice(float size) {
  if (!Reserve(kMarkMargin)) return 0;
  CloseRun();
  // Each form records its own pens: the replay draws one of them only.
  ResetSymbology();
  const int32_t at = Count();
  items_.insert(items_.end(), {display_op::kTextChoice, std::bit_cast<int32_t>(size), 0, 0});
  return at;
}

void DisplayList::SplitTextChoice(int32_t at) {
  if (at <= 0 || at + 3 >= Count()) return;
  CloseRun();
  ResetSymbology();
  items_[static_cast<size_t>(at) + 2] = Count();
}

void DisplayList::EndTextChoice(int32_t at) {
  if (at <= 0 || at + 3 >= Count()) return;
  CloseRun();
  ResetSymbology();
  int32_t* choice = items_.data() + at;
  if (choice[2] == 0) choice[2] = Count();
  choice[3] = Count();
}

int32_t DisplayList::BeginCurve(const CurveGeometry& arc) {
  if (!bounds_at_ || RunOpcode() != display_op::kRun || !Reserve(kCurveOperands + 1)) return 0;
  CloseRun();
  const int32_t at = Count();
  items_.push_back(display_op::kCurve);
  items_.push_back(0);
  for (const double value : {arc.origin_x, arc.origin_y, arc.primary, arc.secondary, arc.rotation, arc.start, arc.sweep}) {
    const auto halves = std::bit_cast<std::array<int32_t, 2>>(value);
    items_.push_back(halves[0]);
    items_.push_back(halves[1]);
  }
  items_.push_back(arc.exact);
  return at;
}

void DisplayList::EndCurve(int32_t at, int32_t reach) {
  if (at <= 0 || at + kCurveOperands >= Count() || items_[static_cast<size_t>(at)] != display_op::kCurve) return;
  CloseRun();
  // A replay jumps over what lies between; anything but runs there keeps the strokes as they are.
  for (int32_t i = at + 1 + kCurveOperands; i < Count();) {
    const int32_t op = items_[static_cast<size_t>(i)];
    if ((op == display_op::kPackedRun || op == display_op::kBytePackedRun) && i + 2 < Count() &&
        items_[static_cast<size_t>(i) + 2] >= 0) {
      i += 5 + items_[static_cast<size_t>(i) + 2];
      continue;
    }
    if (op != display_op::kRun || items_[static_cast<size_t>(i) + 1] < 0) return;
    i += 2 + 2 * items_[static_cast<size_t>(i) + 1];
  }
  items_[static_cast<size_t>(at) + 1] = Count();
  // The chords lie inside the arc by up to `reach`: the mark's bounds take that much more, so
  // that a zoom never culls an arc whose fresh strokes reach into the window.
  if (bounds_at_ && reach > 0) {
    int32_t* b = items_.data() + bounds_at_;
    auto held = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    if (b[0] <= b[2] && b[1] <= b[3]) {
      b[0] = held(int64_t{b[0]} - reach);
      b[1] = held(int64_t{b[1]} - reach);
      b[2] = held(int64_t{b[2]} + reach);
      b[3] = held(int64_t{b[3]} + reach);
    }
  }
}

void DisplayList::BeginRecording(ViewRecord* v, bool shows_drawing) {
  recording_ = 1;
  progressive_off_ = 0;
  compact_ = false;
  if (!v) return;
  if (const InstanceRecord* r = Instance(); r && r->MasterKind == kKindDwg) shows_drawing = true;
  recorded_scale_[0] = v->XScale;
  recorded_scale_[1] = v->YScale;
  recorded_window_[0] = v->PixelWidth;
  recorded_window_[1] = v->PixelHeight;
  recorded_low_[0] = v->WindowArea[0];
  recorded_low_[1] = v->WindowArea[1];
  covered_[0] = v->WindowArea[0];
  covered_[1] = v->WindowArea[1];
  covered_[2] = v->WindowArea[3];
  covered_[3] = v->WindowArea[4];
  left_out_ = false;
  v->ReplayZoomX = v->ReplayZoomY = 1.0;
  EmptyRange(file_range_);
  EmptyRange(list_range_);
  if (shows_drawing) {
    // A drawing's coordinates must stay inside what its kit draws with.
    const int larger = std::max(v->PixelWidth, v->PixelHeight);
    factor_ = larger > 0 ? static_cast<double>(static_cast<int>(kDrawingSpan) / larger) : 1.0;
  } else {
    factor_ = Engine().core.os.Windows9x ? kOldPlatformFactor : kRecordingFactor;
  }
  // A drawing's lists are left plain: its document keeps places in them of its own.
  compact_ = compaction_ && !shows_drawing;
  ApplyRecordingScale(v);
  transform_set_ = 0;
  SetReplayTransform(1.0 / factor_, 1.0 / factor_, 0.0, 0.0);
  replay_from_ = replay_to_ = 0;
  current_color_ = current_weight_ = -1;
  current_style_ = -2;
}

bool DisplayList::EndRecording(ViewRecord* v) {
  if (!incomplete_) CloseRun();
  if (v) ApplyRecordedScale(v);
  replay_to_ = Count();
  ReplayRange range{replay_from_, replay_to_};
  Replay(kReplayDraw, &range);
  replay_from_ = replay_to_;
  current_color_ = current_weight_ = -1;
  recording_ = 0;
  compact_ = false;
  if (!incomplete_) return true;
  if (v) {
    v->PictureValid = 0;
    v->DisplayListState = 0;
  }
  return false;
}

void DisplayList::SetReplayTransform(double sx, double sy, double ox, double oy) {
  transform_.matrix[0] = sx;
  transform_.matrix[4] = sy;
  transform_.offset_x = ox;
  transform_.offset_y = oy;
}

void DisplayList::SuspendProgressiveReplay() {
  progressive_off_ = 1;
  second_target_ = 0;
}

void DisplayList::ApplyRecordedScale(ViewRecord* v) {
  if (!v) return;
  v->XScale = recorded_scale_[0];
  v->YScale = recorded_scale_[1];
  v->PixelWidth = static_cast<int32_t>(recorded_window_[0]);
  v->PixelHeight = static_cast<int32_t>(recorded_window_[1]);
  v->MagnifiedRecording = 0;
}

void DisplayList::ApplyRecordingScale(ViewRecord* v) {
  if (!v) return;
  v->XScale = recorded_scale_[0] * factor_;
  v->YScale = recorded_scale_[1] * factor_;
  v->PixelWidth = static_cast<int32_t>(recorded_window_[0] * factor_);
  v->PixelHeight = static_cast<int32_t>(recorded_window_[1] * factor_);
  v->MagnifiedRecording = factor_ > 1 ? 1 : 0;
}

void DisplayList::RecordWindowSize(const ViewRecord* v) {
  if (!v) return;
  recorded_window_[0] = v->PixelWidth;
  recorded_window_[1] = v->PixelHeight;
}

void DisplayList::AbandonRecording() {
  incomplete_ = true;
  DropRun();
}

void DisplayList::MarkDirty() {
  ReferenceScale = 1;
  if (ViewRecord* v = View()) v->Panned = 1;
}

void DisplayList::Clear() {
  items_.clear();
  incomplete_ = false;
  run_at_ = bounds_at_ = last_link_ = 0;
  packed_ = false;
  small_face_text_ = 0;
  left_out_ = false;
  first_mark_ = -1;
  replay_from_ = replay_to_ = 0;
  region_slots_.fill(0);
  ResetSymbology();
  EmptyRange(file_range_);
  EmptyRange(list_range_);
}

void DisplayList::SetUseRecordedProjection(int on) { recorded_projection_ = on ? 1 : 0; }

void DisplayList::MapDesignPoint(const ViewRecord* v, const Point3d& p, double out[2]) const {
  if (!v) return;
  if (recorded_projection_) {
    // Into recording space through the view as recorded, then where the replay put that.
    const double rx = (p.x - recorded_low_[0]) * recorded_scale_[0] * factor_;
    const double ry = factor_ * v->PixelHeight - factor_ * (p.y - recorded_low_[1]) * recorded_scale_[1];
    out[0] = rx * transform_.matrix[0] + transform_.offset_x;
    out[1] = ry * transform_.matrix[4] + transform_.offset_y;
    return;
  }
  out[0] = (p.x - v->WindowArea[0]) * v->XScale;
  out[1] = v->PixelHeight - (p.y - v->WindowArea[1]) * v->YScale;
}

int DisplayList::GetRecordedRange(int which, double range[6]) const {
  const int32_t* r = which == 1 ? file_range_ : list_range_;
  if (r[0] > r[2] || recorded_scale_[0] == 0 || recorded_scale_[1] == 0 || factor_ == 0) return -1;
  // Recording space back to design units through the view as it was recorded.
  const double sx = recorded_scale_[0] * factor_, sy = recorded_scale_[1] * factor_;
  const double height = recorded_window_[1] * factor_;
  range[0] = recorded_low_[0] + r[0] / sx;
  range[3] = recorded_low_[0] + r[2] / sx;
  range[1] = recorded_low_[1] + (height - r[3]) / sy;
  range[4] = recorded_low_[1] + (height - r[1]) / sy;
  range[2] = range[5] = 0;
  return 0;
}

bool UnpackRun(const int32_t* record, int32_t* xy) {
  const int32_t n = record[1], m = record[2];
  if (n < 1 || m < 0) return false;
  if (record[0] == display_op::kBytePackedRun || record[0] == display_op::kBytePackedFillRun) {
    if (m != n / 2) return false;
    uint32_t x = static_cast<uint32_t>(record[3]), y = static_cast<uint32_t>(record[4]);
    xy[0] = record[3];
    xy[1] = record[4];
    for (int32_t k = 1; k < n; ++k) {
      const uint32_t half = static_cast<uint32_t>(record[5 + (k - 1) / 2]) >> (16 * ((k - 1) % 2));
      x += static_cast<uint32_t>(int32_t{static_cast<int8_t>(half & 0xFFu)});
      y += static_cast<uint32_t>(int32_t{static_cast<int8_t>((half >> 8) & 0xFFu)});
      xy[2 * k] = static_cast<int32_t>(x);
      xy[2 * k + 1] = static_cast<int32_t>(y);
    }
    return true;
  }
  const int32_t* item = record + 5;
  const int32_t* end = item + m;
  int32_t x = record[3], y = record[4];
  xy[0] = x;
  xy[1] = y;
  for (int32_t k = 1; k < n; ++k) {
    if (item >= end) return false;
    if (*item == kPackedEscape) {
      if (end - item < 3) return false;
      x = item[1];
      y = item[2];
      item += 3;
    } else {
      // Sixteen bits each way, sign and all: the steps were held within +-32767.
      const auto step = static_cast<uint32_t>(*item);
      x = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(int32_t{static_cast<int16_t>(step & 0xFFFFu)}));
      y = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(int32_t{static_cast<int16_t>(step >> 16)}));
      ++item;
    }
    xy[2 * k] = x;
    xy[2 * k + 1] = y;
  }
  return item == end;
}

int GetDisplayListRange(DisplayList* list, int selector, double range[6]) {
  return list ? list->GetRecordedRange(selector, range) : -1;
}

}  // namespace krt
