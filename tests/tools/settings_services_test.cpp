// The comma-list settings of a design (active parameters, shown levels and element types) read
// and written as a container gives them, one colour-table byte, the current element's vertices in
// the coordinate buffer and the release of an open file.
#include "engine/tools/settings_services.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/elements/current_element.h"
#include "engine/geometry/point_list.h"
#include "tests/support/design_builder.h"
#include "tests/tools/tools_fixture.h"

namespace krt {
namespace {

// Position of an ellipse in the small test design, as SetFromFilePosition takes it.
constexpr int32_t kSmallTestEllipse = 5103;

// Tests of the list settings use a design built in memory with known units and levels; those
// needing real elements or a file to release use a copy of the shared one.
class SettingsServices : public test::ToolsTest {
 protected:
  // A design of 10 sub-units per master unit and one design unit per sub-unit, with lines on
  // levels 2, 9 and 40.
  bool OpenBuilt() {
    test::DesignBuilder b;
    b.WorkingUnits(10, 1, "m", "dm");
    for (int level : {2, 9, 40}) b.Line2d(0, 0, 100, 0, level);
    const std::string path = test::WriteScratchFile("settings.dgn", b.Bytes());
    // Preparing the design reads its working units and the levels its elements use.
    return Open(path, kFileModeReadWrite) != nullptr && PrepareActiveDesign(instance_) == 0;
  }
  // Dereferences the record's settings, so a design must be open before the first call.
  FileSettings& S() { return *Record()->Settings; }
  // Counts level 0 too, which the formatted level lists leave out.
  std::set<int> LevelsOn() {
    std::set<int> on;
    for (int level = 0; level < 64; ++level)
      if (Record()->LevelDisplay[static_cast<size_t>(level)]) on.insert(level);
    return on;
  }
  // Both ends are included: Range(5, 9) holds five levels.
  static std::set<int> Range(int from, int to) {
    std::set<int> out;
    for (int n = from; n <= to; ++n) out.insert(n);
    return out;
  }
  using Points = std::vector<std::array<double, 3>>;
  // Copies the coordinates into values that compare with ==, and which stay as they were when the
  // source list is refilled.
  static Points AsArrays(const Point3d* p, int count) {
    Points out;
    for (int i = 0; i < count; ++i) out.push_back({p[i].x, p[i].y, p[i].z});
    return out;
  }
  Points Buffer() {
    const PointList* list = SharedPointList(kCoordinateBufferList);
    return AsArrays(list->data(), list->count());
  }
};

TEST_F(SettingsServices, ActiveParametersAreClampedKeptOrReported) {
  ASSERT_TRUE(OpenBuilt());
  // A known height, to show that the refused 0 leaves the old value in place while colour 300 is
  // cut to 255 and weight -2 raised to 0.
  S().ActiveHeight = 40;
  ApplyActiveParameterList(instance_, "COLOR=300,WEIGHT=-2,HEIGHT=0");
  EXPECT_EQ(S().ActiveColor, 255);
  EXPECT_EQ(S().ActiveWeight, 0);
  EXPECT_EQ(S().ActiveHeight, 40) << "a height of 0 is not taken";

  host_.Clear();
  // Equals signs and commas both part the cells, and keys match in either case. The unknown FOO is
  // reported once and its value 1 skipped with it, so the next key read is "level" with the value
  // 5.
  ApplyActiveParameterList(instance_, "FOO=1,level,5");
  EXPECT_EQ(S().ActiveLevel, 5);
  ASSERT_EQ(host_.calls().size(), 1u);
  EXPECT_EQ(host_.calls()[0].op, "report");
  EXPECT_EQ(host_.calls()[0].code, 6000);
  EXPECT_EQ(host_.calls()[0].text, "Invalid Parameter FOO");

  // Distances in working units: 1 master unit and 5 sub-units are 15 design units.
  ApplyActiveParameterList(instance_, "HEIGHT=1:5,WIDTH=2,SPACING=0,HATCHSPACING=:12.7,FONT=3,JUST=20");
  // With 10 sub-units to the master unit, 1:5 is 1 * 10 + 5 = 15 and a plain 2 is 2 * 10 = 20. A
  // text with nothing before the colon, such as :12.7, gives sub-units alone.
  EXPECT_EQ(S().ActiveHeight, 15);
  EXPECT_EQ(S().ActiveWidth, 20);
  // Unlike the height, a spacing of 0 is accepted.
  EXPECT_EQ(S().ActiveSpacing, 0);
  EXPECT_EQ(S().ActiveHatchSpacing, 12) << "cut to whole design units";
  EXPECT_EQ(S().ActiveFont, 3);
  // 20 is above the highest justification and is cut to 14.
  EXPECT_EQ(S().ActiveJustification, 14);

  ApplyActiveParameterList(instance_, "ANGLE=-30.5,XSCALE=2,YSCALE=1e-3,ZSCALE=x,HATCHANGLE=45");
  EXPECT_EQ(S().ActiveAngle, -30.5);
  EXPECT_EQ(S().ActiveXScale, 2);
  EXPECT_EQ(S().ActiveYScale, 1e-3);
  EXPECT_EQ(S().ActiveZScale, 0) << "no number reads as 0";
  EXPECT_EQ(S().ActiveHatchAngle, 45);

  // A key in the last cell has no value: nothing is set and nothing reported.
  host_.Clear();
  ApplyActiveParameterList(instance_, "COLOR=7,LEVEL");
  EXPECT_EQ(S().ActiveColor, 7);
  // Still the 5 set by the second list.
  EXPECT_EQ(S().ActiveLevel, 5);
  EXPECT_TRUE(host_.calls().empty());
}

TEST_F(SettingsServices, ACellIsReadWholeHoweverLong) {
  ASSERT_TRUE(OpenBuilt());
  // The digits that matter stand at the end of a long run of blanks or zeros, so a cell cut at a
  // fixed length would read as 0.
  ApplyActiveParameterList(instance_, "LEVEL=" + std::string(40, ' ') + "12,COLOR=" + std::string(30, '0') + "9");
  EXPECT_EQ(S().ActiveLevel, 12);
  EXPECT_EQ(S().ActiveColor, 9);
}

TEST_F(SettingsServices, LevelListsTurnOnTheirLevelsAndAllOthersOff) {
  ASSERT_TRUE(OpenBuilt());
  struct Case {
    std::string list;
    std::set<int> on;
  };
  // 500 characters come before the final 7, which must still be read.
  std::string long_list;
  for (int i = 0; i < 250; ++i) long_list += "1,";
  // The odd forms have fixed readings. A number above 63 ends the list, so 6 after 70 stays off. A
  // dash joins to the number before it even across a comma, so "5,-9" is 5 to 9, and with no
  // number before it the range starts at 0. A falling range keeps its first number only, 2.9
  // counts as 2, and blanks, semicolons and letters merely separate.
  const Case cases[] = {
      {"1,3,10-20", [] { auto s = Range(10, 20); s.insert({1, 3}); return s; }()},
      {"5,70,6", {5}},
      {"20-10", {20}},
      {"5,-9", Range(5, 9)},
      {"-4", Range(0, 4)},
      {"2.9 7;x 8", {2, 7, 8}},
      {"63,64", {63}},
      {"", {}},
      {long_list + "7", {1, 7}},
  };
  for (const Case& c : cases) {
    // Every level starts on, so a case passes only if the list also turns the others off; the
    // empty list turns off all 64.
    Record()->LevelDisplay.fill(1);
    SetLevelsFromList(instance_, c.list);
    EXPECT_EQ(LevelsOn(), c.on) << c.list.substr(0, 20);
  }
}

TEST_F(SettingsServices, LevelTextsListLevelsOneToSixtyThree) {
  ASSERT_TRUE(OpenBuilt());
  // The old text shows that an empty result overwrites the string and doesn't just leave it alone.
  std::string text = "unchanged";
  Record()->LevelDisplay.fill(0);
  // Level 0 is on by itself, yet the list must come out empty.
  Record()->LevelDisplay[0] = 1;
  FormatLevelsOnList(instance_, text);
  EXPECT_EQ(text, "");
  Record()->LevelDisplay[1] = Record()->LevelDisplay[3] = 1;
  FormatLevelsOnList(instance_, text);
  EXPECT_EQ(text, "1,3");
  Record()->LevelDisplay[63] = 1;
  FormatLevelsOnList(instance_, text);
  EXPECT_EQ(text, "1,3,63");
  // The used levels come from preparing the design, not from the display flags, which at this
  // point stand at 0, 1, 3 and 63.
  FormatLevelsUsedList(instance_, text);
  EXPECT_EQ(text, "2,9,40") << "the levels the design's elements lie on";
}

TEST_F(SettingsServices, TypeListsShowOnlyTheListedTypes) {
  ASSERT_TRUE(OpenBuilt());
  // 200 lies outside the types 1 to 127 and is dropped, leaving type 3 as the only one shown.
  ApplyDisplayedTypeList(instance_, "3,200");
  for (int type = 1; type <= 127; ++type) EXPECT_EQ(GetElementTypeDisplay(instance_, type), type == 3 ? 1 : 0) << type;
  std::string text;
  FormatDisplayedTypeList(instance_, text);
  EXPECT_EQ(text, "3");
  // Blanks around a number do no harm, and 0 and -3 are passed over without ending the list, since
  // 2 and 5 after them still take effect.
  ApplyDisplayedTypeList(instance_, "87 , 27,0,-3,2,5");
  FormatDisplayedTypeList(instance_, text);
  EXPECT_EQ(text, "2,27,87") << "in the list's own order; 5 is shown but never listed";
  EXPECT_EQ(GetElementTypeDisplay(instance_, 5), 1);
  ApplyDisplayedTypeList(instance_, "");
  FormatDisplayedTypeList(instance_, text);
  EXPECT_EQ(text, "");
}

TEST_F(SettingsServices, AColourComponentChangesEveryCopyAndTheBackground) {
  ASSERT_TRUE(OpenBuilt());
  FileSettings& s = S();
  for (ColorTable& t : s.ColorTables) t[255] = {10, 20, 30};
  // The background holds the same colour as entry 255, packed with red in the low byte: 10, 20, 30
  // is 0x0A, 0x14, 0x1E. Setting component 1, green, to 128 changes the middle byte to 0x80.
  Record()->BackgroundColor = 0x1E140A;
  s.ColorTableChanged = 0;
  SetColorTableComponent(instance_, 255, 1, 128);
  for (const ColorTable& t : s.ColorTables) EXPECT_EQ(t[255], (std::array<uint8_t, 3>{10, 128, 30}));
  EXPECT_EQ(Record()->BackgroundColor, 0x1E800Au);
  EXPECT_EQ(s.ColorTableChanged, 1);
  SetColorTableComponent(instance_, 4, 2, 0x1FF);
  for (const ColorTable& t : s.ColorTables) EXPECT_EQ(t[4][2], 0xFF) << "the value is one byte";
  EXPECT_EQ(Record()->BackgroundColor, 0x1E800Au) << "only entry 255 is the background";

  // An entry outside 0 to 255 or a component outside 0 to 2 must leave the tables and the changed
  // flag untouched.
  const auto before = s.ColorTables;
  s.ColorTableChanged = 0;
  SetColorTableComponent(instance_, 256, 1, 5);
  SetColorTableComponent(instance_, -1, 0, 5);
  SetColorTableComponent(instance_, 3, 3, 5);
  SetColorTableComponent(instance_, 3, -1, 5);
  EXPECT_EQ(s.ColorTables, before);
  EXPECT_EQ(s.ColorTableChanged, 0);
}

TEST_F(SettingsServices, TheCurrentEllipsesStrokedPointsFillTheCoordinateBuffer) {
  const std::string path = CopyOf(test::kSmallTest, "vertices.dgn");
  if (path.empty()) GTEST_SKIP() << "shared test data absent";
  ASSERT_NE(Open(path, kFileModeReadOnly), nullptr);
  PointList* buffer = SharedPointList(kCoordinateBufferList);
  buffer->Clear();
  // A marker point: it survives the call made without a current element, and is replaced once
  // there is one.
  buffer->AppendXYZ(1, 2, 3);
  host_.Clear();
  ExtractCurrentElementVertices(instance_);
  EXPECT_EQ(Buffer(), (Points{{1, 2, 3}})) << "no element is current";
  ASSERT_EQ(host_.Texts("error").size(), 1u) << "the current element's own message";

  CurrentElement* e = FileCurrentElement(Record());
  ASSERT_EQ(e->SetFromFilePosition(File(), kSmallTestEllipse, Master()), 0);
  ExtractCurrentElementVertices(instance_);
  // The buffer is copied before GetCoordinates runs below, so the comparison doesn't depend on
  // what that call does to shared lists.
  const Points got = Buffer();
  const Point3d* points = nullptr;
  // The points are compared exactly, so this tolerance has to give the same stroking as the
  // extraction.
  const int count = e->GetCoordinates(&points, 4.0);
  ASSERT_GT(count, 8);
  EXPECT_EQ(got, AsArrays(points, count));
  EXPECT_EQ(got.front(), got.back()) << "the ellipse's outline is closed";
}

TEST_F(SettingsServices, ReleasingAnOpenFileDropsItsHandleAndCopy) {
  const std::string path = CopyOf(test::kSmallTest, "release.dgn");
  if (path.empty()) GTEST_SKIP() << "shared test data absent";
  ASSERT_NE(Open(path, kFileModeReadWrite), nullptr);
  FileBlock* f = File();
  // The read that follows loads the memory copy and EnsureFileHandle opens the handle, so both
  // exist before the release and their loss can be seen.
  f->storage.UseMemoryCopy();
  ASSERT_NE(ReadElementAtWord(test::kSmallTestLine, f), nullptr);
  ASSERT_TRUE(f->CopyLoaded());
  ASSERT_EQ(EnsureFileHandle(f), 0);
  ASSERT_NE(f->Handle, 0);
  // Counts the blocks in use, to prove that the two failed lookups neither opened nor freed one.
  auto blocks = [] {
    int n = 0;
    for (FileBlock* b = FirstFileBlock(); b; b = b->Next) n += b->InUse;
    return n;
  };
  const int open = blocks();
  EXPECT_EQ(ReleaseNamedFile(instance_, ""), kReleaseNoName);
  EXPECT_EQ(ReleaseNamedFile(instance_, "absent.dgn"), kReleaseNotOpen);
  EXPECT_EQ(blocks(), open) << "looking a name up opens nothing";
  EXPECT_NE(f->Handle, 0);

  EXPECT_EQ(ReleaseNamedFile(instance_, path.c_str()), 0);
  // The block itself remains the current one; its handle, its copy and its end position are what
  // go.
  EXPECT_EQ(GetCurrentFileBlock(), f);
  EXPECT_EQ(f->Handle, 0);
  EXPECT_FALSE(f->CopyLoaded());
  EXPECT_EQ(f->EndWord, 0);
}

TEST_F(SettingsServices, AnAnalyzeLineGoesToTheContainer) {
  // No design is opened first, and the host's calls aren't cleared, so the count of one also means
  // that the fixture's set-up made none.
  SendAnalyzeText(1, "Level 12");
  ASSERT_EQ(host_.calls().size(), 1u);
  EXPECT_EQ(host_.calls()[0].op, "data");
  EXPECT_EQ(host_.calls()[0].code, 58);
  EXPECT_EQ(host_.calls()[0].text, "Level 12");
}

}  // namespace
}  // namespace krt
