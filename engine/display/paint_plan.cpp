/*
 * Turns a snapshot of a view's state into the steps one paint carries out, leaving the view itself
 * alone. The stages run in order on local copies of the inputs, and each relies on what the ones
 * before it changed: collector, repaint, buffer size, the case with nothing to draw, then target
 * and copy. The result depends on the inputs alone, so PaintView can ask again after a failed
 * bitmap.
 */
#include "engine/display/paint_plan.h"

#include "engine/display/view_record.h"

namespace krt {

PaintPlan PlanPaint(const PaintInputs& in) {
  PaintPlan plan;
  // The collector's paint hooks do nothing in this system.
  if (in.request == kUpdatePaintNothing || in.segment_collection == 2) return plan;
  plan.paint = true;
  int request = in.request;
  bool partial = in.screen_output && in.partial_update;
  bool draw_double = in.double_buffer_draw, keep = in.double_buffer_keep;
  bool view_context = in.view_context;
  bool context = in.back_context, buffer = in.back_buffer;
  if (in.segment_collection && in.has_collector) {
    plan.stop_double_buffering = true;
    plan.drop_buffer = context || buffer;
    context = buffer = false;
    draw_double = keep = false;
    view_context = true;
    request = kUpdateFullRedraw;
    partial = false;
  }
  if (request == kUpdateRepaint) {
    request = draw_double ? kUpdateReplay : kUpdateFullRedraw;
    partial = false;
  }
  plan.second_target = partial;
  // A window that changed size gets a new buffer rather than a picture cut off or padded.
  if (buffer && !in.back_buffer_fits) {
    plan.drop_buffer = true;
    context = buffer = false;
  }
  const bool disabled = in.updates_disabled && !in.runs_in_plugin;
  if (request == kUpdateNone) {
    if (buffer) {
      plan.only_copy = true;
      if (!disabled) plan.copy = PaintCopy::kBufferToWindow;
      return plan;
    }
    request = kUpdateFullRedraw;
  }
  plan.update = (request & 2) != 0;
  plan.draw = view_context ? PaintTarget::kView : disabled ? PaintTarget::kNone : PaintTarget::kWindow;
  if (disabled) return plan;

  const bool both = draw_double && keep;
  plan.fill_window = (request & 1) && (!in.bitmap_display || in.partial_update);
  if (keep && !context) {
    plan.make_context = true;
    context = in.buffer_can_be_made;
  }
  // Taken before the buffer is planned, because a buffer made in this paint starts without a
  // picture and the window must then be filled whatever the request says.
  const bool had_buffer = buffer;
  if (keep && context && !buffer && in.buffer_can_be_made) {
    plan.make_buffer = true;
    buffer = true;
  }
  if (both && context && buffer) {
    plan.draw = PaintTarget::kBackBuffer;
    plan.copy = PaintCopy::kBufferToWindow;
    // Tests the view's own request, as the local one has become kUpdateReplay by now. A repaint
    // with a display list in use skips the fill here.
    plan.fill_buffer = !(in.request == kUpdateRepaint && in.display_list_in_use);
    return plan;
  }
  // Kept but not drawn double: the window is drawn and then copied into the buffer.
  if (keep && !had_buffer) plan.fill_window = true;
  if (keep && !draw_double && context && buffer) plan.copy = PaintCopy::kWindowToBuffer;
  return plan;
}

}  // namespace krt
