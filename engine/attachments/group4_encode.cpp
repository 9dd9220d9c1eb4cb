// The group 4 coder of the Intergraph raster writer. A line is coded from the positions where it
// changes colour, which is what the modes compare; scanning pixels again for every code would
// cost a pass per change.
#include <cstdlib>

#include "engine/attachments/group4_codes.h"
#include "engine/attachments/raster_writers.h"

namespace krt {
namespace {

constexpr int kWhite = 0;
constexpr int kBlack = 1;
constexpr int kLongestMakeUp = 2560;
constexpr int kExtendedRun = kLongestMakeUp + 64;  // from here a run takes a 2560 first
constexpr int kTrailingZeroBits = 16;

// The entry of a code given as '0' and '1': a marker bit above the code's bits reversed.
uint32_t Entry(const char* code) {
  uint32_t entry = 0;
  int length = 0;
  for (const char* p = code; p && *p; ++p, ++length)
    if (*p == '1') entry |= 1u << length;
  return length ? entry | 1u << length : 0;
}

const uint32_t kPass = Entry("0001");
const uint32_t kHorizontal = Entry("001");
// Vertical modes by a1 - b1 + 3.
const uint32_t kVertical[7] = {Entry("0000010"), Entry("000010"), Entry("010"),    Entry("1"),
                               Entry("011"),     Entry("000011"), Entry("0000011")};
const uint32_t kEndOfLine = Entry("000000000001");

}  // namespace

Group4Encoder::Code Group4Encoder::Emitted(uint32_t entry) {
  if (entry == 0) return {};
  const int length = 31 - __builtin_clz(entry);
  return Code{entry ^ (1u << length), length};
}

bool Group4Encoder::Begin(int32_t width) {
  if (width < 1 || width > kMaxWriterWidth) return false;
  width_ = width;
  for (int colour : {kWhite, kBlack}) {
    for (int run = 0; run < 64; ++run) terminating_[colour][run] = Entry(Group4RunCode(colour == kBlack, run));
    for (int n = 1; n <= kLongestMakeUp / 64; ++n)
      makeup_[colour][n] = Entry(Group4RunCode(colour == kBlack, n * 64));
  }
  const int32_t end = width + 1;
  reference_.assign(3, end);
  coding_.clear();
  coding_.reserve(static_cast<size_t>(width) + 4);
  reference_.reserve(static_cast<size_t>(width) + 4);
  bits_ = 0;
  held_ = 0;
  out_.clear();
  return true;
}

void Group4Encoder::Put(Code code) {
  bits_ |= static_cast<uint64_t>(code.bits) << held_;
  held_ += code.length;
  while (held_ >= 16) {
    out_.push_back(static_cast<uint8_t>(bits_));
    out_.push_back(static_cast<uint8_t>(bits_ >> 8));
    bits_ >>= 16;
    held_ -= 16;
  }
}

void Group4Encoder::PutRun(bool black, int32_t run) {
  const int colour = black ? kBlack : kWhite;
  for (; run >= kExtendedRun; run -= kLongestMakeUp) Put(Emitted(makeup_[colour][kLongestMakeUp / 64]));
  if (run > 63) {
    Put(Emitted(makeup_[colour][run / 64]));
    run %= 64;
  }
  Put(Emitted(terminating_[colour][run]));
}

void Group4Encoder::Changes(const uint8_t* row, std::vector<int32_t>& changes) const {
  changes.clear();
  bool black = false;
  const int32_t full = width_ / 8;
  for (int32_t i = 0; i <= full; ++i) {
    const int32_t count = i < full ? 8 : width_ % 8;
    if (count == 0) break;
    const uint8_t byte = row[i];
    // A byte all of the current colour holds no change.
    if (count == 8 && byte == (black ? 0xFF : 0x00)) continue;
    for (int32_t b = 0; b < count; ++b) {
      const bool ink = (byte >> (7 - b)) & 1;
      if (ink != black) {
        changes.push_back(i * 8 + b + 1);
        black = ink;
      }
    }
  }
  changes.insert(changes.end(), 3, width_ + 1);
}

void Group4Encoder::EncodeRow(const uint8_t* row) {
  Changes(row, coding_);
  const int32_t end = width_ + 1;
  const int32_t* a = coding_.data();
  const int32_t* b = reference_.data();
  int32_t a0 = 0;
  bool black = false;  // the colour at a0
  size_t ia = 0, ib = 0;
  while (a0 < end) {
    while (a[ia] <= a0) ++ia;
    while (b[ib] <= a0) ++ib;
    const int32_t a1 = a[ia];
    // Changes at even places turn the line black: b1 is the first of the colour opposite a0's.
    const size_t k = ((ib & 1) == 0) == black ? ib + 1 : ib;
    const int32_t b1 = b[k], b2 = b[k + 1];
    if (b2 < a1) {
      Put(Emitted(kPass));
      a0 = b2;
    } else if (std::abs(a1 - b1) > 3) {
      const int32_t a2 = a[ia + 1];
      Put(Emitted(kHorizontal));
      PutRun(black, a0 == 0 ? a1 - 1 : a1 - a0);
      PutRun(!black, a2 - a1);
      a0 = a2;
    } else {
      Put(Emitted(kVertical[a1 - b1 + 3]));
      a0 = a1;
      black = !black;
    }
  }
  coding_.swap(reference_);
}

void Group4Encoder::Finish() {
  Put(Emitted(kEndOfLine));
  Put(Emitted(kEndOfLine));
  Put(Code{0, kTrailingZeroBits});
}

}  // namespace krt
