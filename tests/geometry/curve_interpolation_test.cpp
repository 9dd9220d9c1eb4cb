/*
 * Checks the curve strokers, which turn a curve's vertices into a list of points. Curve packs
 * vertices into element words, Stroke2d runs the 2D stroker over them, and
 * PassesThroughInteriorVertices compares the resulting points with the input. Of n vertices, the
 * first two and last two only shape the curve, so n vertices give n - 5 spans, starting at vertex
 * 2. The cases cover sampling, truncation, refused counts, agreement between the element and V8
 * forms, curves read from design files, and random words. They run on the engine fixture because
 * the stroker reads engine state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/geometry/curve_stroking.h"
#include "engine/geometry/point_list.h"
#include "tests/geometry/stroke_fixtures.h"
#include "tests/support/test_files.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

struct V {
  int32_t x, y, z;
};

// A curve element of a 2D (or 3D) file with the vertices.
std::vector<uint16_t> Curve(const std::vector<V>& v, bool three_d = false) {
  // Coordinates are longs of two words each, so a vertex takes 4 words in 2D and 6 in 3D.
  int per = three_d ? 6 : 4;
  std::vector<uint16_t> e = test::MakeElement(11, 1 + per * static_cast<int>(v.size()));
  e[18] = static_cast<uint16_t>(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    // The count sits in word 18 and the vertices follow from word 19: vertex 2 starts at word 27
    // in 2D and at word 31 in 3D.
    int w = 19 + per * static_cast<int>(i);
    test::PutLong(e, w, v[i].x);
    test::PutLong(e, w + 2, v[i].y);
    if (three_d) test::PutLong(e, w + 4, v[i].z);
  }
  return e;
}

std::vector<V> Stroke2d(const std::vector<uint16_t>& e) {
  // The points are cast to int32_t, which loses nothing as long as the 2D stroker yields whole
  // numbers; z is set to 0 so that Same can compare all three fields.
  PointList list(16);
  StrokeCurve2d(e.data(), &list);
  std::vector<V> out;
  for (int i = 0; i < list.count(); ++i)
    out.push_back({static_cast<int32_t>(list[i].x), static_cast<int32_t>(list[i].y), 0});
  return out;
}

bool Same(const V& a, const V& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// True when every vertex P2 .. P(n-4) is a point of the stroke, in order, the first at once.
::testing::AssertionResult PassesThroughInteriorVertices(const std::vector<V>& vertices,
                                                         const std::vector<V>& stroke) {
  const size_t n = vertices.size();
  // An empty stroke fails here before vertices[2] is read, so a short vertex list is harmless as
  // long as its stroke is empty too.
  if (stroke.empty() || !Same(stroke[0], vertices[2]))
    return ::testing::AssertionFailure() << "does not start at vertex 2";
  // The position is not advanced after a match, so two equal neighbouring vertices may share one
  // stroke point, as vertices 3 and 4 do in the zero chord test.
  size_t at = 0;
  // Vertex n-4 starts the last span, and the stroke stops just short of vertex n-3, so that one
  // cannot be demanded. With n = 7 the loop checks vertices 2 and 3.
  for (size_t k = 2; k + 4 <= n; ++k) {
    while (at < stroke.size() && !Same(stroke[at], vertices[k])) ++at;
    if (at == stroke.size()) return ::testing::AssertionFailure() << "misses vertex " << k;
  }
  // Points that fall on the same coordinates must have been merged, so no two neighbours may be
  // equal.
  for (size_t i = 1; i < stroke.size(); ++i)
    if (Same(stroke[i], stroke[i - 1])) return ::testing::AssertionFailure() << "repeats " << i;
  return ::testing::AssertionSuccess();
}

// Stroking reads the stroke resolution, which is engine state.
class CurveInterpolation : public test::EngineTest {};

TEST_F(CurveInterpolation, SixVerticesGiveOneSpanOfElevenSamplesFromVertexTwo) {
  const std::vector<V> five = {{0, 0, 0}, {1000, 500, 0}, {2000, 0, 0}, {3000, 800, 0},
                               {4000, 0, 0}};
  // Five vertices leave no span (5 - 5 = 0); the sixth makes the first one, from vertex 2 to
  // vertex 3.
  EXPECT_TRUE(Stroke2d(Curve(five)).empty());
  std::vector<V> six = five;
  six.push_back({5000, 300, 0});
  std::vector<V> s = Stroke2d(Curve(six));
  ASSERT_EQ(s.size(), 11u);
  EXPECT_TRUE(Same(s[0], six[2]));
  // The last sample lies 0.003 short of P3 along the chord parameter.
  EXPECT_NEAR(s[10].x, 3000, 3);
  EXPECT_NEAR(s[10].y, 800, 3);
}

TEST_F(CurveInterpolation, CollinearVerticesTruncateToConsecutiveIntegers) {
  std::vector<V> v;
  for (int i = 0; i < 10; ++i) v.push_back({10 * i, 0, 0});
  std::vector<V> s = Stroke2d(Curve(v));
  // Ten vertices give five spans, each covering ten integers: x runs from 20 to 69. The value 70,
  // vertex 7, is missing because the last span ends just short of it.
  ASSERT_EQ(s.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(s[static_cast<size_t>(i)].x, 20 + i);
    EXPECT_EQ(s[static_cast<size_t>(i)].y, 0);
  }
}

TEST_F(CurveInterpolation, AZeroChordCountsAsOne) {
  const std::vector<V> v = {{0, 0, 0},     {100, 0, 0},  {200, 50, 0}, {300, 0, 0},
                            {300, 0, 0},   {400, 80, 0}, {500, 0, 0},  {600, 40, 0}};
  std::vector<V> s = Stroke2d(Curve(v));
  EXPECT_TRUE(PassesThroughInteriorVertices(v, s));
  // Three spans, the one between the equal vertices over a parameter of 1: none strays.
  for (const V& p : s) {
    EXPECT_GE(p.x, 200);
    EXPECT_LE(p.x, 400);
  }
}

TEST_F(CurveInterpolation, CountsPastTheLimitOrTheElementStrokeNothing) {
  std::vector<V> v;
  // The y values cycle through 0, 7 and 14, so neighbouring vertices always differ and the vertex
  // count alone decides between the two results.
  for (int i = 0; i < 102; ++i) v.push_back({10 * i, (i % 3) * 7, 0});
  EXPECT_TRUE(Stroke2d(Curve(v)).empty()) << "102 vertices";
  v.pop_back();
  EXPECT_FALSE(Stroke2d(Curve(v)).empty()) << "101 vertices";
  std::vector<uint16_t> e = Curve(v);
  e[18] = 200;  // a count that reaches past the element's words
  EXPECT_TRUE(Stroke2d(e).empty());
  // With the top bit set this is 32768 unsigned but -32768 as a signed 16-bit number; neither
  // reading may get past the count check.
  e[18] = 0x8000;
  EXPECT_TRUE(Stroke2d(e).empty());
}

TEST_F(CurveInterpolation, ThreeDimensionalAndV8FormsAgreeWithTheElementForm) {
  const std::vector<V> v = {{0, 0, 0},      {1000, 500, 10}, {2000, 0, 20}, {3000, 800, 30},
                            {4000, 0, 40},  {5000, 300, 50}, {6000, 0, 60}};
  std::vector<uint16_t> e3 = Curve(v, true);
  // The lists are created with 8, yet two of them must end up holding 22 points.
  PointList space(8), v8_space(8), plane(8), v8_plane(8);
  StrokeCurve3d(e3.data(), &space);
  std::vector<uint16_t> e2 = Curve(v);
  StrokeCurve2d(e2.data(), &plane);
  std::vector<Point3d> doubles;
  double xy[7][2];
  for (size_t i = 0; i < v.size(); ++i) {
    doubles.push_back({double(v[i].x), double(v[i].y), double(v[i].z)});
    xy[i][0] = v[i].x;
    xy[i][1] = v[i].y;
  }
  StrokeV8Curve3d(doubles.data(), 7, &v8_space);
  StrokeV8Curve2d(xy, 7, &v8_plane);
  // In 2D both forms must agree exactly, point by point. In 3D the element form holds whole
  // numbers while the V8 form keeps fractions, so the V8 values are truncated before comparing.
  ASSERT_EQ(plane.count(), v8_plane.count());
  for (int i = 0; i < plane.count(); ++i) {
    EXPECT_EQ(plane[i].x, v8_plane[i].x);
    EXPECT_EQ(plane[i].y, v8_plane[i].y);
  }
  // Seven vertices make two spans of 11 samples, so index 0 is vertex 2 (z = 20) and index 11 is
  // vertex 3 (x = 3000).
  ASSERT_EQ(space.count(), 22);
  ASSERT_EQ(v8_space.count(), 22);
  for (int i = 0; i < 22; ++i) {
    EXPECT_EQ(space[i].x, std::trunc(v8_space[i].x)) << i;
    EXPECT_EQ(space[i].z, std::trunc(v8_space[i].z)) << i;
  }
  EXPECT_EQ(v8_space[0].z, 20);
  EXPECT_EQ(v8_space[11].x, 3000) << "the second span starts exactly at its vertex";

  // A span of 0.003 or less ends after its start point.
  std::vector<Point3d> tiny;
  // The single span runs from 0.002 to 0.003, a chord of 0.001, which is below the 0.003 by which
  // sampling stops short.
  for (int i = 0; i < 6; ++i) tiny.push_back({i * 0.001, 0, 0});
  PointList few(8);
  StrokeV8Curve3d(tiny.data(), 6, &few);
  EXPECT_EQ(few.count(), 1);
  EXPECT_EQ(few[0].x, 0.002);
}

TEST_F(CurveInterpolation, CurvesOfRealFilesPassThroughTheirInteriorVertices) {
  KRT_REQUIRE_TESTDATA(dir, "dgn-v7");
  struct File {
    const char* name;
    int curves;
  };
  for (File f : {File{"samp15.dgn", 17}, File{"samp27.dgn", 7}}) {
    SCOPED_TRACE(f.name);
    std::string bytes = test::ReadWholeFile(dir + "/" + f.name);
    std::vector<uint16_t> w(bytes.size() / 2);
    std::memcpy(w.data(), bytes.data(), w.size() * 2);
    int curves = 0;
    // An element's second word counts the words after the first two, hence the stride of that
    // count plus 2. The walk ends at 0xFFFF or where no length word is left.
    for (size_t p = 0; p + 1 < w.size() && w[p] != 0xFFFF; p += w[p + 1] + 2u) {
      // The type is the low seven bits of the high byte, so 0x0B00 is type 11. Elements with the
      // top bit set are passed over and not counted.
      if (((w[p] >> 8) & 0x7F) != 11 || (w[p] & 0x8000)) continue;
      ++curves;
      // The element is copied out so that the stroker gets exactly its own words.
      std::vector<uint16_t> e(w.begin() + static_cast<long>(p),
                              w.begin() + static_cast<long>(p + w[p + 1] + 2));
      std::vector<V> vertices;
      for (int i = 0; i < e[18]; ++i)
        vertices.push_back({GetElementLong(e.data(), 19 + 4 * i),
                            GetElementLong(e.data(), 21 + 4 * i), 0});
      std::vector<V> s = Stroke2d(e);
      EXPECT_TRUE(PassesThroughInteriorVertices(vertices, s)) << "curve at word " << p;
      // Pins one known curve: 24 vertices make 19 spans, and 203 points remain.
      if (p == 8305) {
        EXPECT_EQ(vertices.size(), 24u);
        EXPECT_EQ(s.size(), 203u);
      }
    }
    EXPECT_EQ(curves, f.curves);
  }
}

// Hostile words: every length from nothing to past the vertex table, any count and coordinates;
// the stroker reads only the words the element holds (the sanitizers watch) and ends.
TEST_F(CurveInterpolation, ArbitraryWordsNeverReadPastTheElement) {
  // A fixed seed makes the same words on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint16_t>(seed >> 16);
  };
  for (int words = 2; words < 120; ++words) {
    for (int trial = 0; trial < 20; ++trial) {
      // The vector is exactly as long as the element claims to be, so a read past the element also
      // leaves the allocation, where a sanitizer can see it.
      std::vector<uint16_t> e(static_cast<size_t>(words));
      for (uint16_t& w : e) w = next();
      e[1] = static_cast<uint16_t>(words - 2);
      // A random 16-bit count is mostly far above the limit of 101 and is refused at once. Odd
      // trials use 0 to 39 instead, which gives both counts that fit and counts that overrun: six
      // 2D vertices need 43 words.
      if (words > 18 && trial % 2) e[18] = static_cast<uint16_t>(next() % 40);
      PointList list(4);
      StrokeCurve2d(e.data(), &list);
      StrokeCurve3d(e.data(), &list);
      for (int i = 0; i < list.count(); ++i) ASSERT_TRUE(std::isfinite(list[i].x));
    }
  }
}

}  // namespace
}  // namespace krt
