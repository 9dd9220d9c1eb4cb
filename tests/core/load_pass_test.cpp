/*
 * Checks the pass that walks a design's elements and gathers extents, used levels and stored
 * settings. A test builds a file element by element, opens it as instance 1, and runs RunLoadPass
 * through the fixture's Load, then reads the results from the instance record and its shared
 * FileSettings. Working units must be in the settings before the pass, because some stored values
 * are converted with them. The final test goes through PrepareActiveDesign instead and compares
 * real files with known units and extents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/design_extents.h"
#include "engine/core/design_preparation.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/result_codes.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/geometry/field_codecs.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

class LoadPass : public test::EngineTest {
 protected:
  InstanceRecord* Open(const test::DesignBuilder& b, const std::string& name, int kind = kKindDgn2d) {
    return OpenPath(b.WriteTo(name), kind);
  }
  // Expects slot 1 to be free, so a test can use this once unless it closes the instance first.
  InstanceRecord* OpenPath(const std::string& path, int kind) {
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path.c_str(), kind, 0, kFileModeReadOnly, nullptr), 1);
    return GetInstanceRecord(1);
  }
  int Load(InstanceRecord* r, const uint8_t* levels = nullptr, int mode = kLoadPassFull,
           int32_t* positions = nullptr) {
    // The pass widens the range already in the record. Without this reset, a second pass would
    // keep the bounds of the first.
    ResetDesignRange(1);
    return RunLoadPass(r->AttachedFiles->File, 1, levels, mode, positions, r->AttachedFiles);
  }
};

// Makes an element of 18 header words and 8 body words, 26 in all, so body[n] is word n + 18 of
// the element. The range is the three low bounds followed by the three high ones.
test::ElementSpec Ranged(int type, int level, std::array<int32_t, 6> range, bool complex = false) {
  test::ElementSpec s;
  s.type = type;
  s.level = level;
  s.range = range;
  s.complex = complex;
  s.body.assign(8, 0);
  return s;
}

// Packs text two characters to a word, with the even byte in the low half. The bits are ORed in,
// so the target must still be zero. The offset counts from the body, hence the "- 36" of the
// callers, the header's 18 words in bytes.
void PutText(std::vector<uint16_t>& body, size_t byte, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i)
    body[(byte + i) / 2] = static_cast<uint16_t>(body[(byte + i) / 2] | static_cast<uint8_t>(text[i]) << (8 * ((byte + i) % 2)));
}

// Each element that must be left out has a bound beyond those that count, such as 900, -700 or
// 990, so a wrongly counted one shows up in the final range by its own number.
TEST_F(LoadPass, ExtentsTakeTopLevelElementsAndCellComponentsOnly) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 10);
  b.Element(Ranged(3, 0, {-500, -500, 0, 0, 0, 0}));          // level 0 counts
  test::ElementSpec construction = Ranged(3, 2, {0, 0, 0, 900, 0, 0});
  construction.properties = 5;                                  // class 5
  b.Element(construction);
  b.Element(Ranged(2, 1, {-700, 0, 0, 0, 0, 0}));              // cell header: not itself
  b.Element(Ranged(3, 1, {-20, 0, 0, 0, 0, 0}, true));          // its component counts
  b.Element(Ranged(12, 1, {0, 0, 0, 0, 50, 0}));               // complex chain header counts
  b.Element(Ranged(3, 1, {0, 0, 0, 0, 800, 0}, true));          // its component does not
  // A shared-cell definition whose words (word 18: those after its first 19) hold a complex
  // shape header with the complex bit and a line: both are skipped with it.
  test::ElementSpec definition = Ranged(34, 1, {0, 0, 0, 0, 0, 0});
  // 26 - 19 = 7 words are left of the definition itself, followed by two elements of 26 words.
  definition.body[0] = 7 + 2 * 26;
  b.Element(definition);
  b.Element(Ranged(14, 1, {0, 0, -960, 0, 0, 0}, true));
  b.Element(Ranged(3, 1, {0, -900, 0, 0, 0, 0}, true));
  // A complex shape whose header carries the complex bit past every header's words, as some
  // writers make it: the header counts, its component does not.
  test::ElementSpec shape = Ranged(14, 1, {0, 0, 0, 33, 0, 0}, true);
  shape.body[0] = 7 + 26;
  b.Element(shape);
  b.Element(Ranged(3, 1, {0, 0, 0, 0, 0, 990}, true));
  // With this bit set the tag stays out of the extents: its 950 is missing from the expected
  // range.
  test::ElementSpec tag = Ranged(37, 1, {0, 0, 0, 0, 0, 950});
  tag.body[3] = 4;                                              // word 21 bit 2
  b.Element(tag);
  b.Element(Ranged(3, 3, {0, 0, 0, 0, 0, 70}));
  b.EndWord();
  InstanceRecord* r = Open(b, "extents.dgn");

  // The six are the first line, the level 0 element, the cell component, the chain header, the
  // complex shape header and the last element on level 3.
  EXPECT_EQ(Load(r), 6);
  EXPECT_EQ(r->DesignRange, (std::array<double, 6>{-500, -500, 0, 33, 50, 70}));
  EXPECT_EQ(r->LevelUsed[3], 1);

  // One byte per level, where nonzero lets the level through.
  std::array<uint8_t, 64> levels{};
  levels[1] = 1;
  EXPECT_EQ(Load(r, levels.data(), kLoadPassExtents), 4) << "levels 0 and 3 filtered out";
  EXPECT_EQ(r->DesignRange[5], 0);
}

TEST_F(LoadPass, ElementLongerThan768WordsEndsThePass) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 1, 1);
  test::ElementSpec big = Ranged(3, 1, {0, 0, 0, 99, 99, 0});
  // 752 body words and 18 header words exceed the limit by two.
  big.body.assign(752, 0);  // 770 words
  int at = b.Element(big);
  b.Line2d(0, 0, 5, 5);
  b.EndWord();
  InstanceRecord* r = Open(b, "big.dgn");
  host_.Clear();
  // The line before the long element is counted; the one after it is not reached.
  EXPECT_EQ(Load(r), 1);
  EXPECT_EQ(r->ScanStatus, kScanCorrupt);
  std::string name = r->AttachedFiles->File->Name;
  std::vector<std::string> errors = host_.Texts("error");
  ASSERT_FALSE(errors.empty());
  // Blocks are 256 words, and both numbers are printed from one: word 768 of the file would be "bl
  // 4 word 1".
  EXPECT_EQ(errors[0], "corrupted file " + name + " bl " + std::to_string(at / 256 + 1) + " word " +
                           std::to_string(at % 256 + 1) + " \n");
}

TEST_F(LoadPass, SettingsElements) {
  test::DesignBuilder b;
  // A level symbology element: switches at word 12, 64 symbology words from word 14.
  std::vector<uint16_t> sym(78, 0);
  sym[0] = 0x0A00;
  // Words to follow: 78 less the first two.
  sym[1] = 76;
  // The low three bits are kept: 0xFFFD ends in binary 101, which gives the 5 expected below.
  sym[12] = 0xFFFD;
  for (int n = 0; n < 64; ++n) sym[14 + n] = static_cast<uint16_t>(0x100 * n + 1);
  b.Raw(sym);

  test::ElementSpec view_cell = Ranged(66, 9, {});
  // Word 567 is thus the first one past the element, so the pass must check the length before
  // reading the angle accuracy there.
  view_cell.body.assign(567 - 18, 0);  // 567 words, as these elements are
  view_cell.body[26 - 18] = 1;
  view_cell.body[27 - 18] = 0x220;
  PutText(view_cell.body, 1080 - 36, "CELLS.CEL");
  b.Element(view_cell);

  test::ElementSpec stream = Ranged(66, 8, {});
  stream.body.assign(91 - 18, 0);
  SetElementDouble(stream.body.data() - 18, 75, 2.5);
  SetElementDouble(stream.body.data() - 18, 79, 3.5);
  SetElementDouble(stream.body.data() - 18, 83, 4.5);
  SetElementDouble(stream.body.data() - 18, 87, 20000.0);
  b.Element(stream);

  test::ElementSpec database = Ranged(66, 10, {});
  database.body.assign(40, 0);
  // Longer than the name that is kept: 63 characters survive.
  PutText(database.body, 0, std::string(70, 'D'));
  b.Element(database);

  test::ElementSpec sequence = Ranged(66, 25, {});
  sequence.body.assign(153 - 18, 0);
  PutText(sequence.body, 50 - 36, "\x03\x01\x02");
  b.Element(sequence);

  test::ElementSpec tags = Ranged(66, 24, {});
  tags.body.assign(100, 0);
  // After the set name comes one byte, the tag name, a two-byte id with the low byte first
  // (0x0107), the prompt, a type word, five bytes and the value. The terminators are added as
  // single characters because a zero byte inside a literal would end the text being appended.
  std::string strings = std::string("DOOR") + '\0' + 'x' + "WIDTH" + '\0' + "\x07\x01" +
                        "Width?" + '\0' + '\x01' + '\0' + "34567" + "90" + '\0' + '\0';
  PutText(tags.body, 48 - 36, strings);
  tags.body[22 - 18] = 1;  // bytes 44-45: the number of tags; the text type word after the prompt
  tags.body[116 - 18] = 42;  // the word at index words to follow (116): the set number
  b.Element(tags);
  b.EndWord();

  InstanceRecord* r = Open(b, "settings.dgn");
  // Set before the pass because the stream distance is converted while it runs: 20000 / (10 *
  // 1000) is 2.0 master units.
  r->Settings->SubUnitsPerMaster = 10;
  r->Settings->UorsPerSubUnit = 1000;
  Load(r);
  FileSettings& s = *r->Settings;
  EXPECT_EQ(s.LevelSymbologySwitches, 5);
  EXPECT_EQ(s.LevelSymbology[63], 0x3F01);
  EXPECT_EQ(s.AngleAccuracy, 0) << "word 567 lies past the element";
  ASSERT_TRUE(s.Cells);
  EXPECT_EQ(s.Cells->FileName(), "CELLS.CEL");
  EXPECT_DOUBLE_EQ(s.ActiveStreamDelta, 2.5);
  EXPECT_DOUBLE_EQ(s.StreamSettings[0], 3.5);
  EXPECT_DOUBLE_EQ(s.StreamSettings[1], 4.5);
  EXPECT_DOUBLE_EQ(s.StreamSettings[2], 2.0) << "UORs to master units";
  EXPECT_EQ(CopyDataBaseName(), std::string(63, 'D'));
  EXPECT_EQ(r->UpdateSequenceRead, 1);
  EXPECT_EQ(r->UpdateSequence[0], 3);
  EXPECT_EQ(r->UpdateSequence[2], 2);
  ASSERT_TRUE(s.TagSets);
  ASSERT_EQ(s.TagSets->GetSetCount(), 1);
  char set[40], name[40], prompt[40], value[40];
  ASSERT_EQ(s.TagSets->GetSetName(0, set), 0);
  EXPECT_STREQ(set, "DOOR");
  EXPECT_EQ(s.TagSets->FindSetById(42), 0);
  ASSERT_EQ(s.TagSets->GetTagCount(0), 1);
  ASSERT_EQ(s.TagSets->GetTag(0, 0, name, prompt, value), 0);
  EXPECT_EQ(s.TagSets->FindTagById(0, 0x0107), 0);
  EXPECT_STREQ(name, "WIDTH");
  EXPECT_STREQ(prompt, "Width?");
  EXPECT_STREQ(value, "90");
}

TEST_F(LoadPass, AngleAccuracyIsReadWhenTheElementHoldsIt) {
  test::DesignBuilder b;
  test::ElementSpec view_cell = Ranged(66, 9, {});
  // One word longer than in the previous test, which makes word 567 the element's last.
  view_cell.body.assign(568 - 18, 0);
  view_cell.body[567 - 18] = 3;
  b.Element(view_cell);
  b.EndWord();
  InstanceRecord* r = Open(b, "accuracy.dgn");
  // Preset to -1 so that a kind of element the file lacks can be told from one at a real position.
  // The cell settings are the first element, at word 768.
  int32_t positions[2] = {-1, -1};
  Load(r, nullptr, kLoadPassFull, positions);
  EXPECT_EQ(r->Settings->AngleAccuracy, 3);
  EXPECT_EQ(positions[kViewCellSettingsPosition], 768);
  EXPECT_EQ(positions[kColorTablePosition], -1);
}

// Working units and design extents of real files, read from their header words and elements
// outside the engine.
struct RealFile {
  const char* name;
  int kind;
  double sub_per_master, pos_per_sub;
  const char* master_unit;
  const char* sub_unit;
  std::array<double, 6> extents;
};

// The starting bounds of an empty range, with low above high so that the first element counted
// replaces both. Files where nothing counts keep them unchanged, as the two seed files with these
// values show.
constexpr double kLo = 2147483647.0, kHi = -2147483648.0;
const RealFile kRealFiles[] = {
    {"canada.dgn", 2, 3600, 1000, "d", "s", {-1227574411, 151116429, 0, -920271402, 259165134, 0}},
    // A lone knot on level 0 whose range block holds the plane's low corner only.
    {"knot_oob.dgn", 2, 0, 0, "", "", {kHi, kHi, kHi, kHi, kHi, kHi}},
    // Its complex shape's header carries the complex bit: the shape counts whole, up to y 8000.
    {"out.dgn", 3, 1000, 80, "M", "MM", {-176000000, 0, -120000000, 960000000, 640000000, 200000000}},
    {"samp15.dgn", 2, 12, 1600, "FT", "IN",
     {-1950408066, -2001087263, -2147483648.0, -1950012556, -2000158331, 2147483647}},
    {"samp27.dgn", 2, 10, 100, "'", "",
     {-2127483722, -2127483715, -2147483648.0, -2127456644, -2127467558, 2147483647}},
    {"samp4.dgn", 3, 10, 1000, "IN", "ML", {3288607, -310157, -271314, 3528098, 131144, 267413}},
    {"samp7.dgn", 3, 100, 1, "FT", "HU", {965532, 831320, -286, 1385532, 1188320, 62800}},
    {"seed3d_omni.dgn", 3, 1000, 80, "M", "MM", {0, -4000, 31564000, 8000, 4000, 31580000}},
    {"seed_2d.dgn", 2, 10, 12, "ft", "tf", {kLo, kLo, kLo, kHi, kHi, kHi}},
    {"seed_3d.dgn", 3, 1000, 1, "m", "mm", {kLo, kLo, kLo, kHi, kHi, kHi}},
    {"smalltest.dgn", 2, 10, 1000, "mu", "su", {3285, -961, -2147483648.0, 96878, 92631, 2147483647}},
    {"tag.dgn", 2, 10, 100, "FT", "TH",
     {399612778, -1564229068, -2147483648.0, 401897235, -1562457146, 2147483647}},
    {"x.dgn", 3, 1000, 100, "m", "mm", {34816, -1432, 0, 111668, 88241, 0}},
};

TEST_F(LoadPass, RealFilesGiveTheirHeaderUnitsAndExtents) {
  KRT_REQUIRE_TESTDATA(dir_probe, "dgn-v7/smalltest.dgn");
  for (const RealFile& f : kRealFiles) {
    SCOPED_TRACE(f.name);
    std::string path = test::TestDataFile(std::string("dgn-v7/") + f.name);
    ASSERT_FALSE(path.empty());
    // Getting slot 1 again for each file depends on the CloseInstance at the end of the loop.
    ASSERT_EQ(AllocateInstance(), 1);
    ASSERT_EQ(OpenInstance(1, path.c_str(), f.kind, 0, kFileModeReadOnly, nullptr), 1);
    // Units and extents are compared after this call, which has to follow the open.
    ASSERT_EQ(PrepareActiveDesign(1), 0);
    FileSettings& s = *GetInstanceRecord(1)->Settings;
    EXPECT_EQ(s.SubUnitsPerMaster, f.sub_per_master);
    EXPECT_EQ(s.UorsPerSubUnit, f.pos_per_sub);
    EXPECT_STREQ(s.MasterUnitName, f.master_unit);
    EXPECT_STREQ(s.SubUnitName, f.sub_unit);
    double extents[6];
    ASSERT_EQ(GetDesignExtents(1, extents), 0);
    // Exact comparison is sound because the bounds are 32-bit integers, which a double holds
    // without rounding.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(extents[i], f.extents[static_cast<size_t>(i)]) << i;
    if (std::string(f.name) == "smalltest.dgn") {
      EXPECT_EQ(s.SubUnitsPerMaster * s.UorsPerSubUnit, 10000);
    }
    CloseInstance(1);
  }
}

}  // namespace
}  // namespace krt
