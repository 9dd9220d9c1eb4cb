// A container's key-ins reach the macro interpreter through krtview's script: an assignment
// the built-in key-ins do not know, a print to the host, and a program file that exercises
// the language and writes what it computed to a file unit.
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

// Splits at line ends. A newline at the end of the text adds no empty last entry, so a file closed
// with a newline compares equal to a plain list of its lines; empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

TEST(KrtviewMacro, KeyinsAndAProgramFileRunThroughTheScript) {
  KRT_REQUIRE_TESTDATA(original, "dgn-v7/smalltest.dgn");
  const fs::path folder = fs::temp_directory_path() / ("krtview-macro-" + std::to_string(::getpid()));
  // A process id can come round again, and copy_file below, given no overwrite option, fails on a
  // file left by an earlier run.
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(original, folder / "smalltest.dgn");
  // Writes to unit 1 without opening it, so the program must include it between its own open and
  // close.
  std::ofstream(folder / "inc.bas", std::ios::binary) << "p #1, \"included\"\n";
  // The minus that ends a line joins it to the next: (2 + 3) * 4 gives 20, not a negative number.
  std::ofstream(folder / "prog.bas", std::ios::binary)
      << "open #1, \"out.txt\"\n"
         "p #1, 2 + 3 * 4\n"
         "p #1, (2 + 3) * -\n4\n"
         "p #1, 7 / 2\n"
         "p #1, 7.0 / 2\n"
         "p #1, \"ab\" * 3\n"
         "p #1, \"banana\" - \"an\"\n"
         "dim ia(3)\n"
         "for i = 1 to 3\n"
         "ia(i) = i\n"
         "next\n"
         "p #1, ia(1), ia(2), ia(3)\n"
         "s$ = \"\"\n"
         "for i = 3 to 1 step -1\n"
         "s$ = s$ + \" \" + stri$(ia(i))\n"
         "next\n"
         "p #1, mid$(s$, 2, 10)\n"
         "k = 0\n"
         "dowhile k < 4\n"
         "k = k + 1\n"
         "endwhile\n"
         "if k = 1 then\n"
         "p #1, \"one\"\n"
         "elseif k = 4 then\n"
         "p #1, \"four\"\n"
         "else\n"
         "p #1, \"other\"\n"
         "endif\n"
         "select k\n"
         "case 3\n"
         "p #1, \"case three\"\n"
         "case 4\n"
         "p #1, \"case four\"\n"
         "endselect\n"
         "#IF DEBUG\n"
         "p #1, \"debug before define\"\n"
         "#ENDIF\n"
         "#DEFINE DEBUG\n"
         "#IF DEBUG\n"
         "p #1, \"debug\"\n"
         "#ENDIF\n"
         "#INCLUDE 'inc.bas'\n"
         "close #1\n";
  // The assignment comes first so that the plain ActiveLevel read after it shows 5, the value
  // computed by the macro.
  std::ofstream(folder / "calls.txt", std::ios::binary)
      << "SendKeyin \"ActiveLevel = 2 + 3\"\n"
         "ActiveLevel\n"
         "SendKeyin \"p \\\"a\\\", 1, 2.5\"\n"
         "SendKeyin \"@prog.bas\"\n";
  const fs::path out = folder / "out", err = folder / "err";
  // The cd matters: the design, calls.txt, prog.bas, inc.bas and out.txt are all named relative to
  // the folder.
  const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY KRT_CONFIG_HOME='" +
                              folder.string() + "' '" + std::string(KRTVIEW_PATH) +
                              "' smalltest.dgn --script calls.txt --events >'" + out.string() + "' 2>'" +
                              err.string() + "'";
  const int status = std::system(command.c_str());
  // All results are read before the folder goes, and it goes before the first ASSERT, which would
  // return and leave it behind.
  const std::string printed = krt::test::ReadWholeFile(out.string());
  const std::string errors = krt::test::ReadWholeFile(err.string());
  const std::string written = krt::test::ReadWholeFile((folder / "out.txt").string());
  fs::remove_all(folder);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
  EXPECT_NE(printed.find("ActiveLevel -> 5\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("event KrtError 333 \"a 1 2.5000\"\n"), std::string::npos) << printed;
  // Integer 7 / 2 drops the fraction, and the string minus takes out both "an" of "banana". The
  // countdown builds " 3 2 1", whose leading blank mid$ skips by starting at 2. The first DEBUG
  // block prints nothing, as the name is not yet defined.
  const std::vector<std::string> expected = {"14", "20", "3", "3.5000", "ababab", "ba", "1 2 3",
                                             "3 2 1", "four", "case four", "debug", "included"};
  EXPECT_EQ(Lines(written), expected) << printed << errors;
}

}  // namespace
