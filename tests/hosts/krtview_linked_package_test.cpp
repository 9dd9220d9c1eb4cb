// A package whose view parameters name a linked row: krtview's first paint applies them once,
// zooms to the element found, and that zoom's own paint only draws.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/package_writer.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// tag.dgn in a package whose view parameters (offset 844) are as given.
std::string TagPackage(const std::string& design, const std::string& parameters, const std::string& name) {
  krt::test::PackageWriter w;
  w.Add(2, "TAG.DGN", "tag.dgn", krt::test::ReadWholeFile(design));
  std::string bytes = w.Bytes();
  std::memcpy(bytes.data() + 844, parameters.data(), parameters.size());
  return krt::test::WriteScratchFile("krtview-linked/" + name, bytes);
}

TEST(UrlLinkedElementPaint, ThePackageOpensOnTheLinkedElement) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/tag.dgn");
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "krtview-linked";
  fs::create_directories(folder);
  const std::string linked = TagPackage(design, "mslink=17", "linked.pkg");
  const std::string plain = TagPackage(design, "view=1", "plain.pkg");
  const auto render = [&](const std::string& package, const std::string& png) {
    return krt::test::RunProgram(KRTVIEW_PATH, {package, "--png", (folder / png).string(), "--size", "320x240"});
  };
  const krt::test::ProgramOutcome shown = render(linked, "linked.png");
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.err.find("ERROR: AddressSanitizer"), std::string::npos) << shown.err;
  ASSERT_EQ(render(plain, "plain.png").exit_code, 0);
  int w = 0, h = 0, pw = 0, ph = 0;
  std::vector<uint8_t> rgb, plain_rgb;
  ASSERT_TRUE(krt::test::ReadPng((folder / "linked.png").string(), &w, &h, &rgb));
  ASSERT_TRUE(krt::test::ReadPng((folder / "plain.png").string(), &pw, &ph, &plain_rgb));
  EXPECT_NE(rgb, plain_rgb) << "the view is zoomed to the linked element";

  // Through the script, the element the link search finds in tag.dgn is the current one.
  std::ofstream(folder / "where.txt", std::ios::binary) << "GetFilePosCurrentElement\n";
  const krt::test::ProgramOutcome script =
      krt::test::RunProgram(KRTVIEW_PATH, {linked, "--script", (folder / "where.txt").string()});
  ASSERT_EQ(script.exit_code, 0) << script.err;
  EXPECT_NE(script.out.find("GetFilePosCurrentElement -> 5114"), std::string::npos) << script.out;
}

}  // namespace
