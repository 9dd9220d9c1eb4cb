// krtview's script attaches the active linkage to the first entity of a copy of a real drawing
// and saves it as DXF: the peer reads the words under the engine's application.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Attaches four 16-bit words through krtview's script, then checks them twice: by krtview's own
// printed results, and by ezdxf reading the extended data of the first modelspace entity in the
// saved DXF.
TEST(KrtviewDrawingLinkage, TheActiveLinkageOfTheFirstEntityIsInTheSavedDxf) {
  KRT_REQUIRE_TESTDATA(original, "dxf/libredwg_sample_2000.dxf");
  const fs::path folder = fs::temp_directory_path() / ("krtview-linkage-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path copy = folder / "sample.dxf";
  fs::copy_file(original, copy);
  // The copy takes over the original's permissions, so a read-only original would leave a
  // read-only copy; this replaces them with owner read and write.
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path script_path = folder / "calls.txt", saved = folder / "saved.dxf";
  // The current linkage is cleared between attaching and extracting, so the size of 4 printed
  // afterwards comes from the element and is not left over from the set call. The temporary stream
  // closes at the end of this statement, before krtview reads the script.
  std::ofstream(script_path, std::ios::binary)
      << "LocateInitScan\nLocateNextElement\nLinkageSetCurrentRaw \"4096,2,48879,772\"\n"
         "LinkageAttachCurrentElement\nLinkageClearCurrent\nLinkageExtractCurrentElement\n"
         "LinkageGetSizeOfCurrent\nFileSaveAsDxf \""
      << saved.string() << "\" 0\n";
  const fs::path out = folder / "out", err = folder / "err";
  const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() + "' '" +
                              std::string(KRTVIEW_PATH) + "' '" + copy.string() + "' --script '" +
                              script_path.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  const std::string printed = krt::test::ReadWholeFile(out.string());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << krt::test::ReadWholeFile(err.string());
  EXPECT_NE(printed.find("LinkageAttachCurrentElement -> 0"), std::string::npos) << printed;
  EXPECT_NE(printed.find("LinkageGetSizeOfCurrent -> 4"), std::string::npos) << printed;
  EXPECT_NE(printed.find("FileSaveAsDxf -> 0"), std::string::npos) << printed;
  const fs::path peer_out = folder / "peer";
  // Exit code 2 is kept for a missing ezdxf; an uncaught Python error, such as no data under that
  // application, exits with 1 and its traceback lands in the same output file.
  const std::string peer =
      "/usr/bin/python3 -c \"import sys\ntry:\n    import ezdxf\nexcept ImportError:\n    sys.exit(2)\n"
      "d=ezdxf.readfile(sys.argv[1])\ne=list(d.modelspace())[0]\n"
      "for c,v in e.get_xdata('Morvane Works'): print(c, v.hex() if isinstance(v,bytes) else v)\" '" +
      saved.string() + "' >'" + peer_out.string() + "' 2>&1";
  const int peer_status = std::system(peer.c_str());
  const std::string read = krt::test::ReadWholeFile(peer_out.string());
  // Removed only once the peer's output is in memory, and ahead of the skip and the assertion, as
  // both leave the test early.
  fs::remove_all(folder);
  if (WIFEXITED(peer_status) && WEXITSTATUS(peer_status) == 2) GTEST_SKIP() << "python3-ezdxf absent";
  ASSERT_TRUE(WIFEXITED(peer_status) && WEXITSTATUS(peer_status) == 0) << read;
  // Each word is stored low byte first: 4096 is 0x1000, giving 0010; 2 gives 0200; 48879 is
  // 0xBEEF, giving efbe; 772 is 0x0304, giving 0403.
  EXPECT_EQ(read, "1002 {\n1004 00100200efbe0403\n1002 }\n");
}

}  // namespace
