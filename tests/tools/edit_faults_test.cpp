// Edits that must lose nothing: fence clips on a full disk, a design another program changes
// while it is open, and compress after a deleted cell.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/elements/current_element.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/place_line.h"
#include "engine/tools/undo_journal.h"
#include "platform/system/files.h"
#include "tests/support/design_builder.h"
#include "tests/tools/disk_elements.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

namespace fs = std::filesystem;
using test::DiskElement;
using test::XY;

constexpr int kFenceDeleteDone = 10241;
constexpr int kFenceMoveDone = 10242;

// The features GDAL lists, one text each from its geometry line on; empty without ogrinfo.
std::vector<std::string> OgrFeatures(const std::string& path) {
  const std::string command = "ogrinfo -ro -al -q '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string output;
  char chunk[4096];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  if (pclose(pipe) != 0) return {};
  std::vector<std::string> features;
  std::stringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("OGRFeature(", 0) == 0) {
      features.emplace_back();  // the feature number follows the file order: left out
    } else if (!features.empty()) {
      features.back() += line + "\n";
    }
  }
  return features;
}

bool HasOgrinfo() { return std::system("command -v ogrinfo >/dev/null 2>&1") == 0; }

std::vector<uint16_t> LineWords(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  test::DesignBuilder b;
  const int at = b.Line2d(x1, y1, x2, y2);
  const auto& w = b.Words();
  return {w.begin() + at, w.begin() + at + w[static_cast<size_t>(at) + 1] + 2};
}

// A write of another program's lands at least a clock tick after the viewer's read; the test's
// own come quicker than that, so their time is moved on as a real one's would be.
void Later(const std::string& path) {
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
}

// Another program's write: through a handle of its own, the line over the end word at the word
// and a fresh end word after it.
void OtherProgramAppends(const std::string& path, int32_t end_word, const std::vector<uint16_t>& line) {
  std::vector<uint16_t> words = line;
  words.push_back(kEndWord);
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.good());
  f.seekp(std::streamoff{end_word} * 2);
  f.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 2));
  f.close();
  Later(path);
}

std::vector<DiskElement> Live(const std::vector<DiskElement>& all) {
  std::vector<DiskElement> live;
  for (const DiskElement& e : all)
    if (!e.deleted) live.push_back(e);
  return live;
}

class EditFaults : public test::PlacementTest {
 protected:
  // The built design open read-write in both views over (25000, 57000)-(29000, 61000).
  void OpenDesign(const test::DesignBuilder& b, const std::string& name) {
    path_ = b.WriteTo(name);
    AllocateUndoJournal("64");
    InstanceRecord* r = Open(path_, kFileModeReadWrite);
    ASSERT_NE(r, nullptr);
    r->BackgroundColor = test::Canvas::kWhite;
    r->CurrentView = 0;
    if (!r->Views[1]) r->Views[1] = std::make_unique<ViewRecord>(instance_, 1);
    for (int n = 0; n < 2; ++n) Bind(r->Views[static_cast<size_t>(n)].get(), n);
    CollectFileViews(instance_);
    event_.Instance = instance_;
    host_.Clear();
  }
  // The views' pens go with the instance, as at the end of the test.
  void CloseDesign() {
    for (auto& v : Record()->Views) {
      ReleasePenOfView(v.get());
      if (v) v->BackBufferContext = {};
    }
    CloseInstance(instance_);
  }
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (const auto& c : host_.calls())
      if ((c.op == "error" || c.op == "message") && c.text != " ") out.push_back(c.text);
    return out;
  }
  int32_t EndWord() { return File()->EndWord; }
};

