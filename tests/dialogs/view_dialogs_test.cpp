// The view attributes, saved views, view rotation, grid and locks dialogs, driven through the
// window layer's input as a user would, headless.
#include "engine/dialogs/view_dialogs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/radix50.h"
#include "engine/core/saved_views.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/display/display_small_ops.h"
#include "engine/display/view_record.h"
#include "engine/formats/dwg_document.h"
#include "engine/core/attached_files.h"
#include "tests/support/test_files.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/host_requests.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/text_edit_answers.h"

namespace krt {
namespace {

namespace p = platform;
using test::ClickMiddle;
using test::ComboRows;
using test::TypeInto;

// What the view window was asked: message offset from WM_USER, wParam and lParam.
struct Asked {
  uint32_t offset;
  p::WPARAM w;
  p::LPARAM l;
};
// A static inside a function, because ViewProc is a plain function with no fixture to write to. It
// outlives each test, so SetUp empties it.
std::vector<Asked>& AskedOfView() {
  static std::vector<Asked> asked;
  return asked;
}
// Notes only the 256 messages from WM_USER up, as offsets that compare directly with constants
// such as kApplySavedView. Everything, noted or not, still goes on to the default procedure.
p::LRESULT ViewProc(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  if (m >= p::WM_USER && m < p::WM_USER + 0x100) AskedOfView().push_back({m - p::WM_USER, wp, lp});
  return p::DefWindowProc(w, m, wp, lp);
}

class ViewDialogs : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    p::WindowClass c;
    c.className = "krt.viewdialogsview";
    c.proc = ViewProc;
    p::RegisterWindowClass(c);
    view_ = p::CreateWindowEx(0, "krt.viewdialogsview", "view", p::WS_OVERLAPPED, 0, 0, 400, 300, p::Window(),
                              p::Menu());
    AskedOfView().clear();
  }
  void TearDown() override {
    // The dialogs go first, while the instance and the view window they were given in their
    // request still exist.
    DestroyModelessDialogs();
    // Zero means that the test never opened an instance.
    if (instance_) CloseInstance(instance_);
    p::DestroyWindow(view_);
    test::EngineTest::TearDown();
  }
  // Opens a one-line design and fixes its working units at 10 sub units per master and 100
  // positional units per sub unit. One master unit is therefore 1000 uors, which the grid test
  // counts on.
  InstanceRecord* Open(bool three_d = false) {
    test::DesignBuilder b(three_d);
    b.Line2d(0, 0, 10, 0);
    b.EndWord();
    const std::string file = b.WriteTo(three_d ? "viewdlg3.dgn" : "viewdlg2.dgn");
    instance_ = AllocateInstance();
    EXPECT_EQ(OpenInstance(instance_, file.c_str(), three_d ? kKindDgn3d : kKindDgn2d, 0, kFileModeReadOnly, nullptr),
              instance_);
    PrepareActiveDesign(instance_);
    InstanceRecord* r = GetInstanceRecord(instance_);
    r->Settings->SubUnitsPerMaster = 10;
    r->Settings->UorsPerSubUnit = 100;
    return r;
  }
  // Looks the view up afresh on each call, through the record's current view. The reference is
  // good only while the instance is open.
  ViewRecord& View() {
    InstanceRecord* r = GetInstanceRecord(instance_);
    return *r->Views[static_cast<size_t>(r->CurrentView)];
  }
  DialogRequest Request() const { return DialogRequest{instance_, &GetInstanceTable(), view_}; }
  void Click(p::Window dialog, int id) { ClickMiddle(p::GetDlgItem(dialog, id)); }
  bool Checked(p::Window dialog, int id) { return p::IsDlgButtonChecked(dialog, id) == p::BST_CHECKED; }
  // A combo box with no selection answers -1, which the snap mode test relies on.
  int Selected(p::Window dialog, int id) {
    return static_cast<int>(p::SendDlgItemMessage(dialog, id, p::CB_GETCURSEL, 0, 0));
  }
  // Turns a row number into its text, since ChooseComboRow selects by text. A failed ASSERT leaves
  // only this helper, so the calling test carries on after it.
  void Choose(p::Window dialog, int id, int row) {
    const std::vector<std::string> rows = ComboRows(dialog, id);
    ASSERT_LT(row, static_cast<int>(rows.size()));
    ASSERT_TRUE(test::ChooseComboRow(dialog, id, rows[static_cast<size_t>(row)]));
  }

