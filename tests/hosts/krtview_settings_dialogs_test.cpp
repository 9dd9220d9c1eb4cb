// krtview answering the text search, hatch and dimension settings dialogs from --dialog steps:
// a text of the design found and a made-up one not, the typed hatch angle read back through the
// control, and centimetres as secondary units giving the label "cm".
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  return lines;
}

class KrtviewSettingsDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    design_ = krt::test::TestDataFile("dgn-v7/tag.dgn");
    if (!fs::exists(design_)) GTEST_SKIP() << "the shared test data is not here";
    folder_ = fs::temp_directory_path() / ("krtview-settings-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  // krtview's output for the script and the steps, headless.
  std::string Run(const std::string& script, const std::string& steps) {
    std::ofstream(folder_ / "s.txt") << script;
    std::ofstream(folder_ / "d.txt") << steps;
    const std::string command = "cd '" + folder_.string() + "' && env -u DISPLAY '" + std::string(KRTVIEW_PATH) +
                                "' '" + design_ + "' --script s.txt --dialog d.txt >out 2>err";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << krt::test::ReadWholeFile((folder_ / "err").string());
    return krt::test::ReadWholeFile((folder_ / "out").string());
  }
  std::string design_;
  fs::path folder_;
};

TEST_F(KrtviewSettingsDialogs, TextSearchFindsTheDesignsTextAndNotAMadeUpOne) {
  // "286M" begins the text of the design's first text element.
  const std::string out = Run("KrtDialogs = 24\n",
                              "dialog \"Text Search\"\ntype 801 \"286M\"\nclick 401\nprint 22222\n"
                              "type 801 \"qqqnotthere\"\nclick 401\nprint 22222\n");
  EXPECT_EQ(LinesStartingWith(out, "item 22222 "),
            (std::vector<std::string>{"item 22222 \"Text Found\"", "item 22222 \"Text NOT Found\""}))
      << out;
}

TEST_F(KrtviewSettingsDialogs, TheTypedHatchAngleIsTheControls) {
  const std::string out = Run("KrtDialogs = 7\nActiveHatchAngle\n", "dialog \"Hatching Parameters\"\ntype 101 \"30\"\n");
  EXPECT_EQ(LinesStartingWith(out, "ActiveHatchAngle -> "), std::vector<std::string>{"ActiveHatchAngle -> 30"}) << out;
}

TEST_F(KrtviewSettingsDialogs, CentimetresAsSecondaryUnitsLabelCm) {
  const std::string out = Run("DimPrimaryUnits = 0\nKrtDialogs = 30\nDimPrimaryUnits\n",
                              "dialog \"Dimension Settings\"\nselect 376 4\nclick 7407\nselect 7410 1\n"
                              "print 7419\nclick 2\n");
  EXPECT_EQ(LinesStartingWith(out, "item 7419 "), std::vector<std::string>{"item 7419 \"cm\""}) << out;
  const std::vector<std::string> units = LinesStartingWith(out, "DimPrimaryUnits -> ");
  ASSERT_FALSE(units.empty()) << out;
  EXPECT_EQ(units.back(), "DimPrimaryUnits -> 0") << "Cancel kept the units";
}

}  // namespace
