// Windows metafiles built record by record for the player's tests and its fuzz corpus.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace krt::test {

class MetafileBuilder {
 public:
  // One record: its function and parameter words.
  MetafileBuilder& Record(uint16_t function, std::initializer_list<int> words) {
    std::string params;
    for (int w : words) Word(params, static_cast<uint16_t>(w));
    return Raw(function, params);
  }
  // A record with its parameters as bytes (padded to whole words).
  MetafileBuilder& Raw(uint16_t function, std::string params) {
    if (params.size() % 2) params.push_back('\0');
    const uint32_t words = static_cast<uint32_t>(3 + params.size() / 2);
    Long(body_, words);
    Word(body_, function);
    body_ += params;
    if (words > max_record_) max_record_ = words;
    return *this;
  }
  // The whole file: header (18 bytes), the records, the end record.
  std::string Build(uint16_t objects = 8) const {
    std::string body = body_;
    Long(body, 3);
    Word(body, 0);
    std::string out;
    Word(out, 1);
    Word(out, 9);
    Word(out, 0x300);
    Long(out, static_cast<uint32_t>((18 + body.size()) / 2));
    Word(out, objects);
    Long(out, max_record_ > 3 ? max_record_ : 3);
    Word(out, 0);
    return out + body;
  }
  static void Word(std::string& s, uint16_t w) {
    s.push_back(static_cast<char>(w & 0xFF));
    s.push_back(static_cast<char>(w >> 8));
  }
  static void Long(std::string& s, uint32_t v) {
    Word(s, static_cast<uint16_t>(v & 0xFFFF));
    Word(s, static_cast<uint16_t>(v >> 16));
  }

 private:
  std::string body_;
  uint32_t max_record_ = 3;
};

// A picture in units of 0..1000 both ways: a white background with a filled rectangle of the
// colour over the middle half.
inline std::string FilledRectangleMetafile(uint8_t r, uint8_t g, uint8_t b) {
  MetafileBuilder m;
  m.Record(0x020B, {0, 0})            // window origin
      .Record(0x020C, {1000, 1000})   // window extent (y, x)
      .Record(0x02FC, {0, r | g << 8, b, 0})  // solid brush
      .Record(0x02FA, {5, 0, 0, 0, 0})        // null pen
      .Record(0x012D, {0})
      .Record(0x012D, {1})
      .Record(0x041B, {750, 750, 250, 250});  // rectangle: bottom, right, top, left
  return m.Build();
}

}  // namespace krt::test
