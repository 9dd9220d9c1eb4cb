/*
 * Checks what a cursor position becomes as a stored data point when the precision-input locks, the
 * axis lock or a tentative point act on it, and how the point buffer is read and written. The
 * tests tick dialog fields or change settings, add a previous point where a lock measures from
 * one, then call Take, which sends the cursor through ApplyPrecisionInputLocks and reads back the
 * newest point. Buffer, dialog fields and settings keep their contents between the steps of a
 * test, so the order of the steps matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/precision_input.h"
#include "engine/geometry/angle_text.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_engine.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace krt {

// Stands in krt and not in the unnamed namespace because EXPECT_EQ finds it by argument-dependent
// lookup. The comparison is exact, so computed coordinates are checked with EXPECT_NEAR instead.
inline bool operator==(const Point3d& a, const Point3d& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
// GoogleTest finds this by the same lookup and prints the coordinates when a comparison fails.
inline void PrintTo(const Point3d& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ", " << p.z << ")"; }

namespace {

class DataPointLocks : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    test::DesignBuilder b;
    b.Line2d(0, 0, 100, 0);
    b.EndWord();
    const std::string path = b.WriteTo("locks.dgn");
    i_ = AllocateInstance();
    ASSERT_EQ(OpenInstance(i_, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), i_);
    r_ = GetInstanceRecord(i_);
    // With both ratios at 1 a typed master unit is one design unit, so "7" in a field means
    // coordinate 7.
    r_->Settings->SubUnitsPerMaster = 1;
    r_->Settings->UorsPerSubUnit = 1;
    ClearDataPoints();
  }
  // The point through the locks with the cursor at c (handed in as a given point).
  Point3d Take(Point3d c) {
    FileSettings* s = r_->Settings;
    // The casts cut off fractions, so a cursor has to be given in whole units within the 32-bit
    // range.
    s->GivenPoint = {static_cast<int32_t>(c.x), static_cast<int32_t>(c.y), static_cast<int32_t>(c.z)};
    s->GivenPointFlag = 1;
    ApplyPrecisionInputLocks(i_, 0, 0);
    Point3d p;
    // The new point goes to the end of the buffer, behind a previous point if the test added one.
    GetDataPoint(&p, GetDataPointCount() - 1);
    return p;
  }
  // The precision-input window, opened once.
  void Dialog() { ShowPrecDlgBox(DialogRequest{i_, &GetInstanceTable(), {}}); }
  void Check(int field, const std::string& text) {
    Dialog();
    SetPrecisionFieldChecked(field, true);
    SetPrecisionFieldText(field, text);
  }
  // Clearing the data points leaves ticks and texts alone, so a test that runs several cases
  // resets the fields here, or a lock of one case could act in the next.
  void ClearDialog() {
    Dialog();
    for (int f = 0; f < kPrecisionFields; ++f) {
      SetPrecisionFieldChecked(f, false);
      SetPrecisionFieldText(f, "");
    }
  }
  // An int rather than a bool, so that several fields can be added up and compared with 0 at once.
  static int Checked(int field) { return PrecisionFieldChecked(field) ? 1 : 0; }
  int i_ = 0;
  InstanceRecord* r_ = nullptr;
};

TEST_F(DataPointLocks, AxisLockSnapsTheDirectionToTheNearestAxis) {
  struct Case {
    double start, step, cursor_degrees, expected_degrees;
  };
  // A start of 370 acts as 10: with a step of 90 the axes lie at 10, 100, 190 and 280, and a
  // cursor at 12 goes to 10. Steps of 0 and -3 still snap, taking 30.4 to 30.
  for (const Case& c : {Case{0, 45, 44, 45}, Case{0, 0, 30.4, 30}, Case{0, -3, 30.4, 30},
                        Case{370, 90, 12, 10}, Case{10, 90, 12, 10}}) {
    SCOPED_TRACE(c.cursor_degrees);
    ClearDataPoints();
    r_->Settings->AxisLock = 1;
    r_->Settings->ActiveAxisStartAngle = c.start;
    r_->Settings->ActiveAxisIncrementAngle = c.step;
    // The axis runs through the previous point. With that at the origin, p alone gives the
    // direction and the length.
    AddDataPoint(i_, Point3d{0, 0, 0});
    const double a = c.cursor_degrees / 57.29577951308232;
    // A cursor 1000 units away, not on a whole unit: the given point is whole, so build it so.
    Point3d cursor{std::round(100000 * std::cos(a)), std::round(100000 * std::sin(a)), 0};
    Point3d p = Take(cursor);
    EXPECT_NEAR(std::atan2(p.y, p.x) * 57.29577951308232, c.expected_degrees, 1e-9);
    // Uses the angle of the rounded cursor, since rounding shifts it too far for the 1e-6
    // tolerance. For a cursor at 44 degrees and an axis at 45 the length is about 100000 * cos(1),
    // or 99985.
    const double along = std::hypot(cursor.x, cursor.y) *
                         std::cos((c.expected_degrees - std::atan2(cursor.y, cursor.x) * 57.29577951308232) /
                                  57.29577951308232);
    EXPECT_NEAR(std::hypot(p.x, p.y), along, 1e-6) << "the cursor projected on the axis";
  }
}

TEST_F(DataPointLocks, FirstPointAbsoluteLockHoldsOnce) {
  Check(kPrecX, "7");
  Check(kPrecY, "9");
  EXPECT_EQ(Take({100, 100, 0}), (Point3d{7, 9, 0}));
  EXPECT_EQ(Checked(kPrecX), 0);
  EXPECT_EQ(Checked(kPrecY), 0);

  // The first point unticked both fields, so they are ticked again for the single-point case.
  ClearDataPoints();
  r_->Pending.Kind = kPendingSinglePoint;
  Check(kPrecX, "7");
  Check(kPrecY, "9");
  EXPECT_EQ(Take({100, 100, 0}), (Point3d{7, 9, 0}));
  EXPECT_EQ(Checked(kPrecX), 1) << "a single-point command keeps the lock";
  EXPECT_EQ(Checked(kPrecY), 1);

  ClearDataPoints();
  r_->Pending.Kind = kPendingTwoPoints;
  r_->MasterKind = kKindDgn3d;
  // X and Y are still ticked with 7 and 9 from the single-point step, so only Z is added. The
  // two-point command then releases all three.
  Check(kPrecZ, "4");
  EXPECT_EQ(Take({100, 100, 0}), (Point3d{7, 9, 4}));
  EXPECT_EQ(Checked(kPrecX) + Checked(kPrecY) + Checked(kPrecZ), 0);
}

TEST_F(DataPointLocks, RelativeLocksFromTheLastPoint) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> checks;
    Point3d cursor, expected;
  };
  // A positive delta takes the cursor's side: 5 with the cursor at -3 gives -5. The distance case
  // stretches (3, 4), which is 5 long, to (6, 8). On the last point itself there is no direction,
  // so the point stays. An absolute y replaces only y afterwards, turning (6, 8) into (6, 2).
  const Case cases[] = {
      {"delta x negative, cursor right", {{kPrecDeltaX, "-5"}}, {3, 1, 0}, {-5, 1, 0}},
      {"delta x positive, cursor left", {{kPrecDeltaX, "5"}}, {-3, 1, 0}, {-5, 1, 0}},
      {"distance", {{kPrecDistance, "10"}}, {3, 4, 0}, {6, 8, 0}},
      {"angle and distance", {{kPrecAngle, "90"}, {kPrecDistance, "10"}}, {3, 4, 0}, {0, 10, 0}},
      {"distance on the last point", {{kPrecDistance, "10"}}, {0, 0, 0}, {0, 0, 0}},
      {"absolute y after the distance", {{kPrecDistance, "10"}, {kPrecY, "2"}}, {3, 4, 0}, {6, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearDataPoints();
    ClearDialog();
    for (auto [field, text] : c.checks) Check(field, text);
    AddDataPoint(i_, Point3d{0, 0, 0});
    Point3d p = Take(c.cursor);
    EXPECT_NEAR(p.x, c.expected.x, 1e-9);
    EXPECT_NEAR(p.y, c.expected.y, 1e-9);
    EXPECT_NEAR(p.z, c.expected.z, 1e-9);
  }
}

TEST_F(DataPointLocks, UncheckedFieldsShowTheValuesAndATentativePointWins) {
  Dialog();
  AddDataPoint(i_, Point3d{0, 0, 0});
  Take({3, 4, 0});
  const WorkingUnits u = FileWorkingUnits(i_);
  // From the origin to (3, 4) the distance is 5 and delta y is 4. The expected texts come from the
  // engine's own formatters, so the test doesn't depend on how they write a number.
  EXPECT_EQ(PrecisionFieldText(kPrecDistance), FormatDistance(u, 5, kDistanceColon));
  EXPECT_EQ(PrecisionFieldText(kPrecX), FormatDistance(u, 3, kDistanceColon));
  EXPECT_EQ(PrecisionFieldText(kPrecDeltaY), FormatDistance(u, 4, kDistanceColon));
  std::string angle;
  FormatAngle(i_, std::atan2(4, 3) * 57.29577951308232, &angle);
  EXPECT_EQ(PrecisionFieldText(kPrecAngle), angle);

  ClearDataPoints();
  Check(kPrecX, "7");
  // The tentative point beats both the cursor at (1, 1) and the ticked X field: x comes out as 50,
  // not 7.
  r_->Settings->TentativeState = kTentativePending;
  r_->Settings->TentativePoint = {50, 60, 0};
  EXPECT_EQ(Take({1, 1, 0}), (Point3d{50, 60, 0}));
  EXPECT_EQ(r_->Settings->TentativeState, kTentativeNone) << "the point consumed it";
}

// Serves by its address: the test below puts it in the Motion slot and looks for the same pointer
// afterwards.
int MotionHandler(ToolEvent&) { return 0; }

TEST_F(DataPointLocks, VariantsRestoreTheTentativeStateAndMotionSlot) {
  FileSettings* s = r_->Settings;
  s->TentativePoint = {50, 60, 0};
  s->TentativeState = kTentativePending;
  r_->ToolStatus.Slots.Motion = MotionHandler;
  // Each of the three calls appends one point and starts from the tentative state the one before
  // left. The first two must leave it pending, and the last one uses it up.
  ApplyDynamicPoint(i_, 0, 0);
  EXPECT_EQ(s->TentativeState, kTentativePending);
  Point3d p;
  GetDataPoint(&p, 0);
  EXPECT_NE(p, (Point3d{50, 60, 0})) << "a dynamic point leaves the snap alone";
  ApplyPointKeepTentative(i_, 0, 0);
  GetDataPoint(&p, 1);
  EXPECT_EQ(p, (Point3d{50, 60, 0}));
  EXPECT_EQ(s->TentativeState, kTentativePending) << "used, still pending";
  ApplyPointWithoutMotion(i_, 0, 0);
  EXPECT_EQ(r_->ToolStatus.Slots.Motion, &MotionHandler);
  EXPECT_EQ(s->TentativeState, kTentativeNone);
}

TEST_F(DataPointLocks, BufferAccessors) {
  AddDataPoint(i_, Point3d{1, 2, 3});
  // With one point there is no second to keep, and the buffer stays as it is.
  KeepSecondDataPoint();
  EXPECT_EQ(GetDataPointCount(), 1);
  Point3d p;
  ASSERT_EQ(GetDataPoint(&p, 0), 0);
  EXPECT_EQ(p, (Point3d{1, 2, 3}));
  EXPECT_EQ(SetDataPoint(1, 0, 0, 0), kDataPointOutOfRange) << "at the count";
  EXPECT_EQ(SetDataPoint(0, 4, 5, 6), 0);
  // The flags words grow with the points past their first 103.
  for (int i = 1; i < 200; ++i) AppendDataPoint2d(i, i);
  SetDataPointFlag(150, 0xABCD);
  std::vector<FlaggedDataPoint> out(200);
  int count = 0;
  // A last argument of 0 returns all 200 points, so the output needs room for the whole buffer.
  // The later call passes 2, the size of its vector.
  GetDataPointsWithFlags(out.data(), &count, 0);
  EXPECT_EQ(count, 200);
  EXPECT_EQ(out[150].Flags, 0xABCDu);
  EXPECT_EQ(out[150].Point, (Point3d{150, 150, 0}));
  std::vector<Point3d> two(2);
  GetDataPoints(two.data(), &count, 2);
  EXPECT_EQ(two[0], (Point3d{4, 5, 6}));
}

}  // namespace
}  // namespace krt
