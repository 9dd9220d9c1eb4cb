// The "Reference Files" dialog worked headless as a user works it: its list and count text, the
// level states a selection change writes, the detach and attach requests it sends to the
// control window (which detaches as the control does) and its edit-mode gate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/attachments/attachment_requests.h"
#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_iterator.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/grid_pickers.h"
#include "engine/dialogs/level_dialogs.h"
#include "engine/dialogs/reference_dialogs.h"
#include "engine/display/display_small_ops.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

namespace p = platform;

// Works the "Reference Files" dialog against a control window that answers as well as listens. The
// fixture writes two small reference designs and a master, opens the master and names its own
// window in the record and the request. A detach request is logged and then carried out on the
// instance, so the dialog refills from changed data; an attach request is logged and refused. The
// tests compare three separate states: the rows and texts of the dialog, the level grid being
// edited, and the levels stored with each reference. The log and g_instance must be set up before
// a dialog opens.
struct Sent {
  uint32_t message;
  p::WPARAM wParam;
  std::array<std::string, 3> texts;
  // One bit for each level in four 16-bit words, the first level in the lowest bit of the first
  // word. Levels 1 to 63 on give 0xFFFF three times and then 0x7FFF, whose clear top bit is the
  // 64th.
  std::array<uint16_t, 4> mask;
};
// Static, so that ControlProc can add to it without a fixture pointer; entries of an earlier test
// are dropped in SetUp.
std::vector<Sent>& Heard() {
  static std::vector<Sent> log;
  return log;
}
int g_instance = 0;
// The control window's part: detaches as asked, records the attach requests.
p::LRESULT ControlProc(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  if (m >= kMsgRefDetachSession && m <= kMsgRefAttach) {
    const InstanceRecord* r = GetInstanceRecord(g_instance);
    // The entry is made before the detach below runs, so it shows the exchange area as the dialog
    // left it.
    Heard().push_back({m, wp, {r->DialogTexts[0].data(), r->DialogTexts[1].data(), r->DialogTexts[2].data()},
                       r->DialogLevelMask});
    // wParam is the reference's number counted from 1 and lParam the instance. The last argument
    // is true only for the plain detach, which separates it from the detach for the session.
    if (m == kMsgRefDetachSession || m == kMsgRefDetach)
      return DetachReferenceByIndex(static_cast<int>(wp), static_cast<int>(lp), m == kMsgRefDetach);
    return 1;  // cannot open: nothing attached
  }
  return p::DefWindowProc(w, m, wp, lp);
}

