// A container makes a cell of a design's element in a library through krtview's script, and
// the library's bytes hold it the way the format stores library cells.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/radix50.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct StoredCell {
  std::string name;
  int header_words = 0;     // word 18 of the header
  int component_words = 0;  // the words of the complex elements that follow it
  std::vector<int> component_types;
};

// The library headers (type 1) of a design file's bytes, with what follows each.
std::vector<StoredCell> LibraryCells(const std::string& bytes) {
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  std::vector<StoredCell> cells;
  for (size_t at = 0; at + 1 < words.size() && words[at] != 0xFFFF;) {
    const int type = (words[at] >> 8) & 0x7F;
    const bool complex = (words[at] & 0x80) != 0;
    const size_t size = static_cast<size_t>(words[at + 1]) + 2;
    if (type == 1 && at + 19 < words.size()) {
      char name[7] = {};
      krt::DecodeRadix50(&words[at + 16], name, 2);
      std::string trimmed(name);
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      cells.push_back({trimmed, words[at + 18], 0, {}});
    } else if (complex && !cells.empty()) {
      cells.back().component_words += static_cast<int>(size);
      cells.back().component_types.push_back(type);
    }
    at += size;
  }
  return cells;
}

TEST(KrtviewCells, AScriptMakesACellOfTheCurrentElementInALibrary) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/smalltest.dgn");
  KRT_REQUIRE_TESTDATA(seed, "dgn-v7/seed_2d.dgn");
  const fs::path folder = fs::temp_directory_path() / ("krtview-cells-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(design, folder / "smalltest.dgn");
  fs::copy_file(seed, folder / "lib.cel");
  for (const char* name : {"smalltest.dgn", "lib.cel"})
    fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write);
  // The point conversion reads an origin only from an array that reaches three places past its
  // first value, as a container's arrays do; a bare [0,0] is refused by that rule.
  std::ofstream(folder / "calls.txt", std::ios::binary)
      << "DesignFileFunction = 4\n"
         "CellAttachLibrary \"lib.cel\"\n"
         // The position member moves an element already current in the design: the scan gives
         // it one, then the line at word 5186 is taken.
         "LocateInitScan\n"
         "LocateNextElement\n"
         "SetFilePosCurrentElement 10372\n"
         "CellCreateStart [0,0] \"TST\" \"test\"\n"
         "CellCreateStart [0,0,0,0,0] \"TST\" \"test\"\n"
         "CellCreateAddCurrentElement\n"
         "CellCreateFinish\n"
         "CellAttachLibrary \"lib.cel\"\n"
         "CellGetNumberOf\n"
         "CellGetNameByIndex 0\n";
  const fs::path out = folder / "out", err = folder / "err";
  const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY KRT_CONFIG_HOME='" +
                              folder.string() + "' '" + std::string(KRTVIEW_PATH) +
                              "' smalltest.dgn --script calls.txt --events >'" + out.string() + "' 2>'" +
                              err.string() + "'";
  const int status = std::system(command.c_str());
  const std::string printed = krt::test::ReadWholeFile(out.string());
  const std::string errors = krt::test::ReadWholeFile(err.string());
  const std::string library = krt::test::ReadWholeFile((folder / "lib.cel").string());
  fs::remove_all(folder);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
  EXPECT_NE(printed.find("CellCreateStart !! 0x800A03E9 \"could not obtain origin from parameter 1\"\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("CellCreateStart -> 0\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("CellCreateAddCurrentElement -> 0\nCellCreateFinish -> 0\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("CellGetNumberOf -> 1\nCellGetNameByIndex -> \"TST\"\n"), std::string::npos) << printed;
  const std::vector<StoredCell> cells = LibraryCells(library);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].name, "TST");
  EXPECT_GT(cells[0].component_words, 0);
  EXPECT_EQ(cells[0].header_words, 16 + cells[0].component_words);
  EXPECT_EQ(cells[0].component_types, std::vector<int>{3}) << "the line alone";
}

}  // namespace
