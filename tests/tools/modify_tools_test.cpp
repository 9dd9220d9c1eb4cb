/*
 * Drives the modify tool with two data points, one to identify an element and one to accept its
 * new position, and reads the outcome from the file on disk. A fixture element is appended without
 * a journal entry and the file's bytes are kept; the tool is then expected to mark that element
 * deleted and append one replacement. Helpers find and decode the replacement and then undo it, so
 * the undo check has to come last. Other tests call the corner geometry directly, or check that a
 * refused, failed or missed edit leaves the files as they were.
 */
#include "engine/tools/modify_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/design_writer.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/locate_pass.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/elements/arc_builders.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/line_builders.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/redline_files.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/tool_state.h"
#include "platform/system/files.h"
#include "tests/tools/disk_elements.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

// Where the fixtures lie: in the part of the shared design that holds nothing.
constexpr double kBaseX = 201000, kBaseY = 201000;

// Fixture coordinates are written as small offsets from the empty area's base: At(1000, 500) is
// the design point (202000, 201500).
Point3d At(double x, double y) { return {kBaseX + x, kBaseY + y, 0}; }

// The size check stops the helper before the loop could index past the shorter list, though the
// calling test still goes on. Only x and y are compared.
void ExpectVertices(const std::vector<Point3d>& got, const std::vector<Point3d>& want,
                    double tolerance, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, tolerance) << what << " vertex " << i;
    EXPECT_NEAR(got[i].y, want[i].y, tolerance) << what << " vertex " << i;
  }
}

class ModifyTools : public test::PlacementTest {
 protected:
  // Opens the design and keeps its active attributes as the starting values for arcs and ellipses.
  // On false the test has to skip, since active_ has not been filled.
  bool Ready(const std::string& name) {
    if (!OpenOverEmptyArea(name)) return false;
    ElementAttributes a;
    GetActiveElementAttributes(Record(), &a);
    active_ = a;
    return true;
  }
  // Appends the built element without a journal entry; its position.
  int32_t Place(ElementChain& chain) {
    EXPECT_EQ(chain.Count, 1);
    const int32_t at = AppendChainToActiveFile(instance_, &chain, 0);
    EXPECT_GT(at, 0);
    // Taken after the append, so it is the state that one undo of the modification must restore,
    // fixture element included.
    before_ = DiskBytes(path_);
    return at;
  }
  // The type numbers are those stored in the file: 6 for a shape, 3 for a line, and anything else
  // builds a line string. A line uses only the first two points.
  int32_t PlaceVertices(int type, const std::vector<Point3d>& points) {
    ElementChain chain;
    const int n = static_cast<int>(points.size());
    if (type == 6) EXPECT_EQ(CreateShapeElement(instance_, points.data(), n, nullptr, &chain), 0);
    else if (type == 3) EXPECT_EQ(CreateLineElement(instance_, nullptr, &chain, points[0], points[1]), 0);
    else EXPECT_EQ(CreateLineStringElements(instance_, nullptr, &chain, points.data(), n), 0);
    return Place(chain);
  }
  // Equal axes make the arc circular. Its centre is At(1000, 1000), and the start and sweep are in
  // degrees.
  int32_t PlaceArc(double radius, double start, double sweep) {
    ElementAttributes a = active_;
    a.Origin = At(1000, 1000);
    a.PrimaryAxis = a.SecondaryAxis = radius;
    a.StartAngle = start, a.SweepAngle = sweep, a.Rotation = 0;
    ElementChain chain;
    EXPECT_EQ(BuildArcElement(instance_, &chain, &a), 0);
    return Place(chain);
  }
  int32_t PlaceEllipse(double primary, double secondary) {
    ElementAttributes a = active_;
    a.Origin = At(1000, 1000);
    a.PrimaryAxis = primary, a.SecondaryAxis = secondary;
    a.StartAngle = 0, a.SweepAngle = 360, a.Rotation = 0;
    ElementChain chain;
    EXPECT_EQ(CreateCircleElement(instance_, &a, &chain), 0);
    return Place(chain);
  }
  int Send(const Point3d& p) { return SendDataPointToTool(instance_, p); }
  // Identify at the first point, accept at the second.
  void Modify(const Point3d& pick, const Point3d& to) {
    // Starting the tool anew makes the first point an identify, whatever state an earlier call
    // left behind.
    StartModifyElement(event_);
    Send(pick);
    Send(to);
  }
  // The fixture marked deleted and the one element appended after it.
  test::DiskElement Replacement(int32_t fixture) {
    const std::vector<test::DiskElement> e = test::DiskElementsFrom(path_, fixture);
    EXPECT_EQ(e.size(), 2u);
    if (e.size() != 2) return {};
    EXPECT_TRUE(e[0].deleted) << "the old element is marked deleted";
    EXPECT_FALSE(e[1].deleted);
    return e[1];
  }
  // The argument is an index in 16-bit words into the whole file, as DiskElement carries it, not a
  // byte offset.
  ElementAttributes DecodedArc(int32_t word) {
    const std::vector<uint16_t> w = test::DiskWords(path_);
    ElementAttributes a;
    EXPECT_EQ(DecodeArc2d(w.data() + word, &a), 0);
    return a;
  }
  ElementAttributes DecodedEllipse(int32_t word) {
    const std::vector<uint16_t> w = test::DiskWords(path_);
    ElementAttributes a;
    EXPECT_EQ(DecodeEllipse2d(w.data() + word, &a), 0);
    return a;
  }
  std::vector<int> JournalKinds() {
    std::vector<int> kinds;
    for (int i = 0; i < GetUndoJournal().UndoCount; ++i) kinds.push_back(ReadUndoRecord(i).Kind);
    return kinds;
  }
  // One kind-3 entry, code 79, and one undo gives the file back byte for byte.
  void ExpectOneReplacementThatUndoes() {
    EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoReplace});
    EXPECT_EQ(DoneCodes(), std::vector<int>{kModifyDone});
    UndoLastChange(instance_);
    EXPECT_EQ(DiskBytes(path_), before_) << "one undo gives the bytes back";
  }
  ElementAttributes active_;
  std::vector<uint8_t> before_;
};

