/*
 * Carries design settings between the words of a file and an instance's FileSettings, and checks
 * both directions. Loading is tested by opening a design or by giving hand-made words to a
 * decoder; saving is tested by creating a seed, filing a changed design and building a colour
 * table element. The tests that open a file use instance 1, which is allocated, opened and then
 * prepared, in that order. Filing is judged by the bytes on disk, so a stray write is noticed as
 * well as a missing one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/design_header.h"
#include "engine/core/design_preparation.h"
#include "engine/core/dimension_settings.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/result_codes.h"
#include "engine/geometry/field_codecs.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

class DesignHeader : public test::EngineTest {
 protected:
  InstanceRecord* Open(const std::string& path, int mode = kFileModeReadWrite) {
    // These are EXPECT checks because a failed ASSERT returns without a value, which does not
    // compile in a function that returns one. The function therefore goes on after a failed open.
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path.c_str(), kKindDgn2d, 0, mode, nullptr), 1);
    InstanceRecord* r = GetInstanceRecord(1);
    EXPECT_EQ(PrepareActiveDesign(1), 0);
    return r;
  }
};

// Run on the freshly created settings and again on those read back from disk, so both are held to
// the same list.
void ExpectSeedSettings(const FileSettings& s) {
  EXPECT_EQ(s.SubUnitsPerMaster, 10);
  EXPECT_EQ(s.UorsPerSubUnit, 100);
  EXPECT_STREQ(s.MasterUnitName, "MU");
  EXPECT_STREQ(s.SubUnitName, "SU");
  EXPECT_EQ(s.ActiveColor, 2);
  EXPECT_EQ(s.ActiveWeight, 3);
  EXPECT_EQ(s.ActiveStyle, 0);
  EXPECT_EQ(s.ActiveJustification, 6);
  EXPECT_EQ(s.ActiveLevel, 1);
  EXPECT_EQ(s.GridLock, 1);
  EXPECT_EQ(s.GridMasterUnits, 100);
  EXPECT_EQ(s.GridReference, 10);
  EXPECT_EQ(s.ActiveHeight, 200);
  EXPECT_EQ(s.ActiveSpacing, 75);
  EXPECT_DOUBLE_EQ(s.ActiveZScale, 2.0);
  // The 2^32 UORs of a 32-bit axis divided by 10 * 100 UORs per master unit give 4294967.296, cut
  // to a whole number.
  EXPECT_EQ(s.WorkArea, 4294967);
}

TEST_F(DesignHeader, SeedDesignReadsBackTheSameFromDisk) {
  ASSERT_EQ(AllocateInstance(), 1);
  InstanceRecord* seed = GetInstanceRecord(1);
  seed->Settings = GetFileSettings("seed", 1);
  // The 8 and 6 come back below as the extents of view 1: 8 * 100 = 800 and 6 * 100 = 600 UORs.
  ASSERT_EQ(CreateSeedDesign(1, 8, 6), 0);
  ExpectSeedSettings(*seed->Settings);

  FileBlock* work = FirstFileBlock();
  while (work && !IsWorkFileName(work->Name)) work = work->Next;
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->EndWord, 1024);
  auto* words = reinterpret_cast<const uint16_t*>(work->Copy());
  EXPECT_EQ(GetElementLong(words, 34), 800) << "view 1 spans 100 UORs a pixel";
  EXPECT_EQ(GetElementLong(words, 36), 600);
  // Words 0 to 1024 are taken, 1025 in number, so that the end word itself reaches the file. The
  // bytes are copied out before CloseInstance, because the work file exists in memory alone.
  std::string bytes(reinterpret_cast<const char*>(work->Copy()), 1025 * 2);
  std::string path = test::WriteScratchFile("seed.dgn", bytes);
  CloseInstance(1);

  InstanceRecord* r = Open(path);
  ExpectSeedSettings(*r->Settings);
  EXPECT_EQ(r->AttachedFiles->File->EndWord, 1024);
  EXPECT_EQ(r->ElementCount, 3);
}

TEST_F(DesignHeader, DimensionWordsOfTheHeader) {
  struct Case {
    uint16_t a, b, c, d, w767;
    int alignment, location, justification, english, orientation, metric, angle;
  };
  const Case cases[] = {
      {0, 0x0300 | 0x0400 | 0x6000, 0x0100 | 0x3000, 0x2800, 0x0100, 3, 2, 2, 0, 2, 1, 0},
      {0, 0x2000, 0x1000, 0x1800, 0x0400, 0, 0, 0, 1, 0, 0, 3},
      {0, 0x4000, 0x0000, 0x3800, 0x0700, 0, 0, 1, 2, 1, 0, 4},
  };
  for (const Case& k : cases) {
    // Word 602 differs in each row, so its value tells which row failed.
    SCOPED_TRACE(k.b);
    FileSettings s;
    std::vector<uint16_t> h(768, 0);
    h[601] = k.a, h[602] = k.b, h[603] = k.c, h[604] = k.d, h[767] = k.w767;
    DecodeHeaderDimensionSettings(&s, h.data());
    const DimensionSettingsRecord& d = s.Dimensions;
    EXPECT_EQ(d.DimPlacementAlignment, k.alignment);
    EXPECT_EQ(d.DimPlacementLocation, k.location);
    EXPECT_EQ(d.DimTextJustification, k.justification);
    EXPECT_EQ(d.DimEnglishFormat, k.english);
    EXPECT_EQ(d.DimTextOrientation, k.orientation);
    EXPECT_EQ(d.DimMetricPrimary, k.metric) << "word 603 bit 8 selects the decimal list";
    EXPECT_EQ(d.DimAngleFormat, k.angle);
    // These three come out the same in each row, whatever the words set above hold.
    EXPECT_EQ(d.DimExtensionLines, 1);
    EXPECT_DOUBLE_EQ(d.DimTerminatorsHeight, 0.5);
    EXPECT_DOUBLE_EQ(d.DimMinimumLeader, 2.0);
  }
}

TEST_F(DesignHeader, DimensionSettingsElement) {
  std::vector<uint16_t> w(126, 0);
  w[117] = 0x0300;
  w[40] = 0x0040 | 0x0200 | 0x0008;  // underline, placement code 1, arrowhead 2
  w[39] = 0x0004 | 0x0002 | 0x0040;
  SetElementDouble(w.data(), 91, 0.25);
  SetElementDouble(w.data(), 31, 4.0);
  SetElementLong(w.data(), 73, 12);
  // The first letter goes in the low byte and the second in the high byte. Word 125 is the last of
  // the 126, so a length of 125 would cut the label off.
  w[125] = 'm' | 'm' << 8;
  FileSettings s;
  LoadDimensionSettings(&s, w.data(), 126);
  const DimensionSettingsRecord& d = s.Dimensions;
  EXPECT_EQ(d.DimSecondaryUnits, 2);
  EXPECT_EQ(d.DimTextUnderLine, 1);
  EXPECT_EQ(d.DimTerminatorsPlacement, 3);
  EXPECT_EQ(d.DimTerminatorsArrowHead, 2);
  EXPECT_EQ(d.DimPlacementLocation, 1);
  EXPECT_EQ(d.DimTextFrame, 2) << "the later test wins";
  EXPECT_DOUBLE_EQ(d.DimTextMargin, 0.25);
  EXPECT_DOUBLE_EQ(d.DimScaleFactor, 4.0);
  EXPECT_EQ(d.DimStackOffset, 12);
  EXPECT_STREQ(d.DimSecondaryLabel, "mm");

  FileSettings untouched;
  LoadDimensionSettings(&untouched, w.data(), 125);
  EXPECT_EQ(untouched.Dimensions.DimSecondaryUnits, 0) << "a short element is not read";
}

TEST_F(DesignHeader, FileDesignRewritesTheChangedColourTableInPlaceOnly) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 10);
  int table_at = b.ColourTable({1, 2, 3}, {{10, 20, 30}});
  b.EndWord();
  std::string path = b.WriteTo("filed.dgn");
  std::string before = test::ReadWholeFile(path);
  InstanceRecord* r = Open(path);
  FileSettings& s = *r->Settings;
  // Entry 0 lies at byte 41 of the element: the entry for 255 comes first, at byte 38, followed by
  // three bytes for each colour from 0 up.
  s.ColorTables[kUserColors][0] = {200, 201, 202};
  s.ColorTableChanged = 1;
  r->LevelDisplay.fill(1);

  ASSERT_EQ(FileDesign(1), 0);
  EXPECT_EQ(host_.Texts("message").back(), "Design Filed");
  std::string after = test::ReadWholeFile(path);
  ASSERT_EQ(after.size(), before.size());
  size_t colour1 = static_cast<size_t>(table_at) * 2 + 41;
  std::vector<size_t> changed;
  // Comparing the whole file byte by byte catches a write outside the colour table and the level
  // mask, which a check of the expected places alone would miss.
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i]) changed.push_back(i);
  EXPECT_EQ(changed, (std::vector<size_t>{2 * 27 + 1, colour1, colour1 + 1, colour1 + 2}))
      << "colour 1 and view 1's fourth level-mask word (level 64 stays off)";
  EXPECT_EQ(static_cast<uint8_t>(after[2 * 27 + 1]), 0x7F);
  EXPECT_EQ(static_cast<uint8_t>(after[colour1]), 200);
  const uint16_t* copy = reinterpret_cast<const uint16_t*>(r->AttachedFiles->File->Copy());
  // Byte 41 is odd, so it is the high half of word 20 of the element, hence the shift by 8.
  EXPECT_EQ(copy[(table_at * 2 + 41) / 2] >> 8, 200) << "the memory copy follows the file";
}

TEST_F(DesignHeader, FileDesignOnAReadOnlyFileWritesNothing) {
  test::DesignBuilder b;
  b.EndWord();
  std::string path = b.WriteTo("readonly.dgn");
  InstanceRecord* r = Open(path, kFileModeReadOnly);
  r->DisableWrite = 1;
  // A changed setting gives FileDesign something to write, so the unchanged bytes come from the
  // refusal and not from a lack of changes.
  r->Settings->ActiveColor = 9;
  EXPECT_EQ(FileDesign(1), kDesignReadOnly);
  EXPECT_EQ(host_.Texts("message").back(), "Cannot File Design");
  EXPECT_EQ(host_.Texts("prompt").back(), "FILE IS READONLY");
  EXPECT_EQ(test::ReadWholeFile(path), b.Bytes());
}

TEST_F(DesignHeader, BuiltColourTableElementHoldsTableThreeAndZerosAfterIt) {
  ASSERT_EQ(AllocateInstance(), 1);
  InstanceRecord* r = GetInstanceRecord(1);
  r->Settings = GetFileSettings("built", 1);
  r->Settings->ColorTables[kUserColors][254] = {7, 8, 9};
  r->Settings->ColorTables[kUserColors][255] = {4, 5, 6};
  // The filler makes a word that the builder leaves alone stand out, above all in the zeros
  // checked after the colours.
  std::vector<uint16_t> w(kColorTableElementWords, 0xEEEE);
  FillColorTableElement(1, w.data());
  EXPECT_EQ(w[0], 0x0501);
  // With the first two words, 434 makes 436 words or 872 bytes, the bound of the loop below. Word
  // 15 agrees with it: 16 + 420 = 436.
  EXPECT_EQ(w[1], 434);
  EXPECT_EQ(w[13], 0xFFFF);
  EXPECT_EQ(w[15], 420);
  auto byte = [&](int n) { return n % 2 ? w[n / 2] >> 8 : w[n / 2] & 0xFF; };
  EXPECT_EQ(byte(38), 4);
  EXPECT_EQ(byte(41 + 3 * 254), 7);
  // Colour 254 starts at 41 + 3 * 254 = 803 and its last byte is 805, so the zeros begin at 806.
  EXPECT_EQ(byte(805), 9);
  for (int n = 806; n < 872; ++n) EXPECT_EQ(byte(n), 0) << n;
}

}  // namespace
}  // namespace krt
