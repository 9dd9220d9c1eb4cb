// V8 design files: the real sample opened through an instance and in the preview and package
// modes, and generated files for the kinds, stream order, growth, levels, views, masks, the
// preview's checks, the attachments and the distance texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/working_units.h"
#include "engine/display/shared_cell_element.h"
#include "engine/display/view_record.h"
#include "engine/formats/v8_file.h"
#include "platform/system/files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/package_writer.h"
#include "tests/support/test_files.h"
#include "tests/formats/v8_sample_copies.h"
#include "tests/support/v8_design_writer.h"

namespace krt {
namespace {

using test::V8DesignContents;
using test::V8RecordBuilder;

// Walks framed records: a 4-byte prefix, then the record, whose size in 16-bit words lies 4 bytes
// into it, so at + 8 from the prefix. A record of 58 words therefore moves the walk on by 4 + 116
// = 120 bytes.
int CountRecords(const V8Buffer& b) {
  int n = 0;
  size_t at = 0;
  while (at + 12 <= b.Used) {
    uint32_t words;
    std::memcpy(&words, b.Data + at + 8, 4);
    // A zero size marks the end. Without this test the walk would creep on 4 bytes at a time and
    // count padding as records.
    if (words == 0) break;
    at += 4 + 2 * static_cast<size_t>(words);
    ++n;
  }
  return n;
}

// A level definition as the name table holds it.
std::string LevelRecord(uint32_t number, const std::string& name, uint32_t variant = 1, uint32_t use = 1) {
  // The variant, the use value and the number decide whether the level table takes the definition:
  // the growth test shows variant 2, use 3 and number 0 each left out.
  return V8RecordBuilder(95, 112).Variant(variant).U32(32, number).U32(108, use).U32(56, 3)
      .Linkage(1, name, true).Bytes();
}
// The number is stored from 0, while ViewNumber and SelectView count from 1: a stored 1 becomes
// view 2. Flag 0x80 marks a view as on, and the number 0xFF adds no view at all.
std::string ViewRecord98(uint32_t number, uint32_t flags = 0x80, double origin_x = 0) {
  return V8RecordBuilder(98, 268).Variant(1).U32(264, number).U32(248, flags)
      .F64s(40, {1, 0, 0, 0, 1, 0, 0, 0, 1}).F64s(144, {origin_x, 0, 0}).F64s(168, {100, 50, 10}).Bytes();
}
// Bit b of word w stands for level 32 * w + b + 1, so 0x6 in word 0 shows levels 2 and 3, and the
// top bit of word 9 shows level 320. Attachment 0 is the design itself; another value is matched
// with the low 32 bits of a reference's id.
std::string MaskRecord(uint32_t attachment, std::initializer_list<uint32_t> words) {
  V8RecordBuilder b(99, 52 + 4 * words.size());
  b.U32(40, attachment);
  size_t at = 52;
  for (uint32_t w : words) {
    b.U32(at, w);
    at += 4;
  }
  return b.Bytes();
}

// A shared-cell definition whose name field holds the name; bytes is the record's size.
std::string DefinitionRecord(const std::string& name, size_t bytes = 276) {
  V8RecordBuilder b(34, bytes);
  // Reads past the end of the name give 0, which pads a short name and makes an odd last letter
  // safe to pair.
  auto at = [&](size_t i) { return i < name.size() ? static_cast<uint8_t>(name[i]) : uint8_t{0}; };
  // At most six bytes of name are written, two to a word, and none beyond the record. With 276
  // bytes "TREE" is followed by two zeros; with 272 the record ends right after the fourth letter,
  // with no terminator.
  for (size_t i = 0; i < 6 && 268 + i + 2 <= bytes; i += 2) b.U16(268 + i, static_cast<uint16_t>(at(i) | at(i + 1) << 8));
  return b.Bytes();
}

// Tests that look at what reaches the instance go through OpenInInstance; those that need just the
// parsed file build a V8File directly and leave record_ null.
class V8DesignFile : public test::EngineTest {
 protected:
  // The design opened into instance 1 as the viewer opens a master.
  V8File* OpenInInstance(const std::string& path) {
    // These are EXPECT checks because ASSERT returns without a value and would not compile in a
    // function that returns a pointer. A failed open can thus reach the return, so callers assert
    // the result before using it.
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path.c_str(), kKindV8_2d, 0, kFileModeReadOnly, nullptr), 1);
    record_ = GetInstanceRecord(1);
    return record_ && record_->AttachedFiles ? record_->AttachedFiles->V8 : nullptr;
  }
  std::string Write(const std::string& name, const V8DesignContents& design) {
    return test::WriteScratchFile(name, test::WriteV8Design(design));
  }
  // Borrowed from the instance table and not to be read once instance 1 is closed.
  InstanceRecord* record_ = nullptr;
};