// Pins what a fresh start leaves in the record: texts, command numbers, cursor and handlers. Later
// tests recognise a restarted tool by the same StartIdentifyElement in the data point slot.
TEST_F(ModifyTools, StartsAsTheToolTableSays) {
  if (!Ready("start.dgn")) GTEST_SKIP() << "shared test data absent";
  StartModifyElement(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Modify Element"});
  EXPECT_EQ(Prompts(), std::vector<std::string>{"Identify Element"});
  EXPECT_EQ(Record()->CurrentCommand, kModifyLocateCommand);
  EXPECT_EQ(Record()->Pending.Id, 1);
  EXPECT_EQ(Record()->Pending.Kind, 2);
  EXPECT_EQ(Record()->Pending.Mode, 2);
  EXPECT_EQ(Record()->ToolCursor, kCursorIdentify);
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement);
  EXPECT_EQ(Slots().ElementFound, &ModifyElementFound);
}

// Vertex dragging of lines, line strings and shapes: which vertices follow the cursor.
TEST_F(ModifyTools, VertexDraggingKeepsRightAngledCornersOnly) {
  struct Case {
    const char* name;
    int type;
    std::vector<Point3d> vertices;  // a shape's closing vertex left out
    Point3d pick, to;
    std::vector<Point3d> expected;  // as stored, a shape's closing vertex included
    double view_degrees = 0;        // the current view turned by this much
  };
  // In the first case the corner moves from (1000, 500) to (1200, 700): the neighbour below takes
  // its new x, 1200, the one to the left its new y, 700, and the opposite corner stays. In the
  // 92-degree case the last edge leans 17 over a height of 500, about 1.9 degrees, which puts the
  // corner at (0, 0) just past the limit of 91.
  const Case cases[] = {
      // Both neighbouring corners slide along their edges: the rectangle stays a rectangle.
      {"rectangle corner", 6, {At(0, 0), At(1000, 0), At(1000, 500), At(0, 500)}, At(1000, 500),
       At(1200, 700), {At(0, 0), At(1200, 0), At(1200, 700), At(0, 700), At(0, 0)}},
      // The corners are found and kept in view coordinates, and come back into the design's.
      {"rectangle corner in a turned view", 6, {At(0, 0), At(1000, 0), At(1000, 500), At(0, 500)},
       At(1000, 500), At(1200, 700), {At(0, 0), At(1200, 0), At(1200, 700), At(0, 700), At(0, 0)}, 30},
      // The first vertex wraps to the vertices before the closing point.
      {"rectangle first vertex", 6, {At(0, 0), At(1000, 0), At(1000, 500), At(0, 500)}, At(0, 0),
       At(-300, -200), {At(-300, -200), At(1000, -200), At(1000, 500), At(-300, 500), At(-300, -200)}},
      // A corner of about 92 degrees next to the dragged one: the vertex moves alone.
      {"92-degree corner", 6, {At(0, 0), At(1000, 0), At(1000, 500), At(-17, 500)}, At(-17, 500),
       At(-100, 800), {At(0, 0), At(1000, 0), At(1000, 500), At(-100, 800), At(0, 0)}},
      // The second vertex: the auxiliary point 100 away square to the first segment lets the
      // first vertex slide so that the first segment keeps its direction.
      {"line string second vertex", 4, {At(0, 0), At(1000, 0), At(1000, 1000), At(2000, 1000)},
       At(1000, 0), At(1200, 200), {At(0, 200), At(1200, 200), At(1200, 1000), At(2000, 1000)}},
      {"line string second-last vertex", 4, {At(0, 0), At(1000, 0), At(1000, 1000), At(2000, 1000)},
       At(1000, 1000), At(800, 1300), {At(0, 0), At(800, 0), At(800, 1300), At(2000, 1300)}},
      // An open element's end vertex is never dragged with its neighbours.
      {"line string end vertex", 4, {At(0, 0), At(1000, 0), At(1000, 1000), At(2000, 1000)},
       At(2000, 1000), At(2300, 1500), {At(0, 0), At(1000, 0), At(1000, 1000), At(2300, 1500)}},
      {"line end", 3, {At(0, 0), At(1000, 0)}, At(1000, 0), At(1500, 600), {At(0, 0), At(1500, 600)}},
  };
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!Ready("vertex" + std::to_string(file++) + ".dgn")) GTEST_SKIP() << "shared test data absent";
    const int32_t at = PlaceVertices(c.type, c.vertices);
    const double turn = c.view_degrees * M_PI / 180;
    for (int view = 0; view < 2; ++view) {
      // Both views get the same turn, written as a plain rotation in x and y. With 0 degrees this
      // is the identity, so the unturned cases pass through the same code.
      RotationMatrix& m = Record()->Views[static_cast<size_t>(view)]->Rotation;
      m.at(0, 0) = std::cos(turn), m.at(0, 1) = -std::sin(turn);
      m.at(1, 0) = std::sin(turn), m.at(1, 1) = std::cos(turn);
    }
    Modify(c.pick, c.to);
    const test::DiskElement e = Replacement(at);
    EXPECT_EQ(e.type, c.type);
    // Through a turned view the design values come back within the unit they are stored in.
    ExpectVertices(e.vertices, c.expected, c.view_degrees != 0 ? 1.0 : 0.5, c.name);
    ExpectOneReplacementThatUndoes();
    // Gives the next case a new fixture inside the same test. SetUp also runs after the last case,
    // so the framework's own TearDown finds a fixture to take down.
    TearDown();
    SetUp();
  }
}