class ReferenceDialogs : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    Heard().clear();
    p::WindowClass c;
    c.className = "krt.refcontrol";
    c.proc = ControlProc;
    p::RegisterWindowClass(c);
    control_ = p::CreateWindowEx(0, "krt.refcontrol", "control", p::WS_OVERLAPPED, 0, 0, 500, 400, p::Window(),
                                 p::Menu());
    // Written before the master is opened, under the same bare names that AttachBoth puts in its
    // FILE= texts.
    for (const char* name : {"plan.dgn", "other.dgn"}) {
      test::DesignBuilder r;
      r.Line2d(0, 0, 100, 100, 3);
      r.EndWord();
      r.WriteTo(name);
    }
    test::DesignBuilder b;
    b.Line2d(0, 0, 1000, 1000);
    b.EndWord();
    const std::string file = b.WriteTo("master.dgn");
    instance_ = g_instance = AllocateInstance();
    ASSERT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
    Record().ViewWindow = control_;
  }
  void TearDown() override {
    // Dialogs are destroyed before the instance and the control window, both of which they use.
    DestroyModelessDialogs();
    CloseInstance(instance_);
    p::DestroyWindow(control_);
    test::EngineTest::TearDown();
  }
  InstanceRecord& Record() { return *GetInstanceRecord(instance_); }
  DialogRequest Request() const { return DialogRequest{instance_, &GetInstanceTable(), control_}; }
  // The order matters to the tests: plan.dgn becomes reference 0 with the logical name base,
  // other.dgn reference 1 with second.
  void AttachBoth() {
    ASSERT_EQ(AttachReferenceFromText(instance_, "FILE=plan.dgn,LOGICAL=base", 0), 0);
    ASSERT_EQ(AttachReferenceFromText(instance_, "FILE=other.dgn,LOGICAL=second", 0), 0);
  }
  p::Window Open() {
    p::Window d;
    EXPECT_EQ(ShowReferenceDlgBox(Request(), &d), 0);
    return d;
  }
  std::vector<std::string> Rows(p::Window d) {
    std::vector<std::string> rows;
    const auto n = p::SendDlgItemMessage(d, kRefList, p::LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
      // The message passes no length, so the array has to hold a whole row: the padded file name,
      // the logical name and a state text.
      char text[800] = {};
      p::SendDlgItemMessage(d, kRefList, p::LB_GETTEXT, static_cast<p::WPARAM>(i), reinterpret_cast<p::LPARAM>(text));
      rows.push_back(text);
    }
    return rows;
  }
  // Selects by a click, so that the list notifies the dialog and the selection change under test
  // really runs.
  void SelectRow(p::Window d, int row) {
    p::Rect r;
    ASSERT_TRUE(p::GetControlRowRect(p::GetDlgItem(d, kRefList), row, &r));
    test::ClickAt(p::GetDlgItem(d, kRefList), r.left + 4, (r.top + r.bottom) / 2);
  }
  // The grid has 8 cells a row and is clicked in the dialog's own coordinates, since it is not a
  // separate control. Level 5 is column 5 of row 0, so the click lands 5.5 cells from the left and
  // half a cell from the top; level 12 would be column 4 of row 1.
  void ClickLevel(p::Window d, int level) {
    const LevelGridDrag g = PlaceLevelGrid(d);
    test::ClickAt(d, static_cast<int>(g.left + (level % 8) * g.cell_width + g.cell_width / 2),
                  static_cast<int>(g.top + (level / 8) * g.cell_height + g.cell_height / 2));
  }
  // Reads the level stored with the reference, where LevelGridState gives only what the dialog
  // shows. n counts from 0 and must name an attached reference.
  int RefLevel(int n, int level) {
    ReferenceFileIterator it(instance_);
    it.Select(n);
    return it.GetLevelOnOff(level);
  }

  p::Window control_;
  int instance_ = 0;
};

