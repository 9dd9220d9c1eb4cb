// The bit-level codes of a binary drawing (AC1012 .. AC1015). Every read is bounded by the bit
// limit the reader was given (an object's data, a section's data); a read past it returns zero
// and marks the reader failed, so one check after a run of reads tells whether the values hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::dwgkit {

// A handle reference as stored: its code (what kind of reference and how the value is meant)
// and the value bytes.
struct DwgRef {
  uint8_t code = 0;
  uint64_t value = 0;
  // The handle it names, relative codes resolved against the referring object's handle.
  uint64_t Absolute(uint64_t own) const;
};

struct DwgPoint {
  double x = 0, y = 0, z = 0;
};

// The CRC-16 every checked block of the file carries.
uint16_t DwgCrc(const uint8_t* data, size_t size, uint16_t seed);

class DwgBits {
 public:
  // Reads data[0 .. size) but no bit at or after bit_limit (counted from data[0]).
  DwgBits(const uint8_t* data, size_t size, uint64_t bit_limit);
  DwgBits(const uint8_t* data, size_t size) : DwgBits(data, size, uint64_t{size} * 8) {}

  bool ok() const { return ok_; }
  uint64_t position() const { return pos_; }
  uint64_t limit() const { return limit_; }
  void Seek(uint64_t bit) {
    if (bit > limit_) ok_ = false;
    else pos_ = bit;
  }
  // Narrows the limit (never widens it): a handle stream ends where the data said it does.
  void Limit(uint64_t bit) {
    if (bit < limit_) limit_ = bit;
  }
  void Fail() { ok_ = false; }
  uint64_t Remaining() const { return ok_ && pos_ <= limit_ ? limit_ - pos_ : 0; }

  uint32_t Bits(int n);           // up to 32 bits, the first read the most significant
  bool B() { return Bits(1) != 0; }
  uint8_t BB() { return static_cast<uint8_t>(Bits(2)); }
  uint8_t ThreeB();               // 0, 2, 6 or 7: ones until a zero, at most three
  uint8_t RC() { return static_cast<uint8_t>(Bits(8)); }
  uint16_t RS();
  uint32_t RL();
  double RD();
  int16_t BS();
  int32_t BL();
  double BD();
  double DD(double fallback);
  uint64_t UMC();                 // modular char, unsigned
  int64_t MC();                   // modular char with the sign in its last byte
  uint32_t MS();                  // modular short
  DwgRef H();
  std::string TV();               // a text: BS length, then its bytes
  DwgPoint BD3() { DwgPoint p; p.x = BD(); p.y = BD(); p.z = BD(); return p; }
  DwgPoint RD2() { DwgPoint p; p.x = RD(); p.y = RD(); return p; }
  DwgPoint RD3() { DwgPoint p = RD2(); p.z = RD(); return p; }
  // Thickness and extrusion: R2000 stores the common values in one bit.
  double BT(bool r2000);
  DwgPoint BE(bool r2000);
  int16_t CMC() { return BS(); }

 private:
  const uint8_t* data_;
  uint64_t limit_;
  uint64_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace platform::dwgkit