// A line through a square fence, the design's end word the last word of its last block: any
// append must grow the file, and a disk that refuses a write mid-way leaves bytes past the end.
TEST_F(EditFaults, FenceClipDeleteAndMoveOnAFullDiskLeaveTheDesignByteForByte) {
  for (const int code : {kFenceDeleteDone, kFenceMoveDone}) {
    SCOPED_TRACE(code == kFenceDeleteDone ? "clip delete" : "clip move");
    test::DesignBuilder b;
    const int32_t line = b.Line2d(25500, 59000, 28500, 59000);
    test::ElementSpec filler;
    filler.deleted = true;
    filler.body.assign(static_cast<size_t>((512 - (b.Size() + 1 + 18) % 256) % 256), 0);
    b.Element(filler);
    const int32_t end = b.EndWord();
    ASSERT_EQ((end + 1) % 256, 0) << "the end word closes a block";
    OpenDesign(b, code == kFenceDeleteDone ? "clip-delete.dgn" : "clip-move.dgn");
    const std::vector<uint8_t> original = DiskBytes(path_);
    const Point3d square[5] = {{26000, 58000, 0}, {28000, 58000, 0}, {28000, 60000, 0}, {26000, 60000, 0},
                               {26000, 58000, 0}};
    int faults = 0;
    for (int n = 1; n < 100; ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + " refused");
      // A move takes the fence along even when its contents stayed: it is placed afresh.
      ASSERT_EQ(PlaceFenceFromPoints(instance_, square, 5), 0);
      host_.Clear();
      platform::FailNthCall(platform::FaultKind::kWrite, n);
      if (code == kFenceDeleteDone)
        DeleteFenceContents(instance_, kFenceClip);
      else
        MoveFenceContents(instance_, kFenceClip, {0, 0, 0}, {0, 5000, 0});
      platform::ClearInjectedFaults();
      if (DiskBytes(path_) != original) {
        // No write was refused: the element went, its pieces came, and it said so once.
        EXPECT_EQ(DoneCodes(), std::vector<int>{code});
        const std::vector<DiskElement> all = test::DiskElementsFrom(path_, line);
        ASSERT_FALSE(all.empty());
        EXPECT_TRUE(all[0].deleted);
        std::vector<std::vector<std::pair<double, double>>> pieces;
        for (const DiskElement& e : Live(all)) {
          std::vector<std::pair<double, double>> v;
          for (const Point3d& p : e.vertices) v.push_back(XY(p));
          pieces.push_back(v);
        }
        std::vector<std::vector<std::pair<double, double>>> expected = {{{25500, 59000}, {26000, 59000}},
                                                                         {{28000, 59000}, {28500, 59000}}};
        if (code == kFenceMoveDone) expected.push_back({{26000, 64000}, {28000, 64000}});
        EXPECT_EQ(pieces, expected);
        UndoLastChange(instance_);
        EXPECT_EQ(DiskBytes(path_), original) << "undo gives the design back";
        break;
      }
      ++faults;
      EXPECT_TRUE(DoneCodes().empty()) << "nothing done";
      EXPECT_EQ(Shown().size(), 1u) << "the write error once";
      EXPECT_EQ(GetUndoJournal().UndoCount, 0);
      const std::vector<DiskElement> all = test::DiskElementsFrom(path_, line);
      ASSERT_FALSE(all.empty());
      EXPECT_FALSE(all[0].deleted) << "the line is still there";
      EXPECT_EQ(EndWord(), end);
    }
    EXPECT_GE(faults, 3) << "every write of the clip was refused once";
    CloseDesign();
  }
}

// Another program appends a line while the design is open: the placed line follows it, and the
// walker and GDAL find both.
TEST_F(EditFaults, ALinePlacedAfterAnotherProgramsAppendFollowsIt) {
  if (!OpenViews("changed-append.dgn")) GTEST_SKIP() << "shared test data absent";
  const std::vector<uint16_t> theirs = LineWords(25100, 57100, 25900, 57900);
  OtherProgramAppends(path_, test::kSmallTestEnd, theirs);
  ASSERT_EQ(PlaceLineByPoints(instance_, {26000, 58000, 0}, {27000, 59000, 0}), 0);
  const std::vector<DiskElement> written = Written();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].word, test::kSmallTestEnd);
  EXPECT_EQ(XY(written[0].vertices.front()), (std::pair<double, double>{25100, 57100}));
  EXPECT_EQ(written[1].word, test::kSmallTestEnd + static_cast<int32_t>(theirs.size()));
  EXPECT_EQ(XY(written[1].vertices.front()), (std::pair<double, double>{26000, 58000}));
  EXPECT_FALSE(written[0].deleted || written[1].deleted);
  if (HasOgrinfo()) {
    std::string all;
    for (const std::string& f : OgrFeatures(path_)) all += f;
    // GDAL reads in master units, 10,000 of the design's units each.
    EXPECT_NE(all.find("LINESTRING (2.51 5.71,2.59 5.79)"), std::string::npos) << all;
    EXPECT_NE(all.find("LINESTRING (2.6 5.8,2.7 5.9)"), std::string::npos) << all;
  }
}

