// V8 element records: the real sample's framing, component marks and arc, the extents walk,
// arc stroking, the 3D layout inside a 2D design, counts that do not fit, and the locate road
// that the plug-in does not have.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/engine_state.h"
#include "engine/display/display_list.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/point_list.h"
#include "tests/formats/v8_element_fixtures.h"

namespace krt {
namespace {

using test::V8RecordBuilder;

// Radians in one degree: multiplying by it turns degrees into radians, and dividing, as AngleOf
// does, turns radians back.
constexpr double kDegree = 1.0 / 57.29577951308232;

class V8Records : public test::V8ElementTest {};

// The angle of a stroked point of an arc about (ox, oy) with axes a and b, in degrees.
double AngleOf(const Point3d& p, double a, double b, double ox, double oy) {
  // Dividing the offsets by the axes undoes the ellipse's stretch, so the result is the arc's
  // parameter angle, not the direction seen from the centre. With axes 100 and 50 about (10, 20),
  // the point (96.6, 45) gives 0.866 and 0.5, so 30 degrees. atan2 answers within -180 to 180, so
  // expected angles must lie in that range.
  return std::atan2((p.y - oy) / b, (p.x - ox) / a) / kDegree;
}

TEST_F(V8Records, SampleRecordsFrameByTypeAndMarkTheirComponents) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v8/test_dgnv8.dgn");
  V8File* v8 = OpenDesign(path);
  ASSERT_TRUE(v8);
  std::map<int, int> types;
  int components = 0, headers = 0, property_bit = 0, records = 0;
  ForEachV8Record(v8->Graphics().Data, v8->Graphics().Used, [&](const V8Record& r) {
    ++records;
    ++types[r.Type()];
    // Component and header marks are compared as whole flag words, while the property bit is
    // counted separately. The sample has 23 components by flags and none by the bit, so code that
    // looked at the bit alone would miss them.
    components += r.Flags() == 0x5000;
    headers += r.Flags() == 0x3000;
    property_bit += (r.Properties() & kV8ComponentProperty) != 0;
    return true;
  });
  EXPECT_EQ(records, 58);
  // Keyed by record type; the counts add up to the 58 records above, so a record framed wrongly
  // shows up here as a strange or missing type.
  const std::map<int, int> expected = {{3, 17}, {6, 6}, {16, 5}, {17, 4}, {15, 3}, {12, 3}, {14, 3},
                                       {4, 2},  {7, 2}, {22, 2}, {11, 2}, {27, 2}, {21, 2}, {2, 2},
                                       {36, 1}, {35, 1}, {37, 1}};
  EXPECT_EQ(types, expected);
  EXPECT_EQ(components, 23);
  EXPECT_EQ(headers, 12);
  EXPECT_EQ(property_bit, 0);
}

TEST_F(V8Records, SampleArcDecodesAndStrokesAsTheListingGivesIt) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v8/test_dgnv8.dgn");
  V8File* v8 = OpenDesign(path);
  ASSERT_TRUE(v8);
  // With a null chain the decoder reads the record at this byte offset into the graphics buffer.
  v8->SetFoundRecord(3312);
  ASSERT_EQ(v8->DecodeElement(nullptr), 0);
  ElementAttributes a;
  ASSERT_EQ(v8->CopyAttributes(&a), 0);
  EXPECT_EQ(a.Type, 16);
  EXPECT_EQ(a.Level, 64);
  EXPECT_NEAR(a.StartAngle, 10, 1e-9);
  EXPECT_NEAR(a.SweepAngle, 180, 1e-9);
  EXPECT_DOUBLE_EQ(a.PrimaryAxis, 10000);
  EXPECT_DOUBLE_EQ(a.SecondaryAxis, 20000);
  EXPECT_DOUBLE_EQ(a.Origin.x, 0);
  EXPECT_DOUBLE_EQ(a.Origin.y, 10000);

  PointList list;
  // The second point lies at 14 degrees after a start at 10, so the step is 4 degrees: a sweep of
  // 180 takes 45 steps and gives 46 points.
  EXPECT_GT(v8->GetVertices(&list, nullptr), 40);
  ASSERT_GT(list.count(), 2);
  // The listing's first arc, in master units of 10,000 UORs.
  EXPECT_NEAR(list[0].x, 9848.07753012208, 1e-6);
  // At 10 degrees y is 10000 + 20000 * sin 10 = 13472.96; the last point, at 190 degrees, mirrors
  // it through the centre.
  EXPECT_NEAR(list[0].y, 13472.9635533386, 1e-6);
  EXPECT_NEAR(list[list.count() - 1].x, -9848.07753012208, 1e-6);
  EXPECT_NEAR(list[list.count() - 1].y, 6527.03644666141, 1e-6);
  EXPECT_NEAR(AngleOf(list[1], 10000, 20000, 0, 10000), 14, 1e-9);

