/*
 * Checks that FileDesign carries changed settings from an open instance back into its design file,
 * and that its result, its messages and the bytes on disk agree when it cannot. Design builds a
 * small file, Open writes it and prepares it as instance 1, Change alters some settings, and
 * DiskWords reads the file afresh, past the engine's own copies. A test must close instance 1
 * before it opens another, since OpenPath expects the number 1 from AllocateInstance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/design_header.h"
#include "engine/core/design_preparation.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/view_switches.h"
#include "engine/tools/tool_services.h"
#include "platform/system/files.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

constexpr int kColourWord = 606;
constexpr int kSubUnitsWord = 556;  // a long, high word first
constexpr int kAreaFillWord = 26;   // of the view and cell settings element

// Gives the file as 16-bit words in the machine's byte order, so an index here is a word position
// in the design. An odd last byte is dropped.
std::vector<uint16_t> DiskWords(const std::string& path) {
  std::string bytes = test::ReadWholeFile(path);
  std::vector<uint16_t> w(bytes.size() / 2);
  std::memcpy(w.data(), bytes.data(), w.size() * 2);
  return w;
}

bool Shown(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A design with a colour table and a view and cell settings element (type 66, level 9).
struct Design {
  // Header word 1 counts the words that follow the first two: 766 makes a header of 768 words,
  // which is where the first element starts. Another number makes a header that is not whole.
  explicit Design(bool with_colour_table = true, uint16_t header_words_to_follow = 766) {
    b.HeaderWord(1, header_words_to_follow);
    b.Line2d(0, 0, 10, 10);
    if (with_colour_table) b.ColourTable({0, 0, 0}, {{10, 20, 30}});
    test::ElementSpec settings;
    settings.type = 66;
    settings.level = 9;
    settings.body.assign(567 - 18, 0);
    view_cell_at = b.Element(settings);
    b.EndWord();
  }
  test::DesignBuilder b;
  int view_cell_at = 0;
};

class FileDesignWrites : public test::EngineTest {
 protected:
  InstanceRecord* Open(const Design& d, const char* name) {
    path_ = d.b.WriteTo(name);
    return OpenPath();
  }
  InstanceRecord* OpenPath() {
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. A failure
    // here is recorded, and the test goes on.
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path_.c_str(), kKindDgn2d, 0, kFileModeReadWrite, nullptr), 1);
    EXPECT_EQ(PrepareActiveDesign(1), 0);
    return GetInstanceRecord(1);
  }
  // Settings that each land in words of their own.
  static void Change(InstanceRecord* r) {
    FileSettings& s = *r->Settings;
    s.ActiveColor = 5;
    s.ActiveWeight = 2;
    s.ActiveStyle = 1;
    s.SubUnitsPerMaster = 12;
    SetViewAreaFill(1, 1);
  }
  std::string path_;
};

TEST_F(FileDesignWrites, ChangedSettingsLandInTheirWordsOnDisk) {
  Design d;
  InstanceRecord* r = Open(d, "settings.dgn");
  // The bit must be clear at first; otherwise finding it set later would not prove that filing
  // wrote it.
  ASSERT_EQ(DiskWords(path_)[static_cast<size_t>(d.view_cell_at + kAreaFillWord)] & 1, 0);
  Change(r);
  ASSERT_EQ(FileDesign(1), 0);
  EXPECT_EQ(host_.Texts("message").back(), "Design Filed");
  std::vector<uint16_t> w = DiskWords(path_);
  // Colour, weight and style share one word: 5 * 256 + 2 * 8 + 1 = 1297, with the colour in the
  // high byte and the style below the weight.
  EXPECT_EQ(w[kColourWord], 5 * 256 + 2 * 8 + 1);
  EXPECT_EQ(w[kSubUnitsWord], 0);
  EXPECT_EQ(w[kSubUnitsWord + 1], 12);
  EXPECT_EQ(w[static_cast<size_t>(d.view_cell_at + kAreaFillWord)] & 1, 1);
  CloseInstance(1);

  // Read back by a fresh open, the file gives the settings filed.
  ShutdownEngine();
  InitializeEngine();
  r = OpenPath();
  EXPECT_EQ(r->Settings->ActiveColor, 5);
  EXPECT_EQ(r->Settings->ActiveStyle, 1);
  EXPECT_EQ(r->Settings->SubUnitsPerMaster, 12);
  EXPECT_EQ(GetViewAreaFill(1), 1);
  CloseInstance(1);
}

TEST_F(FileDesignWrites, DisableWriteFilesIntoTheMemoryCopyOnly) {
  Design d;
  InstanceRecord* r = Open(d, "disabled.dgn");
  std::string before = test::ReadWholeFile(path_);
  // Set after the open, so the file is opened for writing as usual and the flag alone holds the
  // write back. FileDesign still reports success.
  r->DisableWrite = 1;
  Change(r);
  ASSERT_EQ(FileDesign(1), 0);
  EXPECT_EQ(test::ReadWholeFile(path_), before) << "nothing reaches the disk";
  FileBlock* f = r->AttachedFiles->File;
  ASSERT_TRUE(f->Copy() && f->CopyLoaded());
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(f->Copy())[kColourWord], 5 * 256 + 2 * 8 + 1);
  CloseInstance(1);
}

TEST_F(FileDesignWrites, AHeaderThatIsNotWholeIsRefusedAndNeverFiled) {
  // With 700 words to follow the header claims 702 words, not 768. Opening and preparing still
  // work; the refusal comes when the design is filed.
  Design d(true, 700);
  InstanceRecord* r = Open(d, "short-header.dgn");
  std::string before = test::ReadWholeFile(path_);
  Change(r);
  EXPECT_EQ(FileDesign(1), kElementLength);
  EXPECT_FALSE(Shown(host_.Texts("message"), "Design Filed"));
  EXPECT_TRUE(Shown(host_.Texts("message"), "Cannot File Design"));
  EXPECT_FALSE(host_.Texts("error").empty());
  EXPECT_EQ(test::ReadWholeFile(path_), before);
  CloseInstance(1);
}

TEST_F(FileDesignWrites, AFailedWriteIsNeverReportedAsFiled) {
  // Every write from the first on fails in turn, until File Design makes no write that fails.
  for (int n = 1; n < 50; ++n) {
    SCOPED_TRACE(n);
    host_.Clear();
    Design d;
    InstanceRecord* r = Open(d, "faults.dgn");
    Change(r);
    r->Settings->ColorTableChanged = 1;
    r->Settings->ColorTables[kUserColors][0] = {200, 201, 202};
    // Armed after the open and cleared before the close, so the count covers FileDesign's own
    // writes and neither the closing nor the check is disturbed.
    platform::FailNthCall(platform::FaultKind::kWrite, n);
    int rc = FileDesign(1);
    platform::ClearInjectedFaults();
    bool filed = Shown(host_.Texts("message"), "Design Filed");
    CloseInstance(1);
    if (rc != 0) {
      EXPECT_FALSE(filed);
      EXPECT_FALSE(host_.Texts("error").empty()) << "the failure is shown";
      continue;
    }
    EXPECT_TRUE(filed);
    std::vector<uint16_t> w = DiskWords(path_);
    EXPECT_EQ(w[kColourWord], 5 * 256 + 2 * 8 + 1);
    EXPECT_EQ(w[static_cast<size_t>(d.view_cell_at + kAreaFillWord)] & 1, 1);
    // Success on the first pass would mean that no write was ever made to fail, and the loop would
    // have proved nothing.
    EXPECT_GT(n, 1) << "the first write is the header's";
    return;
  }
  FAIL() << "File Design never succeeded";
}

TEST_F(FileDesignWrites, AMissingColourTableThatCannotBeAppendedIsReported) {
  Design d(false);
  InstanceRecord* r = Open(d, "no-table.dgn");
  r->Settings->ColorTableChanged = 1;
  r->Settings->ColorTables[kUserColors][0] = {200, 201, 202};
  // Whether the table can be appended is asked first, and the answer chooses the expected outcome.
  // In both cases the result, the message and the file must tell the same story.
  bool gate_open = PrepareRedlineWrite(1) == 0;
  int rc = FileDesign(1);
  bool filed = Shown(host_.Texts("message"), "Design Filed");
  CloseInstance(1);
  if (gate_open) {
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(filed);
    std::vector<uint16_t> w = DiskWords(path_);
    bool has_table = false;
    // Walks the elements from word 768, just behind the header. The second word of an element
    // counts the words after it, so the step is that count plus 2; 0xFFFF ends the design.
    for (size_t at = 768; at + 1 < w.size() && w[at] != 0xFFFF; at += w[at + 1] + 2u)
      has_table = has_table || w[at] == 0x0501;
    EXPECT_TRUE(has_table) << "a colour table element was appended";
  } else {
    EXPECT_NE(rc, 0);
    EXPECT_FALSE(filed);
    EXPECT_EQ(host_.Texts("error").back(), "cannot append the colour table to " + path_);
  }
}

}  // namespace
}  // namespace krt
