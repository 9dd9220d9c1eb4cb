// Key-ins sent through krtview's script to the control write the design as a user's would, and
// undo and redo give its bytes back: a line placed by "place line" and two points is read by GDAL.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/package_writer.h"
#include "tests/support/test_files.h"
#include "tests/tools/disk_elements.h"

namespace {

namespace fs = std::filesystem;

class KrtviewKeyins : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(krt::test::ScratchDir()) / ("keyins-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    source_ = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A copy of the design named `name`, writable or read-only.
  fs::path Copy(const std::string& name, bool writable) {
    const fs::path copy = folder_ / name;
    fs::copy_file(source_, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, writable ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::owner_read);
    return copy;
  }
  // Runs krtview on the script lines with the further arguments; true when it ended with 0.
  // What it said on stderr is kept in err_.
  bool Run(const std::string& name, const std::string& lines, const std::string& arguments = "") {
    const fs::path script = folder_ / (name + ".txt");
    const fs::path err = folder_ / (name + ".err");
    FILE* f = std::fopen(script.c_str(), "w");
    if (!f) return false;
    std::fputs(lines.c_str(), f);
    std::fclose(f);
    const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder_.string() + "' '" +
                                std::string(KRTVIEW_PATH) + "' --script '" + script.string() + "' " +
                                arguments + " >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    err_ = Bytes(err.string());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  static std::string PlaceLine(const std::vector<std::string>& after) {
    std::string lines;
    for (const char* k : {"place line", "xy=1,1", "xy=9,6"}) lines += "SendKeyin \"" + std::string(k) + "\"\n";
    for (const std::string& k : after) lines += "SendKeyin \"" + k + "\"\n";
    return lines;
  }
  // Runs the key-ins on a writable copy of the design named `name`; its path, or empty.
  std::string PlaceOnCopy(const std::string& name, const std::vector<std::string>& after) {
    const fs::path copy = Copy(name, true);
    const std::string lines = "DesignFile = \"" + copy.string() + "\"\nDesignFileFunction = 4\n" +
                              PlaceLine(after) + "DesignFileFunction = 2\n";
    return Run(name, lines) ? copy.string() : "";
  }
  static std::string Bytes(const std::string& path) { return krt::test::ReadWholeFile(path); }
  // The text GDAL lists for the design file, or empty when it cannot.
  std::string Listing(const std::string& path) {
    const std::string listing = folder_.string() + "/listing.txt";
    if (std::system(("ogrinfo -ro -al -q '" + path + "' >'" + listing + "' 2>/dev/null").c_str()) != 0) return "";
    return Bytes(listing);
  }
  static bool HasOgrinfo() { return std::system("command -v ogrinfo >/dev/null 2>&1") == 0; }
  fs::path folder_;
  std::string source_;
  std::string err_;
};

TEST_F(KrtviewKeyins, PlaceLineWritesALineThatUndoAndRedoTakeBackAndPutBack) {
  if (source_.empty()) GTEST_SKIP() << "shared test data absent";
  const std::string placed = PlaceOnCopy("placed.dgn", {});
  ASSERT_FALSE(placed.empty());
  EXPECT_NE(Bytes(placed), Bytes(source_));
  if (HasOgrinfo()) {
    const std::string text = Listing(placed);
    const size_t at = text.find("LINESTRING (1 1,9 6)");
    ASSERT_NE(at, std::string::npos) << "GDAL reads the placed line";
    const size_t feature = text.rfind("OGRFeature", at);
    ASSERT_NE(feature, std::string::npos);
    EXPECT_NE(text.substr(feature, at - feature).find("Type (Integer) = 3"), std::string::npos);
  }
  const std::string undone = PlaceOnCopy("undone.dgn", {"undo"});
  ASSERT_FALSE(undone.empty());
  EXPECT_TRUE(Bytes(undone) == Bytes(source_)) << "undo gives the design back byte for byte";
  const std::string redone = PlaceOnCopy("redone.dgn", {"undo", "redo"});
  ASSERT_FALSE(redone.empty());
  EXPECT_TRUE(Bytes(redone) == Bytes(placed)) << "redo puts the line back as it was placed";
}

// The design's own line (Type 3) is identified and accepted at one of its points by key-ins.
TEST_F(KrtviewKeyins, DeleteTakesTheDesignsLineAwayAndUndoBringsTheBytesBack) {
  if (source_.empty()) GTEST_SKIP() << "shared test data absent";
  const auto run = [&](const std::string& name, bool undo) {
    const fs::path copy = Copy(name, true);
    std::string lines = "DesignFile = \"" + copy.string() + "\"\nDesignFileFunction = 4\n";
    for (const char* k : {"delete", "xy=2.5242,6.0709", "xy=2.5242,6.0709"})
      lines += "SendKeyin \"" + std::string(k) + "\"\n";
    if (undo) lines += "SendKeyin \"undo\"\n";
    lines += "DesignFileFunction = 2\n";
    return Run(name, lines) ? copy.string() : "";
  };
  const std::string deleted = run("deleted.dgn", false);
  ASSERT_FALSE(deleted.empty()) << err_;
  EXPECT_NE(Bytes(deleted), Bytes(source_));
  if (HasOgrinfo()) {
    EXPECT_NE(Listing(source_).find("Type (Integer) = 3"), std::string::npos);
    EXPECT_EQ(Listing(deleted).find("Type (Integer) = 3"), std::string::npos) << "no line is left";
  }
  const std::string undone = run("undeleted.dgn", true);
  ASSERT_FALSE(undone.empty()) << err_;
  EXPECT_TRUE(Bytes(undone) == Bytes(source_)) << "undo gives the design back byte for byte";
}

// Modify Element started through the Edit property: the design's line gets its end dragged by
// two key-in points; the new line is appended and the old one marked deleted.
TEST_F(KrtviewKeyins, ModifyElementDragsTheLinesEndAndUndoBringsTheBytesBack) {
  if (source_.empty()) GTEST_SKIP() << "shared test data absent";
  const auto run = [&](const std::string& name, bool undo) {
    const fs::path copy = Copy(name, true);
    std::string lines = "DesignFile = \"" + copy.string() + "\"\nDesignFileFunction = 4\nEdit = 6\n";
    for (const char* k : {"xy=2.5242,6.0709", "xy=2.4922,6.42"}) lines += "SendKeyin \"" + std::string(k) + "\"\n";
    if (undo) lines += "SendKeyin \"undo\"\n";
    lines += "DesignFileFunction = 2\n";
    return Run(name, lines) ? copy.string() : "";
  };
  const std::string modified = run("modified.dgn", false);
  ASSERT_FALSE(modified.empty()) << err_;
  const std::vector<krt::test::DiskElement> e = krt::test::DiskElementsFrom(modified, 5186);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_TRUE(e[0].deleted) << "the old line is marked deleted";
  const krt::test::DiskElement& line = e.back();
  EXPECT_EQ(line.type, 3);
  ASSERT_EQ(line.vertices.size(), 2u);
  EXPECT_NEAR(line.vertices[0].x, 25562, 1);
  EXPECT_NEAR(line.vertices[0].y, 57218, 1);
  EXPECT_NEAR(line.vertices[1].x, 24922, 1);
  EXPECT_NEAR(line.vertices[1].y, 64200, 1);
  const std::string undone = run("unmodified.dgn", true);
  ASSERT_FALSE(undone.empty()) << err_;
  EXPECT_TRUE(Bytes(undone) == Bytes(source_)) << "undo gives the design back byte for byte";
}

// A fence placed by key-ins round the design's line takes it away with lock Inside; undo before
// the close gives the design back.
TEST_F(KrtviewKeyins, FenceDeleteContentsTakesTheLineInsideTheFenceAndUndoBringsTheBytesBack) {
  if (source_.empty()) GTEST_SKIP() << "shared test data absent";
  const auto run = [&](const std::string& name, bool undo) {
    const fs::path copy = Copy(name, true);
    std::string lines = "DesignFile = \"" + copy.string() + "\"\nDesignFileFunction = 4\n";
    for (const char* k : {"place fence", "xy=2,5.5", "xy=3,6.5"}) lines += "SendKeyin \"" + std::string(k) + "\"\n";
    lines += "FenceLock = 0\nFenceDeleteContents\n";
    if (undo) lines += "SendKeyin \"undo\"\n";
    lines += "DesignFileFunction = 2\n";
    return Run(name, lines) ? copy.string() : "";
  };
  const std::string fenced = run("fenced.dgn", false);
  ASSERT_FALSE(fenced.empty()) << err_;
  EXPECT_NE(Bytes(fenced), Bytes(source_));
  if (HasOgrinfo()) {
    const std::string text = Listing(fenced);
    EXPECT_EQ(text.find("Type (Integer) = 3"), std::string::npos) << "no line is left";
    for (const char* kept : {"Type (Integer) = 17", "Type (Integer) = 15", "Type (Integer) = 6"})
      EXPECT_NE(text.find(kept), std::string::npos) << kept << " is still there";
  }
  const std::string undone = run("unfenced.dgn", true);
  ASSERT_FALSE(undone.empty()) << err_;
  EXPECT_TRUE(Bytes(undone) == Bytes(source_)) << "undo gives the design back byte for byte";
}

}  // namespace

