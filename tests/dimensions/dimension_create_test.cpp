/*
 * Builds dimension elements from data points and checks the words that come out. The order of the
 * points matters: a linear dimension takes the first point, a point that places the dimension
 * line, then the further points to measure; an angular one takes the first leg, the radius, the
 * vertex and the second leg. CreateLinear and CreateAngular combine them with the design's
 * settings and the given attributes and put the element into an ElementChain. The tests read it
 * from there and take measured values from the handler. A refusal gives -1 and leaves the chain
 * empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/data_points.h"
#include "tests/dimensions/dimension_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace w = dimension_word;

constexpr double kHeight = 6;
constexpr double kPi = 3.14159265358979323846;

class DimensionCreate : public test::DimensionFixture {
 protected:
  void SetUp() override {
    DimensionFixture::SetUp();
    FileSettings* s = Record()->Settings;
    s->DimensionKind = 1;
    s->DimensionWords[0] = 0;
    DimensionSettingsRecord& d = s->Dimensions;
    // The sizes that follow are factors of the text height. With a height of 6 the extension
    // offset 0.5 is stored as 3 and the terminator width 1 as 6. Clearing the record first keeps
    // other settings out of the expected numbers.
    d = DimensionSettingsRecord{};
    d.DimExtensionOffset = 0.5;
    d.DimExtensionExtension = 0.5;
    d.DimTextMargin = 0.5;
    d.DimMinimumLeader = 2;
    d.DimTerminatorsWidth = 1;
    d.DimTerminatorsHeight = 0.5;
    attributes_ = Active();
    attributes_.TextHeight = attributes_.TextWidth = kHeight;
    attributes_.Level = 5;
  }
  std::vector<FlaggedDataPoint> Data(std::initializer_list<Point3d> points) {
    std::vector<FlaggedDataPoint> out;
    for (const Point3d& p : points) out.push_back({p, 1});
    return out;
  }
  // Builds with the handler kept for its measured fields; the new element's words.
  int Create(DimensionElement& d, const std::vector<FlaggedDataPoint>& data, int mode = 0,
             bool angular = false) {
    return angular ? d.CreateAngular(data.data(), static_cast<int>(data.size()), attributes_, &chain_, mode)
                   : d.CreateLinear(data.data(), static_cast<int>(data.size()), attributes_, &chain_, mode);
  }
  // Point and Long use this result unchecked, so call them only after a successful Create. When a
  // test builds several elements into the chain, this gives the latest one.
  const uint16_t* Element() { return chain_.Count > 0 ? LinkElement(&chain_) : nullptr; }
  const uint16_t* Point(int k) { return Element() + w::kFirstPoint + w::kPointWords * k; }
  int32_t Long(int word) { return GetElementLongLowFirst(Element(), word); }
  ElementAttributes attributes_;
  ElementChain chain_;
};

TEST_F(DimensionCreate, AViewAlignedLinearDimension) {
  DimensionElement d(kInstance);
  // The second data point only places the line and becomes offset 10 on point 0. The first and the
  // third are measured, 50 apart.
  ASSERT_EQ(Create(d, Data({{0, 0, 0}, {0, 10, 0}, {50, 0, 0}})), 0);
  const uint16_t* e = Element();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0], 0x2100 + 5);
  // An element has 68 words plus 10 per point, 88 for two, and word 1 leaves out the first two.
  // Word 15 counts from word 16, so 16 + 72 = 88 is the element's end.
  EXPECT_EQ(e[1], 86);
  EXPECT_EQ(e[15], 72);
  EXPECT_EQ(e[16], 0x0203);
  EXPECT_EQ(GetElementDouble(e, 18), 1.0);
  EXPECT_EQ(e[22], 0);
  EXPECT_EQ(e[23], 0x0106);
  EXPECT_EQ(e[24], 0x0200);
  EXPECT_EQ(e[35], 0x10A1);
  EXPECT_EQ(e[58], 1);
  EXPECT_EQ(e[59], 0);
  EXPECT_EQ(Long(w::kTextHeight), 6);
  EXPECT_EQ(Long(w::kWitnessOffset), 3) << "half a text height";
  EXPECT_EQ(Long(w::kWitnessOffset + 10), 6) << "the terminator width";
  // Orientation 0: the direction of 90 degrees snaps to the identity.
  EXPECT_EQ(Long(w::kRotation), 2147483647);
  EXPECT_EQ(Long(w::kRotation + 2), 0);
  EXPECT_EQ(Long(w::kRotation + 4), 0);
  EXPECT_EQ(Long(w::kRotation + 6), 2147483647);
  EXPECT_EQ(LoadPointOffset(Point(0)), 10);
  EXPECT_EQ(Point(0)[8], 0xFFFF);
  EXPECT_EQ(Point(0)[9], 0x0080);
  EXPECT_EQ(LoadPointX(Point(1)), 50);
  EXPECT_EQ(Point(1)[9], 0);
  // The text centred in its dimension of 50.
  ASSERT_DOUBLE_EQ(d.dimensionValues[1], 50);
  ASSERT_GT(d.textWidths[1], 0);
  // Half of 50 is 25, less half the text width and half the margin, cut to a whole number. The 2.0
  // keeps the half of an odd margin.
  EXPECT_EQ(LoadPointOffset(Point(1)), static_cast<int32_t>(25 - d.textWidths[1] / 2 - d.textMargin / 2.0));
  EXPECT_EQ(d.measureOnly, 0);
  // The range holds the points and reaches across every z.
  EXPECT_LE(GetElementRangeValue(e, 2), 0);
  EXPECT_GE(GetElementRangeValue(e, 8), 50);
}

TEST_F(DimensionCreate, OrientationByTheOffsetsDirection) {
  // The orientation is the offset's direction minus 90 degrees, moved to the nearest right angle:
  // 200 - 90 = 110 goes to 90, and 0 - 90 = -90 is 270. The halfway directions 45 and 135 both go
  // to 0.
  const struct {
    double degrees;
    double orientation;
  } cases[] = {{0, 270}, {45, 0}, {90, 0}, {135, 0}, {136, 90}, {200, 90}, {300, 180}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    const double r = c.degrees * kPi / 180;
    DimensionElement d(kInstance);
    ASSERT_EQ(Create(d, Data({{0, 0, 0}, {1000 * std::cos(r), 1000 * std::sin(r), 0}, {5000, 7000, 0}})), 0);
    const double o = c.orientation * kPi / 180;
    // Cosine and sine are stored as whole numbers with 2147483647 for 1.0. The cut drops the tiny
    // remainder that cos(270 degrees) leaves in floating point.
    EXPECT_EQ(Long(w::kRotation), static_cast<int32_t>(std::cos(o) * 2147483647.0));
    EXPECT_EQ(Long(w::kRotation + 4), static_cast<int32_t>(std::sin(o) * 2147483647.0));
  }
}

TEST_F(DimensionCreate, SettingsThatReachTheWords) {
  FileSettings* s = Record()->Settings;
  {
    SCOPED_TRACE("stacked");
    s->DimensionKind = 4;
    DimensionElement d(kInstance);
    ASSERT_EQ(Create(d, Data({{0, 0, 0}, {0, 10, 0}, {50, 0, 0}, {90, 0, 0}})), 0);
    EXPECT_EQ(Element()[23], 0x0406);
    EXPECT_TRUE(Element()[56] & 0x8000);
    // The settings belong to the instance and outlast this block, so the kind goes back to linear
    // for the next one.
    s->DimensionKind = 1;
  }
  {
    SCOPED_TRACE("metric, primary accuracy 3");
    s->Dimensions.DimMetricPrimary = 1;
    s->Dimensions.DimPrimaryAccuracy = 3;
    s->DimensionWords[0] = 0x0008;
    DimensionElement d(kInstance);
    ASSERT_EQ(Create(d, Data({{0, 0, 0}, {0, 10, 0}, {50, 0, 0}})), 0);
    // Row 3 is code 0x84 and goes into the high byte because metric is primary. The low byte keeps
    // the 0x08 from DimensionWords.
    EXPECT_EQ(Element()[34], 0x8408);
    EXPECT_TRUE(Element()[54] & 1 << 5);
  }
}

TEST_F(DimensionCreate, TextLocationsOfTheSemiAutomaticMode) {
  // Points 0, 2 and 4, the text of point 2 at 3 below the line through point 0 along the offset.
  DimensionElement d(kInstance);
  // In mode 1 a measured point may be followed by the location of its text; the last point here
  // has none.
  ASSERT_EQ(Create(d, Data({{0, 0, 0}, {0, 10, 0}, {40, 0, 0}, {3, 20, 0}, {100, 0, 0}}), 1), 0);
  EXPECT_EQ(Element()[24], 0x0300);
  // The line runs up from point 0: the text location at x = 3 lies on its negative side.
  EXPECT_EQ(LoadPointOffset(Point(1)), 3);
  EXPECT_EQ(LoadPointOffset(Point(2)), 30) << "no text location: half the distance";
}

TEST_F(DimensionCreate, AnAngularDimensionAboutItsVertex) {
  Record()->Settings->DimensionKind = 5;
  Record()->Settings->AngleAccuracy = 2;
  DimensionElement d(kInstance);
  // On the first leg, the radius, the vertex at the origin, the end of the second leg.
  ASSERT_EQ(Create(d, Data({{100, 0, 0}, {60, 5, 0}, {0, 0, 0}, {0, 100, 0}}), 0, true), 0);
  const uint16_t* e = Element();
  EXPECT_EQ(e[23], 0x0506);
  EXPECT_EQ(e[24], 0x0300);
  EXPECT_EQ(e[34], 0x8802);
  EXPECT_EQ(LoadPointX(Point(0)), 0) << "the vertex is point 0";
  EXPECT_EQ(LoadPointX(Point(1)), 100);
  EXPECT_EQ(LoadPointOffset(Point(0)), 0);
  // The radius point (60, 5) meets the first leg at x = 60, and 60 - 100 = -40 from the leg's own
  // point. Its y of 5 does not enter the radius.
  EXPECT_EQ(LoadPointOffset(Point(1)), -40) << "the arc starts at the foot of the radius point";
  // A quarter circle of radius 60: the text at half its length.
  EXPECT_NEAR(d.elementLengths[1], 60 * kPi / 2, 1e-9);
  // Half of 94.2 is 47.1, stored as 47.
  EXPECT_EQ(LoadPointOffset(Point(2)), static_cast<int32_t>(60 * kPi / 4));
}

TEST_F(DimensionCreate, RefusalsBuildNothing) {
  {
    SCOPED_TRACE("an angle needs three dimension points");
    Record()->Settings->DimensionKind = 5;
    DimensionElement d(kInstance);
    // The radius point is no dimension point, so these three data points leave only two.
    EXPECT_EQ(Create(d, Data({{100, 0, 0}, {60, 5, 0}, {0, 0, 0}}), 0, true), -1);
    EXPECT_EQ(chain_.Count, 0);
    Record()->Settings->DimensionKind = 1;
  }
  {
    SCOPED_TRACE("more points than one element holds");
    std::vector<FlaggedDataPoint> many = Data({{0, 0, 0}, {0, 10, 0}});
    // With the first point this makes one dimension point too many, as the offset point does not
    // count. The first point added repeats (0, 0), so a zero length is no reason to refuse once
    // the count fits.
    for (int i = 0; i < kMaxCreatedDimensionPoints; ++i) many.push_back({{10.0 * i, 0, 0}, 1});
    DimensionElement d(kInstance);
    EXPECT_EQ(Create(d, many), -1);
    EXPECT_EQ(chain_.Count, 0);
    many.pop_back();
    EXPECT_EQ(Create(d, many), 0);
    EXPECT_EQ(Element()[24] >> 8, kMaxCreatedDimensionPoints);
    EXPECT_EQ(Element()[1] + 2, 68 + 10 * kMaxCreatedDimensionPoints);
  }
}

TEST_F(DimensionCreate, AReadOnlyDesignRefusesTheWriteAndLeavesTheChain) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/smalltest.dgn");
  const int other = AllocateInstance();
  ASSERT_EQ(OpenInstance(other, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), other);
  ASSERT_EQ(PrepareActiveDesign(other), 0);
  chain_.Count = 0;
  const std::vector<FlaggedDataPoint> data = Data({{0, 0, 0}, {0, 10, 0}, {50, 0, 0}});
  DimensionElement d(other);
  EXPECT_EQ(d.CreateLinear(data.data(), 3, attributes_, &chain_, 0), -1);
  EXPECT_EQ(chain_.Count, 0);
  EXPECT_EQ(BufferWords(&chain_), nullptr) << "nothing was built into it";
}

TEST_F(DimensionCreate, A3dDesignStoresItsOrientationAsAQuaternion) {
  test::DesignBuilder b(true);
  b.WorkingUnits(1, 1, "mu", "su");
  b.HeaderWord(607, 0x40);
  b.EndWord();
  const std::string path = b.WriteTo("create3d.dgn");
  const int solid = AllocateInstance();
  ASSERT_EQ(OpenInstance(solid, path.c_str(), kKindDgn3d, 0, kFileModeReadWrite, nullptr), solid);
  ASSERT_EQ(PrepareActiveDesign(solid), 0);
  FileSettings* s = GetInstanceRecord(solid)->Settings;
  s->DimensionKind = 1;
  // The size factors belong to each design's settings, so this one gets a copy of the fixture's.
  s->Dimensions = Record()->Settings->Dimensions;
  // An offset at 200 degrees: the view-aligned orientation of 90.
  const std::vector<FlaggedDataPoint> data =
      Data({{0, 0, 0}, {-1000 * std::cos(20 * kPi / 180), -1000 * std::sin(20 * kPi / 180), 0}, {0, 80, 0}});
  DimensionElement d(solid);
  ASSERT_EQ(d.CreateLinear(data.data(), 3, attributes_, &chain_, 0), 0);
  DimensionElement back(solid);
  // Parsing the stored words turns the quaternion back into a matrix; the tolerance below allows
  // for rounding on the way.
  back.Parse(kKindDgn3d, ViewOfWords(LinkElement(&chain_)), nullptr);
  // The x axis of the dimension points along y.
  EXPECT_NEAR(back.rotation.m[0], 0, 1e-6);
  EXPECT_NEAR(back.rotation.m[3], 1, 1e-6);
  EXPECT_NEAR(back.rotation.m[8], 1, 1e-6);
  EXPECT_DOUBLE_EQ(d.dimensionValues[1], 80);
}

}  // namespace
}  // namespace krt
