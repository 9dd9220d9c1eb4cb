// krtview --png of tag.dgn over the area of all its tags against the same render of a copy whose
// tags are marked deleted: the pixels that differ are the tags' own, inside their stored
// ranges, and the tags are inked across their ranges.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Both the --size option and the pixel arithmetic below rest on these, and Render checks the PNG
// against them, so a pixel's bytes can be found by row times kWidth.
constexpr int kWidth = 2048, kHeight = 1536;

// The index counts 16-bit words, not bytes, and the low byte comes first: bytes 34 12 (hex) give
// 0x1234. Each char goes through uint8_t because a signed char of 0x80 or more would otherwise
// fill the upper bits with ones. The caller must keep the word inside the buffer.
uint16_t Word(const std::vector<char>& bytes, size_t i) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
}
// The range block stores high word first, sign bit flipped.
int32_t RangeValue(const std::vector<char>& bytes, size_t word) {
  // The xor turns the stored order back into two's complement: words 0x8000 0x0000 give 0, and
  // 0x7FFF 0xFFFF give 0xFFFFFFFF, which is -1.
  return static_cast<int32_t>((static_cast<uint32_t>(Word(bytes, word)) << 16 | Word(bytes, word + 1)) ^ 0x80000000u);
}

struct Range {
  double x0, y0, x1, y1;
  bool vertex_record = true;  // words 26-27 hold 1 and 0x100, as all but one of tag.dgn's tags
};

// Maps design units to pixel positions from the left and top edges. Design y grows upward and rows
// grow downward, so y1 is the top edge: with y1 = 5000 and 100 units a pixel, y = 4800 falls on
// row 2.
struct Picture {
  double x0 = 0, y1 = 0, uors_per_pixel = 1;
  double Px(double x) const { return (x - x0) / uors_per_pixel; }
  double Py(double y) const { return (y1 - y) / uors_per_pixel; }
};

// Failures here are EXPECTs, so the caller still gets a buffer, perhaps an empty one, and must
// check its size before indexing it.
std::vector<uint8_t> Render(const std::string& design, const std::string& png, const Picture& p) {
  // A picture left by an earlier run would otherwise be read as this run's if krtview wrote none.
  fs::remove(png);
  auto n = [](double v) { return std::to_string(std::llround(v)); };
  const std::string area = n(p.x0) + "," + n(p.y1 - kHeight * p.uors_per_pixel) + "," +
                           n(p.x0 + kWidth * p.uors_per_pixel) + "," + n(p.y1);
  // The sanitizers get exit codes of their own, so a report ends in a nonzero status and fails the
  // check below even though stderr is thrown away.
  const std::string command = "env -u DISPLAY ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=halt_on_error=1:exitcode=87 '" +
                              std::string(KRTVIEW_PATH) + "' '" + design + "' --png '" + png + "' --size " +
                              std::to_string(kWidth) + "x" + std::to_string(kHeight) + " --area " + area +
                              " 2>/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  EXPECT_TRUE(krt::test::ReadPng(png, &w, &h, &rgb));
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  return rgb;
}

// Every live tag of the design with its stored range, the word where it starts, and the picture
// that shows all of them at 2048 pixels across; `deleted` gets the design with them all deleted.
struct TagDesign {
  std::vector<char> bytes, deleted;
  std::vector<Range> tags;
  std::vector<size_t> words;
  Picture picture;
};

