// The design the display benches and the peer comparison draw: elements laid out on a grid, a
// thousand to a row, written with the test support's design writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/geometry/field_codecs.h"
#include "tests/support/design_builder.h"
#include "tests/support/test_files.h"

namespace krt::bench {

using krt::test::DesignBuilder;
using krt::test::ElementSpec;

// Elements are built as arrays of 16-bit words and handed to a DesignBuilder, which gathers the
// design's bytes. Arc and Text first fill a whole element, header included, because the word
// offsets they use count from the element's start; they then pass on only what follows the header.
// LineString fills its body directly, so its offsets start at zero. MixedDesignBytes gives each
// element its own grid position and finishes with the end word before taking the bytes.
inline constexpr int kHeaderWords = 18;

inline ElementSpec LineString(int32_t x, int32_t y) {
  ElementSpec s;
  s.type = 4;
  s.range = {x, y, 0, x + 3000, y + 2000, 0};
  // One word for the vertex count, then four points of two longs at two words each: 17 words.
  s.body.assign(1 + 4 * 4, 0);
  s.body[0] = 4;
  const int32_t xy[8] = {x, y, x + 1000, y + 2000, x + 2000, y, x + 3000, y + 2000};
  for (int i = 0; i < 8; ++i) DesignBuilder::PutLong(s.body, 1 + 2 * i, xy[i]);
  return s;
}

inline ElementSpec Arc(int32_t x, int32_t y, double r) {
  // The last double starts at word 36 and takes four words, so the element needs exactly 40 words,
  // 18 + 22.
  std::vector<uint16_t> e(kHeaderWords + 22, 0);
  krt::SetElementLong(e.data(), 18, krt::EncodeAngle(15));
  krt::SetElementLong(e.data(), 20, krt::EncodeSweep(270));
  krt::SetElementDouble(e.data(), 22, r);
  krt::SetElementDouble(e.data(), 26, r);
  krt::SetElementDouble(e.data(), 32, x);
  krt::SetElementDouble(e.data(), 36, y);
  ElementSpec s;
  s.type = 16;
  s.range = {x - static_cast<int32_t>(r), y - static_cast<int32_t>(r), 0,
             x + static_cast<int32_t>(r), y + static_cast<int32_t>(r), 0};
  s.body.assign(e.begin() + kHeaderWords, e.end());
  return s;
}

inline ElementSpec Text(int32_t x, int32_t y) {
  const char chars[] = "DESIGN";
  const int n = 6;
  // Two characters share a word, rounded up for an odd count: six take three words, from word 30
  // to the end at 33.
  std::vector<uint16_t> e(kHeaderWords + 12 + (n + 1) / 2, 0);
  krt::SetElementLong(e.data(), 19, 1000);  // length and height multipliers
  krt::SetElementLong(e.data(), 21, 1000);
  krt::SetElementLong(e.data(), 25, x);
  krt::SetElementLong(e.data(), 27, y);
  e[29] = n;
  // Even characters go to the low byte and odd ones to the high byte, so "DE" is stored as 0x4544.
  for (int i = 0; i < n; ++i)
    e[30 + i / 2] |= static_cast<uint16_t>(static_cast<uint8_t>(chars[i]) << (8 * (i % 2)));
  ElementSpec s;
  s.type = 17;
  s.range = {x, y, 0, x + 6000, y + 1000, 0};
  s.body.assign(e.begin() + kHeaderWords, e.end());
  return s;
}

// A design of that many elements laid out on a grid; mixed cycles lines, line strings, arcs
// and texts.
inline std::string MixedDesignBytes(int elements, bool mixed) {
  DesignBuilder b;
  b.WorkingUnits(10, 1000, "m", "dm");
  b.View(1, 0x80, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {4000000, 3000000, 0});
  for (int i = 0; i < elements; ++i) {
    // Element 1001 lands at x 4000, y 3000: second column, second row.
    int32_t x = (i % 1000) * 4000, y = (i / 1000) * 3000;
    // When not mixed the selector stays 0, so every element is a plain line.
    switch (mixed ? i % 4 : 0) {
      case 0: b.Line2d(x, y, x + 3000, y + 2000); break;
      case 1: b.Element(LineString(x, y)); break;
      // With this centre and radius the arc spans 300 to 2700 from the cell's corner on both axes,
      // inside the 4000 x 3000 cell.
      case 2: b.Element(Arc(x + 1500, y + 1500, 1200)); break;
      default: b.Element(Text(x, y)); break;
    }
  }
  b.EndWord();
  return b.Bytes();
}

inline std::string WriteDesign(int elements, bool mixed, const std::string& name) {
  return krt::test::WriteScratchFile(name, MixedDesignBytes(elements, mixed));
}

}  // namespace krt::bench
