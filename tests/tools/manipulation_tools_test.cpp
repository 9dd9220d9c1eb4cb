/*
 * Drives the move, copy, rotate, scale and change-symbology commands end to end on a scratch copy
 * of the shared design, then checks what reached the disk, the undo journal and the recording
 * host. Each test opens the file, starts a command and feeds it one point that identifies the
 * element, or sets the origin of a selection, and a second that carries the change out. Expected
 * vertices are computed in the test from the line's known ends. The shared engine options,
 * settings and journal hold state between the steps, so the order of the calls in a test matters.
 */
#include "engine/tools/manipulation_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/locate_pass.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/elements/current_element.h"
#include "engine/elements/selection_set.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/redline_files.h"
#include "engine/tools/tool_state.h"
#include "tests/tools/disk_elements.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

using test::kSmallTestEnd;
using test::kSmallTestLine;
using test::kSmallTestShape;

// The shared design's line, as it lies at word 5186.
constexpr Point3d kLineStart{25562, 57218, 0}, kLineEnd{25242, 60709, 0};
// A word position in the file, used like kSmallTestLine, which gives the selection test a third
// element.
constexpr int32_t kSmallTestEllipse = 5103;
// The colour the line is drawn in (its colour 83 shown blue) and the highlight colour.
constexpr platform::ColorRef kLineColour = platform::RgbColor(0, 0, 255);
// Ready puts this colour into the options. It has to differ from kLineColour, because the dragging
// test tells the highlight from the moving copy by pixel colour alone.
constexpr platform::ColorRef kHighlightColour = platform::RgbColor(255, 0, 0);

// Compares x and y but not z. A tolerance of 0 demands exact coordinates, which suits pure shifts
// by whole units; turns and scales need some room for rounding.
void ExpectNear(const std::vector<Point3d>& got, const std::vector<Point3d>& want, double tolerance,
                const std::string& what) {
  // The size check comes first because the loop indexes both lists by the length of got. A failure
  // here leaves this helper only, and the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, tolerance) << what << " vertex " << i;
    EXPECT_NEAR(got[i].y, want[i].y, tolerance) << what << " vertex " << i;
  }
}

// Turns p counterclockwise about the given point, then stretches the turned y offset by sy. For
// kLineStart about kLineEnd by 90 degrees the offset (320, -3491) becomes (3491, 320), so the
// result is (28733, 61029).
Point3d Turned(const Point3d& p, const Point3d& about, double degrees, double sy = 1) {
  const double a = degrees * M_PI / 180, dx = p.x - about.x, dy = p.y - about.y;
  return {about.x + dx * std::cos(a) - dy * std::sin(a),
          about.y + sy * (dx * std::sin(a) + dy * std::cos(a)), 0};
}

