// krtview's scripts on the V8 sample and copies of it: the current element's fields, a locate
// by a given point, placed elements made current, the saved views and level names counted, the
// sample opened from a package and a V8 reference on the default level drawn.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/formats/v8_sample_copies.h"
#include "tests/hosts/ink_compare.h"
#include "tests/support/package_writer.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"
#include "tests/support/v8_design_writer.h"

namespace {

namespace fs = std::filesystem;

// An exit code of -1 means that krtview did not end by itself. The ink is filled only when a
// picture was asked for and could be read.
struct ViewerRun {
  int exit_code = -1;
  std::string out, err;
  krt::test::Ink ink;
};

// krtview on the design with the script's lines; with png_name, the picture too.
ViewerRun Krtview(const fs::path& folder, const std::string& args, const std::string& script, const std::string& png_name = "") {
  const fs::path out = folder / "out", err = folder / "err", calls = folder / "calls.txt", png = folder / png_name;
  std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() + "' '" + std::string(KRTVIEW_PATH) + "' " + args;
  // --allow names the test's folder only together with a script. Tests whose script opens a design
  // by name therefore keep that design in this same folder.
  if (!script.empty()) {
    std::ofstream(calls, std::ios::binary) << script;
    command += " --script '" + calls.string() + "' --allow '" + folder.string() + "'";
  }
  // The size is fixed so that pictures of separate runs have the same number of pixels and can be
  // compared index by index.
  if (!png_name.empty()) command += " --png '" + png.string() + "' --size 400x300";
  command += " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  ViewerRun r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = krt::test::ReadWholeFile(out.string());
  r.err = krt::test::ReadWholeFile(err.string());
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (!png_name.empty() && krt::test::ReadPng(png.string(), &w, &h, &rgb)) r.ink = krt::test::InkOf(w, h, rgb);
  return r;
}

// An existing folder is kept with whatever it holds, so tests write or overwrite the files they
// depend on.
fs::path Folder(const std::string& name) {
  const fs::path folder = fs::path(krt::test::ScratchDir()) / name;
  fs::create_directories(folder);
  return folder;
}

// For paths put into the shell command. Paths inside a script are written in double quotes
// instead, as the script's own strings.
std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The lines a member printed: "Name -> value", and the array line after it when it fills one.
bool Printed(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

TEST(V8ElementQueries, TheCurrentElementTellsItsRecordsFields) {
  // The script walks through the records by position. Since a position is twice the offset, 1184
  // is the text at 592, 13904 the shape at 6,952 and 5672 the ellipse at 2,836.
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  const fs::path folder = Folder("v8_fields");
  const fs::path copy = folder / "sample.dgn";
  fs::copy_file(sample, copy, fs::copy_options::overwrite_existing);
  // Positions are twice the record's offset. Before any locate the position is the design's.
  const ViewerRun r = Krtview(folder, Quoted(copy),
                        "SetFilePosCurrentElement 0\n"
                        "GetElementTypeCurrentElement\nGetColorCurrentElement\nGetWeightCurrentElement\n"
                        "GetStyleCurrentElement\n"
                        "SetFilePosCurrentElement 1184\n"
                        "GetElementTypeCurrentElement\nGetColorCurrentElement\nTextExtractCurrentElement\n"
                        "GetFontCurrentElement\nGetTextHeightCurrentElement\n"
                        "GetRangeCurrentElement [0,0,0,0,0,0]\n"
                        "SetFilePosCurrentElement 1552\nTextExtractCurrentElement\nGetFontCurrentElement\n"
                        "SetFilePosCurrentElement 2312\nTextExtractCurrentElement\n"
                        "SetFilePosCurrentElement 3072\nTextExtractCurrentElement\n"
                        "SetFilePosCurrentElement 13904\nGetRangeCurrentElement [0,0,0,0,0,0]\n"
                        "SetFilePosCurrentElement 5672\nGetMajorAxisCurrentElement\nGetMinorAxisCurrentElement\n"
                        "GetOriginCurrentElement [0,0,0]\n"
                        "SetFilePosCurrentElement 6624\nGetMajorAxisCurrentElement\n"
                        "SetFilePosCurrentElement 312\nGetElementTypeCurrentElement\nGetMajorAxisCurrentElement\n"
                        "GetOriginCurrentElement [0,0,0]\nTextExtractCurrentElement\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string& o = r.out;
  // This line shows that the script got as far as making the first record current. If it is absent
  // the checks below would only repeat the same failure.
  const size_t text = o.find("SetFilePosCurrentElement -> 0\n");
  ASSERT_NE(text, std::string::npos) << o;
  // Looks for the line only from the first occurrence of the mark on. Printed searches the whole
  // output and cannot tell which of several records gave a line, so this is used where the order
  // matters.
  auto after = [&](const std::string& mark, const std::string& line) {
    const size_t at = o.find(mark);
    return at != std::string::npos && o.find(line + "\n", at) != std::string::npos;
  };
  // Record 0: a line of colour 3, weight 5, style 4.
  EXPECT_TRUE(Printed(o, "GetElementTypeCurrentElement -> \"3\"")) << o;
  EXPECT_TRUE(Printed(o, "GetColorCurrentElement -> \"3\"")) << o;
  EXPECT_TRUE(Printed(o, "GetWeightCurrentElement -> \"5\"")) << o;
  EXPECT_TRUE(Printed(o, "GetStyleCurrentElement -> \"4\"")) << o;
  // The text at 592: colour 256 as the record holds it, its text without its FF FE 01 00
  // prefix, font 1024, a height of 10,000 and its range block.
  EXPECT_TRUE(Printed(o, "GetColorCurrentElement -> \"256\"")) << o;
  // The engine's text holds the 8-bit 0xE9; the script's printing, which takes texts as UTF-8,
  // shows that byte as the replacement mark.
  EXPECT_TRUE(Printed(o, "TextExtractCurrentElement -> \"myT\xEF\xBF\xBD" "xt\"")) << o;
  EXPECT_TRUE(Printed(o, "GetFontCurrentElement -> \"1024\"")) << o;
  EXPECT_TRUE(Printed(o, "GetTextHeightCurrentElement -> 10000")) << o;
  // The six numbers are the array the range call filled, printed on a line of its own. Looking
  // behind the text height ties them to the text at 592 and not to the shape, whose range is asked
  // for later.
  EXPECT_TRUE(after("GetTextHeightCurrentElement", "[-1422,-24359,0,39393,16456,0]")) << o;
  EXPECT_TRUE(Printed(o, "TextExtractCurrentElement -> \"x\"")) << o;
  EXPECT_TRUE(Printed(o, "GetFontCurrentElement -> \"127\"")) << o;
  EXPECT_TRUE(Printed(o, "TextExtractCurrentElement -> \"z\"")) << o;
  // The shape at 6952 and the ellipse at 2836.
  EXPECT_TRUE(Printed(o, "[0,0,0,10000,10000,0]")) << o;
  // The two axes differ, 10,000 and 20,000, so an exchange of major and minor would show.
  EXPECT_TRUE(Printed(o, "GetMajorAxisCurrentElement -> 10000")) << o;
  EXPECT_TRUE(Printed(o, "GetMinorAxisCurrentElement -> 20000")) << o;
  EXPECT_TRUE(Printed(o, "[0,10000,0]")) << o;
  // After the arc at 3312 the line at 156 has no axes, origin or text of its own.
  // SetFilePosCurrentElement prints the position it leaves: the arc's axis follows 5672.
  EXPECT_TRUE(Printed(o, "SetFilePosCurrentElement -> 5672\nGetMajorAxisCurrentElement -> 10000"))
      << "the arc's primary axis\n" << o;
  // Record 0 is a line as well and printed the same type near the top. The last occurrence is the
  // one for the line at 156, and the tail from there holds only what was asked of that line.
  const size_t line = o.rfind("GetElementTypeCurrentElement -> \"3\"");
  ASSERT_NE(line, std::string::npos);
  const std::string tail = o.substr(line);
  // These are the values the ellipse and the arc gave just before. Finding one of them in the tail
  // would mean that the line was answered with a former element's fields.
  EXPECT_EQ(tail.find("GetMajorAxisCurrentElement -> 10000"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("GetMajorAxisCurrentElement -> 20000"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("[0,10000,0]"), std::string::npos) << tail;
  EXPECT_TRUE(Printed(tail, "TextExtractCurrentElement -> \"\"")) << tail;
}

TEST(V8ElementQueries, AGivenPointLocatesWhatIsDrawnThere) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  const fs::path folder = Folder("v8_given_point");
  const fs::path copy = folder / "sample.dgn";
  fs::copy_file(sample, copy, fs::copy_options::overwrite_existing);
  // Two locates in one script: the first point lies on drawn work, the second is given after the
  // view has been panned and has nothing under it. --events adds the messages to the output, which
  // the check for "Element Not Found" reads.
  const ViewerRun r = Krtview(folder, Quoted(copy) + " --events",
                        "LocateElement\nSendDataPoint \"50000,60000,0\"\n"
                        "GetElementTypeCurrentElement\nGetFilePosCurrentElement\n"
                        "ViewPan 514 143 0\nLocateElement\nSendDataPoint \"-20000,-20000,0\"\n"
                        "GetFilePosCurrentElement\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string& o = r.out;
  EXPECT_TRUE(Printed(o, "GetElementTypeCurrentElement -> \"4\"")) << o;
  const size_t first = o.find("GetFilePosCurrentElement -> ");
  ASSERT_NE(first, std::string::npos) << o;
  const std::string position = o.substr(first, o.find('\n', first) - first);
  // Either of two shapes is accepted at this point, the record at 1,744 or the one at 1,932, since
  // their positions are twice those offsets.
  EXPECT_TRUE(position == "GetFilePosCurrentElement -> 3488" || position == "GetFilePosCurrentElement -> 3864") << o;
  // Both locates print a position under the same name, so the second is checked only in what
  // follows the pan.
  const size_t pan = o.find("ViewPan -> ");
  ASSERT_NE(pan, std::string::npos) << o;
  const std::string after_pan = o.substr(pan);
  EXPECT_NE(after_pan.find("Element Not Found"), std::string::npos) << after_pan;
  // A locate that finds nothing must not leave the first element's position behind; the expected
  // value is -2.
  EXPECT_TRUE(Printed(after_pan, "GetFilePosCurrentElement -> -2")) << after_pan;
}

// The sample's header stream with byte 272 set to 1: a 3D design.
std::string Sample3d(const std::string& sample, const std::string& name) {
  // This stream has 20 bytes before its compressed part, where the graphics and names streams have
  // 16. They are put back unchanged in front of the new data.
  const std::string header = krt::test::SampleStreams(sample).at(krt::test::kSampleHeader);
  std::string inflated = krt::test::Inflate(header.substr(20));
  // Byte 272 exists only from a size of 273 on. The empty string tells the caller that no copy was
  // made.
  if (inflated.size() <= 272) return "";
  inflated[272] = 1;
  return krt::test::SampleCopy(sample, name, {{krt::test::kSampleHeader, header.substr(0, 20) + krt::test::Deflate(inflated)}});
}

TEST(V8ElementQueries, APlacedElementIsCurrentAndABlockIn3dIsBuilt) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  const fs::path folder = Folder("v8_placed_current");
  const fs::path copy = folder / "sample.dgn";
  fs::copy_file(sample, copy, fs::copy_options::overwrite_existing);
  // No design is given on the command line: the script itself opens the copy and places the line.
  // The three lines read back show that the placed element became the current one without a
  // locate.
  const ViewerRun flat = Krtview(folder, "",
                           "DesignFile = \"" + copy.string() + "\"\nDesignFileFunction = 4\n"
                           "PlaceLineByUors \"100000, 0, 150000, 50000\"\n"
                           "GetElementTypeCurrentElement\nGetFilePosCurrentElement\n");
  ASSERT_EQ(flat.exit_code, 0) << flat.err;
  EXPECT_TRUE(Printed(flat.out, "PlaceLineByUors -> 0")) << flat.out;
  EXPECT_TRUE(Printed(flat.out, "GetElementTypeCurrentElement -> \"3\"")) << flat.out;
  EXPECT_TRUE(Printed(flat.out, "GetFilePosCurrentElement -> 21736")) << "the record kept at byte 10,868\n" << flat.out;

  const std::string solid = Sample3d(sample, "v8_placed_current/sample3d.dgn");
  ASSERT_FALSE(solid.empty());
  // Taken before krtview opens the file, for the comparison at the end of the test.
  const std::string before = krt::test::ReadWholeFile(solid);
  const ViewerRun space = Krtview(folder, "",
                            "DesignFile = \"" + solid + "\"\nDesignFileFunction = 4\n"
                            "PlaceBlockShapeByUors \"130000, 60000, 150000, 80000\"\n"
                            "GetElementTypeCurrentElement\nVerticeGetNumOfCurrentElement\nGetFilePosCurrentElement\n");
  ASSERT_EQ(space.exit_code, 0) << space.err;
  EXPECT_TRUE(Printed(space.out, "PlaceBlockShapeByUors -> 0")) << space.out;
  EXPECT_TRUE(Printed(space.out, "GetElementTypeCurrentElement -> \"4\"")) << space.out;
  // Five vertices for a block of four corners, because the closing one repeats the first.
  EXPECT_TRUE(Printed(space.out, "VerticeGetNumOfCurrentElement -> 5")) << space.out;
  EXPECT_TRUE(Printed(space.out, "GetFilePosCurrentElement -> 21736")) << space.out;
  // Compared inside EXPECT_TRUE so that a difference prints the message and not both binary files.
  EXPECT_TRUE(krt::test::ReadWholeFile(solid) == before) << "the V8 file is never written";
}

TEST(V8ElementQueries, TheSampleCountsItsSavedViewsAndLevelNames) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  const fs::path folder = Folder("v8_counts");
  // The script only asks for counts and names, so it runs on the shared sample itself and needs no
  // copy.
  const ViewerRun r = Krtview(folder, Quoted(sample),
                        "ViewGetNumberOfSavedViews\nViewGetSavedViewName 0\nViewGetSavedViewName 7\n"
                        "LevelNamesGetNumberOf\nLevelNamesGetName 0\nLevelNamesGetLevelNumber 0\nLevelNamesGetName 1\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Printed(r.out, "ViewGetNumberOfSavedViews -> 8")) << r.out;
  EXPECT_TRUE(Printed(r.out, "ViewGetSavedViewName -> \"\"")) << r.out;
  EXPECT_TRUE(Printed(r.out, "LevelNamesGetNumberOf -> 1")) << r.out;
  EXPECT_TRUE(Printed(r.out, "LevelNamesGetName -> \"Default\"")) << r.out;
  // Index 0 of the list is level 64, so the index of a name and its level number are different
  // things. The number is printed as text, hence the quotes.
  EXPECT_TRUE(Printed(r.out, "LevelNamesGetLevelNumber -> \"64\"")) << r.out;
}

TEST(V8ElementQueries, TheSampleOpensFromAPackageAsFromDisk) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  const fs::path folder = Folder("v8_package");
  const std::string package = (folder / "sample.qui").string();
  // The stream is a temporary and is closed at the end of this statement, so the package is
  // complete on disk before the runs below open it.
  std::ofstream(package, std::ios::binary)
      << krt::test::PackageWriter().Add(12, "test_dgnv8.dgn", "c:\\jobs\\test_dgnv8.dgn", krt::test::ReadWholeFile(sample)).Bytes();
  // Both runs use one folder, so each gets its own picture name. The third run needs only the
  // printed unit names and draws nothing.
  const ViewerRun disk = Krtview(folder, Quoted(sample), "", "disk.png");
  const ViewerRun packaged = Krtview(folder, Quoted(package), "", "package.png");
  const ViewerRun units = Krtview(folder, Quoted(package), "WorkMasterUnitsName\nWorkSubUnitsName\n");
  ASSERT_EQ(disk.exit_code, 0) << disk.err;
  ASSERT_EQ(packaged.exit_code, 0) << packaged.err;
  ASSERT_EQ(units.exit_code, 0) << units.err;
  const int ink = krt::test::Count(disk.ink);
  // A floor for the picture from disk: if it were blank, the share asked for below would be met by
  // 0 of 0.
  ASSERT_GT(ink, 500);
  int shared = 0;
  // Counts the pixels inked in both pictures. The loop ends with the shorter of the two, so a
  // packaged picture that could not be read gives 0 and fails. With 1,000 inked pixels from disk
  // at least 950 must be shared.
  for (size_t i = 0; i < disk.ink.on.size() && i < packaged.ink.on.size(); ++i) shared += disk.ink.on[i] && packaged.ink.on[i];
  EXPECT_GE(shared, 0.95 * ink) << shared << " of " << ink << "\n" << packaged.err;
  EXPECT_TRUE(Printed(units.out, "WorkMasterUnitsName -> \"m\"")) << units.out;
  EXPECT_TRUE(Printed(units.out, "WorkSubUnitsName -> \"mm\"")) << units.out;
}

// A V8 master whose one attachment is a V8 design of one line string: on the design's default
// level 64 it is drawn as its twin on level 5 is.
TEST(V8ElementQueries, AV8ReferenceOnTheDefaultLevelIsDrawnAsItsTwin) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  const fs::path folder = Folder("v8_reference_default_level");
  krt::test::Ink twin;
  // Level 5 has to come first, as its picture is the twin that the pass for level 64 is compared
  // with.
  for (uint32_t level : {5u, 64u}) {
    SCOPED_TRACE(level);
    krt::test::V8DesignContents ref;
    // The vertices start at byte 112 and each takes two doubles, 16 bytes, so two of them make a
    // record of 144 bytes. The count at 104 has to agree with the four numbers written at 112,
    // which describe one segment from (200,000, 200,000) to (300,000, 260,000).
    krt::test::V8RecordBuilder line(4, 112 + 2 * 16);
    line.U16(2, 0x1000).U32(12, level).U32(104, 2).F64s(112, {200000, 200000, 300000, 260000});
    ref.graphics = {{"$1", krt::test::FrameRecords({line.Bytes()})}};
    krt::test::WriteScratchFile("v8_reference_default_level/ref.dgn", krt::test::WriteV8Design(ref));
    // The attachment gives its file by name alone. ref.dgn is written to the same scratch folder
    // as the master, where that bare name can be found.
    const std::string attachment = krt::test::FrameRecords(
        {krt::test::V8RecordBuilder(100, 372).Id(77).Linkage(31, "ref.dgn", true).Bytes()});
    // The sample's control stream is replaced whole, so this attachment is the only one the master
    // has.
    const std::string master = krt::test::SampleCopy(
        sample, "v8_reference_default_level/master.dgn",
        {{krt::test::kSampleControl, std::string(16, '\0') + krt::test::Deflate(attachment)}});
    const ViewerRun r = Krtview(folder, Quoted(master), "", "picture.png");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GT(krt::test::Count(r.ink), 100) << r.err;
    if (level == 5) {
      // Kept in memory because the next pass writes its picture over the same file.
      twin = r.ink;
    } else {
      // The whole pictures must agree pixel for pixel. Only the level differs between the passes,
      // so any difference comes from how level 64 is treated.
      EXPECT_TRUE(twin.on == r.ink.on) << "drawn as the level-5 twin is";
    }
  }
}

}  // namespace
