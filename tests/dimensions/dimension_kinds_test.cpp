/*
 * Checks the angular, radial, centre mark and ordinate dimensions, and the tolerance, override and
 * association data that change their texts or geometry. Each test describes an element with Dim,
 * draws it while a Strokes object records, and compares the segments and texts with positions
 * worked out from the sizes in the fixture. Angular cases put the vertex at the origin, so the
 * helpers can pick out arc pieces by their distance from it and measure them by angle. Some tests
 * patch the built words before drawing, to reach states that Dim cannot describe.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/design_preparation.h"
#include "engine/core/instance_table.h"
#include "engine/tools/element_keys.h"
#include "engine/core/linear_units.h"
#include "engine/dimensions/dimension_elements.h"
#include "tests/dimensions/dimension_fixture.h"

namespace krt {
namespace {

using test::Dim;
using test::Pt;
using test::Seg;
using test::Strokes;
namespace w = dimension_word;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadius = 1000000;

// A point of the circle about the origin at that angle, as the element stores it.
Pt OnCircle(double radius, double degrees, int32_t offset = 0, uint16_t flags = 0) {
  const double r = degrees * kPi / 180;
  // Rounding to whole units moves the point off its nominal angle: at radius 5 and 30 degrees, x =
  // 4.33 is stored as 4. Tests therefore take the true sweep from AngleOf on the stored point.
  return {static_cast<int32_t>(std::lround(radius * std::cos(r))),
          static_cast<int32_t>(std::lround(radius * std::sin(r))), offset, flags};
}
double AngleOf(const Pt& p) { return std::atan2(p.y, p.x) * 180 / kPi; }

// Segments of the stroke that lie on the circle about the origin.
std::vector<Seg> OnArc(const Strokes& s, double radius) {
  std::vector<Seg> out;
  // Both ends have to lie on the circle, which leaves out extension lines and arrowhead lines that
  // only touch it with one end. Pieces without length are dropped.
  for (const Seg& g : s.segments)
    if (std::fabs(std::hypot(g.a.x, g.a.y) - radius) < 1e-4 &&
        std::fabs(std::hypot(g.b.x, g.b.y) - radius) < 1e-4 && std::hypot(g.a.x - g.b.x, g.a.y - g.b.y) > 0)
      out.push_back(g);
  return out;
}
double AngleAt(const Point3d& p) {
  double a = std::atan2(p.y, p.x) * 180 / kPi;
  return a;
}
// The angles the arc's segments cover, each as [low, high], in degrees (-180, 180].
double CoveredDegrees(const std::vector<Seg>& arc) {
  double total = 0;
  // Overlapping pieces count twice, so an exact total also shows that nothing was drawn over
  // itself. No piece may cross the negative x axis, where atan2 jumps from 180 to -180 and the
  // difference would be close to 360.
  for (const Seg& g : arc) total += std::fabs(AngleAt(g.b) - AngleAt(g.a));
  return total;
}
bool Covers(const std::vector<Seg>& arc, double degrees) {
  for (const Seg& g : arc) {
    // Sorting the two ends makes the drawing direction irrelevant. The slack of 1e-9 degrees lets
    // an angle exactly on a piece's end count as covered.
    const double a = AngleAt(g.a), b = AngleAt(g.b);
    if (degrees >= std::min(a, b) - 1e-9 && degrees <= std::max(a, b) + 1e-9) return true;
  }
  return false;
}

class DimensionKinds : public test::DimensionFixture {
 protected:
  // An angular dimension about the origin: the first leg on the x axis at half the radius, its
  // offset taking the arc's start out to the radius; the second leg at the angle.
  Dim Angular(int kind, double degrees, double radius = kRadius, uint16_t flags54 = 0x0200) {
    Dim d;
    d.kind = kind;
    d.flags54 = flags54;
    d.accuracy = 2;
    const int32_t half = static_cast<int32_t>(radius / 2);
    // The last point's offset is the distance along the arc at which the text begins, not a radial
    // one: at the default radius 500000 / 1000000 = 0.5 rad, about 28.6 degrees from the first
    // leg.
    d.points = {{0, 0, 0}, {half, 0, half}, OnCircle(radius / 2, degrees, static_cast<int32_t>(radius / 2))};
    return d;
  }
  std::vector<std::string> Texts(const Strokes& s) {
    std::vector<std::string> out;
    for (const auto& t : s.texts) out.push_back(t.text);
    return out;
  }
};

TEST_F(DimensionKinds, AngleTextsAreDegreesUnscaled) {
  const struct {
    double degrees;
    uint16_t flags54;
    double scale;
    const char* text;
  } cases[] = {
      {45.25, 0x0200, 1, "45.25^"},
      {45.50, 0x0200, 1, "45.5^"},
      {45.25, 0x0200, 2, "45.25^"},
      {45.50, 0x0200 | 1 << 4, 1, "45.50^"},  // trailing zeros kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Strokes s;
    words_ = test::Build(Angular(5, c.degrees, kRadius, c.flags54));
    // The scale is patched into the built words because Dim has no field for it. With scale 2 the
    // text has to stay 45.25^, as an angle does not grow with the drawing.
    SetElementDouble(words_.data(), w::kScaleFactor, c.scale);
    DimensionElement d(kInstance);
    Draw(d, words_);
    EXPECT_EQ(rc_, 0);
    EXPECT_EQ(Texts(s), std::vector<std::string>{c.text});
  }
}

TEST_F(DimensionKinds, ThreePointAngleDrawsOneArcTwoExtensionLinesAndTwoTerminators) {
  Strokes s;
  const Dim dim = Angular(5, 45.25, kRadius, 0);  // text above: the whole arc
  DimensionElement d(kInstance);
  Draw(d, dim);
  // The sweep comes from the rounded point, since the engine sees only that one; 45.25 itself
  // would miss the 1e-9 tolerance below.
  const double sweep = AngleOf(dim.points[2]);
  EXPECT_NEAR(d.elementLengths[1], kRadius * sweep * kPi / 180, 1e-6);
  const std::vector<Seg> arc = OnArc(s, kRadius);
  EXPECT_NEAR(CoveredDegrees(arc), sweep, 1e-9);
  // Extension lines from the witness offset past the arc by the extension.
  EXPECT_TRUE(s.Has(kRadius / 2 + 2, 0, kRadius + 3, 0)) << s;
  // The second extension line runs along u, the outward direction from the stored point q to the
  // arc's end. Dividing by half the radius makes u a unit vector only up to the rounding of q,
  // hence the tolerance of 1e-3.
  const double r = sweep * kPi / 180;
  const Point3d q{dim.points[2].x * 1.0, dim.points[2].y * 1.0, 0};
  const Point3d end{kRadius * std::cos(r), kRadius * std::sin(r), 0};
  const Point3d u{(end.x - q.x) / (kRadius / 2), (end.y - q.y) / (kRadius / 2), 0};
  EXPECT_TRUE(s.Has(q.x + 2 * u.x, q.y + 2 * u.y, end.x + 3 * u.x, end.y + 3 * u.y, 1e-3)) << s;
  // Two open arrowheads: their bodies run into the arc along its tangent.
  EXPECT_TRUE(s.Has(kRadius, 0, kRadius - 0.5, 2, 1e-3)) << s;
  EXPECT_TRUE(s.Has(kRadius, 0, kRadius + 0.5, 2, 1e-3)) << s;
  // Two units back from the arc's end against the direction of the sweep. Only one of this
  // arrowhead's two lines is compared; the count below accounts for the other.
  const Point3d back{end.x + 2 * std::sin(r), end.y - 2 * std::cos(r), 0};
  EXPECT_TRUE(s.Has(end.x, end.y, back.x - 0.5 * std::cos(r), back.y - 0.5 * std::sin(r), 1e-3)) << s;
  // Two extension lines and two lines for each arrowhead; any further stroke fails here.
  EXPECT_EQ(s.segments.size(), arc.size() + 2 + 4);
}

TEST_F(DimensionKinds, AngleLocationStacksItsArcsOutwardsFromTheFirstLeg) {
  Strokes s;
  Dim dim = Angular(7, 30);
  dim.points.push_back(OnCircle(kRadius / 2, 70, static_cast<int32_t>(kRadius / 2)));
  DimensionElement d(kInstance);
  Draw(d, dim);
  EXPECT_EQ(rc_, 0);
  // The second arc starts 2 x text height outside the first and measures from the first leg.
  const std::vector<Seg> second = OnArc(s, kRadius + 8);
  ASSERT_FALSE(second.empty()) << s;
  EXPECT_TRUE(Covers(second, 0.0));
  EXPECT_TRUE(Covers(second, 69.9));
  int first_leg = 0;
  // Both arcs share the first leg, so a repeated line would start at the same x and raise the
  // count to 2. Each comparison adds 0 or 1.
  for (const Seg& g : s.segments) first_leg += g.a.y == 0 && g.b.y == 0 && g.a.x == kRadius / 2 + 2;
  EXPECT_EQ(first_leg, 1) << "the first leg's extension line is drawn once";
  EXPECT_EQ(Texts(s).size(), 2u);
  EXPECT_EQ(Texts(s)[1], "70^");
}

TEST_F(DimensionKinds, ShortArcsPutTheirTextAndTerminatorsOutside) {
  // Radius 10: a 30-degree chord of 5.2 is shorter than the text; 90 degrees never goes out.
  const struct {
    double degrees;
    uint16_t flags54;
    bool outside;
  } cases[] = {{30, 0x0200, true}, {30, 0x0200 | 1, true}, {90, 0x0000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    SCOPED_TRACE(c.flags54);
    Strokes s;
    Dim dim = Angular(5, c.degrees, 10, c.flags54);
    dim.minimumLeader = 6;
    DimensionElement d(kInstance);
    Draw(d, dim);
    const std::vector<Seg> arc = OnArc(s, 10);
    // The angle that the minimum leader of 6 covers at radius 10: 6 / 10 rad, about 34.4 degrees.
    // Outside leaders run from -e to 0 and from the sweep to sweep + e.
    const double e = 6 * 360 / (2 * kPi * 10);
    const double sweep = AngleOf(dim.points[2]);
    EXPECT_EQ(Covers(arc, -e + 0.01), c.outside) << s;
    // Probing 0.01 degrees inside the expected end shows that the leader reaches its full length.
    EXPECT_EQ(Covers(arc, sweep + e - 0.01), c.outside);
    // The arc itself only with the joiner line.
    EXPECT_EQ(Covers(arc, sweep / 2), !c.outside || (c.flags54 & 1));
    ASSERT_EQ(s.texts.size(), 1u);
    if (c.outside) {
      // The text is placed at the free end of the leader before the first leg, at angle -e.
      EXPECT_NEAR(s.texts[0].placement.Origin.x, 10 * std::cos(-e * kPi / 180), 1e-9);
      EXPECT_NEAR(s.texts[0].placement.Origin.y, 10 * std::sin(-e * kPi / 180), 1e-9);
      // Two leaders of e each, plus the sweep itself when flag bit 0 asks for the joiner.
      EXPECT_NEAR(CoveredDegrees(arc), 2 * e + ((c.flags54 & 1) ? sweep : 0), 1e-9);
    }
  }
}

TEST_F(DimensionKinds, InlineAngleTextLeavesAGapInTheArc) {
  // A wide arc leaves the text's width; a short one (never outside at 90 degrees) at most
  // its length / 2.5.
  for (auto [radius, degrees] : {std::pair{kRadius, 45.0}, std::pair{10.0, 90.0}}) {
    SCOPED_TRACE(degrees);
    Strokes s;
    Dim dim = Angular(5, degrees, radius);
    const double length = radius * AngleOf(dim.points[2]) * kPi / 180;
    // Starts the text at mid-arc, cut to a whole unit. For radius 10 the arc is 15.71 long and the
    // offset becomes 7.
    dim.points[2].offset = static_cast<int32_t>(length / 2);
    DimensionElement d(kInstance);
    Draw(d, dim);
    const double w = d.textWidths[1];
    ASSERT_GT(w, 0);
    // At radius 10 the limit is 15.71 / 2.5 = 6.28. The check below makes sure that the text
    // really is wider, so that this case does test the limit.
    const double gap = std::min(w, length / 2.5);
    if (radius == 10) {
      EXPECT_LT(gap, w);
    }
    const double off = dim.points[2].offset;
    const std::vector<Seg> arc = OnArc(s, radius);
    // The margin of 1 widens the gap on both sides. At radius 10 it runs from (7 - 1) / 10 = 0.6
    // rad to (7 + 1 + 6.28) / 10 = 1.43 rad, about 34.4 to 81.8 degrees.
    const double before = (off - 1) / radius * 180 / kPi, after = (off + 1 + gap) / radius * 180 / kPi;
    EXPECT_TRUE(Covers(arc, before - 1e-6)) << s;
    EXPECT_FALSE(Covers(arc, (before + after) / 2)) << s;
    EXPECT_TRUE(Covers(arc, after + 1e-6)) << s;
    EXPECT_NEAR(CoveredDegrees(arc), AngleOf(dim.points[2]) - (after - before), 1e-6);
  }
}

TEST_F(DimensionKinds, RadiusAndDiameter) {
  const struct {
    int kind;
    double value;
  } cases[] = {{11, 10}, {12, 20}, {17, 10}, {18, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Strokes s;
    Dim dim;
    dim.kind = c.kind;
    // Centre, a point that sets the radius to 10, and the leader's end at distance 50. The
    // direction to that end is (0.6, 0.8), which keeps the expected coordinates short.
    dim.points = {{0, 0, 0}, {10, 0, 0}, {30, 40, 0}};
    DimensionElement d(kInstance);
    Draw(d, dim);
    ASSERT_EQ(s.texts.size(), 1u);
    EXPECT_EQ(s.texts[0].text, Expected(c.value, d));
    // Expected uses the same formatter as the engine, so the leading digits are also compared with
    // literals.
    EXPECT_EQ(s.texts[0].text.rfind(c.kind == 11 || c.kind == 17 ? "10" : "20", 0), 0u);
    // A at 10 from the centre towards B = (30, 40); A' on the far side.
    const Point3d A{6, 8, 0}, far{-6, -8, 0};
    const bool through_centre = c.kind == 17 || c.kind == 18;
    // Kinds 17 and 18 draw a line from the centre, to A and to the far side respectively; kinds 11
    // and 12 draw none.
    EXPECT_EQ(s.Has(0, 0, c.kind == 18 ? far.x : A.x, c.kind == 18 ? far.y : A.y, 1e-9), through_centre) << s;
    EXPECT_TRUE(s.Has(c.kind == 18 ? far.x : A.x, c.kind == 18 ? far.y : A.y, 30, 40, 1e-9)) << s;
    // Terminator tips: each is where two body lines start.
    auto tips_at = [&](const Point3d& p) {
      int n = 0;
      for (const Seg& g : s.segments) n += std::fabs(g.a.x - p.x) < 1e-9 && std::fabs(g.a.y - p.y) < 1e-9;
      return n;
    };
    // The leader also starts at a tip and counts there: two arrowhead lines plus the leader make
    // 3. For kind 18 the leader starts at the far point, which leaves A with only its two
    // arrowhead lines.
    EXPECT_EQ(tips_at(A), c.kind == 18 ? 2 : 3) << s;
    EXPECT_EQ(tips_at(far), c.kind == 18 ? 3 : 0) << s;
    // Bodies inside the diameter at both its ends; a radius's outside, towards B.
    if (c.kind == 18) {
      // Two back from (6, 8) towards the centre is (4.8, 6.4); half the width across, 0.5 * (0.8,
      // -0.6), gives (5.2, 6.1).
      EXPECT_TRUE(s.Has(6, 8, 5.2, 6.1, 1e-9)) << s;
      EXPECT_TRUE(s.Has(-6, -8, -5.2, -6.1, 1e-9) || s.Has(-6, -8, -4.4, -6.7, 1e-9)) << s;
    }
    if (c.kind == 11) {
      // Two outwards from (6, 8) is (7.2, 9.6), and the half width across adds or takes (0.4,
      // -0.3). Either of the two lines will do.
      EXPECT_TRUE(s.Has(6, 8, 7.2 + 0.4, 9.6 - 0.3, 1e-9) || s.Has(6, 8, 7.2 - 0.4, 9.6 + 0.3, 1e-9)) << s;
    }
    // The text stands at the leader's last vertex, along its last piece.
    EXPECT_NEAR(s.texts[0].placement.Origin.x, 30 + std::cos(std::atan2(32, 24)), 1e-9);
  }
}

TEST_F(DimensionKinds, RadialOfTooFewPointsDrawsNothing) {
  Strokes s;
  Dim dim;
  dim.kind = 11;
  // A radial dimension needs its third point, the leader's end. With two points even the text has
  // to stay empty.
  dim.points = {{0, 0, 0}, {10, 0, 0}};
  DimensionElement d(kInstance);
  Draw(d, dim);
  EXPECT_TRUE(s.segments.empty());
  EXPECT_TRUE(s.texts.empty());
  EXPECT_STREQ(d.primaryText, "");
}

TEST_F(DimensionKinds, CentreMarkWithExtensionLines) {
  const struct {
    int32_t size;
    size_t lines;
  } cases[] = {{-5, 6}, {5, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Strokes s;
    Dim dim;
    dim.kind = 19;
    dim.centerSize = c.size;
    dim.points = {{100, 100, 0}, {120, 100, 0}};
    DimensionElement d(kInstance);
    Draw(d, dim);
    EXPECT_EQ(s.segments.size(), c.lines) << s;
    EXPECT_TRUE(s.texts.empty());
    // The sign of the size decides the drawing direction as well as the extension lines: -5 draws
    // from 95 to 105, 5 from 105 to 95, and Has tells them apart.
    const double m = c.size;
    EXPECT_TRUE(s.Has(100 + m, 100, 100 - m, 100, 1e-9)) << s;
    EXPECT_TRUE(s.Has(100, 100 + m, 100, 100 - m, 1e-9)) << s;
    if (c.size < 0) {
      // From 5 + witness offset 2 to witness extension 3 + R 20.
      EXPECT_TRUE(s.Has(107, 100, 123, 100, 1e-9)) << s;
      EXPECT_TRUE(s.Has(93, 100, 77, 100, 1e-9)) << s;
      EXPECT_TRUE(s.Has(100, 107, 100, 123, 1e-9)) << s;
      EXPECT_TRUE(s.Has(100, 93, 100, 77, 1e-9)) << s;
    }
  }
}

TEST_F(DimensionKinds, OrdinatesOnBothSidesOfTheBaseLine) {
  Strokes s;
  Dim dim;
  dim.kind = 16;
  dim.flags54 = 0x0200 | 1 << 3;  // two decimals, trailing zeros dropped by trimming
  dim.accuracy = 0x82;
  dim.points = {{0, 0, 50}, {20, 30, 10}, {20, -40, 10}};
  DimensionElement d(kInstance);
  Draw(d, dim);
  EXPECT_TRUE(s.Has(50, 0, 0, 0)) << s;
  EXPECT_TRUE(s.Has(40, 30, 50, 30)) << s;
  EXPECT_TRUE(s.Has(40, -40, 50, -40)) << s;
  // The base line's zero is expected as formatted, without the trimming that Expected applies. The
  // check for a decimal point after one digit makes sure that there are decimals to trim, or else
  // the two forms could be equal.
  std::string zero;
  FormatDimensionLength(kInstance, 0, &zero, d.format, d.primaryAccuracy, d.primaryDecimal,
                        d.labelMode, d.leadingZero, d.trailingZeros);
  ASSERT_EQ(zero.find('.'), 1u) << zero;
  // The point at y = -40 shows a positive 40: the text gives the distance from the base line, and
  // only its placement tells the side.
  EXPECT_EQ(Texts(s), (std::vector<std::string>{zero, Expected(30, d), Expected(40, d)}));
  EXPECT_NEAR(s.texts[1].placement.Origin.y, 30, 1e-9);
  EXPECT_NEAR(s.texts[2].placement.Origin.y, -40, 1e-9);
}

// A 16-word tolerance block after the points: lower and upper tolerance and the text size.
std::vector<uint16_t> ToleranceBlock(int32_t lower, int32_t upper, int32_t size) {
  std::vector<uint16_t> b(16, 0);
  b[0] = 0x0110;
  SetElementLongLowFirst(b.data(), 6, lower);
  SetElementLongLowFirst(b.data(), 8, upper);
  SetElementLongLowFirst(b.data(), 12, size);
  return b;
}

TEST_F(DimensionKinds, TolerancesInLineAndStacked) {
  struct Case {
    const char* name;
    int32_t lower, upper, size;
    int attribute_index;  // 0: as built (88 with the block)
    int mode;
    int shift;
  };
  const Case cases[] = {
      {"equal", 5, 5, 0, 0, 1, 64},
      {"different, with a text size", 5, 10, 8, 0, 2, 192},
      {"word 15 of 87 reads none", 5, 5, 0, 87, 0, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strokes s;
    Dim dim;
    dim.tail = ToleranceBlock(c.lower, c.upper, c.size);
    words_ = test::Build(dim);
    // Fixes the starting value that the third case lowers. Going from 88 to 87 is enough for the
    // tolerance to read as none, although the words of the block are unchanged.
    ASSERT_EQ(words_[15], 88);
    if (c.attribute_index) words_[15] = static_cast<uint16_t>(c.attribute_index);
    DimensionElement d(kInstance);
    Draw(d, words_);
    EXPECT_EQ(d.toleranceMode, c.mode);
    EXPECT_EQ(Record()->TextShift, c.shift);
    ASSERT_EQ(s.texts.size(), 1u);
    const std::string value = Expected(100, d);
    const std::string upper = Expected(c.upper, d), lower = Expected(c.lower, d);
    std::string want = value;
    // The control characters are part of the drawn string. A hex escape takes in each hex digit
    // that follows it, so the + and - directly after the escapes also end them.
    if (c.mode == 1) want = value + "_\x08+" + upper;
    if (c.mode == 2) want = value + "\x01\x03+" + upper + "\x02\x04-" + lower;
    EXPECT_EQ(s.texts[0].text, want);
    // The plain value is kept apart from the text with the tolerance added.
    EXPECT_STREQ(d.textBeforeTolerance, value.c_str());
  }
}

TEST_F(DimensionKinds, RadiusShowsItsTolerance) {
  Strokes s;
  Dim dim;
  dim.kind = 11;
  dim.points = {{0, 0, 0}, {10, 0, 0}, {30, 40, 0}};
  dim.tail = ToleranceBlock(2, 2, 0);
  DimensionElement d(kInstance);
  Draw(d, dim);
  ASSERT_EQ(s.texts.size(), 1u);
  EXPECT_EQ(s.texts[0].text, Expected(10, d) + "_\x08+" + Expected(2, d));
}

TEST_F(DimensionKinds, AToleranceBlockPastTheElementIsNotRead) {
  Dim dim;
  dim.tail = ToleranceBlock(5, 5, 0);
  words_ = test::Build(dim);
  // The block claims 16 words; cut the element inside it.
  words_.resize(words_.size() - 4);
  // Word 1 holds the number of words after the first two. Keeping it in step with the shortened
  // vector leaves the block's own length as the only thing that reaches past the end.
  words_[1] = static_cast<uint16_t>(words_.size() - 2);
  DimensionElement d(kInstance);
  d.Parse(kKindDgn2d, ElementView{words_.data(), static_cast<int>(words_.size())}, nullptr);
  // Called directly after Parse, without drawing, so that the result of the read itself can be
  // compared.
  EXPECT_EQ(d.ReadTolerance(), 0);
  EXPECT_EQ(d.toleranceMode, 0);
}

TEST_F(DimensionKinds, OverrideTextsReplaceTheirStar) {
  Strokes s;
  Dim dim = Angular(5, 45.25);
  dim.points[2].flags = dimension_point::kPrimaryOverride;
  // The text area starts at its first character: "<*>".
  dim.tail.assign(4, 0);
  // Two characters share a word with the first in the low byte, so these words read as <*>
  // followed by zeros. The star is where the measured text goes in.
  dim.tail[0] = '<' | '*' << 8;
  dim.tail[1] = '>';
  words_ = test::Build(dim);
  DimensionElement d(kInstance);
  Draw(d, words_);
  EXPECT_EQ(Texts(s), std::vector<std::string>{"<45.25^>"});
  // A zero length byte where the area is looked for ends the stroke before anything is drawn.
  Strokes none;
  // With three points this is the first word of the tail; setting it to 0 clears both < and *.
  words_[w::kFirstPoint + 3 * w::kPointWords] = 0;
  Draw(d, words_);
  EXPECT_TRUE(none.segments.empty());
  EXPECT_TRUE(none.texts.empty());
}

// An ellipse of axes 20 and 10 about (100, 100) that carries association key 77.
test::ElementSpec KeyedEllipse() {
  test::ElementSpec s;
  s.type = element_type::kEllipse;
  std::vector<uint16_t> e(36, 0);
  SetElementDouble(e.data(), 18, 20);
  SetElementDouble(e.data(), 22, 10);
  SetElementDouble(e.data(), 28, 100);
  SetElementDouble(e.data(), 32, 100);
  // The values above use word indices of the whole element. The body starts at word 18, so the
  // words before it are dropped.
  s.body.assign(e.begin() + 18, e.end());
  s.linkages = {0x1003, kAssociationLinkageId, 77, 0};
  return s;
}

TEST_F(DimensionKinds, RadiusOfAnAssociatedEllipseIsItsCurvature) {
  test::DesignBuilder b;
  b.WorkingUnits(1, 1, "mu", "su");
  b.Element(KeyedEllipse());
  b.EndWord();
  const std::string path = b.WriteTo("keyed_ellipse.dgn");
  const int other = AllocateInstance();
  ASSERT_EQ(OpenInstance(other, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), other);
  ASSERT_EQ(PrepareActiveDesign(other), 0);
  // Associations are looked up in this attached file. The fixture's Draw passes a null file to
  // Parse, so this test parses and draws by itself.
  AttachedFileNode* master = GetInstanceRecord(other)->AttachedFiles;
  struct Case {
    const char* name;
    Pt second;           // the leader's direction from point 1 gives the ellipse's parameter
    int32_t value, kind;  // of point 0's association
    double radius;
    Point3d A;
  };
  const Case cases[] = {
      {"at 0 degrees", {150, 100, 0}, 0, 0x03000001, 5, {120, 100, 0}},
      {"at 90 degrees", {120, 130, 0}, 90 * 360000, 0x03000001, 40, {100, 110, 0}},
      {"more than 95 degrees from the association turns round", {150, 100, 0}, 180 * 360000, 0x03000001, 5,
       {80, 100, 0}},
      {"a parameter's value is a fraction of the turn", {150, 100, 0}, 536870912, 0x05000000, 5, {120, 100, 0}},
      {"the same value in 1/360000 degrees", {150, 100, 0}, 536870912, 0x03000001, 5, {80, 100, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dim dim;
    dim.kind = 11;
    dim.points = {{0, 0, 0, dimension_point::kAssociated}, {120, 100, 0}, c.second};
    std::vector<uint16_t> e = test::Build(dim);
    uint16_t* p0 = e.data() + w::kFirstPoint;
    // For an associated point the coordinate words hold the association instead: the key, the
    // value and the kind, two words each.
    SetElementLongLowFirst(p0, 0, 77);
    SetElementLongLowFirst(p0, 2, c.value);
    SetElementLongLowFirst(p0, 4, c.kind);
    Strokes s;
    DimensionElement d(other);
    d.Parse(kKindDgn2d, ElementView{e.data(), static_cast<int>(e.size())}, master);
    EXPECT_EQ(d.Draw(), 0);
    EXPECT_DOUBLE_EQ(d.dimensionValues[1], c.radius);
    // The leader keeps its length and direction from point 1 to point 2 but starts at A. In the
    // third case (150, 100) - (120, 100) moves to A = (80, 100), which puts the end at (110, 100).
    const Point3d B{c.A.x + c.second.x - 120, c.A.y + c.second.y - 100, 0};
    EXPECT_TRUE(s.Has(c.A.x, c.A.y, B.x, B.y, 1e-9)) << s;
  }
}

}  // namespace
}  // namespace krt