  int instance_ = 0;
  p::Window view_;
};

TEST_F(ViewDialogs, AttributesShowTheFlagBitsAndApplyWritesThemBack) {
  Open();
  ViewRecord& v = View();
  // Three of the flags start set and kWeights starts clear, so the clicks below can move one bit
  // each way.
  v.Flags1 = view_flag::kAreaFill | view_flag::kGrid | view_flag::kConstruction;
  v.Flags2 = view_flag::kTagText;  // tag text not drawn: its box is clear
  p::Window dialog;
  ASSERT_EQ(ShowViewAttributesDlgBox(Request(), &dialog), 0);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(ShowViewAttributesDlgBox(Request(), nullptr), 1) << "one window of it";
  struct Box {
    int id;
    bool checked;
  };
  for (Box b : {Box{1002, true}, Box{1003, false}, Box{1004, true}, Box{1005, false}, Box{1006, false},
                Box{1007, false}, Box{1008, true}, Box{1009, false}, Box{1010, false}, Box{1011, true}})
    EXPECT_EQ(Checked(dialog, b.id), b.checked) << b.id;
  // Weight on, Grid off, TagText on, Line Styles off.
  for (int id : {1003, 1004, 1010, 1011}) Click(dialog, id);
  EXPECT_EQ(v.Flags1 & view_flag::kWeights, 0u) << "nothing changes before Apply";
  // Cleared so that the request checked below can only come from Apply.
  v.UpdateRequest = 0;
  Click(dialog, 1000);
  EXPECT_EQ(v.Flags1, view_flag::kAreaFill | view_flag::kWeights | view_flag::kConstruction);
  // Both boxes of Flags2 work the other way round from those of Flags1: ticking tag text cleared
  // kTagText, and unticking line styles set kUserLineStyles.
  EXPECT_EQ(v.Flags2, view_flag::kUserLineStyles);
  EXPECT_EQ(v.UpdateRequest, kUpdateFullRedraw) << "update 128 asked";
  // Button 1000 applied and left the window open; 1001 closes it and empties its modeless slot.
  Click(dialog, 1001);
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_FALSE(ModelessSlotWindow(kSlotViewAttributes));
}

