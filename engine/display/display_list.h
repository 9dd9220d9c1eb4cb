// The recording of a view's picture: one flat array of 32-bit integers, opcodes and their
// operands, in a pixel space finer than the window by the recording factor, with a mark per
// element that keeps the element's bounds.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/display/display_items.h"
#include "engine/geometry/point_list.h"
#include "platform/gdi/gdi.h"

namespace krt {

struct ViewRecord;
struct InstanceRecord;
struct AttachedFileNode;
struct Point3d;

namespace display_op {
inline constexpr int32_t kRun = 1, kFillRun = 2, kPolygon = 3, kWeight = 4, kColor = 5,
                         kFillColor = 6, kDwgMark = 7, kPen = 8, kNodeMarker = 9, kRaster = 10,
                         kDgnMark = 12, kFileStart = 13, kV8Mark = 14, kFilledPolygon = 33,
                         kPolygonOutline = 34, kCreateRegion = 35, kFillRegion = 36,
                         kCombineRegions = 37, kDeleteRegion = 38, kSelectClip = 39,
                         kTextChoice = 40, kCurve = 41, kPackedRun = 42, kPackedFillRun = 43,
                         kBytePackedRun = 44, kBytePackedFillRun = 45;
}  // namespace display_op

// An element's bounds before any point widened them, and the empty ranges.
inline constexpr int32_t kEmptyBoundsLow = 32000000, kEmptyBoundsHigh = -32000000;
inline constexpr int kRegionSlots = 50;

// The drawing kit's view as a list was recorded with, or as it stands now: three blocks of its
// own and four values, kept for the replay to compare.
struct DwgViewParameters {
  uint8_t blocks[3][32] = {};
  int32_t values[4] = {};
};

// A 2D arc as the stroker takes it, in design units of the master file.
struct CurveGeometry {
  double origin_x = 0, origin_y = 0, primary = 0, secondary = 0, rotation = 0, start = 0, sweep = 0;
  int32_t exact = 0;
};
// The record: opcode, the item after the strokes, seven doubles as pairs, the exact flag.
inline constexpr int32_t kCurveOperands = 16;

// A run of three points or more as a recording keeps it: opcode, n, the items after the first
// point, the first point, then each further point as its step from the one before, x in the low
// and y in the high 16 bits of one item, or, for a step that does not fit, the escape item and
// the point whole. A closed run whose steps all fit 8 bits each way keeps two steps an item
// (x, y, x, y from the low byte up; the last item may hold one) under the byte opcodes.
inline constexpr int32_t kPackedEscape = static_cast<int32_t>(0x80008000u);
inline constexpr int32_t kPackedStep = 32767, kBytePackedStep = 127;
inline bool IsPackedRun(int32_t opcode) { return opcode >= 42 && opcode <= 45; }
inline bool IsFillRun(int32_t opcode) { return opcode == 2 || opcode == 43 || opcode == 45; }
inline int32_t PackStep(int32_t dx, int32_t dy) {
  return static_cast<int32_t>((static_cast<uint32_t>(dy) << 16) | (static_cast<uint32_t>(dx) & 0xFFFFu));
}
// The points of a packed run into xy (2 n integers); false when its items do not give n points.
bool UnpackRun(const int32_t* record, int32_t* xy);

// Recording space to window: x * matrix[0] + offset_x, y * matrix[4] + offset_y.
struct ReplayTransform {
  double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double offset_x = 0, offset_y = 0;
};

// The items a replay covers (from, to) and what it found there: the index of the hit run's
// first point (-1 = none), the identifier of the last V8 element mark and the id of the last
// file start it passed.
struct ReplayRange {
  int32_t from = 0, to = 0;
  int32_t hit_index = -1;
  int32_t last_v8_element = 0;
  int32_t last_file_node = 0;
};

// One slot of the replay's pen cache: a pen and a solid brush of one colour, and what they were
// made for (an index pen keys on its colour index, an RGB pen on its colour and style).
struct ReplayPenSlot {
  platform::PenHandle pen;
  platform::BrushHandle brush;
  bool indexed = false;
  int32_t color = -1, weight = -1, style = -1;  // -1 = empty
  uint32_t rgb = 0;
};

// The GDI objects a list's replays keep: owned by one list, handed on when it is moved and
// deleted with it.
struct ReplayObjects {
  std::array<ReplayPenSlot, 16> cache{};  // kReplayPenSlots
  std::array<platform::RegionHandle, 50> regions{};
  platform::PenHandle highlight;

