// The two dialogs built on hosted property grids: "ReferenceFile Manager" on a V8 design with the
// V8 sample attached as a reference, and "Layer Manager" on a real drawing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/attachments/attachment_requests.h"
#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/attachments/reference_iterator.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/level_dialogs.h"
#include "engine/dialogs/property_grid.h"
#include "engine/dialogs/reference_dialogs.h"
#include "engine/display/view_record.h"
#include "engine/elements/builder_support.h"
#include "engine/formats/dwg_document.h"
#include "tests/support/canvas.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace p = platform;
namespace fs = std::filesystem;

// Drives the reference manager and the layer manager through their property grids and checks three
// things: the cell texts and colours, the attachment or drawing behind them, and in places the
// pixels drawn. In each grid row 0 is the header, so reference or layer n stands in row n + 1. A
// test steps a cell to another choice, then either sends the dialog the value message (references)
// or presses OK (layers), and reads the result from the engine's own objects. The mask in Pixel
// keeps the three colour bytes, so values compare directly with colours such as 0x0000FF, red.
p::ColorRef Pixel(p::Window w, int x, int y) { return p::GetWindowPixel(w, x, y) & 0xFFFFFF; }
// KRT_TEST_PICTURES names a folder to keep a window's picture in, to look at it.
void KeepPicture(p::Window w, const std::string& name) {
  // The picture is written whether or not the variable is set; without it the scratch folder is
  // used. A failed write therefore fails the test in both cases.
  const char* keep = std::getenv("KRT_TEST_PICTURES");
  EXPECT_TRUE(p::WritePngFile(p::GetWindowSurface(w), (keep ? std::string(keep) : test::ScratchDir()) + "/" + name));
}
// Pixels of the colour in a cell as the grid drew it into its control.
int InkIn(const PropWindow& grid, int row, int column, p::ColorRef colour) {
  p::Rect r;
  // A cell without a rectangle gives -1, which cannot pass a "more than 10 pixels" check and stays
  // distinct from a cell that holds no such colour.
  if (!grid.CellRectOf(row, column, &r)) return -1;
  int n = 0;
  // The right and bottom edges are exclusive, so a cell 20 wide and 10 high is counted as 200
  // pixels.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += Pixel(grid.GetWindow(), x, y) == colour;
  return n;
}

// The zeroed buffer has one character more than the longest cell text, for the terminator. If
// nothing is written to it, the result is an empty string.
std::string Text(const PropWindow& grid, int row, int column) {
  char text[kPropCellTextChars + 1] = {};
  grid.GetCellText(row, column, text, sizeof text);
  return text;
}

// Keeps a parent window for every test, while each test opens its own instance. The parent is more
// than a placeholder: its window procedure carries out the detach that the reference manager asks
// for.
class GridManagers : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    p::WindowClass c;
    c.className = "krt.gridview";
    // The control's part of a detach.
    c.proc = [](p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) -> p::LRESULT {
      // wParam and lParam are passed on as the two indexes. The last argument is true only for
      // kMsgRefDetach, so a session detach takes the other path through the same function.
      if (m == kMsgRefDetachSession || m == kMsgRefDetach)
        return DetachReferenceByIndex(static_cast<int>(wp), static_cast<int>(lp), m == kMsgRefDetach);
      return p::DefWindowProc(w, m, wp, lp);
    };
    p::RegisterWindowClass(c);
    parent_ = p::CreateWindowEx(0, "krt.gridview", "view", p::WS_OVERLAPPED, 0, 0, 500, 400, p::Window(), p::Menu());
  }
  void TearDown() override {
    DestroyModelessDialogs();
    // instance_ is still 0 when a test was skipped for lack of sample data, and then there is
    // nothing to close. The dialogs are destroyed first because they work on the instance.
    if (instance_) CloseInstance(instance_);
    p::DestroyWindow(parent_);
    test::EngineTest::TearDown();
  }
  DialogRequest Request() const { return DialogRequest{instance_, &GetInstanceTable(), parent_}; }
  // The V8 sample as master, a copy of it attached for the session.
  bool OpenV8WithReference() {
    const std::string sample = test::TestDataFile("dgn-v8/test_dgnv8.dgn");
    // Returns before an instance is allocated, and the caller skips its test. A true result only
    // means that the sample exists; a failed open or attach is recorded by the EXPECTs below.
    if (!fs::exists(sample)) return false;
    const fs::path folder = fs::path(test::ScratchDir()) / "grid_managers";
    fs::create_directories(folder);
    // Overwriting lets a run succeed where an earlier one left its copies. The two names keep
    // master and reference apart although their contents are the same.
    fs::copy_file(sample, folder / "master.dgn", fs::copy_options::overwrite_existing);
    fs::copy_file(sample, folder / "ref.dgn", fs::copy_options::overwrite_existing);
    instance_ = AllocateInstance();
    EXPECT_EQ(OpenInstance(instance_, (folder / "master.dgn").string().c_str(), kKindV8_2d, 0, kFileModeReadOnly,
                           nullptr),
              instance_);
    EXPECT_EQ(AttachReferenceFromText(instance_, ("FILE=" + (folder / "ref.dgn").string() + ",LOGICAL=sample").c_str(), 0),
              0);
    return true;
  }
  // Reads the pending request and clears it, so the next call reports only what happened in
  // between. Tests also call it just to discard an older request.
  int UpdateRequest() {
    const int code = GetViewUpdateRequest(instance_);
    if (ViewRecord* v = builder::CurrentView(instance_)) v->UpdateRequest = 0;
    return code;
  }

  p::Window parent_;
  int instance_ = 0;
};