TEST_F(V8DesignFile, SampleOpensWithItsKindUnitsLevelsViewsAndPreview) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v8/test_dgnv8.dgn");
  // Its directory is not in sector 1, yet the probe knows it by its design-header stream.
  EXPECT_EQ(ProbeFileType(0, path.c_str(), nullptr), kKindV8_2d);
  V8File* v8 = OpenInInstance(path);
  ASSERT_TRUE(v8);
  EXPECT_EQ(v8->OpenResult(), 0);
  ASSERT_EQ(v8->Header().size(), 1576u);
  EXPECT_EQ(v8->Header()[272], 0);
  EXPECT_EQ(v8->Kind(), kKindV8_2d);
  EXPECT_EQ(record_->MasterKind, kKindV8_2d);
  EXPECT_EQ(record_->ActiveKind, kKindV8_2d);
  ASSERT_TRUE(record_->AttachedFiles->File);
  EXPECT_EQ(record_->AttachedFiles->File->Kind, kKindV8_2d);

  EXPECT_EQ(v8->NameTable().size(), 16116u);
  EXPECT_EQ(v8->ActiveLevel(), 64);
  EXPECT_EQ(record_->Settings->ActiveLevel, 64);
  EXPECT_EQ(v8->CountLevels(), 1);
  // GetLevelNumber takes a position from 0 and gives -1 past the last, whereas GetLevel below
  // takes the level number itself and answers an unknown one with kV8BadLevel.
  EXPECT_EQ(v8->GetLevelNumber(0), 64);
  EXPECT_EQ(v8->GetLevelNumber(1), -1);
  EXPECT_EQ(v8->FindLevelByName("Default"), 64);
  // Level names are matched by exact case, unlike the shared-cell names further down.
  EXPECT_EQ(v8->FindLevelByName("default"), -1);
  V8LevelInfo info;
  EXPECT_EQ(v8->GetLevel(64, &info), 0);
  EXPECT_STREQ(info.Name, "Default");
  EXPECT_EQ(v8->GetLevel(63, &info), kV8BadLevel);
  EXPECT_EQ(record_->Settings->HeaderLoaded, 1);

  ASSERT_EQ(v8->Views().size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ((v8->Views()[i].Flags[0] & 0x80) != 0, i < 4) << i;
  EXPECT_EQ(v8->GetActiveView(), 1);
  // The masks of this file reach levels 1 to 64 only: the levels beyond stay displayed.
  EXPECT_EQ(v8->Views()[0].LevelDisplay[64], 1);
  EXPECT_EQ(v8->Views()[0].LevelDisplay[65], 1);
  // Views are selected by numbers from 1 to 8, so 0 and 9 are both refused and 3 picks Views()[2].
  EXPECT_EQ(v8->SelectView(0), kV8BadView);
  EXPECT_EQ(v8->SelectView(9), kV8BadView);
  EXPECT_EQ(v8->SelectView(3), 0);
  const ViewRecord& view = *record_->Views[record_->CurrentView];
  // A quarter turn about the x axis. A rotation left at the identity would differ at elements 4,
  // 5, 7 and 8, so the loop proves that SelectView copied the saved one.
  const double expected[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(view.Rotation.m[i], expected[i], 1e-12) << i;
  const V8SavedView& third = v8->Views()[2];
  for (int i = 0; i < 3; ++i) {
    // ViewRange holds the low corner in elements 0 to 2 and the high corner in 3 to 5, while the
    // saved view holds an origin and its extents.
    EXPECT_DOUBLE_EQ(view.ViewRange[i], third.Origin[i]);
    EXPECT_DOUBLE_EQ(view.ViewRange[3 + i], third.Origin[i] + third.Delta[i]);
  }

  EXPECT_EQ(v8->ModelHeader().size(), 4716u);
  EXPECT_DOUBLE_EQ(v8->SubUnitsPerMaster(), 1000);
  EXPECT_DOUBLE_EQ(v8->UorsPerSubUnit(), 10);
  EXPECT_EQ(v8->MasterUnitLabel(), "m");
  EXPECT_EQ(v8->SubUnitLabel(), "mm");
  // The product of the two ratios, 1000 * 10: the UORs in one master unit. The attachment test
  // relies on it to scale references.
  EXPECT_DOUBLE_EQ(v8->UnitsScale(), 10000);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v8->GlobalOrigin()[i], 0);
  EXPECT_DOUBLE_EQ(record_->Settings->SubUnitsPerMaster, 1000);
  EXPECT_DOUBLE_EQ(record_->Settings->UorsPerSubUnit, 10);
  EXPECT_STREQ(record_->Settings->MasterUnitName, "m");
  EXPECT_STREQ(record_->Settings->SubUnitName, "mm");

  // The 16-byte second graphics stream adds nothing.
  EXPECT_EQ(v8->Graphics().Used, 10868u);
  EXPECT_EQ(CountRecords(v8->Graphics()), 58);
  EXPECT_EQ(v8->PreviewWidth(), 180);
  EXPECT_EQ(v8->PreviewHeight(), 88);
  EXPECT_EQ(v8->PreviewBitCount(), 8);
  EXPECT_EQ(v8->PreviewColours(), 256);
}