  ReplayObjects() = default;
  ~ReplayObjects() { Release(); }
  ReplayObjects(ReplayObjects&& other) noexcept { *this = std::move(other); }
  ReplayObjects& operator=(ReplayObjects&& other) noexcept;
  ReplayObjects(const ReplayObjects&) = delete;
  ReplayObjects& operator=(const ReplayObjects&) = delete;
  void EmptySlot(int slot);
  void Release();
};

// Replay modes.
inline constexpr int kReplayLocate = 0;
inline constexpr int kReplayDraw = 1;
// Replays the picture took longer than this to draw are not redrawn while a pan moves.
inline constexpr int32_t kSlowReplayMilliseconds = 300;
inline constexpr int kReplayPenSlots = 16;
// Points the replay's buffer holds before its first growth.
inline constexpr int32_t kInitialReplayPoints = 2000;

class DisplayList {
 public:
  explicit DisplayList(int instance = 0);

  // Pixels in recording space: a point that moves the pen, and one the pen draws to. Every
  // stroked pixel of a recording passes here, so extending the open run stays inline. A move to
  // where the open run ends goes on with that run only under a solid one-pixel pen: a wider or
  // dashed pen draws two polylines that meet there otherwise than one (its ends and its dashes
  // start again), and the replay must draw what the direct drawing drew.
  void MoveTo(int32_t x, int32_t y) {
    if (run_at_ && x == last_x_ && y == last_y_ && current_weight_ <= 0 && last_weight_ <= 0 &&
        current_style_ <= 0)
      return;
    StartRun(x, y);
  }
  void LineTo(int32_t x, int32_t y) {
    if (!run_at_ || items_.capacity() - items_.size() < 3) return LineToAfterRecord(x, y);
    int32_t* counts = items_.data() + run_at_;
    if (!packed_) {
      // A recording packs a run from its third point on.
      if (compact_ && counts[0] >= 2) return LineToAfterRecord(x, y);
      ++counts[0];
      items_.push_back(x);
      items_.push_back(y);
    } else {
      ++counts[0];
      const int64_t dx = int64_t{x} - last_x_, dy = int64_t{y} - last_y_;
      if (dx >= -kPackedStep && dx <= kPackedStep && dy >= -kPackedStep && dy <= kPackedStep) {
        items_.push_back(PackStep(static_cast<int32_t>(dx), static_cast<int32_t>(dy)));
        ++counts[1];
      } else {
        items_.insert(items_.end(), {kPackedEscape, x, y});
        counts[1] += 3;
      }
    }
    ++lines_;
    // The run's earlier points lie inside the open mark already: a mark closes any run.
    if (bounds_at_) Include(x, y);
    last_x_ = x;
    last_y_ = y;
  }
  // n LineTo calls to the point, recorded as those calls record them: where the open run is
  // packed and ends on the point, each is a step of nothing, put in together.
  void RepeatLineTo(int32_t x, int32_t y, int n) {
    while (n > 0) {
      const size_t room = items_.capacity() - items_.size();
      if (run_at_ && packed_ && x == last_x_ && y == last_y_ && room >= 3) {
        // Each LineTo keeps three items free before it appends its one.
        const int k = static_cast<int>(std::min<size_t>(static_cast<size_t>(n), room - 2));
        int32_t* counts = items_.data() + run_at_;
        counts[0] += k;
        counts[1] += k;
        items_.append(static_cast<size_t>(k), PackStep(0, 0));
        lines_ += k;
        if (bounds_at_) Include(x, y);
        n -= k;
        continue;
      }
      LineTo(x, y);
      --n;
    }
  }
  // Recorded only when colour, weight or style differ from the last pen.
  void RecordPen(uint32_t color, int width, int style);
  void RecordWeight(int32_t weight);
  void RecordColor(int32_t color);
  void RecordFillColor(int32_t color);
  void RecordNodeMarker(int32_t x, int32_t y);
  // n points as x, y pairs.
  void RecordPolygon(const int32_t* xy, int n);
  void RecordFilledPolygon(const int32_t* xy, int n);
  // The outline of the last polygon; nothing in the outline pass of a filled cell.
  void RecordPolygonOutline(const int32_t* xy = nullptr, int n = 0);
  // The raster attachment by the id the host knows it by, never a record with pointers.
  void RecordRasterAttachment(int32_t raster_id);
  // Element marks, each linked from the one before. A DGN mark holds its link and the four
  // bounds only: the scan's bytes carry nothing.
  void BeginDgnElement(const uint8_t bytes[8]);
  void BeginDwgEntity(const int32_t handle[2], int32_t value);
  void BeginV8Element(int32_t identifier, int32_t level);
  // The items of a drawing's entity: from its mark to the next mark (or the end of the list);
  // false when no mark holds the handle. With `erase` the mark's colour word drops by 512, and a
  // replay passes over an entity whose colour is negative.
  bool FindDwgEntity(const int32_t handle[2], ReplayRange* range, bool erase);
  // The pen every entity takes in a highlight replay; the list deletes it. None: no highlight pen.
  void SetHighlightPen(platform::PenHandle pen);
  bool HasHighlightPen() const { return static_cast<bool>(objects_.highlight); }
  // Drops the items from `count` on (what was drawn for a moment, not kept in the picture).
  void TruncateTo(int32_t count);
  // The start of a file's drawing, by the node's id; the node's range flag is taken, and the
  // level switches in force (the reference's own for a reference) are kept as recorded.
  void RecordFileStart(const AttachedFileNode& node);
  // The slot (1-49) of the region, 0 when every slot is in use (nothing is recorded then).
  int RecordCreateRegion(const int32_t* xy, int n);
  void RecordSelectClip(int slot);
  void RecordFillRegion(int slot, uint32_t rgb);
  void RecordCombineRegions(int destination, int first, int second, int mode);
  void RecordDeleteRegion(int slot);
  void ResetSymbology();
  // A text too small to read at the recording scale keeps both of its forms: the one line that
  // stands for it, then its strokes. `size` is its height on the screen over the smallest
  // readable height; a replay draws the line while the text stays below that height at the
  // replay's scale, else the strokes. Begin gives the choice's place (0 when nothing could be
  // recorded); Split follows the line, End the strokes.
  int32_t BeginTextChoice(float size);
  void SplitTextChoice(int32_t at);
  void EndTextChoice(int32_t at);
  // A 2D arc keeps its geometry beside its strokes: its chords are as many as the scale it is
  // drawn at asks for, so a replay at another scale strokes it again instead of stretching
  // the recorded chords. Begin gives the record's place (0 when nothing could be recorded); End
  // follows the strokes, which must be runs only, with how far (recording pixels) the arc may
  // bulge beyond its chords.
  // A text of a TrueType face drawn as its one line: the list can keep no face's glyphs, so a
  // replay at a scale where the text would be read discards the picture, which is drawn afresh.
  // `size` is as for a text choice.
  void NoteSmallFaceText(double size) {
    if (size > small_face_text_) small_face_text_ = size;
  }
  // An element the scan left out because its range misses the window being recorded: the list
  // then holds that window's picture only, and a replay for a window reaching past it draws anew.
  void NoteLeftOut() { left_out_ = true; }
  bool LeftOut() const { return left_out_; }
  // On by default; the tests turn it off to compare a packed recording's pictures with a plain
  // one's.
  static void SetCompaction(bool on) { compaction_ = on; }
  int32_t BeginCurve(const CurveGeometry& arc);
  void EndCurve(int32_t at, int32_t reach);