TEST_F(GridManagers, TheReferenceManagerListsTheReferenceAndSwitchesItsV8Levels) {
  if (!OpenV8WithReference()) GTEST_SKIP() << "the shared test data is not here";
  ASSERT_EQ(GetInstanceRecord(instance_)->MasterKind, kKindV8_2d);
  p::Window d;
  ASSERT_EQ(ShowReferenceDlgBox(Request(), &d), 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(p::GetWindowText(d), "ReferenceFile Manager");
  EXPECT_EQ(p::GetDlgItemText(d, kRefCount), "1 Reference File");
  EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(d, kRefAttach))) << "a viewer";
  // Both grids belong to the dialog. These pointers are good only while it is open; after OK the
  // getter returns null.
  PropWindow* refs = ReferenceManagerGrid();
  PropWindow* levels = ReferenceManagerLevelGrid();
  ASSERT_NE(refs, nullptr);
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(refs->GetWindow(), p::GetDlgItem(d, kRefManagerGrid)) << "hosted in its list control";
  EXPECT_EQ(levels->GetWindow(), p::GetDlgItem(d, kRefManagerLevelGrid));
  const char* headers[] = {"Reference File Name", "Description", "Logical", "Display", "Locate"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(Text(*refs, 0, c), headers[c]);
  EXPECT_EQ(Text(*levels, 0, 0), "Level Name    ");
  EXPECT_EQ(Text(*levels, 0, 1), "Level Display");
  EXPECT_EQ(refs->GetRowCount(), 2);
  EXPECT_NE(Text(*refs, 1, 0).find("ref.dgn"), std::string::npos) << Text(*refs, 1, 0);
  EXPECT_EQ(Text(*refs, 1, 2), "sample");
  EXPECT_EQ(Text(*refs, 1, 3), "On");
  EXPECT_TRUE(refs->Cell(1, 0)->flags & kPropCellReadOnly);
  EXPECT_FALSE(refs->Cell(1, 0)->flags & kPropCellOwnColor) << "found: not red";
  EXPECT_EQ(refs->GetCurrentRow(), 1);
  // The sample's one level, shown.
  ASSERT_EQ(levels->GetRowCount(), 2);
  EXPECT_EQ(Text(*levels, 1, 0), "Default");
  EXPECT_EQ(Text(*levels, 1, 1), "On");
  EXPECT_EQ(levels->Cell(1, 0)->text_color, 0u);

  // The iterator leads to the live attachment, so changes made by the dialog show up through it.
  // The pointer is not used once the reference has been detached below.
  ReferenceFileIterator it(instance_);
  ASSERT_EQ(it.Select(0), 0);
  ReferenceAttachment* a = it.attachment();
  // Off: a level whose elements the picture holds only needs a redraw.
  a->RecordedLevelDisplay = a->LevelDisplay;
  UpdateRequest();
  levels->SetCurrentCell(1, 1);
  levels->StepChoice(1);
  // The message carries row and column. The dialog takes the stepped cell's value and writes it to
  // the level behind that row: row 1, "Default", is entry 64 of LevelDisplay.
  p::SendMessage(d, kMsgRefLevelValue, 1, 1);
  EXPECT_EQ(a->LevelDisplay[64], 0);
  EXPECT_EQ(it.HasUnloadedDisplayedLevel(), 0);
  EXPECT_EQ(Text(*levels, 1, 1), "Off");
  EXPECT_EQ(levels->Cell(1, 0)->text_color, 255u) << "a hidden level is named in red";
  EXPECT_EQ(levels->GetCurrentRow(), 1);
  EXPECT_EQ(UpdateRequest(), 3);
  // On again when the picture was made without it: its elements must be loaded.
  a->RecordedLevelDisplay[64] = 0;
  levels->SetCurrentCell(1, 1);
  levels->StepChoice(-1);
  p::SendMessage(d, kMsgRefLevelValue, 1, 1);
  EXPECT_EQ(a->LevelDisplay[64], 1);
  EXPECT_EQ(it.HasUnloadedDisplayedLevel(), -2);
  // ALL_OFF through the level names.
  test::ClickMiddle(p::GetDlgItem(d, kRefAllOff));
  EXPECT_EQ(a->LevelDisplay[64], 0);
  EXPECT_EQ(Text(*levels, 1, 1), "Off");
  // The Display column applies at once; Locate does not.
  refs->SetCurrentCell(1, 3);
  refs->StepChoice(1);
  // Column 3 is Display: stepping it from On and sending the message turns the reference off at
  // once. The same steps on column 4 leave the locate status at 1.
  p::SendMessage(d, kMsgRefValue, 1, 3);
  EXPECT_EQ(it.GetOnOffStatus(), 0);
  refs->SetCurrentCell(1, 4);
  refs->StepChoice(1);
  p::SendMessage(d, kMsgRefValue, 1, 4);
  EXPECT_EQ(it.GetLocateOnOffStatus(), 1);

  // A reference the locator did not find, with its error text, is red in every text column.
  a->FoundStatus = 0;
  a->LocatorText = "not found";
  // The grid shows what the attachment held when it was filled, so a changed status needs a new
  // fill before the cells turn red.
  FillReferenceGrid(instance_, d);
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(refs->Cell(1, c)->flags & kPropCellOwnColor) << c;
    EXPECT_EQ(refs->Cell(1, c)->text_color, 255u) << c;
  }
  // Pixels are read from the window's surface, so the grids must be drawn before the counting
  // starts. UpdateWindow paints at once instead of waiting for the message loop.
  p::InvalidateRect(refs->GetWindow(), nullptr, false);
  p::UpdateWindow(refs->GetWindow());
  p::UpdateWindow(levels->GetWindow());
  EXPECT_GT(InkIn(*refs, 1, 0, 0x0000FFu), 10) << "the name is drawn in red";
  EXPECT_GT(InkIn(*levels, 1, 0, 0x0000FFu), 10) << "so is the hidden level's";
  KeepPicture(refs->GetWindow(), "reference-manager-references.png");
  KeepPicture(levels->GetWindow(), "reference-manager-levels.png");
  a->FoundStatus = 1;

  // DetachSession of the only one: none left, the level grid empty.
  refs->SetCurrentCell(1, 0);
  test::ClickMiddle(p::GetDlgItem(d, kRefDetachSession));
  p::PumpMessages();
  EXPECT_EQ(p::GetDlgItemText(d, kRefCount), "No reference files attached");
  EXPECT_EQ(refs->GetRowCount(), 1);
  EXPECT_EQ(levels->GetRowCount(), 1);
  test::ClickMiddle(p::GetDlgItem(d, p::IDOK));
  EXPECT_FALSE(p::IsWindow(d));
  EXPECT_FALSE(ModelessSlotWindow(kSlotReference));
  EXPECT_EQ(ReferenceManagerGrid(), nullptr) << "the grids go with the dialog";
}