// Walks the elements from the first word, collecting the live tags and setting the deleted bit of
// each in a second buffer of the same length, so every element keeps its place in both.
TagDesign ReadTagDesign(const std::string& source) {
  TagDesign d;
  std::ifstream in(source, std::ios::binary);
  d.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const std::vector<char>& bytes = d.bytes;
  d.deleted = bytes;
  // The walk ends at the 0xFFFF end mark, or when fewer than the four bytes of an element's first
  // two words remain.
  for (size_t at = 0; 2 * at + 4 <= bytes.size() && Word(bytes, at) != 0xFFFF;) {
    // The high byte holds the type with the deleted bit on top, so a live tag reads 37 and a
    // deleted one 37 + 128 = 165, which the test below passes over.
    const int type = Word(bytes, at) >> 8;
    if (type == 37) {  // a tag not deleted already
      d.tags.push_back({double(RangeValue(bytes, at + 2)), double(RangeValue(bytes, at + 4)),
                        double(RangeValue(bytes, at + 8)), double(RangeValue(bytes, at + 10)),
                        Word(bytes, at + 26) == 1 && Word(bytes, at + 27) == 0x100});
      d.words.push_back(at);
      // Byte 2 * at + 1 is the high byte of the element's first word; setting its top bit turns
      // 0x25 into 0xA5.
      d.deleted[2 * at + 1] = static_cast<char>(d.deleted[2 * at + 1] | 0x80);
    }
    // The second word counts the words that follow the first two, so a count of 30 steps 32 words
    // on. The added 2 also makes the walk advance when the count is zero.
    at += Word(bytes, at + 1) + 2u;
  }
  if (d.tags.empty()) return d;
  Range all = d.tags[0];
  for (const Range& r : d.tags)
    all = {std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1), std::max(all.y1, r.y1)};
  Picture& p = d.picture;
  // The axis that needs more units a pixel decides, with 5% to spare: a span of 2,048,000 units
  // over 2048 pixels gives 1000, then 1050. Rounding up to a whole number, with whole edges below,
  // lets Render print the area without changing the scale that Px and Py use.
  p.uors_per_pixel = std::ceil(std::max((all.x1 - all.x0) / kWidth, (all.y1 - all.y0) / kHeight) * 1.05);
  p.x0 = std::round((all.x0 + all.x1) / 2 - kWidth / 2.0 * p.uors_per_pixel);
  p.y1 = std::round((all.y0 + all.y1) / 2 + kHeight / 2.0 * p.uors_per_pixel);
  return d;
}

// The temporary stream is closed at the end of the statement, so the file is complete before
// krtview opens it.
void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(KrtviewTags, TagDesignTagsAreDrawnInsideTheirStoredRanges) {
  KRT_REQUIRE_TESTDATA(source, "dgn-v7/tag.dgn");
  const TagDesign d = ReadTagDesign(source);
  const std::vector<char>& bytes = d.bytes;
  const std::vector<char>& deleted = d.deleted;
  const std::vector<Range>& tags = d.tags;
  // These counts belong to the sample file; a walk that lost its step would miss them before
  // anything is drawn.
  ASSERT_EQ(tags.size(), 138u);
  ASSERT_EQ(std::count_if(tags.begin(), tags.end(), [](const Range& r) { return !r.vertex_record; }), 1);
  const Picture& p = d.picture;

  const fs::path dir = krt::test::ScratchDir();
  const std::string with = (dir / "tag_with_tags.dgn").string(), without = (dir / "tag_without_tags.dgn").string();
  WriteBytes(with, bytes);
  WriteBytes(without, deleted);
  const std::vector<uint8_t> a = Render(with, (dir / "tag_with_tags.png").string(), p);
  const std::vector<uint8_t> b = Render(without, (dir / "tag_without_tags.png").string(), p);
  ASSERT_EQ(a.size(), 3u * kWidth * kHeight);
  ASSERT_EQ(b.size(), a.size());
  // Positions off the picture count as equal, which lets the column scan below reach one row past
  // a range at the picture's edge.
  auto differs = [&](int u, int v) {
    if (u < 0 || v < 0 || u >= kWidth || v >= kHeight) return false;
    const size_t i = 3 * (static_cast<size_t>(v) * kWidth + u);
    return a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
  };

  int changed = 0, outside = 0;
  for (int v = 0; v < kHeight; ++v)
    for (int u = 0; u < kWidth; ++u) {
      if (!differs(u, v)) continue;
      ++changed;
      const bool inside = std::any_of(tags.begin(), tags.end(), [&](const Range& r) {
        // Two pixels of slack on each side absorb rounding and line width. The rows run from
        // Py(y1) to Py(y0) because the higher y is the upper row.
        const double m = 2;
        return u >= p.Px(r.x0) - m && u <= p.Px(r.x1) + m && v >= p.Py(r.y1) - m && v <= p.Py(r.y0) + m;
      });
      outside += !inside;
    }
  EXPECT_GT(changed, 1000);
  EXPECT_EQ(outside, 0) << "of " << changed << " differing pixels";

  // Tags of 4 pixels or more are inked across most of their range's width.
  int big = 0, inked_across = 0;
  for (const Range& r : tags) {
    const int u0 = static_cast<int>(std::lround(p.Px(r.x0))), u1 = static_cast<int>(std::lround(p.Px(r.x1)));
    const int v0 = static_cast<int>(std::lround(p.Py(r.y1))), v1 = static_cast<int>(std::lround(p.Py(r.y0)));
    if (u1 - u0 < 4) continue;
    ++big;
    int columns = 0, inked = 0;
    // A column counts once, at its first differing pixel, however many rows are inked. A tag
    // covering columns 10 to 19 has ten columns and needs six of them inked.
    for (int u = u0; u <= u1; ++u) {
      ++columns;
      for (int v = v0 - 1; v <= v1 + 1; ++v)
        if (differs(u, v)) {
          ++inked;
          break;
        }
    }
    inked_across += inked >= 0.6 * columns;
  }
  // Without enough wide tags the 90% check that follows would prove little.
  ASSERT_GT(big, 100);
  EXPECT_GE(inked_across, 0.9 * big) << inked_across << " of " << big;
}