  // Recording control: the view's scale and size multiplied by the factor while it records.
  // A drawing shown in the view (or a drawing as the instance's file) takes the factor that keeps
  // its coordinates inside what the drawing kit draws with.
  void BeginRecording(ViewRecord* view, bool shows_drawing);
  // False when the items could not all be kept: the view's picture is then not valid and it
  // draws directly until it is recorded afresh.
  bool EndRecording(ViewRecord* view);
  void SuspendProgressiveReplay();
  // While recording: draws what was recorded since the last progressive replay, at window scale.
  void ReplayPending();
  void ApplyRecordedScale(ViewRecord* view);
  void ApplyRecordingScale(ViewRecord* view);
  void RecordWindowSize(const ViewRecord* view);
  // Asks the next replay to take its scale afresh.
  void MarkDirty();
  // Empties the recording (item count 0).
  void Clear();
  int GetUseRecordedProjection() const { return recorded_projection_; }
  void SetUseRecordedProjection(int on);
  // The window position of a design point: through the recorded view and the replay transform
  // over a recorded picture, else through the view's own projection.
  void MapDesignPoint(const ViewRecord* view, const Point3d& point, double out[2]) const;
  // The file range (which 1) or the list range in design units; 0, or -1 when nothing counted.
  int GetRecordedRange(int which, double range[6]) const;
  // Draws the items of the range (all of them without one) into the view (kReplayDraw) or tests
  // them against the locate point (kReplayLocate); with `highlight` every element takes the
  // highlight pen. 0, or -1 when a locate replay hit nothing.
  int Replay(int mode, ReplayRange* range = nullptr, bool highlight = false);
  // The scale and offsets that put the recording into the view's window now, and the visible
  // rectangle that window is in recording space.
  void ComputeReplayTransform(ViewRecord* view);
  // Moves the view's window by the instance's pending pan offset.
  void PanRecordedView(ViewRecord* view);
  // Discards the picture when the view's scale left 1/128-128 of the recorded one, reached one
  // where a face text recorded as its line is read, or when the window (moved by a pending pan)
  // reaches past the recorded one of a list that left elements out; true then. The pending pan
  // is then applied to the window, for the draw that follows.
  bool CheckScaleDrift(ViewRecord* view);
  // 0 when the segment (window pixels) passes within reach of the locate point, else -1.
  int HitTestSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // The pen for the replay's current RGB, weight and style.
  platform::PenHandle CreateStyledPen(uint32_t rgb, int weight, int style) const;
  // 1: the recorded view geometry goes into the view; 0: the view's own comes back.
  void SwapRecordedView(ViewRecord* view, int which);
  void MarkReplayScale();
  void SetLocatePoint(int32_t x, int32_t y) {
    locate_x_ = x;
    locate_y_ = y;
  }
  int32_t HitCount() const { return hit_count_; }
  const int32_t* VisibleRectangle() const { return visible_; }
  int32_t ReplayTime() const { return replay_time_; }
  void GetCounters(int32_t* x, int32_t* y) const {
    *x = pan_totals_[0];
    *y = pan_totals_[1];
  }
  void ResetCounters() { pan_totals_[0] = pan_totals_[1] = 0; }
  void AddCounters(int32_t dx, int32_t dy) {
    pan_totals_[0] += dx;
    pan_totals_[1] += dy;
  }
  const ReplayPenSlot& PenSlot(int slot) const { return objects_.cache[static_cast<size_t>(slot & 15)]; }
  platform::RegionHandle ReplayRegion(int slot) const {
    return slot > 0 && slot < kRegionSlots ? objects_.regions[static_cast<size_t>(slot)] : platform::RegionHandle{};
  }
  // True while the list draws itself: what it draws then goes to the view, not into the list.
  bool Replaying() const { return replaying_; }

