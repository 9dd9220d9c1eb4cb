// krtview's pictures of small drawings against the peer's: each case is written by python3-ezdxf
// (drawing_cases.py beside this file), drawn by krtview's --area and by ezdxf's drawing add-on on
// the same frame at 800 x 600, and the two inks (pixels unlike the picture's corner) are held
// together by their IoU after dilation: a few pixels for line work, half the text's height for
// texts, so the stroke font and the peer's TrueType letters compare by where their lines run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/hosts/drawing_pictures.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace krt::test::pictures;

struct Case {
  const char* name;
  double frame[4];
  int dilation;   // pixels
  double least;   // IoU
  std::function<void(const Picture& ours, const Picture& peer)> also;
};

// Both pictures of a case; false (with the reason) when the peer is missing.
bool Draw(const Case& c, Picture* ours, Picture* peer, std::string* why) {
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "fidelity case";
  fs::create_directories(folder);
  const fs::path dxf = folder / (std::string(c.name) + ".dxf");
  const fs::path peer_png = folder / (std::string(c.name) + " peer.png");
  const fs::path our_png = folder / (std::string(c.name) + ".png");
  char v[4][32];
  for (int i = 0; i < 4; ++i) std::snprintf(v[i], sizeof v[i], "%.9g", c.frame[i]);
  const krt::test::ProgramOutcome made = krt::test::RunProgram(
      "/usr/bin/python3", {std::string(KRT_SOURCE_DIR) + "/tests/hosts/drawing_cases.py", c.name, dxf.string(),
                           peer_png.string(), v[0], v[1], v[2], v[3]});
  if (made.exit_code == 2 || made.exit_code < 0) {
    *why = "python3-ezdxf and python3-matplotlib are needed: " + made.out;
    return false;
  }
  EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string area = std::string(v[0]) + "," + v[1] + "," + v[2] + "," + v[3];
  const krt::test::ProgramOutcome drawn = krt::test::RunProgram(
      KRTVIEW_PATH, {dxf.string(), "--png", our_png.string(), "--size", "800x600", "--area", area}, folder.string());
  EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
  *ours = Load(our_png, c.frame);
  *peer = Load(peer_png, c.frame);
  EXPECT_TRUE(ours->ok && peer->ok) << c.name;
  return ours->ok && peer->ok;
}

// Text at height 5 in a frame 160 units wide: 25 pixels high, half of it the dilation.
constexpr int kText = 12, kLines = 3;

