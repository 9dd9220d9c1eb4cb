// V8 shared cells read as the sample holds them: the definition and instance records' names,
// origin and transform, the definition's components drawn through the instance, and crafted
// tables that must stop; and V8 multi-lines read as far as the sample shows them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/display/shared_cell_element.h"
#include "tests/formats/v8_element_fixtures.h"
#include "tests/support/primitive_trace.h"

namespace krt {
namespace {

using test::V8RecordBuilder;

constexpr uint16_t kComponent = 0x5000;

// An instance (35) or definition (34) of the name: its transform's diagonal and its origin.
V8RecordBuilder CellRecord(uint16_t type, const std::string& name, double scale, double x, double y, double z = 0) {
  V8RecordBuilder b = test::GraphicRecord(type, 256);
  b.U16(2, type == 34 ? 0x3400 : 0x1000);
  b.F64s(160, {scale, 0, 0, 0, scale, 0, 0, 0, scale}).F64s(232, {x, y, z});
  return b.Linkage(1, name, true);
}

// An ellipse component of axes a about (x, y), in the 3D layout as the sample's is.
std::string Ellipse3d(double a, double x, double y) {
  V8RecordBuilder b = test::GraphicRecord(15, 176);
  b.U16(2, kComponent).U16(40, kV8ThreeDProperty).F64s(104, {a, a, 1, 0, 0, 0, x, y, 0});
  return b.Bytes();
}

class V8SharedCells : public test::V8ElementTest {
 protected:
  std::vector<test::TracedPrimitive> Draw() {
    test::PrimitiveTrace trace;
    record_->AttachedFiles->V8->DrawAll(record_->AttachedFiles);
    return trace.Log();
  }
  // The box of the ink drawn on the canvas: left, top, right, bottom.
  std::array<int, 4> InkBox() const {
    std::array<int, 4> box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (auto [x, y] : canvas_.Inked()) {
      box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
      box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
    }
    return box;
  }
};

TEST_F(V8SharedCells, TheSamplesInstanceCarriesItsDefinitionIntoItsOwnRange) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  V8File* v8 = OpenDesign(sample);
  ASSERT_NE(v8, nullptr);
  ASSERT_NE(v8->SharedCellDefinitions(), nullptr);
  // The definition is listed by its linkage's name, found whatever the case.
  const SharedCellDefinitionNode* definition = v8->SharedCellDefinitions()->Find("NAMED DEFINITION", nullptr);
  ASSERT_NE(definition, nullptr);
  EXPECT_EQ(definition->FullName, "Named definition");
  EXPECT_EQ(definition->Position, 12328 + 4);

  V8Record instance;
  ASSERT_TRUE(V8RecordAt(v8->Graphics().Data, v8->Graphics().Used, 10232, &instance));
  ASSERT_EQ(instance.Type(), 35);
  SharedCellElement cell(kInstance);
  ASSERT_EQ(cell.LoadInstanceFromMemory(instance.data, instance.size, nullptr, v8), 0);
  EXPECT_STREQ(cell.Name(), "Named definition");
  EXPECT_FALSE(cell.Invalid());
  double origin[3], transform[9];
  cell.GetOrigin(origin);
  cell.GetTransform(transform);
  // The listing's point (0, 1, 2) in UORs.
  EXPECT_EQ(std::vector<double>(origin, origin + 3), (std::vector<double>{0, 10000, 20000}));
  EXPECT_EQ(std::vector<double>(transform, transform + 9),
            (std::vector<double>{10000, 0, 0, 0, 10000, 0, 0, 0, 10000}));
  // The definition's one component, an ellipse of axes 1 about (0, 0, 0), carried through the
  // transform and origin fills the instance's own range block exactly.
  V8Record component;
  ASSERT_TRUE(V8RecordAt(v8->NameTable().data(), v8->NameTable().size(), 12636, &component));
  ASSERT_EQ(component.Type(), 15);
  ASSERT_TRUE(component.Flags() & kV8ComponentFlag);
  const double a = component.F64(104), b = component.F64(112);
  const double cx = component.F64(152), cy = component.F64(160), cz = component.F64(168);
  const double low[3] = {transform[0] * (cx - a) + origin[0], transform[4] * (cy - b) + origin[1],
                         transform[8] * cz + origin[2]};
  const double high[3] = {transform[0] * (cx + a) + origin[0], transform[4] * (cy + b) + origin[1],
                          transform[8] * cz + origin[2]};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(low[i], static_cast<double>(instance.I64(v8_field::kRangeLow + 8 * i))) << i;
    EXPECT_EQ(high[i] - low[i], static_cast<double>(instance.I64(v8_field::kRangeExtent + 8 * i))) << i;
  }
}