TEST_F(ModifyTools, CornerTestTakesAnglesStrictlyBetween89And91Degrees) {
  struct Case {
    double degrees;  // the turn at the middle point
    bool right;
  };
  for (const Case& c : {Case{90, true}, Case{89.5, true}, Case{90.99, true}, Case{91.01, false},
                        Case{88.99, false}, Case{92, false}, Case{270, true}, Case{0, false}}) {
    // The second edge leaves point 2 in direction a and the last edge leaves point 3 in direction
    // b, 90 degrees further on.
    const double a = c.degrees * M_PI / 180, b = a + M_PI / 2;
    // Right corners at points 1 and 3, the corner under test at point 2.
    const Point3d p3{1000 + 500 * std::cos(a), 500 * std::sin(a), 0};
    const Point3d n[5] = {{0, -100, 0}, {0, 0, 0}, {1000, 0, 0}, p3,
                          {p3.x + 100 * std::cos(b), p3.y + 100 * std::sin(b), 0}};
    EXPECT_EQ(CornersAreRight(n), c.right) << c.degrees;
  }
  const Point3d repeated[5] = {{0, 0, 0}, {0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
  EXPECT_FALSE(CornersAreRight(repeated)) << "a segment of no length has no angle";
  // The -1 is no possible angle, so finding it afterwards shows that a failed call leaves the
  // output alone.
  double angle = -1;
  EXPECT_NE(AngleBetweenSegments({5, 5, 0}, {5, 5, 0}, {0, 0, 0}, {1, 0, 0}, &angle), 0);
  EXPECT_EQ(angle, -1);
  // Opposite directions give 180 although the segments are 10 and 3 long: length has no influence
  // as long as it is not zero.
  EXPECT_EQ(AngleBetweenSegments({0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {-3, 0, 0}, &angle), 0);
  EXPECT_DOUBLE_EQ(angle, 180);
}

// The pick lies at 5 degrees on an arc from 0 to 90, so the start follows the cursor while the far
// end and the sweep stay. That fixes the circle: the chord from (2500, 1000) to (1000, 2000) is
// about 1802.8 long, and half of it over sin 45 gives a radius of about 1274.75.
TEST_F(ModifyTools, AnArcPickedInItsFirstQuarterMovesItsStartAlongACircleThatKeepsTheSweep) {
  if (!Ready("arc-start.dgn")) GTEST_SKIP() << "shared test data absent";
  const int32_t at = PlaceArc(1000, 0, 90);
  const Point3d centre = At(1000, 1000), kept = At(1000, 2000), to = At(2500, 1000);
  const double pick = 5 * M_PI / 180;
  Modify({centre.x + 1000 * std::cos(pick), centre.y + 1000 * std::sin(pick), 0}, to);
  const test::DiskElement e = Replacement(at);
  EXPECT_EQ(e.type, 16);
  const ElementAttributes a = DecodedArc(e.word);
  EXPECT_NEAR(a.SweepAngle, 90, 1e-6);
  EXPECT_NEAR(a.PrimaryAxis, a.SecondaryAxis, 1e-9);
  // Half the chord over sin 45: the circle through the cursor and the kept end.
  const double chord = std::hypot(to.x - kept.x, to.y - kept.y);
  EXPECT_NEAR(a.PrimaryAxis, chord / 2 / std::sin(M_PI / 4), 0.01);
  // One radius serves for both directions because the axes were just found equal.
  auto point = [&](double degrees) {
    const double t = degrees * M_PI / 180;
    return Point3d{a.Origin.x + a.PrimaryAxis * std::cos(t), a.Origin.y + a.PrimaryAxis * std::sin(t), 0};
  };
  // The radius alone would not tell which end moved, so both end points are worked out again from
  // the decoded centre and angles.
  ExpectVertices({point(a.StartAngle), point(a.StartAngle + a.SweepAngle)}, {to, kept}, 0.01,
                 "the start at the cursor, the end kept");
  ExpectOneReplacementThatUndoes();
}

// The same arc is picked in two other places. At 85 degrees the end goes to the cursor and the
// start stays at (2000, 1000). At 45 degrees neither end is taken: centre and angles stay, and
// only the radius changes.
TEST_F(ModifyTools, AnArcPickedNearItsEndMovesTheEndAndInItsMiddleChangesOnlyTheRadius) {
  if (!Ready("arc-end.dgn")) GTEST_SKIP() << "shared test data absent";
  const Point3d centre = At(1000, 1000);
  const int32_t at = PlaceArc(1000, 0, 90);
  const double pick = 85 * M_PI / 180;
  const Point3d to = At(1000, 2600);
  Modify({centre.x + 1000 * std::cos(pick), centre.y + 1000 * std::sin(pick), 0}, to);
  ElementAttributes a = DecodedArc(Replacement(at).word);
  EXPECT_NEAR(a.SweepAngle, 90, 1e-6);
  const double end = (a.StartAngle + a.SweepAngle) * M_PI / 180, start = a.StartAngle * M_PI / 180;
  ExpectVertices({{a.Origin.x + a.PrimaryAxis * std::cos(start), a.Origin.y + a.PrimaryAxis * std::sin(start), 0},
                  {a.Origin.x + a.PrimaryAxis * std::cos(end), a.Origin.y + a.PrimaryAxis * std::sin(end), 0}},
                 {At(2000, 1000), to}, 0.01, "the start kept, the end at the cursor");
  ExpectOneReplacementThatUndoes();

  TearDown();
  SetUp();
  if (!Ready("arc-radius.dgn")) GTEST_SKIP() << "shared test data absent";
  const int32_t middle = PlaceArc(1000, 0, 90);
  const double half = 45 * M_PI / 180;
  // The cursor ends 900 across and 1200 up from the centre, a distance of exactly 1500, which
  // becomes the new radius.
  Modify({centre.x + 1000 * std::cos(half), centre.y + 1000 * std::sin(half), 0},
         {centre.x + 900, centre.y + 1200, 0});
  a = DecodedArc(Replacement(middle).word);
  EXPECT_NEAR(a.PrimaryAxis, 1500, 1e-6);
  EXPECT_NEAR(a.SecondaryAxis, 1500, 1e-6);
  EXPECT_NEAR(a.StartAngle, 0, 1e-6);
  EXPECT_NEAR(a.SweepAngle, 90, 1e-6);
  EXPECT_NEAR(a.Origin.x, centre.x, 1e-6);
  EXPECT_NEAR(a.Origin.y, centre.y, 1e-6);
  ExpectOneReplacementThatUndoes();
}

// Ellipses change the axis nearer the pick; a circle always its radius.
TEST_F(ModifyTools, AnEllipseChangesTheAxisNearerThePickAndACircleItsRadius) {
  struct Case {
    const char* name;
    double primary, secondary;
    Point3d pick, to;
    double new_primary, new_secondary;
  };
  const Case cases[] = {
      {"near the primary axis", 1000, 500, At(2000, 1000), At(2400, 1030), 1400, 500},
      {"near the secondary axis", 1000, 500, At(1000, 1500), At(1020, 1800), 1000, 800},
      {"circle on its x axis", 1000, 1000, At(2000, 1000), At(1600, 1800), 1000, 1000},
      {"circle on its y axis", 1000, 1000, At(1000, 2000), At(1600, 1800), 1000, 1000},
  };
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!Ready("ellipse" + std::to_string(file++) + ".dgn")) GTEST_SKIP() << "shared test data absent";
    const int32_t at = PlaceEllipse(c.primary, c.secondary);
    Modify(c.pick, c.to);
    const test::DiskElement e = Replacement(at);
    EXPECT_EQ(e.type, 15);
    const ElementAttributes a = DecodedEllipse(e.word);
    EXPECT_NEAR(a.PrimaryAxis, c.new_primary, 1e-6);
    EXPECT_NEAR(a.SecondaryAxis, c.new_secondary, 1e-6);
    // The accept point must not shift the centre, whichever axis changes.
    EXPECT_NEAR(a.Origin.x, kBaseX + 1000, 1e-6);
    EXPECT_NEAR(a.Origin.y, kBaseY + 1000, 1e-6);
    ExpectOneReplacementThatUndoes();
    TearDown();
    SetUp();
  }
}

TEST_F(ModifyTools, TheDynamicsShowTheChangedElementAndTheWriteKeepsTheElementsSymbology) {
  if (!Ready("dynamics.dgn")) GTEST_SKIP() << "shared test data absent";
  Record()->Settings->ActiveColor = 3;
  Record()->Settings->ActiveLevel = 7;
  const int32_t at = PlaceVertices(6, {At(0, 0), At(1000, 0), At(1000, 1000), At(0, 1000)});
  // The active colour and level now differ from those the shape was drawn with. A replacement that
  // took the active settings would come out as 0 and 1 instead of 3 and 7.
  Record()->Settings->ActiveColor = 0;
  Record()->Settings->ActiveLevel = 1;
  StartModifyElement(event_);
  // The corner at pixel (50, 50) of the views, dragged to pixel (75, 25).
  Click(50, 50);
  // Wiping the windows after the identify leaves only the ink that the cursor move draws.
  for (auto& w : windows_) w.Clear();
  Move(75, 25);
  const Point3d to = test::PlacementTest::EmptyAt(75, 25);
  bool right_edge = false;
  // Looks for ink in column 75 on rows 31 to 69. The dragged corner is at row 25, so the rows
  // start below it and the top edge cannot be taken for the right one.
  for (const test::Pixel& p : windows_[0].Inked()) right_edge |= p.first == 75 && p.second > 30 && p.second < 70;
  EXPECT_TRUE(right_edge) << "the dragged rectangle's right edge follows the cursor";
  Click(75, 25);
  const test::DiskElement e = Replacement(at);
  // The corners beside the dragged one share one coordinate with it, so the rectangle stays a
  // rectangle here as well.
  ExpectVertices(e.vertices, {At(0, 0), {to.x, kBaseY, 0}, to, {kBaseX, to.y, 0}, At(0, 0)}, 0.5, "dragged");
  const std::vector<uint16_t> w = test::DiskWords(path_);
  // The level is the low six bits of the element's first word, and the colour is the high byte of
  // word 17.
  EXPECT_EQ(w[static_cast<size_t>(e.word)] & 0x3F, 7) << "the element's level";
  EXPECT_EQ(w[static_cast<size_t>(e.word) + 17] >> 8, 3) << "the element's colour";
  ExpectOneReplacementThatUndoes();
}

// An element outside the file being written is refused with the gate's message; nothing is
// written anywhere.
TEST_F(ModifyTools, WhileARedlineIsOpenAMasterElementIsRefused) {
  if (!OpenViews("gate.dgn", kFileModeReadOnly)) GTEST_SKIP() << "shared test data absent";
  const std::string redline = test::ScratchDir() + "/modify-gate.rdl";
  Engine().dialogs.options.AskRedline = false;
  ASSERT_EQ(OpenRedlineFile(instance_, Engine().dialogs.options, redline.c_str()), 0);
  // Both files may be searched, so the master's line is found by the identify. The refusal then
  // comes at the accept, from the check on the file being written, and not from a failed search.
  Record()->EditLocateMode = kLocateInMaster | kLocateInRedline;
  const std::vector<uint8_t> master = DiskBytes(path_), red = DiskBytes(redline);
  StartModifyElement(event_);
  Send({25242, 60709, 0});  // the shared design's line
  // Drops the texts of the start and the identify, leaving only the message of the accept.
  host_.Clear();
  Send({25500, 61000, 0});
  EXPECT_EQ(host_.Texts("message"), std::vector<std::string>{"Element is not in the file being written"});
  EXPECT_TRUE(DoneCodes().empty());
  EXPECT_EQ(DiskBytes(path_), master);
  EXPECT_EQ(DiskBytes(redline), red);
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement) << "the tool starts again";
}