TEST_F(V8DesignFile, PreviewAndPackageModesReadOnlyTheirStreams) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v8/test_dgnv8.dgn");
  // The form with a mode needs no instance. Preview mode keeps the name table as raw bytes, which
  // is why its size is right while no level is counted.
  V8File preview(path.c_str(), kV8ModePreview);
  EXPECT_EQ(preview.Kind(), kKindV8_2d);
  EXPECT_EQ(preview.Header().size(), 1576u);
  EXPECT_EQ(preview.NameTable().size(), 16116u);
  EXPECT_EQ(preview.CountLevels(), 0) << "the name table is not interpreted";
  EXPECT_TRUE(preview.ModelHeader().empty());
  EXPECT_EQ(preview.Graphics().Used, 0u);
  EXPECT_EQ(preview.ControlStreams(), 0);
  EXPECT_EQ(preview.PreviewWidth(), 180);

  // The attachments mode goes further than the preview and reads the model header, yet leaves the
  // graphics streams alone.
  V8File package(path.c_str(), kV8ModeAttachments);
  EXPECT_EQ(package.ModelHeader().size(), 4716u);
  EXPECT_EQ(package.Graphics().Used, 0u);
  EXPECT_EQ(package.GraphicsStreams(), 0);
  EXPECT_EQ(package.CountLevels(), 0);

  // A failed open still leaves an object that can be queried: OpenResult carries the error and the
  // kind stays 0.
  V8File missing((test::ScratchDir() + "/absent.dgn").c_str(), kV8ModePreview);
  EXPECT_EQ(missing.OpenResult(), kV8OpenFailed);
  EXPECT_EQ(missing.Kind(), 0);
}

TEST_F(V8DesignFile, KindGraphicsOrderAndNameTableGrowth) {
  V8DesignContents design;
  // The test opens the file as kKindV8_2d, so the 3D kind expected below must come from the file
  // and replace the caller's in the instance and its file block.
  design.dimension = 1;
  // Tree order puts "$9" before "$10" (shorter names first).
  const std::string nine = test::FrameRecords({V8RecordBuilder(3, 40).Bytes()});
  const std::string ten = test::FrameRecords({V8RecordBuilder(4, 60).Bytes(), V8RecordBuilder(4, 80).Bytes()});
  // Listed in the reverse of the expected order. Plain text order would also put "$10" first,
  // since '1' sorts before '9', so the byte comparison below tells the two orders apart.
  design.graphics = {{"$10", ten}, {"$9", nine}};
  // More than 12,944 bytes for a count of 0: the table is inflated again into doubled buffers.
  std::vector<std::string> records;
  for (uint32_t level = 1; level <= 200; ++level) records.push_back(LevelRecord(level, "L" + std::to_string(level)));
  design.name_table = test::FrameRecords(records);
  // Keeps the test meaningful if the records shrink: beyond 25,888 bytes a single doubling of the
  // first buffer is not enough, so the growth has to repeat.
  ASSERT_GT(design.name_table.size(), 12944u * 2);
  V8File* v8 = OpenInInstance(Write("solid.dgn", design));
  ASSERT_TRUE(v8);
  EXPECT_EQ(v8->Kind(), kKindV8_3d);
  EXPECT_EQ(record_->MasterKind, kKindV8_3d);
  EXPECT_EQ(record_->ActiveKind, kKindV8_3d);
  EXPECT_EQ(record_->AttachedFiles->File->Kind, kKindV8_3d);
  EXPECT_EQ(v8->GraphicsStreams(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v8->Graphics().Data), v8->Graphics().Used), nine + ten);
  EXPECT_EQ(v8->NameTable().size(), design.name_table.size());
  EXPECT_EQ(v8->CountLevels(), 200);
  // The last definition in the table, so finding it shows that the end of the regrown buffer was
  // read too.
  EXPECT_EQ(v8->FindLevelByName("L200"), 200);
}