// The design is replaced by a shorter one (its last element gone): the line goes where the new
// design ends, not past an end that no longer exists.
TEST_F(EditFaults, ALinePlacedAfterTheFileWasReplacedByAShorterOneLiesBeforeItsEndWord) {
  if (!OpenViews("changed-shorter.dgn")) GTEST_SKIP() << "shared test data absent";
  std::vector<uint8_t> shorter = DiskBytes(path_);
  const uint16_t end = kEndWord;
  std::memcpy(shorter.data() + size_t{test::kSmallTestLine} * 2, &end, 2);
  shorter.resize(size_t{test::kSmallTestLine} * 2 + 512);
  const std::string replacement = test::WriteScratchFile("changed-shorter.new", std::string(shorter.begin(), shorter.end()));
  fs::rename(replacement, path_);
  ASSERT_EQ(PlaceLineByPoints(instance_, {26000, 58000, 0}, {27000, 59000, 0}), 0);
  const std::vector<DiskElement> written = test::DiskElementsFrom(path_, test::kSmallTestLine);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].word, test::kSmallTestLine);
  EXPECT_EQ(XY(written[0].vertices.back()), (std::pair<double, double>{27000, 59000}));
  const std::vector<uint16_t> words = test::DiskWords(path_);
  const size_t after = size_t{test::kSmallTestLine} + words[size_t{test::kSmallTestLine} + 1] + 2;
  ASSERT_LT(after, words.size());
  EXPECT_EQ(words[after], kEndWord);
  EXPECT_EQ(EndWord(), static_cast<int32_t>(after));
}

// Another program appends after our line; undo takes our line away and keeps theirs.
TEST_F(EditFaults, UndoAfterAnotherProgramsAppendKeepsTheirElement) {
  if (!OpenViews("changed-undo.dgn")) GTEST_SKIP() << "shared test data absent";
  ASSERT_EQ(PlaceLineByPoints(instance_, {26000, 58000, 0}, {27000, 59000, 0}), 0);
  const int32_t ours_end = EndWord();
  const std::vector<uint16_t> theirs = LineWords(25100, 57100, 25900, 57900);
  OtherProgramAppends(path_, ours_end, theirs);
  UndoLastChange(instance_);
  const std::vector<DiskElement> written = Written();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_TRUE(written[0].deleted) << "ours is undone";
  EXPECT_FALSE(written[1].deleted) << "theirs survives";
  EXPECT_EQ(XY(written[1].vertices.front()), (std::pair<double, double>{25100, 57100}));
}

// Another program put a different element where the line was: deleting the line the viewer
// read is refused, and the file is theirs byte for byte.
TEST_F(EditFaults, AChangeToAnElementAnotherProgramMovedIsRefused) {
  if (!OpenViews("changed-moved.dgn")) GTEST_SKIP() << "shared test data absent";
  CurrentElement e(instance_);
  ASSERT_EQ(e.SetFromFilePosition(File(), test::kSmallTestLine, Master()), 0);
  // Their edit: the line's first point moved (words 18-19 hold its x).
  std::vector<uint8_t> bytes = DiskBytes(path_);
  bytes[size_t{test::kSmallTestLine} * 2 + 36] ^= 0x10;
  {
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Later(path_);
  host_.Clear();
  EXPECT_NE(e.Delete(), 0);
  EXPECT_EQ(DiskBytes(path_), bytes);
  EXPECT_EQ(Shown(), std::vector<std::string>{path_ + " was changed by another program; reopen it"});
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
}

// Deleted cells far longer than any single element: a compress skips them whole, and GDAL reads
// the same features before and after.
TEST_F(EditFaults, CompressAfterADeletedCellKeepsEveryOtherFeature) {
  struct Case {
    const char* file;
    int32_t cell;
    int words;
  };
  for (const Case& c : {Case{"canada.dgn", 5765, 1026}, Case{"samp27.dgn", 13089, 2202}}) {
    SCOPED_TRACE(c.file);
    path_ = CopyOf(std::string("dgn-v7/") + c.file, std::string("compress-") + c.file);
    if (path_.empty()) GTEST_SKIP() << "shared test data absent";
    AllocateUndoJournal("64");
    ASSERT_NE(Open(path_, kFileModeReadWrite), nullptr);
    const std::vector<uint16_t> before = test::DiskWords(path_);
    CurrentElement e(instance_);
    ASSERT_EQ(e.SetFromFilePosition(File(), c.cell, Master()), 0);
    ASSERT_EQ(e.Delete(), 0);
    // The deleted header spans the whole cell, its components included.
    ASSERT_EQ(test::DiskWords(path_)[static_cast<size_t>(c.cell) + 1] + 2, c.words);
    ASSERT_EQ(GetUndoJournal().UndoCount, 1);
    const std::vector<std::string> deleted = OgrFeatures(path_);
    host_.Clear();
    ASSERT_EQ(CompressDesign(instance_), 0);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].find("Compress Failed"), std::string::npos) << Shown()[0];
    EXPECT_EQ(GetUndoJournal().UndoCount, 0) << "positions moved: the journal is forgotten";
    EXPECT_LT(test::DiskWords(path_).size(), before.size());
    if (HasOgrinfo()) {
      EXPECT_FALSE(deleted.empty());
      EXPECT_EQ(OgrFeatures(path_), deleted);
    }
    CloseInstance(instance_);
  }
}

