// The plug-in list, the about box and the layout manager, answered through the window layer as
// a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/attachments/raster_attachment.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace fs = std::filesystem;
namespace p = platform;

// A copy of what a box showed, taken while it is open, because its windows are gone once the
// launcher returns.
struct Seen {
  std::string caption;
  std::vector<std::string> rows;
};

// Reads a list box row by row through messages. LB_GETTEXT is given no buffer length, so a row
// must fit in 512 bytes with its terminator.
std::vector<std::string> ListRows(p::Window dialog, int id) {
  std::vector<std::string> rows;
  const auto n = p::SendDlgItemMessage(dialog, id, p::LB_GETCOUNT, 0, 0);
  for (int i = 0; i < n; ++i) {
    char text[512] = {};
    p::SendDlgItemMessage(dialog, id, p::LB_GETTEXT, static_cast<p::WPARAM>(i), reinterpret_cast<p::LPARAM>(text));
    rows.push_back(text);
  }
  return rows;
}

// The log is static because ParentProc is a plain function and cannot reach the fixture. It
// outlives a test, so SetUp clears it.
std::vector<std::pair<uint32_t, std::pair<p::WPARAM, p::LPARAM>>>& ParentLog() {
  static std::vector<std::pair<uint32_t, std::pair<p::WPARAM, p::LPARAM>>> log;
  return log;
}

p::LRESULT ParentProc(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  // Keeps just the private message range, WM_USER up to 0x7FFF, so that ordinary window traffic
  // does not disturb the counts. The message still goes on to the default procedure.
  if (m >= p::WM_USER && m < 0x8000) ParentLog().push_back({m, {wp, lp}});
  return p::DefWindowProc(w, m, wp, lp);
}

void Click(p::Window control, int x, int y) { test::ClickAt(control, x, y); }
using test::ClickMiddle;

// Gives each test a parent window that logs what the dialogs send to it, and closes the instances
// that Open recorded.
class AboutDialogs : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    ParentLog().clear();
    p::WindowClass c;
    c.className = "krt.aboutparent";
    c.proc = ParentProc;
    p::RegisterWindowClass(c);
    parent_ = p::CreateWindowEx(0, "krt.aboutparent", "view", p::WS_OVERLAPPED, 0, 0, 400, 300, p::Window(), p::Menu());
  }
  void TearDown() override {
    // The observer goes first so that it cannot act on a later dialog. The dialogs are then closed
    // before the instances and the parent window they were opened with.
    p::SetDialogShownObserver(nullptr);
    DestroyModelessDialogs();
    for (int i : opened_) CloseInstance(i);
    p::DestroyWindow(parent_);
    UnloadFormatPlugins();
    test::EngineTest::TearDown();
  }
  // Runs the about-plug-ins box, reading its list as it shows and pressing OK.
  Seen AboutPlugins() {
    // The observer lambda captures nothing, so it hands its findings back through a static,
    // emptied before each run.
    static Seen seen;
    seen = Seen{};
    // The launcher returns after the box closes, so the rows must be read and OK pressed from
    // inside this callback.
    p::SetDialogShownObserver([](p::Window d) {
      seen.caption = p::GetWindowText(d);
      seen.rows = ListRows(d, 101);
      ClickMiddle(p::GetDlgItem(d, p::IDOK));
    });
    EXPECT_EQ(ShowAboutPluginDlgBox(DialogRequest{0, &GetInstanceTable(), parent_}), 0);
    return seen;
  }
  // Opens a small 2D design, whatever the kind asked for, then overwrites MasterKind. The dialogs
  // thus see a DWG without a DWG file being needed.
  int Open(int kind) {
    test::DesignBuilder b;
    b.Line2d(0, 0, 10, 0);
    b.EndWord();
    const std::string file = b.WriteTo("about.dgn");
    const int i = AllocateInstance();
    EXPECT_EQ(OpenInstance(i, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), i);
    GetInstanceTable()[static_cast<size_t>(i)]->MasterKind = kind;
    opened_.push_back(i);
    return i;
  }

  p::Window parent_;
  std::vector<int> opened_;
};

TEST_F(AboutDialogs, AboutPluginsListsNoneThenThreeLinesEach) {
  UnloadFormatPlugins();
  const std::string empty_dir = test::ScratchDir() + "/no-plugins";
  // A directory left by an earlier run could still hold files, so it is removed before it is made.
  fs::remove_all(empty_dir);
  fs::create_directories(empty_dir);
  LoadFormatPlugins(empty_dir);
  Seen none = AboutPlugins();
  EXPECT_EQ(none.caption, "About Plugins");
  EXPECT_EQ(none.rows, std::vector<std::string>{"No Plugins Loaded"});

  UnloadFormatPlugins();
  const std::string dir = test::ScratchDir() + "/two-plugins";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name : {"plga.so", "plgb.so"})
    fs::copy_file(std::string(KRT_TEST_PLUGIN_DIR) + "/plgabc.so", dir + "/" + name);
  LoadFormatPlugins(dir);
  ASSERT_EQ(GetPluginCount(), 2);
  Seen two = AboutPlugins();
  // One count line and three lines for each plug-in: 1 + 3 * 2 = 7. This asserts because the rows
  // are indexed next; for n = 1 they are rows 4, 5 and 6.
  ASSERT_EQ(two.rows.size(), 7u);
  EXPECT_EQ(two.rows[0], "Number of plugins loaded is 2");
  for (int n = 0; n < 2; ++n) {
    std::string path, extensions;
    GetPluginInfo(n, &path, &extensions);
    EXPECT_EQ(two.rows[static_cast<size_t>(1 + 3 * n)], path);
    EXPECT_EQ(two.rows[static_cast<size_t>(2 + 3 * n)], extensions);
    EXPECT_EQ(two.rows[static_cast<size_t>(3 + 3 * n)], std::string(45, '-'));
  }
}

