// krtview answering the Edit Linkage dialog from --dialog steps on a copy of a real design: the
// linkage added is written with the line, GDAL reads it back, one undo gives the file back byte
// for byte and Cancel leaves the file as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The line's midpoint, and a point on the first edge of the filled shape, in design units.
constexpr char kLinePoint[] = "25402,58963,0";
constexpr char kShapePoint[] = "44594,29844,0";

class LinkageDialogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
    if (original_.empty()) GTEST_SKIP() << "shared test data absent";
    folder_ = fs::temp_directory_path() / ("krtview linkage " + std::to_string(::getpid()));
    fs::create_directories(folder_);
    copy_ = folder_ / "small test.dgn";
    fs::copy_file(original_, copy_, fs::copy_options::overwrite_existing);
    fs::permissions(copy_, fs::perms::owner_read | fs::perms::owner_write);
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  // Identifies and accepts the element at the point, runs the steps on the dialog, then the rest
  // of the script; what krtview printed.
  std::string Run(const char* point, const std::string& steps, const std::string& after = "") {
    // The design opened for writing: the edited element is written back to it.
    std::ofstream(folder_ / "s.txt") << "DesignFileFunction = 4\nKrtDialogs = 26\nSendDataPoint \"" << point << "\"\nSendDataPoint \"" << point
                                     << "\"\n"
                                     << after;
    std::ofstream(folder_ / "d.txt") << "dialog \"Edit Linkage\"\n" << steps;
    const std::string command = "cd '" + folder_.string() + "' && env -u DISPLAY KRT_CONFIG_HOME='" +
                                folder_.string() + "' '" + std::string(KRTVIEW_PATH) +
                                "' 'small test.dgn' --script s.txt --dialog d.txt >out 2>err";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << krt::test::ReadWholeFile((folder_ / "err").string());
    return krt::test::ReadWholeFile((folder_ / "out").string());
  }
  std::string Ogrinfo() {
    const std::string command = "ogrinfo -ro -al -q '" + copy_.string() + "' 2>/dev/null";
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
      ::pclose(p);
    }
    return text;
  }
  bool Unchanged() {
    return krt::test::ReadWholeFile(copy_.string()) == krt::test::ReadWholeFile(original_);
  }

  std::string original_;
  fs::path folder_, copy_;
};

constexpr char kAddDbase[] =
    "print 35535\nselect 893 0\ntype 894 \"17\"\ntype 895 \"3\"\nclick 891\nprint 35535\nprint 896\nprint 888\n";

TEST_F(LinkageDialogWindow, ADatabaseLinkageAddedAndOkIsWrittenWithTheLine) {
  const std::string out = Run(kLinePoint, std::string(kAddDbase) + "click 10234\n");
  EXPECT_NE(out.find("item 35535 \"Total Linkages 0  Total linkage size 0\""), std::string::npos) << out;
  EXPECT_NE(out.find("item 35535 \"Total Linkages 1  Total linkage size 8\""), std::string::npos) << out;
  EXPECT_NE(out.find("item 896 0 \"DBASE\""), std::string::npos) << out;
  EXPECT_NE(out.find("item 888 1 \"1971  6513\""), std::string::npos) << out;
  EXPECT_FALSE(Unchanged());
  if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "ogrinfo absent";
  const std::string read = Ogrinfo();
  const size_t at = read.find("MSLink (Integer) = 17");
  ASSERT_NE(at, std::string::npos) << read;
  const size_t feature = read.rfind("OGRFeature", at);
  const std::string block = read.substr(feature, read.find("OGRFeature", at) - feature);
  EXPECT_NE(block.find("Type (Integer) = 3"), std::string::npos) << block;
  EXPECT_NE(block.find("EntityNum (Integer) = 3"), std::string::npos) << block;
  EXPECT_NE(block.find("LINESTRING (2.5562 5.7218,2.5242 6.0709)"), std::string::npos) << block;
}

TEST_F(LinkageDialogWindow, OneUndoGivesTheFileBackAndCancelChangesNothing) {
  Run(kLinePoint, std::string(kAddDbase) + "click 10234\n", "Undo = 1\n");
  EXPECT_TRUE(Unchanged()) << "one undo gives the file back byte for byte";
  Run(kLinePoint, std::string(kAddDbase) + "click 2\n");
  EXPECT_TRUE(Unchanged()) << "Cancel writes nothing";
}

TEST_F(LinkageDialogWindow, TheFilledShapeListsItsAreaFillLinkage) {
  const std::string out = Run(kShapePoint, "print 896\nprint 888\nprint 35535\nclick 2\n");
  EXPECT_NE(out.find("item 896 0 \"AREAFILL\""), std::string::npos) << out;
  EXPECT_NE(out.find("item 35535 \"Total Linkages 1  Total linkage size 8\""), std::string::npos) << out;
  EXPECT_NE(out.find("item 888 1 \"0041    65\""), std::string::npos) << out;
  EXPECT_NE(out.find("item 888 7 "), std::string::npos) << "eight words: " << out;
  EXPECT_EQ(out.find("item 888 8 "), std::string::npos) << out;
  EXPECT_TRUE(Unchanged());
}

}  // namespace
