// Little-endian readers over bytes whose length is known; every read is checked against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace krt {

struct ByteSpan {
  const uint8_t* data = nullptr;
  size_t size = 0;

  bool Has(size_t offset, size_t count) const {
    return offset <= size && count <= size - offset;
  }
  // 0 for bytes outside the span.
  uint8_t U8(size_t offset) const { return Has(offset, 1) ? data[offset] : 0; }
  uint16_t U16(size_t offset) const {
    return Has(offset, 2) ? static_cast<uint16_t>(data[offset] | data[offset + 1] << 8) : 0;
  }
  uint32_t U32(size_t offset) const {
    return Has(offset, 4) ? static_cast<uint32_t>(U16(offset)) | static_cast<uint32_t>(U16(offset + 2)) << 16
                          : 0;
  }
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
  double F64(size_t offset) const {
    if (!Has(offset, 8)) return 0.0;
    const uint64_t bits = static_cast<uint64_t>(U32(offset)) | static_cast<uint64_t>(U32(offset + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
};

}  // namespace krt
