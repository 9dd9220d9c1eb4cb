// krtview started from a folder of its own, beside its control module and the engine's start-up
// program: on a package, with no --allow, the program's OnLoad and menu procedure run, no error
// is told for the procedures nobody wrote, and the user's key-ins keep their variables, follow
// the loop steps, leave no block open and take a long line whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/package_writer.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// A link to the file in the folder where one can be made, a copy otherwise: the program must
// find itself there, not where it was built.
void PutInto(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  fs::create_hard_link(file, folder / file.filename(), ec);
  if (ec) fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class MacroStartupFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    KRT_REQUIRE_TESTDATA(design, "dgn-v7/smalltest.dgn");
    folder_ = fs::path(krt::test::ScratchDir()) / "an engine folder" / "bin";
    fs::create_directories(folder_);
    PutInto(KRTVIEW_PATH, folder_);
    PutInto(fs::path(KRTVIEW_PATH).parent_path() / "libKRTCUSTOM.so", folder_);
    krt::test::PackageWriter w;
    w.Add(2, "SMALLTEST.DGN", "smalltest.dgn", krt::test::ReadWholeFile(design));
    package_ = w.WriteTo("startup-folder.pkg");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_.parent_path(), ec);
  }
  krt::test::ProgramOutcome Run(const std::string& script) {
    const std::string file = krt::test::WriteScratchFile("startup-folder-script.txt", script);
    return krt::test::RunProgram((folder_ / "krtview").string(), {package_, "--script", file, "--events"});
  }

  fs::path folder_;
  std::string package_;
};

TEST_F(MacroStartupFolder, KrtviewRunsTheProgramBesideItOnAPackage) {
  krt::test::WriteScratchFile(fs::relative(folder_ / "morvane.qsm", krt::test::ScratchDir()).string(),
                              "goto skip\n"
                              "OnLoad:\n"
                              "p \"OnLoad ran\"\n"
                              "return\n"
                              "QSM10500:\n"
                              "ActiveLevel = 11\n"
                              "return\n"
                              "skip:\n");
  std::string sum = "x = 1";
  for (int i = 1; i < 300; ++i) sum += " + 1";
  krt::test::WriteScratchFile("startup-folder-long.bas", sum + "\np \"sum\", x\n");
  const std::string long_program = krt::test::ScratchDir() + "/startup-folder-long.bas";
  const krt::test::ProgramOutcome o =
      Run("SendMenuCommand 10001\n"
          "SendMenuCommand 10500\n"
          "ActiveLevel\n"
          "SendKeyin \"kk = 5\"\n"
          "SendKeyin \"p 7, kk\"\n"
          "SendKeyin \"x = 0 ; for i = 1 to 3 ; next\"\n"
          "SendKeyin \"s$ = \\\"\\\" ; for i = 1 to 5 ; s$ = s$ + stri$(i) ; next ; p s$\"\n"
          "SendKeyin \"s$ = \\\"\\\" ; for i = 1 to 5 ; s$ = s$ + stri$(i) ; next ; p s$\"\n"
          "SendKeyin \"s$ = \\\"\\\" ; for j = 1 to 4 step 1.5 ; s$ = s$ + stri$(j) ; next ; p s$\"\n"
          "SendKeyin \"Tot = 41\"\n"
          "SendKeyin \"{\"\n"
          "SendKeyin \"p tot\"\n"
          "SendKeyin \"@" + long_program + "\"\n");
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.err.find("Sanitizer"), std::string::npos) << o.err;
  EXPECT_EQ(Count(o.out, "event KrtError 333 \"OnLoad ran\"\n"), 1u) << o.out;
  EXPECT_NE(o.out.find("ActiveLevel -> 11\n"), std::string::npos) << o.out;
  for (const char* shown : {"7 5", "123", "41.0000", "sum 300.0000"})
    EXPECT_EQ(Count(o.out, "event KrtError 333 \"" + std::string(shown) + "\"\n"), 1u) << shown << "\n" << o.out;
  EXPECT_EQ(Count(o.out, "event KrtError 333 \"12345\"\n"), 2u) << o.out;
  EXPECT_EQ(o.out.find("Access denied"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("qsm code not found"), std::string::npos) << o.out;
}

// Without a program beside it, the built-in command asks for no procedure and one without a
// built-in action is told missing once.
TEST_F(MacroStartupFolder, KrtviewWithoutAProgramTellsOnlyTheMissingProcedureOfItsOwn) {
  const krt::test::ProgramOutcome first = Run("SendMenuCommand 10001\n");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(Count(first.out, "qsm code not found"), 0u) << first.out;
  const krt::test::ProgramOutcome second = Run("SendMenuCommand 10500\n");
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(Count(second.out, "qsm code not found"), 1u) << second.out;
}

}  // namespace