namespace {

// A read-only drawing takes the user's mark-up in its redline file: the control asks whether to
// create it, krtview answers (its default is the box's first button), and the line goes there.
TEST_F(KrtviewKeyins, ARedlineFileTakesTheLineOfAReadOnlyDrawingOnceItsCreationIsAnswered) {
  if (source_.empty()) GTEST_SKIP() << "shared test data absent";
  struct Case {
    const char* answer;
    bool created;
  };
  for (const Case& c : {Case{"", true}, Case{"--answer ok", true}, Case{"--answer cancel", false}}) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const fs::path drawing = Copy("marked.dgn", false);
    const fs::path redline = folder_ / "marked.rdl";
    const std::string lines = "DesignFile = \"" + drawing.string() + "\"\nDesignFileFunction = 1\n" +
                              "DesignFileFunction = 5\n" + PlaceLine({}) + "DesignFileFunction = 2\n";
    ASSERT_TRUE(Run("marked", lines, c.answer)) << err_;
    EXPECT_NE(err_.find("Create " + redline.string() + " ?"), std::string::npos) << err_;
    EXPECT_TRUE(Bytes(drawing.string()) == Bytes(source_)) << "the drawing is not written";
    ASSERT_EQ(fs::exists(redline), c.created) << c.answer;
    if (!c.created || !HasOgrinfo()) continue;
    // GDAL reads the redline file as the design file it is, with the line in it.
    EXPECT_NE(Listing(redline.string()).find("LINESTRING (1 1,9 6)"), std::string::npos);
  }
}

