/*
 * Turns the facsimile run-length codes into lookup tables and reads runs with them. Each table is
 * indexed by the next 12 or 13 bits of the data, so one access yields both the run and the length
 * of its code. InitGroup4DecodeTables has to run before ReadGroup4Run, which indexes the tables
 * without testing for empty ones. Group4Bits supplies the bits, and Group4RunCode goes the other
 * way, from a run to its code.
 */
#include "engine/attachments/group4_codes.h"

#include <array>

namespace krt {
namespace {

// The code is kept as text because its leading zeros count: "0111" and "00111" are different codes
// of equal value.
struct Code {
  uint16_t run;
  const char* bits;
};

// ITU-T T.4 table 2: terminating codes, then make-up codes.
constexpr Code kWhite[] = {
    {0, "00110101"}, {1, "000111"}, {2, "0111"}, {3, "1000"}, {4, "1011"}, {5, "1100"},
    {6, "1110"}, {7, "1111"}, {8, "10011"}, {9, "10100"}, {10, "00111"}, {11, "01000"},
    {12, "001000"}, {13, "000011"}, {14, "110100"}, {15, "110101"}, {16, "101010"},
    {17, "101011"}, {18, "0100111"}, {19, "0001100"}, {20, "0001000"}, {21, "0010111"},
    {22, "0000011"}, {23, "0000100"}, {24, "0101000"}, {25, "0101011"}, {26, "0010011"},
    {27, "0100100"}, {28, "0011000"}, {29, "00000010"}, {30, "00000011"}, {31, "00011010"},
    {32, "00011011"}, {33, "00010010"}, {34, "00010011"}, {35, "00010100"}, {36, "00010101"},
    {37, "00010110"}, {38, "00010111"}, {39, "00101000"}, {40, "00101001"}, {41, "00101010"},
    {42, "00101011"}, {43, "00101100"}, {44, "00101101"}, {45, "00000100"}, {46, "00000101"},
    {47, "00001010"}, {48, "00001011"}, {49, "01010010"}, {50, "01010011"}, {51, "01010100"},
    {52, "01010101"}, {53, "00100100"}, {54, "00100101"}, {55, "01011000"}, {56, "01011001"},
    {57, "01011010"}, {58, "01011011"}, {59, "01001010"}, {60, "01001011"}, {61, "00110010"},
    {62, "00110011"}, {63, "00110100"},
    {64, "11011"}, {128, "10010"}, {192, "010111"}, {256, "0110111"}, {320, "00110110"},
    {384, "00110111"}, {448, "01100100"}, {512, "01100101"}, {576, "01101000"},
    {640, "01100111"}, {704, "011001100"}, {768, "011001101"}, {832, "011010010"},
    {896, "011010011"}, {960, "011010100"}, {1024, "011010101"}, {1088, "011010110"},
    {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"},
    {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"},
    {1664, "011000"}, {1728, "010011011"},
};

// ITU-T T.4 table 3.
constexpr Code kBlack[] = {
    {0, "0000110111"}, {1, "010"}, {2, "11"}, {3, "10"}, {4, "011"}, {5, "0011"},
    {6, "0010"}, {7, "00011"}, {8, "000101"}, {9, "000100"}, {10, "0000100"},
    {11, "0000101"}, {12, "0000111"}, {13, "00000100"}, {14, "00000111"}, {15, "000011000"},
    {16, "0000010111"}, {17, "0000011000"}, {18, "0000001000"}, {19, "00001100111"},
    {20, "00001101000"}, {21, "00001101100"}, {22, "00000110111"}, {23, "00000101000"},
    {24, "00000010111"}, {25, "00000011000"}, {26, "000011001010"}, {27, "000011001011"},
    {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
    {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
    {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
    {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
    {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
    {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
    {64, "0000001111"}, {128, "000011001000"}, {192, "000011001001"}, {256, "000001011011"},
    {320, "000000110011"}, {384, "000000110100"}, {448, "000000110101"},
    {512, "0000001101100"}, {576, "0000001101101"}, {640, "0000001001010"},
    {704, "0000001001011"}, {768, "0000001001100"}, {832, "0000001001101"},
    {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"},
    {1280, "0000001010010"}, {1344, "0000001010011"}, {1408, "0000001010100"},
    {1472, "0000001010101"}, {1536, "0000001011010"}, {1600, "0000001011011"},
    {1664, "0000001100100"}, {1728, "0000001100101"},
};

// ITU-T T.4 table 4: the extended make-up codes both colours share.
constexpr Code kExtended[] = {
    {1792, "00000001000"}, {1856, "00000001100"}, {1920, "00000001101"},
    {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"},
    {2176, "000000010101"}, {2240, "000000010110"}, {2304, "000000010111"},
    {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// Writes the code's entry at every index that begins with its bits. White run 2, "0111", at width
// 12 has value 7 and length 4, so the 256 entries from 1792 to 2047 hold 4 << 16 | 2. No code is
// the beginning of another, so these ranges do not overlap.
void Fill(std::vector<uint32_t>& table, int width, const Code& c) {
  uint32_t value = 0;
  int length = 0;
  for (const char* p = c.bits; *p; ++p, ++length) value = value << 1 | static_cast<uint32_t>(*p - '0');
  const uint32_t first = value << (width - length);
  const uint32_t count = 1u << (width - length);
  for (uint32_t i = 0; i < count; ++i)
    table[first + i] = static_cast<uint32_t>(length) << 16 | c.run;
}

template <size_t N>
void FillAll(std::vector<uint32_t>& table, int width, const Code (&codes)[N]) {
  for (const Code& c : codes) Fill(table, width, c);
}

// Mirrors the bits of each byte value: 0x01 becomes 0x80 and 0x03 becomes 0xC0. Refill needs this
// because the data is read from the least significant bit.
std::array<uint8_t, 256> ReversedBytes() {
  std::array<uint8_t, 256> r{};
  for (int i = 0; i < 256; ++i) {
    int v = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) v |= 0x80 >> b;
    r[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
  }
  return r;
}
const std::array<uint8_t, 256> kReversed = ReversedBytes();

template <size_t N>
const char* Find(const Code (&codes)[N], int run) {
  for (const Code& c : codes)
    if (c.run == run) return c.bits;
  return nullptr;
}

}  // namespace

const char* Group4RunCode(bool black, int run) {
  // A run such as 70 has no code of its own; it is sent as 64 followed by 6.
  if (run < 0 || run > 2560 || (run > 63 && run % 64 != 0)) return nullptr;
  if (run >= 1792) return Find(kExtended, run);
  return black ? Find(kBlack, run) : Find(kWhite, run);
}

void InitGroup4DecodeTables(Group4State& s) {
  // One table stands for both, as they are filled together; later calls cost nothing.
  if (!s.WhiteCodes.empty()) return;
  // A zero entry has length 0, which ReadGroup4Run takes as bits that match no code.
  s.WhiteCodes.assign(1u << kWhiteCodeBits, 0);
  s.BlackCodes.assign(1u << kBlackCodeBits, 0);
  FillAll(s.WhiteCodes, kWhiteCodeBits, kWhite);
  FillAll(s.WhiteCodes, kWhiteCodeBits, kExtended);
  FillAll(s.BlackCodes, kBlackCodeBits, kBlack);
  FillAll(s.BlackCodes, kBlackCodeBits, kExtended);
}

void Group4Bits::Refill() {
  // Tops the accumulator up to at least 57 bits. Each byte goes directly below the bits already
  // held; past the end, zeros are counted as held too, so the loop ends. Skip refills below 32
  // bits, so a Peek of 13 bits is covered.
  while (held_ <= 56) {
    const uint64_t byte = data_ < end_ ? kReversed[*data_++] : 0;
    acc_ |= byte << (56 - held_);
    held_ += 8;
  }
}

// Black run 70 arrives as "0000001111" for 64 and "0010" for 6, and the sum is returned at the
// second code.
int64_t ReadGroup4Run(const Group4State& s, Group4Bits& bits, bool black) {
  const std::vector<uint32_t>& table = black ? s.BlackCodes : s.WhiteCodes;
  const int width = black ? kBlackCodeBits : kWhiteCodeBits;
  int64_t total = 0;
  for (;;) {
    const uint32_t entry = table[bits.Peek(width)];
    const int length = static_cast<int>(entry >> 16);
    // A code longer than the remaining bits was matched partly on the zeros added past the end, so
    // it is refused like an unknown one.
    if (length == 0 || static_cast<uint64_t>(length) > bits.Remaining()) return -1;
    bits.Skip(length);
    const int run = static_cast<int>(entry & 0xFFFF);
    // A row of make-up codes longer than any line is corrupt data, not a run.
    total += run;
    if (total > (int64_t{1} << 30)) return -1;
    // Codes below 64 end the run, so a run of exactly 64 still needs the code for 0 after it.
    if (run < 64) return total;
  }
}

}  // namespace krt