TEST_F(V8DesignFile, LevelTableGrowsByDoublingAndKeepsFirstDefinitions) {
  struct Step {
    std::string record;
    size_t capacity;
    int count;
  };
  // Each row's capacity and count hold for the records up to and including it. The capacity
  // doubles from 72 until the level number fits: 100 needs 144, and 300 passes over 288 to reach
  // 576. A repeated or rejected definition changes neither figure.
  const std::vector<Step> steps = {
      {LevelRecord(5, "five"), 72, 1},
      {LevelRecord(100, "hundred"), 144, 2},
      {LevelRecord(100, "again"), 144, 2},
      {LevelRecord(300, "three hundred"), 576, 3},
      {LevelRecord(7, "variant two", 2), 576, 3},
      {LevelRecord(8, "unused", 1, 3), 576, 3},
      {LevelRecord(0, "no number"), 576, 3},
  };
  std::string table;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.record.size());
    // The table is cumulative: each step rewrites levels.dgn with one more record, and the file of
    // the last step is the one read again after the loop.
    table += test::FrameRecords({s.record});
    V8DesignContents design;
    design.name_table = table;
    // The full mode reads the levels; a reference's form needs no instance.
    V8File full(0, Write("levels.dgn", design).c_str(), nullptr, 0);
    EXPECT_EQ(full.LevelCapacity(), s.capacity);
    EXPECT_EQ(full.CountLevels(), s.count);
  }
  V8File full(0, test::ScratchDir().append("/levels.dgn").c_str(), nullptr, 0);
  // The second definition of level 100 is dropped whole: the first name still finds the level and
  // the later name finds nothing.
  EXPECT_EQ(full.FindLevelByName("hundred"), 100);
  EXPECT_EQ(full.FindLevelByName("again"), -1);
  EXPECT_EQ(full.GetLevelNumber(2), 300);
}

TEST_F(V8DesignFile, ViewsMasksAndTheInstancesLevelDisplay) {
  V8DesignContents design;
  // The order of these records matters, because a mask belongs to the view record read before it.
  design.name_table = test::FrameRecords({
      MaskRecord(0, {0}),  // before any view: ignored
      ViewRecord98(0, 0),
      ViewRecord98(1, 0x80, 500),
      ViewRecord98(0xFF),
      MaskRecord(0, {0x6, 0, 0, 0, 0, 0, 0, 0, 0, 0x80000000u}),
      MaskRecord(7, {0}),  // a reference's mask leaves the design's alone
  });
  V8File* v8 = OpenInInstance(Write("views.dgn", design));
  ASSERT_TRUE(v8);
  ASSERT_EQ(v8->Views().size(), 2u) << "view 0xFF adds no view";
  EXPECT_EQ(v8->Views()[1].ViewNumber, 2);
  // View 2 is the active one because it carries flag 0x80 and view 1 does not.
  EXPECT_EQ(v8->GetActiveView(), 2);
  const auto& shown = v8->Views()[1].LevelDisplay;
  EXPECT_EQ(shown[1], 0);
  EXPECT_EQ(shown[2], 1);
  EXPECT_EQ(shown[3], 1);
  EXPECT_EQ(shown[4], 0);
  EXPECT_EQ(shown[320], 1);
  EXPECT_EQ(shown[319], 0);
  EXPECT_EQ(v8->Views()[0].LevelDisplay[1], 1) << "the mask went to the last view read";
  // The instance takes the level display of the active view, so it shows view 2's mask and not the
  // untouched view 1.
  EXPECT_EQ(record_->LevelDisplay[1], 0);
  EXPECT_EQ(record_->LevelDisplay[2], 1);
  EXPECT_EQ(record_->LevelDisplay[4], 0);
}

