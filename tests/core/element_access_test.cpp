/*
 * Reads elements by word position, through either the whole-file memory copy or a small read
 * window, and expects the same answers from both. ReadElementAtWord returns a pointer into the
 * record's own storage together with a status, and a caller steps to the next element by adding
 * word 1 plus 2 to the position. The other tests cover how large the memory copy is made, the
 * decoding of header words, the table of locate types, the buffer for the examined element and the
 * stroking of an element into points.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "engine/core/core_state.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/result_codes.h"
#include "engine/core/system_layer.h"
#include "engine/geometry/field_codecs.h"
#include "platform/system/files.h"
#include "engine/geometry/point_list.h"
#include "tests/support/design_builder.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::ElementSpec;

class ElementAccess : public test::EngineTest, public ::testing::WithParamInterface<int> {
 protected:
  FileBlock* OpenDesign(const std::string& path, int keep) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    FileBlock* r = nullptr;
    // Codes up to kOpenNew count as a successful open here, so a file that is already open is
    // accepted too.
    EXPECT_LE(OpenFileAndGetRecord(1, name, kFileModeReadOnly, 0, keep, &r), kOpenNew);
    return r;
  }
  // Keep 1 reads through the memory copy, keep 0 through the read window.
  int keep() const { return GetParam(); }
};

TEST_P(ElementAccess, ReadsElementsByWordPosition) {
  DesignBuilder b;
  int line = b.Line2d(100, 200, 300, 400, 1);
  int end = b.EndWord();
  ASSERT_EQ(line, 768);
  ASSERT_EQ(end, 794);
  FileBlock* r = OpenDesign(b.WriteTo("one_line.dgn"), keep());
  ASSERT_NE(r, nullptr);

  // Starts as a value that no check expects, so a status that is never written would be noticed.
  int status = -99;
  const uint16_t* e = ReadElementAtWord(768, r, &status);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(status, kReadElement);
  EXPECT_EQ(ElementType(e[0]), 3);
  EXPECT_EQ(ElementLevel(e[0]), 1);
  EXPECT_EQ(e[1], 24);
  // The coordinates of a 2D line follow its 18-word head as longs of two words each: x1 at 18, y1
  // at 20, x2 at 22 and y2 at 24.
  EXPECT_EQ(GetElementLong(e, 18), 100);
  EXPECT_EQ(GetElementLong(e, 24), 400);
  double range[6];
  DecodeRangeBlock(range, e);
  EXPECT_EQ(range[0], 100);
  EXPECT_EQ(range[1], 200);
  EXPECT_EQ(range[3], 300);
  EXPECT_EQ(range[4], 400);

  // The end word comes back as a valid pointer with a status of its own. A loop must test the
  // status, since waiting for null would run past the end.
  e = ReadElementAtWord(794, r, &status);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0], 0xFFFF);
  EXPECT_EQ(status, kReadEndWord);

  EXPECT_EQ(ReadElementAtWord(kDwgEntityPosition, r, &status), nullptr);
  EXPECT_EQ(ReadElementAtWord(795, r, &status), nullptr);
  EXPECT_EQ(status, kNoElementAtPosition);
  EXPECT_EQ(ReadElementAtWord(768, nullptr, &status), nullptr);
  EXPECT_EQ(status, kNoFileBlock);
}

TEST_P(ElementAccess, ElementRunningPastTheFileIsCorrupt) {
  DesignBuilder b;
  b.Line2d(0, 0, 1, 1);
  ElementSpec long_one;
  long_one.type = 4;
  long_one.body.assign(4, 0);
  // The element starts at word 794 and would end at 794 + 702 = 1496. The sound line before it
  // must still be readable.
  long_one.words_to_follow = 700;  // claims far more words than the file holds
  int bad = b.Element(long_one);
  FileBlock* r = OpenDesign(b.WriteTo("truncated.dgn"), keep());
  ASSERT_NE(r, nullptr);
  int status = 0;
  EXPECT_NE(ReadElementAtWord(768, r, &status), nullptr);
  EXPECT_EQ(ReadElementAtWord(bad, r, &status), nullptr);
  EXPECT_EQ(status, kElementLength);
}

TEST_P(ElementAccess, WindowCopyStopsAtTheFileEnd) {
  DesignBuilder b;
  b.Line2d(1, 2, 3, 4);
  b.EndWord();
  FileBlock* r = OpenDesign(b.WriteTo("window.dgn"), keep());
  uint8_t window[kWindowBytes];
  // The filler lets the last check tell bytes that were zeroed from bytes that were never written.
  std::memset(window, 0xAB, sizeof window);
  ASSERT_EQ(ReadElementWindowCopy(768, r, window), 0);
  EXPECT_EQ(window[0] | window[1] << 8, 0x0301);
  // The line takes 26 words, so the end word is word 26 of the window, and word 27 already lies
  // past the file.
  EXPECT_EQ(window[2 * 26] | window[2 * 26 + 1] << 8, 0xFFFF);
  EXPECT_EQ(window[2 * 27], 0) << "bytes past the file's end are zero, not stale";
}

// The parameter is the keep argument of the open; the names show which read path failed.
INSTANTIATE_TEST_SUITE_P(ReadPaths, ElementAccess, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Memory" : "Window"; });

class ElementAccessCopy : public test::EngineTest {};

TEST_F(ElementAccessCopy, CapacityAddsTenPercentOrAtLeast150000) {
  struct Case {
    int32_t length, capacity;
  } cases[] = {{1000000, 1150000}, {2000000, 2200000}, {10, 150010}, {1500000, 1650000}};
  // The spare room is a tenth of the length or 150000 bytes, whichever is more. A length of
  // 1000000 has a tenth of 100000 and gets 150000; 2000000 gets 200000; at 1500000 both are equal.
  for (const auto& c : cases) {
    FileBlock r;
    r.Length = c.length;
    ASSERT_EQ(AllocateMemoryCopy(&r), 0);
    EXPECT_EQ(r.CopyCapacity(), c.capacity) << c.length;
    // A smaller file keeps the copy in place.
    uint8_t* copy = r.Copy();
    r.Length = c.length / 2;
    ASSERT_EQ(AllocateMemoryCopy(&r), 0);
    EXPECT_EQ(r.Copy(), copy);
    FreeMemory(r.Copy());
  }
}

TEST_F(ElementAccessCopy, WholeFileLoadReadsEveryChunk) {
  // 250,001 bytes: two full chunks and a short one.
  std::string bytes(250001, '\0');
  // The pattern repeats after 256 bytes, so a chunk stored at a slightly wrong offset does not
  // match.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  // These four bytes make word 0 0x0908, a type 9 element, and word 1 0x02FE, or 766, so the file
  // begins as a design does, with a first element that ends at word 768.
  bytes[0] = 0x08;
  bytes[1] = 0x09;
  bytes[2] = static_cast<char>(0xFE);
  bytes[3] = 0x02;
  std::string path = test::WriteScratchFile("chunks.dgn", bytes);
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", path.c_str());
  FileBlock* r = nullptr;
  ASSERT_EQ(OpenFileAndGetRecord(1, name, kFileModeReadOnly, 0, 1, &r), kOpenNew);
  EXPECT_EQ(LoadFileIntoMemory(r), 250001);
  EXPECT_EQ(std::memcmp(r->Copy(), bytes.data(), bytes.size()), 0);
}

TEST_F(ElementAccessCopy, FailedReadLeavesNoElement) {
  DesignBuilder b;
  b.Line2d(1, 2, 3, 4);
  b.EndWord();
  std::string path = b.WriteTo("fail_read.dgn");
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", path.c_str());
  FileBlock* r = nullptr;
  ASSERT_EQ(OpenFileAndGetRecord(1, name, kFileModeReadOnly, 0, 0, &r), kOpenNew);
  // The next read from disk fails. The window must not count as filled after that, or the second
  // call would take its old bytes for the element.
  platform::FailNthCall(platform::FaultKind::kRead, 1);
  EXPECT_EQ(ReadElementAtWord(768, r), nullptr);
  EXPECT_NE(ReadElementAtWord(768, r), nullptr) << "the next read works again";
}

TEST_F(ElementAccessCopy, HeaderWordDecoders) {
  int colour, weight, style;
  // Colour is the high byte, weight the five bits above the lowest three, and style those three.
  DecodeSymbology(static_cast<uint16_t>(200 << 8 | 17 << 3 | 5), &colour, &weight, &style);
  EXPECT_EQ(colour, 200);
  EXPECT_EQ(weight, 17);
  EXPECT_EQ(style, 5);
  // From the top: the deleted flag, seven bits of type, the flag for a component of a complex
  // element, and six bits of level.
  uint16_t w0 = 0x8000 | 17 << 8 | 0x80 | 63;
  EXPECT_EQ(ElementType(w0), 17);
  EXPECT_EQ(ElementLevel(w0), 63);
  EXPECT_TRUE(IsDeletedElement(w0));
  EXPECT_TRUE(IsComplexComponent(w0));
  // Blocks have 256 words, and both results count from 1: 1000 = 3 * 256 + 232 gives block 4, word
  // 233.
  BlockAndWord at = PositionToBlockAndWord(1000);
  EXPECT_EQ(at.block, 4);
  EXPECT_EQ(at.word, 233);
}

TEST_F(ElementAccessCopy, LocateTypeMask) {
  ASSERT_EQ(AllocateInstance(), 1);
  SetAllLocateTypes(1, 0x10 | 0x1);
  EXPECT_TRUE(IsLocateType(3));
  EXPECT_TRUE(IsLocateType(127));
  EXPECT_EQ(Engine().core.instances[1]->LocateLockedSwitch, 1);
  EXPECT_EQ(Engine().core.instances[1]->LocateModeFlags, 0x11);
  // This replaces the table and does not add to it: type 3, on until now, is off afterwards.
  // SetLocateType below turns on a single type and leaves the others.
  SetTextLocateTypes(1);
  EXPECT_TRUE(IsLocateType(17));
  EXPECT_TRUE(IsLocateType(7));
  EXPECT_FALSE(IsLocateType(3));
  ClearLocateTypes(1);
  SetLocateType(1, 3);
  EXPECT_TRUE(IsLocateType(3));
  EXPECT_FALSE(IsLocateType(17));
  SetLocateType(1, 500);  // ignored, never written outside the table
  EXPECT_FALSE(IsLocateType(500));
}

TEST_F(ElementAccessCopy, ExaminedElementCopiesTheElementOnly) {
  DesignBuilder b;
  b.Line2d(9, 8, 7, 6);
  // No end word was added, so the slice is exactly the 26 words of the line.
  std::vector<uint16_t> words(b.Words().begin() + 768, b.Words().end());
  std::fill_n(ExaminedElement(), kExaminedElementWords, uint16_t{0xABCD});
  CopyToElementBuffer(words.data());
  EXPECT_EQ(std::memcmp(ExaminedElement(), words.data(), 26 * 2), 0);
  EXPECT_EQ(ExaminedElement()[26], 0xABCD) << "the words past the element are left alone";
  // A null source leaves the buffer as it was; the line's first x is still there, high word in 18
  // and low word in 19.
  CopyToElementBuffer(nullptr);  // nothing to copy
  EXPECT_EQ(ExaminedElement()[18], 0);
  EXPECT_EQ(ExaminedElement()[19], 9);

  // An element claiming more than the buffer holds is cut at the buffer's 779 words.
  std::vector<uint16_t> huge(1000, 0x5555);
  huge[0] = 0x0301;
  // The element claims 902 words. The source has 1000, so the limit that matters is the buffer's.
  huge[1] = 900;
  CopyToElementBuffer(huge.data());
  EXPECT_EQ(ExaminedElement()[kExaminedElementWords - 1], 0x5555);
}

TEST_F(ElementAccessCopy, ACopyTheRecordCannotCountIsRefusedAndReadsGiveNothing) {
  // A work file never asks the disk for its length, so the one given is the one copied.
  FileBlock r;
  std::snprintf(r.Name, sizeof r.Name, "%s", "***===***7");
  r.storage.UseMemoryCopy(true);
  // Adding a tenth to this length passes the largest 32-bit value. The allocation must refuse and
  // leave no pointer and no capacity, and not go on with a wrapped size.
  r.Length = INT32_MAX - 100;
  EXPECT_EQ(AllocateMemoryCopy(&r), kNoMemoryForCopy);
  EXPECT_EQ(r.Copy(), nullptr);
  EXPECT_EQ(r.CopyCapacity(), 0);
  uint8_t buffer[16];
  EXPECT_EQ(ReadAtFilePosition(&r, buffer, 16), nullptr);
  EXPECT_EQ(ReadAtFilePosition(&r, buffer, 16), nullptr) << "and stays so";
}

TEST_F(ElementAccessCopy, WindowReadsShareOneBufferThatTheNextReadOverwrites) {
  DesignBuilder b;
  int first = b.Line2d(1, 2, 3, 4);
  int second = b.Line2d(5, 6, 7, 8, 2);
  b.EndWord();
  std::string path = b.WriteTo("shared_window.dgn");
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", path.c_str());
  FileBlock* r = nullptr;
  ASSERT_EQ(OpenFileAndGetRecord(1, name, kFileModeReadOnly, 0, 0, &r), kOpenNew);
  const uint16_t* a = ReadElementAtWord(first, r);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ElementLevel(a[0]), 1);
  const uint16_t* c = ReadElementAtWord(second, r);
  ASSERT_EQ(c, a) << "both point into the record's read window";
  EXPECT_EQ(ElementLevel(a[0]), 2) << "a caller that keeps the first pointer sees the second element";
}

TEST_F(ElementAccessCopy, StrokeElementAtWordByKindAndWholeComplex) {
  auto open = [](const std::string& path) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    FileBlock* r = nullptr;
    EXPECT_LE(OpenFileAndGetRecord(1, name, kFileModeReadOnly, 0, 0, &r), kOpenNew);
    return r;
  };
  test::ChainDesign d = test::MakeChainDesign();
  FileBlock* r = open(d.builder.WriteTo("stroke2d.dgn"));
  PointList points;
  // A point left over from before would make the count 3 instead of 2.
  points.AppendXY(-1, -1);  // emptied first
  int type = -1, result = -1;
  ASSERT_EQ(StrokeElementAtWord(1, d.line, r, 0, &type, &points, &result), 0);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(result, 1);
  // Read again for the comparison, because the pointer leads into the read window, while
  // ExaminedElement has a buffer of its own.
  const uint16_t* e = ReadElementAtWord(d.line, r);
  ASSERT_EQ(points.count(), 2);
  EXPECT_EQ(points[1].x, GetElementLong(e, 22));
  EXPECT_EQ(points[1].y, GetElementLong(e, 24));
  EXPECT_EQ(std::memcmp(ExaminedElement(), e, (e[1] + 2u) * 2), 0) << "the element stays examined";

  // With the fourth argument 1 the whole complex element is stroked, not just the element at the
  // position; the type reported is that of its header, 12.
  ASSERT_EQ(StrokeElementAtWord(1, d.complex_chain, r, 1, &type, &points, &result), 0);
  EXPECT_EQ(type, 12);
  EXPECT_EQ(result, test::ChainDesign::kComplexChainElements - 1) << "the complex stroker's count";
  EXPECT_EQ(points.count(), 6);

  // Failure empties the list as well, so points from the call before are not taken for a result.
  EXPECT_EQ(StrokeElementAtWord(1, d.end, r, 0, &type, &points, &result), 1);
  EXPECT_EQ(points.count(), 0);
  EXPECT_EQ(StrokeElementAtWord(1, d.line, nullptr, 0, &type, &points, &result), 1);

  // A 3D design goes through the 3D stroker.
  DesignBuilder b3(true);
  int line3 = b3.Line3d({1, 2, 3}, {40, 50, 60});
  b3.EndWord();
  r = open(b3.WriteTo("stroke3d.dgn"));
  ASSERT_EQ(StrokeElementAtWord(1, line3, r, 0, &type, &points, &result), 0);
  ASSERT_EQ(points.count(), 2);
  EXPECT_EQ(points[1].x, 40);
  EXPECT_EQ(points[1].y, 50);
  EXPECT_EQ(points[1].z, 60);
}

// Counts per type and level of smalltest.dgn, taken from a reading of its words by hand.
TEST_F(ElementAccessCopy, SmalltestElementCounts) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/smalltest.dgn");
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", path.c_str());
  FileBlock* r = nullptr;
  ASSERT_EQ(OpenFileAndGetRecord(1, name, kFileModeReadOnly, 0, 1, &r), kOpenNew);
  std::map<std::pair<int, int>, int> counts;
  int position = 768, status = 0;
  // The walk stops before stepping over the end word, so position is left on it. A null pointer
  // also ends the loop, but then the status check below fails.
  while (const uint16_t* e = ReadElementAtWord(position, r, &status)) {
    if (status == kReadEndWord) break;
    ++counts[{ElementType(e[0]), ElementLevel(e[0])}];
    position += e[1] + 2;
  }
  EXPECT_EQ(status, kReadEndWord);
  EXPECT_EQ(position, 5212);
  std::map<std::pair<int, int>, int> expected = {
      {{3, 2}, 1},  {{5, 2}, 1},   {{6, 2}, 1},   {{8, 0}, 1},   {{9, 1}, 1},
      {{10, 0}, 1}, {{15, 2}, 1},  {{17, 1}, 1},  {{66, 1}, 1},  {{66, 7}, 1},
      {{66, 9}, 1}, {{66, 22}, 1}, {{66, 23}, 1}, {{66, 26}, 1}};
  EXPECT_EQ(counts, expected);
}

}  // namespace
}  // namespace krt
