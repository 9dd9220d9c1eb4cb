/*
 * Drives the cell and dimension placement tools with starts, cursor moves, clicks and resets, and
 * checks the elements on disk, the messages and the tool's slots. For most cell tests
 * OpenWithLibrary opens a design at an empty area, attaches a library of two cells to the file's
 * settings and names the active cell, which the tools then take from there. Other tests place by
 * point without a tool, or send a data point with no motion before it. The dimension tests follow
 * the points the tool collects, which reach the disk only on the closing reset.
 */
#include "engine/tools/cell_tools.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/not_built.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/data_points.h"
#include "engine/tools/dimension_placement.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/undo_journal.h"
#include "tests/support/cell_library.h"
#include "tests/tools/disk_elements.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

using test::XY;

class CellDimensionPlacement : public test::PlacementTest {
 protected:
  // A library is held once the design names one.
  void AttachLibrary(const std::string& library) {
    std::unique_ptr<CellLibrary>& cells = Record()->Settings->Cells;
    if (!cells) cells = std::make_unique<CellLibrary>(instance_);
    cells->SetFileName(library);
  }
  bool OpenWithLibrary(const std::string& name, const char* active) {
    if (!OpenViews(name)) return false;
    ShowEmptyArea();
    FileSettings& s = *Record()->Settings;
    // With all scales at 1 the library cell's line keeps its length of 100, which the expected end
    // points below depend on.
    s.ActiveXScale = s.ActiveYScale = s.ActiveZScale = 1;
    const std::string library = test::WriteCellLibrary(instance_, "cells.cel", {"door", "win"});
    if (library.empty()) return false;
    AttachLibrary(library);
    SetActiveCell(instance_, active);
    host_.Clear();
    return true;
  }
  // The placed cells on disk: each header (type 2) with the vertices of its line.
  std::vector<std::vector<std::pair<double, double>>> PlacedLines() {
    std::vector<std::vector<std::pair<double, double>>> lines;
    const std::vector<test::DiskElement> written = Written();
    // A placed cell is a type 2 header directly followed by a type 3 component, so a line that
    // stands alone is left out. The bound leaves room for the second of the pair and also holds
    // when nothing was written.
    for (size_t i = 0; i + 1 < written.size(); ++i)
      if (written[i].type == 2 && written[i + 1].type == 3 && written[i + 1].component)
        lines.push_back({XY(written[i + 1].vertices.at(0)), XY(written[i + 1].vertices.at(1))});
    return lines;
  }
};

TEST_F(CellDimensionPlacement, LibraryErrorsLeaveTheToolRunningWithNothingToPlace) {
  struct Case {
    const char* library;  // "" none attached
    const char* active;
    const char* error;
  } cases[] = {
      {"", "door", "No Cell Library Attached"},
      {"cells.cel", "", "No Active Cell"},
      {"cells.cel", " chair ", "Cell not found chair"},
  };
  if (!OpenWithLibrary("errors.dgn", "")) GTEST_SKIP() << "shared test data absent";
  // Saved before the loop, because a case may replace the name held in the settings.
  const std::string library = Record()->Settings->Cells->FileName();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Record()->Settings->Cells->SetFileName(*c.library ? library : "");
    SetActiveCell(instance_, c.active);
    host_.Clear();
    StartPlaceCell(event_);
    EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{c.error});
    // The error doesn't stop the start: command, prompt and cursor are set as usual, only the
    // tool's element stays empty. The move and click that follow then write nothing and report
    // nothing done.
    ExpectStarted("Place Cell", 4, 1);
    EXPECT_EQ(host_.Texts("prompt").back(), "Give Cell Location");
    EXPECT_EQ(Engine().tools.ToolElementA.Count, 0);
    Move(10, 10);
    Click(10, 10);
    EXPECT_TRUE(Written().empty());
    EXPECT_TRUE(DoneCodes().empty());
    // Ends the running tool so that the next case begins from a fresh start.
    ResetTool(instance_);
  }
}

