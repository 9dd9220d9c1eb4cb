// Every primitive the real files of the shared test data draw, as a recording sink logs them,
// against a table; and each line of those files checked against the ends its element stores.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/file_settings.h"
#include "engine/display/display_codes.h"
#include "engine/display/design_viewing.h"
#include "engine/geometry/field_codecs.h"
#include "tests/display/render_fixture.h"
#include "tests/support/primitive_trace.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::TracedPrimitive;

class PrimitiveTrace : public test::RenderTest {
 protected:
  // The file opened and fitted into the 100 x 100 canvas, and its primitives traced.
  std::vector<TracedPrimitive> Trace(const std::string& path) {
    EXPECT_EQ(AllocateInstance(), kInstance);
    EXPECT_EQ(OpenInstance(kInstance, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr),
              kInstance);
    record_ = GetInstanceRecord(kInstance);
    if (!record_) return {};
    record_->CurrentView = 0;
    record_->Settings->ColorTables[kDrawingColors][0] = {0, 0, 0};  // white on white otherwise
    view_ = record_->Views[0].get();
    FitDesignToWindow(kInstance, test::Canvas::kSize, test::Canvas::kSize);
    view_->Dc = canvas_.dc();
    test::PrimitiveTrace trace;
    EXPECT_EQ(Scan(), kScanDone);
    return trace.Log();
  }

  // A design point as the view's mapping puts it on a pixel.
  std::pair<int32_t, int32_t> Pixel(double x, double y) const {
    return {static_cast<int32_t>((x - view_->WindowArea[0]) * view_->XScale),
            static_cast<int32_t>(view_->PixelHeight - (y - view_->WindowArea[1]) * view_->YScale)};
  }
};

struct FileCase {
  const char* file;
  std::vector<TracedPrimitive> primitives;
};

// Kind, points, first pixel, last pixel, colour, pen width; in the order the scan draws them.
const FileCase kFiles[] = {
    {"smalltest.dgn",
     {// "Demo Text" in font 3's stand-in face: one polyline a stroke
      {'P', 2, 8, 43, 8, 53, 0x0, 0}, {'P', 12, 8, 43, 8, 53, 0x0, 0},
      {'P', 17, 18, 49, 24, 52, 0x0, 0}, {'P', 2, 26, 47, 26, 53, 0x0, 0},
      {'P', 7, 26, 48, 32, 53, 0x0, 0}, {'P', 7, 32, 48, 39, 53, 0x0, 0},
      {'P', 17, 44, 47, 44, 47, 0x0, 0}, {'P', 2, 63, 43, 63, 53, 0x0, 0},
      {'P', 2, 59, 43, 67, 43, 0x0, 0}, {'P', 16, 67, 49, 74, 52, 0x0, 0},
      {'P', 2, 76, 47, 82, 53, 0x0, 0}, {'P', 2, 82, 47, 76, 53, 0x0, 0},
      {'P', 5, 85, 43, 88, 53, 0x0, 0}, {'P', 2, 84, 47, 87, 47, 0x0, 0},
      {'P', 91, 95, 50, 95, 50, 0x0, 0},  // the ellipse, closed
      {'F', 5, 45, 62, 45, 62, 0xb4, 0},  // the shape, filled in the element's colour
      {'S', 2, 26, 38, 25, 35, 0xb4, 0}}},  // the line
    {"out.dgn",
     {{'S', 2, 18, 72, 19, 8, 0xff, 0},
      {'P', 3, 18, 66, 50, 71, 0xff, 0},
      {'P', 55, 7, 77, 15, 66, 0xff, 0},
      {'S', 2, 18, 72, 18, 72, 0xff, 0},
      {'S', 2, 18, 72, 0, 73, 0xff, 0},   // two texts under 2 pixels high: a line each
      {'S', 2, 18, 72, 22, 54, 0xff, 0},
      {'F', 6, 69, 21, 57, 71, 0xffff00, 0},  // a fill colour of its own: the inside, then
      {'O', 6, 69, 21, 57, 71, 0xff, 0},      // the outline in the element's colour
      {'P', 3, 69, 21, 69, 71, 0xff, 0},
      {'P', 3, 57, 33, 57, 71, 0xff, 0},
      {'P', 3, 63, 27, 63, 71, 0xff, 0},
      {'P', 3, 50, 40, 50, 71, 0xff, 0}}},
};

TEST_F(PrimitiveTrace, RealFilesDrawTheirTableOfPrimitives) {
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.file);
    KRT_REQUIRE_TESTDATA(path, std::string("dgn-v7/") + c.file);
    const std::vector<TracedPrimitive> log = Trace(path);
    EXPECT_EQ(log, c.primitives);
    // Each unfilled line of the file is one primitive from one stored end to the other.
    const std::vector<uint16_t> w = test::ReadFileWords(path);
    int lines = 0;
    for (size_t at = 0; at + 1 < w.size() && w[at] != 0xFFFF; at += w[at + 1] + 2u) {
      const uint16_t* e = &w[at];
      if (((e[0] >> 8) & 0x7F) != 3 || (e[0] & 0x80) || at + e[1] + 2 > w.size()) continue;
      ++lines;
      const auto a = Pixel(GetElementLong(e, 18), GetElementLong(e, 20));
      const auto b = Pixel(GetElementLong(e, 22), GetElementLong(e, 24));
      bool found = false;
      for (const TracedPrimitive& p : log) {
        const std::pair<int32_t, int32_t> first{p.first_x, p.first_y}, last{p.last_x, p.last_y};
        found = found || (first == a && last == b) || (first == b && last == a);
      }
      EXPECT_TRUE(found) << "line at word " << at;
    }
    EXPECT_GT(lines, 0);
    Close();
  }
}

}  // namespace
}  // namespace krt