TEST_F(V8DesignFile, RecordWalkStopsAtBrokenSizesAndInflationAtItsBound) {
  // A record claiming more than the buffer holds ends the walk; what came before stays.
  std::string broken = test::FrameRecords({LevelRecord(9, "nine")});
  std::string runaway = test::FrameRecords({LevelRecord(10, "ten")});
  // Byte 8 is the low byte of the size in words, as CountRecords reads it; 0x7F there claims 127
  // words, or 254 bytes.
  runaway[8] = '\x7F';
  V8DesignContents design;
  design.name_table = broken + runaway + test::FrameRecords({LevelRecord(11, "eleven")});
  V8File walked(0, Write("broken.dgn", design).c_str(), nullptr, 0);
  // Level 11 is well formed but lies behind the broken size, and without that size the walk cannot
  // tell where the next record starts.
  EXPECT_EQ(walked.CountLevels(), 1);

  // A name table past its own bound is refused once.
  test::InflationBoundsGuard bounds;
  V8InflationLimits().TableLimit = 1 << 20;
  V8DesignContents bomb;
  // Zeros deflate to very little, so a small file asks for 20 MiB against a bound of 1 MiB.
  bomb.name_table = std::string(20 << 20, '\0');
  const std::string path = Write("bomb.dgn", bomb);
  // Drops earlier messages so that the count below belongs to this open alone; the same is done
  // before the next one.
  host_.Clear();
  V8File refused(0, path.c_str(), nullptr, 0);
  EXPECT_TRUE(refused.NameTable().empty());
  EXPECT_EQ(host_.Texts("error").size(), 1u);

  // The graphics streams are read and inflated piece by piece into a growing buffer: a stream
  // that inflates far beyond its first room and one of several pieces arrive whole, in order;
  // one that would take the file past the budget its streams share adds nothing, and is said
  // once, though it would fit alone.
  V8InflationLimits().FileLimit = 4 << 20;
  // The sizes are chosen against the 4 MiB budget: 2 MiB and 1.5 MiB fit together, and the third
  // stream's 1 MiB would bring the sum to 4.5 MiB.
  std::string pattern(2 << 20, '\0'), noise(3 << 19, '\0');
  // Repeats every 7 * 251 = 1757 bytes, so it deflates well and inflates to many times its stored
  // size.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>((i / 7) % 251);
  uint32_t x = 12345;
  for (char& c : noise) {
    // A fixed seed gives the same bytes on each run, and unsigned overflow simply wraps. Such
    // noise hardly deflates, so its stored stream stays long enough to need several reads.
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  V8DesignContents pieces;
  pieces.graphics = {{"$1", pattern}, {"$2", noise}, {"$3", std::string(1 << 20, '\0')}};
  const std::string pieces_path = Write("pieces.dgn", pieces);
  host_.Clear();
  V8File streamed(0, pieces_path.c_str(), nullptr, 0);
  // The refused stream is still counted: this is the number of streams met, not of those that
  // added bytes.
  EXPECT_EQ(streamed.GraphicsStreams(), 3);
  ASSERT_EQ(streamed.Graphics().Used, pattern.size() + noise.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, 3.5 MiB each, on a
  // failure.
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(streamed.Graphics().Data), streamed.Graphics().Used) ==
              pattern + noise);
  EXPECT_EQ(host_.Texts("error").size(), 1u);
}

