/*
 * Builds a design file in memory as one growing vector of 16-bit words. The constructor lays down
 * a 768-word header with default units and eight views, which the setters then overwrite in place.
 * The element methods fill an ElementSpec, Element turns that into words, and Raw appends them and
 * returns the word position where they start. Bytes turns the vector into file bytes, and WriteTo
 * stores those in a scratch file.
 */
#include "tests/support/design_builder.h"

#include <algorithm>

#include "engine/geometry/field_codecs.h"
#include "tests/support/test_files.h"

namespace krt::test {

DesignBuilder::DesignBuilder(bool three_d) : words_(768, 0) {
  words_[0] = three_d ? 0x09C8 : 0x0908;
  // Words to follow leaves out the first two words: 768 - 2 = 766. Word 0 has to be set before the
  // View calls below, because View reads the 3D bits from it.
  words_[1] = 766;
  WorkingUnits(10, 1000, "m", "mm");
  for (int n = 1; n <= 8; ++n) View(n, 0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {0, 0, 0});
}

// Both words must already exist in w. 0x00012345 is stored as 0x0001, 0x2345; the unsigned copy
// makes -1 two words of 0xFFFF.
void DesignBuilder::PutLong(std::vector<uint16_t>& w, size_t at, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  w[at] = static_cast<uint16_t>(v >> 16);
  w[at + 1] = static_cast<uint16_t>(v);
}

DesignBuilder& DesignBuilder::WorkingUnits(int32_t sub_per_master, int32_t pos_per_sub,
                                           const char* master, const char* sub) {
  PutLong(words_, 556, sub_per_master);
  PutLong(words_, 558, pos_per_sub);
  // Packs up to two characters, the first in the low byte so that Bytes writes them in reading
  // order: "m" gives 0x006D. Further characters are dropped.
  auto two = [](const char* s) {
    uint16_t lo = s[0] ? static_cast<uint8_t>(s[0]) : 0;
    uint16_t hi = s[0] && s[1] ? static_cast<uint8_t>(s[1]) : 0;
    return static_cast<uint16_t>(lo | hi << 8);
  };
  words_[560] = two(master);
  words_[561] = two(sub);
  return *this;
}

DesignBuilder& DesignBuilder::View(int n, uint16_t flags, std::array<uint16_t, 4> levels,
                                   std::array<int32_t, 3> origin, std::array<int32_t, 3> delta) {
  // Views count from 1 and take 59 words each: view 1 starts at word 23, view 8 at 436, ending
  // before the units at 556.
  size_t base = 23 + 59 * static_cast<size_t>(n - 1);
  words_[base] = flags;
  for (size_t i = 0; i < 4; ++i) words_[base + 1 + i] = levels[i];
  for (size_t i = 0; i < 3; ++i) {
    PutLong(words_, base + 5 + 2 * i, origin[i]);
    PutLong(words_, base + 11 + 2 * i, delta[i]);
  }
  // An unrotated view: a zero matrix would fold every element onto one pixel. A 2D view keeps
  // m00, m01, m10, m11 in its first four doubles, a 3D view all nine.
  const bool three_d = (words_[0] & 0x00C0) == 0x00C0;
  for (int i = 0; i < 9; ++i) {
    // The ones fall at doubles 0, 4 and 8 in 3D but 0 and 3 in 2D, so the dimension bits in word 0
    // must be right by now.
    const bool diagonal = three_d ? (i % 4 == 0) : (i == 0 || i == 3);
    SetElementDouble(words_.data() + base, 17 + 4 * i, diagonal ? 1.0 : 0.0);
  }
  return *this;
}

DesignBuilder& DesignBuilder::HeaderWord(int word, uint16_t value) {
  // Overwrites any word without a range check. A change to word 0 does not redo view matrices
  // already written.
  words_[static_cast<size_t>(word)] = value;
  return *this;
}

int DesignBuilder::Element(const ElementSpec& spec) {
  std::vector<uint16_t> e(18, 0);
  // Type 3 on level 1 gives 0x0301, with the complex bit 0x0381, with the deleted bit 0x8301.
  e[0] = static_cast<uint16_t>((spec.type & 0x7F) << 8 | (spec.level & 0x3F) |
                               (spec.complex ? 0x80 : 0) | (spec.deleted ? 0x8000 : 0));
  // Flipping the top bit makes range values sort correctly as unsigned numbers: -1 becomes
  // 0x7FFFFFFF and 0 becomes 0x80000000.
  for (size_t i = 0; i < 6; ++i)
    PutLong(e, 2 + 2 * i, static_cast<int32_t>(static_cast<uint32_t>(spec.range[i]) ^ 0x80000000u));
  e[14] = spec.graphic_group;
  // The linkages start at word 16 + the attribute index: right after the body.
  e[15] = static_cast<uint16_t>(spec.body.size() + 2);
  e[16] = static_cast<uint16_t>(spec.properties | (spec.linkages.empty() ? 0 : 0x800));
  // Colour 4, weight 2, style 1 gives 0x0411.
  e[17] = static_cast<uint16_t>(spec.colour << 8 | (spec.weight & 0x1F) << 3 | (spec.style & 7));
  e.insert(e.end(), spec.body.begin(), spec.body.end());
  e.insert(e.end(), spec.linkages.begin(), spec.linkages.end());
  // Counted after body and linkages are in: a 2D line of 26 words gives 24. An override changes
  // this word alone, not the number of words appended.
  e[1] = spec.words_to_follow.value_or(static_cast<uint16_t>(e.size() - 2));
  return Raw(e);
}

int DesignBuilder::Line2d(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int level) {
  ElementSpec s;
  s.type = 3;
  s.level = level;
  // The range needs low before high, while the body below keeps the end points in the order given.
  s.range = {std::min(x1, x2), std::min(y1, y2), 0, std::max(x1, x2), std::max(y1, y2), 0};
  s.body.assign(8, 0);
  PutLong(s.body, 0, x1);
  PutLong(s.body, 2, y1);
  PutLong(s.body, 4, x2);
  PutLong(s.body, 6, y2);
  return Element(s);
}

int DesignBuilder::Line3d(std::array<int32_t, 3> a, std::array<int32_t, 3> b, int level) {
  ElementSpec s;
  s.type = 3;
  s.level = level;
  for (size_t i = 0; i < 3; ++i) {
    s.range[i] = std::min(a[i], b[i]);
    s.range[i + 3] = std::max(a[i], b[i]);
  }
  s.body.assign(12, 0);
  for (size_t i = 0; i < 3; ++i) {
    PutLong(s.body, 2 * i, a[i]);
    PutLong(s.body, 6 + 2 * i, b[i]);
  }
  return Element(s);
}

int DesignBuilder::ColourTable(std::array<uint8_t, 3> background,
                               const std::vector<std::array<uint8_t, 3>>& colours) {
  // Bytes 38..805 of the element: background, then colours 1..255.
  std::vector<uint8_t> bytes(806 - 36, 0);
  for (size_t i = 0; i < 3; ++i) bytes[2 + i] = background[i];
  // The body starts at element byte 36, so colour 1 lands at byte 41 and colour 255 ends at 805.
  // Colours past 255 are ignored, and those not given stay black.
  for (size_t c = 0; c < colours.size() && c < 255; ++c)
    for (size_t i = 0; i < 3; ++i) bytes[5 + 3 * c + i] = colours[c][i];
  ElementSpec s;
  s.type = 5;
  s.level = 1;
  s.body.assign((bytes.size() + 1) / 2, 0);
  for (size_t i = 0; i < bytes.size(); ++i)
    s.body[i / 2] = static_cast<uint16_t>(s.body[i / 2] | bytes[i] << (8 * (i % 2)));
  return Element(s);
}

int DesignBuilder::Raw(const std::vector<uint16_t>& words) {
  // The position is taken before the insert; in a new builder the first element lies at word 768.
  int at = Size();
  words_.insert(words_.end(), words.begin(), words.end());
  return at;
}

int DesignBuilder::EndWord() { return Raw({0xFFFF}); }

std::string DesignBuilder::Bytes() const {
  std::string out(words_.size() * 2, '\0');
  for (size_t i = 0; i < words_.size(); ++i) {
    // Low byte first on any host. With PutLong's word order, the long 0x00012345 becomes bytes 01
    // 00 45 23.
    out[2 * i] = static_cast<char>(words_[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(words_[i] >> 8);
  }
  return out;
}

std::string DesignBuilder::WriteTo(const std::string& name) const {
  return WriteScratchFile(name, Bytes());
}

}  // namespace krt::test