// Save As copies the package's design to the path krtview answers the save dialog with, as long
// as the path lies where the control's scripts may write.
TEST_F(KrtviewKeyins, SaveAsWritesThePackagesDesignOnlyWhereTheScriptMayWrite) {
  if (source_.empty()) GTEST_SKIP() << "shared test data absent";
  const std::string design = Bytes(source_);
  krt::test::PackageWriter w;
  w.Add(2, "PLAN.DGN", "plan.dgn", design);
  std::string bytes = w.Bytes();
  krt::test::PackageWriter::PutLe32(bytes, 1188, 1);
  const fs::path package = folder_ / "plan.pkg";
  FILE* f = std::fopen(package.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const fs::path outside = fs::path(folder_.string() + "-outside");
  fs::create_directories(outside);
  struct Case {
    fs::path target;
    bool written;
  };
  for (const Case& c : {Case{folder_ / "copy.dgn", true}, Case{outside / "copy.dgn", false}}) {
    const std::string lines = "DesignFile = \"" + package.string() + "\"\nDesignFileFunction = 1\n" +
                              "SendMenuCommand 12340\n";
    ASSERT_TRUE(Run("saveas", lines, "--save-as '" + c.target.string() + "'")) << err_;
    EXPECT_NE(err_.find("save dialog"), std::string::npos) << err_;
    EXPECT_EQ(fs::exists(c.target), c.written) << c.target;
    if (c.written) EXPECT_TRUE(Bytes(c.target.string()) == design);
  }
  fs::remove_all(outside);
}

}  // namespace

