// krtview --png through the control over the shared design files: every one renders, and damaged
// copies end with exit 0 or 1, a message naming the file for 1, never a crash or a sanitizer report.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct Rendering {
  int exit_code = -1;
  std::string err;
};

Rendering Render(const fs::path& design, const fs::path& png, const std::string& environment = "",
                 const std::string& arguments = "") {
  const fs::path err = png.string() + ".err";
  // A sanitizer report must not pass for the viewer's own exit 1.
  const std::string command = "env -u DISPLAY " + environment +
                              " ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=halt_on_error=1:exitcode=87 '" +
                              std::string(KRTVIEW_PATH) + "' '" + design.string() + "' --png '" + png.string() +
                              "' --size 200x150 " + arguments + " 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  Rendering r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = krt::test::ReadWholeFile(err.string());
  return r;
}

TEST(KrtviewPictures, EveryDesignFileRendersAndDamagedCopiesEndCleanly) {
  const std::string folder = krt::test::TestDataFile("dgn-v7");
  if (folder.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7";
  const fs::path scratch = fs::path(krt::test::ScratchDir()) / "pictures";
  fs::create_directories(scratch);
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".dgn") continue;
    const std::string name = entry.path().stem().string();
    const fs::path png = scratch / (name + ".png");
    const Rendering whole = Render(entry.path(), png);
    EXPECT_EQ(whole.exit_code, 0) << name << ": " << whole.err;
    EXPECT_TRUE(fs::exists(png)) << name;

    const std::string bytes = krt::test::ReadWholeFile(entry.path().string());
    // Cut inside an element, with a lying length where there is room for one, and cut in the end word.
    for (size_t cut : {bytes.size() / 2, bytes.size() - 3}) {
      if (cut >= bytes.size()) continue;
      std::string damaged = bytes.substr(0, cut);
      if (cut > 1600) damaged[1540] = static_cast<char>(0xFF);  // an element length that lies
      const fs::path copy = scratch / (name + "-" + std::to_string(cut) + ".dgn");
      std::ofstream(copy, std::ios::binary) << damaged;
      const fs::path out = scratch / (name + "-" + std::to_string(cut) + ".png");
      const Rendering r = Render(copy, out);
      EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << copy << " exit " << r.exit_code << ": " << r.err;
      if (r.exit_code == 1) {
        EXPECT_NE(r.err.find("cannot show " + copy.string()), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << "nothing is written for " << copy;
      }
    }
  }
}

// The engine's messages reach the container as events, and krtview writes each as one line:
// a font that no file serves is named once, however many texts ask for it.
TEST(KrtviewPictures, EachMessageTheEngineShowsIsOneLineOnStderr) {
  const std::string design = krt::test::TestDataFile("dgn-v7/samp15.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/samp15.dgn";
  const fs::path fonts = fs::path(krt::test::ScratchDir()) / "no-fonts";
  fs::create_directories(fonts);
  // An area where its texts are large enough to be drawn with their font.
  const Rendering r = Render(design, fonts.parent_path() / "samp15-messages.png", "FONTPATH='" + fonts.string() + "'",
                             "--area -1950265000,-2000750000,-1950205000,-2000705000");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "krtview: cannot open Fontfile " + fonts.string() + "/font50.fon\n");
}

// The project's line-style sample: every line of "DEMODASH" (one dash of 6 in every 10 master
// units, from samples/DEMODASH.ls beside the design) shows as separate dashes.
TEST(KrtviewPictures, TheLineStyleSampleShowsEveryLineAsDashes) {
  const fs::path design = fs::path(KRT_SOURCE_DIR) / "samples" / "linestyles.dgn";
  const fs::path png = fs::path(krt::test::ScratchDir()) / "linestyles.png";
  const Rendering r = Render(design, png, "", "--area 0,0,1200000,1000000");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(krt::test::ReadPng(png.string(), &w, &h, &rgb));
  auto lit = [&](int x, int y) {
    const size_t at = 3 * (static_cast<size_t>(y) * w + x);
    return rgb[at] != rgb[0] || rgb[at + 1] != rgb[1] || rgb[at + 2] != rgb[2];
  };
  int dashed_rows = 0, inked_rows = 0;
  for (int y = 0; y < h; ++y) {
    int count = 0, runs = 0;
    for (int x = 0; x < w; ++x) {
      if (!lit(x, y)) continue;
      ++count;
      if (x == 0 || !lit(x - 1, y)) ++runs;
    }
    if (count == 0) continue;
    ++inked_rows;
    const double share = static_cast<double>(count) / w;
    EXPECT_TRUE(share >= 0.15 && share <= 0.9 && runs >= 5)
        << "row " << y << ": " << count << " of " << w << " lit in " << runs << " runs";
    if (runs >= 5) ++dashed_rows;
  }
  EXPECT_GE(dashed_rows, 5) << "one row of dashes for each of the five lines";
  EXPECT_EQ(dashed_rows, inked_rows);
}

}  // namespace