  // A record that does not start at the offset is not decoded, and the attributes stay.
  v8->SetFoundRecord(3313);
  EXPECT_EQ(v8->DecodeElement(nullptr), -1);
  v8->SetFoundRecord(1 << 30);
  EXPECT_EQ(v8->DecodeElement(nullptr), -1);
  ASSERT_EQ(v8->CopyAttributes(&a), 0);
  EXPECT_EQ(a.Type, 16);
}

TEST_F(V8Records, ArcsStrokeFromTheirExactStartInStepsOfTheSweepsSign) {
  struct Case {
    double start, sweep;
    int n;
    std::vector<double> angles;  // of every stroked point
  };
  // A negative n is a step size in degrees, a positive n the number of equal steps. A sweep of -20
  // with n = -4 takes five steps down from 30 to 10, so six points; a sweep of 3 is shorter than
  // one step and yields just its two ends; 90 in 3 steps advances by 30.
  const Case cases[] = {
      {30, -20, -4, {30, 26, 22, 18, 14, 10}},
      {30, 3, -4, {30, 33}},
      {30, -3, -4, {30, 27}},
      {0, 90, 3, {0, 30, 60, 90}},
      // Steps under 1.1 degrees are evaluated exactly as well.
      {10.5, 2, 2, {10.5, 11.5, 12.5}},
  };
  ASSERT_TRUE(OpenRecords({}));
  V8File& v8 = *record_->AttachedFiles->V8;
  for (const Case& c : cases) {
    const std::string bytes = test::Arc2d(c.start, c.sweep, 100, 50, 10, 20).Bytes();
    // The record is built on a pointer into bytes, so that string has to outlive it.
    const V8Record r{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0};
    PointList list;
    v8.StrokeArc2d(r, c.n, &list);
    ASSERT_EQ(list.count(), static_cast<int>(c.angles.size())) << c.start << " " << c.sweep;
    for (int i = 0; i < list.count(); ++i)
      EXPECT_NEAR(AngleOf(list[i], 100, 50, 10, 20), c.angles[static_cast<size_t>(i)], 1e-9) << c.sweep << " " << i;
    // The ends are evaluated exactly.
    EXPECT_DOUBLE_EQ(list[0].x, 10 + 100 * std::cos(c.start * kDegree));
    // The last point must equal the value computed straight from start plus sweep, so rounding
    // gathered while stepping may not reach it.
    EXPECT_DOUBLE_EQ(list[list.count() - 1].y, 20 + 50 * std::sin((c.start + c.sweep) * kDegree));
  }
}

TEST_F(V8Records, ExtentsTakeTopLevelRecordsOnly) {
  // The header's range holds (0, 0)-(10, 10); its components lie far outside it.
  V8RecordBuilder header = test::GraphicRecord(14, 112);
  // The flags word marks a complex header, and the count at 104 matches the two records written
  // after it.
  header.U16(2, 0x3000).U32(104, 2);
  test::Range(header, 0, 0, 10, 10);
  V8RecordBuilder first = test::Line2d(-500, -500, 900, 900), second = test::Line2d(900, 900, -500, -500);
  test::Component(first);
  // The layout's own component bit counts as well.
  second.U16(40, kV8ComponentProperty);
  // This line carries no component mark. In the second design it stands where the header's count
  // of two would still claim it, yet it widens the range: a record's own mark decides, not the
  // count.
  V8RecordBuilder far = test::Line2d(50, 60, 70, 80);
  ASSERT_TRUE(OpenRecords({header.Bytes(), first.Bytes(), second.Bytes()}));
  ASSERT_EQ(record_->AttachedFiles->V8->ComputeExtents(), 0);
  // The order is low x, y, z, then high x, y, z; z stays 0 for these 2D records.
  const std::array<double, 6> header_range = {0, 0, 0, 10, 10, 0};
  EXPECT_EQ(record_->DesignRange, header_range);
  CloseInstance(kInstance);

  ASSERT_TRUE(OpenRecords({header.Bytes(), first.Bytes(), far.Bytes()}));
  ASSERT_EQ(record_->AttachedFiles->V8->ComputeExtents(), 0);
  // The union of (0, 0)-(10, 10) and (50, 60)-(70, 80).
  const std::array<double, 6> widened = {0, 0, 0, 70, 80, 0};
  EXPECT_EQ(record_->DesignRange, widened);
}