// Reads results back from the file on disk rather than from the engine's memory, so a change that
// was never written fails the test.
class ManipulationTools : public test::PlacementTest {
 protected:
  // Returns false when the views can't be opened, which the tests turn into a skip. The colours
  // are set after opening because the table belongs to the opened file's record; entry 83 is the
  // line's colour index and must agree with kLineColour.
  bool Ready(const std::string& name, int mode = kFileModeReadWrite) {
    if (!OpenViews(name, mode)) return false;
    Record()->Settings->ColorTables[kDrawingColors][83] = {0, 0, 255};
    Engine().dialogs.options.HighlightColor = kHighlightColour;
    return true;
  }
  // Hands a design point straight to the tool, with no pixel and no cursor motion, so the
  // coordinates are exact. Tests that depend on motion use Move and Click instead.
  int Send(double x, double y) { return SendDataPointToTool(instance_, {x, y, 0}); }
  // Gives the vertices of the first element read from this word on. When nothing is read the list
  // is empty, and the size check in ExpectNear reports it.
  std::vector<Point3d> VerticesAt(int32_t word) {
    const std::vector<test::DiskElement> e = test::DiskElementsFrom(path_, word);
    return e.empty() ? std::vector<Point3d>{} : e.front().vertices;
  }
  // One entry per undo record, so comparing the whole list checks the number of records as well as
  // their kinds.
  std::vector<int> JournalKinds() {
    std::vector<int> kinds;
    for (int i = 0; i < GetUndoJournal().UndoCount; ++i) kinds.push_back(ReadUndoRecord(i).Kind);
    return kinds;
  }
  // Several records pass only if they share one group number other than 0: groups 5, 5, 5 pass, 0,
  // 0 do not. A single record passes whatever its group, and an empty journal fails.
  bool JournalIsOneGroup() {
    const int n = GetUndoJournal().UndoCount;
    for (int i = 1; i < n; ++i)
      if (ReadUndoRecord(i).Group != ReadUndoRecord(0).Group || ReadUndoRecord(0).Group == 0)
        return false;
    return n > 0;
  }
  // A count of 2 shows that the command was started once by the test and once more by itself after
  // finishing.
  int CommandShown(const std::string& name) {
    const std::vector<std::string> c = host_.Texts("command");
    return static_cast<int>(std::count(c.begin(), c.end(), name));
  }
  // Goes through the file's current element, so whatever that held before is replaced. A failed
  // assertion ends this helper but not the test that called it.
  void Select(int32_t position) {
    CurrentElement* current = FileCurrentElement(Record());
    ASSERT_NE(current, nullptr);
    ASSERT_EQ(current->SetFromFilePosition(File(), position, Master()), 0);
    ASSERT_EQ(Record()->Selection->AddCurrentElement(), 0);
  }
  // The bytes of the shared file itself, not of the scratch copy. Comparing whole files also
  // catches a changed length, such as an appended element left behind by an undo.
  std::vector<uint8_t> Original() { return DiskBytes(test::TestDataFile(test::kSmallTest)); }
  std::vector<test::HostCall> Calls(const std::string& op) {
    std::vector<test::HostCall> found;
    for (const test::HostCall& c : host_.calls())
      if (c.op == op) found.push_back(c);
    return found;
  }
  // Rotate in a view turned by the given angle, the cursor straight above the identify point in
  // design: the line turns about that point by the cursor's angle as the view shows it.
  void RunRotation(double view_degrees, double turn) {
    // The skip returns from this helper alone, so a test that calls it should have nothing after
    // the call.
    if (!Ready("rotate.dgn")) GTEST_SKIP() << "shared test data absent";
    const double a = view_degrees * M_PI / 180;
    RotationMatrix& m = Record()->Views[0]->Rotation;
    // Multiplying the design's upward direction (0, 1) by this matrix gives (-sin a, cos a). At 30
    // degrees that is (-0.5, 0.866), which points at 120 degrees in the view, and this is the turn
    // the second rotation test expects.
    m = RotationMatrix{};
    m.at(0, 0) = std::cos(a), m.at(0, 1) = -std::sin(a);
    m.at(1, 0) = std::sin(a), m.at(1, 1) = std::cos(a);
    StartRotateElement(event_);
    EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Rotate Element"});
    EXPECT_EQ(Record()->Pending.Id, 32834);
    EXPECT_EQ(Record()->CurrentCommand, 13);
    Send(kLineEnd.x, kLineEnd.y);
    // The cursor lies 2000 units straight above the identify point, an angle of 90 degrees in the
    // design. With an unturned view the line therefore turns by 90.
    Send(kLineEnd.x, kLineEnd.y + 2000);
    ExpectNear(VerticesAt(kSmallTestLine), {Turned(kLineStart, kLineEnd, turn), kLineEnd}, 1.0,
               "turned about the identify point");
    // A single modify record shows that the line was rewritten rather than deleted and added anew.
    EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoModify});
    EXPECT_EQ(Record()->Settings->ArrowTransform, (std::array<double, 4>{1, 1, 1, 0}))
        << "the pending turn is used up";
  }
  // Scale with Mouse, the cursor this many pixels below the identify point (negative: above).
  void RunMouseScale(int offset, double factor) {
    if (!Ready("mouse.dgn")) GTEST_SKIP() << "shared test data absent";
    StartScaleWithMouse(event_);
    EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Scale with Mouse"});
    EXPECT_EQ(Record()->CurrentCommand, 8);
    Click(10, 51);  // on the line
    EXPECT_EQ(Record()->ToolCursor, kCursorDynamicZoom);
    Point3d centre;
    // The scaling centre is the design point under the clicked pixel, which need not lie exactly
    // on the line, so it is asked for rather than taken from the line's ends.
    GetDesignPointAtPixel(instance_, 10, 51, &centre);
    // The pointer also goes 20 pixels sideways, which must not affect the factor: the expected
    // value follows from the vertical offset alone.
    Move(30, 51 + offset);
    Click(30, 51 + offset);
    // Every vertex keeps its direction from the centre while its distance is multiplied: with
    // factor 5, a vertex 100 units away ends 500 away.
    auto scaled = [&](const Point3d& p) {
      return Point3d{centre.x + factor * (p.x - centre.x), centre.y + factor * (p.y - centre.y), 0};
    };
    ExpectNear(VerticesAt(kSmallTestLine), {scaled(kLineStart), scaled(kLineEnd)}, 1.0,
               "scaled about the identify point");
    EXPECT_EQ(DoneCodes(), std::vector<int>{kManipulationDone});
  }
  // Takes a virtual key code: 37 is the left arrow and 38 the up arrow.
  int Arrow(int key, bool shift) { return DispatchArrowKeyEvent(event_, key, shift); }
};