TEST(KitRegenFidelity, SmallDrawingsLookAsThePeerDrawsThem) {
  const std::vector<Case> cases = {
      {"hatch_island", {-30, -10, 130, 110}, kLines, 0.95,
       [](const Picture& ours, const Picture&) {
         EXPECT_EQ(ours.InkIn(30, 30, 70, 70, 3), 0) << "the island stays clear";
         EXPECT_GT(ours.InkIn(5, 5, 25, 95, 3), 0.95 * 94 * 444) << "the band round it is filled";
       }},
      {"hatch_c_ring", {-80, -60, 80, 60}, kLines, 0.9,
       [](const Picture& ours, const Picture&) {
         int inside = 0;
         for (int y = 0; y < kH; ++y)
           for (int x = 0; x < kW; ++x) {
             const double dx = (x + 0.5) / kW * 160 - 80, dy = 60 - (y + 0.5) / kH * 120;
             if (std::hypot(dx, dy) < 30 - 0.6) inside += ours.ink[static_cast<size_t>(y) * kW + x];
           }
         EXPECT_EQ(inside, 0) << "the inner disc stays clear";
       }},
      {"mtext_wrap", {-20, -10, 140, 110}, kText, 0.8, nullptr},
      {"mtext_spacing", {-20, -10, 140, 110}, kText, 0.8, nullptr},
      {"mtext_codes", {-20, -10, 140, 110}, kText, 0.8,
       [](const Picture& ours, const Picture&) {
         // "red" in palette red (255, 0, 0) somewhere; "big" reaching twice the text's height.
         int red = 0;
         for (size_t i = 0; i < ours.ink.size(); ++i)
           red += ours.rgb[3 * i] == 255 && ours.rgb[3 * i + 1] == 0 && ours.rgb[3 * i + 2] == 0;
         EXPECT_GT(red, 20);
         // The line's cap top at 50: the small letters' at 45, the big ones' above them.
         EXPECT_GT(ours.InkIn(0, 46.5, 140, 50.5, 0), 20) << "the big letters rise past the others";
       }},
      {"mtext_extrusion", {-20, -10, 140, 110}, kText, 0.8,
       [](const Picture& ours, const Picture&) {
         // From its insertion point (110, 50) along the world's x axis, upside down as seen
         // from above; nothing where the plane's own x axis would have put it.
         EXPECT_GT(ours.InkIn(108, 40, 135, 60, 0), 50) << "ink stands where the text stands";
         EXPECT_EQ(ours.InkIn(-20, -10, 100, 110, 0), 0);
       }},
      {"mtext_unicode", {-20, -10, 140, 110}, kText, 0.6,
       [](const Picture& ours, const Picture&) {
         EXPECT_GT(ours.InkIn(70, 48, 140, 56, 0), 50) << "the words after the code are drawn";
       }},
      {"mtext_columns", {-20, -10, 140, 110}, kText, 0.8,
       [](const Picture& ours, const Picture&) { EXPECT_GT(ours.InkIn(70, 60, 130, 82, 0), 100) << "the second column"; }},
      {"mtext_columns_r2000", {-20, -10, 140, 110}, kText, 0.8,
       [](const Picture& ours, const Picture&) { EXPECT_GT(ours.InkIn(70, 60, 130, 82, 0), 100) << "the second column"; }},
      {"text_flags", {-20, -10, 140, 110}, kText, 0.8, nullptr},
      {"dimension_insert", {-20, -10, 140, 110}, kLines, 0.8, nullptr},
      {"attdef_tag", {-20, -10, 140, 110}, kText, 0.8, nullptr},
      {"spline_fit", {-20, -10, 140, 110}, kLines, 0.8, nullptr},
      {"hatch_spline", {-20, -50, 140, 70}, kLines, 0.97, nullptr},
      {"leader_arrow", {-20, -10, 140, 110}, kLines, 0.5,
       [](const Picture& ours, const Picture& peer) {
         // Within one arrow size (8 units) of the tip: at least half the peer's ink there.
         EXPECT_GE(ours.InkIn(-8, -8, 8, 8, 0), peer.InkIn(-8, -8, 8, 8, 0) / 2);
       }},
      {"leader_spline", {-20, -10, 140, 110}, 10, 0.7, nullptr},
      {"mline_u", {-20, -10, 140, 110}, kLines, 0.85,
       [](const Picture& ours, const Picture&) {
         // Every element of the style: two lines cross y = 50 on each arm of the U.
         int runs = 0;
         double px = 0, py = 0;
         ours.Pixel(0, 50, &px, &py);
         const int row = static_cast<int>(py);
         for (int x = 1; x < kW; ++x)
           runs += ours.ink[static_cast<size_t>(row) * kW + x] && !ours.ink[static_cast<size_t>(row) * kW + x - 1];
         EXPECT_EQ(runs, 4);
       }},
      {"insert_off_layer", {-20, -10, 140, 110}, kLines, 0.9, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture ours, peer;
    std::string why;
    if (!Draw(c, &ours, &peer, &why)) {
      if (!why.empty()) GTEST_SKIP() << why;
      continue;
    }
    const double iou = Iou(ours, peer, c.dilation);
    std::printf("%-18s IoU %.3f (at least %.2f, %d px)\n", c.name, iou, c.least, c.dilation);
    EXPECT_GE(iou, c.least);
    if (c.also) c.also(ours, peer);
  }
}

}  // namespace