// A deleted complex element that starts near the end of the compress's window and runs past it;
// one that runs past the end word is damage and the file stays as it was. A compress that fails
// keeps the journal; in memory (DisableWrite) a compress that succeeds forgets it as on disk.
TEST_F(EditFaults, CompressFollowsALongDeletedElementAcrossItsWindow) {
  for (int disable : {0, 1}) {
    SCOPED_TRACE(disable ? "in memory" : "on disk");
    test::DesignBuilder b;
    std::vector<int32_t> lines;
    while (b.Size() < 5990) lines.push_back(b.Line2d(b.Size(), 0, b.Size() + 10, 10));
    test::ElementSpec cell;
    cell.type = 2;
    cell.deleted = true;
    cell.body.assign(2202 - 18, 0x1234);
    b.Element(cell);
    for (int n = 0; n < 3; ++n) lines.push_back(b.Line2d(n, n, n + 5, n + 5));
    b.EndWord();
    path_ = b.WriteTo(disable ? "long-memory.dgn" : "long-disk.dgn");
    AllocateUndoJournal("64");
    InstanceRecord* r = Open(path_, kFileModeReadWrite);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(PlaceLineByPoints(instance_, {1, 1, 0}, {2, 2, 0}), 0);
    r->DisableWrite = disable;
    ASSERT_EQ(GetUndoJournal().UndoCount, 1);
    ASSERT_EQ(CompressDesign(instance_), 0);
    EXPECT_EQ(GetUndoJournal().UndoCount, 0);
    // The lines and the placed one, in order, the cell gone.
    int32_t at = lines.front();
    int live = 0;
    const int32_t end = EndWord();
    while (at < end) {
      const uint16_t* w = ReadElementAtWord(at, File());
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w[0] & 0x8000, 0) << at;
      ++live;
      at += w[1] + 2;
    }
    EXPECT_EQ(live, static_cast<int>(lines.size()) + 1);
    CloseInstance(instance_);
  }
}

// A design opened read-only refuses a compress as it refuses every other write.
TEST_F(EditFaults, ACompressOfAReadOnlyDesignShowsTheWriteError) {
  path_ = CopyOf(test::kSmallTest, "compress-readonly.dgn");
  if (path_.empty()) GTEST_SKIP() << "shared test data absent";
  const std::vector<uint8_t> original = DiskBytes(path_);
  ASSERT_NE(Open(path_, kFileModeReadOnly), nullptr);
  host_.Clear();
  EXPECT_NE(CompressDesign(instance_), 0);
  EXPECT_EQ(Shown(), std::vector<std::string>{"FILE IS READONLY"});
  EXPECT_EQ(DiskBytes(path_), original);
}

TEST_F(EditFaults, ACompressThatFailsKeepsTheJournal) {
  test::DesignBuilder b;
  const int32_t first = b.Line2d(0, 0, 10, 10);
  test::ElementSpec bad;
  bad.deleted = true;
  bad.body.assign(8, 0);
  bad.words_to_follow = 800;  // past the end word, inside the file
  b.Element(bad);
  b.Line2d(1, 1, 2, 2);
  b.EndWord();
  std::string bytes = b.Bytes();
  bytes.append(4096, '\0');
  path_ = test::WriteScratchFile("compress-fails.dgn", bytes);
  AllocateUndoJournal("64");
  ASSERT_NE(Open(path_, kFileModeReadWrite), nullptr);
  CurrentElement e(instance_);
  ASSERT_EQ(e.SetFromFilePosition(File(), first, Master()), 0);
  ASSERT_EQ(e.Delete(), 0);
  const std::vector<uint8_t> deleted = DiskBytes(path_);
  host_.Clear();
  EXPECT_EQ(CompressDesign(instance_), kCompressBadElement);
  ASSERT_FALSE(Shown().empty());
  EXPECT_EQ(Shown().back(), "Compress Failed, Reason -58");
  EXPECT_EQ(DiskBytes(path_), deleted);
  ASSERT_EQ(GetUndoJournal().UndoCount, 1) << "nothing moved: the delete can still be undone";
  UndoLastChange(instance_);
  EXPECT_EQ(DiskBytes(path_), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace
}  // namespace krt