TEST_F(ManipulationTools, MoveRewritesTheLineInPlaceAndOneUndoGivesTheBytesBack) {
  if (!Ready("move.dgn")) GTEST_SKIP() << "shared test data absent";
  StartMoveElement(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Move Element"});
  EXPECT_EQ(Prompts().back(), "Identify Element");
  EXPECT_EQ(Record()->Pending.Id, 32830);
  EXPECT_EQ(Record()->Pending.Kind, 3);
  EXPECT_EQ(Record()->Pending.Mode, 2);
  EXPECT_EQ(Record()->CurrentCommand, 7);
  EXPECT_EQ(Record()->ToolCursor, kCursorIdentify);

  // A key-in destination comes without a motion before it: the write still moves the line there.
  Send(25242, 60709);
  EXPECT_EQ(Prompts().back(), "Give new location");
  // The host must be told of the identified element exactly once, with its word position.
  const std::vector<test::HostCall> located = Calls("located");
  ASSERT_EQ(located.size(), 1u);
  EXPECT_EQ(located[0].position, kSmallTestLine);
  EXPECT_EQ(located[0].code, 0) << "reported with accept 0";
  // The shift is the difference between the two points, here 10000 on both axes, so the start goes
  // from (25562, 57218) to (35562, 67218).
  Send(35242, 70709);
  ExpectNear(VerticesAt(kSmallTestLine), {{35562, 67218, 0}, {35242, 70709, 0}}, 0, "moved in place");
  EXPECT_EQ(File()->EndWord, kSmallTestEnd) << "nothing appended";
  EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoModify});
  EXPECT_EQ(DoneCodes(), std::vector<int>{kManipulationDone});
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement) << "Move starts again";
  EXPECT_EQ(CommandShown("Move Element"), 2);

  UndoLastChange(instance_);
  EXPECT_EQ(DiskBytes(path_), Original());
}

TEST_F(ManipulationTools, ASecondMoveStartsWhereTheFirstLeftIt) {
  if (!Ready("twice.dgn")) GTEST_SKIP() << "shared test data absent";
  StartMoveElement(event_);
  Send(kLineEnd.x, kLineEnd.y);
  Send(kLineEnd.x + 1000, kLineEnd.y - 1000);
  // Identifies the line at its new end. This finds it only if the search uses the moved position,
  // and the two shifts then add up to 2000.
  Send(kLineEnd.x + 1000, kLineEnd.y - 1000);
  Send(kLineEnd.x + 2000, kLineEnd.y - 2000);
  ExpectNear(VerticesAt(kSmallTestLine),
             {{kLineStart.x + 2000, kLineStart.y - 2000, 0}, {kLineEnd.x + 2000, kLineEnd.y - 2000, 0}}, 0,
             "moved twice");
  EXPECT_EQ(JournalKinds(), (std::vector<int>{kUndoModify, kUndoModify}));
  EXPECT_EQ(DoneCodes(), (std::vector<int>{kManipulationDone, kManipulationDone}));
}