TEST_F(CellDimensionPlacement, TheCellFollowsTheCursorAndEachClickPlacesACopy) {
  if (!OpenWithLibrary("cells.dgn", "WIN")) GTEST_SKIP() << "shared test data absent";
  Engine().tools.PlaceRepeatMode = 1;
  StartPlaceCell(event_);
  EXPECT_TRUE(host_.Texts("error").empty());
  // A reference, not a copy, so the checks after the first move see what the tool has done to its
  // own element.
  const ElementChain& cell = Engine().tools.ToolElementA;
  ASSERT_EQ(cell.Count, 2);
  EXPECT_EQ(ElementType(LinkElement(&cell)[0]), 1);

  Move(20, 30);
  // The cell is loaded in its library form, header type 1; the first motion turns it into a placed
  // cell, header type 2.
  EXPECT_EQ(ElementType(LinkElement(&cell)[0]), 2);
  EXPECT_EQ(Slots().DataPoint, &CellDataPoint);
  EXPECT_EQ(Slots().Motion, &MoveToolElementDynamics);
  EXPECT_EQ(Record()->ToolCursor, kCursorDynamics);
  Move(40, 50);
  EXPECT_FALSE(windows_[0].Inked().empty());
  Click(40, 50);
  const Point3d first = test::PlacementTest::EmptyAt(40, 50);
  Move(70, 20);
  Click(70, 20);
  const Point3d second = test::PlacementTest::EmptyAt(70, 20);
  using Line = std::vector<std::pair<double, double>>;
  // The library's line runs from the cell's origin to 100 along x, so each copy starts at its
  // click and ends 100 to the right.
  EXPECT_EQ(PlacedLines(), (std::vector<Line>{{{first.x, first.y}, {first.x + 100, first.y}},
                                              {{second.x, second.y}, {second.x + 100, second.y}}}));
  EXPECT_EQ(DoneCodes(), (std::vector<int>{2, 2}));
  EXPECT_EQ(Slots().DataPoint, &CellDataPoint);

  // Without repeat the tool ends after its cell.
  Engine().tools.PlaceRepeatMode = 0;
  Move(80, 80);
  Click(80, 80);
  // The click still places a third copy; what changes is that the data point slot no longer
  // belongs to the cell tool.
  EXPECT_EQ(PlacedLines().size(), 3u);
  EXPECT_NE(Slots().DataPoint, &CellDataPoint);
}

TEST_F(CellDimensionPlacement, PointCellsAndPlacementByPoint) {
  if (!OpenWithLibrary("points.dgn", "door")) GTEST_SKIP() << "shared test data absent";
  StartPlacePointCell(event_);
  ExpectStarted("Place Point Cell", 4, 1);
  EXPECT_NE(Engine().tools.ToolElementA.Flags & chain_flag::kActiveSymbology, 0);
  Move(10, 10);
  Click(10, 10);
  EXPECT_EQ(DoneCodes(), std::vector<int>{1});
  // The tool is ended first, so the placement below has to work without a running one.
  ResetTool(instance_);

  const Point3d at{201000, 202000, 0};
  EXPECT_EQ(PlaceCellByPoint(instance_, at, 0), 0);
  // The point cell clicked above is the first of the two, so the one placed by coordinates is at
  // index 1.
  ASSERT_EQ(PlacedLines().size(), 2u);
  EXPECT_EQ(PlacedLines()[1],
            (std::vector<std::pair<double, double>>{{at.x, at.y}, {at.x + 100, at.y}}));
}

TEST_F(CellDimensionPlacement, PlacementByPointRefusedByAReadOnlyFile) {
  path_ = CopyOf(test::kSmallTest, "readonly.dgn");
  if (path_.empty()) GTEST_SKIP() << "shared test data absent";
  if (!OpenViews("readonly.dgn", kFileModeReadOnly)) GTEST_SKIP() << "shared test data absent";
  // The library is attached by hand because OpenWithLibrary has no way to ask for a read-only
  // open.
  AttachLibrary(test::WriteCellLibrary(instance_, "ro.cel", {"door"}));
  SetActiveCell(instance_, "door");
  EXPECT_EQ(PlaceCellByPoint(instance_, {201000, 202000, 0}, 0), kPlaceCellRefused);
  EXPECT_TRUE(Written().empty());
}