TEST_F(ViewDialogs, SavedViewsCountListAndAttachTheRowPlusOne) {
  Open();
  p::Window dialog;
  ASSERT_EQ(ShowSavedViewDlgBox(Request(), &dialog), 0);
  EXPECT_EQ(p::GetDlgItemText(dialog, 203), "No Saved Views attached");
  // Button 210 attaches the selected view and 212 closes the dialog.
  Click(dialog, 210);
  EXPECT_TRUE(AskedOfView().empty()) << "nothing to attach";
  Click(dialog, 212);
  ASSERT_FALSE(p::IsWindow(dialog));

  // Builds the words of a saved view by hand, zero except for the first word, the description and
  // the name, and adds it to the instance's list without touching the read-only file.
  auto add = [&](const std::string& name, const std::string& description, int32_t position) {
    std::vector<uint16_t> words(kSavedViewMinimumWords, 0);
    words[0] = static_cast<uint16_t>(5 << 8 | kSavedViewLevel);
    std::vector<uint16_t> d, n;
    ASSERT_GE(EncodeRadix50(description, d), 0);
    ASSERT_GE(EncodeRadix50(name, n), 0);
    // Radix-50 packs three characters into a word, so 9 words hold a description of 27 characters
    // and 2 words a name of 6. The limits keep longer text from running into the words that
    // follow.
    std::copy(d.begin(), d.begin() + std::min<size_t>(d.size(), 9), words.begin() + kSavedViewDescriptionWord);
    std::copy(n.begin(), n.begin() + std::min<size_t>(n.size(), 2), words.begin() + kSavedViewNameWord);
    AddSavedView(instance_, words.data(), static_cast<int>(words.size()), position);
  };
  add("ONE", "FIRST VIEW", 100);
  ASSERT_EQ(ShowSavedViewDlgBox(Request(), &dialog), 0);
  EXPECT_EQ(p::GetDlgItemText(dialog, 203), "1 Saved View");
  Click(dialog, 212);
  add("TWO", "SECOND", 200);
  add("SIX", "THIRD", 300);
  ASSERT_EQ(ShowSavedViewDlgBox(Request(), &dialog), 0);
  EXPECT_EQ(p::GetDlgItemText(dialog, 203), "3 Saved Views");
  const p::Window list = p::GetDlgItem(dialog, 205);
  ASSERT_EQ(p::SendMessage(list, p::LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(p::SendMessage(list, p::LB_GETCURSEL, 0, 0), 0);
  char row[200] = {};
  p::SendMessage(list, p::LB_GETTEXT, 1, reinterpret_cast<p::LPARAM>(row));
  const std::string second = row;
  ASSERT_EQ(second.rfind("TWO ", 0), 0u) << second;
  EXPECT_EQ(second.substr(second.find_last_of(' ') + 1), "SECOND");
  std::string padded = "TWO";
  // The number of spaces depends on how wide the text draws in this list, so the expected row is
  // built with the same padding function instead of a fixed string.
  PadTextToWidth(list, padded, 70);
  EXPECT_EQ(second, padded + "SECOND") << "the name padded to 70 pixels";
  p::Rect r2;
  ASSERT_TRUE(p::GetControlRowRect(list, 2, &r2));
  // Clicks 4 pixels in from the left edge at half the row's height, so the selection changes
  // through mouse input as a user's would.
  test::ClickAt(list, r2.left + 4, (r2.top + r2.bottom) / 2);
  Click(dialog, 210);
  ASSERT_EQ(AskedOfView().size(), 1u);
  EXPECT_EQ(AskedOfView()[0].offset, kApplySavedView);
  EXPECT_EQ(AskedOfView()[0].w, 3u) << "row 2 is the third view";
  EXPECT_EQ(AskedOfView()[0].l, instance_);
}

TEST_F(ViewDialogs, ADrawingsNamedViewsAreListedAndAppliedByTheDocument) {
  // DXF text in pairs of lines, a group code and then its value. The VIEW table holds NORTH with
  // height 20 and DETAIL with height 10 under code 40, and that height later shows which of them
  // was applied.
  const std::string text =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nVPORT\n0\nVPORT\n2\n*ACTIVE\n12\n50\n22\n50\n40\n100\n41\n1\n"
      "0\nENDTAB\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n0\n70\n0\n62\n7\n0\nENDTAB\n"
      "0\nTABLE\n2\nVIEW\n0\nVIEW\n2\nNORTH\n70\n0\n40\n20\n41\n20\n10\n0\n20\n0\n11\n0\n21\n0\n31\n1\n"
      "12\n10\n22\n10\n32\n0\n50\n0\n0\nVIEW\n2\nDETAIL\n70\n0\n40\n10\n41\n30\n10\n5\n20\n-5\n11\n0\n21\n0\n"
      "31\n0\n12\n70\n22\n30\n32\n0\n50\n0\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n100\n21\n100\n0\nENDSEC\n0\nEOF\n";
  const std::string path = test::WriteScratchFile("views.dxf", text);
  instance_ = AllocateInstance();
  ASSERT_EQ(OpenInstance(instance_, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), instance_);
  InstanceRecord* r = GetInstanceRecord(instance_);
  ASSERT_TRUE(r->AttachedFiles && r->AttachedFiles->Dwg);
  // Borrowed from the instance's attached files, so it is not freed here.
  DwgDocument* d = r->AttachedFiles->Dwg;
  ViewRecord& v = View();
  // The view gets its 200 x 100 pixels before the document is prepared, loaded and told to refresh
  // its screen size.
  v.PixelRect[2] = v.PixelWidth = 200;
  v.PixelRect[3] = v.PixelHeight = 100;
  ASSERT_EQ(d->Prepare(), 0);
  ASSERT_EQ(d->Load(), 0);
  ASSERT_EQ(d->RefreshScreenSize(), 0);
  p::Window dialog;
  ASSERT_EQ(ShowSavedViewDlgBox(Request(), &dialog), 0) << "a drawing needs no read header";
  ASSERT_TRUE(dialog);
  EXPECT_EQ(p::GetDlgItemText(dialog, 203), "2 Saved Views");
  const p::Window list = p::GetDlgItem(dialog, 205);
  char row[64] = {};
  p::SendMessage(list, p::LB_GETTEXT, 1, reinterpret_cast<p::LPARAM>(row));
  // A drawing's row is the bare name, without the padding and description that a design's saved
  // view shows.
  EXPECT_STREQ(row, "DETAIL");
  p::Rect second;
  ASSERT_TRUE(p::GetControlRowRect(list, 1, &second));
  test::ClickAt(list, second.left + 4, (second.top + second.bottom) / 2);
  Click(dialog, 210);
  EXPECT_DOUBLE_EQ(d->view.height, 10) << "the document applied DETAIL";
  EXPECT_TRUE(AskedOfView().empty()) << "the view window is not asked";
}

// One row of the preset list: its position, the code it stores in StandardViewKind, and the x and
// z angles it shows. There is no y, as all eight presets show 0.000 for it.
struct Preset {
  int row;
  int code;
  const char* x;
  const char* z;
};

TEST_F(ViewDialogs, RotationPresetsShowTheirAnglesAndApplyBuildsTheMatrix) {
  Open(true);
  p::Window dialog;
  ASSERT_EQ(ShowViewRotDlgBox(Request(), &dialog), 0);
  const std::vector<std::string> rows = ComboRows(dialog, 10586);
  EXPECT_EQ(rows, (std::vector<std::string>{"Top", "Bottom", "Front", "Back", "Left", "Right", "Iso", "Right Iso"}));
  EXPECT_EQ(Selected(dialog, 10586), 0);
  EXPECT_EQ(p::GetDlgItemText(dialog, 101), "0.000");
  // A copy, so that a later change to the view's matrix shows up against it.
  const RotationMatrix before = View().Rotation;
  // The codes do not follow the rows: Front is row 2 but code 5, and Right is row 5 but code 3.
  // Top comes last, so the angles are also seen to return to zero from another preset.
  for (const Preset& c : {Preset{1, 2, "180.000", "0.000"}, Preset{2, 5, "270.000", "0.000"},
                          Preset{3, 6, "270.000", "180.000"}, Preset{4, 4, "270.000", "90.000"},
                          Preset{5, 3, "270.000", "270.000"}, Preset{6, 7, "305.265", "45.000"},
                          Preset{7, 7, "305.265", "315.000"}, Preset{0, 1, "0.000", "0.000"}}) {
    SCOPED_TRACE(c.row);
    Choose(dialog, 10586, c.row);
    EXPECT_EQ(p::GetDlgItemText(dialog, 101), c.x);
    EXPECT_EQ(p::GetDlgItemText(dialog, 102), "0.000");
    EXPECT_EQ(p::GetDlgItemText(dialog, 103), c.z);
    // The code is stored as soon as a preset is chosen, while the matrix waits for button 104.
    EXPECT_EQ(View().StandardViewKind, c.code);
  }
  for (int k = 0; k < 9; ++k) EXPECT_EQ(View().Rotation.m[k], before.m[k]) << "a preset alone leaves the view";

  TypeInto(dialog, 101, "-90");
  TypeInto(dialog, 102, "0");
  TypeInto(dialog, 103, "30");
  Click(dialog, 104);
  const RotationMatrix m = View().Rotation;
  // The typed -90 has to act as 270, its equal within one full turn.
  const RotationMatrix expected = RotationFromAngles(270, 0, 30);
  for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(m.m[k], expected.m[k]) << k;
  // x 270: cos 0, sin -1; z 30.
  const double c30 = std::cos(30 / 57.29577951308232), s30 = std::sin(30 / 57.29577951308232);
  // These elements are worked out by hand, because the comparison above would also pass if
  // RotationFromAngles itself were wrong. With cos x = 0 and sin x = -1, element 7 comes to 0 -
  // cos 30, about -0.866.
  EXPECT_NEAR(m.m[0], c30, 1e-12);
  EXPECT_NEAR(m.m[1], -s30, 1e-12);
  EXPECT_NEAR(m.m[5], 1, 1e-12) << "-sx cy with x 270";
  EXPECT_NEAR(m.m[7], -c30, 1e-12) << "cx sy sz + sx cz";
  // Just one message after eight presets and one apply, so choosing a preset sends nothing to the
  // view window.
  ASSERT_EQ(AskedOfView().size(), 1u);
  EXPECT_EQ(AskedOfView()[0].offset, kViewRotationChanged);
  EXPECT_EQ(AskedOfView()[0].w, 0u);
  EXPECT_EQ(AskedOfView()[0].l, instance_);
  p::SendMessage(dialog, p::WM_COMMAND, p::IDCANCEL, 0);
  EXPECT_FALSE(p::IsWindow(dialog));
  for (const DialogKeySubclassEntry& e : GetDialogKeySubclassTable()) EXPECT_EQ(e.inUse, 0) << "group 7 let go";
}

TEST_F(ViewDialogs, RotationOfATwoDDesignOffersTopAndTurnsOnlyTheAngle) {
  InstanceRecord* r = Open(false);
  p::Window dialog;
  ASSERT_EQ(ShowViewRotDlgBox(Request(), &dialog), 0);
  EXPECT_EQ(ComboRows(dialog, 10586), std::vector<std::string>{"Top"});
  EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(dialog, 101)));
  EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(dialog, 102)));
  EXPECT_TRUE(p::IsWindowEnabled(p::GetDlgItem(dialog, 103)));
  const RotationMatrix before = View().Rotation;
  TypeInto(dialog, 103, "-30");
  Click(dialog, 104);
  // The angle is brought into one turn, -30 + 360 = 330, and kept in the record, while the view's
  // matrix stays as it was.
  EXPECT_DOUBLE_EQ(r->ViewAngle2d, 330.0);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(View().Rotation.m[k], before.m[k]);
  ASSERT_EQ(AskedOfView().size(), 1u);
  EXPECT_EQ(AskedOfView()[0].offset, kViewRotationChanged);
  // Closes the dialog by the other route, without IDCANCEL, which must free the key subclass
  // entries just the same.
  DestroyModelessDialogs();
  for (const DialogKeySubclassEntry& e : GetDialogKeySubclassTable()) EXPECT_EQ(e.inUse, 0) << "closed with the instance";
}