TEST_F(ManipulationTools, CopyLeavesTheLineAndAppendsTheCopy) {
  if (!Ready("copy.dgn")) GTEST_SKIP() << "shared test data absent";
  StartCopyElement(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Copy Element"});
  EXPECT_EQ(Record()->Pending.Id, 32831);
  EXPECT_EQ(Record()->CurrentCommand, 2);
  Send(kLineEnd.x, kLineEnd.y);
  Send(kLineEnd.x + 1000, kLineEnd.y - 1000);
  ExpectNear(VerticesAt(kSmallTestLine), {kLineStart, kLineEnd}, 0, "the original");
  const std::vector<test::DiskElement> added = Written();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].type, 3);
  ExpectNear(added[0].vertices,
             {{kLineStart.x + 1000, kLineStart.y - 1000, 0}, {kLineEnd.x + 1000, kLineEnd.y - 1000, 0}}, 0,
             "the copy");
  // A copy is journalled as a new element, not as a change, so undoing it must take the appended
  // line away again and leave the original untouched.
  EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoNewElements});
  EXPECT_EQ(DoneCodes(), std::vector<int>{kCopyDone});
  EXPECT_EQ(CommandShown("Copy Element"), 2) << "Copy starts again";
  UndoLastChange(instance_);
  EXPECT_EQ(DiskBytes(path_), Original());
}

TEST_F(ManipulationTools, DraggingShowsTheCopyInXorAndTheOriginalHighlighted) {
  if (!Ready("drag.dgn")) GTEST_SKIP() << "shared test data absent";
  StartMoveElement(event_);
  // Emptying the windows and back buffers first means that all ink found later was drawn by the
  // tool.
  for (auto& w : windows_) w.Clear();
  for (auto& b : backs_) b.Clear();
  Click(6, 7);  // on the line's upper end
  Move(60, 7);  // 54 pixels to the right
  // The exclusive-or pen is made so that over the background the copy shows in its own colour.
  const platform::ColorRef xored = kLineColour;
  // Both views must show the drag, though the pointer moves in one. At 40 units a pixel the line
  // covers columns 6 to 14 and its copy, 54 further right, 60 to 68; the limits 16 and 58 allow
  // two pixels of slack.
  for (int view = 0; view < 2; ++view) {
    int highlighted = 0, dragged = 0, other = 0;
    for (const test::Pixel& p : windows_[view].Inked()) {
      const platform::ColorRef c = windows_[view].At(p.first, p.second) & 0xFFFFFF;
      if (c == kHighlightColour) {
        ++highlighted;
        EXPECT_LE(p.first, 16) << "the highlight stays on the original";
      } else if (c == xored) {
        ++dragged;
        EXPECT_GE(p.first, 58) << "the exclusive-or copy follows the cursor";
      } else {
        ++other;
      }
    }
    EXPECT_GT(highlighted, 60) << view;
    EXPECT_GT(dragged, 60) << view;
    // A third colour would mean that the copy was combined with something other than the
    // background, or that an earlier position was not fully erased.
    EXPECT_EQ(other, 0) << view;
    for (const test::Pixel& p : backs_[view].Inked())
      EXPECT_NE(backs_[view].At(p.first, p.second) & 0xFFFFFF, xored) << "never in the back buffer";
  }
  // Hiding the copy takes exactly its pixels away.
  HideDynamicElement(&Engine().tools.ToolElementA);
  // What remains must be the highlight alone, since drawing the copy a second time in exclusive-or
  // restores the pixels beneath it.
  for (const test::Pixel& p : windows_[0].Inked())
    EXPECT_EQ(windows_[0].At(p.first, p.second) & 0xFFFFFF, kHighlightColour);
}

TEST_F(ManipulationTools, RotateTurnsAboutTheIdentifyPoint) { RunRotation(0, 90); }
TEST_F(ManipulationTools, RotateInAViewTurnedBy30DegreesTurnsByTheAngleSeenInTheView) {
  RunRotation(30, 120);
}

TEST_F(ManipulationTools, ScaleWithMouseHalfAViewHeightAboveIsFiveTimesAsLarge) {
  RunMouseScale(-50, 5.0);
}
TEST_F(ManipulationTools, ScaleWithMouseHalfAViewHeightBelowIsOneFifth) { RunMouseScale(50, 0.2); }