TEST_F(V8DesignFile, PreviewChecksItsOffsetsAndColours) {
  using Damage = void (*)(std::string&);
  struct Case {
    const char* what;
    Damage damage;
    bool shown;
  };
  // The damage hits fixed places in the summary stream: the section's offset at 44, the property
  // count 4 bytes into the section at 48, and the colour count 32 bytes into the bitmap header at
  // 80. There 0x2C and 1 make 44 + 256 = 300, more than an 8-bit palette can hold.
  const Case cases[] = {
      {"sound", [](std::string&) {}, true},
      {"section past the end", [](std::string& s) { s[44] = '\x7F'; s[45] = '\x7F'; }, false},
      {"property count too large", [](std::string& s) { s[48 + 4] = '\x7F'; s[48 + 5] = '\x7F'; }, false},
      {"300 colours", [](std::string& s) { s[48 + 16 + 16 + 32] = '\x2C'; s[48 + 16 + 16 + 33] = 1; }, false},
      {"bits cut short", [](std::string& s) { s.resize(s.size() - 10); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    V8DesignContents design;
    design.summary = test::SummaryWithThumbnail(12, 5, 16);
    c.damage(design.summary);
    V8File v8(Write("thumb.dgn", design).c_str(), kV8ModePreview);
    EXPECT_EQ(v8.PreviewWidth(), c.shown ? 12 : 0);
    EXPECT_EQ(v8.PreviewHeight(), c.shown ? 5 : 0);
    // Drawn over a rectangle of its own size: the thumbnail's second row from the top is grey 4.
    platform::BitmapHandle surface = platform::CreateBitmap(12, 5, 1, 32);
    platform::DcHandle dc = platform::CreateDeviceContext(surface, {});
    // Called for the damaged files as well: with no preview it must leave the surface black, which
    // the pixel check confirms.
    v8.DrawPreview(dc, {0, 0, 12, 5});
    EXPECT_EQ(platform::GetPixel(dc, 0, 1), c.shown ? platform::ColorRef(0x040404) : platform::ColorRef(0));
    // The context draws on the bitmap, so it goes first.
    platform::DeleteDC(dc);
    platform::DeleteObject(surface);
  }
}

// A 16 x 16 24-bit BMP (a raster header needs 520 bytes of file).
std::string TinyBmp() {
  // The file header's 14 bytes and the info header's 40 make 54. A row is 16 * 3 = 48 bytes,
  // already a multiple of 4 and so unpadded, which brings the file to 822 bytes.
  std::string b(54 + 16 * 48, '\0');
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, 16);
  put32(22, 16);
  b[26] = 1;
  b[28] = 24;
  return b;
}

std::string ReferenceRecord(uint64_t id, uint32_t flags, const std::string& file31, const std::string& file3) {
  V8RecordBuilder r(100, 372);
  // Holds the flags, a quarter-turn rotation, the scale 2, then the reference origin at 168 and
  // the master origin at 192. Flag bit 13 asks for scaling by the units of both files.
  r.Id(id).U32(60, flags).F64s(216, {0, 1, 0, -1, 0, 0, 0, 0, 1}).F64(288, 2.0)
      .F64s(168, {10, 20, 0}).F64s(192, {30, 40, 0});
  r.Linkage(2, "Plan of the site").Linkage(4, "base").Linkage(3, file3);
  // An empty file31 leaves the string out entirely instead of storing an empty one, which is how
  // the fallback to string 3 gets tested.
  if (!file31.empty()) r.Linkage(31, file31, true);
  return r.Bytes();
}

TEST_F(V8DesignFile, ControlStreamAttachesRastersAndReferences) {
  const std::string dir = test::ScratchDir() + "/attach";
  platform::RemoveFile(dir + "/x");
  // The directory must exist before the files below are written into it; -p also lets the command
  // succeed when it is already there.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  test::WriteScratchFile("attach/image.bmp", TinyBmp());
  // The reference has units ten times smaller and a reference of its own, never followed.
  V8DesignContents ref;
  ref.model_header = test::ModelHeaderBytes(1000, 1, "m", "mm", 1000);
  test::WriteScratchFile("attach/third.dgn", test::WriteV8Design(ref));
  test::WriteScratchFile("attach/fourth.dgn", test::WriteV8Design(ref));
  // Set after third.dgn and fourth.dgn were written, so ref.dgn alone has a reference. Its target
  // exists, so its absence from the list later cannot be blamed on a missing file.
  ref.control = {{"$1", test::FrameRecords({ReferenceRecord(9, 0, "fourth.dgn", "")})}};
  test::WriteScratchFile("attach/ref.dgn", test::WriteV8Design(ref));

  V8DesignContents master;
  master.name_table = test::FrameRecords({
      ViewRecord98(0, 0x80),
      MaskRecord(0x5678, {0x5}),
      ViewRecord98(1, 0),
      MaskRecord(0x5678, {0xFFFFFFFF}),  // met in view 1: not the reference's levels
  });
  // One type 90 record names the image and the two type 91 records after it each place it, giving
  // two rasters. The placements differ in layout: the value 1 at offset 32 goes with an origin at
  // 64, the value 7 with one at 40. The zero bytes after the first string are a gap the reader
  // must cross to reach the file name.
  master.control = {{"$1", test::FrameRecords({
      V8RecordBuilder(90, 40).Linkage(2, "the logo").Raw(std::string(3, '\0')).Linkage(3, "image.bmp")
          .Linkage(4, "logo").Bytes(),
      V8RecordBuilder(91, 104).U16(32, 1).F64s(64, {100, 200, 0}).F64(88, 50).F64(96, 25).Bytes(),
      V8RecordBuilder(91, 80).U16(32, 7).F64s(40, {300, 400, 0}).F64(64, 10).F64(72, 20).Bytes(),
      ReferenceRecord(0x1234000005678ull, 1u << 13, "ref.dgn", "other.dgn"),
      ReferenceRecord(0x77, 0, "", "third.dgn"),
  })}};
  // The master goes into the same directory because its attachments are named without a path.
  V8File* v8 = OpenInInstance(test::WriteScratchFile("attach/master.dgn", test::WriteV8Design(master)));
  ASSERT_TRUE(v8);

  std::vector<AttachedFileNode*> rasters, references;
  for (AttachedFileNode* n = record_->AttachedFiles; n; n = n->Next) {
    if (n->Raster) rasters.push_back(n);
    if (n->Reference) references.push_back(n);
  }
  ASSERT_EQ(rasters.size(), 2u);
  for (AttachedFileNode* n : rasters) EXPECT_NE(std::string(n->Raster->FileName).find("image.bmp"), std::string::npos);
  EXPECT_EQ(rasters[0]->Raster->Origin[0], 100);
  EXPECT_EQ(rasters[0]->Raster->Origin[1], 200);
  EXPECT_EQ(rasters[0]->Raster->Origin[2], 0);
  EXPECT_EQ(rasters[0]->Raster->Invert, 0);
  EXPECT_EQ(rasters[0]->Raster->PlacementMode, kPlaceFitWidth);
  // The width sets both scales: 50 over 16 pixels is 3.125. The stored height of 25 would give
  // half that and is not used.
  EXPECT_DOUBLE_EQ(rasters[0]->Raster->PixelScale[0], 50.0 / 16);
  EXPECT_DOUBLE_EQ(rasters[0]->Raster->PixelScale[1], 50.0 / 16);
  EXPECT_EQ(rasters[1]->Raster->Origin[0], 300);
  EXPECT_EQ(rasters[1]->Raster->Origin[1], 400);
  EXPECT_DOUBLE_EQ(rasters[1]->Raster->PixelScale[0], 10.0 / 16);

  ASSERT_EQ(references.size(), 2u) << "the reference's own reference is not followed";
  EXPECT_STREQ(references[1]->Reference->GivenName, "third.dgn") << "string 3 without string 31";
  AttachedFileNode* node = references[0];
  const ReferenceAttachment& a = *node->Reference;
  EXPECT_STREQ(a.GivenName, "ref.dgn") << "string 31 names the file when present";
  EXPECT_STREQ(a.LogicalName, "base");
  EXPECT_STREQ(a.Description, "Plan of the site");
  EXPECT_DOUBLE_EQ(a.Rotation.m[1], 1);
  EXPECT_DOUBLE_EQ(a.Rotation.m[3], -1);
  EXPECT_EQ(a.StoredReferenceOrigin[0], 10);
  EXPECT_EQ(a.StoredMasterOrigin[1], 40);
  EXPECT_EQ(node->ScaleByUnits, 1);
  // Scale 2 by the ratio of the units scales, 10,000 to 1,000.
  EXPECT_DOUBLE_EQ(a.StoredScale, 20);
  // The mask 0x5 from view 0 has bits 0 and 2 set, hence levels 1 and 3. Level 2 or 4 showing
  // would mean that view 1's full mask was taken.
  EXPECT_EQ(a.LevelDisplay[1], 1);
  EXPECT_EQ(a.LevelDisplay[2], 0);
  EXPECT_EQ(a.LevelDisplay[3], 1);
  EXPECT_EQ(a.LevelDisplay[4], 0);
  ASSERT_TRUE(node->V8);
  EXPECT_EQ(node->V8->Kind(), kKindV8_2d);
  EXPECT_EQ(a.Kind, kKindV8_2d);
  EXPECT_EQ(record_->MasterKind, kKindV8_2d);
}

TEST_F(V8DesignFile, SharedCellDefinitionsAreListedByTheirNameField) {
  V8DesignContents design;
  design.name_table = test::FrameRecords({
      DefinitionRecord("TREE"),
      DefinitionRecord("BUSH"),
      DefinitionRecord("TREE"),  // listed already: the first stays
      DefinitionRecord("ROCK", 272),  // too short for its name
  });
  V8File* v8 = OpenInInstance(Write("cells.dgn", design));
  ASSERT_TRUE(v8);
  ASSERT_TRUE(record_->Settings->SharedCells);
  const SharedCellDefinitionList& list = *record_->Settings->SharedCells;
  FileBlock* file = record_->AttachedFiles->File;
  // Each by the byte offset of its record in the name table.
  const SharedCellDefinitionNode* tree = list.Find("tree", file);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->Position, 4);
  EXPECT_EQ(tree->Relative, 0);
  const SharedCellDefinitionNode* bush = list.Find("BUSH", file);
  ASSERT_TRUE(bush);
  // Past the first prefix, the first record's 276 bytes and the second prefix, 284 in all.
  // Positions point at the record itself, not at its prefix.
  EXPECT_EQ(bush->Position, 4 + 276 + 4);
  EXPECT_EQ(tree->Next, bush);
  // The end of the list proves that neither the second TREE nor the short ROCK added a node.
  EXPECT_EQ(bush->Next, nullptr);
  EXPECT_EQ(list.Find("ROCK", file), nullptr);
}

