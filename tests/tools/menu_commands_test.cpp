/*
 * Sends menu command words to the dispatcher and checks what they change in settings, views,
 * tools, files and dialogs. Each test opens a design through the fixture, skips itself when the
 * shared data is absent, dispatches, and reads the result from the record, the global engine
 * state, the messages sent to the view window, the texts the host gathered or the bytes on disk.
 * That state builds up during a test, so several tests clear or reset it between dispatches and
 * the order of their steps matters. A second fixture covers database links and Save As, which
 * depend on the options of an attached package.
 */
#include "engine/tools/menu_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/elements/current_element.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/place_line.h"
#include "engine/tools/tool_state.h"
#include "engine/core/instance_table.h"
#include "engine/tools/view_tools.h"
#include "engine/tools/view_operations.h"
#include "engine/core/stream_store.h"
#include "engine/dialogs/dialog_framework.h"
#include "platform/dialogs/dialogs.h"
#include "engine/geometry/hpgl_writer.h"
#include "tests/support/package_writer.h"
#include "tests/support/test_files.h"
#include "tests/tools/command_fixture.h"

namespace krt {
namespace {

using test::SentToView;

class CommandDispatch : public test::CommandTest {
 protected:
  // Dereferences the record's settings pointer, so it may be called only after OpenDesign has
  // succeeded.
  FileSettings& Settings() { return *Record()->Settings; }
  int Dispatch(uint32_t word, int extra = 0) { return DispatchMenuCommand(instance_, word, extra); }
};

// The bits from 26 up hold the kind of packed word. In kind 1, bits 22 to 25 are enable bits,
// colour starts at bit 14, weight at 9, style at 6 and level at 0. The first word sets only bit
// 25, so colour becomes 5 while the zeros in the other fields are ignored. The second enables all
// four fields and stores 200, 17, 6 and 33.
TEST_F(CommandDispatch, PackedWordsSetOnlyWhatTheyEnable) {
  if (!OpenDesign("packed.dgn")) GTEST_SKIP() << "shared test data absent";
  FileSettings& s = Settings();
  s.ActiveColor = 1, s.ActiveWeight = 2, s.ActiveStyle = 3, s.ActiveLevel = 4;
  EXPECT_EQ(Dispatch((1u << 26) | (1u << 25) | (5u << 14)), 0);
  EXPECT_EQ(s.ActiveColor, 5);
  EXPECT_EQ(s.ActiveWeight, 2);
  EXPECT_EQ(s.ActiveStyle, 3);
  EXPECT_EQ(s.ActiveLevel, 4);
  Dispatch((1u << 26) | (0xFu << 22) | (200u << 14) | (17u << 9) | (6u << 6) | 33u);
  EXPECT_EQ(s.ActiveColor, 200);
  EXPECT_EQ(s.ActiveWeight, 17);
  EXPECT_EQ(s.ActiveStyle, 6);
  EXPECT_EQ(s.ActiveLevel, 33);

  // Kind 2 carries a snap mode in its low bits. The valid 3 goes first, so that the refused 9 has
  // a known value to leave in place.
  Dispatch((2u << 26) | 3);
  EXPECT_EQ(s.LocatedElement.SnapMode, 3);
  Dispatch((2u << 26) | 9);
  EXPECT_EQ(s.LocatedElement.SnapMode, 3) << "modes above 5 change nothing";
  EXPECT_TRUE(SentToView().empty()) << "a packed word never reaches the id table";
}

// Two ways to be turned away with result 0: a record whose CurrentView is -1, and an instance
// number that was not opened. The colour word and command 1052 both leave a trace when they do
// run, so the unchanged colour 1 and the LastEditCommand of 0 show that neither got that far.
TEST_F(CommandDispatch, WithoutACurrentViewNothingHappens) {
  if (!OpenDesign("noview.dgn")) GTEST_SKIP() << "shared test data absent";
  Record()->CurrentView = -1;
  Settings().ActiveColor = 1;
  EXPECT_EQ(Dispatch((1u << 26) | (1u << 25) | (5u << 14)), 0);
  EXPECT_EQ(Settings().ActiveColor, 1);
  EXPECT_EQ(DispatchMenuCommand(999, 1052, 0), 0);
  EXPECT_EQ(Engine().tools.LastEditCommand, 0);
}

// An edit command puts the tool back to idle, sets the edit locate mode and goes on to the view
// window as a message with the id in w and the extra argument in l. The tool starts with its first
// point here so that the return to idle can be seen.
TEST_F(CommandDispatch, EditCommandsPrepareEditingThroughTheViewWindow) {
  if (!OpenDesign("edit.dgn")) GTEST_SKIP() << "shared test data absent";
  ToolState& t = Engine().tools;
  t.ToolInProgress = kToolHasFirstPoint;
  EXPECT_EQ(Dispatch(1052, 77), 0);
  EXPECT_EQ(t.LastEditCommand, 1052);
  EXPECT_EQ(t.ToolInProgress, kToolIdle);
  EXPECT_EQ(Record()->EditLocateMode, kEditLocateModeEdit);
  ASSERT_EQ(SentToView().size(), 1u);
  EXPECT_EQ(SentToView()[0].message, 0x0400u + 0x51);
  EXPECT_EQ(SentToView()[0].w, 1052u);
  EXPECT_EQ(SentToView()[0].l, 77);
  EXPECT_EQ(Record()->Pending.Id, kPlaceLineCommand) << "Place Line runs";

  // 1071-1077 prepare editing but are no "last edit command"; 10 prepares it too.
  for (uint32_t id : {1075u, 10u}) {
    // Both traces of the previous dispatch are wiped, or the message and the locate mode it left
    // would satisfy the checks for this id too.
    SentToView().clear();
    Record()->EditLocateMode = 0;
    Dispatch(id);
    EXPECT_EQ(t.LastEditCommand, 1052) << id;
    EXPECT_EQ(Record()->EditLocateMode, kEditLocateModeEdit) << id;
    ASSERT_EQ(SentToView().size(), 1u) << id;
    EXPECT_EQ(SentToView()[0].w, id);
  }
  // The list also holds texts from the dispatches before this one, so the test searches it instead
  // of comparing it whole.
  const std::vector<std::string> commands = host_.Texts("command");
  EXPECT_NE(std::find(commands.begin(), commands.end(), "Rotate Element"), commands.end())
      << "1075 starts Rotate";
  SentToView().clear();
  // 1078 lies one past the range 1071-1077 and sends the view window nothing, which pins the upper
  // end of that range.
  Dispatch(1078);
  EXPECT_TRUE(SentToView().empty());
}

// Starting Place Line puts PlaceLineFirstPoint in the data point slot. The first point itself is
// faked by setting ToolInProgress, since that value is what makes a view command save the tool.
// The saved slots must hold the same handler, or the suspended tool could not be taken up where it
// stopped.
TEST_F(CommandDispatch, AViewCommandSuspendsAToolThatHasItsFirstPoint) {
  if (!OpenDesign("suspend.dgn")) GTEST_SKIP() << "shared test data absent";
  ToolEvent e;
  e.Instance = instance_;
  e.Window = window_.raw();
  ASSERT_EQ(StartPlaceLine(e), 0);
  Engine().tools.ToolInProgress = kToolHasFirstPoint;
  Dispatch(200);
  EXPECT_EQ(Engine().tools.ToolInProgress, kToolSuspended);
  EXPECT_EQ(Record()->ToolStatusSaved, 1);
  EXPECT_EQ(Record()->SavedToolStatus.Slots.DataPoint, &PlaceLineFirstPoint);
  EXPECT_EQ(host_.Texts("command").back(), "Zoom in");

  // A view command while no tool holds a point saves nothing.
  Engine().tools.ToolInProgress = kToolIdle;
  // The flag is still 1 from the suspension above and has to be lowered by hand before its staying
  // 0 can mean anything.
  Record()->ToolStatusSaved = 0;
  Dispatch(205);
  EXPECT_EQ(Record()->ToolStatusSaved, 0);
}

// Each of 1037 and 1038 flips one bit of Flags1, so the expected values are built with exclusive
// or from whatever flags the design came with. Sending both a second time must restore the
// starting value exactly.
TEST_F(CommandDispatch, ViewsOpenAndTheirDisplayFlagsToggle) {
  if (!OpenDesign("views.dgn")) GTEST_SKIP() << "shared test data absent";
  ViewRecord* v = Record()->Views[0].get();
  const uint32_t flags = v->Flags1;
  Dispatch(1037);
  EXPECT_EQ(v->Flags1, flags ^ view_flag::kWeights);
  Dispatch(1038);
  EXPECT_EQ(v->Flags1, flags ^ view_flag::kWeights ^ view_flag::kAreaFill);
  Dispatch(1037);
  Dispatch(1038);
  EXPECT_EQ(v->Flags1, flags);
  // 1002 opens header view 2 in the current view: the area a direct open gives.
  const std::array<double, 6> fake{v->WindowArea[0], v->WindowArea[1], v->WindowArea[2],
                                   v->WindowArea[3], v->WindowArea[4], v->WindowArea[5]};
  Dispatch(1002);
  const std::array<double, 6> opened{v->WindowArea[0], v->WindowArea[1], v->WindowArea[2],
                                     v->WindowArea[3], v->WindowArea[4], v->WindowArea[5]};
  EXPECT_NE(opened, fake);
  // The starting area is put back so that the direct OpenView begins from the same state as
  // command 1002 did. Otherwise the two results would not be comparable.
  std::copy(fake.begin(), fake.end(), v->WindowArea);
  ASSERT_EQ(OpenView(instance_, 2, 0, 0), 0);
  EXPECT_EQ(opened, (std::array<double, 6>{v->WindowArea[0], v->WindowArea[1], v->WindowArea[2],
                                           v->WindowArea[3], v->WindowArea[4], v->WindowArea[5]}));
}

// 207 fits the view of every instance with a file open, as each one's own fit does, with the
// fit-all-instances flag up only while it runs; the command's instance stays current.
TEST_F(CommandDispatch, FitAllInstancesFitsEveryOpenInstance) {
  if (!OpenDesign("fit-all.dgn")) GTEST_SKIP() << "shared test data absent";
  ViewRecord* v = Record()->Views[0].get();
  // A direct fit supplies the expected area. Only elements 0, 1, 3 and 4 are kept, the x and y of
  // the two corners; the z values at 2 and 5 are not compared.
  FitView(instance_);
  const std::array<double, 4> fitted{v->WindowArea[0], v->WindowArea[1], v->WindowArea[3], v->WindowArea[4]};
  // The view is moved far from the fitted area, because a 207 that did nothing would otherwise
  // pass.
  const double away[6] = {-900000, -900000, 0, -800000, -800000, 0};
  std::copy(away, away + 6, v->WindowArea);
  // The area was written straight into the record, so the scale that goes with it has to be
  // brought up to date before the dispatch.
  UpdateViewScale(Record());
  Dispatch(207);
  EXPECT_EQ(Engine().tools.FitAllInstances, 0);
  EXPECT_EQ((std::array<double, 4>{v->WindowArea[0], v->WindowArea[1], v->WindowArea[3], v->WindowArea[4]}), fitted);
  EXPECT_EQ(CurrentInstanceIndex(), instance_);
  EXPECT_EQ(NotBuiltService(), "");
}

// The marker "old" is written before each dispatch and shows afterwards whether the error text was
// cleared. 205, 9999 and 101 clear it; 3000, 8886 and 8888 leave it.
TEST_F(CommandDispatch, TheErrorTextIsClearedExceptAfterTheCommandsThatReportThroughIt) {
  if (!OpenDesign("errors.dgn")) GTEST_SKIP() << "shared test data absent";
  auto& error = Record()->ToolStatus.Texts[kStatusError];
  struct Case { uint32_t id; bool kept; };
  for (const Case c : {Case{205, false}, Case{9999, false}, Case{3000, true}, Case{8886, true},
                       Case{8888, true}, Case{101, false}}) {
    std::strcpy(error.data(), "old");
    Dispatch(c.id);
    EXPECT_EQ(std::string(error.data()), c.kept ? "old" : "") << c.id;
  }
  // Save As has an action of its own: with no procedure written for it, nothing says one is missing.
  std::strcpy(error.data(), "old");
  Dispatch(12340);
  EXPECT_EQ(std::string(error.data()), "old");
}

// Works on the file's bytes: 1022 must give back the file as it was before the line, and 1023 the
// file with the line in it.
TEST_F(CommandDispatch, UndoAndRedoByIdEmptyTheSelectionFirst) {
  if (!OpenDesign("undo.dgn")) GTEST_SKIP() << "shared test data absent";
  const std::vector<uint8_t> before = DiskBytes(path_);
  ASSERT_EQ(PlaceLineByPoints(instance_, {10000, 10000, 0}, {90000, 60000, 0}), 0);
  const std::vector<uint8_t> placed = DiskBytes(path_);
  // If placing the line changed nothing on disk, both comparisons below would pass without any
  // undo or redo.
  ASSERT_NE(placed, before);
  Dispatch(1022);
  EXPECT_EQ(DiskBytes(path_), before);
  Dispatch(1023);
  EXPECT_EQ(DiskBytes(path_), placed);
}

// A line is placed first so that there is something to undo: the unchanged bytes then show that
// the refusal came before any work. 20000 is refused while its neighbour 20001 runs, which marks
// an edge between the two groups.
TEST_F(CommandDispatch, OutsideContentMayNotWriteDeleteOrRunMacros) {
  if (!OpenDesign("outside.dgn")) GTEST_SKIP() << "shared test data absent";
  ASSERT_EQ(PlaceLineByPoints(instance_, {10000, 10000, 0}, {90000, 60000, 0}), 0);
  const std::vector<uint8_t> placed = DiskBytes(path_);
  {
    // The refusal lasts as long as this object, so the braces decide which dispatches it covers.
    OutsideContentScope scope;
    for (uint32_t id : {1022u, 1023u, 12340u, 12343u, 12344u, 10000u, 15000u, 20000u}) {
      EXPECT_EQ(Dispatch(id), kRefusedFromOutside) << id;
      EXPECT_EQ(LastError(), "Not allowed from outside content: " + std::to_string(id));
    }
    EXPECT_EQ(DiskBytes(path_), placed) << "the undo was refused";
    // Views and settings still run.
    EXPECT_EQ(Dispatch(205), 0);
    EXPECT_EQ(Dispatch(20001), 0);
    EXPECT_EQ(Dispatch((1u << 26) | (1u << 25) | (9u << 14)), 0);
    EXPECT_EQ(Record()->Settings->ActiveColor, 9);
  }
  {
    OutsideContentScope granted(true);
    EXPECT_EQ(Dispatch(1022), 0) << "a container's own script is trusted";
  }
  // Called after both scopes have closed, so the refusal of 1023 can come only from this setting,
  // and late enough not to affect the checks above.
  HostServesOutsideContent();
  EXPECT_EQ(Dispatch(1023), kRefusedFromOutside) << "so is a host that serves pages";
}

TEST_F(CommandDispatch, TheUnitAndFontCommandsOpenTheirDialogs) {
  if (!OpenDesign("unit-commands.dgn")) GTEST_SKIP() << "shared test data absent";
  Settings().HeaderLoaded = 1;  // as the design's first drawing leaves it
  // Static, so that the lambda can use it without a capture. It therefore outlives the test body
  // and has to be emptied before use.
  static std::vector<std::string> shown;
  shown.clear();
  platform::SetDialogShownObserver([](platform::Window d) { shown.push_back(platform::GetWindowText(d)); });
  ClearNotBuilt();
  Dispatch(404);
  Dispatch(8886);
  Dispatch(2035);
  platform::PumpMessages();
  platform::SetDialogShownObserver(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"Working Units", "Import Font", "Coordinate Readout"}));
  EXPECT_EQ(NotBuiltService(), "");
  // A reference to the slot itself, not a copy: once the window is destroyed, assigning an empty
  // Window clears the slot, so no handle to a dead window stays behind.
  platform::Window& readout = ModelessSlotWindow(kSlotCoordinateReadout);
  ASSERT_TRUE(readout);
  platform::DestroyWindow(readout);
  readout = platform::Window();
}

