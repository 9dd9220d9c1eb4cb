/*
 * Makes ready-made element specs, a whole sample design and raw word blocks for tests. The spec
 * functions append nothing; a DesignBuilder turns their result into words, and MakeChainDesign
 * does so in a fixed order, noting where the main elements start. Complex headers carry the length
 * of the components that follow them, so those lengths and the elements appended must change
 * together. NameTableBlock returns a complete element with its header, while StyleLinkage returns
 * words for a spec's linkages.
 */
#include "tests/support/element_fixtures.h"

#include <algorithm>
#include <vector>

#include "engine/core/radix50.h"

#include "engine/geometry/field_codecs.h"

namespace krt::test {
namespace {

constexpr int kLineWords = 26;  // 18 header words and two 2D points

// Returns the spec instead of appending it, so that callers can still set the complex or deleted
// bit.
ElementSpec Line2d(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ElementSpec s;
  s.type = 3;
  s.range = {std::min(x1, x2), std::min(y1, y2), 0, std::max(x1, x2), std::max(y1, y2), 0};
  s.body.assign(8, 0);
  DesignBuilder::PutLong(s.body, 0, x1);
  DesignBuilder::PutLong(s.body, 2, y1);
  DesignBuilder::PutLong(s.body, 4, x2);
  DesignBuilder::PutLong(s.body, 6, y2);
  return s;
}

}  // namespace

ElementSpec ComponentLine2d(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ElementSpec s = Line2d(x1, y1, x2, y2);
  s.complex = true;
  return s;
}

ElementSpec LibraryCellHeader(const std::string& name) {
  std::vector<uint16_t> n;
  EncodeRadix50(name, n);
  // Radix-50 packs three characters into a word, so the two words hold six; shorter names are
  // filled with zeros.
  n.resize(2, 0);
  ElementSpec s;
  s.type = 1;
  s.level = 0;
  s.properties = n[0];
  // Splits the second name word into the fields that Element joins again: 0x1234 becomes colour
  // 0x12, weight 6, style 4 and comes back as 0x1234. Linkages on this spec would set bit 0x800 in
  // the first name word.
  s.colour = n[1] >> 8;
  s.weight = (n[1] >> 3) & 0x1F;
  s.style = n[1] & 7;
  s.body.assign(20, 0);
  return s;
}

ElementSpec CellHeader(int32_t component_words, std::array<int32_t, 6> range, bool complex) {
  ElementSpec s;
  s.type = 2;
  s.complex = complex;
  s.range = range;
  s.body.assign(8, 0);  // words 18-25: total length, name, class, level mask
  // Header and components together are word 18 + 19 words long.
  s.body[0] = static_cast<uint16_t>(26 + component_words - 19);
  return s;
}

ElementSpec SquareAt(int32_t lo_x, int32_t lo_y, int32_t size, int colour, int fill,
                   uint16_t properties, int level, bool component) {
  const int32_t hx = lo_x + size, hy = lo_y + size;
  // The first corner is repeated to close the shape, hence five points for four corners.
  const int32_t corners[5][2] = {{lo_x, lo_y}, {hx, lo_y}, {hx, hy}, {lo_x, hy}, {lo_x, lo_y}};
  ElementSpec s;
  s.type = 6;
  s.complex = component;
  s.level = level;
  s.colour = colour;
  s.properties = properties;
  s.range = {lo_x, lo_y, 0, hx, hy, 0};
  s.body.assign(1 + 4 * 5, 0);
  s.body[0] = 5;
  for (size_t i = 0; i < 5; ++i) {
    DesignBuilder::PutLong(s.body, 1 + 4 * i, corners[i][0]);
    DesignBuilder::PutLong(s.body, 3 + 4 * i, corners[i][1]);
  }
  // The 7 in the low byte counts the words after the first. Colour 0 still gets a linkage; a
  // negative fill leaves the list empty, so Element sets no linkage bit.
  if (fill >= 0) s.linkages = {0x1007, 0x0041, 0x0802, 0x0001, static_cast<uint16_t>(fill), 0, 0, 0};
  return s;
}

ChainDesign MakeChainDesign(bool three_d) {
  ChainDesign d{DesignBuilder(three_d)};
  DesignBuilder& b = d.builder;
  d.line = b.Line2d(0, 0, 100, 100);

  ElementSpec chain;
  chain.type = 12;
  chain.range = {0, 0, 0, 300, 100, 0};
  // Total length (the 20 header words and the components span word 18 + 19 words), components.
  chain.body = {static_cast<uint16_t>(20 + 3 * kLineWords - 19), 3};
  // The chain's length word is 20 + 78 - 19 = 79, which covers exactly the three lines appended
  // next.
  d.complex_chain = b.Element(chain);
  b.Element(ComponentLine2d(0, 0, 100, 0));
  b.Element(ComponentLine2d(100, 0, 200, 100));
  b.Element(ComponentLine2d(200, 100, 300, 100));

  // The cell spans 130 component words: the nested header of 26 and four lines, two of them inside
  // the nested cell.
  d.cell = b.Element(CellHeader(26 + 3 * kLineWords + 26, {-50, -50, 0, 500, 500, 0}, false));
  b.Element(ComponentLine2d(-50, -50, 0, 0));
  // Its 52 component words end after the next two lines, so the last line belongs to the outer
  // cell only.
  d.nested_cell = b.Element(CellHeader(2 * kLineWords, {10, 10, 0, 500, 500, 0}, true));
  b.Element(ComponentLine2d(10, 10, 20, 20));
  b.Element(ComponentLine2d(20, 20, 500, 500));
  b.Element(ComponentLine2d(0, 0, 1, 1));

  // Comes after the cell's span, so it is a top-level element and not a component.
  ElementSpec gone = Line2d(5, 5, 6, 6);
  gone.deleted = true;
  d.deleted = b.Element(gone);
  d.end = b.EndWord();
  return d;
}

}  // namespace krt::test

