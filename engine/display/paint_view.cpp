/*
 * Carries a paint through to the screen: the current view's state goes into a PaintInputs,
 * PlanPaint answers with a plan, and PaintView follows it by preparing the back buffer, filling
 * the background, letting UpdateView draw and copying the picture. The buffer's handles live in
 * the view record beside the context it was last shown in, which lets scrolling move and show the
 * picture without a redraw; freeing the buffer clears them together. The bitmap copies work on the
 * contexts they are given, and the clock functions share one time mark in the engine's display
 * state.
 */
#include "engine/display/paint_view.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/scoped_field.h"
#include "engine/core/string_table.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/display_codes.h"
#include "engine/display/element_display.h"
#include "engine/display/paint_plan.h"
#include "engine/display/redraw.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/element_animation.h"
#include "platform/window/window.h"

namespace krt {
namespace {

constexpr int kStrDisplayAborted = 30;

// Null for a missing record, an index outside the view slots or an empty slot, so callers need
// only the one test.
ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[r->CurrentView].get();
}

// An instance without options of its own falls back to the engine-wide ones.
const UserOptions& OptionsOf(const InstanceRecord& r) {
  return r.Options ? *r.Options : Engine().dialogs.options;
}

// A bitmap that can't be described counts as 0 x 0, which makes the masked copies return early and
// PaintView treat a back buffer as not fitting.
platform::Size BitmapSize(platform::BitmapHandle bitmap) {
  platform::BitmapDescription d;
  if (!platform::GetBitmapDescription(bitmap, &d)) return {};
  return {d.width, d.height};
}

void CopyBackBuffer(platform::DcHandle target, ViewRecord* view) {
  BlitBitmap(target, view->BackBufferContext, view->BackBuffer, 0, 0);
}

// Leaves the pixels of the colour out of the bitmap in `copy` (a colour bitmap of its size),
// then puts the rest over the target at (x, y): the classic two-pass mask.
void MaskedCopy(platform::DcHandle target, int x, int y, int w, int h, platform::DcHandle copy,
                platform::ColorRef colour) {
  using namespace platform;
  DcHandle mask_dc = CreateCompatibleDC(target);
  BitmapHandle mask = CreateBitmap(w, h, 1, 1);
  BitmapHandle old_mask = SelectObject(mask_dc, mask);
  // A blit from colour to monochrome sets a bit to 1 where the source equals its background colour
  // and to 0 elsewhere, so the mask is 1 exactly on the transparent pixels.
  ColorRef copy_back = SetBkColor(copy, colour);
  BitBlt(mask_dc, 0, 0, w, h, copy, 0, 0, SRCCOPY);
  // Clear the transparent pixels of the copy: mask 1 becomes black, 0 white.
  SetBkColor(copy, RgbColor(0, 0, 0));
  ColorRef copy_text = SetTextColor(copy, RgbColor(255, 255, 255));
  BitBlt(copy, 0, 0, w, h, mask_dc, 0, 0, SRCAND);
  SetBkColor(copy, copy_back);
  SetTextColor(copy, copy_text);
  // Keep the target where the bitmap is transparent, then merge the copy in.
  ColorRef target_back = SetBkColor(target, RgbColor(255, 255, 255));
  // With these colours mask 1 reads as white and 0 as black. A transparent pixel gives target AND
  // white, then OR black, so the target stays; any other gives target AND black, then OR copy, so
  // the copy replaces it.
  ColorRef target_text = SetTextColor(target, RgbColor(0, 0, 0));
  BitBlt(target, x, y, w, h, mask_dc, 0, 0, SRCAND);
  BitBlt(target, x, y, w, h, copy, 0, 0, SRCPAINT);
  SetBkColor(target, target_back);
  SetTextColor(target, target_text);
  SelectObject(mask_dc, old_mask);
  DeleteObject(mask);
  DeleteDC(mask_dc);
}

// The bitmap drawn into a fresh colour copy selected into `copy_dc`, then masked onto the target.
void TransparentThrough(platform::DcHandle target, platform::DcHandle copy_dc, int x, int y, int w,
                        int h, platform::BitmapHandle bitmap, platform::ColorRef colour) {
  using namespace platform;
  if (!target || !copy_dc || !bitmap || w <= 0 || h <= 0) return;
  DcHandle source = CreateCompatibleDC(target);
  BitmapHandle old_source = SelectObject(source, bitmap);
  // Selecting fails when the bitmap is already held by another context, and then nothing is drawn.
  if (!old_source) {
    DeleteDC(source);
    return;
  }
  // MaskedCopy blackens the transparent pixels of what it is given, so it gets this scratch copy
  // and the caller's bitmap keeps its pixels.
  BitmapHandle copy = CreateCompatibleBitmap(target, w, h);
  BitmapHandle old_copy = SelectObject(copy_dc, copy);
  BitBlt(copy_dc, 0, 0, w, h, source, 0, 0, SRCCOPY);
  MaskedCopy(target, x, y, w, h, copy_dc, colour);
  SelectObject(copy_dc, old_copy);
  DeleteObject(copy);
  SelectObject(source, old_source);
  DeleteDC(source);
}

// Also leaves the time in the display state's TimeNow, so both clock functions refresh it even
// when they answer 0.
int64_t ReadClock() {
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  Engine().display.TimeNow = now;
  return now;
}

}  // namespace

