/*
 * Decodes the bit-packed values of a binary drawing and computes the CRC of its blocks. Nearly
 * every read ends in Bits, which advances one shared position, so callers must read fields in
 * their stored order. Wider codes are built from narrower ones, and a failure stays set for the
 * reader's life.
 */
#include "platform/dwgkit/dwg_bits.h"

#include <cstring>

namespace platform::dwgkit {

// Codes 6 and 8 ignore the stored value; with own 0x50, code 0xC and value 3 give 0x4D.
uint64_t DwgRef::Absolute(uint64_t own) const {
  switch (code) {
    case 6: return own + 1;
    case 8: return own - 1;
    case 0xA: return own + value;
    case 0xC: return own - value;
    default: return value;
  }
}

// An empty range returns the seed, so a result can be passed back as the seed to continue over the
// next piece.
uint16_t DwgCrc(const uint8_t* data, size_t size, uint16_t seed) {
  static const auto table = [] {
    struct T { uint16_t v[256]; } t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xA001 : c >> 1;
      t.v[i] = static_cast<uint16_t>(c);
    }
    return t;
  }();
  uint16_t crc = seed;
  for (size_t i = 0; i < size; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ table.v[(crc ^ data[i]) & 0xFF]);
  return crc;
}

// The data is not copied and must outlive the reader.
DwgBits::DwgBits(const uint8_t* data, size_t size, uint64_t bit_limit)
    : data_(data), limit_(bit_limit < uint64_t{size} * 8 ? bit_limit : uint64_t{size} * 8) {}

uint32_t DwgBits::Bits(int n) {
  // A refused read leaves the position where it was.
  if (!ok_ || n > static_cast<int>(limit_ - pos_) || pos_ > limit_) {
    ok_ = false;
    return 0;
  }
  // A byte's worth at a time: the reader's whole cost is here.
  uint32_t v = 0;
  while (n > 0) {
    const int offset = static_cast<int>(pos_ & 7);
    const int take = n < 8 - offset ? n : 8 - offset;
    const uint32_t byte = data_[pos_ >> 3];
    // With 4 bits wanted at bit 6, the first pass takes the low 2 bits of this byte, the second
    // the top 2 of the next.
    v = (v << take) | ((byte >> (8 - offset - take)) & ((1u << take) - 1));
    pos_ += static_cast<uint64_t>(take);
    n -= take;
  }
  return v;
}

uint8_t DwgBits::ThreeB() {
  uint8_t v = 0;
  for (int i = 0; i < 3; ++i) {
    if (!B()) break;
    v = static_cast<uint8_t>((v << 1) | 1);
  }
  // The loop leaves 1 for "10" and 3 for "110"; these become 2 and 6, the bits as stored.
  return v == 1 ? 2 : v == 3 ? 6 : v;
}

uint16_t DwgBits::RS() {
  uint16_t lo = RC();
  // The low byte is read in its own statement because C++ does not fix the order of two calls
  // within one expression.
  uint16_t v = static_cast<uint16_t>(lo | (RC() << 8));
  return ok_ ? v : 0;
}

uint32_t DwgBits::RL() {
  uint32_t lo = RS();
  uint32_t v = lo | (static_cast<uint32_t>(RS()) << 16);
  return ok_ ? v : 0;
}

double DwgBits::RD() {
  uint8_t b[8];
  for (uint8_t& c : b) c = RC();
  if (!ok_) return 0;
  double d;
  std::memcpy(&d, b, 8);
  return d;
}

int16_t DwgBits::BS() {
  switch (BB()) {
    case 0: return static_cast<int16_t>(RS());
    // The byte is unsigned, so negative values need the full form.
    case 1: return RC();
    case 2: return 0;
    default: return 256;
  }
}

int32_t DwgBits::BL() {
  switch (BB()) {
    case 0: return static_cast<int32_t>(RL());
    case 1: return RC();
    case 2: return 0;
    default: Fail(); return 0;
  }
}

double DwgBits::BD() {
  switch (BB()) {
    case 0: return RD();
    case 1: return 1.0;
    case 2: return 0.0;
    default: Fail(); return 0;
  }
}

double DwgBits::DD(double fallback) {
  uint8_t b[8];
  std::memcpy(b, &fallback, 8);
  switch (BB()) {
    case 0: return fallback;
    case 1:
      for (int i = 0; i < 4; ++i) b[i] = RC();
      break;
    case 2:
      // Bytes 4 and 5 are stored ahead of 0 to 3; bytes 6 and 7 stay the fallback's.
      b[4] = RC();
      b[5] = RC();
      for (int i = 0; i < 4; ++i) b[i] = RC();
      break;
    default: return RD();
  }
  double d;
  std::memcpy(&d, b, 8);
  return d;
}

// Low groups come first: 0x82 0x01 gives 2 + (1 << 7) = 130.
uint64_t DwgBits::UMC() {
  uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    uint8_t c = RC();
    v |= static_cast<uint64_t>(c & 0x7F) << shift;
    if (!(c & 0x80) || !ok_) return v;
  }
  Fail();
  return 0;
}

int64_t DwgBits::MC() {
  uint64_t v = 0;
  for (int shift = 0; shift < 63; shift += 7) {
    uint8_t c = RC();
    if (!ok_) return 0;
    if (c & 0x80) {
      v |= static_cast<uint64_t>(c & 0x7F) << shift;
      continue;
    }
    // The last byte gives six value bits, as 0x40 is the sign: 0x8A 0x41 reads as -138.
    v |= static_cast<uint64_t>(c & 0x3F) << shift;
    return c & 0x40 ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  }
  Fail();
  return 0;
}

uint32_t DwgBits::MS() {
  uint32_t v = 0;
  for (int shift = 0; shift < 32; shift += 15) {
    uint16_t w = RS();
    v |= static_cast<uint32_t>(w & 0x7FFF) << shift;
    if (!(w & 0x8000) || !ok_) return v;
  }
  Fail();
  return 0;
}

// The first byte holds code and byte count, and the value follows high byte first: 0x51 0x1F is
// code 5, value 0x1F.
DwgRef DwgBits::H() {
  DwgRef r;
  uint8_t c = RC();
  r.code = c >> 4;
  int n = c & 0xF;
  if (n > 8) {
    Fail();
    return r;
  }
  for (int i = 0; i < n; ++i) r.value = (r.value << 8) | RC();
  return r;
}

std::string DwgBits::TV() {
  // Going through uint16_t keeps lengths above 32767 from turning negative.
  int len = static_cast<uint16_t>(BS());
  // A length the data cannot hold is damage, not a text to allocate.
  if (!ok_ || static_cast<uint64_t>(len) * 8 > Remaining()) {
    Fail();
    return {};
  }
  std::string s(len, '\0');
  for (char& c : s) c = static_cast<char>(RC());
  // Writers end some texts with a NUL the text does not hold.
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

double DwgBits::BT(bool r2000) {
  if (r2000 && B()) return 0.0;
  return BD();
}

DwgPoint DwgBits::BE(bool r2000) {
  // A set bit stands for the default extrusion along +Z.
  if (r2000 && B()) return DwgPoint{0, 0, 1};
  return BD3();
}

}  // namespace platform::dwgkit