TEST_F(V8DesignFile, PackagedDesignIsReadFromItsWrittenOutEntry) {
  V8DesignContents design;
  design.model_header = test::ModelHeaderBytes(12, 100, "ft", "in");
  const std::string package = test::PackageWriter()
                                  .Add(kKindV8_2d, "MASTER", "c:\\jobs\\main.dgn", test::WriteV8Design(design))
                                  .WriteTo("v8_package.qui");
  // The instance takes the store over when it opens, so the test does not delete it and must not
  // use it after CloseInstance.
  auto* store = new StreamStore(1);
  ASSERT_EQ(store->LoadPackageFile(package.c_str()), 0);
  ASSERT_EQ(AllocateInstance(), 1);
  // The entry was packed under a full path, yet its bare file name finds it.
  ASSERT_EQ(OpenInstance(1, "main.dgn", kKindV8_2d, 0, kFileModeReadOnly, store), 1);
  record_ = GetInstanceRecord(1);
  V8File* v8 = record_->AttachedFiles ? record_->AttachedFiles->V8 : nullptr;
  ASSERT_TRUE(v8);
  const FileHandle h = store->OpenStream("main.dgn");
  // A copy of the path, so it can still be checked after the store is gone.
  std::string stored;
  ASSERT_EQ(store->GetEntryName(h, stored), 0);
  EXPECT_EQ(store->IsEntryExtracted(h), 1);
  EXPECT_EQ(std::string(v8->Path()), stored);
  EXPECT_EQ(v8->Kind(), kKindV8_2d);
  EXPECT_STREQ(record_->Settings->MasterUnitName, "ft");
  // The written-out file is the store's: a reference's object of the same entry leaves it.
  { V8File again(1, "main.dgn", nullptr, 0); EXPECT_EQ(std::string(again.Path()), stored); }
  EXPECT_TRUE(platform::FileExists(stored));
  CloseInstance(1);
  EXPECT_FALSE(platform::FileExists(stored)) << "the store took its file along";
}

// One master unit is 10 * 100 = 1000 UORs, so -1500 splits into 1 ft, 5 in and 0 UORs with the
// sign in front, or reads as -1.5 in the decimal mode.
TEST(V8FormatDistance, ModesOfTheWorkingUnits) {
  WorkingUnits u;
  u.SubUnitsPerMaster = 10;
  u.UorsPerSubUnit = 100;
  u.MasterUnitName = "ft";
  u.SubUnitName = "in";
  u.FileKind = kKindV8_2d;
  const struct {
    int mode;
    const char* text;
  } cases[] = {{1, "-1ft 5:0in"}, {2, "-1:5:0"}, {3, "-1.5000 Sq ft"}, {0, ""}};
  for (const auto& c : cases) {
    // Text left over from before shows that mode 0 empties the string and does not merely leave it
    // alone.
    std::string text = "stale";
    EXPECT_EQ(V8File::FormatDistance(u, -1500, &text, c.mode), 0);
    EXPECT_EQ(text, c.text) << c.mode;
    EXPECT_EQ(FormatDistance(u, -1500, c.mode), c.text) << "the readouts reach it by kind";
  }
}

}  // namespace
}  // namespace krt