TEST_F(ManipulationTools, ScaleRotMoveTurnsFiveDegreesALeftArrowAndStretchesWithShiftUp) {
  if (!Ready("arrows.dgn")) GTEST_SKIP() << "shared test data absent";
  StartScaleRotateMove(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Scale/Rot/Move"});
  Click(6, 7);
  const double* hit = Record()->Settings->LocatedElement.HitPoint;
  // Copied by value at once, because hit points into the settings, which later steps may change.
  const Point3d located{hit[0], hit[1], 0};
  Point3d cursor;
  // The clicked pixel's design point can differ slightly from the point located on the line, so
  // the expected result includes the small shift between them.
  GetDesignPointAtPixel(instance_, 6, 7, &cursor);
  Arrow(37, false);
  Arrow(37, false);
  Arrow(38, true);
  Click(6, 7);
  // The picked point sits under the cursor; the line turned 10 degrees and stretched 1.1 in y
  // about it.
  auto placed = [&](const Point3d& p) {
    // The order matters: shift the located point to the cursor, turn by two steps of 5 degrees,
    // then stretch y by 1.1. Stretching before the turn would give a different line.
    return Turned({p.x - located.x + cursor.x, p.y - located.y + cursor.y, 0}, cursor, 10, 1.1);
  };
  ExpectNear(VerticesAt(kSmallTestLine), {placed(kLineStart), placed(kLineEnd)}, 1.5, "turned and stretched");
  EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoModify});
}

