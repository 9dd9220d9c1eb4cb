// A design whose current view draws design (0, 0)-(100, 100) one pixel a unit into a window
// canvas and a back buffer canvas, on a black background.
#pragma once

#include "engine/core/file_settings.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "platform/gdi/gdi.h"
#include "tests/elements/current_element_fixture.h"
#include "tests/support/canvas.h"

namespace krt::test {

inline constexpr platform::ColorRef kBlack = platform::RgbColor(0, 0, 0);

// Tests derived from this fixture can draw and read pixels back from either canvas. The base SetUp
// and OpenDesign must come first, since they supply the record and the view configured here; view_
// is borrowed from that record.
class CurrentElementEdit : public CurrentElementTest {
 protected:
  void SetUp() override {
    CurrentElementTest::SetUp();
    ASSERT_TRUE(OpenDesign(false, "edit.dgn"));
    InstanceRecord* r = Record();
    r->CurrentView = 0;
    r->BackgroundColor = kBlack;
    view_ = r->Views[0].get();
    ASSERT_NE(view_, nullptr);
    view_->State() = ViewState{};
    view_->WindowArea[3] = view_->WindowArea[4] = Canvas::kSize;
    view_->PixelWidth = view_->PixelHeight = Canvas::kSize;
    view_->PixelRect[2] = view_->PixelRect[3] = Canvas::kSize;
    view_->XScale = view_->YScale = 1;
    view_->Dc = window_.dc();
    view_->BackBufferContext = back_.dc();
    view_->FixedContext = 1;
    auto& colours = r->Settings->ColorTables[kDrawingColors];
    // White, red and the green highlight are easy to tell apart on black, so a pixel shows how it
    // was drawn.
    colours[0] = {255, 255, 255};
    colours[1] = {255, 0, 0};
    Engine().dialogs.options.HighlightColor = platform::RgbColor(0, 200, 0);
    CollectFileViews(kInstance);
  }
  // The back buffer context belongs to back_, so the view must let go of it before the base
  // fixture tears the instance down.
  void TearDown() override {
    if (InstanceRecord* r = GetInstanceRecord(kInstance))
      for (auto& v : r->Views) {
        ReleasePenOfView(v.get());
        if (v) v->BackBufferContext = {};
      }
    CurrentElementTest::TearDown();
  }
  // A horizontal line at height y (pixel row 100 - y) from x1 to x2.
  int Line(int x1, int x2, int y, int colour = 0) {
    ElementSpec s;
    s.type = 3;
    s.range = {x1, y, 0, x2, y, 0};
    s.body.assign(8, 0);
    DesignBuilder::PutLong(s.body, 0, x1);
    DesignBuilder::PutLong(s.body, 2, y);
    DesignBuilder::PutLong(s.body, 4, x2);
    DesignBuilder::PutLong(s.body, 6, y);
    s.colour = colour;
    return AppendSpec(s);
  }
  ViewRecord* view_ = nullptr;
  Canvas window_, back_;
};

}  // namespace krt::test