TEST_F(V8Records, AnEmptyGraphicsBufferLeavesTheRangeAndStillFits) {
  ASSERT_TRUE(OpenRecords({}));
  const std::array<double, 6> kept = {100, 200, 0, 300, 500, 0};
  record_->DesignRange = kept;
  view_->PixelRect[0] = view_->PixelRect[1] = 0;
  view_->PixelRect[2] = view_->PixelRect[3] = 100;
  // A value no fit to the kept range could give, so the checks below fail if the view is left
  // untouched.
  view_->WindowArea[0] = view_->WindowArea[1] = -7;
  ASSERT_EQ(record_->AttachedFiles->V8->ComputeExtents(), 0);
  EXPECT_EQ(record_->DesignRange, kept);
  EXPECT_DOUBLE_EQ(view_->WindowArea[0], 100) << "the view is fitted to the range it kept";
  EXPECT_DOUBLE_EQ(view_->WindowArea[1], 200);
}

TEST_F(V8Records, ThreeDLayoutRecordsOfA2dDesignKeepTheirPlaces) {
  V8RecordBuilder shape = test::GraphicRecord(6, 112 + 3 * 24);
  // The bit in the word at 40 selects the 3D layout. Three vertices of three doubles take 72 bytes
  // from offset 112, which is why the record is 112 + 3 * 24 long.
  shape.U16(40, kV8ThreeDProperty).U32(104, 3).F64s(112, {0, 1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(OpenRecords({test::Line3d(0, 1, 2, 3, 4, 5).Bytes(), shape.Bytes(), test::Line2d(0, 1, 2, 3).Bytes()}));
  V8File& v8 = *record_->AttachedFiles->V8;
  EXPECT_EQ(v8.Kind(), kKindV8_2d);
  using Xyz = std::array<double, 3>;
  std::vector<std::vector<Xyz>> vertices;
  ForEachV8Record(v8.Graphics().Data, v8.Graphics().Used, [&](const V8Record& r) {
    PointList list;
    v8.AppendVertices(r.Type(), &list, r);
    std::vector<Xyz> points;
    for (int i = 0; i < list.count(); ++i) points.push_back({list[i].x, list[i].y, list[i].z});
    vertices.push_back(points);
    return true;
  });
  // Read with the 2D stride of two doubles, the shape would give (0, 1), (2, 3), (4, 5); the last
  // record really is 2D, and its z is filled with 0.
  const std::vector<std::vector<Xyz>> expected = {
      {{0, 1, 2}, {3, 4, 5}}, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}, {{0, 1, 0}, {2, 3, 0}}};
  EXPECT_EQ(vertices, expected);
}

TEST_F(V8Records, CountsThatDoNotFitTheirRecordGiveNoVertices) {
  V8RecordBuilder long_count = test::Vertices2d(4, {{0, 0}, {10, 10}});
  // Two 2D vertices fill 32 bytes, but a count of 3 needs 48. The expected answer is no vertices
  // at all, not the two that fit.
  long_count.U32(104, 3);
  V8RecordBuilder huge_count = test::Vertices2d(6, {{0, 0}, {10, 10}});
  // As a signed 32-bit number this count is -1, and 16 bytes times it wraps in 32 bits, so a size
  // check done in that width could be fooled.
  huge_count.U32(104, 0xFFFFFFFF);
  ASSERT_TRUE(OpenRecords({long_count.Bytes(), huge_count.Bytes()}));
  V8File& v8 = *record_->AttachedFiles->V8;
  const std::vector<int32_t> at = Offsets(v8);
  ASSERT_EQ(at.size(), 2u);
  for (int i : {0, 1}) {
    V8Record r;
    // Framing still succeeds: the bad count spoils the vertices, not the walk from record to
    // record.
    ASSERT_TRUE(V8RecordAt(v8.Graphics().Data, v8.Graphics().Used, static_cast<size_t>(at[static_cast<size_t>(i)]), &r));
    PointList list;
    v8.AppendVertices(r.Type(), &list, r);
    EXPECT_EQ(list.count(), 0) << i;
  }
}

TEST_F(V8Records, ALocatedRecordBecomesTheCurrentElement) {
  // An arc of the sample's form a thousand times smaller, behind a line far from it: its top
  // (50, 60) is the pixel (50, 40).
  V8File* v8 = OpenRecords({test::Line2d(0, 0, 10, 0).Bytes(), test::Arc2d(10, 180, 10, 20, 50, 40).Bytes()});
  ASSERT_TRUE(v8);
  const int32_t arc_offset = Offsets(*v8)[1];
  view_->Display = new DisplayList(kInstance);
  // The drawing is recorded first so that Locate has a display list to work from; the two marks
  // checked below match the two records drawn.
  view_->Display->BeginRecording(view_, false);
  view_->DisplayListState = 1;
  v8->DrawAll(record_->AttachedFiles);
  view_->DisplayListState = 2;
  view_->Display->EndRecording(view_);
  EXPECT_EQ(view_->Display->MarkCount(), 2);
  canvas_.Clear();
  record_->ActiveKind = kKindV8_2d;
  ASSERT_EQ(v8->Locate(50, 40, record_->AttachedFiles), 0);
  EXPECT_EQ(v8->FoundRecord(), arc_offset);
  CurrentElement* current = FileCurrentElement(record_);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->Attributes().Type, 16);
  EXPECT_NEAR(current->Attributes().SweepAngle, 180, 1e-9);
  EXPECT_DOUBLE_EQ(current->Attributes().SecondaryAxis, 20);
  const Point3d* points = nullptr;
  EXPECT_GT(current->GetVertices(&points, 0), 40);
  ASSERT_TRUE(points);
  EXPECT_NEAR(points[0].x, 50 + 9.84807753012208, 1e-9);

  // Far from every line nothing is found and the current element stays.
  EXPECT_EQ(v8->Locate(99, 99, record_->AttachedFiles), -1);
  // A miss returns -1 without clearing the earlier hit, so the highlight calls below still have an
  // element to work on.
  EXPECT_EQ(v8->FoundRecord(), arc_offset);
  EXPECT_EQ(v8->LocateOther(), -1);
  EXPECT_EQ(v8->Highlight(), 0);
  EXPECT_EQ(current->Highlight(-1, 1), 0);
}