TEST_F(AboutDialogs, TheAboutBoxIsADialogOfItsTemplate) {
  static std::vector<std::string> texts;
  texts.clear();
  p::SetDialogShownObserver([](p::Window d) {
    // The caption is stored first and the static texts follow in the order of enumeration, which
    // fixes what texts[0] and texts[1] are.
    texts.push_back(p::GetWindowText(d));
    p::EnumChildWindows(d, [](p::Window c) {
      if (p::GetClassName(c) == p::kStaticClass) texts.push_back(p::GetWindowText(c));
      return true;
    });
    // Escape is injected as a key press and its character, then pumped while the box is showing so
    // that it closes and the launcher can return.
    p::InjectKey(p::VK_ESCAPE, true);
    p::InjectChar(0x1B);
    p::PumpMessages();
  });
  EXPECT_EQ(ShowAboutCustomDlgBox(DialogRequest{0, &GetInstanceTable(), parent_}), 0);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "About Krtcustom Control");
  EXPECT_EQ(texts[1], "Krtcustom Control 5.3.0");
  // Releases the Escape key pressed in the observer, so that later tests do not find it held down.
  p::InjectKey(p::VK_ESCAPE, false);
  p::PumpMessages();
}

TEST_F(AboutDialogs, LayoutManagerOnADesignHasNoLayoutsAndOkJustCloses) {
  const int i = Open(kKindDgn2d);
  p::Window out;
  ASSERT_EQ(ShowLayOutManagerDlgBox(DialogRequest{i, &GetInstanceTable(), parent_}, &out), 0);
  EXPECT_EQ(p::GetWindowText(out), "Layout Mangager");
  EXPECT_EQ(GetInstanceTable()[static_cast<size_t>(i)]->ActiveDialogWindow, out) << "it is the instance's active dialog";
  EXPECT_TRUE(ListRows(out, 1031).empty());
  ClickMiddle(p::GetDlgItem(out, p::IDOK));
  EXPECT_FALSE(p::IsWindow(out));
  EXPECT_FALSE(GetInstanceTable()[static_cast<size_t>(i)]->ActiveDialogWindow) << "closed, it is no longer active";
  EXPECT_FALSE(ModelessSlotWindow(kSlotLayoutManager));
  // Closing with OK sent the parent no private message.
  EXPECT_TRUE(ParentLog().empty());
}

TEST_F(AboutDialogs, LayoutManagerAppliesModelOnceForADoubleClickThenOk) {
  const int i = Open(kKindDwg);
  p::Window out;
  ASSERT_EQ(ShowLayOutManagerDlgBox(DialogRequest{i, &GetInstanceTable(), parent_}, &out), 0);
  // A drawing lists its "Model" line even here, where the file beneath is a small design and just
  // MasterKind says DWG.
  ASSERT_EQ(ListRows(out, 1031), std::vector<std::string>{"Model"});
  EXPECT_EQ(p::SendDlgItemMessage(out, 1031, p::LB_GETCURSEL, 0, 0), 0) << "the first line is selected";
  const p::Window list = p::GetDlgItem(out, 1031);
  p::Rect row;
  ASSERT_TRUE(p::GetControlRowRect(list, 0, &row));
  // Two clicks on the same spot make up the double click; the offsets keep the point inside the
  // row.
  Click(list, row.left + 4, row.top + 2);
  Click(list, row.left + 4, row.top + 2);
  ASSERT_EQ(ParentLog().size(), 1u);
  // The layout is applied by a message to the parent, with the instance number in lParam.
  EXPECT_EQ(ParentLog()[0].first, 0x45Bu);
  EXPECT_EQ(ParentLog()[0].second.first, 0u);
  EXPECT_EQ(ParentLog()[0].second.second, i);
  EXPECT_TRUE(p::IsWindow(out)) << "a double click leaves it open";
  ClickMiddle(p::GetDlgItem(out, p::IDOK));
  EXPECT_EQ(ParentLog().size(), 1u) << "OK on the layout applied last sends nothing more";
  EXPECT_FALSE(p::IsWindow(out));
  // Cancel only closes.
  ASSERT_EQ(ShowLayOutManagerDlgBox(DialogRequest{i, &GetInstanceTable(), parent_}, &out), 0);
  ClickMiddle(p::GetDlgItem(out, p::IDCANCEL));
  EXPECT_FALSE(p::IsWindow(out));
  EXPECT_EQ(ParentLog().size(), 1u);
}

}  // namespace
}  // namespace krt
