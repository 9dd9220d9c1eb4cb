// krtview answering the level grid from --dialog steps: a click on level 1's cell and Apply
// switch exactly that level, and the shot taken between shows the cell in its new state.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

std::set<int> LevelsOf(const std::string& line) {
  std::set<int> out;
  const size_t open = line.find('"');
  if (open == std::string::npos) return out;
  std::istringstream in(line.substr(open + 1));
  for (std::string n; std::getline(in, n, ',');)
    if (!n.empty() && n[0] != '"') out.insert(std::atoi(n.c_str()));
  return out;
}

TEST(KrtviewLevelDialogs, AClickOnLevel1AndApplySwitchExactlyLevel1) {
  const std::string design = krt::test::TestDataFile("dgn-v7/samp15.dgn");
  if (!fs::exists(design)) GTEST_SKIP() << "the shared test data is not here";
  const fs::path folder = fs::temp_directory_path() / ("krtview-levels-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  fs::copy_file(design, folder / "samp15.dgn", fs::copy_options::overwrite_existing);
  std::ofstream(folder / "s.txt") << "GetLevelString\nKrtDialogs = 9\nGetLevelString\n";
  std::ofstream(folder / "d.txt") << "dialog \"LEVELS\"\nat 2312 0.1875 0.0625\nshot l.png\nclick 67\n";
  const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY '" + std::string(KRTVIEW_PATH) +
                              "' samp15.dgn --script s.txt --dialog d.txt >out 2>err";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << krt::test::ReadWholeFile((folder / "err").string());
  const std::string out = krt::test::ReadWholeFile((folder / "out").string());
  std::vector<std::string> reads;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("GetLevelString -> ", 0) == 0) reads.push_back(line);
  ASSERT_EQ(reads.size(), 2u) << out;
  const std::set<int> before = LevelsOf(reads[0]), after = LevelsOf(reads[1]);
  std::set<int> differ;
  for (int level = 1; level < 64; ++level)
    if (before.count(level) != after.count(level)) differ.insert(level);
  EXPECT_EQ(differ, std::set<int>{1}) << out;

  // Level 1's cell is column 1 of row 0, where the step pressed; its background tells its state.
  const size_t at = out.find("item 2312 Static ");
  ASSERT_NE(at, std::string::npos) << out;
  std::istringstream fields(out.substr(at + 17));
  int x = 0, y = 0, w = 0, h = 0;
  fields >> x >> y >> w >> h;
  int pw = 0, ph = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(krt::test::ReadPng((folder / "l.png").string(), &pw, &ph, &rgb));
  // A point of the cell's background: right of its label, near its bottom.
  const int cx = x + (w / 8) * 2 - 3, cy = y + (h / 8) - 3;
  ASSERT_LT(cx, pw);
  ASSERT_LT(cy, ph);
  const size_t i = (static_cast<size_t>(cy) * static_cast<size_t>(pw) + static_cast<size_t>(cx)) * 3;
  const int want = after.count(1) ? 0 : 255;
  EXPECT_EQ(rgb[i], want);
  EXPECT_EQ(rgb[i + 1], want);
  EXPECT_EQ(rgb[i + 2], want);
  fs::remove_all(folder);
}

}  // namespace
