// A design prepared in instance 1, shown in the unit window with area fill on, its updates
// drawn straight from the files or through the view's display list, and the pictures they leave.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/result_codes.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_list.h"
#include "engine/display/redraw.h"
#include "tests/display/render_fixture.h"
#include "tests/support/element_fixtures.h"

namespace krt::test {

using Picture = std::vector<platform::ColorRef>;

class UpdateTest : public RenderTest {
 protected:
  static constexpr platform::ColorRef kOuter = platform::RgbColor(200, 0, 0);     // colour 1
  static constexpr platform::ColorRef kInner = platform::RgbColor(0, 150, 0);     // colour 2
  static constexpr platform::ColorRef kFill = platform::RgbColor(0, 0, 220);      // colour 4
  static constexpr platform::ColorRef kOtherFill = platform::RgbColor(220, 220, 0);  // colour 5

  void OpenPrepared(const DesignBuilder& b, const char* name) {
    Open(b, name);
    ASSERT_EQ(PrepareActiveDesign(kInstance), 0);
    ShowUnitWindow(view_);
    view_->Flags1 |= view_flag::kAreaFill;
    auto& colours = record_->Settings->ColorTables[kMasterColors];
    colours[0] = {0, 0, 0};
    colours[1] = {200, 0, 0};
    colours[2] = {0, 150, 0};
    colours[4] = {0, 0, 220};
    colours[5] = {220, 220, 0};
  }

  Picture Snapshot() const {
    Picture p;
    for (int y = 0; y < Canvas::kSize; ++y)
      for (int x = 0; x < Canvas::kSize; ++x) p.push_back(canvas_.At(x, y));
    return p;
  }

  // An update of the view: drawn straight from the files, or recorded (or replayed once the
  // picture is valid) through the display list.
  Picture Update(bool direct) {
    canvas_.Clear();
    record_->NoDisplayList = direct ? 1 : 0;
    RequestViewUpdate(kInstance, kUpdateFullRedraw);
    EXPECT_LE(UpdateView(kInstance, nullptr), kOpenNew);
    RequestViewUpdate(kInstance, kUpdateNone);
    record_->NoDisplayList = 0;
    return Snapshot();
  }

  // Design (x, y) is pixel (x, 100 - y).
  platform::ColorRef At(int x, int y) const { return canvas_.At(x, 100 - y); }
};

// The kinds of items a recording holds, in order, for the opcodes the passes record; a packed
// run is the run it holds.
inline std::vector<int32_t> Opcodes(const std::vector<int32_t>& items) {
  std::vector<int32_t> ops;
  for (size_t i = 0; i < items.size();) {
    const int32_t code = items[i];
    ops.push_back(!IsPackedRun(code) ? code : IsFillRun(code) ? display_op::kFillRun : display_op::kRun);
    switch (code) {
      case display_op::kPackedRun:
      case display_op::kPackedFillRun:
      case display_op::kBytePackedRun:
      case display_op::kBytePackedFillRun: i += 5 + static_cast<size_t>(items[i + 2]); break;
      case display_op::kRun:
      case display_op::kFillRun:
      case display_op::kPolygon:
      case display_op::kFilledPolygon: i += 2 + 2 * static_cast<size_t>(items[i + 1]); break;
      case display_op::kCreateRegion: i += 3 + 2 * static_cast<size_t>(items[i + 2]); break;
      case display_op::kPen: i += 4; break;
      case display_op::kFillRegion: i += 3; break;
      case display_op::kCombineRegions: i += 5; break;
      case display_op::kDeleteRegion:
      case display_op::kSelectClip:
      case display_op::kFileStart: i += 2; break;
      case display_op::kDgnMark: i += 6; break;
      case display_op::kPolygonOutline: i += 1; break;
      default:
        ADD_FAILURE() << "opcode " << code << " at " << i;
        return ops;
    }
  }
  return ops;
}

}  // namespace krt::test
