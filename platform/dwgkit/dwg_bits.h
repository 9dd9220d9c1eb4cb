// The bit-level codes of a binary drawing (AC1012 .. AC1015). Every read is bounded by the bit
// limit the reader was given (an object's data, a section's data); a read past it returns zero
// and marks the reader failed, so one check after a run of reads tells whether the values hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::dwgkit {

// The sentinels that open and close the sections of an AC1012 .. AC1015 file, and the seed of
// their CRCs: the reader checks what the writer puts out.
inline constexpr uint8_t kFileHeaderEnd[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                               0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
inline constexpr uint8_t kVariablesBegin[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                                0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
inline constexpr uint8_t kVariablesEnd[16] = {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56,
                                              0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
inline constexpr uint8_t kClassesBegin[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                              0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
inline constexpr uint8_t kClassesEnd[16] = {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A,
                                            0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};
inline constexpr uint8_t kSecondHeaderBegin[16] = {0xD4, 0x7B, 0x21, 0xCE, 0x28, 0x93, 0x9F, 0xBF,
                                                   0x53, 0x24, 0x40, 0x09, 0x12, 0x3C, 0xAA, 0x01};
inline constexpr uint8_t kSecondHeaderEnd[16] = {0x2B, 0x84, 0xDE, 0x31, 0xD7, 0x6C, 0x60, 0x40,
                                                 0xAC, 0xDB, 0xBF, 0xF6, 0xED, 0xC3, 0x55, 0xFE};
inline constexpr uint8_t kPreviewBegin[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                              0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
inline constexpr uint8_t kPreviewEnd[16] = {0xE0, 0xDA, 0x92, 0xF8, 0x2B, 0xC9, 0xD7, 0xD7,
                                            0x62, 0xA8, 0x35, 0xC0, 0x62, 0xBB, 0xEF, 0xD4};
inline constexpr uint16_t kSectionSeed = 0xC0C1;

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