// The tag whose target is a text node stands at the node's origin, inside the range its writer
// stored, not a line lower at the first vertex of the node's stroke.
TEST(TagNodeTarget, ATagOnATextNodeIsDrawnInsideItsStoredRange) {
  KRT_REQUIRE_TESTDATA(source, "dgn-v7/tag.dgn");
  const TagDesign d = ReadTagDesign(source);
  size_t index = 0;
  while (index < d.words.size() && d.words[index] != 33918) ++index;
  ASSERT_LT(index, d.words.size()) << "the tag at word 33,918";
  const Range& r = d.tags[index];
  // The stored edges confirm that the word offset still leads to the expected tag, whose range is
  // 87,999 units wide.
  EXPECT_EQ(r.x0, 400436243);
  EXPECT_EQ(r.x1, 400524242);
  std::vector<char> without = d.bytes;
  // Only this tag is marked deleted; the others stay live in both files, so the differing pixels
  // are its own.
  without[2 * d.words[index] + 1] = static_cast<char>(without[2 * d.words[index] + 1] | 0x80);
  const fs::path dir = krt::test::ScratchDir();
  const std::string with_path = (dir / "tag_node_with.dgn").string(), without_path = (dir / "tag_node_without.dgn").string();
  WriteBytes(with_path, d.bytes);
  WriteBytes(without_path, without);
  const Picture& p = d.picture;
  const std::vector<uint8_t> a = Render(with_path, (dir / "tag_node_with.png").string(), p);
  const std::vector<uint8_t> b = Render(without_path, (dir / "tag_node_without.png").string(), p);
  ASSERT_EQ(a.size(), b.size());
  int changed = 0, outside = 0;
  for (int v = 0; v < kHeight; ++v)
    for (int u = 0; u < kWidth; ++u) {
      const size_t i = 3 * (static_cast<size_t>(v) * kWidth + u);
      if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) continue;
      ++changed;
      // A pixel is outside as soon as it passes one side of this tag's range by more than two
      // pixels; being inside a neighbour's range does not excuse it.
      outside += u < p.Px(r.x0) - 2 || u > p.Px(r.x1) + 2 || v < p.Py(r.y1) - 2 || v > p.Py(r.y0) + 2;
    }
  EXPECT_GT(changed, 20) << "the tag is drawn";
  EXPECT_EQ(outside, 0) << "of " << changed;
}

}  // namespace
