// V8 design files for fixtures: records with their string linkages, framed and deflated into
// the streams of a compound file, with a model header of chosen units and an optional
// summary-information thumbnail.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace krt::test {

// One record: a fixed part (at least the 32-byte header) and string linkages after it.
class V8RecordBuilder {
 public:
  V8RecordBuilder(uint16_t type, size_t fixed_bytes);
  V8RecordBuilder& Variant(uint32_t v) { return U32(12, v); }
  V8RecordBuilder& Id(uint64_t id);
  V8RecordBuilder& U16(size_t at, uint16_t v);
  V8RecordBuilder& U32(size_t at, uint32_t v);
  V8RecordBuilder& F64(size_t at, double v);
  V8RecordBuilder& F64s(size_t at, std::initializer_list<double> values);
  // A string linkage; utf16 marks the text FF FD and stores it as UTF-16LE.
  V8RecordBuilder& Linkage(uint32_t id, const std::string& text, bool utf16 = false, uint32_t control_bits = 0);
  // Raw bytes in the attribute area (a broken linkage, padding).
  V8RecordBuilder& Raw(const std::string& bytes);
  // The record with its size and attribute offset filled in.
  std::string Bytes() const;

 private:
  std::string fixed_, attributes_;
};

// Records one after another, each behind its 4-byte prefix.
std::string FrameRecords(const std::vector<std::string>& records);
// zlib's compress of the bytes.
std::string Deflate(const std::string& bytes);
// The bytes a zlib stream inflates to; empty when it does not inflate whole.
std::string Inflate(const std::string& stream);
// The model header's inflated bytes for those units.
std::string ModelHeaderBytes(double sub_per_master, double uors_per_sub, const std::string& master_label,
                             const std::string& sub_label, double units_scale = 10000,
                             double origin_x = 0, double origin_y = 0, double origin_z = 0);
// A summary-information property set whose thumbnail is an 8-bit DIB of that size.
std::string SummaryWithThumbnail(int width, int height, int colours);

struct V8DesignContents {
  int dimension = 0;  // header byte 272
  uint32_t name_count = 0;
  std::string name_table;  // framed records, inflated
  std::string model_header = ModelHeaderBytes(1000, 10, "m", "mm");
  // Stream names below the model's storage and their inflated bytes.
  std::vector<std::pair<std::string, std::string>> control, graphics;
  std::string summary;  // empty: none
};
// The compound file's bytes.
std::string WriteV8Design(const V8DesignContents& design, int version = 3);

}  // namespace krt::test