// An element of the redline file: old and new lie in that file and the one entry undoes it.
TEST_F(ModifyTools, ARedlineElementIsReplacedInTheRedlineFile) {
  if (!OpenOverEmptyArea("red-master.dgn", kFileModeReadOnly)) GTEST_SKIP() << "shared test data absent";
  const std::string redline = test::ScratchDir() + "/modify-red.rdl";
  Engine().dialogs.options.AskRedline = false;
  ASSERT_EQ(OpenRedlineFile(instance_, Engine().dialogs.options, redline.c_str()), 0);
  Record()->EditLocateMode = kLocateInMaster | kLocateInRedline;
  ElementChain line;
  ASSERT_EQ(CreateLineStringElements(instance_, nullptr, &line, std::vector<Point3d>{At(0, 0), At(1000, 0)}.data(), 2), 0);
  const int32_t at = AppendChainToActiveFile(instance_, &line, 0);
  ASSERT_GT(at, 0);
  // Both snapshots come after the line is appended. The undo must therefore leave the line in the
  // redline.
  const std::vector<uint8_t> master = DiskBytes(path_), red = DiskBytes(redline);
  Modify(At(1000, 0), At(1000, 500));
  EXPECT_EQ(DiskBytes(path_), master) << "the master is not touched";
  const std::vector<test::DiskElement> e = test::DiskElementsFrom(redline, at);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_TRUE(e[0].deleted);
  ExpectVertices(e[1].vertices, {At(0, 0), At(1000, 500)}, 0.5, "in the redline");
  ASSERT_EQ(GetUndoJournal().UndoCount, 1);
  EXPECT_EQ(ReadUndoRecord(0).Kind, kUndoReplace);
  EXPECT_EQ(DoneCodes(), std::vector<int>{kModifyDone});
  UndoLastChange(instance_);
  EXPECT_EQ(DiskBytes(redline), red);
  EXPECT_EQ(DiskBytes(path_), master);
}

