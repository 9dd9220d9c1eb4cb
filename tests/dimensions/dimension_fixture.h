// Hand-built dimensions of a plane design and the strokes they hand to the display, for the
// dimension suites.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/file_kind.h"
#include "engine/core/linear_units.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/geometry/field_codecs.h"
#include "tests/dimensions/dimension_words.h"
#include "tests/elements/builder_fixture.h"
#include "tests/support/design_builder.h"

namespace krt::test {

namespace dw = dimension_word;

// Turns a short description of a dimension into the raw words of a design element, draws that
// element and records its strokes for a test to compare. A Dim with its points passes through
// DimensionSpec and Build into words_, DimensionFixture parses and draws those words, and Strokes
// collects the segments and texts through the watcher callbacks. A Strokes object has to exist
// before Draw is called, because its constructor installs the watcher and its destructor removes
// it. When two exist, the one built last receives the strokes.
struct Pt {
  int32_t x, y, offset;
  uint16_t flags = 0;
};

// A 2D dimension of the kind with the Must-show sizes: witness offset 2, extension 3, text 4 x 4,
// margin 1, terminators 2 x 1, a unit scale and the identity orientation.
struct Dim {
  int kind = 1;
  std::vector<Pt> points{{0, 0, 20}, {100, 0, 50}};
  uint16_t flags54 = 0x0200;  // inline text
  uint16_t flags55 = 0;
  uint16_t symbols56 = 0;
  int32_t minimumLeader = 0;
  int32_t stackOffset = 0;
  int32_t textWidth = 4;
  int32_t centerSize = 0;
  uint16_t accuracy = 0;
  // Words after the points: blocks and the text area.
  std::vector<uint16_t> tail;
};

inline ElementSpec DimensionSpec(const Dim& d) {
  ElementSpec s;
  s.type = element_type::kDimension;
  s.level = 3;
  s.colour = 2;
  const int n = static_cast<int>(d.points.size());
  // B maps a word index of the whole element to an index in body. The zero fill matters: words not
  // written below, such as the two off-diagonal rotation terms, have to read as 0.
  s.body.assign(B(dw::kFirstPoint + dw::kPointWords * n), 0);
  SetElementDouble(s.body.data(), 0, 1.0);
  s.body[B(dw::kKind)] = static_cast<uint16_t>(d.kind << 8 | 6);
  // The count sits in the high byte, so a Dim can hold at most 255 points.
  s.body[B(dw::kPointCount)] = static_cast<uint16_t>(n << 8);
  PutLowFirst(s.body, dw::kTextWidth, d.textWidth);
  PutLowFirst(s.body, dw::kTextHeight, 4);
  // The array order is the element's layout: entry i lands at kWitnessOffset + 2 * i, so the
  // terminator length 2 at index 5 goes to kWitnessOffset + 10.
  const int32_t distances[9] = {2, 3, 0, 1, d.minimumLeader, 2, 1, d.stackOffset, d.centerSize};
  s.body[B(dw::kAccuracy)] = d.accuracy;
  for (int i = 0; i < 9; ++i) PutLowFirst(s.body, dw::kWitnessOffset + 2 * i, distances[i]);
  s.body[B(dw::kFlags)] = d.flags54;
  s.body[B(dw::kFlags2)] = d.flags55;
  s.body[B(dw::kSymbols)] = d.symbols56;
  // The largest int32_t stands for 1.0 here. The first and the last of the four two-word terms are
  // set, which gives the identity.
  PutLowFirst(s.body, dw::kRotation, 2147483647);
  PutLowFirst(s.body, dw::kRotation + 6, 2147483647);
  for (int i = 0; i < n; ++i) {
    const int at = dw::kFirstPoint + dw::kPointWords * i;
    PutLowFirst(s.body, at, d.points[static_cast<size_t>(i)].x);
    PutLowFirst(s.body, at + 2, d.points[static_cast<size_t>(i)].y);
    PutLowFirst(s.body, at + 6, d.points[static_cast<size_t>(i)].offset);
    s.body[B(at + 9)] = d.points[static_cast<size_t>(i)].flags;
  }
  s.body.insert(s.body.end(), d.tail.begin(), d.tail.end());
  return s;
}

inline std::vector<uint16_t> Build(const Dim& d) {
  DesignBuilder b;
  const int at = b.Element(DimensionSpec(d));
  // Drops what the builder wrote ahead of the element, so that dimension_word indices count from
  // the element's own first word.
  return {b.Words().begin() + at, b.Words().end()};
}

struct Seg {
  Point3d a, b;
};
struct Text {
  std::string text;
  TextParams placement;
};

// Everything a dimension hands to the display, in design coordinates.
struct Strokes {
  std::vector<Seg> segments;
  std::vector<Text> texts;
  DimensionStrokeWatcher watcher;
  Strokes() {
    // The callbacks find this object through context, so it has to stay at the address where it
    // was built.
    watcher.context = this;
    watcher.segment = [](void* c, const Point3d& a, const Point3d& b) {
      static_cast<Strokes*>(c)->segments.push_back({a, b});
    };
    watcher.text = [](void* c, const std::string& t, const TextParams& p) {
      static_cast<Strokes*>(c)->texts.push_back({t, p});
    };
    SetDimensionStrokeWatcher(&watcher);
  }
  // Clears the watcher instead of restoring an earlier one: when an inner Strokes ends, an outer
  // one no longer records.
  ~Strokes() { SetDimensionStrokeWatcher(nullptr); }
  // Direction counts: a segment drawn from the second point to the first does not match. z is
  // ignored.
  bool Has(double x1, double y1, double x2, double y2, double tolerance = 1e-6) const {
    for (const Seg& s : segments)
      if (std::fabs(s.a.x - x1) < tolerance && std::fabs(s.a.y - y1) < tolerance &&
          std::fabs(s.b.x - x2) < tolerance && std::fabs(s.b.y - y2) < tolerance)
        return true;
    return false;
  }
  // A horizontal piece on the row y inside [x1, x2].
  bool Row(double y, double x1, double x2) const {
    // Either direction matches, and the piece need not fill the interval; pieces without length
    // are skipped.
    for (const Seg& s : segments)
      if (std::fabs(s.a.y - y) < 1e-6 && std::fabs(s.b.y - y) < 1e-6 &&
          std::min(s.a.x, s.b.x) >= x1 - 1e-6 && std::max(s.a.x, s.b.x) <= x2 + 1e-6 &&
          s.a.x != s.b.x)
        return true;
    return false;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Strokes& s) {
  for (const Seg& g : s.segments)
    os << "(" << g.a.x << "," << g.a.y << ")-(" << g.b.x << "," << g.b.y << ") ";
  return os;
}

class DimensionFixture : public test::BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    ASSERT_TRUE(OpenDesign(false, "stroke.dgn"));
  }
  // The handler reads the words while it draws: they live in the fixture.
  void Draw(DimensionElement& d, const Dim& dim, int measure = 0) {
    words_ = Build(dim);
    Draw(d, words_, measure);
  }
  void Draw(DimensionElement& d, std::vector<uint16_t>& e, int measure = 0) {
    d.Parse(kKindDgn2d, ElementView{e.data(), static_cast<int>(e.size())}, nullptr);
    d.measureOnly = measure;
    rc_ = d.Draw();
  }
  std::string Expected(double value, const DimensionElement& d) {
    std::string t;
    // Formats with the settings held in d, so call it after Draw. It shares the engine's
    // formatter, so a comparison with it proves which value was shown, not how digits are written.
    FormatDimensionLength(kInstance, value, &t, d.format, d.primaryAccuracy, d.primaryDecimal,
                          d.labelMode, d.leadingZero, d.trailingZeros);
    DimensionElement::TrimZeros(&t, d.primaryAccuracy, d.leadingZero, d.trailingZeros);
    return t;
  }
  int rc_ = 0;
  std::vector<uint16_t> words_;
};

}  // namespace krt::test