TEST_F(ReferenceDialogs, TheListLinesAndTheCountText) {
  AttachBoth();
  const p::Window d = Open();
  ASSERT_TRUE(d);
  EXPECT_EQ(p::GetWindowText(d), "Reference Files");
  EXPECT_EQ(p::GetDlgItemText(d, kRefCount), "2 Reference Files");
  const std::vector<std::string> rows = Rows(d);
  ASSERT_EQ(rows.size(), 2u);
  ReferenceFileIterator it(instance_);
  std::string name;
  it.Select(0);
  it.GetFileName(&name);
  // The resolved name padded to 280 pixels, the logical name and one blank.
  ASSERT_EQ(rows[0].rfind(name, 0), 0u) << rows[0];
  // The blank belongs to the search text, and the check after it shows that nothing follows it in
  // the row.
  const size_t logical = rows[0].find("base ");
  ASSERT_NE(logical, std::string::npos);
  EXPECT_EQ(rows[0].substr(logical), "base ");
  // Blanks while narrower than 280 pixels, then one more.
  EXPECT_GE(GetTextPixelWidth(d, rows[0].substr(0, logical - 1)), kRefNameWidth);
  // Cutting the separating blank leaves a text of at least 280 pixels, and cutting one blank more
  // brings it below. Padding therefore stops at the first blank that reaches the width.
  EXPECT_LT(GetTextPixelWidth(d, rows[0].substr(0, logical - 2)), kRefNameWidth);
  EXPECT_EQ(rows[0][logical - 1], ' ');
  EXPECT_EQ(rows[1].substr(rows[1].find("second")), "second ");
  EXPECT_EQ(p::GetDlgItemText(d, kRefPath), name);
  EXPECT_EQ(p::SendDlgItemMessage(d, kRefList, p::LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(p::IsDlgButtonChecked(d, kRefDisplay), p::BST_CHECKED);

  // The found states' tails, as the list shows them.
  struct Case {
    int found;
    const char* error;
    const char* tail;
  };
  // The tail is built from parts: "lg ", then " not loaded " and the error text when found is 0,
  // or " on server " when it is 2. That is why two blanks stand after the name.
  const Case cases[] = {{1, "", "lg "}, {0, "File not found", "lg  not loaded File not found"}, {0, "", "lg  not loaded "},
                        {2, "", "lg  on server "}};
  for (const Case& c : cases) {
    // Emptied for each case so that row 0 is the line just added. The lines are added directly,
    // which shows the unloaded and server states without attachments in those states.
    p::SendDlgItemMessage(d, kRefList, p::LB_RESETCONTENT, 0, 0);
    AddReferenceListLine(d, "x.dgn", "lg", c.found, c.error);
    const std::string line = Rows(d).at(0);
    EXPECT_EQ(line.substr(line.find("lg")), c.tail) << c.found;
  }
}

TEST_F(ReferenceDialogs, WithoutReferencesTheTemplateTextStays) {
  const p::Window d = Open();
  ASSERT_TRUE(d);
  // Opening without references leaves the count text alone; "No reference files attached" appears
  // only after a detach has emptied the list.
  EXPECT_EQ(p::GetDlgItemText(d, kRefCount), "xx Reference Files");
  EXPECT_TRUE(Rows(d).empty());
  test::ClickMiddle(p::GetDlgItem(d, kRefDetachSession));
  EXPECT_TRUE(Heard().empty()) << "nothing to detach";
  test::ClickMiddle(p::GetDlgItem(d, kRefExit));
  EXPECT_FALSE(p::IsWindow(d));
  EXPECT_FALSE(ModelessSlotWindow(kSlotReference));
}

TEST_F(ReferenceDialogs, ASelectionChangeWritesTheLevelsLeftAndAllOffWaitsForApply) {
  AttachBoth();
  const p::Window d = Open();
  ASSERT_TRUE(d);
  ASSERT_EQ(RefLevel(0, 5), 1);
  EXPECT_EQ(LevelGridState()[5], 1);
  // The click changes the grid alone. The stored level follows when the selection leaves the
  // reference or when Apply is pressed.
  ClickLevel(d, 5);
  EXPECT_EQ(LevelGridState()[5], 0);
  EXPECT_EQ(RefLevel(0, 5), 1) << "not yet";
  SelectRow(d, 1);
  EXPECT_EQ(RefLevel(0, 5), 0) << "the selection change wrote reference 1's levels";
  EXPECT_EQ(LevelGridState()[5], 1) << "reference 2's own";
  test::ClickMiddle(p::GetDlgItem(d, kRefAllOff));
  // Starts at 1 because the levels run from 1 to 63; element 0 of the grid is no level.
  for (int level = 1; level < 64; ++level) EXPECT_EQ(LevelGridState()[static_cast<size_t>(level)], 0);
  EXPECT_EQ(RefLevel(1, 7), 1) << "ALL_OFF changes only the dialog";
  test::ClickMiddle(p::GetDlgItem(d, kRefApply));
  for (int level = 1; level < 64; ++level) EXPECT_EQ(RefLevel(1, level), 0) << level;
  // Level 7 is asked and not 5, because 5 was switched off in this reference by the selection
  // change above.
  EXPECT_EQ(RefLevel(0, 7), 1) << "the other reference keeps its levels";
}

TEST_F(ReferenceDialogs, DetachingTheLastSelectsTheOneBeforeAndTheOnlyOneLeavesNone) {
  AttachBoth();
  Record().AttachmentWriteEnabled = 1;  // editor
  const p::Window d = Open();
  ASSERT_TRUE(d);
  EXPECT_TRUE(p::IsWindowEnabled(p::GetDlgItem(d, kRefDetach)));
  SelectRow(d, 1);
  // Row 1 is sent as 2. The control window really detaches it, so the new count and the single row
  // come from the instance and not from the dialog's guess.
  test::ClickMiddle(p::GetDlgItem(d, kRefDetachSession));
  ASSERT_EQ(Heard().size(), 1u);
  EXPECT_EQ(Heard()[0].message, p::WM_USER + 0x26);
  EXPECT_EQ(Heard()[0].wParam, 2u) << "1-based";
  EXPECT_EQ(p::GetDlgItemText(d, kRefCount), "1 Reference File");
  EXPECT_EQ(Rows(d).size(), 1u);
  EXPECT_EQ(p::SendDlgItemMessage(d, kRefList, p::LB_GETCURSEL, 0, 0), 0) << "the one before";
  test::ClickMiddle(p::GetDlgItem(d, kRefDetachSession));
  ASSERT_EQ(Heard().size(), 2u);
  EXPECT_EQ(Heard()[1].wParam, 1u);
  EXPECT_EQ(p::GetDlgItemText(d, kRefCount), "No reference files attached");
  EXPECT_TRUE(Rows(d).empty());
  for (int level = 1; level < 64; ++level) EXPECT_EQ(LevelGridState()[static_cast<size_t>(level)], 0) << level;
  ReferenceFileIterator it(instance_);
  EXPECT_EQ(it.GetCount(), 0);
}

TEST_F(ReferenceDialogs, AttachFillsTheExchangeAreaAndAViewerMayOnlyAttachForTheSession) {
  const p::Window d = Open();
  ASSERT_TRUE(d);
  EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(d, kRefAttach))) << "not in edit mode";
  EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(d, kRefDetach)));
  EXPECT_TRUE(p::IsWindowEnabled(p::GetDlgItem(d, kRefAttachSession)));
  EXPECT_TRUE(p::IsWindowEnabled(p::GetDlgItem(d, kRefDetachSession)));
  test::ClickMiddle(p::GetDlgItem(d, kRefAttachSession));
  EXPECT_TRUE(Heard().empty()) << "no file name, no request";
  // Each text is longer than its place in the exchange area, so the cut shows: 200 characters
  // become 125, 40 become 25 and 60 become 45.
  const std::string long_name(200, 'n'), long_logical(40, 'l'), long_description(60, 'd');
  p::SetDlgItemText(d, kRefFileName, long_name);
  p::SetDlgItemText(d, kRefLogicalName, long_logical);
  p::SetDlgItemText(d, kRefDescription, long_description);
  test::ClickMiddle(p::GetDlgItem(d, kRefAttachSession));
  ASSERT_EQ(Heard().size(), 1u);
  const Sent& s = Heard()[0];
  EXPECT_EQ(s.message, p::WM_USER + 0x28);
  EXPECT_EQ(s.texts[0], std::string(125, 'n'));
  EXPECT_EQ(s.texts[1], std::string(25, 'l'));
  EXPECT_EQ(s.texts[2], std::string(45, 'd'));
  // Levels 1-63 set, the 64th not.
  EXPECT_EQ(s.mask, (std::array<uint16_t, 4>{0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF}));
  EXPECT_TRUE(Rows(d).empty()) << "a failed attach leaves the list";
  p::SendMessage(d, p::WM_COMMAND, p::IDCANCEL, 0);
  EXPECT_FALSE(ModelessSlotWindow(kSlotReference));
}

}  // namespace
}  // namespace krt
