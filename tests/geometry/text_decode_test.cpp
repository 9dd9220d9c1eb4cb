/*
 * Checks that text elements and text nodes are decoded into size, angles, origin and characters,
 * and that the box stroked for a text agrees with them. Text builds an element word by word;
 * DecodeTextElement reads it back through optional outputs, and the tests pass null for those they
 * do not need. The decoded origin moves with the justification while the stroked box stays on the
 * stored one, so the two are checked side by side. Plane point helpers and the range mapping are
 * tested at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/result_codes.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/text_decode.h"
#include "tests/geometry/stroke_fixtures.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

using test::PutLong;

class TextDecode : public test::EngineTest {};

// A text of the characters, 2D unless three_d; multipliers, justification, origin.
std::vector<uint16_t> Text(bool three_d, const std::string& chars, int32_t multiplier,
                           int justification, int32_t x, int32_t y) {
  // The words before the characters; the last of them holds the character count. Characters go two
  // to a word, so an odd number is rounded up: three take two words.
  int fixed = three_d ? 38 : 30;
  auto e = test::MakeElement(17, fixed - 18 + static_cast<int>(chars.size() + 1) / 2);
  // The justification is the high byte and the font the low byte of one word.
  e[18] = static_cast<uint16_t>(justification << 8 | 3);  // font 3
  PutLong(e, 19, multiplier);
  PutLong(e, 21, multiplier);
  if (three_d) {
    test::PutIdentityQuaternion(e, 23);
    PutLong(e, 31, x);
    PutLong(e, 33, y);
    PutLong(e, 35, 70);
  } else {
    PutLong(e, 25, x);
    PutLong(e, 27, y);
  }
  e[static_cast<size_t>(fixed - 1)] = static_cast<uint16_t>(chars.size());
  std::memcpy(e.data() + fixed, chars.data(), chars.size());
  return e;
}

TEST_F(TextDecode, SizesRotationAndCharacters) {
  auto e = Text(false, "ABC", 1666, 2, 100, 200);
  // Decoded below as -25 degrees, so the stored unit is 1/360000 of a degree.
  PutLong(e, 23, -9000000);
  // The starting values differ from the expected results, so an output that was not written shows
  // up.
  int justification = -1, font = -1, count = -1, fields = -1;
  double length = 0, height = 0, angles[3] = {1, 1, 1};
  Point3d origin;
  char chars[kTextCharacterBuffer];
  ASSERT_EQ(DecodeTextElement(0, 2, e.data(), &justification, &font, &count, &fields, &length,
                              &height, angles, &origin, chars, nullptr),
            0);
  EXPECT_EQ(length, 10);  // 9.996 + 0.01, truncated
  EXPECT_EQ(height, 10);
  EXPECT_EQ(angles[0], 0);
  EXPECT_EQ(angles[2], -25);  // not normalised
  EXPECT_EQ(font, 3);
  EXPECT_EQ(justification, 2);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(chars, "ABC");

  auto node = test::MakeElement(7, 17);
  // A size is the multiplier * 6 / 1000. The same 1666 as above gives 9.996, which is cut to 9
  // here, while the 0.01 added for a text lifts it to 10.006 and so to 10.
  PutLong(node, 25, 1666);
  double node_length = 0;
  ASSERT_EQ(DecodeTextNode(2, node.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, &node_length, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(node_length, 9);  // no 0.01 for text nodes
}

TEST_F(TextDecode, JustificationMovesOriginAndBoxStaysOnStoredOrigin) {
  // Font 3 is not on this machine, so its stand-in face measures: "ABC" at width 6 is 15 whole
  // units wide; height 6.
  struct Case {
    int justification;
    double x, y;  // decoded origin
  };
  // The decoded origin is the stored one plus an offset within the 15 by 6 box: nothing for 2,
  // half of both sides for 7 (7.5 and 3), the full width for 14 and the full height for 0.
  for (const Case& c : {Case{2, 1000, 2000}, Case{7, 1007.5, 2003}, Case{14, 1015, 2000},
                        Case{0, 1000, 2006}}) {
    auto e = Text(false, "ABC", 1000, c.justification, 1000, 2000);
    Point3d origin;
    ASSERT_EQ(DecodeTextElement(0, 2, e.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, &origin, nullptr, nullptr),
              0);
    EXPECT_DOUBLE_EQ(origin.x, c.x) << c.justification;
    EXPECT_DOUBLE_EQ(origin.y, c.y) << c.justification;

    PointList box(8);
    StrokeElement2d(0, e.data(), &box, 0, 0);
    ASSERT_EQ(box.count(), 5);
    // The same corners are expected for each justification, counter-clockwise from the stored
    // origin and closed by repeating the first.
    const double expected[5][2] = {{1000, 2000}, {1015, 2000}, {1015, 2006}, {1000, 2006},
                                   {1000, 2000}};
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(box[i].x, expected[i][0], 1e-9) << c.justification << " corner " << i;
      EXPECT_NEAR(box[i].y, expected[i][1], 1e-9) << c.justification << " corner " << i;
    }
  }
}

TEST_F(TextDecode, ThreeDimensionalTextAndBox) {
  auto e = Text(true, "ABCD", 1000, 2, 10, 20);
  double angles[3] = {1, 1, 1};
  Point3d origin;
  RotationMatrix m;
  // The planted 5 shows that the matrix is written; an identity quaternion must bring the entry
  // back to 1.
  m.m[0] = 5;
  ASSERT_EQ(DecodeTextElement(0, 3, e.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, angles, &origin, nullptr, &m),
            0);
  EXPECT_NEAR(angles[2], 0, 1e-9);
  EXPECT_NEAR(m.m[0], 1, 1e-9);
  EXPECT_NEAR(origin.x, 10, 1e-9);
  EXPECT_NEAR(origin.z, 70, 1e-9);

  PointList box(8);
  StrokeElement3d(0, e.data(), &box, 0, 0);
  ASSERT_EQ(box.count(), 5);
  // The corner opposite the origin: width 20 added to x = 10, and height 6 to y = 20.
  EXPECT_EQ(box[2].x, 10 + 20);  // A, B, C, D of font 3's stand-in face at width 6
  EXPECT_EQ(box[2].y, 26);
  EXPECT_EQ(box[2].z, 70);
}

TEST_F(TextDecode, BadElements) {
  // A count byte beyond the element's words reads only the characters it holds.
  auto e = Text(false, "ABCD", 1000, 2, 0, 0);
  // Word 29 is the count in the 2D form. Only two words of characters follow it, so the 200 has to
  // come down to 4 in both the count and the copied string.
  e[29] = 200;
  int count = 0;
  char chars[kTextCharacterBuffer];
  ASSERT_EQ(DecodeTextElement(0, 2, e.data(), nullptr, nullptr, &count, nullptr, nullptr,
                              nullptr, nullptr, nullptr, chars, nullptr),
            0);
  EXPECT_EQ(count, 4);
  EXPECT_STREQ(chars, "ABCD");

  auto line = test::MakeElement(3, 8);
  EXPECT_EQ(DecodeTextElement(0, 2, line.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr),
            kTypeNotHandled);
  // With its header this element has 22 words, fewer than the 30 that a 2D text has before its
  // characters.
  auto short_text = test::MakeElement(17, 4);
  EXPECT_EQ(DecodeTextElement(0, 2, short_text.data(), nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            kElementLength);
  auto short_node = test::MakeElement(7, 4);
  EXPECT_EQ(DecodeTextNode(3, short_node.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            kElementLength);
}

TEST_F(TextDecode, PlanePointRoutines) {
  Point3d p;
  // 450 degrees is one turn past 90, so the point lies at (0, 1). The result's z is 0 and not the
  // 5 of the start point.
  PolarPoint2d({0, 0, 5}, &p, 450, 1);
  EXPECT_NEAR(p.x, 0, 1e-15);
  EXPECT_NEAR(p.y, 1, 1e-15);
  EXPECT_EQ(p.z, 0);
  PolarPoint2d({0, 0, 0}, &p, -90, 1);
  EXPECT_NEAR(p.x, 0, 1e-15);
  EXPECT_NEAR(p.y, -1, 1e-15);

  // The first point is the centre: (2, 1) lies one unit to its right and a quarter turn puts it
  // one unit above, at (1, 2).
  RotatePointAbout2d({1, 1, 0}, {2, 1, 0}, &p, 90);
  EXPECT_NEAR(p.x, 1, 1e-15);
  EXPECT_NEAR(p.y, 2, 1e-15);

  // Whole turns are added or taken off until the angle is at least 0 and below 360, so 720 becomes
  // 0 and -700 + 720 becomes 20.
  for (auto [in, out] : {std::pair{720.0, 0.0}, {-30.0, 330.0}, {-700.0, 20.0}, {359.5, 359.5}}) {
    double a = in;
    NormalizeAngle360(&a);
    EXPECT_DOUBLE_EQ(a, out) << in;
  }

  EXPECT_EQ(GetReferenceDisplayFlag(0, 1), -1);
  EXPECT_EQ(GetReferenceDisplayFlag(0, 0), -1);
}

TEST_F(TextDecode, RangeToMasterWithoutAttachmentIsUnchanged) {
  const double range[6] = {-1, -2, -3, 4, 5, 6};
  double out[6];
  // A null attachment means no mapping, yet the six values still have to be copied, as the output
  // array starts uninitialised.
  TransformRangeToMaster(nullptr, range, out);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], range[i]);
}

}  // namespace
}  // namespace krt