namespace {

// Key-ins place a circle, a block and a line string; the copy holds them with the ranges the
// points give (a master unit is 10000 design units) once krtview has closed it.
// Where the shared design's end word lies: what is placed follows it.
constexpr int32_t kDesignEnd = 5212;

TEST_F(KrtviewKeyins, CircleBlockAndLineStringKeyinsWriteTheirElements) {
  if (source_.empty()) GTEST_SKIP() << "shared test data absent";
  const fs::path copy = Copy("shapes.dgn", true);
  std::string lines = "DesignFile = \"" + copy.string() + "\"\nDesignFileFunction = 4\n";
  for (const char* k : {"place circle", "xy=5,5", "xy=6,5", "place block", "xy=1,1", "xy=2,3", "place lstring",
                        "xy=1,7", "xy=2,8", "xy=3,7"})
    lines += "SendKeyin \"" + std::string(k) + "\"\n";
  lines += "SendReset\nDesignFileFunction = 2\n";
  ASSERT_TRUE(Run("shapes", lines)) << err_;
  const std::vector<krt::test::DiskElement> added = krt::test::DiskElementsFrom(copy.string(), kDesignEnd);
  ASSERT_EQ(added.size(), 3u);
  struct Expected {
    int type;
    double range[4];
  };
  const Expected expected[] = {{15, {40000, 40000, 60000, 60000}},
                               {6, {10000, 10000, 20000, 30000}},
                               {4, {10000, 70000, 30000, 80000}}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(added[k].type, expected[k].type) << k;
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(added[k].range[i], expected[k].range[i]) << k << " " << i;
  }
  EXPECT_EQ(added[2].vertices.size(), 3u);
  if (HasOgrinfo()) {
    const std::string text = Listing(copy.string());
    EXPECT_NE(text.find("LINESTRING (1 7,2 8,3 7)"), std::string::npos) << "GDAL reads the line string";
    EXPECT_NE(text.find("POLYGON ((1 1,"), std::string::npos) << "and the block";
    EXPECT_NE(text.find("Type (Integer) = 15"), std::string::npos) << "and the circle";
  }
}

// The active parameters and the active linkage a script sets are what the next placed line
// carries: GDAL reads its symbology, and its last words are the database linkage.
TEST_F(KrtviewKeyins, APlacedLineCarriesTheActiveParametersAndLinkage) {
  if (source_.empty()) GTEST_SKIP() << "shared test data absent";
  const fs::path copy = Copy("linked.dgn", true);
  const std::string lines = "DesignFile = \"" + copy.string() + "\"\nDesignFileFunction = 4\n" +
                            "SetActiveParameter \"COLOR=3,LEVEL=12,WEIGHT=2\"\n" +
                            "LinkageSetCurrent \"DBASE,MSLINK=42,ENTITY=7\"\n" + PlaceLine({}) +
                            "DesignFileFunction = 2\n";
  ASSERT_TRUE(Run("linked", lines)) << err_;
  const std::vector<krt::test::DiskElement> added = krt::test::DiskElementsFrom(copy.string(), kDesignEnd);
  ASSERT_EQ(added.size(), 1u);
  ASSERT_EQ(added[0].type, 3);
  const std::vector<uint16_t> words = krt::test::DiskWords(copy.string());
  const size_t end = static_cast<size_t>(kDesignEnd) + words[kDesignEnd + 1] + 2;
  ASSERT_LE(end, words.size());
  const std::vector<uint16_t> linkage(words.begin() + static_cast<long>(end) - 8, words.begin() + static_cast<long>(end));
  EXPECT_EQ(linkage, (std::vector<uint16_t>{0x1007, 6513, 0x0F81, 7, 42, 0, 0, 0}));
  if (HasOgrinfo()) {
    const std::string text = Listing(copy.string());
    const size_t at = text.find("LINESTRING (1 1,9 6)");
    ASSERT_NE(at, std::string::npos) << "GDAL reads the placed line";
    const size_t feature = text.rfind("OGRFeature", at);
    ASSERT_NE(feature, std::string::npos);
    const std::string fields = text.substr(feature, at - feature);
    for (const char* field : {"Level (Integer) = 12", "ColorIndex (Integer) = 3", "Weight (Integer) = 2"})
      EXPECT_NE(fields.find(field), std::string::npos) << field;
  }
}

}  // namespace

