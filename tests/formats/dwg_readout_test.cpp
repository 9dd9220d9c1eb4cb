// What the tools say of a drawing: the coordinate readout in the drawing's own linear units, and
// the name of its lightweight polylines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/formats/dwg_document.h"
#include "engine/tools/tool_engine.h"
#include "tests/formats/dwg_fixtures.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::Groups;
using test::operator+;

// Writes a small DXF that serves both the readout cases and the naming test: a header with the
// version and the two unit variables, then one open polyline of two vertices from (0, 0) to (10,
// 0). Changing the entity affects both.
std::string WithUnits(int lunits, int luprec) {
  const Groups header = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"},
                         {9, "$LUNITS"}, {70, std::to_string(lunits)}, {9, "$LUPREC"}, {70, std::to_string(luprec)},
                         {0, "ENDSEC"}};
  const Groups entities = {{0, "SECTION"}, {2, "ENTITIES"}, {0, "LWPOLYLINE"}, {5, "20"}, {8, "0"},
                           {90, "2"},      {70, "0"},      {10, "0"},          {20, "0"}, {10, "10"},
                           {20, "0"},      {0, "ENDSEC"},  {0, "EOF"}};
  return test::Dxf(header + entities);
}

struct ReadoutCase {
  int lunits, luprec;
  double x, y, z;
  const char* text;
};

class DrawingViewNavigation : public test::DwgDocumentTest, public ::testing::WithParamInterface<ReadoutCase> {};

TEST_P(DrawingViewNavigation, TheReadoutSpeaksTheDrawingsUnits) {
  const ReadoutCase c = GetParam();
  const std::string path = test::WriteScratchFile("units.dxf", WithUnits(c.lunits, c.luprec));
  ASSERT_NE(Loaded(path), nullptr);
  std::string text;
  // The call gets an instance number and bare coordinates, so the units can come only from the
  // drawing loaded just before.
  FormatPointText(1, c.x, c.y, c.z, &text);
  EXPECT_EQ(text, c.text);
}

// In the feet-and-inches rows one unit is an inch: 75 is 6 * 12 + 3, hence 6'-3", and -13.5 is one
// foot and 1 1/2 inches under a single leading sign. 0.125 at two places is an exact tie and comes
// out as 0.12, not 0.13.
INSTANTIATE_TEST_SUITE_P(Units, DrawingViewNavigation,
                         ::testing::Values(ReadoutCase{2, 4, 75, 75, 0, "75.0000 75.0000 0.0000"},
                                           ReadoutCase{2, 2, -12.5, 0.125, 3, "-12.50 0.12 3.00"},
                                           ReadoutCase{1, 4, 75, -0.25, 0, "7.5000E+01 -2.5000E-01 0.0000E+00"},
                                           ReadoutCase{3, 4, 75, 75, 0, "6'-3.0000\" 6'-3.0000\" 0.0000\""},
                                           ReadoutCase{4, 4, 75, -13.5, 0, "6'-3\" -1'-1 1/2\" 0\""},
                                           ReadoutCase{5, 4, 75, 2.5, 0, "75 2 1/2 0"}));

class DrawingEngineRoads : public test::DwgDocumentTest {};

TEST_F(DrawingEngineRoads, ALightweightPolylineIsNamedSo) {
  const std::string path = test::WriteScratchFile("lw.dxf", WithUnits(2, 4));
  DwgDocument* d = Loaded(path);
  ASSERT_NE(d, nullptr);
  ASSERT_GT(d->polyline_type, 0);
  std::string name;
  // Starts at a value no answer uses, so the 0 expected below proves that the call wrote it.
  int vertices = -1;
  GetElementTypeName(1, kKindDwg, d->polyline_type, &name, &vertices);
  EXPECT_EQ(name, "Lightweight Polyline");
  EXPECT_EQ(vertices, 0);
  // Another drawing-made code has no name.
  GetElementTypeName(1, kKindDwg, d->polyline_type + 1, &name, &vertices);
  // The string still held the first call's name, so an empty one shows that an unknown code
  // overwrites it.
  EXPECT_EQ(name, "");
  EXPECT_EQ(vertices, 1);
}

}  // namespace
}  // namespace krt