TEST_F(ViewDialogs, AVersionEightThreeDDesignRotatesLikeAThreeDOne) {
  InstanceRecord* r = Open(true);
  // Only the kind is changed; the open file is still the plain 3D design. It is set back at the
  // end, so that closing the instance sees the kind it was opened with.
  r->MasterKind = kKindV8_3d;
  p::Window dialog;
  ASSERT_EQ(ShowViewRotDlgBox(Request(), &dialog), 0);
  EXPECT_EQ(ComboRows(dialog, 10586).size(), 8u);
  // Row 2 is Front, x 270 and z 0, applied straight from the preset with no angle typed.
  Choose(dialog, 10586, 2);
  Click(dialog, 104);
  const RotationMatrix front = RotationFromAngles(270, 0, 0);
  for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(View().Rotation.m[k], front.m[k]);
  r->MasterKind = kKindDgn3d;
}

TEST_F(ViewDialogs, GridShowsWorkingUnitsAndApplyStoresWholeUors) {
  InstanceRecord* r = Open();
  FileSettings& s = *r->Settings;
  s.GridMasterUnits = 1250;  // 1 master, 2 sub and 50 positional units
  s.GridReference = 10;
  s.GridLock = 1;
  View().Flags1 &= ~view_flag::kGrid;
  p::Window dialog;
  ASSERT_EQ(ShowGridDlgBox(Request(), &dialog), 0);
  // The expected text comes from the same units and formatter, so the test checks which value is
  // shown and not how a distance is written.
  const WorkingUnits u = WorkingUnitsOfFile(s, r->MasterKind);
  EXPECT_EQ(p::GetDlgItemText(dialog, 1010), FormatDistance(u, 1250, kDistanceColon));
  EXPECT_EQ(p::GetDlgItemText(dialog, 1009), "10");
  EXPECT_TRUE(Checked(dialog, 1012));
  EXPECT_FALSE(Checked(dialog, 1011));
  struct Case {
    const char* units;
    const char* per_ref;
    int32_t uors;
    int16_t ref;
  };
  // Fields run master, sub, positional: 2:5:7.9 is 2 * 1000 + 5 * 100 + 7 = 2507 with the fraction
  // cut off, not rounded, and a lone 1 is one master unit, 1000. Text that is no number gives 0,
  // and so does a negative reference.
  for (const Case& c : {Case{"2:5:7.9", "4", 2507, 4}, Case{"0:0:12.99", "-3", 12, 0}, Case{"1", "0", 1000, 0},
                        Case{"x", "abc", 0, 0}}) {
    SCOPED_TRACE(c.units);
    TypeInto(dialog, 1010, c.units);
    TypeInto(dialog, 1009, c.per_ref);
    Click(dialog, 10234);
    EXPECT_EQ(s.GridMasterUnits, c.uors);
    EXPECT_EQ(s.GridReference, c.ref);
  }
  // Each click reverses a box: 1011 started clear and turns the grid on, 1012 started ticked and
  // releases the lock. Neither counts until the Apply below.
  Click(dialog, 1011);
  Click(dialog, 1012);
  View().UpdateRequest = 0;
  Click(dialog, 10234);
  EXPECT_EQ(s.GridLock, 0);
  EXPECT_NE(View().Flags1 & view_flag::kGrid, 0u);
  EXPECT_EQ(View().UpdateRequest, kUpdateFullRedraw);
  EXPECT_TRUE(p::IsWindow(dialog)) << "Apply stays open";
  p::SendMessage(dialog, p::WM_COMMAND, p::IDCANCEL, 0);
  EXPECT_FALSE(p::IsWindow(dialog));
}