// The pen is released while the old context is still in place, and the pen cache is invalidated
// once the new one is set, since pens belong to the context they were selected into. A view with a
// FixedContext is left untouched.
void AcquireViewDC(InstanceRecord* record) {
  ViewRecord* view = CurrentViewOf(record);
  if (!view || view->FixedContext) return;
  ReleaseViewPen(record->Index);
  if (view->Window) {
    view->Dc = platform::GetDC(view->Window);
    platform::SetBkColor(view->Dc, record->BackgroundColor);
  }
  InvalidatePenCache();
}

void ReleaseViewDC(InstanceRecord* record) {
  ViewRecord* view = CurrentViewOf(record);
  if (!view || view->FixedContext) return;
  ReleaseViewPen(record->Index);
  // A context from GetDC has to go back with the window it came from; the handle is then cleared
  // so that a second call gives nothing back twice.
  if (view->Window && view->Dc) platform::ReleaseDC(view->Window, view->Dc);
  view->Dc = {};
  InvalidatePenCache();
}

void FreeBackBuffer(int instance) { FreeViewBackBuffer(CurrentViewOf(GetInstanceRecord(instance))); }

void FreeViewBackBuffer(ViewRecord* view) {
  if (!view) return;
  // A memory context whose bitmap could not be made goes too, or it would outlive its view.
  if (!view->BackBuffer && !view->BackBufferContext) return;
  if (view->BackBufferContext) {
    // A bitmap can't be deleted while a context holds it, so the original bitmap is selected back
    // before the context and the buffer go.
    if (view->PreviousBitmap) platform::SelectObject(view->BackBufferContext, view->PreviousBitmap);
    platform::DeleteDC(view->BackBufferContext);
  }
  if (view->BackBuffer) platform::DeleteObject(view->BackBuffer);
  view->BackBuffer = {};
  view->BackBufferContext = {};
  view->PreviousBitmap = {};
  view->ShownInContext = {};
}

// Positive dx moves the picture left and positive dy moves it up. With w = 100 and dx = 30,
// columns 30 to 99 move to 0 to 69 and columns 70 to 99 turn black; with dx = -30, columns 0 to 69
// move to 30 to 99 and 0 to 29 turn black.
void ScrollBackBuffer(int instance, int dx, int dy) {
  using namespace platform;
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* view = CurrentViewOf(r);
  if (!view || !view->BackBuffer || !view->BackBufferContext) return;
  int w = view->PixelWidth, h = view->PixelHeight;
  if (w <= 0 || h <= 0) return;
  SelectObject(view->BackBufferContext, view->BackBuffer);
  // The window's part of the buffer moves within itself (no second picture of megabytes at
  // every pan); what the move uncovers is black, as a fresh bitmap behind the moved picture.
  const DcHandle back = view->BackBufferContext;
  const int ax = std::abs(dx), ay = std::abs(dy);
  if (ax < w && ay < h)
    BitBlt(back, std::max(-dx, 0), std::max(-dy, 0), w - ax, h - ay, back, std::max(dx, 0), std::max(dy, 0), SRCCOPY);
  // A shift of the full width or more leaves nothing to move, and the clamp then blackens the
  // whole buffer: w = 100 and dx = 250 give cx = 100, starting at column 0.
  const int cx = std::min(ax, w), cy = std::min(ay, h);
  if (dx != 0) PatBlt(back, dx > 0 ? w - cx : 0, 0, cx, h, BLACKNESS);
  if (dy != 0) PatBlt(back, 0, dy > 0 ? h - cy : 0, w, cy, BLACKNESS);
  if (CurrentEngineHost().runs_in_plugin) {
    // The plug-in's replay draws the whole picture next, so the uncovered strip is cleared.
    FillViewBackground(instance, back, Rect{0, 0, w, h});
    return;
  }
  BlitBitmap(view->ShownInContext, back, view->BackBuffer, 0, 0);
}