TEST_F(V8SharedCells, AnInstanceDrawsItsDefinitionThroughItsTransformOrNothingWithoutOne) {
  // Definition "Ring of stones", a name longer than the older records' 6 characters: a unit
  // circle about (0, 0); an instance at (50, 50) scaled 30; then one naming no definition.
  const std::vector<std::string> table = {CellRecord(34, "Ring of stones", 1, 0, 0).Bytes(), Ellipse3d(1, 0, 0),
                                          test::LevelDefinition(1, "one")};
  ASSERT_TRUE(OpenRecords({CellRecord(35, "RING OF STONES", 30, 50, 50).Bytes()}, 0, table));
  host_.Clear();
  const auto big = Draw();
  ASSERT_FALSE(big.empty());
  EXPECT_TRUE(host_.Texts("message").empty());
  const std::array<int, 4> box = InkBox();
  // (20, 20)-(80, 80) in design units, y down on the 100-pixel canvas.
  EXPECT_NEAR(box[0], 20, 1);
  EXPECT_NEAR(box[2], 80, 1);
  EXPECT_NEAR(box[1], 20, 1);
  EXPECT_NEAR(box[3], 80, 1);
  ReleaseViewPen(kInstance);
  CloseInstance(kInstance);
  ASSERT_TRUE(OpenRecords({CellRecord(35, "Ring of stone", 30, 50, 50).Bytes()}, 0, table));
  host_.Clear();
  EXPECT_TRUE(Draw().empty()) << "a name no definition has draws nothing";
  EXPECT_TRUE(host_.Texts("message").empty()) << "and says nothing";
}

TEST_F(V8SharedCells, CraftedDefinitionsStopAndNeverReadPastTheirTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  V8RecordBuilder self = CellRecord(35, "Loop", 1, 1, 1);
  self.U16(2, kComponent);
  V8RecordBuilder nan_instance = CellRecord(35, "Ring", 30, 50, 50);
  nan_instance.F64(160, nan);
  struct Case {
    const char* what;
    std::vector<std::string> table;
    std::string instance;
    bool draws;
  };
  const Case cases[] = {
      {"a definition holding an instance of itself",
       {CellRecord(34, "Loop", 1, 0, 0).Bytes(), Ellipse3d(10, 50, 50), self.Bytes()},
       CellRecord(35, "Loop", 1, 0, 0).Bytes(), true},
      {"a definition running to the end of the table", {CellRecord(34, "Ring", 1, 0, 0).Bytes(), Ellipse3d(1, 0, 0)},
       CellRecord(35, "Ring", 30, 50, 50).Bytes(), true},
      {"a transform holding NaN", {CellRecord(34, "Ring", 1, 0, 0).Bytes(), Ellipse3d(1, 0, 0)}, nan_instance.Bytes(),
       false},
      {"an instance too short for its origin", {CellRecord(34, "Ring", 1, 0, 0).Bytes(), Ellipse3d(1, 0, 0)},
       test::GraphicRecord(35, 200).Bytes(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenRecords({c.instance}, 0, c.table));
    EXPECT_EQ(!Draw().empty(), c.draws);
    ReleaseViewPen(kInstance);
    CloseInstance(kInstance);
    record_ = nullptr;
  }
}

// A multi-line record as the sample's: its point count at 124 and its first point at 256.
std::string MultiLine(uint16_t points) {
  V8RecordBuilder b = test::GraphicRecord(36, 296);
  return b.U16(124, points).F64s(256, {50, 50, 0}).Bytes();
}

using V8MultiLines = V8SharedCells;

TEST_F(V8MultiLines, OnePointDrawsNothingAndMorePointsAreNeverGuessedButCounted) {
  ASSERT_TRUE(OpenRecords({MultiLine(1), MultiLine(3), test::Line2d(10, 10, 90, 90).Bytes(), MultiLine(2)}));
  for (int drawing = 0; drawing < 2; ++drawing) {
    host_.Clear();
    EXPECT_EQ(Draw().size(), 1u) << "the line alone";
    EXPECT_EQ(host_.Texts("message"),
              std::vector<std::string>{"V8 multi-line profiles are not known: 2 multi-lines not drawn"});
  }
  ReleaseViewPen(kInstance);
  CloseInstance(kInstance);
  ASSERT_TRUE(OpenRecords({MultiLine(1)}));
  host_.Clear();
  EXPECT_TRUE(Draw().empty());
  EXPECT_TRUE(host_.Texts("message").empty());
}

TEST_F(V8MultiLines, TheSamplesMultiLineOfOnePointDrawsNothingAndIsNotCalledUnbuilt) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  V8File* v8 = OpenDesign(sample);
  ASSERT_NE(v8, nullptr);
  V8Record record;
  ASSERT_TRUE(V8RecordAt(v8->Graphics().Data, v8->Graphics().Used, 2536, &record));
  ASSERT_EQ(record.Type(), 36);
  ASSERT_EQ(record.size, 296u);
  // What the sample pins: one point, (0, 10,000, 20,000), the listing's (0, 1, 2).
  EXPECT_EQ(record.U16(124), 1);
  EXPECT_EQ(record.F64(256), 0);
  EXPECT_EQ(record.F64(264), 10000);
  EXPECT_EQ(record.F64(272), 20000);
  host_.Clear();
  Draw();
  for (const std::string& m : host_.Texts("message")) {
    EXPECT_EQ(m.find("not built"), std::string::npos) << m;
    EXPECT_EQ(m.find("multi-line"), std::string::npos) << m;
  }
  EXPECT_EQ(v8->UndrawnMultiLines(), 0);
}

}  // namespace
}  // namespace krt