namespace {

// Extend picks the design's line at its end and takes it on through the second point: the copy
// holds the longer line (GDAL reads it) and the old one marked deleted; undo gives the bytes back.
TEST_F(KrtviewKeyins, ExtendTakesTheDesignsLineOnThroughTheSecondPoint) {
  if (source_.empty()) GTEST_SKIP() << "shared test data absent";
  const auto run = [&](const std::string& name, bool undo) {
    const fs::path copy = Copy(name, true);
    std::string lines = "DesignFile = \"" + copy.string() + "\"\nDesignFileFunction = 4\n";
    for (const char* k : {"extend", "xy=2.5242,6.0709", "xy=2.4922,6.42"})
      lines += "SendKeyin \"" + std::string(k) + "\"\n";
    if (undo) lines += "SendKeyin \"undo\"\n";
    lines += "DesignFileFunction = 2\n";
    return Run(name, lines) ? copy.string() : "";
  };
  const std::string extended = run("extended.dgn", false);
  ASSERT_FALSE(extended.empty()) << err_;
  const std::vector<krt::test::DiskElement> added = krt::test::DiskElementsFrom(extended, kDesignEnd);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].type, 3);
  ASSERT_EQ(added[0].vertices.size(), 2u);
  const double want[2][2] = {{25562, 57218}, {24922, 64200}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(added[0].vertices[static_cast<size_t>(i)].x, want[i][0], 1.0) << i;
    EXPECT_NEAR(added[0].vertices[static_cast<size_t>(i)].y, want[i][1], 1.0) << i;
  }
  const std::vector<krt::test::DiskElement> old = krt::test::DiskElementsFrom(extended, 5186);
  ASSERT_FALSE(old.empty());
  EXPECT_TRUE(old[0].deleted) << "the old line is marked deleted";
  if (HasOgrinfo()) {
    const std::string text = Listing(extended);
    EXPECT_NE(text.find("LINESTRING (2.5562 5.7218,2.49"), std::string::npos) << "GDAL reads the longer line";
  }
  const std::string undone = run("unextended.dgn", true);
  ASSERT_FALSE(undone.empty()) << err_;
  EXPECT_TRUE(Bytes(undone) == Bytes(source_)) << "undo gives the design back byte for byte";
}

// The deleted cell of canada.dgn spans 1,026 words: a compress after deleting it through the
// control skips it whole, says what it removed, and GDAL lists the same features as before.
TEST_F(KrtviewKeyins, CompressAfterDeletingACellRemovesItAndKeepsEveryFeature) {
  const std::string canada = krt::test::TestDataFile("dgn-v7/canada.dgn");
  if (canada.empty()) GTEST_SKIP() << "shared test data absent";
  const auto run = [&](const std::string& name, bool compress, std::string* out) {
    const fs::path copy = folder_ / name;
    fs::copy_file(canada, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    std::string lines = "DesignFile = \"" + copy.string() + "\"\nDesignFileFunction = 4\n"
                        "LocateInitScan\nLocateNextElement\nSetFilePosCurrentElement 11530\n"
                        "DeleteCurrentElement\n";
    if (compress) lines += "SendKeyin \"compress\"\n";
    lines += "DesignFileFunction = 2\n";
    const fs::path script = folder_ / (name + ".txt"), printed = folder_ / (name + ".out");
    std::FILE* f = std::fopen(script.c_str(), "w");
    if (!f) return std::string();
    std::fputs(lines.c_str(), f);
    std::fclose(f);
    const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder_.string() + "' '" +
                                std::string(KRTVIEW_PATH) + "' --script '" + script.string() +
                                "' --events >'" + printed.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    *out = Bytes(printed.string());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? copy.string() : std::string();
  };
  std::string out;
  const std::string deleted = run("deleted.dgn", false, &out);
  ASSERT_FALSE(deleted.empty()) << out;
  EXPECT_NE(out.find("DeleteCurrentElement -> 0"), std::string::npos) << out;
  const std::string compressed = run("compressed.dgn", true, &out);
  ASSERT_FALSE(compressed.empty()) << out;
  EXPECT_NE(out.find("deleted elements removed"), std::string::npos) << out;
  EXPECT_EQ(out.find("Compress Failed"), std::string::npos) << out;
  EXPECT_LT(Bytes(compressed).size(), Bytes(deleted).size());
  if (HasOgrinfo()) {
    // The listings differ only in the features' numbers, which follow the file's order.
    const auto features = [&](const std::string& path) {
      std::string text = Listing(path), kept;
      std::stringstream in(text);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("OGRFeature(", 0) != 0) kept += line + "\n";
      return kept;
    };
    const std::string before = features(deleted);
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(features(compressed), before);
  }
}

}  // namespace
