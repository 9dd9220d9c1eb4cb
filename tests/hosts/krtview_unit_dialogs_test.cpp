// krtview answering the Working Units dialog from --dialog steps: the typed resolution's working
// area read back, and Cancel leaving the design's units as they were; and the control's "Open
// File" dialog answered the same way, which opens the typed file and remembers its folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/registry_store.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) { return krt::test::ReadWholeFile(path.string()); }

// A search held to position 0 matches the start of the line only, so the same words further along
// a line are not counted. The lines come back in output order, without their newlines.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  return lines;
}

TEST(KrtviewUnitDialogs, WorkingUnitsShowsTheTypedAreaAndCancelKeepsTheUnits) {
  const std::string design = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
  if (!fs::exists(design)) GTEST_SKIP() << "the shared test data is not here";
  // The command changes into this folder, so the script, the steps and the two output files can go
  // by short names; the process id keeps parallel runs apart.
  const fs::path folder = fs::temp_directory_path() / ("krtview-units-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The units are read once before the dialog is raised and once after it closes, which gives the
  // two lines compared at the end.
  std::ofstream(folder / "s.txt") << "GetWorkingUnitString\nKrtDialogs = 17\nGetWorkingUnitString\n";
  // The area is printed after both values are typed and before button 2 cancels, since it is the
  // typed values' result that is wanted.
  std::ofstream(folder / "d.txt") << "dialog \"Working Units\"\ntype 1003 \"12\"\ntype 1005 \"8000\"\n"
                                     "print 1007\nclick 2\n";
  const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY '" + std::string(KRTVIEW_PATH) +
                              "' '" + design + "' --script s.txt --dialog d.txt >out 2>err";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(folder / "err");
  const std::string out = ReadAll(folder / "out");
  const std::vector<std::string> area = LinesStartingWith(out, "item 1007 ");
  ASSERT_EQ(area.size(), 1u) << out;
  // The expected figure is the whole part of 2^32 / (12 * 8000) = 4294967296 / 96000 = 44739.24,
  // so both typed values must have been taken in.
  EXPECT_EQ(area[0].rfind("item 1007 \"44739 ", 0), 0u) << area[0];
  const std::vector<std::string> units = LinesStartingWith(out, "GetWorkingUnitString -> ");
  ASSERT_EQ(units.size(), 2u) << out;
  EXPECT_EQ(units[0], units[1]) << "Cancel put the units back";
  // Two equal strings could both hold the typed values; finding 10 and 1000, not 12 and 8000,
  // shows that they are the design's own.
  EXPECT_NE(units[0].find(",10,1000,"), std::string::npos) << units[0];
  // A failed ASSERT returns before this line, so the folder then stays with its out and err files.
  fs::remove_all(folder);
}

TEST(KrtviewUnitDialogs, OpenFileOpensTheTypedFileAndKeepsItsFolder) {
  const std::string design = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
  const std::string other = krt::test::TestDataFile("dgn-v7/samp15.dgn");
  if (!fs::exists(design) || !fs::exists(other)) GTEST_SKIP() << "the shared test data is not here";
  const fs::path folder = fs::temp_directory_path() / ("krtview-open-" + std::to_string(::getpid()));
  // The file to open lies in a folder that is neither the working folder nor that of the first
  // design, so the folder remembered at the end can only match through the opened file.
  const fs::path scratch = folder / "designs";
  fs::create_directories(scratch);
  fs::create_directories(folder / "config");
  // The dialog is given a copy, which leaves the shared sample out of the run.
  fs::copy_file(other, scratch / "samp15.dgn");
  std::ofstream(folder / "s.txt") << "KrtDialogs = 5\nDesignFile\n";
  std::ofstream(folder / "d.txt") << "dialog \"Open File\"\ntype 1152 \"" << (scratch / "samp15.dgn").string()
                                  << "\"\nkey Enter\n";
  // The settings go to a folder made for this test, and the same folder is named again below to
  // read them back from this process.
  const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY KRT_CONFIG_HOME='" +
                              (folder / "config").string() + "' '" + std::string(KRTVIEW_PATH) + "' '" + design +
                              "' --script s.txt --dialog d.txt >out 2>err";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(folder / "err");
  const std::string out = ReadAll(folder / "out");
  // The script's read comes last, after krtview's own put of the design it opened first.
  const std::vector<std::string> name = LinesStartingWith(out, "DesignFile -> \"");
  // Exactly one line is required, so the name compared next is the one the script read after the
  // dialog closed.
  ASSERT_EQ(name.size(), 1u) << out << ReadAll(folder / "err");
  EXPECT_EQ(name[0], "DesignFile -> \"" + (scratch / "samp15.dgn").string() + "\"");

  ::setenv("KRT_CONFIG_HOME", (folder / "config").c_str(), 1);
  // The registry store is read in this process once krtview has ended, with KRT_CONFIG_HOME
  // pointing at the folder it used. If the key cannot be opened, stored stays empty and the last
  // comparison fails.
  platform::RegistryKeyHandle* key = nullptr;
  std::string stored;
  if (platform::OpenRegistryKey(platform::RegistryRoot::kCurrentUser, "SOFTWARE\\Morvane Works\\Common", &key) ==
      platform::kRegistryOk) {
    uint32_t type = 0;
    platform::QueryRegistryValue(key, "InitialDir", 4096, &type, &stored);
    platform::CloseRegistryKey(key);
  }
  ::unsetenv("KRT_CONFIG_HOME");
  while (!stored.empty() && stored.back() == '\0') stored.pop_back();
  // The value may end in NUL bytes, which are stripped first; what remains is the folder with a
  // closing slash, which scratch itself lacks.
  EXPECT_EQ(stored, scratch.string() + "/");
  fs::remove_all(folder);
}

}  // namespace