TEST_F(V8Records, ThePlugInHasNoV8LocateAndDecodesChainsOnly) {
  ASSERT_TRUE(OpenRecords({test::Arc2d(0, 90, 10, 10, 50, 50).Bytes()}));
  V8File& v8 = *record_->AttachedFiles->V8;
  host_.SetRunsInPlugin(true);
  view_->Display = new DisplayList(kInstance);
  view_->Display->BeginRecording(view_, false);
  v8.DrawAll(record_->AttachedFiles);
  view_->Display->EndRecording(view_);
  // The point (60, 50) is the arc's own start, 10 to the right of its centre, so the -1 comes from
  // plug-in mode and not from a miss.
  EXPECT_EQ(v8.Locate(60, 50, record_->AttachedFiles), -1);
  // Offset 0 is where the arc's record begins, so this offset is valid and is still refused
  // without a chain.
  v8.SetFoundRecord(0);
  EXPECT_EQ(v8.DecodeElement(nullptr), -1);

  const std::string bytes = test::Arc2d(0, 45, 10, 10, 5, 5).Bytes();
  ElementChain chain;
  // The record sits two bytes into the chain's buffer, hence the extra capacity and the shifted
  // copy; make_unique leaves those two bytes zero.
  chain.Buffer.Capacity = static_cast<int32_t>(bytes.size() + 2);
  chain.Buffer.Bytes = std::make_unique<uint8_t[]>(bytes.size() + 2);
  std::memcpy(chain.Buffer.Bytes.get() + 2, bytes.data(), bytes.size());
  chain.Count = 1;
  SetChainFileKind(chain, kKindV8_2d);
  ASSERT_EQ(v8.DecodeElement(&chain), 0);
  ElementAttributes a;
  v8.CopyAttributes(&a);
  EXPECT_EQ(a.Type, 16);
  // The chain's arc sweeps 45 degrees and the file's 90, which shows that the chain was decoded.
  EXPECT_NEAR(a.SweepAngle, 45, 1e-9);
  host_.SetRunsInPlugin(false);
}

}  // namespace
}  // namespace krt
