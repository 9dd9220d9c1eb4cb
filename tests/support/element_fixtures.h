// Small designs for the element model: a line, a complex chain of three components, a cell that
// holds a nested cell, a deleted element and the end word, in that order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/design_builder.h"

namespace krt::test {

struct ChainDesign {
  DesignBuilder builder;
  int line = 0;
  int complex_chain = 0;  // header and 3 components
  int cell = 0;           // header, line, nested cell with 2 lines, line: 6 elements
  int nested_cell = 0;
  int deleted = 0;
  int end = 0;
  static constexpr int kComplexChainElements = 4;
  static constexpr int kCellElements = 6;
};

ChainDesign MakeChainDesign(bool three_d = false);

// A component line (complex bit set) of a 2D design.
ElementSpec ComponentLine2d(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// A cell header (type 2) whose word 18 spans the given component words.
ElementSpec CellHeader(int32_t component_words, std::array<int32_t, 6> range, bool complex);
// A library cell header (type 1) named in Radix-50 at words 16-17 (the builder's properties and
// symbology words), with a body of 20 words.
ElementSpec LibraryCellHeader(const std::string& name);
// A closed 2D shape (type 6) through the corners of the square lo..hi, with a fill-colour
// linkage of `fill` unless it is negative; a component (complex bit) when `component` is set.
ElementSpec SquareAt(int32_t lo_x, int32_t lo_y, int32_t size, int colour, int fill,
                   uint16_t properties = 0, int level = 1, bool component = true);
inline ElementSpec Square(int32_t lo, int32_t hi, int colour, int fill, uint16_t properties = 0,
                          int level = 1, bool component = true) {
  return SquareAt(lo, lo, hi - lo, colour, fill, properties, level, component);
}

// A name-table block of user-defined line styles as a design file stores it: 760 words (type 66,
// level 23), the entries (number, name, NUL) from byte 40.
using StyleNames = std::vector<std::pair<int32_t, std::string>>;
std::vector<uint16_t> NameTableBlock(const StyleNames& entries);
// A line-style linkage (user id 0x79F9) of the style number: the flags word, then one VAX double
// for each value, padded to whole groups of four words.
std::vector<uint16_t> StyleLinkage(int32_t id, uint16_t flags = 0, const std::vector<double>& values = {});

}  // namespace krt::test
