#include "engine/attachments/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "tests/attachments/raster_fixtures.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

class OutputFileTest : public test::RasterTest {};

mode_t ModeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool WriteWhole(const std::string& target, const char* text) {
  OutputFile out;
  return out.Begin(target.c_str()) && out.Write(text, static_cast<int64_t>(std::strlen(text))) && out.Commit();
}

// A save goes to an owner-only temporary renamed over the file: the user's file must come out
// with the bits it had, and a new one with those of any file the user makes.
TEST_F(OutputFileTest, TheReplacedFileKeepsItsPermissionsAndANewOneGetsTheUsersDefault) {
  const mode_t before = ::umask(022);
  for (mode_t mode : {0644, 0640, 0664, 0600, 0444}) {
    const std::string target = test::WriteScratchFile("kept_mode.txt", "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(WriteWhole(target, "new bytes"));
    EXPECT_EQ(test::ReadWholeFile(target), "new bytes");
    EXPECT_EQ(ModeOf(target), mode) << std::oct << mode;
    ::unlink(target.c_str());
  }
  const std::string fresh = test::ScratchDir() + "/fresh_output.txt";
  ::unlink(fresh.c_str());
  ASSERT_TRUE(WriteWhole(fresh, "made"));
  EXPECT_EQ(ModeOf(fresh), 0644u);
  ::unlink(fresh.c_str());
  ::umask(027);
  ASSERT_TRUE(WriteWhole(fresh, "made"));
  EXPECT_EQ(ModeOf(fresh), 0640u);
  ::unlink(fresh.c_str());
  ::umask(before);
}

}  // namespace
}  // namespace krt
