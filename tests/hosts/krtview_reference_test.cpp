// krtview --reference: a design whose graphics are all deleted, shown with another copy of the
// same design as its reference, gives the picture of the design shown alone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/hosts/ink_compare.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct Shown {
  int exit_code = -1;
  std::string err;
  krt::test::Ink ink;
};

Shown Show(const std::string& args, const fs::path& png) {
  const fs::path err = png.string() + ".err";
  const std::string command = "env -u DISPLAY '" + std::string(KRTVIEW_PATH) + "' " + args + " --png '" +
                              png.string() + "' --size 400x300 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  Shown s;
  s.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  s.err = krt::test::ReadWholeFile(err.string());
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (krt::test::ReadPng(png.string(), &w, &h, &rgb)) s.ink = krt::test::InkOf(w, h, rgb);
  return s;
}

// The design's words with every graphic element marked deleted: the header, settings and
// application elements stay.
std::string WithGraphicsDeleted(std::string bytes) {
  for (size_t at = 0; at + 4 <= bytes.size();) {
    const uint16_t w0 = static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
    if (w0 == 0xFFFF) break;
    const size_t words = static_cast<uint8_t>(bytes[at + 2]) | static_cast<uint8_t>(bytes[at + 3]) << 8;
    const int type = (w0 >> 8) & 0x7F;
    if (type != 5 && type != 8 && type != 9 && type != 10 && type != 66) bytes[at + 1] = static_cast<char>(bytes[at + 1] | 0x80);
    at += 2 * words + 4;
  }
  return bytes;
}

TEST(KrtviewReference, AnEmptiedCopyWithTheDesignAsReferenceShowsTheDesign) {
  const std::string design = krt::test::TestDataFile("dgn-v7/samp15.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/samp15.dgn";
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "reference";
  fs::create_directories(folder);
  const std::string bytes = krt::test::ReadWholeFile(design);
  const fs::path master = folder / "emptied.dgn", reference = folder / "reference.dgn";
  std::ofstream(master, std::ios::binary) << WithGraphicsDeleted(bytes);
  std::ofstream(reference, std::ios::binary) << bytes;

  const Shown alone = Show("'" + design + "'", folder / "alone.png");
  ASSERT_EQ(alone.exit_code, 0) << alone.err;
  const Shown emptied = Show("'" + master.string() + "'", folder / "emptied.png");
  ASSERT_EQ(emptied.exit_code, 0) << emptied.err;
  EXPECT_EQ(krt::test::Count(emptied.ink), 0) << "nothing of the design is left in the copy";
  const Shown both = Show("'" + master.string() + "' --reference 'FILE=" + reference.string() + "'",
                          folder / "with_reference.png");
  ASSERT_EQ(both.exit_code, 0) << both.err;
  EXPECT_EQ(both.err, "");
  ASSERT_EQ(both.ink.on.size(), alone.ink.on.size());
  int in_both = 0, in_either = 0;
  for (size_t i = 0; i < alone.ink.on.size(); ++i) {
    in_both += alone.ink.on[i] && both.ink.on[i];
    in_either += alone.ink.on[i] || both.ink.on[i];
  }
  ASSERT_GT(in_either, 1000);
  EXPECT_GE(static_cast<double>(in_both) / in_either, 0.95) << "IoU " << in_both << "/" << in_either;
  EXPECT_EQ(krt::test::ReadWholeFile(master.string()), WithGraphicsDeleted(bytes)) << "attached for the session only";
}

TEST(KrtviewReference, AReferenceThatCannotBeAttachedIsSaidAndTheDesignStillShows) {
  const std::string design = krt::test::TestDataFile("dgn-v7/samp15.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/samp15.dgn";
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "reference";
  fs::create_directories(folder);
  const Shown s = Show("'" + design + "' --reference FILE=absent.dgn --reference LOGICAL=nameless",
                       folder / "absent.png");
  EXPECT_EQ(s.exit_code, 0) << s.err;
  EXPECT_EQ(s.err,
            "krtview: reference FILE=absent.dgn was not attached (1)\n"
            "krtview: reference LOGICAL=nameless was not attached (3)\n");
  EXPECT_GT(krt::test::Count(s.ink), 1000);
}

TEST(KrtviewReference, AReferenceOutsideTheAllowedFoldersIsRefusedUntilAllowed) {
  const std::string design = krt::test::TestDataFile("dgn-v7/samp15.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/samp15.dgn";
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "reference_policy";
  fs::create_directories(folder / "master");
  fs::create_directories(folder / "elsewhere");
  const std::string bytes = krt::test::ReadWholeFile(design);
  const fs::path master = folder / "master" / "emptied.dgn", reference = folder / "elsewhere" / "samp15.dgn";
  std::ofstream(master, std::ios::binary) << WithGraphicsDeleted(bytes);
  std::ofstream(reference, std::ios::binary) << bytes;
  const std::string args = "'" + master.string() + "' --reference 'FILE=" + reference.string() + "'";
  const Shown refused = Show(args, folder / "refused.png");
  EXPECT_EQ(refused.exit_code, 0) << refused.err;
  EXPECT_EQ(refused.err, "krtview: reference FILE=" + reference.string() + " was not attached (1)\n");
  EXPECT_EQ(krt::test::Count(refused.ink), 0);
  const Shown allowed = Show(args + " --allow '" + (folder / "elsewhere").string() + "'", folder / "allowed.png");
  EXPECT_EQ(allowed.exit_code, 0) << allowed.err;
  EXPECT_EQ(allowed.err, "");
  EXPECT_GT(krt::test::Count(allowed.ink), 1000);
}

}  // namespace