TEST_F(ManipulationTools, ChangeSymbologyGivesTheActiveLevelColourWeightAndStyle) {
  if (!Ready("symbology.dgn")) GTEST_SKIP() << "shared test data absent";
  FileSettings* s = Record()->Settings;
  s->ActiveLevel = 5, s->ActiveColor = 3, s->ActiveWeight = 2, s->ActiveStyle = 1;
  StartChangeSymbology(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Change Symbology"});
  Send(kLineEnd.x, kLineEnd.y);
  // The second point is 3000 units away to show that this command takes it as an acceptance and
  // not as a destination.
  Send(kLineEnd.x + 3000, kLineEnd.y);
  const std::vector<uint16_t> w = test::DiskWords(path_);
  EXPECT_EQ(w[kSmallTestLine] & 0x3F, 5);
  // The symbology word packs style in the low three bits, weight from bit 3 and colour in the high
  // byte: 1 + 16 + 768 = 785. The level is checked separately in the low six bits of the element's
  // first word.
  EXPECT_EQ(w[kSmallTestLine + 17], 1 + 2 * 8 + 3 * 256);
  ExpectNear(VerticesAt(kSmallTestLine), {kLineStart, kLineEnd}, 0, "not moved");
  EXPECT_EQ(DoneCodes(), std::vector<int>{kManipulationDone});
}

TEST_F(ManipulationTools, MovingASelectionWritesOneGroupThatOneUndoTakesBack) {
  if (!Ready("selection.dgn")) GTEST_SKIP() << "shared test data absent";
  ASSERT_NE(Record()->Selection, nullptr);
  for (int32_t at : {kSmallTestLine, kSmallTestShape, kSmallTestEllipse}) Select(at);
  // Read before the move, as the expected outline is built from these vertices.
  const std::vector<Point3d> shape = VerticesAt(kSmallTestShape);
  StartMoveElement(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Move Selection Set"});
  EXPECT_EQ(Prompts().back(), "Define Origin");
  // With a selection the first point is just an origin and need not touch an element; the
  // difference to the second, (1000, 1000), moves all three.
  Send(25000, 57000);
  Send(26000, 58000);
  EXPECT_EQ(JournalKinds(), (std::vector<int>{kUndoModify, kUndoModify, kUndoModify}));
  // One record per element, but a shared group, which is what lets a single undo restore them
  // together.
  EXPECT_TRUE(JournalIsOneGroup());
  ExpectNear(VerticesAt(kSmallTestLine),
             {{kLineStart.x + 1000, kLineStart.y + 1000, 0}, {kLineEnd.x + 1000, kLineEnd.y + 1000, 0}}, 0,
             "the line");
  std::vector<Point3d> moved = shape;
  for (Point3d& p : moved) p.x += 1000, p.y += 1000;
  ExpectNear(VerticesAt(kSmallTestShape), moved, 0, "the shape");
  EXPECT_TRUE(Written().empty()) << "nothing appended";
  EXPECT_EQ(DoneCodes(), std::vector<int>{kManipulationDone});
  EXPECT_EQ(CommandShown("Move Selection Set"), 2) << "the selection form starts again";

  UndoLastChange(instance_);
  EXPECT_EQ(DiskBytes(path_), Original()) << "one undo for the three";
}

TEST_F(ManipulationTools, CopyingASelectionLeavesTheSelectionHoldingTheCopies) {
  if (!Ready("copies.dgn")) GTEST_SKIP() << "shared test data absent";
  for (int32_t at : {kSmallTestLine, kSmallTestShape}) Select(at);
  StartCopyElement(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Copy Selection Set"});
  Send(25000, 57000);
  Send(25000, 59000);
  const std::vector<test::DiskElement> added = Written();
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].type, 3);
  EXPECT_EQ(added[1].type, 6);
  ExpectNear(added[0].vertices, {{kLineStart.x, kLineStart.y + 2000, 0}, {kLineEnd.x, kLineEnd.y + 2000, 0}}, 0,
             "the line's copy");
  ExpectNear(VerticesAt(kSmallTestLine), {kLineStart, kLineEnd}, 0, "the original stays");
  SelectionSet* set = Record()->Selection;
  // The selection's nodes must now point at the appended elements, in the same order as they were
  // written.
  EXPECT_EQ(set->GetNode(0)->WordPosition, added[0].word);
  EXPECT_EQ(set->GetNode(1)->WordPosition, added[1].word);
  EXPECT_EQ(JournalKinds(), (std::vector<int>{kUndoNewElements, kUndoNewElements}));
  EXPECT_TRUE(JournalIsOneGroup());
  EXPECT_EQ(DoneCodes(), std::vector<int>{kCopyDone});

  // The tool goes on with the copies: a second copy is made of them.
  Send(25000, 57000);
  // Shifts by (1000, 0). Copies of the originals would keep the original y, so the extra 2000 in
  // the expected y proves that the first copies were the source.
  Send(26000, 57000);
  const std::vector<test::DiskElement> again = Written();
  // Written lists the first two copies as well, so the new line is at index 2.
  ASSERT_EQ(again.size(), 4u);
  ExpectNear(again[2].vertices,
             {{kLineStart.x + 1000, kLineStart.y + 2000, 0}, {kLineEnd.x + 1000, kLineEnd.y + 2000, 0}}, 0,
             "the copy of the copy");
}

TEST_F(ManipulationTools, WhileARedlineIsOpenTheMasterIsNotMovedButCopiedIntoTheRedline) {
  if (!Ready("gate.dgn", kFileModeReadOnly)) GTEST_SKIP() << "shared test data absent";
  const std::string redline = test::ScratchDir() + "/gate.rdl";
  Engine().dialogs.options.AskRedline = false;
  ASSERT_EQ(OpenRedlineFile(instance_, Engine().dialogs.options, redline.c_str()), 0);
  // Locating must cover the master too, or the line could not be identified and the refusal to
  // move it would not be reached.
  Record()->EditLocateMode = kLocateInMaster | kLocateInRedline;
  // Taken after opening, so the comparison covers what the move does and not what creating the
  // redline wrote.
  const std::vector<uint8_t> red_before = DiskBytes(redline);

  StartMoveElement(event_);
  Send(kLineEnd.x, kLineEnd.y);
  // Drops the host calls made while starting and identifying, leaving the refusal as the one
  // message expected below.
  host_.Clear();
  Send(kLineEnd.x + 1000, kLineEnd.y);
  EXPECT_EQ(host_.Texts("message"), std::vector<std::string>{"Element is not in the file being written"});
  EXPECT_TRUE(DoneCodes().empty());
  EXPECT_EQ(DiskBytes(path_), Original());
  EXPECT_EQ(DiskBytes(redline), red_before);
  // A refused move must leave no undo record, or a later undo would act on a change that never
  // happened.
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement) << "the tool starts again";

  StartCopyElement(event_);
  Send(kLineEnd.x, kLineEnd.y);
  Send(kLineEnd.x + 1000, kLineEnd.y);
  EXPECT_EQ(DiskBytes(path_), Original());
  // The writing file is now the redline. Its copy of the line takes up the last 26 words before
  // the end, so reading from there must give exactly one element.
  const std::vector<test::DiskElement> copied =
      test::DiskElementsFrom(redline, Record()->WriteNode->File->EndWord - 26);
  ASSERT_EQ(copied.size(), 1u);
  ExpectNear(copied[0].vertices, {{kLineStart.x + 1000, kLineStart.y, 0}, {kLineEnd.x + 1000, kLineEnd.y, 0}},
             0, "copied into the redline");
  EXPECT_EQ(DoneCodes(), std::vector<int>{kCopyDone});
}

}  // namespace
}  // namespace krt
