/*
 * Searches for reference design files in a scratch tree of real files and checks what each search
 * returns, the path it reports, its error text and its log. The fixture writes a master design
 * into jobs/; a test then puts a target file in one of the folders, or in none, and calls the
 * search with the fixture's output members. Log lines are compared whole and in order, so the
 * order in which places are tried is part of what is checked. The last test exercises the error
 * text, formatting and log helpers on their own.
 */
#include "engine/core/ref_locator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/file_kind.h"
#include "engine/core/message_format.h"
#include "platform/system/files.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Log lines are compared as whole strings, so the three blanks before "reason" and the one at the
// end must match the logged text exactly.
std::string Rejected(const std::string& candidate, const char* reason) {
  return "cannot open reference file " + candidate + ",   reason " + reason + " ";
}

// A master design in jobs/, two search directories a/ and b/, and a log file.
class RefLocator : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    // Each test gets a folder named after it, emptied first: log lines are appended, and files
    // left by an earlier run would change which place is hit.
    root_ = test::ScratchDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(root_);
    for (const char* d : {"jobs", "jobs/refs", "a", "b"}) std::filesystem::create_directories(root_ + "/" + d);
    master_ = Design("jobs/master.dgn");
    log_ = root_ + "/locator.log";
    // Blanks stand round the entries and the separator, while the tests expect paths without them,
    // so the search has to trim each entry.
    search_ = " " + root_ + "/a ; " + root_ + "/b ";
  }
  std::string Design(const std::string& relative) {
    std::string path = root_ + "/" + relative;
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before its path is handed out.
    std::ofstream(path, std::ios::binary) << test::DesignBuilder().Bytes();
    return path;
  }
  std::vector<std::string> Log() { return Lines(test::ReadWholeFile(log_)); }

  std::string root_, master_, log_, search_;
  std::string found_, error_;
  int kind_ = -99;
};

TEST_F(RefLocator, BareNameFoundInSecondSearchDirectoryAfterLoggedRejections) {
  std::string plan = Design("b/plan.dgn");
  EXPECT_EQ(FindReferenceFile(0, master_, "  plan.dgn ", &found_, search_, nullptr, nullptr,
                              error_, log_.c_str(), &kind_),
            kFileFound);
  EXPECT_EQ(found_, plan);
  EXPECT_EQ(kind_, kKindDgn2d);
  // The misses before the hit must leave no error text behind.
  EXPECT_EQ(error_, "");
  const char* missing = "No such file or directory";
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       // Beside the master; the name as given lies there too, so it is not tried twice.
                       Rejected(root_ + "/jobs/plan.dgn", missing),
                       Rejected(root_ + "/jobs/plan.dgn", missing),  // bare name beside the master
                       Rejected(root_ + "/a/plan.dgn", missing),
                   }));
}

TEST_F(RefLocator, UpperCaseStoredNameFindsLowerCaseFile) {
  std::string plan = Design("b/plan.dgn");
  // On a case-sensitive file system the stored spelling matches nothing, and the path reported
  // must be the lower-case one on disk.
  EXPECT_EQ(FindReferenceFile(0, master_, "PLAN.DGN", &found_, search_, nullptr, nullptr, error_,
                              nullptr, &kind_),
            kFileFound);
  EXPECT_EQ(found_, plan);
}

TEST_F(RefLocator, LogicalNameTriesEachDirectoryThenTheWholeValue) {
  struct Names {
    NameValueNode* head = nullptr;
    ~Names() { FreeNameList(head); }
  } list;
  // Refers to the head that the destructor frees, so the nodes are released even when an ASSERT
  // leaves the test early.
  NameValueNode*& names = list.head;
  std::string value = root_ + "/a;" + root_ + "/b";
  AddNameValuePair(&names, "REFS", value, false);
  EXPECT_EQ(FindReferenceFile(0, master_, "REFS:plan.dgn", &found_, "", nullptr, names, error_,
                              log_.c_str(), &kind_),
            kFileNotFound);
  std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], Rejected(root_ + "/a/plan.dgn", "No such file or directory"));
  EXPECT_EQ(log[1], Rejected(root_ + "/b/plan.dgn", "No such file or directory"));
  // The whole value taken as one directory is tried but not logged; the expanded name is, and
  // it names no folder of the search. The name as given lies beside the master.
  ASSERT_EQ(log.size(), 5u);
  // The value is used unsplit here, so the separator is still inside the path:
  // root/a;root/b/plan.dgn.
  EXPECT_EQ(log[2], Rejected(value + "/plan.dgn", "Permission denied"));
  EXPECT_EQ(log[3], Rejected(root_ + "/jobs/REFS:plan.dgn", "No such file or directory"));
  // After a miss the path is not empty but names a place beside the master, so a caller has to go
  // by the return code.
  EXPECT_EQ(found_, root_ + "/jobs/plan.dgn");

  std::string plan = Design("b/plan.dgn");
  EXPECT_EQ(FindReferenceFile(0, master_, "REFS:plan.dgn", &found_, "", nullptr, names, error_,
                              nullptr, &kind_),
            kFileFound);
  EXPECT_EQ(found_, plan);
}

