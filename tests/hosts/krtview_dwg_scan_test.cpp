// krtview's script walks a real R2000 drawing with the Locate scan: the model space's entities
// come in the order a DXF reader gives its twin's, each with the kit's own kind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The kinds LocateGetElementType printed after each LocateNextElement that gave 0, and the
// first result that was not 0.
struct Walk {
  std::vector<int> kinds;
  int end = 0;
};

Walk WalkOf(const std::string& printed) {
  Walk w;
  std::stringstream s(printed);
  bool found = false;
  for (std::string line; std::getline(s, line);) {
    if (line.rfind("LocateNextElement -> ", 0) == 0) {
      int rc = std::atoi(line.c_str() + 21);
      found = rc == 0;
      if (!found && w.end == 0) w.end = rc;
    } else if (found && line.rfind("LocateGetElementType -> ", 0) == 0) {
      w.kinds.push_back(std::atoi(line.c_str() + 24));
    }
  }
  return w;
}

Walk ScanWithKrtview(const std::string& drawing) {
  const fs::path folder = fs::temp_directory_path() / ("krtview-dwgscan-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::string script = "DesignFile = \"" + drawing + "\"\nDesignFileFunction = 1\nLocateInitScan\n";
  for (int i = 0; i < 8; ++i) script += "LocateNextElement\nLocateGetElementType\n";
  const fs::path script_path = folder / "calls.txt";
  std::ofstream(script_path, std::ios::binary) << script;
  const fs::path out = folder / "out", err = folder / "err";
  const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() + "' '" +
                              std::string(KRTVIEW_PATH) + "' --script '" + script_path.string() +
                              "' >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  const std::string printed = krt::test::ReadWholeFile(out.string());
  const std::string errors = krt::test::ReadWholeFile(err.string());
  fs::remove_all(folder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
  EXPECT_NE(printed.find("LocateInitScan -> 0\n"), std::string::npos) << printed;
  return WalkOf(printed);
}

TEST(KrtviewDwgScan, SampleIsWalkedInItsTwinsOrder) {
  KRT_REQUIRE_TESTDATA(dwg, "dwg/sample_2000.dwg");
  KRT_REQUIRE_TESTDATA(twin, "dxf/libredwg_sample_2000.dxf");
  // The peer's order of the twin's model space.
  const krt::test::ProgramOutcome peer = krt::test::RunProgram(
      "/usr/bin/python3",
      {"-c", "import ezdxf,sys; print(' '.join(e.dxftype() for e in ezdxf.readfile(sys.argv[1]).modelspace()))",
       twin});
  ASSERT_EQ(peer.exit_code, 0) << "python3-ezdxf is needed: " << peer.err;
  const std::string names = peer.out;
  Walk binary = ScanWithKrtview(dwg);
  std::vector<std::string> expected;
  std::stringstream s(names);
  for (std::string n; s >> n;) expected.push_back(n);
  ASSERT_EQ(expected.size(), 6u) << names;
  ASSERT_EQ(binary.kinds.size(), expected.size());
  EXPECT_EQ(binary.end, -1);
  for (size_t i = 0; i < expected.size(); ++i) {
    const int k = binary.kinds[i];
    if (expected[i] == "LINE") EXPECT_EQ(k, 1) << i;
    else if (expected[i] == "CIRCLE") EXPECT_EQ(k, 3) << i;
    else if (expected[i] == "TEXT") EXPECT_EQ(k, 7) << i;
    // The drawing's own code, past the fixed ones.
    else if (expected[i] == "LWPOLYLINE") EXPECT_GE(k, 32) << i;
    else ADD_FAILURE() << "unexpected kind " << expected[i];
  }
  // The twin walks alike.
  Walk text = ScanWithKrtview(twin);
  ASSERT_EQ(text.kinds.size(), binary.kinds.size());
  for (size_t i = 0; i < text.kinds.size(); ++i)
    if (binary.kinds[i] < 32) EXPECT_EQ(text.kinds[i], binary.kinds[i]) << i;
  EXPECT_EQ(text.end, -1);
}

// The drawing of three texts, walked from a copy of it: its TEXT, MTEXT and ATTDEF (15), then
// the end of the scan.
TEST(KrtviewDwgScan, TheTextDrawingIsWalkedToItsAttributeDefinition) {
  KRT_REQUIRE_TESTDATA(dwg, "dwg/text_mtext_attdef_r2000.dwg");
  const fs::path copy = fs::temp_directory_path() / ("krtview-texts-" + std::to_string(::getpid()) + ".dwg");
  fs::copy_file(dwg, copy, fs::copy_options::overwrite_existing);
  const Walk w = ScanWithKrtview(copy.string());
  fs::remove(copy);
  EXPECT_EQ(w.kinds, (std::vector<int>{7, 28, 15}));
  EXPECT_EQ(w.end, -1);
}

}  // namespace