// Each is cancelled as it shows: nothing is printed or written.
TEST_F(CommandDispatch, ThePrintPlotAndTiffCommandsOpenTheirDialogs) {
  if (!OpenDesign("export-commands.dgn")) GTEST_SKIP() << "shared test data absent";
  // The print dialog reads the user's printer defaults: a scratch store of its own.
  const std::string config = test::ScratchDir() + "/export-commands-config";
  ::setenv("KRT_CONFIG_HOME", config.c_str(), 1);
  static std::vector<std::string> shown;
  shown.clear();
  platform::SetDialogShownObserver([](platform::Window d) { shown.push_back(platform::GetWindowText(d)); });
  ClearNotBuilt();
  Dispatch(3001);
  Dispatch(3002);
  Dispatch(33);
  platform::SetDialogShownObserver(nullptr);
  ::unsetenv("KRT_CONFIG_HOME");
  EXPECT_EQ(shown, (std::vector<std::string>{"Print Size", "HPGL PLOTTING PARAMETERS", "Tiff Create"}));
  EXPECT_EQ(NotBuiltService(), "");
  // Opening the print, plot and TIFF dialogs must not leave an output mode switched on.
  EXPECT_EQ(GetOutputMode(), 0);
}

}  // namespace
}  // namespace krt

namespace krt {
namespace {

class DatabaseLinks : public test::CommandTest {
 protected:
  // The report arrives through a host callback, which must be in place before the linkage is
  // followed. Starting from a copy of the current host keeps its other callbacks. If the callback
  // is not run, the caller gets a default report.
  DatabaseLinkageReport Follow(int16_t entity, int32_t mslink, const std::string& text) {
    DatabaseLinkageReport got;
    EngineHost h = CurrentEngineHost();
    h.database_linkage = [&got](const DatabaseLinkageReport& l) { got = l; };
    InstallEngineHost(h);
    FollowDatabaseLinkage(instance_, entity, mslink, text);
    return got;
  }
  // Builds a package around the design on disk and writes its link options straight into the bytes
  // at fixed offsets: query address at 40, file name at 324, frame at 1264, and the three switches
  // at 1184, 1192 and 1196. It returns void because ASSERT_EQ needs that, and a failed assertion
  // leaves only this helper, not the calling test.
  void AttachPackage(int mslink, int entity, int file_name) {
    test::PackageWriter w;
    w.Add(2, "SMALL TEST.DGN", "small test.dgn", test::ReadWholeFile(path_));
    std::string bytes = w.Bytes();
    std::memcpy(bytes.data() + 40, "http://db/q", 11);
    // The name has a space and an ampersand so that the query must escape both, as %20 and %26.
    // The counts 11, 16 and 4 cover the characters without a terminator.
    std::memcpy(bytes.data() + 324, "SMALL TEST&X.DGN", 16);
    std::memcpy(bytes.data() + 1264, "rows", 4);
    test::PackageWriter::PutLe32(bytes, 1184, static_cast<uint32_t>(file_name));
    test::PackageWriter::PutLe32(bytes, 1192, static_cast<uint32_t>(mslink));
    test::PackageWriter::PutLe32(bytes, 1196, static_cast<uint32_t>(entity));
    auto* store = new StreamStore();
    ASSERT_EQ(store->LoadPackageFile(test::WriteScratchFile("links.pkg", bytes).c_str()), 0);
    // The record holds its store by raw pointer, so the old one is deleted before the new one
    // takes its place. Deleting null is allowed, which covers a record that had no store.
    delete Record()->Streams;
    Record()->Streams = store;
  }
};

// Each switch adds one parameter, in the order MSLINK, ENTITY, FILENAME, with "?" before the first
// and "&" before the rest. In the middle case both ids are -1 and the text itself begins with "?":
// it is appended to the address, its "?" and "=" kept and its spaces, quotes and "#" escaped.
TEST_F(DatabaseLinks, TheQueryFollowsThePackagesLinkOptions) {
  if (!OpenDesign("links.dgn")) GTEST_SKIP() << "shared test data absent";
  DatabaseLinkageReport none = Follow(7, 42, "row");
  EXPECT_EQ(none.url, "") << "without a package";
  EXPECT_EQ(none.frame, "");
  EXPECT_EQ(none.database, "row");

  AttachPackage(1, 1, 0);
  const DatabaseLinkageReport l = Follow(7, 42, "row");
  EXPECT_EQ(l.instance, instance_);
  EXPECT_EQ(l.entity, 7);
  EXPECT_EQ(l.mslink, 42);
  EXPECT_EQ(l.url, "http://db/q?MSLINK=42&ENTITY=7");
  EXPECT_EQ(l.frame, "rows");
  EXPECT_EQ(Follow(-1, -1, "?id=5 or \"x\"#").url, "http://db/q?id=5%20or%20%22x%22%23");

  AttachPackage(0, 1, 1);
  EXPECT_EQ(Follow(7, 42, "").url, "http://db/q?ENTITY=7&FILENAME=SMALL%20TEST%26X.DGN");
}

TEST_F(DatabaseLinks, SaveAsNeedsAStoreAndThePackagesPermission) {
  if (!OpenDesign("saveas.dgn")) GTEST_SKIP() << "shared test data absent";
  EXPECT_EQ(SaveFileAs(instance_), kSaveAsNoStore);
  AttachPackage(0, 0, 0);  // the SAVE option 0
  // The first Save As may have left texts, and the checks below are about the second call alone.
  host_.Clear();
  EXPECT_EQ(SaveFileAs(instance_), kSaveAsNotPermitted);
  EXPECT_EQ(host_.Texts("box"), std::vector<std::string>{"Feature Disabled"});
  EXPECT_TRUE(host_.Texts("save").empty()) << "no dialog is shown";
}

// The dialog commands open their dialogs; each is closed as it shows (the modal ones would
// wait otherwise).
TEST_F(CommandDispatch, TheDialogCommandsOpenTheirDialogs) {
  if (!OpenDesign("dialog-commands.dgn")) GTEST_SKIP() << "shared test data absent";
  Settings().HeaderLoaded = 1;  // as the design's first drawing leaves it
  static std::vector<std::string> shown;
  // The cancel is posted, not sent, so it is handled after the dialog has finished showing: by a
  // modal dialog's own loop, or by PumpMessages below for a modeless one.
  platform::SetDialogShownObserver([](platform::Window d) {
    shown.push_back(platform::GetWindowText(d));
    platform::PostMessage(d, platform::WM_COMMAND, platform::IDCANCEL, 0);
  });
  struct Case {
    uint32_t id;
    const char* caption;
  };
  // Captions are compared letter for letter with the window text, so an entry has to change
  // together with its dialog.
  const Case cases[] = {
      {101, "LEVELS"},         {102, "Reference Files"}, {104, "Element Types"},  {105, "Levels Used"},
      {112, "Saved Views"},    {264, "Layout Mangager"},  {352, "Link Search"},    {401, "Text Search"},
      {601, "Raster Options"},  {602, "Raster Files"},    {1062, "Settings"},      {1072, "Hatching Parameters"},
      {1103, "Fence Operations"},         {8887, "Color Palette"},  {8888, "User Options"},       {10444, "Cells"},
  };
  for (const Case& k : cases) {
    // Cleared for each id, so a failure names the command that caused it and one dialog cannot
    // stand in for another.
    shown.clear();
    ClearNotBuilt();
    Dispatch(k.id);
    platform::PumpMessages();
    EXPECT_EQ(NotBuiltService(), "") << k.id;
    EXPECT_EQ(shown, std::vector<std::string>{k.caption}) << k.id;
  }
  platform::SetDialogShownObserver(nullptr);
  EXPECT_EQ(Record()->Options, &Engine().dialogs.options) << "8888 bound the options record";
  EXPECT_EQ(Record()->ViewWindow, window_);
}

// 1104 hides the modeless dialogs that are shown and shows them again; 410 makes the secondary
// output, switches it on, then lets it go.
TEST_F(CommandDispatch, TheDialogToggleAndTheSecondaryOutputToggle) {
  if (!OpenDesign("toggles.dgn")) GTEST_SKIP() << "shared test data absent";
  Settings().HeaderLoaded = 1;
  Dispatch(1103);
  Dispatch(102);
  const platform::Window fence = ModelessSlotWindow(kSlotFence), refs = ModelessSlotWindow(kSlotReference);
  ASSERT_TRUE(fence);
  ASSERT_TRUE(refs);
  // Hiding one dialog by hand gives the two different states. 1104 then flips each by itself: the
  // fence dialog disappears as the reference dialog appears, and a second 1104 swaps them back.
  platform::ShowWindow(refs, platform::SW_HIDE);
  Dispatch(1104);
  EXPECT_FALSE(platform::IsWindowVisible(fence));
  EXPECT_TRUE(platform::IsWindowVisible(refs)) << "a hidden one is shown";
  Dispatch(1104);
  EXPECT_TRUE(platform::IsWindowVisible(fence));
  EXPECT_FALSE(platform::IsWindowVisible(refs));
  DestroyModelessDialogs();

  std::vector<int> modes;
  // Four rounds are needed to tell this cycle from a plain on and off switch, which would give 0,
  // 1, 0, 1. Here the third press lets the output go, so the fourth makes it again with mode 0.
  for (int i = 0; i < 4; ++i) {
    Dispatch(410);
    modes.push_back(Record()->SecondaryMode);
  }
  EXPECT_EQ(modes, (std::vector<int>{0, 1, 0, 0})) << "made, on, let go, made again";
}

}  // namespace
}  // namespace krt