// The grid holds 50 rows with its header: of 50 references the 50th is not shown; the count
// text still says 50.
TEST_F(GridManagers, AFiftiethReferenceIsNotShown) {
  if (!OpenV8WithReference()) GTEST_SKIP() << "the shared test data is not here";
  // Numbering starts at 2 because the sample is already the first reference. File number,
  // reference number and grid row then agree: grid-ref-49 is expected in row 49, the last one
  // after the header.
  for (int i = 2; i <= 50; ++i) {
    test::DesignBuilder b;
    b.Line2d(0, 0, 100, 100);
    b.EndWord();
    const std::string file = b.WriteTo("grid-ref-" + std::to_string(i) + ".dgn");
    ASSERT_EQ(AttachReferenceFromText(instance_, ("FILE=" + file).c_str(), 0), 0) << i;
  }
  p::Window d;
  ASSERT_EQ(ShowReferenceDlgBox(Request(), &d), 0);
  EXPECT_EQ(p::GetDlgItemText(d, kRefCount), "50 Reference Files");
  PropWindow* refs = ReferenceManagerGrid();
  ASSERT_NE(refs, nullptr);
  EXPECT_EQ(refs->GetRowCount(), 50);
  EXPECT_NE(Text(*refs, 49, 0).find("grid-ref-49.dgn"), std::string::npos) << Text(*refs, 49, 0);
  p::SendMessage(d, p::WM_COMMAND, p::IDCANCEL, 0);
}