TEST_F(RefLocator, DotDirectoryIsTakenAgainstTheMaster) {
  std::string plan = Design("jobs/refs/plan.dgn");
  EXPECT_EQ(FindReferenceFile(0, master_, "plan.dgn", &found_, ".\\refs", nullptr, nullptr, error_,
                              nullptr, &kind_),
            kFileFound);
  EXPECT_EQ(found_, plan);
  // A raster search uses such a directory as it is, relative to the process.
  EXPECT_EQ(FindAttachedRasterFile(0, master_, "plan.dgn", &found_, ".\\refs", nullptr, nullptr,
                                   error_, nullptr),
            kFileNotFound);
}

TEST_F(RefLocator, NamesThatClimbAreRefusedUnopenedAndLogged) {
  Design("b/plan.dgn");
  // Taken from jobs/ or a/ this name leads to the file that does exist in b/, so it is the
  // refusal, not a missing file, that stops the search.
  std::string name = "../b/plan.dgn";
  EXPECT_EQ(FindReferenceFile(0, master_, name, &found_, root_ + "/a", nullptr, nullptr, error_,
                              log_.c_str(), &kind_),
            kFileNotFound);
  EXPECT_EQ(error_, "Access denied: ../b/plan.dgn");
  std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "reference file ../b/plan.dgn is outside the search directories ");
  // Taken beside the master it leaves every root: refused without being opened.
  EXPECT_EQ(log[1], Rejected(root_ + "/jobs/" + name, "Permission denied"));
  EXPECT_EQ(log[2], Rejected(root_ + "/jobs/plan.dgn", "No such file or directory"));
  EXPECT_EQ(log[3], Rejected(root_ + "/a/plan.dgn", "No such file or directory"));
  EXPECT_TRUE(IsOutsideName("/etc/passwd"));
  EXPECT_TRUE(IsOutsideName("c:\\x.dgn"));
  // One step down and two up ends one level above the start (1 - 2 = -1). The two dots inside
  // x..dgn below are part of a name and no step up.
  EXPECT_TRUE(IsOutsideName("sub\\..\\..\\x.dgn"));
  EXPECT_FALSE(IsOutsideName("sub/x..dgn"));
}

TEST_F(RefLocator, RasterSearchAcceptsAnyFileThatOpens) {
  std::string text = root_ + "/b/photo.xyz";
  std::ofstream(text) << "not a design";
  // The file can be opened but holds no design, which is enough for this search to pass it over.
  EXPECT_EQ(FindReferenceFile(0, master_, "photo.xyz", &found_, search_, nullptr, nullptr, error_,
                              nullptr, &kind_),
            kFileNotFound);
  EXPECT_EQ(FindAttachedRasterFile(0, master_, "photo.xyz", &found_, search_, nullptr, nullptr,
                                   error_, nullptr),
            kFileFound);
  EXPECT_EQ(found_, text);
}

TEST_F(RefLocator, AccessDeniedTextOutlivesLaterMissingFiles) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  Design("a/plan.dgn");
  ::chmod((root_ + "/a/plan.dgn").c_str(), 0);
  // a/ fails with a permission error and b/ with a missing file. The first text is kept, since it
  // tells the user more, while the path moves on to the last place tried.
  EXPECT_EQ(TryDirectoryList(0, "plan.dgn", &found_, root_ + "/a;" + root_ + "/b", nullptr, error_,
                             nullptr, &kind_),
            kFileNotFound);
  EXPECT_EQ(error_, "Permission denied");
  EXPECT_EQ(found_, root_ + "/b/plan.dgn");
}

TEST_F(RefLocator, SystemErrorTextsAndBoundedFormatting) {
  EXPECT_EQ(platform::OpenFile("/nonexistent/plan.dgn", platform::OpenMode::kRead),
            platform::kBadOsHandle);
  std::string text;
  // Code 0 asks for the last system error, here the one left by the failed open, so no call that
  // could change it may come between the two.
  EXPECT_EQ(GetSystemErrorText(0, text), ENOENT);
  EXPECT_EQ(text, "No such file or directory");
  EXPECT_EQ(GetSystemErrorText(123456, text), 123456);
  EXPECT_EQ(text, "unknown error");

  char small[6];
  // The full text "1234-abcdef" has 11 characters; five and the terminator fit into six bytes. The
  // result is the count stored, not the 11 that snprintf would return.
  EXPECT_EQ(FormatStringTo(small, sizeof small, "%d-%s", 1234, "abcdef"), 5);
  EXPECT_STREQ(small, "1234-");
  EXPECT_EQ(FormatString("%s", std::string(5000, 'x').c_str()).size(), 5000u);

  // A logged text is written as it is, never used as a format again.
  std::string log = test::ScratchDir() + "/format.log";
  AppendLogLine(log.c_str(), "%s\n", "100%s done");
  AppendLogLine(nullptr, "nothing");
  AppendLogLine(log.c_str(), "%s", std::string(2000, 'y').c_str());
  std::string written = test::ReadWholeFile(log);
  EXPECT_EQ(written.substr(0, 11), "100%s done\n");
  // The first line is 11 bytes with its newline; the second text of 2000 is cut to 1023, and the
  // call with a null path added nothing.
  EXPECT_EQ(written.size(), 11u + 1023u);
}

}  // namespace
}  // namespace krt
