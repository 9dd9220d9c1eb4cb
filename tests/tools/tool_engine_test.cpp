/*
 * Checks the tool engine: the handler slots of an instance, the way data points, snaps and resets
 * reach them, and what the host is told along the way. A tool is a set of functions in the slots,
 * and the engine's own handlers replace some of them as an identification moves from locating to
 * accepting or rejecting. The fixture opens designs as instances, and host_ records the calls that
 * the tests compare by kind and text. Further tests cover cursors, the redline gate, drag colours,
 * point texts and the list of a file's views. Those on the real design skip when it is absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/working_units.h"
#include "engine/display/display_state.h"
#include "engine/display/view_record.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_engine.h"
#include "engine/core/not_built.h"
#include "platform/window/window.h"
#include "resources/module_resources.h"
#include "tests/support/cell_library.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {

// The comparison is exact, without a tolerance. It and PrintTo stand outside the unnamed namespace
// because gtest finds such functions through the namespace of their argument.
inline bool operator==(const Point3d& a, const Point3d& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline void PrintTo(const Point3d& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ", " << p.z << ")"; }

namespace {

int g_calls[12];
int Count(ToolEvent&, int slot) { return ++g_calls[slot]; }
// Each number gives a function with an address of its own, so a test can tell which handler a slot
// holds.
template <int N>
int Handler(ToolEvent& e) { return Count(e, N); }

// Opens designs as instances and turns the host's recorded calls into text. The counters are
// global and outlive a test, which is why SetUp clears them.
class ToolEngine : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::memset(g_calls, 0, sizeof g_calls);
  }
  InstanceRecord* Open(const std::string& path, int mode = kFileModeReadOnly) {
    // Each call takes a further instance, so a test can hold the same file open several times. All
    // levels are switched on. The result may be null, and callers check it first.
    const int i = AllocateInstance();
    EXPECT_GT(i, 0);
    EXPECT_EQ(OpenInstance(i, path.c_str(), kKindDgn2d, 0, mode, nullptr), i);
    InstanceRecord* r = GetInstanceRecord(i);
    if (r) r->LevelDisplay.fill(1);
    return r;
  }
  // A design of one line, opened.
  InstanceRecord* OpenLine(const std::string& name, int mode = kFileModeReadOnly) {
    test::DesignBuilder b;
    b.Line2d(0, 0, 100, 0);
    b.EndWord();
    return Open(b.WriteTo(name), mode);
  }
  std::vector<std::string> Ops() const {
    std::vector<std::string> out;
    // Joining kind and text lets one comparison check the order of the calls as well as their
    // content.
    for (const auto& c : host_.calls()) out.push_back(c.op + ":" + c.text);
    return out;
  }
};

TEST_F(ToolEngine, ResetKeepsOnlyRestartAndSaveRestoreIsOneBlock) {
  InstanceRecord* r = OpenLine("reset.dgn");
  ASSERT_NE(r, nullptr);
  const int i = r->Index;
  ToolHandlerSlots& s = r->ToolStatus.Slots;
  // The slots are filled by position; Restart is the ninth, which is why Handler<8> is the one
  // expected to survive the reset.
  s = {Handler<0>, Handler<1>, Handler<2>, Handler<3>, Handler<4>, Handler<5>,
       Handler<6>, Handler<7>, Handler<8>, Handler<9>, Handler<10>, Handler<11>};
  r->DynamicViewFlag = 1;
  Engine().tools.ToolElementA.Count = 3;
  // The reset reports the number of views open on the file, the same count CollectFileViews gives.
  EXPECT_EQ(ResetTool(i), CollectFileViews(i));
  EXPECT_EQ(s.Restart, &Handler<8>);
  for (ToolSlot slot : {ToolSlot::DataPoint, ToolSlot::Reset, ToolSlot::Snap, ToolSlot::Accept,
                        ToolSlot::Key, ToolSlot::Motion, ToolSlot::ElementFound,
                        ToolSlot::ElementNotFound, ToolSlot::ArrowKeys, ToolSlot::Completion,
                        ToolSlot::RejectOverride})
    EXPECT_FALSE(HasToolHandler(i, slot));
  EXPECT_EQ(r->DynamicViewFlag, 0);
  EXPECT_EQ(Engine().tools.ToolElementA.Count, 0);

  std::strcpy(r->ToolStatus.Texts[kStatusCommand].data(), "Place Line");
  std::strcpy(r->ToolStatus.Texts[kStatusPrompt].data(), "Enter first point");
  std::strcpy(r->ToolStatus.Texts[kStatusMessage].data(), "msg");
  s.DataPoint = Handler<0>;
  r->ToolCursor = kCursorPlacement;
  SaveOrRestoreToolStatus(i, 1);
  // Changed after the first save, so the handler found after the restore shows which copy was
  // kept: Handler<0> means the first.
  s.DataPoint = Handler<1>;
  SaveOrRestoreToolStatus(i, 1);  // a second save keeps the first copy
  std::strcpy(r->ToolStatus.Texts[kStatusCommand].data(), "Zoom In");
  // Drops the calls made so far, so that the list below holds only what the restore itself sends.
  host_.Clear();
  SaveOrRestoreToolStatus(i, 0);
  EXPECT_EQ(s.DataPoint, &Handler<0>);
  // The command text had become "Zoom In" by now; the host gets the saved "Place Line" back, then
  // the prompt and the message.
  EXPECT_EQ(Ops(), (std::vector<std::string>{"command:Place Line", "prompt:Enter first point",
                                              "message:msg"}));
  host_.Clear();
  // The first restore used the copy up, so a second one sends nothing and leaves the slots alone.
  SaveOrRestoreToolStatus(i, 0);  // no save: nothing
  EXPECT_TRUE(host_.calls().empty());
  EXPECT_EQ(s.DataPoint, &Handler<0>);
}

// The module's cursors: the hot spot, and which pixels are ink, rim and see-through.
TEST_F(ToolEngine, ToolCursorsAreModuleResources) {
  struct Case { int id, hotX, hotY; bool inkAtHotSpot; };
  std::vector<uint32_t> made;
  for (Case c : {Case{kCursorPlacement, 15, 15, true}, Case{kCursorDelete, 15, 15, true},
                 Case{kCursorIdentify, 15, 15, false}, Case{kCursorDynamics, 15, 15, true},
                 Case{kCursorDynamicPan, 15, 15, true}, Case{kCursorDynamicZoom, 11, 11, true}}) {
    SCOPED_TRACE(c.id);
    const CursorResource* resource = FindCursorResource(static_cast<uint32_t>(c.id));
    ASSERT_NE(resource, nullptr);
    platform::Cursor cursor = LoadModuleCursor(static_cast<uint32_t>(c.id));
    EXPECT_EQ(LoadModuleCursor(static_cast<uint32_t>(c.id)), cursor) << "made once";
    platform::CursorImage image;
    ASSERT_TRUE(platform::GetCursorImage(cursor, &image));
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);
    EXPECT_EQ(image.hotX, c.hotX);
    EXPECT_EQ(image.hotY, c.hotY);
    // A plane is 32 rows of 4 bytes with one bit for each pixel, 128 bytes in all.
    EXPECT_EQ(image.andPlane, std::vector<uint8_t>(resource->andPlane, resource->andPlane + 128));
    EXPECT_EQ(image.xorPlane, std::vector<uint8_t>(resource->xorPlane, resource->xorPlane + 128));
    auto pixel = [&](int x, int y) {  // 0 black ink, 1 white rim, 2 transparent
      // The leftmost pixel is the highest bit. For (11, 11) that is byte 11 * 4 + 1 = 45 and bit
      // 0x80 >> 3 = 0x10. A set AND bit makes the pixel see-through before the XOR plane is looked
      // at.
      int byte = y * 4 + x / 8, bit = 0x80 >> (x % 8);
      return (image.andPlane[byte] & bit) ? 2 : (image.xorPlane[byte] & bit) ? 1 : 0;
    };
    EXPECT_EQ(pixel(c.hotX, c.hotY) == 0, c.inkAtHotSpot);
    EXPECT_EQ(pixel(0, 0), 2) << "the corner shows the view";
    int ink = 0, rim = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        ink += pixel(x, y) == 0;
        rim += pixel(x, y) == 1;
      }
    EXPECT_GT(ink, 10);
    EXPECT_GT(rim, ink) << "every stroke has a white rim";
    made.push_back(cursor.id());
  }
  // std::unique only drops equal neighbours, so the ids must be sorted before it can show a cursor
  // made twice.
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end()) << "six different cursors";
  // An id the module has no image of names a system cursor.
  EXPECT_EQ(LoadModuleCursor(platform::IDC_CROSS), platform::LoadCursor(platform::IDC_CROSS));

  // A tool sets its cursor on the view window's class, and a restored status puts it back.
  platform::WindowClass wc;
  // The cursor belongs to the window class, not to the window, so the test registers a class of
  // its own and changes no other window's cursor.
  wc.className = "toolview";
  wc.proc = [](platform::Window w, uint32_t m, platform::WPARAM wp, platform::LPARAM lp) {
    return platform::DefWindowProc(w, m, wp, lp);
  };
  ASSERT_NE(platform::RegisterWindowClass(wc), 0);
  platform::Window window = platform::CreateWindowEx(0, "toolview", "", platform::WS_POPUP, 0, 0, 20, 20,
                                                     platform::Window(), platform::Menu());
  ASSERT_TRUE(window);
  InstanceRecord* r = OpenLine("cursor.dgn");
  ASSERT_NE(r, nullptr);
  SetToolCursor(r->Index, window, kCursorDynamics);
  EXPECT_EQ(platform::GetClassCursor(window), LoadModuleCursor(kCursorDynamics));
  EXPECT_EQ(r->ToolCursor, kCursorDynamics);
  // Cursor 0 gives the arrow. Only SetToolCursor writes ToolCursor, so the tool's own cursor is
  // still known after the view has shown another one.
  SetViewCursor(r->Index, window, 0);
  EXPECT_EQ(platform::GetClassCursor(window), platform::LoadCursor(platform::IDC_ARROW));
  EXPECT_EQ(r->ToolCursor, kCursorDynamics) << "a view cursor is not remembered";
  platform::DestroyWindow(window);
}

TEST_F(ToolEngine, AnalyzeLinesGoToTheHostAsData) {
  InstanceRecord* r = OpenLine("analyze.dgn");
  ASSERT_NE(r, nullptr);
  host_.Clear();
  // Without a dialog window the line goes to the host. With one, as further down, it goes into the
  // list box with id 500 and the host hears nothing, so the call count stays at 1.
  AddAnalyzeLine(r->Index, platform::Window(), 1, "Line  Level 1");
  ASSERT_EQ(host_.calls().size(), 1u);
  EXPECT_EQ(host_.calls()[0].op, "data");
  EXPECT_EQ(host_.calls()[0].code, kAnalyzeDataCode);
  EXPECT_EQ(host_.calls()[0].text, "Line  Level 1");
  const platform::Window dialog = test::MakeTestDialog(
      "AnalyzeLines", "Analyze", {test::DialogControl(platform::kListBoxClass, 0, 500, 4, 4, 180, 100)});
  AddAnalyzeLine(r->Index, dialog, 0, "Line  Level 1");
  EXPECT_EQ(host_.calls().size(), 1u);
  // LB_GETTEXT is not told the size of the buffer, so the row must have room for the whole line
  // and its closing zero; here that is 14 bytes.
  char row[64] = {};
  EXPECT_EQ(platform::SendDlgItemMessage(dialog, 500, platform::LB_GETCOUNT, 0, 0), 1);
  platform::SendDlgItemMessage(dialog, 500, platform::LB_GETTEXT, 0, reinterpret_cast<platform::LPARAM>(row));
  EXPECT_STREQ(row, "Line  Level 1") << "the line goes to the dialog's list";
  platform::DestroyWindow(dialog);
}

// A file open for writing passes, and so does a read-only one with DisableWrite set. A read-only
// file with neither that flag nor a redline file is refused with a message; naming a redline file
// lets it pass.
TEST_F(ToolEngine, RedlineGate) {
  InstanceRecord* w = OpenLine("gate.dgn", kFileModeReadWrite);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(CheckRedlineAllowed(w->Index), 0);
  InstanceRecord* r = OpenLine("gate.dgn", kFileModeReadOnly);
  ASSERT_NE(r, nullptr);
  r->DisableWrite = 1;
  EXPECT_EQ(CheckRedlineAllowed(r->Index), 0);
  r->DisableWrite = 0;
  host_.Clear();
  EXPECT_EQ(CheckRedlineAllowed(r->Index), kRedlineRefused);
  EXPECT_EQ(host_.Texts("message"), std::vector<std::string>{"Redlining disabled in this file"});
  std::strcpy(r->RedlineFileName, "gate.rdl");
  EXPECT_EQ(CheckRedlineAllowed(r->Index), 0);
  // Passing by way of the redline file also switches the drawing mode, so the check is not a pure
  // query.
  EXPECT_EQ(r->Settings->DrawingMode, 1);
}

// Runs on the shared real design, opened read-only. A skip in SetUp keeps the test body from
// running, so the tests can use r_ and i_ without checking them.
class SmallTest : public ToolEngine {
 protected:
  void SetUp() override {
    ToolEngine::SetUp();
    path_ = test::TestDataFile("dgn-v7/smalltest.dgn");
    if (path_.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
    r_ = Open(path_);
    ASSERT_NE(r_, nullptr);
    i_ = r_->Index;
  }
  std::string path_;
  InstanceRecord* r_ = nullptr;
  int i_ = 0;
};

// A point of the line at position 5186, in the file's own units with the global origin not yet
// taken off. Snaps and locates here are expected to return exactly these coordinates.
constexpr Point3d kVertex{25242, 60709, 0};

TEST_F(SmallTest, SnapWithAnEmptySlotInstallsTheDefaultAndSnapsToTheLine) {
  host_.Clear();
  // The snap slot is empty at this point. The engine puts StartTentativeSnap there and runs it at
  // once, so a single call both installs the handler and finds the line.
  SendSnapToTool(i_, kVertex);
  EXPECT_EQ(r_->ToolStatus.Slots.Snap, &StartTentativeSnap);
  EXPECT_EQ(r_->ToolStatus.Slots.Key, &SnapToElement) << "the snap moved the key slot on";
  FileSettings& s = *r_->Settings;
  EXPECT_EQ(s.TentativeState, kTentativePending);
  EXPECT_EQ(s.SnappedElement.ElementPosition, 5186);
  const std::vector<std::string> messages = host_.Texts("message");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Line level 2");
  EXPECT_EQ(messages[1], std::string(s.SnappedElement.File->Name));
  // The readout shows the point relative to the global origin, while the "snapped" call further
  // down carries the raw file coordinates.
  const double ox = s.GlobalOrigin[0], oy = s.GlobalOrigin[1];
  const WorkingUnits u = FileWorkingUnits(i_);
  EXPECT_EQ(host_.Texts("readout"),
            std::vector<std::string>{"Snap x = " + FormatDistance(u, 25242 - ox, kDistanceColon) +
                                     " y = " + FormatDistance(u, 60709 - oy, kDistanceColon)});
  const auto& calls = host_.calls();
  // Looked up by kind because messages and a readout are recorded too; its place among them is not
  // checked.
  auto snapped = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.op == "snapped"; });
  ASSERT_NE(snapped, calls.end());
  EXPECT_EQ(snapped->code, 0);
  EXPECT_EQ(snapped->point, (std::array<double, 3>{25242, 60709, 0}));
}

int g_accepts = 0, g_not_found = 0;
int TestAccept(ToolEvent&) { return ++g_accepts; }
int TestNotFound(ToolEvent&) { return ++g_not_found; }
// A test edit tool started by the protocol.
int StartTestTool(ToolEvent& e) {
  // Must come first: the reset empties every slot but Restart, so handlers set before it would be
  // lost.
  ResetTool(e.Instance);
  SetToolCursor(e.Instance, platform::Window(e.Window), kCursorIdentify);
  SetAllLocateTypes(e.Instance, 7);
  InstanceRecord* r = GetInstanceRecord(e.Instance);
  r->ToolStatus.Slots.DataPoint = StartIdentifyElement;
  r->ToolStatus.Slots.Accept = TestAccept;
  r->ToolStatus.Slots.ElementNotFound = TestNotFound;
  // The tool names itself here, so it can be started again; this is also the one slot a reset
  // leaves in place.
  r->ToolStatus.Slots.Restart = StartTestTool;
  InstallIdentifyHandlers(e);
  SetPendingCommand(e.Instance, kPendingThreePoints, 32832, 2);
  return 0;
}

TEST_F(SmallTest, IdentifyAcceptRejectAndNotFound) {
  // The counters are global, so values left by another test have to be cleared here.
  g_accepts = g_not_found = 0;
  ToolEvent start;
  start.Instance = i_;
  StartTestTool(start);
  host_.Clear();
  SendDataPointToTool(i_, kVertex);
  // Both prompts come from the one data point, since the calls were cleared after the start: first
  // the request to identify, then the choice once the line is found.
  EXPECT_EQ(host_.Texts("prompt"),
            (std::vector<std::string>{"Identify Element", "Accept/Reject"}));
  const auto& calls = host_.calls();
  auto located = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.op == "located"; });
  ASSERT_NE(located, calls.end());
  EXPECT_EQ(located->code, 0);
  EXPECT_EQ(located->point, (std::array<double, 3>{25242, 60709, 0}));
  EXPECT_EQ(located->text, std::string(r_->AttachedFiles->File->Name));
  EXPECT_EQ(located->number, r_->AttachedFiles->Number);
  EXPECT_EQ(located->position, 5186);
  // After a hit, a reset means reject. Without one the slot would not lead to the next candidate.
  EXPECT_EQ(r_->ToolStatus.Slots.Reset, &RejectIdentifiedElement);

  // The same point again no longer locates; it accepts the element found before and runs the
  // tool's accept handler.
  SendDataPointToTool(i_, kVertex);
  EXPECT_EQ(g_accepts, 1) << "the accept slot ran once";

  // Identified again, then rejected: the reset identifies at the identify event's position.
  StartTestTool(start);
  SendDataPointToTool(i_, kVertex);
  host_.Clear();
  SendResetToTool(i_);
  // The next candidate at the identify event's position: the file has no second one there.
  EXPECT_EQ(Engine().tools.LastSnapEvent.LocateX, Engine().tools.IdentifyEvent.LocateX);
  EXPECT_EQ(Engine().tools.LastSnapEvent.LocateY, Engine().tools.IdentifyEvent.LocateY);
  EXPECT_EQ(host_.Texts("prompt"), std::vector<std::string>{"Element Not Found"});
  EXPECT_EQ(g_accepts, 1) << "a reject accepts nothing";
  // Cleared again so that the count of 1 below belongs to the miss at (0, 0) alone.
  g_not_found = 0;

  StartTestTool(start);
  host_.Clear();
  SendDataPointToTool(i_, Point3d{0, 0, 0});
  EXPECT_EQ(host_.Texts("prompt"),
            (std::vector<std::string>{"Identify Element", "Element Not Found"}));
  // A miss sends a single space as the readout, not an empty list of calls.
  EXPECT_EQ(host_.Texts("readout"), std::vector<std::string>{" "});
  EXPECT_EQ(g_not_found, 1);
  // The slot still identifies after a miss, so the next point is a new try without restarting the
  // tool.
  EXPECT_EQ(r_->ToolStatus.Slots.DataPoint, &StartIdentifyElement);
}

TEST_F(SmallTest, ASnapThenADataPointAcceptsWithOneLocate) {
  ToolEvent start;
  start.Instance = i_;
  StartTestTool(start);
  ToolEvent first;
  first.Instance = i_;
  // Replaces the handlers set by the start. With the same function in both slots, the snap and the
  // data point run through the same code and differ only in the tentative state they meet.
  r_->ToolStatus.Slots.DataPoint = IdentifyElementAtPoint;
  r_->ToolStatus.Slots.Snap = IdentifyElementAtPoint;
  SendSnapToTool(i_, kVertex);
  ASSERT_EQ(r_->Settings->TentativeState, kTentativePending);
  // Read after the snap, so that only a locate made by the data point could raise the count.
  const int before = host_.pre_locates();
  SendDataPointToTool(i_, kVertex);
  EXPECT_EQ(host_.pre_locates(), before) << "the snapped element is taken without a locate";
  EXPECT_EQ(r_->Settings->IdentifiedFlag, 1);
  EXPECT_EQ(r_->Settings->IdentifiedPosition, 5186);
  // Accepting uses the pending snap up; left pending, it would be taken again by the next data
  // point.
  EXPECT_EQ(r_->Settings->TentativeState, kTentativeNone);
}

// Starting at -1 makes the zeros checked later proof that the handler ran. Its return value of 7
// shows that the engine hands the result back to the caller.
int g_seen_kind = -1, g_seen_x = -1;
int SeeEvent(ToolEvent& e) {
  g_seen_kind = e.Kind;
  g_seen_x = e.X + e.Y;
  return 7;
}

TEST_F(ToolEngine, DataPointFromTheHostIsTakenOnceAndResetWithoutSlotDoesNothing) {
  InstanceRecord* r = OpenLine("given.dgn");
  ASSERT_NE(r, nullptr);
  r->ToolStatus.Slots.DataPoint = SeeEvent;
  // The given point is cut to whole units, not rounded: 1000.7 becomes 1000. It travels in the
  // settings, and the event itself has zero for its pixel position.
  EXPECT_EQ(SendDataPointToTool(r->Index, Point3d{1000.7, 2000.2, 0}), 7);
  EXPECT_EQ(g_seen_kind, 0);
  EXPECT_EQ(g_seen_x, 0);
  EXPECT_EQ(r->Settings->GivenPoint, (std::array<int32_t, 3>{1000, 2000, 0}));
  // The waiting point wins over the pixel: the cursor lands on (1000, 2000) and not on whatever
  // lies under (5, 5). The flag is then cleared, so a later call works from its pixel again.
  SetCursorPointFromPixel(r, 5, 5);
  EXPECT_EQ(r->CursorPoint, (std::array<double, 3>{1000, 2000, 0}));
  EXPECT_EQ(r->Settings->GivenPointFlag, 0) << "taken once";
  EXPECT_EQ(SendResetToTool(r->Index), 0);
}

TEST_F(ToolEngine, DynamicsColourAndPointTexts) {
  InstanceRecord* r = OpenLine("colours.dgn");
  ASSERT_NE(r, nullptr);
  struct Case {
    // The middle byte is the green channel. In 0x64FFFF it is 255, above 200, so the drag is red;
    // in 0xFA96FA it is 150, so it is green.
    uint32_t background;
    uint32_t rgb;
  };
  // Light backgrounds: red where the green channel is above 200, else green; dark ones white.
  for (const Case& c : {Case{0xFAFAFA, 0x0000FF}, Case{0x64FFFF, 0x0000FF},
                        Case{0xFA96FA, 0x00FF00}, Case{0x808080, 0xFFFFFF}, Case{0, 0xFFFFFF}}) {
    r->BackgroundColor = c.background;
    DisplayParams p;
    GetDynamicsDisplayParams(r->Index, &p);
    EXPECT_EQ(p.Flags, display_flag::kUseRgb);
    EXPECT_EQ(p.Rgb, c.rgb) << std::hex << c.background;
  }
  // A colour set here goes before the choice by background. The last background was 0, which would
  // have given white.
  r->Dynamics = {1, 0x123456, {}};
  DisplayParams p;
  GetDynamicsDisplayParams(r->Index, &p);
  EXPECT_EQ(p.Rgb, 0x123456u);

  std::string text;
  // The origin is taken off each coordinate: 150 - 100 = 50 and 260 - 200 = 60. The z of 5 is left
  // out for a 2D file and stays 5 for a 3D one, where the origin's z is 0.
  r->Settings->GlobalOrigin = {100, 200, 0};
  const WorkingUnits u = FileWorkingUnits(r->Index);
  FormatPointText(r->Index, 150, 260, 5, &text);
  EXPECT_EQ(text, "x = " + FormatDistance(u, 50, kDistanceColon) + " y = " +
                      FormatDistance(u, 60, kDistanceColon));
  r->MasterKind = kKindDgn3d;
  FormatPointText(r->Index, 150, 260, 5, &text);
  EXPECT_EQ(text, "x = " + FormatDistance(FileWorkingUnits(r->Index), 50, kDistanceColon) +
                      " y = " + FormatDistance(FileWorkingUnits(r->Index), 60, kDistanceColon) +
                      " z = " + FormatDistance(FileWorkingUnits(r->Index), 5, kDistanceColon));
  r->MasterKind = kKindBmp;
  // An image shows plain whole numbers without units or origin. The fraction is cut toward zero,
  // so -3.5 gives -3, where rounding down would give -4.
  FormatPointText(r->Index, 12.9, -3.5, 0, &text);
  EXPECT_EQ(text, "x = 12 y = -3");
}

TEST_F(ToolEngine, CollectFileViewsListsTheViewsOfOneFileByName) {
  const std::string dir = test::ScratchDir();
  test::DesignBuilder b;
  b.Line2d(0, 0, 100, 0);
  b.EndWord();
  const std::string a = b.WriteTo("A.dgn");
  // Written from the same builder, so the two files have equal content and only the name can keep
  // them apart.
  const std::string other = b.WriteTo("b.dgn");
  InstanceRecord* first = Open(a);
  InstanceRecord* second = Open(a);
  InstanceRecord* third = Open(other);
  ASSERT_TRUE(first && second && third);
  // The second instance names the same file in other case.
  std::string upper = second->MasterFileName;
  // The name ends in the five characters "A.dgn". The replacement is just as long, so copying it
  // back fits.
  upper.replace(upper.size() - 5, 5, "a.DGN");
  std::strcpy(second->MasterFileName, upper.c_str());
  const int views = CollectOpenViews(first->Index, nullptr, nullptr, nullptr) +
                    CollectOpenViews(second->Index, nullptr, nullptr, nullptr);
  EXPECT_EQ(CollectFileViews(first->Index), std::min(views, kFileViewListSize));
  for (const auto& v : Engine().tools.FileViews) EXPECT_NE(v.instance, third->Index);

  // A fourth instance on the file and every slot open: more views than the list holds, the
  // first ones in instance order listed.
  InstanceRecord* fourth = Open(a);
  ASSERT_TRUE(fourth);
  for (InstanceRecord* r : {first, second, third, fourth})
    for (int n = 0; n < kViewsPerInstance; ++n)
      if (!r->Views[static_cast<size_t>(n)]) r->Views[static_cast<size_t>(n)] = std::make_unique<ViewRecord>(r->Index, n);
  // The cut at the end of the list is only tested if three instances have more views than it can
  // hold.
  ASSERT_GT(3 * kViewsPerInstance, kFileViewListSize);
  // Asked for through the second instance, yet the list starts with the first: the order follows
  // the instances, not the caller.
  EXPECT_EQ(CollectFileViews(second->Index), kFileViewListSize);
  const auto& list = Engine().tools.FileViews;
  ASSERT_EQ(static_cast<int>(list.size()), kFileViewListSize);
  for (int k = 0; k < kFileViewListSize; ++k) {
    // The third instance has the other file open and is passed over, so the views after those of
    // the second belong to the fourth, starting at its slot 0.
    const InstanceRecord* owner = k < kViewsPerInstance ? first : k < 2 * kViewsPerInstance ? second : fourth;
    const int slot = k % kViewsPerInstance;
    EXPECT_EQ(list[static_cast<size_t>(k)].instance, owner->Index) << k;
    EXPECT_EQ(list[static_cast<size_t>(k)].slot, slot) << k;
    EXPECT_EQ(list[static_cast<size_t>(k)].view, owner->Views[static_cast<size_t>(slot)].get()) << k;
  }
}

}  // namespace
}  // namespace krt