namespace krt::test {

std::vector<uint16_t> NameTableBlock(const StyleNames& entries) {
  constexpr int kBlockWords = 760;
  std::vector<uint8_t> bytes(2 * kBlockWords, 0);
  auto word = [&](int w, uint16_t v) {
    bytes[2 * static_cast<size_t>(w)] = static_cast<uint8_t>(v & 0xFF);
    bytes[2 * static_cast<size_t>(w) + 1] = static_cast<uint8_t>(v >> 8);
  };
  // 0x42 is type 66 and 0x17 is level 23.
  word(0, 0x4217);
  word(1, kBlockWords - 2);
  for (int w = 8; w < 14; ++w) word(w, 0xFFFF);
  word(14, 1);
  // 16 + 744 = 760, the end of the block, so no linkages follow.
  word(15, 744);
  word(16, 0x0700);
  size_t at = 40;
  for (const auto& [number, name] : entries) {
    // The number goes low byte first. The entry 5, "AB" takes 4 + 2 + 1 = 7 bytes. Nothing checks
    // the room, so all entries together must fit in the 1480 bytes from byte 40.
    for (int i = 0; i < 4; ++i) bytes[at++] = static_cast<uint8_t>(static_cast<uint32_t>(number) >> (8 * i));
    for (char c : name) bytes[at++] = static_cast<uint8_t>(c);
    bytes[at++] = 0;
  }
  // Holds the bytes used by the entries, known only after the loop.
  word(19, static_cast<uint16_t>(at - 40));
  std::vector<uint16_t> words(kBlockWords);
  for (size_t k = 0; k < words.size(); ++k)
    words[k] = static_cast<uint16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
  return words;
}

std::vector<uint16_t> StyleLinkage(int32_t id, uint16_t flags, const std::vector<double>& values) {
  std::vector<uint16_t> l(6 + 4 * values.size(), 0);
  l[1] = 0x79F9;
  // The id is stored low word first, the reverse of PutLong.
  l[2] = static_cast<uint16_t>(id);
  l[3] = static_cast<uint16_t>(static_cast<uint32_t>(id) >> 16);
  l[4] = flags;
  for (size_t i = 0; i < values.size(); ++i)
    SetElementDouble(l.data(), static_cast<int>(6 + 4 * i), values[i]);
  while (l.size() % 4) l.push_back(0);
  // Set after the padding so that the count includes it: no values give 8 words and 0x1007, one
  // value gives 12 words and 0x100B.
  l[0] = static_cast<uint16_t>(0x1000 | (l.size() - 1));
  return l;
}

}  // namespace krt::test
