// krtview answering the "User Options" and "Settings" dialogs from --dialog steps: the printer
// weight typed on its page reaches the control's member, the screen weight's sample is drawn by
// the renderer into the shot, and the settings' colour text and justification cell reach the
// control's members.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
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

// Matches only at the start of a line and keeps the order of the output. Comparing the result with
// a one-element vector therefore checks the text and also that the line was printed exactly once.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  return lines;
}

struct KrtviewRun {
  int status = -1;
  std::string out, err;
};

// Runs in the folder itself, so s.txt, d.txt and any shot named in the steps are relative to it.
// Both streams are temporaries, closed at the end of their statements, so the files are complete
// before the command starts.
KrtviewRun RunKrtview(const fs::path& folder, const std::string& design, const std::string& script,
               const std::string& steps) {
  std::ofstream(folder / "s.txt") << script;
  std::ofstream(folder / "d.txt") << steps;
  const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY '" + std::string(KRTVIEW_PATH) + "' '" +
                              design + "' --script s.txt --dialog d.txt >out 2>err";
  KrtviewRun r;
  const int status = std::system(command.c_str());
  // A process ended by a signal has no exit status. It is reported as -1, which no ASSERT_EQ
  // against 0 can take for success.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = krt::test::ReadWholeFile((folder / "out").string());
  r.err = krt::test::ReadWholeFile((folder / "err").string());
  return r;
}

class KrtviewUserDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    design_ = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
    if (!fs::exists(design_)) GTEST_SKIP() << "the shared test data is not here";
    folder_ = fs::temp_directory_path() / ("krtview-user-dialogs-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp. The path is still empty then, and nothing is
    // removed.
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  std::string design_;
  fs::path folder_;
};

TEST_F(KrtviewUserDialogs, PrinterWeightTypedOnItsPageAndTheScreenWeightsSample) {
  const KrtviewRun r = RunKrtview(folder_, design_, "KrtDialogs = 15\nLineWidthGetPrintPixels 5\n",
                           "dialog \"User Options\"\nselect 376 7\nselect 351 31\nshot w.png\nselect 376 10\n"
                           "select 351 5\ntype 352 \"3\"\nkey Enter\nprint 351\nclick 2\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(LinesStartingWith(r.out, "LineWidthGetPrintPixels -> "),
            std::vector<std::string>{"LineWidthGetPrintPixels -> 3"})
      << r.out;
  EXPECT_EQ(LinesStartingWith(r.out, "item 351 5 "), std::vector<std::string>{"item 351 5 \"5    3\""});

  // The shot lists item 350's box; inside it the sample: black but for one light run rising from
  // the lower-left quarter to the upper-right one, 15 pixels thick (WEIGHTPIXELS[31]).
  const std::vector<std::string> box = LinesStartingWith(r.out, "item 350 ");
  // Must stop here on a count other than one, since the next line indexes box[0]. Its substr(9)
  // drops "item 350 ", leaving the class and the four box numbers.
  ASSERT_EQ(box.size(), 1u) << r.out;
  std::istringstream in(box[0].substr(9));
  std::string cls;
  int x = 0, y = 0, w = 0, h = 0;
  in >> cls >> x >> y >> w >> h;
  int pw = 0, ph = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(krt::test::ReadPng((folder_ / "w.png").string(), &pw, &ph, &rgb));
  // The sampled columns reach down to w / 4 - 10, which is not negative from a width of 40 on. The
  // two checks below keep the box inside the picture, because light() indexes the pixels without a
  // bounds check.
  ASSERT_GT(w, 40);
  ASSERT_LE(x + w, pw);
  ASSERT_LE(y + h, ph);
  auto light = [&](int px, int py) {
    const size_t at = (static_cast<size_t>(py) * static_cast<size_t>(pw) + static_cast<size_t>(px)) * 3;
    return rgb[at] + rgb[at + 1] + rgb[at + 2] > 3 * 128;
  };
  // Gives the number of light pixels in one column and their mean row counted from the box's top,
  // or -1 when there are none. Two rows at the top and bottom are left out.
  auto column = [&](int cx) {
    int n = 0, sum = 0;
    for (int py = y + 2; py < y + h - 2; ++py)
      if (light(x + cx, py)) {
        ++n;
        sum += py - y;
      }
    return std::pair<int, double>{n, n ? static_cast<double>(sum) / n : -1};
  };
  EXPECT_FALSE(light(x + 3, y + 3)) << "the box is black";
  for (int cx : {3, w / 4 - 10, 3 * w / 4 + 10, w - 4}) EXPECT_EQ(column(cx).first, 0) << cx;
  // Rows count downward, so a run rising to the right has a falling mean row. With w = 120 these
  // are columns 38, 60 and 82, inside the run, while 3, 20, 100 and 116 above must be dark.
  const auto low = column(w / 4 + 8), mid = column(w / 2), high = column(3 * w / 4 - 8);
  EXPECT_GT(low.second, mid.second) << "the run rises to the right";
  EXPECT_GT(mid.second, high.second);
  EXPECT_NEAR(mid.second, h / 2.0, 3);
  // A vertical cut through a sloping band is longer than its thickness by hypot(w, h) / w. For a
  // box of 80 by 60 that is 15 * 100 / 80 = 18.75 pixels.
  EXPECT_NEAR(mid.first, 15 * std::hypot(w, h) / w, 2) << "15 pixels across the slope";
}

TEST_F(KrtviewUserDialogs, SettingsColourTextAndJustificationCellReachTheMembers) {
  const KrtviewRun r = RunKrtview(folder_, design_, "KrtDialogs = 14\nActiveColor\nActiveJustification\n",
                           "dialog \"Settings\"\ntype 313 \"300\"\nat 12983 0.5 0.83\nprint 676\nclick 3231\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The 300 typed into item 313 is expected back as 255, both in this text and in the member read
  // by the script.
  EXPECT_EQ(LinesStartingWith(r.out, "item 676 "), std::vector<std::string>{"item 676 \"Color # 255\""}) << r.out;
  EXPECT_EQ(LinesStartingWith(r.out, "ActiveColor -> "), std::vector<std::string>{"ActiveColor -> 255"});
  EXPECT_EQ(LinesStartingWith(r.out, "ActiveJustification -> "), std::vector<std::string>{"ActiveJustification -> 8"});
}

}  // namespace
