// krtview answering the key-in, view rotation and locks dialogs from --dialog steps, headless:
// Enter runs the typed key-in and empties the field, a preset shows its angles, and a snap mode
// chosen in the locks dialog is what the dialog shows when it opens again.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Searching backwards from position 0 can only match at the start, which makes rfind a prefix
// test. The whole lines come back in order, so comparing with a one-element vector also proves
// that no second line was printed.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  return lines;
}

class KrtviewViewDialogs : public ::testing::Test {
 protected:
  void TearDown() override {
    // The folder is still unset when a test is skipped before its first Run.
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  // krtview over a copy of the design with the script and the steps; its output.
  std::string Run(const std::string& design, const std::string& script, const std::string& steps) {
    // The process id keeps test processes running side by side apart. Repeated runs within one
    // test share the folder and overwrite its files.
    folder_ = fs::temp_directory_path() / ("krtview-viewdlg-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    const fs::path copy = folder_ / fs::path(design).filename();
    fs::copy_file(design, copy, fs::copy_options::overwrite_existing);
    // The unnamed streams close at the end of their statements, so both files are complete before
    // the command starts.
    std::ofstream(folder_ / "s.txt") << script;
    std::ofstream(folder_ / "d.txt") << steps;
    const std::string command = "cd '" + folder_.string() + "' && env -u DISPLAY KRT_CONFIG_HOME='" +
                                folder_.string() + "' '" + std::string(KRTVIEW_PATH) + "' '" + copy.string() +
                                "' --script s.txt --dialog d.txt >out 2>err";
    const int status = std::system(command.c_str());
    // An EXPECT, as the fatal ASSERT macros only work in functions returning void.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << krt::test::ReadWholeFile((folder_ / "err").string());
    return krt::test::ReadWholeFile((folder_ / "out").string());
  }
  fs::path folder_;
};

TEST_F(KrtviewViewDialogs, EnterInTheKeyinRunsTheLineAndEmptiesTheField) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/smalltest.dgn");
  // The script asks for the active level only after its wait, so the 5 typed in the dialog has to
  // show in the answer.
  const std::string out = Run(design, "KrtDialogs = 31\nwait 300\nActiveLevel\n",
                              "dialog \"Keyin\"\ntype 1094 \"lv=5\"\nkey Enter\nprint 1094\n");
  EXPECT_EQ(LinesStartingWith(out, "item 1094 "), std::vector<std::string>{"item 1094 \"\""}) << out;
  EXPECT_EQ(LinesStartingWith(out, "ActiveLevel -> "), std::vector<std::string>{"ActiveLevel -> 5"}) << out;
}

TEST_F(KrtviewViewDialogs, RotationPresetsShowTheirXAngleInAThreeDDesign) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/seed_3d.dgn");
  // Each pair is a preset's row and the X angle expected for it, checked in a krtview process of
  // its own.
  for (const auto& [row, shown] : {std::pair<int, const char*>{2, "item 101 \"270.000\""},
                                   std::pair<int, const char*>{6, "item 101 \"305.265\""}}) {
    const std::string out = Run(design, "KrtDialogs = 25\nwait 300\n",
                                "dialog \"ViewRotDlgBox\"\nselect 10586 " + std::to_string(row) + "\nprint 101\n");
    EXPECT_EQ(LinesStartingWith(out, "item 101 "), std::vector<std::string>{shown}) << out;
  }
}

TEST_F(KrtviewViewDialogs, TheLocksDialogStoresTheSnapModeAtOnce) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/smalltest.dgn");
  // The dialog is asked for twice and each block of steps answers one showing. Only the second
  // block prints, so the mode it reports must have outlived the first dialog.
  const std::string out = Run(design, "KrtDialogs = 34\nwait 300\nKrtDialogs = 34\nwait 300\n",
                              "dialog \"LocksDlgBox\"\nselect 101 1\nclick 2\n"
                              "dialog \"LocksDlgBox\"\nprint 101\n");
  const std::vector<std::string> shown = LinesStartingWith(out, "item 101 sel ");
  EXPECT_EQ(shown, std::vector<std::string>{"item 101 sel 1"}) << out;
}

}  // namespace
