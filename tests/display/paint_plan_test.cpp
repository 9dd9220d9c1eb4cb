/*
 * Checks the decisions PlanPaint takes before a paint, as a table: a row pairs the inputs of one
 * paint with the whole plan expected from them, and one test runs through the rows. Rows start
 * from First and use With to change just the flags they are about, so a row reads as its
 * difference from a first paint. Expected plans name the members that are set and leave the rest
 * at PaintPlan's defaults. The rows need no window, view or bitmap, only the two structs.
 */
#include "engine/display/paint_plan.h"

#include <gtest/gtest.h>

#include <ostream>

#include "engine/display/view_record.h"

namespace krt {

// googletest finds PrintTo by argument-dependent lookup when a comparison fails, so it has to
// stand in krt itself and not in the unnamed namespace below. The two enumerations are cast
// because they are printed as numbers.
void PrintTo(const PaintPlan& p, std::ostream* os) {
  *os << "{paint " << p.paint << " only_copy " << p.only_copy << " stop " << p.stop_double_buffering
      << " drop " << p.drop_buffer << " make_context " << p.make_context << " make_buffer "
      << p.make_buffer << " second " << p.second_target << " fill_window " << p.fill_window
      << " fill_buffer " << p.fill_buffer << " update " << p.update << " draw "
      << static_cast<int>(p.draw) << " copy " << static_cast<int>(p.copy) << "}";
}

namespace {

using T = PaintTarget;
using C = PaintCopy;

struct Case {
  const char* name;
  PaintInputs in;
  // Compared whole, so a member a row leaves out is still checked: it has to come out at its
  // default. A plan of {} therefore means that nothing at all is to be done.
  PaintPlan want;
};

// The inputs of a first paint of a double-buffered view: a full redraw, no buffer yet.
constexpr PaintInputs First(int request = kUpdateFullRedraw) {
  // Members other than the request keep PaintInputs' own defaults. The table leans on them, so
  // changing a default there changes the meaning of many rows here.
  PaintInputs in;
  in.request = request;
  return in;
}

// Takes the inputs by value, so the change works on a copy and a row cannot affect another. The
// change is a plain function pointer; the lambdas in the table convert to one because they capture
// nothing.
PaintInputs With(PaintInputs in, void (*change)(PaintInputs&)) {
  change(in);
  return in;
}

// Draw target and copy go together. Where the back buffer is drawn, the copy runs from it to the
// window; where the window is drawn and a buffer is kept, it runs the other way and fill_buffer
// stays off. First() alone gives kBackBuffer with kBufferToWindow; clearing double_buffer_draw
// turns that into kWindow with kWindowToBuffer.
const Case kCases[] = {
    {"nothing to paint", First(kUpdatePaintNothing), {}},
    {"collector hooks", With(First(), [](PaintInputs& i) { i.segment_collection = 2; }), {}},
    {"first double-buffered redraw", First(),
     {.paint = true, .make_context = true, .make_buffer = true, .fill_window = true,
      .fill_buffer = true, .update = true, .draw = T::kBackBuffer, .copy = C::kBufferToWindow}},
    {"bitmap display leaves the window alone",
     With(First(), [](PaintInputs& i) { i.bitmap_display = true; }),
     {.paint = true, .make_context = true, .make_buffer = true, .fill_buffer = true,
      .update = true, .draw = T::kBackBuffer, .copy = C::kBufferToWindow}},
    {"replay into the buffer there is",
     With(First(kUpdateReplay), [](PaintInputs& i) { i.back_context = i.back_buffer = true; }),
     {.paint = true, .fill_buffer = true, .update = true, .draw = T::kBackBuffer,
      .copy = C::kBufferToWindow}},
    {"repaint of a recorded picture keeps the buffer's pixels",
     With(First(kUpdateRepaint),
          [](PaintInputs& i) { i.back_context = i.back_buffer = i.display_list_in_use = true; }),
     {.paint = true, .update = true, .draw = T::kBackBuffer, .copy = C::kBufferToWindow}},
    {"repaint without double drawing redraws all",
     With(First(kUpdateRepaint),
          [](PaintInputs& i) { i.double_buffer_draw = false, i.partial_update = true; }),
     {.paint = true, .make_context = true, .make_buffer = true, .fill_window = true,
      .update = true, .draw = T::kWindow, .copy = C::kWindowToBuffer}},
    {"no request shows the buffer",
     With(First(kUpdateNone), [](PaintInputs& i) { i.back_context = i.back_buffer = true; }),
     {.paint = true, .only_copy = true, .copy = C::kBufferToWindow}},
    {"no request with updates disabled copies nothing",
     With(First(kUpdateNone),
          [](PaintInputs& i) { i.back_context = i.back_buffer = i.updates_disabled = true; }),
     {.paint = true, .only_copy = true}},
    {"no request and no buffer redraws", First(kUpdateNone),
     {.paint = true, .make_context = true, .make_buffer = true, .fill_window = true,
      .fill_buffer = true, .update = true, .draw = T::kBackBuffer, .copy = C::kBufferToWindow}},
    {"a buffer of another size goes",
     With(First(kUpdateNone),
          [](PaintInputs& i) { i.back_context = i.back_buffer = true, i.back_buffer_fits = false; }),
     {.paint = true, .drop_buffer = true, .make_context = true, .make_buffer = true,
      .fill_window = true, .fill_buffer = true, .update = true, .draw = T::kBackBuffer,
      .copy = C::kBufferToWindow}},
    {"kept only: the window is drawn and copied",
     With(First(), [](PaintInputs& i) { i.double_buffer_draw = false; }),
     {.paint = true, .make_context = true, .make_buffer = true, .fill_window = true,
      .update = true, .draw = T::kWindow, .copy = C::kWindowToBuffer}},
    {"no double buffering at all",
     With(First(), [](PaintInputs& i) { i.double_buffer_draw = i.double_buffer_keep = false; }),
     {.paint = true, .fill_window = true, .update = true, .draw = T::kWindow}},
    {"a view's own context is drawn into",
     With(First(), [](PaintInputs& i) { i.double_buffer_keep = false, i.view_context = true; }),
     {.paint = true, .fill_window = true, .update = true, .draw = T::kView}},
    {"a segment collector draws straight on",
     With(First(kUpdateReplay),
          [](PaintInputs& i) {
            // A value of 1 together with a collector still paints, while the value 2 in the second
            // row stops the paint. A buffer already exists here, so the row also shows that it is
            // dropped and no new one is made, and that partial_update brings no second target.
            i.segment_collection = 1, i.has_collector = true, i.back_context = true;
            i.back_buffer = i.partial_update = true;
          }),
     {.paint = true, .stop_double_buffering = true, .drop_buffer = true, .fill_window = true,
      .update = true, .draw = T::kView}},
    {"updates disabled draw into nothing",
     With(First(), [](PaintInputs& i) { i.updates_disabled = true; }),
     {.paint = true, .update = true, .draw = T::kNone}},
    {"a plug-in ignores disabled updates",
     With(First(), [](PaintInputs& i) { i.updates_disabled = i.runs_in_plugin = true; }),
     {.paint = true, .make_context = true, .make_buffer = true, .fill_window = true,
      .fill_buffer = true, .update = true, .draw = T::kBackBuffer, .copy = C::kBufferToWindow}},
    {"partial update on screen also draws on the window",
     With(First(), [](PaintInputs& i) { i.partial_update = i.bitmap_display = true; }),
     {.paint = true, .make_context = true, .make_buffer = true, .second_target = true,
      .fill_window = true, .fill_buffer = true, .update = true, .draw = T::kBackBuffer,
      .copy = C::kBufferToWindow}},
    {"partial update off screen does not",
     With(First(), [](PaintInputs& i) { i.partial_update = true, i.screen_output = false; }),
     {.paint = true, .make_context = true, .make_buffer = true, .fill_window = true,
      .fill_buffer = true, .update = true, .draw = T::kBackBuffer, .copy = C::kBufferToWindow}},
    {"a bitmap that could not be made",
     With(First(), [](PaintInputs& i) { i.back_context = true, i.buffer_can_be_made = false; }),
     {.paint = true, .fill_window = true, .update = true, .draw = T::kWindow}},
};

TEST(PaintPlan, EachCaseGetsItsPlan) {
  // EXPECT rather than ASSERT lets the loop go on after a failing row, and the name tells which
  // row it was.
  for (const Case& c : kCases) EXPECT_EQ(PlanPaint(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace krt
