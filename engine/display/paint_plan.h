// What one paint of a view does, worked out from the view's state before anything is touched:
// which context gets the background, which the draw, where the picture is copied after, and
// whether a back buffer is made. PaintView carries the plan out.
#pragma once

namespace krt {

struct PaintInputs {
  int request = 0;                // the view's update request
  bool screen_output = true;      // the output mode draws on the screen (mode 0 or less)
  bool partial_update = false;    // the option: primitives go to the window as they are drawn
  bool bitmap_display = false;    // the option: the back buffer shows the background
  bool double_buffer_draw = true;
  bool double_buffer_keep = true;
  int segment_collection = 0;     // the instance's collection mode
  bool has_collector = false;
  bool updates_disabled = false;
  bool runs_in_plugin = false;
  bool back_context = false;      // the view has its memory context
  bool back_buffer = false;       // the view has its back bitmap
  bool back_buffer_fits = true;   // the bitmap has the window's size
  bool view_context = false;      // the view has a context of its own
  bool display_list_in_use = false;
  bool buffer_can_be_made = true; // false after a bitmap could not be made
};

enum class PaintTarget { kNone, kView, kWindow, kBackBuffer };
enum class PaintCopy { kNone, kBufferToWindow, kWindowToBuffer };

struct PaintPlan {
  bool paint = false;          // false: the paint does nothing at all
  bool only_copy = false;      // nothing to draw: the back buffer is shown as it is
  bool stop_double_buffering = false;  // a segment collector draws straight into the window
  bool drop_buffer = false;    // the back buffer goes before anything else
  bool make_context = false;
  bool make_buffer = false;
  bool second_target = false;  // the primitives also go straight to the window
  bool fill_window = false;    // the invalid rectangle of the window gets the background
  bool fill_buffer = false;    // the whole back buffer gets the background
  bool update = false;         // the view's files are drawn
  PaintTarget draw = PaintTarget::kNone;
  PaintCopy copy = PaintCopy::kNone;
  bool operator==(const PaintPlan&) const = default;
};

PaintPlan PlanPaint(const PaintInputs& in);

}  // namespace krt
