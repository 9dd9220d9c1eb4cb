// The modified Huffman run-length codes of group 3 and 4 facsimile, and the bit reader the group
// 4 decoder reads them with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/attachments/attachments_state.h"

namespace krt {

inline constexpr int kWhiteCodeBits = 12;
inline constexpr int kBlackCodeBits = 13;

// Fills the prefix tables of both colours when they are not there yet.
void InitGroup4DecodeTables(Group4State& state);
// The T.4 code of a run of the colour, as '0' and '1' in transmission order: a terminating code
// for 0-63, a make-up code for the multiples of 64 up to 2560; null for any other length.
const char* Group4RunCode(bool black, int run);

// Reads bytes in file order, each from its least significant bit; the next bits are handed out
// most significant first. Bits past the end read as 0, and Remaining says how many are real.
class Group4Bits {
 public:
  Group4Bits(const uint8_t* data, size_t size) : data_(data), end_(data + size) { Refill(); }
  uint32_t Peek(int n) const { return static_cast<uint32_t>(acc_ >> (64 - n)); }
  void Skip(int n) {
    acc_ <<= n;
    held_ -= n;
    consumed_ += static_cast<uint64_t>(n);
    if (held_ < 32) Refill();
  }
  uint64_t Remaining() const { return total_ - consumed_; }

 private:
  void Refill();
  const uint8_t* data_;
  const uint8_t* end_;
  uint64_t acc_ = 0;
  int held_ = 0;  // bits in acc_, data or trailing zeros
  uint64_t consumed_ = 0;
  uint64_t total_ = static_cast<uint64_t>(end_ - data_) * 8;
};

// A run of one colour, make-up codes summed up to the terminating code; -1 when the bits match
// no code (or not enough are left).
int64_t ReadGroup4Run(const Group4State& state, Group4Bits& bits, bool black);

}  // namespace krt