void FillViewBackground(int instance, platform::DcHandle dc, const platform::Rect& rect) {
  using namespace platform;
  InstanceRecord* r = GetInstanceRecord(instance);
  // Any output mode but 0, and collection mode 1, leave the context as it is; PaintView relies on
  // this and asks for fills without testing for them.
  if (!r || !dc || GetOutputMode() != 0 || r->SegmentCollectionMode == 1) return;
  ColorRef bg = r->BackgroundColor & 0x00FFFFFFu;
  BrushHandle brush = CreateSolidBrush(PaletteRgb(RedOf(bg), GreenOf(bg), BlueOf(bg)));
  UnrealizeObject(brush);
  SetBrushOrg(dc, 0, 0);
  BrushHandle old = SelectObject(dc, brush);
  PatBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, PATCOPY);
  SelectObject(dc, old);
  DeleteObject(brush);
}

void BlitBitmap(platform::DcHandle target, platform::DcHandle memory, platform::BitmapHandle bitmap,
                int x, int y) {
  using namespace platform;
  if (!target || !memory || !bitmap) return;
  // The bitmap stays selected in the memory context on return, so it must be selected out before
  // it can be deleted.
  SelectObject(memory, bitmap);
  SetMapMode(memory, GetMapMode(target));
  Size size = BitmapSize(bitmap);
  BitBlt(target, x, y, size.cx, size.cy, memory, 0, 0, SRCCOPY);
}

void BlitBitmapLogical(platform::DcHandle target, platform::BitmapHandle bitmap, int x, int y) {
  using namespace platform;
  if (!target || !bitmap) return;
  DcHandle memory = CreateCompatibleDC(target);
  BitmapHandle old = SelectObject(memory, bitmap);
  if (old) {
    SetMapMode(memory, GetMapMode(target));
    Size s = BitmapSize(bitmap);
    Point size{s.cx, s.cy};
    // BitBlt takes its extent in logical units, so the bitmap's pixel size is converted through
    // the target's mapping mode; the memory context has been given the same mode for its origin.
    DPtoLP(target, &size, 1);
    Point origin{0, 0};
    DPtoLP(memory, &origin, 1);
    BitBlt(target, x, y, size.x, size.y, memory, origin.x, origin.y, SRCCOPY);
    SelectObject(memory, old);
  }
  DeleteDC(memory);
}