TEST_F(ViewDialogs, LocksStoreEveryChangeAtOnce) {
  InstanceRecord* r = Open();
  FileSettings& s = *r->Settings;
  s.LocatedElement.SnapMode = 3;
  s.ActiveAxisStartAngle = 12.5;
  s.ActiveAxisIncrementAngle = 45;
  p::Window dialog;
  ASSERT_EQ(ShowLocksDlgBox(Request(), &dialog), 0);
  EXPECT_EQ(ComboRows(dialog, 101), (std::vector<std::string>{"c - centroid", "e - endpoint", "k - keypoint",
                                                                "m - midpoint", "o - origin", "p - project"}));
  // Mode 3 is the midpoint, which happens to be row 3 as well; the other modes and rows differ.
  EXPECT_EQ(Selected(dialog, 101), 3);
  EXPECT_EQ(p::GetDlgItemText(dialog, 1107), "12.5000");
  EXPECT_EQ(p::GetDlgItemText(dialog, 1106), "45.0000");
  // The snap mode for each row in list order, which is alphabetical: centroid is 4, endpoint 2,
  // and project, the last, is 0.
  const int modes[] = {4, 2, 1, 3, 5, 0};
  for (int row = 0; row < 6; ++row) {
    Choose(dialog, 101, row);
    EXPECT_EQ(s.LocatedElement.SnapMode, modes[row]) << row;
  }
  // There is no Apply in this dialog's test: each click or typed value is expected in the settings
  // straight away.
  Click(dialog, 1012);
  EXPECT_EQ(s.GridLock, 1);
  Click(dialog, 1103);
  EXPECT_EQ(s.AxisLock, 1);
  TypeInto(dialog, 1107, "30.25");
  EXPECT_DOUBLE_EQ(s.ActiveAxisStartAngle, 30.25);
  TypeInto(dialog, 1106, "nine");
  EXPECT_DOUBLE_EQ(s.ActiveAxisIncrementAngle, 0) << "not a number reads as 0";
  p::SendMessage(dialog, p::WM_COMMAND, p::IDCANCEL, 0);
  EXPECT_FALSE(ModelessSlotWindow(kSlotLocks));
}

TEST_F(ViewDialogs, SnapModeListSelectsTheRowOfEachModeAndNoneForOthers) {
  Open();
  p::Window dialog;
  ASSERT_EQ(ShowLocksDlgBox(Request(), &dialog), 0);
  // The inverse of the modes table in the test above: modes[rows[m]] is m, as with mode 4, row 0,
  // mode 4. A change to the list's order has to be made in both.
  const int rows[] = {5, 2, 1, 3, 0, 4};  // modes 0-5
  for (int mode = 0; mode < 6; ++mode) {
    ShowSnapMode(dialog, mode, 0);
    EXPECT_EQ(Selected(dialog, 101), rows[mode]) << mode;
  }
  // Row 4 is still selected from mode 5, so the selection is cleared first; -1 afterwards then
  // means that mode 6 picked no row.
  p::SendDlgItemMessage(dialog, 101, p::CB_SETCURSEL, static_cast<p::WPARAM>(-1), 0);
  ShowSnapMode(dialog, 6, 0);
  EXPECT_EQ(Selected(dialog, 101), -1) << "mode 6 has no row";
}

}  // namespace
}  // namespace krt