TEST_F(CellDimensionPlacement, ADataPointWithoutMotionPlacesTheCellThere) {
  if (!OpenWithLibrary("given.dgn", "door")) GTEST_SKIP() << "shared test data absent";
  Engine().tools.PlaceRepeatMode = 0;
  StartPlaceCell(event_);
  const Point3d at{201200, 202400, 0};
  // No motion has come first, so the cell is still in its library form and the data point itself
  // must turn it into a placed one.
  SendDataPointToTool(instance_, at);
  using Line = std::vector<std::pair<double, double>>;
  EXPECT_EQ(PlacedLines(), (std::vector<Line>{{{at.x, at.y}, {at.x + 100, at.y}}}));
  EXPECT_EQ(DoneCodes(), std::vector<int>{2});
}

TEST_F(CellDimensionPlacement, SharedCellsWriteTheDefinitionOnceAndAnInstanceEachTime) {
  if (!OpenWithLibrary("shared.dgn", "door")) GTEST_SKIP() << "shared test data absent";
  // This switch is in the engine's state, not the file's, so it is put back right after the two
  // placements.
  Engine().tools.CellUseShared = true;
  EXPECT_EQ(PlaceCellByPoint(instance_, {201000, 202000, 0}, 0), 0);
  EXPECT_EQ(PlaceCellByPoint(instance_, {202000, 202000, 0}, 0), 0);
  Engine().tools.CellUseShared = false;
  std::vector<int> tops;
  for (const test::DiskElement& e : Written())
    if (!e.component) tops.push_back(e.type);
  // Components are skipped, which leaves one definition (34) and two instances (35). The second
  // placement finds the definition already there and adds only its instance.
  EXPECT_EQ(tops, (std::vector<int>{34, 35, 35}));
  EXPECT_TRUE(PlacedLines().empty()) << "no plain copy of the library cell";
}

TEST_F(CellDimensionPlacement, TheDimensionToolNamesItsKindAndStepsBackOnReset) {
  if (!OpenWithLibrary("dimension.dgn", "door")) GTEST_SKIP() << "shared test data absent";
  const struct {
    int kind;
    const char* name;
  } kinds[] = {{1, "Dimension size with arrow"}, {2, "Dimension Size with Stroke"},
               {3, "Dimension Location"}, {4, "Dimension Location Stacked"}};
  // Each start replaces the tool before it, so the checks after the loop apply to kind 4, the last
  // one started.
  for (const auto& k : kinds) {
    host_.Clear();
    StartPlaceDimension(event_, k.kind);
    EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{k.name});
    EXPECT_EQ(Record()->Settings->DimensionKind, k.kind);
  }
  EXPECT_EQ(Prompts().back(), "Define start of dimension");
  EXPECT_EQ(Record()->Pending.Id, 1);
  EXPECT_EQ(Record()->Pending.Kind, kPendingOpenEnded);
  EXPECT_EQ(Record()->ToolCursor, kCursorPlacement);

  // The setting is changed before each click, so the two stored points must differ if each keeps
  // the value in force when it was given.
  Record()->Settings->Dimensions.DimExtensionLines = 1;
  Click(10, 10);
  EXPECT_EQ(Prompts().back(), "Define length of extension line");
  Record()->Settings->Dimensions.DimExtensionLines = 0;
  Click(10, 30);
  EXPECT_EQ(Prompts().back(), "Define dimension endpoint");
  FlaggedDataPoint points[2];
  int count = 0;
  GetDataPointsWithFlags(points, &count, 2);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(points[0].Flags, 1u);
  EXPECT_EQ(points[1].Flags, 0u) << "each point carries the setting it was given with";

  // Reset takes back only the last point: the prompt returns to the one for the second point, and
  // the next click brings the count to 2 again, not 3.
  Reset();
  EXPECT_EQ(Prompts().back(), "Define length of extension line");
  EXPECT_EQ(Slots().Motion, nullptr);
  Click(10, 40);
  EXPECT_EQ(GetDataPointCount(), 2) << "the second point is given again";
  EXPECT_TRUE(Written().empty());
}