// Works in the caller's memory context with the bitmap itself selected, changes its pixels on the
// way and restores them at the end. The picture is composed off screen in result_dc, so the target
// changes in a single blit and shows no half-finished state.
void BlitTransparent(platform::DcHandle target, platform::DcHandle memory,
                     platform::BitmapHandle bitmap, int x, int y, platform::ColorRef colour) {
  using namespace platform;
  if (!target || !memory || !bitmap) return;
  SelectObject(memory, bitmap);
  Size s = BitmapSize(bitmap);
  Point size{s.cx, s.cy};
  DPtoLP(memory, &size, 1);
  int w = size.x, h = size.y;
  if (w <= 0 || h <= 0) return;

  DcHandle mask_dc = CreateCompatibleDC(target), inverse_dc = CreateCompatibleDC(target);
  DcHandle result_dc = CreateCompatibleDC(target), saved_dc = CreateCompatibleDC(target);
  BitmapHandle mask = CreateBitmap(w, h, 1, 1), inverse = CreateBitmap(w, h, 1, 1);
  BitmapHandle result = CreateCompatibleBitmap(target, w, h);
  BitmapHandle saved = CreateCompatibleBitmap(target, w, h);
  BitmapHandle old_mask = SelectObject(mask_dc, mask), old_inverse = SelectObject(inverse_dc, inverse);
  BitmapHandle old_result = SelectObject(result_dc, result), old_saved = SelectObject(saved_dc, saved);

  // The untouched pixels are kept first, because the AND with the inverse mask below blackens the
  // transparent ones in the bitmap itself.
  BitBlt(saved_dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
  ColorRef back = SetBkColor(memory, colour);
  BitBlt(mask_dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
  SetBkColor(memory, back);
  BitBlt(inverse_dc, 0, 0, w, h, mask_dc, 0, 0, NOTSRCCOPY);

  // Monochrome sources become black for 0 and white for 1 in these colours.
  ColorRef memory_back = SetBkColor(memory, RgbColor(255, 255, 255));
  ColorRef memory_text = SetTextColor(memory, RgbColor(0, 0, 0));
  SetBkColor(result_dc, RgbColor(255, 255, 255));
  SetTextColor(result_dc, RgbColor(0, 0, 0));
  BitBlt(result_dc, 0, 0, w, h, target, x, y, SRCCOPY);
  // The mask is white on transparent pixels, so the target's picture survives there and turns
  // black elsewhere. The bitmap gets the opposite treatment from the inverse, and the OR of the
  // two has no overlap.
  BitBlt(result_dc, 0, 0, w, h, mask_dc, 0, 0, SRCAND);
  BitBlt(memory, 0, 0, w, h, inverse_dc, 0, 0, SRCAND);
  BitBlt(result_dc, 0, 0, w, h, memory, 0, 0, SRCPAINT);
  BitBlt(target, x, y, w, h, result_dc, 0, 0, SRCCOPY);
  SetBkColor(memory, memory_back);
  SetTextColor(memory, memory_text);

  // Needs the bitmap still selected in the memory context and the saved copy still alive, so it
  // comes before the clean-up.
  BitBlt(memory, 0, 0, w, h, saved_dc, 0, 0, SRCCOPY);
  SelectObject(mask_dc, old_mask);
  SelectObject(inverse_dc, old_inverse);
  SelectObject(result_dc, old_result);
  SelectObject(saved_dc, old_saved);
  DeleteObject(mask);
  DeleteObject(inverse);
  DeleteObject(result);
  DeleteObject(saved);
  DeleteDC(mask_dc);
  DeleteDC(inverse_dc);
  DeleteDC(result_dc);
  DeleteDC(saved_dc);
}

// The width and height cut the bitmap from its top-left corner and never stretch it.
void BlitTransparentRect(platform::DcHandle target, int x, int y, int width, int height,
                         platform::BitmapHandle bitmap, platform::ColorRef colour) {
  if (!target) return;
  platform::DcHandle copy_dc = platform::CreateCompatibleDC(target);
  TransparentThrough(target, copy_dc, x, y, width, height, bitmap, colour);
  platform::DeleteDC(copy_dc);
}

// The work context only lends its place: a scratch copy is selected into it and its former bitmap
// is put back afterwards.
void BlitTransparentVia(platform::DcHandle target, platform::DcHandle work,
                        platform::BitmapHandle bitmap, int x, int y, platform::ColorRef colour) {
  platform::Size s = BitmapSize(bitmap);
  TransparentThrough(target, work, x, y, s.cx, s.cy, bitmap, colour);
}

// Leaves the mark alone, so it keeps answering 1 until TakeFiveSecondTick moves it. With the mark
// at 100, a clock of 104 gives 0 and 105 gives 1.
int SecondsElapsedOverFour() {
  int64_t now = ReadClock();
  return now - Engine().display.TimeMark > 4 ? 1 : 0;
}

int TakeFiveSecondTick() {
  DisplayState& ds = Engine().display;
  int64_t now = ReadClock();
  if (now - ds.TimeMark < 5) return 0;
  // The mark moves to now rather than on by five, so a late call yields one tick and not several:
  // mark 100 and a call at 112 give 1, and the next tick comes at 117.
  ds.TimeMark = now;
  return 1;
}

int PaintView(int instance, platform::DcHandle target, const platform::Rect& bounds,
              const platform::Rect* invalid) {
  using namespace platform;
  if (instance == 0) return 0;
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* view = CurrentViewOf(r);
  if (!view) return 0;
  DisplayState& ds = Engine().display;
  const UserOptions& options = OptionsOf(*r);

  PaintInputs in;
  in.request = GetViewUpdateRequest(instance);
  in.screen_output = GetOutputMode() <= 0;
  in.partial_update = options.PartialUpdate != 0;
  in.bitmap_display = options.BitmapDisplay != 0;
  in.double_buffer_draw = ds.DoubleBufferDraw != 0;
  in.double_buffer_keep = ds.DoubleBufferKeep != 0;
  in.segment_collection = r->SegmentCollectionMode;
  in.has_collector = r->SegmentCollector != nullptr;
  in.updates_disabled = r->UpdatesDisabled != 0;
  in.runs_in_plugin = CurrentEngineHost().runs_in_plugin;
  in.back_context = static_cast<bool>(view->BackBufferContext);
  in.back_buffer = static_cast<bool>(view->BackBuffer);
  if (view->BackBuffer) {
    const Size size = BitmapSize(view->BackBuffer);
    // The right and bottom edges serve as width and height because bounds starts at (0, 0).
    in.back_buffer_fits = size.cx == bounds.right && size.cy == bounds.bottom;
  }
  in.view_context = static_cast<bool>(view->Dc);
  in.display_list_in_use = view->Display && view->GetDisplayListMode() != 0;
  PaintPlan plan = PlanPaint(in);
  if (!plan.paint) return 0;

  if (plan.stop_double_buffering) {
    // The collector takes the window as the view's context for good.
    view->Dc = target;
    // These two switches belong to the engine's display state and not to this view, so double
    // buffering ends for the other views as well.
    ds.DoubleBufferDraw = 0;
    ds.DoubleBufferKeep = 0;
  }
  if (plan.drop_buffer) FreeBackBuffer(instance);
  const bool collecting = r->SegmentCollectionMode != 0;
  if (!collecting && view->BackBufferContext) SetBkColor(view->BackBufferContext, r->BackgroundColor);
  view->SecondTarget = plan.second_target ? target : DcHandle{};
  // Clears the second target on every way out from here, so the view never keeps a caller's
  // context after the paint.
  const ScopeExit no_second_target([view] { view->SecondTarget = {}; });

  if (plan.only_copy) {
    ReleaseViewPen(instance);
    if (plan.copy == PaintCopy::kBufferToWindow) CopyBackBuffer(target, view);
    return 0;
  }

  if (plan.make_context && !view->BackBufferContext) {
    view->BackBufferContext = CreateCompatibleDC(target);
    SetBkColor(view->BackBufferContext, r->BackgroundColor);
  }
  if (plan.make_buffer) {
    BitmapHandle bitmap;
    if (view->BackBufferContext) bitmap = CreateCompatibleBitmap(target, bounds.right, bounds.bottom);
    if (bitmap) {
      view->PreviousBitmap = SelectObject(view->BackBufferContext, bitmap);
      view->BackBuffer = bitmap;
    } else {
      // Without a bitmap the plan is worked out again from what now exists. It no longer asks for
      // a buffer or a copy, and the drawing goes to the view's own context or the window instead.
      // The memory context stays, and a later paint can try again.
      in.back_context = static_cast<bool>(view->BackBufferContext);
      in.back_buffer = false;
      in.buffer_can_be_made = false;
      plan = PlanPaint(in);
    }
  }
  if (view->BackBuffer && plan.draw == PaintTarget::kBackBuffer)
    SelectObject(view->BackBufferContext, view->BackBuffer);

  const bool show_wait = !r->StreamArriving && !r->NoCursorChange;
  Cursor old_cursor;
  if (show_wait) old_cursor = SetCursor(LoadCursor(IDC_WAIT));

  const Rect fill = invalid ? *invalid : bounds;
  if (plan.fill_window) FillViewBackground(instance, target, fill);
  // The buffer is filled over the full bounds, not just the invalid part, since it is copied to
  // the window whole.
  if (plan.fill_buffer) FillViewBackground(instance, view->BackBufferContext, bounds);
  if (!collecting) SetBkColor(target, r->BackgroundColor);
  if (plan.draw == PaintTarget::kBackBuffer) view->ShownInContext = target;

  int result = 0;
  {
    // The view draws into what the plan says and has its own context back afterwards.
    DcHandle draw_into = view->Dc;
    if (plan.draw == PaintTarget::kWindow) draw_into = target;
    if (plan.draw == PaintTarget::kBackBuffer) draw_into = view->BackBufferContext;
    // The swap ends with this block, so the view has its own context back before the copies below
    // run.
    const ScopedField<DcHandle> drawing(view->Dc, draw_into);
    if (plan.update) result = UpdateView(instance, &fill);
  }
  // What was drawn shows every animated element in its normal state.
  if (r->Settings && r->Settings->Animations) r->Settings->Animations->ResetPhases();
  // If the redraw freed the back buffer, its handles and ShownInContext are empty and this copy
  // does nothing.
  if (plan.copy == PaintCopy::kBufferToWindow) CopyBackBuffer(view->ShownInContext, view);
  if (show_wait) SetCursor(old_cursor);

  if (plan.copy == PaintCopy::kWindowToBuffer) {
    view->ShownInContext = target;
    SelectObject(view->BackBufferContext, view->BackBuffer);
    // The window is read only after the drawing is complete; from here on the buffer holds the
    // same picture and can serve a paint that has nothing to draw.
    BitBlt(view->BackBufferContext, 0, 0, bounds.right, bounds.bottom, target, 0, 0, SRCCOPY);
  }

  if (result == kScanAborted) HostShowPrompt(instance, LoadResourceString(kStrDisplayAborted));
  // The request has been served, so the next paint can get by with copying a kept buffer that
  // still fits. The early returns above leave the request as it was.
  RequestViewUpdate(instance, kUpdateNone);
  InvalidatePenCache();
  ReleaseViewPen(instance);
  return result;
}

}  // namespace krt
