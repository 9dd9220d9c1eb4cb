// The "Precision Input" window, headless: its layout by file kind, the locks that typing and
// Enter set, and how its boxes keep the fields in step.
#include "engine/dialogs/precision_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/tools/tool_engine.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/text_edit_answers.h"

namespace krt {
namespace {

namespace p = platform;

class PrecisionDialog : public test::EngineTest {
 protected:
  void TearDown() override {
    DestroyModelessDialogs();
    if (instance_) CloseInstance(instance_);
    test::EngineTest::TearDown();
  }
  InstanceRecord* Open(int kind) {
    test::DesignBuilder b(kind == kKindDgn3d);
    b.Line2d(0, 0, 10, 0);
    b.EndWord();
    const std::string file = b.WriteTo(kind == kKindDgn3d ? "prec3.dgn" : "prec2.dgn");
    instance_ = AllocateInstance();
    EXPECT_EQ(OpenInstance(instance_, file.c_str(), kind, 0, kFileModeReadOnly, nullptr), instance_);
    return GetInstanceRecord(instance_);
  }
  p::Window Show() {
    p::Window w;
    EXPECT_EQ(ShowPrecDlgBox(DialogRequest{instance_, &GetInstanceTable(), {}}, &w), 0);
    return w;
  }
  // The shown rows from the top: the labels of the visible check boxes by their height.
  static std::vector<std::string> Rows(p::Window dialog) {
    std::vector<std::pair<int, std::string>> rows;
    for (int id = kPrecFirstCheck; id <= kPrecLastCheck; ++id) {
      const p::Window box = p::GetDlgItem(dialog, id);
      if (!p::IsWindowVisible(box)) continue;
      p::Rect at;
      GetDlgItemOrigin(dialog, id, &at);
      rows.emplace_back(at.top, p::GetWindowText(box));
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.second);
    return out;
  }
  static std::string Marks(p::Window dialog) {
    std::string s;
    for (int id : kPrecisionCheckIds) s += p::IsDlgButtonChecked(dialog, id) == p::BST_CHECKED ? '1' : '0';
    return s;
  }
  static std::string Enabled(p::Window dialog) {
    std::string s;
    for (int id : kPrecisionEditIds) s += p::IsWindowEnabled(p::GetDlgItem(dialog, id)) ? '1' : '0';
    return s;
  }
  int instance_ = 0;
};

TEST_F(PrecisionDialog, RowsFollowTheFileKindAndTheRequest) {
  Open(kKindDgn2d);
  const p::Window dialog = Show();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(p::GetWindowText(dialog), "Precision Input");
  EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"X", "Y", "Delta X", "Delta Y", "Distance", "Angle"}));
  // Each box sits at its edit's height, rows h + h/3 apart from h/3.
  p::Rect edit;
  p::GetClientRect(p::GetDlgItem(dialog, 4018), &edit);
  const int h = edit.bottom, step = h + h / 3;
  for (int f : {kPrecX, kPrecY}) {
    p::Rect box, field;
    GetDlgItemOrigin(dialog, kPrecisionCheckIds[f], &box);
    GetDlgItemOrigin(dialog, kPrecisionEditIds[f], &field);
    EXPECT_EQ(box.top, field.top);
    EXPECT_EQ(box.top, h / 3 + f * step);
  }
  p::Rect width, frame;
  p::GetClientRect(p::GetDlgItem(dialog, kPrecWidthStatic), &width);
  p::GetWindowRect(dialog, &frame);
  EXPECT_EQ(frame.right - frame.left, width.right);
  const int border = p::GetSystemMetrics(p::SM_CYBORDER);
  EXPECT_EQ(frame.bottom - frame.top, 2 * border + p::GetSystemMetrics(p::SM_CYCAPTION) + h / 3 + 6 * step + step / 3);
  // WM_USER+3 shows only the coordinates: X and Y in 2D.
  p::SendMessage(dialog, p::WM_USER + 3, 0, 0);
  EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"X", "Y"}));
  GetInstanceRecord(instance_)->MasterKind = kKindDgn3d;
  p::SendMessage(dialog, p::WM_USER + 4, 0, 0);
  EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"X", "Y", "Z"}));
  p::SendMessage(dialog, p::WM_USER + 1, 0, 0);
  EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"X", "Y", "Z", "Delta X", "Delta Y", "Delta Z", "Distance",
                                                    "Angle"}));
  GetInstanceRecord(instance_)->MasterKind = kKindDgn2d;
  EXPECT_EQ(ShowPrecDlgBox(DialogRequest{instance_, &GetInstanceTable(), {}}, nullptr), 1);
}