TEST_F(CellDimensionPlacement, TheDimensionIsBuiltFromThePointsAndWrittenOnReset) {
  if (!OpenWithLibrary("dimension-written.dgn", "door")) GTEST_SKIP() << "shared test data absent";
  Record()->Settings->Dimensions.DimPlacementLocation = 0;
  StartPlaceDimension(event_, 1);
  Click(10, 10);
  Click(10, 30);
  // Cleared just before the move, so a name found afterwards could only come from drawing the
  // preview.
  ClearNotBuilt();
  Move(50, 10);
  EXPECT_EQ(NotBuiltService(), "");
  Click(50, 10);
  // With three points given, the reset slot holds the finishing handler, so the reset below writes
  // the dimension instead of stepping back a point.
  EXPECT_EQ(Slots().Reset, &DimensionFinish);
  EXPECT_EQ(GetDataPointCount(), 3) << "the preview leaves the tool's points as they were";
  Reset();
  const std::vector<test::DiskElement> written = Written();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].type, 33);
  EXPECT_EQ(DoneCodes(), std::vector<int>{kPlaceDimensionDone});
}

TEST_F(CellDimensionPlacement, A2dLibraryPlacesThreeDimensionalCellsInA3dDesign) {
  const std::string path = CopyOf("dgn-v7/seed_3d.dgn", "solid.dgn");
  if (path.empty()) GTEST_SKIP() << "shared test data absent";
  AllocateUndoJournal("64");
  InstanceRecord* r = Open(path, kFileModeReadWrite);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->MasterKind, kKindDgn3d);
  AttachLibrary(test::WriteCellLibrary(instance_, "flat.cel", {"door"}));
  SetActiveCell(instance_, "door");
  // The design's end word: where the placed cell goes.
  const std::vector<uint16_t> words = test::DiskWords(path);
  // Steps over the elements by their lengths to the place where the next one will be written. That
  // position is then used to read the placed cell back.
  int32_t end = 0;
  while (static_cast<size_t>(end) < words.size() && words[static_cast<size_t>(end)] != 0xFFFF)
    end += words[static_cast<size_t>(end) + 1] + 2;
  // A file may end at its last element, without the end word.
  ASSERT_LE(static_cast<size_t>(end), words.size());

  // The library is flat, so the height of 500 in the results can only come from this point.
  const Point3d at{1000, 2000, 500};
  ASSERT_EQ(PlaceCellByPoint(instance_, at, 0), 0);
  ElementChain placed;
  ASSERT_EQ(ReadElementChain(File(), end, &placed), 0);
  ASSERT_EQ(placed.Count, 2);
  EXPECT_EQ(ElementType(LinkElement(&placed)[0]), 2);
  // The cell's line follows its header directly, so its position is the header's plus the header's
  // length.
  const int32_t component = end + ElementLength(LinkElement(&placed));
  CurrentElement line(instance_, File(), component, Master());
  EXPECT_EQ(line.GetType(), 3);
  EXPECT_EQ(line.GetFileKind(), kKindDgn3d);
  // The library's line from (0, 0) to (100, 0), placed at the point in 3D form.
  const Point3d* v = nullptr;
  ASSERT_EQ(line.GetVertices(&v, 0), 2);
  EXPECT_EQ(std::vector<double>({v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z}),
            (std::vector<double>{1000, 2000, 500, 1100, 2000, 500}));
  const std::vector<double> range{1000, 2000, 500, 1100, 2000, 500};
  // The line is the cell's only component, so header and line must carry the same range.
  const ElementChain* links[] = {&placed, placed.Next};
  for (const ElementChain* link : links) {
    std::vector<double> r(6);
    DecodeRangeBlock(r.data(), LinkElement(link));
    EXPECT_EQ(r, range);
  }
  // The 3D header: 62 words with the cell's origin as its last three longs, and the cell's
  // length covering the 3D line.
  const uint16_t* h = LinkElement(&placed);
  ASSERT_EQ(ElementLength(h), 62);
  EXPECT_EQ(std::vector<int32_t>({GetElementLong(h, 56), GetElementLong(h, 58), GetElementLong(h, 60)}),
            (std::vector<int32_t>{1000, 2000, 500}));
  // Word 18 counts the words after it, so adding 19 gives the whole cell. For the 62-word header
  // that means 43 words of its own plus the full length of the line.
  EXPECT_EQ(h[18] + 19, 62 + ElementLength(LinkElement(placed.Next)));
}

}  // namespace
}  // namespace krt