  void SetDwgBaseView(const DwgViewParameters& p) { dwg_base_view_ = p; }
  void SetDwgCurrentView(const DwgViewParameters& p) { dwg_current_view_ = p; }
  const DwgViewParameters& DwgBaseView() const { return dwg_base_view_; }
  const DwgViewParameters& DwgCurrentView() const { return dwg_current_view_; }
  // Until a replay computes its own, the transform of an unchanged view: 1 / factor, no offset.
  const ReplayTransform& Transform() const { return transform_; }
  void SetReplayTransform(double sx, double sy, double ox, double oy);
  bool TransformSet() const { return transform_set_ != 0; }

  const DisplayItems& Items() const { return items_; }
  size_t Capacity() const { return items_.capacity(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Recording() const { return recording_ != 0; }
  // Set when the item array could not grow: the recording is not a whole picture.
  bool Incomplete() const { return incomplete_; }
  // Something was drawn that no item can hold: the recording stops as when the items cannot
  // grow, and its picture is never replayed.
  void AbandonRecording();
  double Factor() const { return factor_; }
  // Whole recording pixels: every point is one, so the ranges are kept as integers.
  const int32_t* FileRange() const { return file_range_; }
  const int32_t* ListRange() const { return list_range_; }
  int32_t CurrentColor() const { return current_color_; }
  // Calls of LineTo, of the marks and of MoveTo so far.
  int32_t LineCount() const { return lines_; }
  int32_t MarkCount() const { return marks_; }
  int32_t MoveCount() const { return moves_; }

  int32_t ReferenceScale = 1;  // 1 = the next replay takes its scale as the reference

  // While set, design points reach pixels through this mapping, not through the view's
  // scales: pixel = (design - origin) x scale, truncated toward zero.
  int32_t PanZoomMapping = 0;
  double MapOriginX = 0, MapOriginY = 0;
  double MapXScale = 1, MapYScale = 1;

 private:
  // Room for that many more integers; false (and the recording marked incomplete) without it.
  bool Reserve(size_t more);
  void CloseRun() {
    if (packed_) FinishPackedRun();
    DropRun();
  }
  // Ends the open run as it stands (it may be cut short).
  void DropRun() {
    run_at_ = 0;
    packed_ = false;
  }
  // The closed packed run in its byte form when every step fits it.
  void FinishPackedRun();
  // The open run of two points as a packed run.
  void PackRun();
  void StartRun(int32_t x, int32_t y);
  void LineToAfterRecord(int32_t x, int32_t y);
  // Widens the open mark's bounds, the file range while the file counts, and the list range.
  void Include(int32_t x, int32_t y) {
    int32_t* b = items_.data() + bounds_at_;
    if (x < b[0]) b[0] = x;
    if (y < b[1]) b[1] = y;
    if (x > b[2]) b[2] = x;
    if (y > b[3]) b[3] = y;
    if (file_range_flag_) Widen(file_range_, x, y);
    Widen(list_range_, x, y);
  }
  static void Widen(int32_t range[4], int32_t x, int32_t y) {
    if (x < range[0]) range[0] = x;
    if (y < range[1]) range[1] = y;
    if (x > range[2]) range[2] = x;
    if (y > range[3]) range[3] = y;
  }
  void OpenRun(int32_t count);
  int32_t RunOpcode() const;
  // A new mark: links the previous one to it.
  void LinkMark();
  ViewRecord* View() const;
  InstanceRecord* Instance() const;

  int instance_ = 0;
  DisplayItems items_;
  bool incomplete_ = false;
  int32_t recording_ = 0;
  int32_t progressive_off_ = 0;
  int32_t second_target_ = 0;
  int32_t recorded_projection_ = 0;
  int32_t bounds_at_ = 0;   // the open element mark's four bounds, 0 = none
  int32_t last_link_ = 0;   // where the last mark's link lies, 0 = none
  int32_t first_mark_ = -1; // the first mark's opcode, -1 = none
  int32_t run_at_ = 0;      // the open run's count, 0 = none
  bool packed_ = false;     // the open run is packed
  bool compact_ = false;    // runs are packed: while recording
  static inline bool compaction_ = true;
  int32_t last_x_ = 0, last_y_ = 0;
  int32_t last_color_ = 0, last_weight_ = -1;
  int32_t current_color_ = -1, current_weight_ = -1, current_style_ = -2;
  int32_t file_range_flag_ = 1;
  int32_t file_range_[4] = {};
  int32_t list_range_[4] = {};
  double factor_ = 1.0;
  double recorded_scale_[2] = {1, 1};
  double recorded_window_[2] = {};
  double recorded_low_[2] = {};  // the view's window corner when the recording began
  int32_t replay_from_ = 0, replay_to_ = 0;
  ReplayTransform transform_;
  int32_t transform_set_ = 0;
  DwgViewParameters dwg_base_view_, dwg_current_view_;
  std::array<int32_t, kRegionSlots> region_slots_{};
  int32_t lines_ = 0, marks_ = 0, moves_ = 0;
  double small_face_text_ = 0;  // the largest size of a face text recorded as its line
  bool left_out_ = false;       // the scan skipped an element outside the recorded window
  double covered_[4] = {};      // the recorded window: low x, low y, high x, high y

  // ---- Replay ----
  struct ReplayPass;
  void ReplayItems(ReplayPass& pass, int32_t from, int32_t to);
  void ReplayRun(ReplayPass& pass, int32_t at, int32_t opcode);
  // The points of the packed run at `at` in the unpacking buffer; false when it cannot hold
  // them or the run's items do not give its points.
  bool UnpackedPoints(int32_t at, int32_t n, const int32_t** xy);
  // The m points of the window buffer drawn as a run is drawn.
  void DrawWindowRun(ReplayPass& pass, int32_t m);
  // The arc of a curve record stroked at the view's scale; false when its strokes stand.
  bool ReplayCurve(ReplayPass& pass, const int32_t* operands);
  void ReplayPolygon(ReplayPass& pass, int32_t at, bool dedupe);
  void ReplayRegionOp(ReplayPass& pass, int32_t at, int32_t opcode);
  void ChooseIndexPen(ReplayPass& pass);
  void ChooseRgbPen(ReplayPass& pass, uint32_t rgb, int32_t weight, int32_t style);
  void SelectSlot(ReplayPass& pass, int slot);
  // Hands the batched runs to the contexts; before anything else draws or the pen changes.
  void FlushBatch(ReplayPass& pass);
  void ForgetSelectedPen(ReplayPass& pass);
  // The points from `xy` in window pixels into the point buffer; false when it cannot hold them.
  bool TransformPoints(const int32_t* xy, int32_t n, bool dedupe, int32_t* out_n);
  void SetVisibleRectangle(const platform::Rect& window);

  bool replaying_ = false;
  ReplayObjects objects_;
  int32_t next_slot_ = 0, current_slot_ = -1;
  std::unique_ptr<PointList> curve_points_;  // an arc's design points while it is stroked again
  std::vector<int32_t> window_points_;   // the last run or polygon in window pixels, x, y pairs
  std::vector<int32_t> unpacked_;        // a packed run's points in recording pixels
  std::vector<platform::Point> batch_points_;  // runs in the selected pen not yet drawn
  std::vector<int> batch_counts_;
  int32_t window_count_ = 0;             // its points
  int32_t visible_[4] = {};
  double saved_offsets_[2] = {};
  double reference_scale_[3] = {1, 1, 1};
  double recorded_extent_[2] = {}, current_extent_[2] = {};
  double recorded_window_area_[6] = {}, recorded_view_range_[6] = {};
  // What SwapRecordedView (1) took out of the view.
  struct SwappedView {
    double scale[2] = {};
    int32_t width = 0, height = 0, magnified = 0;
    double window_area[6] = {}, view_range[6] = {};
  } swapped_;
  int32_t pan_totals_[2] = {};
  int32_t locate_x_ = 0, locate_y_ = 0, hit_count_ = 0;
  int32_t replay_time_ = 0;
  int32_t replay_color_ = 0, replay_weight_ = 0, current_value_ = 0;
  int32_t entity_handle_[2] = {};
};

}  // namespace krt
