// krtview's script analyzes the line of a copy of a real design: the analyze command, a data
// point that identifies the line and one that accepts it; the container hears the analysis.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Keeps only the lines that open with the prefix and close with a quote, and returns the text
// between the quotes in the order printed: event DataReceived 58 "Level = 2" gives Level = 2.
std::vector<std::string> DataReceived(const std::string& out) {
  std::vector<std::string> lines;
  std::stringstream s(out);
  const std::string prefix = "event DataReceived 58 \"";
  for (std::string line; std::getline(s, line);)
    if (line.rfind(prefix, 0) == 0 && line.back() == '"')
      lines.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
  return lines;
}

TEST(KrtviewAnalyze, TheLineOfTheSmallTestIsAnalyzedToTheContainer) {
  KRT_REQUIRE_TESTDATA(original, "dgn-v7/smalltest.dgn");
  const fs::path folder = fs::temp_directory_path() / ("krtview-analyze-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path copy = folder / "smalltest.dgn";
  fs::copy_file(original, copy);
  const fs::path script_path = folder / "calls.txt";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // krtview reads the script.
  std::ofstream(script_path, std::ios::binary)
      << "AnalyzeElement\nSendDataPoint \"25242,60709,0\"\nSendDataPoint \"25242,60709,0\"\n";
  const fs::path out = folder / "out", err = folder / "err";
  // The configuration home is the test's own folder, so the user's settings play no part; the
  // single quotes keep paths with spaces whole for the shell.
  const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() + "' '" +
                              std::string(KRTVIEW_PATH) + "' '" + copy.string() + "' --script '" +
                              script_path.string() + "' --events >'" + out.string() + "' 2>'" +
                              err.string() + "'";
  const int status = std::system(command.c_str());
  const std::string printed = krt::test::ReadWholeFile(out.string()), errors = krt::test::ReadWholeFile(err.string());
  // The output is already in memory, so the folder goes before the first assertion that could
  // leave the test early.
  fs::remove_all(folder);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
  const std::vector<std::string> lines = DataReceived(printed);
  ASSERT_EQ(lines.size(), 25u) << printed;
  EXPECT_EQ(lines[0], "Type 3 1 of 1");
  EXPECT_EQ(lines[2], "Level = 2");
  EXPECT_EQ(lines[3], "Color = 83 Weight = 0 Style = 0");
  EXPECT_EQ(lines[23], "25562,57218");
  EXPECT_EQ(lines[24], "25242,60709");
  EXPECT_NE(printed.find("event KrtCommandDone 58"), std::string::npos) << printed;
}

}  // namespace