// In the plug-in the grids only show: three text columns, level names white when shown, and
// no change of a cell is applied.
TEST_F(GridManagers, ThePluginsManagerOnlyShows) {
  if (!OpenV8WithReference()) GTEST_SKIP() << "the shared test data is not here";
  EngineHost plugin;
  plugin.runs_in_plugin = true;
  // The host is installed before the dialog opens, since the grids are built with the plug-in's
  // columns. The default host returns only after the dialog has been closed.
  InstallEngineHost(plugin);
  p::Window d;
  ASSERT_EQ(ShowReferenceDlgBox(Request(), &d), 0);
  PropWindow* refs = ReferenceManagerGrid();
  PropWindow* levels = ReferenceManagerLevelGrid();
  ASSERT_NE(refs, nullptr);
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(refs->GetColumnCount(), 3);
  EXPECT_EQ(levels->GetColumnCount(), 1);
  const char* headers[] = {"Name       ", "Description", "Logical"};
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Text(*refs, 0, c), headers[c]);
  EXPECT_EQ(Text(*levels, 0, 0), "Name       ");
  EXPECT_EQ(Text(*levels, 1, 0), "Default");
  EXPECT_EQ(levels->Cell(1, 0)->text_color, p::RgbColor(255, 255, 255));
  EXPECT_FALSE(refs->Cell(1, 0)->flags & kPropCellOwnColor) << "found";
  ReferenceFileIterator it(instance_);
  ASSERT_EQ(it.Select(0), 0);
  // Both messages name columns that these grids lack: the level grid has only column 0 and the
  // reference grid ends at column 2. The level and the reference must both stay on.
  p::SendMessage(d, kMsgRefLevelValue, 1, 1);
  p::SendMessage(d, kMsgRefValue, 1, 3);
  EXPECT_EQ(it.attachment()->LevelDisplay[64], 1);
  EXPECT_EQ(it.GetOnOffStatus(), 1);
  p::SendMessage(d, p::WM_COMMAND, p::IDCANCEL, 0);
  InstallEngineHost(EngineHost{});
}

