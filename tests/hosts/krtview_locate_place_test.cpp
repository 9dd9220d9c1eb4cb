// krtview's script walks a copy of a real design with the locate scan, places a line into it,
// opens it again and finds that line among the others.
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

// The number of lines the scan found in each pass: the results of LocateNextElement up to the
// first that is not 0.
std::vector<int> FoundPerPass(const std::string& out) {
  std::vector<int> passes;
  bool counting = false;
  std::stringstream s(out);
  for (std::string line; std::getline(s, line);) {
    if (line == "LocateInitScan -> 0") {
      passes.push_back(0);
      counting = true;
    } else if (counting && line == "LocateNextElement -> 0") {
      ++passes.back();
    } else if (line.rfind("LocateNextElement -> ", 0) == 0) {
      counting = false;
    }
  }
  return passes;
}

TEST(KrtviewLocatePlace, APlacedLineIsFoundByTheScanOfTheReopenedCopy) {
  KRT_REQUIRE_TESTDATA(original, "dgn-v7/smalltest.dgn");
  const fs::path folder = fs::temp_directory_path() / ("krtview-locate-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path copy = folder / "smalltest.dgn";
  fs::copy_file(original, copy);

  std::string scan = "LocateSetSearchCriteria \"TYPE=3\"\nLocateInitScan\n";
  for (int i = 0; i < 30; ++i) scan += "LocateNextElement\n";
  const std::string script = "DesignFile = \"" + copy.string() + "\"\nDesignFileFunction = 4\n" + scan +
                             "PlaceLineByUors \"1000, 2000, 3000, 4000\"\n"
                             "DesignFileFunction = 2\nDesignFileFunction = 4\n" +
                             scan;
  const fs::path script_path = folder / "calls.txt";
  std::ofstream(script_path, std::ios::binary) << script;
  const fs::path out = folder / "out", err = folder / "err";
  const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() + "' '" +
                              std::string(KRTVIEW_PATH) + "' --script '" + script_path.string() + "' --allow '" +
                              folder.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  const std::string printed = krt::test::ReadWholeFile(out.string()), errors = krt::test::ReadWholeFile(err.string());
  fs::remove_all(folder);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
  EXPECT_NE(printed.find("PlaceLineByUors -> 0\n"), std::string::npos) << printed;
  const std::vector<int> passes = FoundPerPass(printed);
  ASSERT_EQ(passes.size(), 2u) << printed;
  EXPECT_GT(passes[0], 0);
  EXPECT_LT(passes[1], 30);
  EXPECT_EQ(passes[1], passes[0] + 1) << printed;
}

}  // namespace