TEST_F(PrecisionDialog, TypingLocksTheFieldAndEnterLocksTheLastOneEdited) {
  Open(kKindDgn2d);
  const p::Window dialog = Show();
  p::CheckDlgButton(dialog, 4007, p::BST_CHECKED);
  test::TypeInto(dialog, 4018, "100");
  EXPECT_EQ(Marks(dialog), "10000000") << "X checked, Delta X cleared";
  EXPECT_EQ(PrecisionFieldText(kPrecX), "100");
  EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(dialog, 4024))) << "X locked takes Delta X's typing";
  test::ClickMiddle(p::GetDlgItem(dialog, 4001));
  EXPECT_TRUE(p::IsWindowEnabled(p::GetDlgItem(dialog, 4024)));
  test::TypeInto(dialog, 4024, "5");
  EXPECT_EQ(Marks(dialog), "00010000") << "the reverse";
  EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(dialog, 4018)));
  // Enter checks the box of the field the last command came from.
  p::CheckDlgButton(dialog, 4010, p::BST_UNCHECKED);
  p::SendMessage(dialog, p::WM_COMMAND, p::MakeWParam(4027, 0), 0);
  p::SendMessage(dialog, p::WM_COMMAND, p::IDOK, 0);
  EXPECT_EQ(Marks(dialog), "00010010") << "Distance";
  // Typed texts are read with 23 characters at most.
  test::TypeInto(dialog, 4019, std::string(30, '7'));
  EXPECT_EQ(PrecisionFieldText(kPrecY), std::string(23, '7'));
  p::SendMessage(dialog, p::WM_COMMAND, p::IDCANCEL, 0);
  EXPECT_FALSE(PrecisionInputWindow());
  EXPECT_EQ(PrecisionFieldText(kPrecY), "") << "a closed window reads empty";
  EXPECT_FALSE(PrecisionFieldChecked(kPrecY));
}

// Each row: file kind, running command kind, the boxes checked before, the box that changed,
// then the boxes checked and the edits enabled after (X Y Z dX dY dZ Dist Ang).
struct CheckCase {
  int kind, pending;
  const char* before;
  int changed;
  const char* checked;
  const char* enabled;
};

TEST_F(PrecisionDialog, UpdateKeepsTheFieldsInStep) {
  InstanceRecord* r = Open(kKindDgn2d);
  const p::Window dialog = Show();
  const CheckCase cases[] = {
      {2, 0, "00010000", 4001, "10000000", "11101111"},    // X checked clears Delta X
      {2, 0, "00000000", 4001, "00000000", "11111111"},    // X unchecked: Delta X usable again
      {2, 0, "10000000", 4007, "00010000", "01111111"},    // one delta: polar stays on
      {2, 0, "00001000", 4007, "00011000", "01111100"},    // Delta X and Y: no distance or angle
      {3, 0, "00011000", 4009, "00011100", "11011100"},    // 3D: all three deltas
      {2, 101, "01000000", 4001, "11000000", "11101100"},  // open command, X and Y
      {2, 0, "01000000", 4001, "11000000", "11101111"},    // another command keeps them on
      {3, 101, "11000000", 4003, "11100000", "11111000"},  // 3D open command, X Y Z
      {2, 0, "00000010", 4011, "00000011", "00000011"},    // Distance and Angle in 2D
      {3, 0, "00000010", 4011, "00000011", "11111111"},    // not in 3D
      {2, 0, "00000000", 4004, "00000000", "11111111"},    // a box the rules leave alone
  };
  for (const CheckCase& c : cases) {
    r->MasterKind = c.kind;
    r->Pending.Kind = c.pending;
    for (int id = kPrecFirstEdit; id <= kPrecLastEdit; ++id) EnableDlgItem(dialog, id);
    for (int f = 0; f < kPrecisionFields; ++f) {
      const bool on = kPrecisionCheckIds[f] == c.changed ? c.checked[f] == '1' : c.before[f] == '1';
      p::CheckDlgButton(dialog, kPrecisionCheckIds[f], on ? p::BST_CHECKED : p::BST_UNCHECKED);
    }
    UpdatePrecisionInputFields(instance_, dialog, c.changed);
    EXPECT_EQ(Marks(dialog), c.checked) << c.changed << " " << c.before;
    EXPECT_EQ(Enabled(dialog), c.enabled) << c.changed << " " << c.before;
    // The measurement edits past Angle go with Distance and Angle.
    for (int id = 4029; id <= kPrecLastEdit; ++id)
      EXPECT_EQ(p::IsWindowEnabled(p::GetDlgItem(dialog, id)), c.enabled[6] == '1') << id;
  }
  UpdatePrecisionInputFields(instance_, p::Window(), 4001);  // no dialog: nothing
}

TEST_F(PrecisionDialog, AClickOnABoxRunsTheUpdate) {
  Open(kKindDgn2d);
  const p::Window dialog = Show();
  p::CheckDlgButton(dialog, 4001, p::BST_CHECKED);
  test::ClickMiddle(p::GetDlgItem(dialog, 4007));
  EXPECT_EQ(Marks(dialog), "00010000");
  EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(dialog, 4018)));
  SetPrecisionFieldText(kPrecX, "12");
  EXPECT_EQ(Marks(dialog), "00010000") << "a program's own text locks nothing";
  EXPECT_EQ(PrecisionFieldText(kPrecX), "12");
}

}  // namespace
}  // namespace krt