TEST_F(GridManagers, TheLayerManagerWritesItsRowsAndAddsUntitledLayers) {
  const std::string path = test::TestDataFile("dwg/example_2000.dwg");
  if (!fs::exists(path)) GTEST_SKIP() << "the shared test data is not here";
  instance_ = AllocateInstance();
  ASSERT_EQ(OpenInstance(instance_, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), instance_);
  DwgDocument* drawing = MasterDrawing(instance_);
  ASSERT_NE(drawing, nullptr);
  ASSERT_EQ(drawing->Prepare(), 0);
  ASSERT_EQ(drawing->Load(), 0);
  const int layers = drawing->GetLayerCount();
  // The test edits layer 1, so the drawing needs at least two layers.
  ASSERT_GT(layers, 1);

  auto open = [&] {
    p::Window d;
    EXPECT_EQ(ShowLayerManagerDlgBox(Request(), &d), 0);
    return d;
  };
  p::Window d = open();
  ASSERT_TRUE(d);
  EXPECT_EQ(p::GetWindowText(d), "Layer Manager");
  PropWindow* grid = LayerManagerGrid();
  ASSERT_NE(grid, nullptr);
  const char* headers[] = {"Name       ", "On        ", "Freeze", "Locked", "Color             ", "LineType",
                           "LineWeight"};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(Text(*grid, 0, c), headers[c]);
  EXPECT_EQ(grid->GetRowCount(), layers + 1);
  for (int n = 0; n < layers; ++n) {
    DwgLayerInfo info;
    ASSERT_EQ(drawing->GetLayer(n, &info), 0);
    EXPECT_EQ(Text(*grid, n + 1, 0), info.name);
    EXPECT_EQ(Text(*grid, n + 1, 1), info.on == 1 ? "On" : "Off") << info.name;
    // The sign of a layer's colour tells on from off, and the grid shows the number without it: -7
    // appears as "7".
    EXPECT_EQ(Text(*grid, n + 1, 4), std::to_string(std::abs(info.colour)));
    EXPECT_EQ(Text(*grid, n + 1, 6), std::to_string(info.line_weight));
  }

  // Layer 1 switched off and locked in the grid, then OK: the drawing has it so, and the view
  // is asked to draw again.
  DwgLayerInfo before;
  ASSERT_EQ(drawing->GetLayer(1, &before), 0);
  ASSERT_EQ(before.on, 1);
  // Row 2 is layer 1. One step forward in column 1 turns On into Off, and one step back in column
  // 3 turns Unlocked into Locked. No message is sent here; the drawing is checked after OK.
  grid->SetCurrentCell(2, 1);
  grid->StepChoice(1);
  grid->SetCurrentCell(2, 3);
  grid->StepChoice(-1);
  // An added row, left as it is.
  test::ClickMiddle(p::GetDlgItem(d, kLayerManagerAdd));
  // Rows 0 to layers were already taken by the header and the existing layers, so the new row's
  // index is layers + 1.
  const int added = layers + 1;
  EXPECT_EQ(Text(*grid, added, 0), "Untitled");
  const char* fresh[] = {"Untitled", "Off", "Thawed", "Unlocked", "0", "CONTINUOUS", "0"};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(Text(*grid, added, c), fresh[c]) << c;
  EXPECT_EQ(grid->GetCurrentRow(), added);
  p::UpdateWindow(grid->GetWindow());
  KeepPicture(grid->GetWindow(), "layer-manager.png");
  // Clears any older request, so the 3 found after OK must come from OK itself.
  if (ViewRecord* v = builder::CurrentView(instance_)) v->UpdateRequest = 0;
  test::ClickMiddle(p::GetDlgItem(d, p::IDOK));
  EXPECT_FALSE(p::IsWindow(d));
  EXPECT_FALSE(ModelessSlotWindow(kSlotLayerManager));
  DwgLayerInfo after;
  ASSERT_EQ(drawing->GetLayer(1, &after), 0);
  EXPECT_STREQ(after.name, before.name);
  EXPECT_EQ(after.on, 0);
  EXPECT_EQ(after.locked, 1);
  EXPECT_LT(after.colour, 0) << "an off layer's colour number is negative";
  EXPECT_EQ(GetViewUpdateRequest(instance_), 3);
  ASSERT_EQ(drawing->GetLayerCount(), layers + 1);
  DwgLayerInfo untitled;
  // The added layer goes to the end: its index is the layer count from before the dialog was
  // opened.
  ASSERT_EQ(drawing->GetLayer(layers, &untitled), 0);
  EXPECT_STREQ(untitled.name, "Untitled");
  // Written off with colour 0: the drawing keeps an off layer as a negative colour, so 0 becomes
  // the default colour's -7.
  EXPECT_EQ(untitled.on, 0);
  EXPECT_EQ(untitled.colour, -7);

  // Add works 29 times an opening; Cancel adds nothing.
  d = open();
  ASSERT_TRUE(d);
  grid = LayerManagerGrid();
  for (int i = 0; i < 31; ++i) test::ClickMiddle(p::GetDlgItem(d, kLayerManagerAdd));
  // The header, the old layers, the one Untitled layer kept by OK, and 29 new rows. The last two
  // of the 31 clicks add nothing.
  EXPECT_EQ(grid->GetRowCount(), layers + 1 + 1 + 29);
  test::ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
  EXPECT_EQ(drawing->GetLayerCount(), layers + 1);
  EXPECT_EQ(LayerManagerGrid(), nullptr);
}

