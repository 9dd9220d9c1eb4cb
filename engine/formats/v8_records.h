// The element records of a V8 design's graphics buffer: their framing, their fixed header and
// the two layouts a record's type data comes in. Every read is checked against the record's
// own size; a field the record does not hold reads as 0 and the callers check sizes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace krt {

inline constexpr size_t kV8RecordPrefix = 4;
inline constexpr size_t kV8RecordHeader = 104;
inline constexpr double kV8TextSizeScale = 0.006;
inline constexpr double kV8DegreesPerRadian = 57.29577951308232;
// A vertex whose x and y both hold this value ends a run of a line string instead of being drawn.
inline constexpr double kV8RunBreak = -2147483648.0;

// Bits that mark a record as a component of the complex element before it: the flags word's
// bit 14 (what the real files carry) and the properties word's bit 7 (what the layout names).
inline constexpr uint16_t kV8ComponentFlag = 0x4000;
inline constexpr uint16_t kV8ComponentProperty = 0x0080;
// The properties bit that says the record's type data has the 3D layout, in a 2D design too.
inline constexpr uint16_t kV8ThreeDProperty = 0x0800;

namespace v8_field {
inline constexpr size_t kType = 0, kFlags = 2, kWords = 4, kAttributeWords = 8, kLevel = 12;
inline constexpr size_t kGraphicGroup = 32, kProperties = 40;
inline constexpr size_t kStyle = 44, kWeight = 48, kColour = 52;
inline constexpr size_t kRangeLow = 56, kRangeExtent = 80;
inline constexpr size_t kCount = 104, kFirstVertex = 112;
}  // namespace v8_field

// The engine's 8-bit form of a V8 text of n bytes: a leading FF FD marks UTF-16LE, taken
// character for character ('?' past Latin-1); otherwise the bytes up to the first 0.
std::string V8TextBytes(const uint8_t* p, size_t n);

struct V8Record {
  const uint8_t* data = nullptr;
  size_t size = 0;      // bytes of the record, its prefix not counted
  size_t offset = 0;    // of its prefix in the buffer

  bool Holds(size_t at, size_t n) const { return data && at <= size && n <= size - at; }
  uint16_t U16(size_t at) const {
    if (!Holds(at, 2)) return 0;
    return static_cast<uint16_t>(data[at] | data[at + 1] << 8);
  }
  uint32_t U32(size_t at) const {
    if (!Holds(at, 4)) return 0;
    uint32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
  }
  int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  int64_t I64(size_t at) const {
    if (!Holds(at, 8)) return 0;
    int64_t v;
    std::memcpy(&v, data + at, 8);
    return v;
  }
  double F64(size_t at) const {
    if (!Holds(at, 8)) return 0.0;
    double v;
    std::memcpy(&v, data + at, 8);
    return v;
  }
  int Type() const { return U16(v8_field::kType); }
  uint16_t Flags() const { return U16(v8_field::kFlags); }
  uint16_t Properties() const { return U16(v8_field::kProperties); }
  bool IsComponent() const {
    return (Flags() & kV8ComponentFlag) || (Properties() & kV8ComponentProperty);
  }
  // Kind 13 designs hold 3D records only; a kind 12 design may hold either layout.
  bool ThreeDLayout(int kind) const { return kind == 13 || (Properties() & kV8ThreeDProperty); }
  // The attribute (linkage) area: from the attribute offset to the end; empty when the offset
  // lies outside the record or inside its header.
  bool Linkages(size_t* begin) const {
    const uint64_t b = static_cast<uint64_t>(U32(v8_field::kAttributeWords)) * 2;
    if (b < kV8RecordHeader || b >= size) return false;
    *begin = static_cast<size_t>(b);
    return true;
  }
};

// The record whose prefix is at `offset` of the buffer: false when no whole record of at least
// its size and attribute words starts there (a size of 0 or one running past the buffer).
inline bool V8RecordAt(const uint8_t* data, size_t used, size_t offset, V8Record* out) {
  constexpr size_t kFramed = kV8RecordPrefix + 8;
  if (!data || used < kFramed || offset > used - kFramed) return false;
  const uint8_t* r = data + offset + kV8RecordPrefix;
  uint32_t words;
  std::memcpy(&words, r + v8_field::kWords, 4);
  const uint64_t bytes = static_cast<uint64_t>(words) * 2;
  if (bytes < 8 || bytes > used - offset - kV8RecordPrefix) return false;
  *out = V8Record{r, static_cast<size_t>(bytes), offset};
  return true;
}

// Visits the records in order until visit returns false or the framing ends.
template <typename F>
void ForEachV8Record(const uint8_t* data, size_t used, F&& visit) {
  size_t at = 0;
  V8Record record;
  while (V8RecordAt(data, used, at, &record)) {
    if (!visit(record)) return;
    at += kV8RecordPrefix + record.size;
  }
}

}  // namespace krt
