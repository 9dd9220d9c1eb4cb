/*
 * Checks the conversions between element words and native values: VAX doubles, longs, range
 * values, angles, sweeps, quaternions and 2D cell transforms. Known bit patterns fix the stored
 * layout, and round trips show that encoder and decoder agree. VaxOf and IeeeOf wrap the in-place
 * double converters, so the tests can compare whole byte arrays and values.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/geometry/field_codecs.h"

namespace krt {
namespace {

using Bytes = std::array<uint8_t, 8>;

// The converter rewrites eight bytes in place, so the double is copied into a byte array first and
// never holds a VAX pattern itself.
Bytes VaxOf(double d) {
  Bytes b;
  std::memcpy(b.data(), &d, 8);
  IeeeToVaxDouble(b.data());
  return b;
}

double IeeeOf(Bytes b) {
  VaxToIeeeDouble(b.data());
  double d;
  std::memcpy(&d, b.data(), 8);
  return d;
}

TEST(FieldCodecs, VaxBytesOfKnownValues) {
  struct Case {
    double value;
    Bytes vax;
  } cases[] = {
      {1.0, {0x80, 0x40, 0, 0, 0, 0, 0, 0}},
      {-1.0, {0x80, 0xC0, 0, 0, 0, 0, 0, 0}},
      {0.5, {0x00, 0x40, 0, 0, 0, 0, 0, 0}},
      {2.0, {0x00, 0x41, 0, 0, 0, 0, 0, 0}},
      {0.1, {0xCC, 0x3E, 0xCC, 0xCC, 0xCC, 0xCC, 0xD0, 0xCC}},
      {0.0, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // The 16-bit words are little-endian with the sign and exponent word first: 1.0 is 0x4080,
  // stored as 80 40. The fraction has 55 bits against 52 in an IEEE double, so 0.1 ends in three
  // zero bits (0xCCD0, stored as D0 CC).
  for (const auto& c : cases) {
    EXPECT_EQ(VaxOf(c.value), c.vax) << c.value;
    EXPECT_EQ(IeeeOf(c.vax), c.value) << c.value;
  }
}

TEST(FieldCodecs, VaxLowFractionBitsAreTruncated) {
  // The last word is 0x0700 here, or 1792 units of 2^-55, which survives as 224 units of 2^-52. In
  // the next line it is 0x0007, just the three bits an IEEE double has no room for, so they are
  // dropped.
  EXPECT_EQ(IeeeOf({0x80, 0x40, 0, 0, 0, 0, 0x00, 0x07}), 1.0000000000000497);
  EXPECT_EQ(IeeeOf({0x80, 0x40, 0, 0, 0, 0, 0x07, 0x00}), 1.0);
}

TEST(FieldCodecs, DoublesSurviveTheRoundTrip) {
  // The values stay inside the VAX range, which ends near 1.7e38, and the wider fraction holds
  // each one exactly, so equality is tested without a tolerance.
  for (double d : {1e10, -123456.789, 1e-30, 1.0 / 3.0, 0.1, -0.75, 1e38}) {
    EXPECT_EQ(IeeeOf(VaxOf(d)), d) << d;
    uint16_t words[4];
    SetElementDouble(words, 0, d);
    EXPECT_EQ(GetElementDouble(words, 0), d);
  }
}

TEST(FieldCodecs, ValuesOutsideTheVaxRange) {
  Bytes zero{};
  // Negative zero, values too small for the exponent and NaN have no VAX form of their own and
  // become eight zero bytes.
  EXPECT_EQ(VaxOf(-0.0), zero);
  EXPECT_EQ(VaxOf(1e-300), zero);
  EXPECT_EQ(VaxOf(std::numeric_limits<double>::quiet_NaN()), zero);
  // Too large keeps its sign and becomes the largest magnitude the form holds.
  double big = IeeeOf(VaxOf(1e300));
  EXPECT_GT(big, 1e38);
  EXPECT_TRUE(std::isfinite(big));
  EXPECT_LT(IeeeOf(VaxOf(-std::numeric_limits<double>::infinity())), -1e38);
  // A zero exponent with other bits set counts as zero.
  EXPECT_EQ(IeeeOf({0x12, 0x80, 0x34, 0x56, 0, 0, 0, 1}), 0.0);
}

TEST(FieldCodecs, LongsAndRangeValues) {
  // The high word comes first: 0xFFFF, 0xFFFE is 0xFFFFFFFE, or -2.
  uint16_t w[2] = {0xFFFF, 0xFFFE};
  EXPECT_EQ(GetElementLong(w, 0), -2);
  uint16_t out[2];
  EXPECT_EQ(SetElementLong(out, 0, -2), -2);
  EXPECT_EQ(out[0], 0xFFFF);
  EXPECT_EQ(out[1], 0xFFFE);

  // Range values are stored with the sign bit flipped, so unsigned order matches signed order:
  // 0x80000000 is 0, 0 is the smallest int32_t, and -5 becomes 0x7FFFFFFB.
  uint16_t mid[2] = {0x8000, 0x0000};
  EXPECT_EQ(GetElementRangeValue(mid, 0), 0);
  uint16_t low[2] = {0, 0};
  EXPECT_EQ(GetElementRangeValue(low, 0), std::numeric_limits<int32_t>::min());
  SetElementRangeValue(out, 0, -5);
  EXPECT_EQ(GetElementRangeValue(out, 0), -5);
  EXPECT_EQ(out[0], 0x7FFF);
}

TEST(FieldCodecs, AnglesAndSweeps) {
  uint16_t w[2];
  // An angle is stored in units of 1/360000 degree: 129600000 / 360000 = 360.
  SetElementLong(w, 0, 129600000);
  EXPECT_EQ(GetElementAngle(w, 0), 360.0);
  SetElementLong(w, 0, -9000000);
  EXPECT_EQ(GetElementAngle(w, 0), -25.0);
  EXPECT_EQ(EncodeAngle(12.3456789), 4444444);

  // A stored sweep of 0 means a full circle, and sweeps of more than 360 degrees encode to it as
  // well.
  EXPECT_EQ(DecodeSweep(0), 360.0);
  EXPECT_EQ(EncodeSweep(360.0), 0);
  EXPECT_EQ(EncodeSweep(400.0), 0);
  int32_t minus90 = EncodeSweep(-90.0);
  // A negative sweep is sign and magnitude, not two's complement: the top bit plus 90 * 360000 =
  // 32400000.
  EXPECT_EQ(static_cast<uint32_t>(minus90), 0x80000000u + 32400000u);
  EXPECT_EQ(DecodeSweep(minus90), -90.0);
  EXPECT_EQ(DecodeSweep(EncodeSweep(45.5)), 45.5);
}

TEST(FieldCodecs, QuaternionsAndMatrices) {
  RotationMatrix identity;
  uint16_t w[8];
  StoreMatrixAsQuaternion(0, identity, w);
  // The order is w, x, y, z, each scaled by 2^31 - 1, so the identity has its largest value in w
  // and zeros elsewhere.
  EXPECT_EQ(GetElementLong(w, 0), 2147483647);
  EXPECT_EQ(GetElementLong(w, 2), 0);
  EXPECT_EQ(GetElementLong(w, 4), 0);
  EXPECT_EQ(GetElementLong(w, 6), 0);

  RotationMatrix m;
  // With z alone at full scale the quaternion is a half turn about z, which negates x and y.
  QuaternionLongsToMatrix(0, 0, 0, 2147483647, &m);
  const double diag[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], diag[i], 1e-9) << i;

  // A turn of 30 degrees about z goes to a quaternion and back.
  double a = 30 / kDegreesPerRadian;
  RotationMatrix rz;
  // Just the four entries that differ from the identity are set; the others keep their defaults.
  rz.m[0] = std::cos(a);
  rz.m[1] = std::sin(a);
  rz.m[3] = -std::sin(a);
  rz.m[4] = std::cos(a);
  StoreMatrixAsQuaternion(0, rz, w);
  RotationMatrix back;
  ElementQuaternionToMatrix(0, w, &back);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.m[i], rz.m[i], 1e-8) << i;

  // Half turns have w = 0: the sign rules make x (or y) positive.
  RotationMatrix half_x;
  half_x.m[4] = -1;
  half_x.m[8] = -1;
  double q[4];
  // q and -q describe the same rotation, so with w = 0 a sign rule is needed to make the result
  // unique.
  MatrixToQuaternion(half_x, q);
  EXPECT_EQ(q[0], 0);
  EXPECT_NEAR(q[1], 1, 1e-12);
  EXPECT_EQ(q[2], 0);
  EXPECT_EQ(q[3], 0);
}

TEST(FieldCodecs, CellTransform2d) {
  uint16_t e[42] = {};
  auto set = [&](int32_t t11, int32_t t12, int32_t t21, int32_t t22) {
    SetElementLong(e, 34, t11);
    SetElementLong(e, 36, t12);
    SetElementLong(e, 38, t21);
    SetElementLong(e, 40, t22);
  };
  // The start values differ from the expected results, so an output left unwritten would fail the
  // first checks.
  double angle = -1, sx = 0, sy = 0;
  set(214748, 0, 0, 214748);
  DecodeCellTransform2d(e, &angle, &sx, &sy);
  EXPECT_EQ(angle, 0.0);
  EXPECT_NEAR(sx, 1.0, 1e-5);
  EXPECT_NEAR(sy, 1.0, 1e-5);

  set(0, -214748, 214748, 0);
  DecodeCellTransform2d(e, &angle, &sx, &sy);
  EXPECT_NEAR(angle, 90.0, 1e-9);
  EXPECT_NEAR(sx, 1.0, 1e-5);
  EXPECT_NEAR(sy, 1.0, 1e-5);

  set(-214748, 0, 0, -214748);
  DecodeCellTransform2d(e, &angle, nullptr, nullptr);  // outputs are optional
  EXPECT_NEAR(angle, 180.0, 1e-9);
}

}  // namespace
}  // namespace krt