// A layer switched off in the grid leaves the drawing's picture: two lines on two layers, the
// second layer turned off, OK, and the view drawn again shows only the first.
TEST_F(GridManagers, ALayerSwitchedOffInTheGridLeavesThePicture) {
  // Builds a horizontal DXF line from (10, y) to (90, y) on the given layer. Group 8 is the layer
  // name, 10 and 20 the start point, 11 and 21 the end point.
  auto line = [](const char* layer, int y) {
    return std::string("0\nLINE\n8\n") + layer + "\n62\n1\n10\n10\n20\n" + std::to_string(y) + "\n11\n90\n21\n" +
           std::to_string(y) + "\n";
  };
  // The active viewport is centred on (50, 50) with height 100 and aspect 1, so it shows 0 to 100
  // on both axes and both lines fall inside it.
  const std::string text =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nVPORT\n0\nVPORT\n2\n*ACTIVE\n12\n50\n22\n50\n40\n100\n41\n1\n"
      "0\nENDTAB\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n"
      "0\nLAYER\n2\nLOWER\n70\n0\n62\n1\n6\nCONTINUOUS\n0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n" + line("0", 70) + line("LOWER", 30) + "0\nENDSEC\n0\nEOF\n";
  const std::string path = test::WriteScratchFile("two-layers.dxf", text);
  instance_ = AllocateInstance();
  ASSERT_EQ(OpenInstance(instance_, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), instance_);
  InstanceRecord* r = GetInstanceRecord(instance_);
  ViewRecord* view = r->Views[static_cast<size_t>(r->CurrentView)].get();
  // The view takes the canvas's size before RefreshScreenSize runs, so that the drawing is scaled
  // to the bitmap whose pixels are checked.
  view->PixelRect[2] = view->PixelWidth = test::Canvas::kSize;
  view->PixelRect[3] = view->PixelHeight = test::Canvas::kSize;
  DwgDocument* d = MasterDrawing(instance_);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Prepare(), 0);
  ASSERT_EQ(d->Load(), 0);
  ASSERT_EQ(d->RefreshScreenSize(), 0);
  int lower_index = -1;
  for (int n = 0; n < d->GetLayerCount(); ++n) {
    DwgLayerInfo info;
    if (d->GetLayer(n, &info) == 0 && std::string(info.name) == "LOWER") lower_index = n;
  }
  ASSERT_GE(lower_index, 0);
  test::Canvas canvas;
  view->Dc = canvas.dc();
  view->Display = nullptr;
  // Clears the canvas before each drawing; otherwise ink from the first pass would hide that LOWER
  // is gone in the second.
  auto draw = [&] {
    canvas.Clear();
    ASSERT_EQ(d->Display(r->AttachedFiles), 0);
  };
  draw();
  // Screen y runs downwards: the line at y 70 appears at row 30 and the one at y 30 at row 70.
  // Both must be there first, or the later absence would prove nothing.
  ASSERT_TRUE(canvas.IsInked(50, 30)) << "layer 0's line";
  ASSERT_TRUE(canvas.IsInked(50, 70)) << "LOWER's line";

  p::Window dialog;
  ASSERT_EQ(ShowLayerManagerDlgBox(Request(), &dialog), 0);
  PropWindow* grid = LayerManagerGrid();
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(Text(*grid, lower_index + 1, 0), "LOWER");
  grid->SetCurrentCell(lower_index + 1, 1);
  grid->StepChoice(1);
  test::ClickMiddle(p::GetDlgItem(dialog, p::IDOK));
  DwgLayerInfo lower;
  ASSERT_EQ(d->GetLayer(lower_index, &lower), 0);
  EXPECT_EQ(lower.on, 0);
  draw();
  EXPECT_TRUE(canvas.IsInked(50, 30));
  EXPECT_FALSE(canvas.IsInked(50, 70)) << "the switched-off layer is not drawn";
  // The canvas is a local and dies with this test body, while the view lives until TearDown closes
  // the instance. Clearing Dc keeps the view from holding a dead device context.
  view->Dc = {};
}

}  // namespace
}  // namespace krt