// The replacement goes in first: when the file does not take it the old element stays as it
// was, shown again, and nothing is reported done.
TEST_F(ModifyTools, AReplacementTheFileDoesNotTakeLeavesTheOldElement) {
  if (!Ready("keep.dgn")) GTEST_SKIP() << "shared test data absent";
  const int32_t at = PlaceVertices(4, {At(0, 0), At(1000, 0), At(1000, 1000)});
  StartModifyElement(event_);
  Send(At(1000, 1000));
  // Armed between the two points, so that the write that fails belongs to the accept and not to
  // placing the fixture.
  platform::FailNthCall(platform::FaultKind::kWrite, 1);
  Send(At(1500, 1500));
  // Disarmed before the checks, so that the fault cannot reach any later file work.
  platform::ClearInjectedFaults();
  EXPECT_EQ(DiskBytes(path_), before_);
  EXPECT_FALSE(test::DiskElementsFrom(path_, at).front().deleted);
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
  EXPECT_TRUE(DoneCodes().empty());
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement) << "the tool starts again";
}

// Nothing lies at the picked point. With the host cleared after the first start, the command text
// can appear again only if the tool has started over.
TEST_F(ModifyTools, AMissedIdentifyStartsAgain) {
  if (!Ready("missed.dgn")) GTEST_SKIP() << "shared test data absent";
  const std::vector<uint8_t> bytes = DiskBytes(path_);
  StartModifyElement(event_);
  host_.Clear();
  Send(At(5000, 5000));
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Modify Element"});
  EXPECT_EQ(DiskBytes(path_), bytes);
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
}

}  // namespace
}  // namespace krt
