/*
 * Drives the Edit Linkage dialog with simulated clicks and keys, then checks it twice: through the
 * text of its controls and through the words in the shared linkage edit buffer. The usual path
 * loads a line without linkages as the file's current element, creates the dialog on it, and adds,
 * edits or removes linkages from there. The element has to be loaded before the dialog is created.
 * The naming test needs no design and passes word arrays straight to the listing functions.
 * Nothing here writes to the design, which is opened read-only.
 */
#include "engine/tools/edit_linkage_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/elements/current_element.h"
#include "platform/dialogs/dialogs.h"
#include "tests/support/dialog_input.h"
#include "tests/support/text_edit_answers.h"
#include "tests/tools/tools_fixture.h"

namespace krt {
namespace {

namespace lc = linkage_control;
namespace p = platform;

using Words = std::vector<uint16_t>;
using Rows = std::vector<std::string>;

// The low byte of the first word counts the words that follow it, so 0x1007 means 8 words in all.
// Word 3 holds the entity and words 4 and 5 the mslink, low half first: 42 is stored as 42, 0.
const Words kDbase42{0x1007, 6513, 3969, 7, 42, 0, 0, 0};

// The dialog on the shared design's line, which has no linkages, in a window of the dialog layer
// and driven with the pointer and the keys as the user would.
class EditLinkageDialog : public test::ToolsTest {
 protected:
  // The window goes before the base fixture takes down the instance it was created for. The
  // IsWindow check covers a test that has already destroyed the dialog itself and left the old
  // handle in dialog_.
  void TearDown() override {
    if (p::IsWindow(dialog_)) p::DestroyWindow(dialog_);
    test::ToolsTest::TearDown();
  }
  // False means the shared design is absent, and the caller must then skip: dialog_ has not been
  // created.
  bool OpenOnLine() {
    const std::string path = CopyOf(test::kSmallTest, "edit-linkage.dgn");
    if (path.empty()) return false;
    Open(path, kFileModeReadOnly);
    EXPECT_EQ(FileCurrentElement(Record())->SetFromFilePosition(File(), test::kSmallTestLine, Master()), 0);
    dialog_ = OpenDialog(instance_);
    return true;
  }
  // Static, with the instance passed in, so that a dialog can also be opened for instance 0. A
  // missing template is reported by EXPECT, since ASSERT cannot be used in a function that returns
  // a value.
  static p::Window OpenDialog(int instance) {
    const p::DialogTemplate* t = FindDialogTemplate(kLinkDialogName);
    EXPECT_NE(t, nullptr);
    const p::Window d = t ? p::CreateDialogIndirectParam(p::Window(), *t, EditLinkageDialogProc, instance) : p::Window();
    EXPECT_TRUE(d);
    p::ShowWindow(d, p::SW_SHOW);
    p::PumpMessages();
    return d;
  }
  std::string Text(int id) { return p::GetDlgItemText(dialog_, id); }
  Rows ListRows(int id) {
    Rows rows;
    const auto n = p::SendDlgItemMessage(dialog_, id, p::LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
      // LB_GETTEXT is given no buffer size, so a row and its terminating zero must fit in these 64
      // bytes.
      char text[64] = {};
      p::SendDlgItemMessage(dialog_, id, p::LB_GETTEXT, static_cast<p::WPARAM>(i), reinterpret_cast<p::LPARAM>(text));
      rows.emplace_back(text);
    }
    return rows;
  }
  int Selected(int id) { return static_cast<int>(p::SendDlgItemMessage(dialog_, id, p::LB_GETCURSEL, 0, 0)); }
  // A failed ASSERT leaves only this helper; the calling test carries on without the click.
  void ClickRow(int id, int row) {
    const p::Window list = p::GetDlgItem(dialog_, id);
    p::Rect r;
    ASSERT_TRUE(p::GetControlRowRect(list, row, &r)) << id << " row " << row;
    test::ClickAt(list, r.left + 4, (r.top + r.bottom) / 2);
  }
  // Any kind but 0 picks the four-word linkage. Its second number is typed into the same mslink
  // field, though the dialog then describes it as an occurrence.
  void Add(int kind, const std::string& mslink, const std::string& entity) {
    ASSERT_TRUE(test::ChooseComboRow(dialog_, lc::kKind, kind == 0 ? "DBASE" : "4 Word Generic"));
    test::TypeInto(dialog_, lc::kMslink, mslink);
    test::TypeInto(dialog_, lc::kEntity, entity);
    test::ClickMiddle(p::GetDlgItem(dialog_, lc::kAddLink));
  }
  void Radix(const char* name) { ASSERT_TRUE(test::ChooseComboRow(dialog_, lc::kRadix, name)); }
  // A click on the word's row, the text typed into the word edit and Enter.
  void EditWord(int index, const std::string& text) {
    // With no such row the click is left out but the text is still typed, which lets a test try an
    // edit on an empty buffer.
    if (index < static_cast<int>(ListRows(lc::kWordList).size())) ClickRow(lc::kWordList, index);
    test::TypeInto(dialog_, lc::kWordEdit, text + "\r");
  }
  static Words Buffer() {
    const LinkageEditBuffer& b = GetLinkageEditBuffer();
    // Only the first Count entries belong to the linkages; what lies behind them in the array is
    // left out of the copy.
    return Words(b.Words.begin(), b.Words.begin() + b.Count);
  }
  p::Window dialog_;
};

TEST_F(EditLinkageDialog, AnElementWithoutLinkagesGetsItsFirstDatabaseLinkage) {
  if (!OpenOnLine()) GTEST_SKIP() << "shared test data absent";
  EXPECT_EQ(p::GetWindowText(dialog_), "Edit Linkage");
  EXPECT_TRUE(ListRows(lc::kLinkageList).empty());
  EXPECT_TRUE(ListRows(lc::kWordList).empty());
  EXPECT_EQ(Text(lc::kSummary), "Total Linkages 0  Total linkage size 0");
  EXPECT_EQ(test::ComboRows(dialog_, lc::kRadix), (Rows{"DECIMAL", "HEX"}));
  EXPECT_EQ(test::ComboRows(dialog_, lc::kKind), (Rows{"DBASE", "4 Word Generic"}));
  EXPECT_EQ(p::SendDlgItemMessage(dialog_, lc::kRadix, p::CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(p::SendDlgItemMessage(dialog_, lc::kKind, p::CB_GETCURSEL, 0, 0), 0);

  Add(0, "42", "7");
  EXPECT_EQ(Buffer(), kDbase42);
  EXPECT_EQ(ListRows(lc::kLinkageList), Rows{"DBASE"});
  EXPECT_EQ(Selected(lc::kLinkageList), 0) << "the new linkage is selected";
  EXPECT_EQ(Text(lc::kSummary), "Total Linkages 1  Total linkage size 8");
  EXPECT_EQ(Text(lc::kDescription), "entity 7 mslink 42");
  EXPECT_EQ(ListRows(lc::kWordList), (Rows{"1007  4103", "1971  6513", "0f81  3969", "0007     7", "002a    42",
                                           "0000     0", "0000     0", "0000     0"}));
  EXPECT_EQ(Selected(lc::kWordList), 0);
  EXPECT_EQ(Text(lc::kWordEdit), "4103");

  Radix("HEX");
  // Each row shows its word in hex and in decimal whatever the radix, so switching it changes only
  // the word edit: 4103 becomes 1007.
  EXPECT_EQ(ListRows(lc::kWordList)[1], "1971  6513");
  EXPECT_EQ(Text(lc::kWordEdit), "1007") << "the word edit shows the word in the radix";
  ClickRow(lc::kWordList, 1);
  EXPECT_EQ(Text(lc::kWordEdit), "1971");
}

TEST_F(EditLinkageDialog, OkAndCancelEndTheModalDialogWithTheirIds) {
  if (!OpenOnLine()) GTEST_SKIP() << "shared test data absent";
  p::DestroyWindow(dialog_);
  for (const int button : {lc::kOk, lc::kCancel}) {
    // Installed before the call because the modal dialog does not return until a button ends it;
    // the observer presses that button from inside.
    p::SetDialogShownObserver([button](p::Window d) {
      EXPECT_EQ(p::GetWindowText(d), "Edit Linkage");
      test::TypeInto(d, lc::kMslink, "5");
      test::ClickMiddle(p::GetDlgItem(d, lc::kAddLink));
      test::ClickMiddle(p::GetDlgItem(d, button));
    });
    EXPECT_EQ(RunEditLinkageDialog(instance_, p::Window()), button);
    // Eight words in the second pass too, not sixteen: each run starts again from the element,
    // which has no linkages.
    EXPECT_EQ(Buffer().size(), 8u) << "the words of the dialog stay for the tool to write";
  }
  p::SetDialogShownObserver(nullptr);
  EXPECT_EQ(RunEditLinkageDialog(instance_, p::Window()), lc::kCancel) << "nobody answered";
}

TEST_F(EditLinkageDialog, TheWordEditStoresOnlyNumbersOfTheRadix) {
  if (!OpenOnLine()) GTEST_SKIP() << "shared test data absent";
  Add(0, "42", "7");
  struct Case {
    const char* radix;
    const char* text;
    uint16_t word;
  };
  // The order matters, because refused text leaves the word from the case before: "zz" and "12 34"
  // keep 255, and "0x10" keeps 1000. In decimal, -1 is stored as 0xFFFF, and blanks around a
  // number are ignored.
  const Case cases[] = {
      {"HEX", "00ff", 255}, {"HEX", "zz", 255}, {"HEX", "12 34", 255},
      {"DECIMAL", "-1", 0xFFFF}, {"DECIMAL", "1000", 1000}, {"DECIMAL", "0x10", 1000}, {"DECIMAL", " 12 ", 12},
  };
  for (const Case& c : cases) {
    Radix(c.radix);
    EditWord(3, c.text);
    EXPECT_EQ(Buffer().at(3), c.word) << c.radix << " \"" << c.text << "\"";
  }
  Words expected = kDbase42;
  expected[3] = 12;
  EXPECT_EQ(Buffer(), expected) << "only the selected word changes";
  EXPECT_EQ(Text(lc::kDescription), "entity 12 mslink 42") << "the linkage is shown again";
  EXPECT_TRUE(p::IsWindow(dialog_)) << "Enter in the word edit does not end the dialog";
}

TEST_F(EditLinkageDialog, RemovingTheMiddleOfThreeLinkagesKeepsTheOthersWordForWord) {
  if (!OpenOnLine()) GTEST_SKIP() << "shared test data absent";
  Add(0, "42", "7");
  Add(1, "9", "5");
  EXPECT_EQ(Text(lc::kDescription), "entity 5 occurrence 9");
  Add(0, "70000", "3");
  EXPECT_EQ(Text(lc::kDescription), "entity 3 mslink 70000");
  EXPECT_EQ(ListRows(lc::kLinkageList), (Rows{"DBASE", "DMRS", "DBASE"}));
  EXPECT_EQ(Selected(lc::kLinkageList), 2);

  ClickRow(lc::kLinkageList, 1);
  EXPECT_EQ(ListRows(lc::kWordList), (Rows{"0000     0", "0005     5", "0009     9", "0000     0"}));
  test::ClickMiddle(p::GetDlgItem(dialog_, lc::kRemoveLink));
  // 70000 is 1 x 65536 + 4464, so the mslink takes two words, 4464 and then 1.
  const Words third{0x1007, 6513, 3969, 3, 70000 & 0xFFFF, 1, 0, 0};
  Words expected = kDbase42;
  expected.insert(expected.end(), third.begin(), third.end());
  EXPECT_EQ(Buffer(), expected);
  EXPECT_EQ(ListRows(lc::kLinkageList), (Rows{"DBASE", "DBASE"}));
  EXPECT_EQ(Selected(lc::kLinkageList), 0);
  EXPECT_EQ(Text(lc::kDescription), "entity 7 mslink 42") << "linkage 1 is shown";

  // Two linkages are left for three clicks; the last one finds an empty buffer and must change
  // nothing.
  for (int i = 0; i < 3; ++i) test::ClickMiddle(p::GetDlgItem(dialog_, lc::kRemoveLink));
  EXPECT_TRUE(Buffer().empty());
  EXPECT_EQ(Text(lc::kSummary), "Total Linkages 0  Total linkage size 0");
  EditWord(0, "5");
  EXPECT_TRUE(Buffer().empty()) << "nothing to edit in an empty buffer";
}

TEST_F(EditLinkageDialog, AddLinkStopsAtTheMostWordsAnElementTakes) {
  if (!OpenOnLine()) GTEST_SKIP() << "shared test data absent";
  // The buffer filled as AddLink leaves it, then the last additions by hand.
  LinkageEditBuffer& b = GetLinkageEditBuffer();
  // 95 linkages of 8 words make 760. Another 8 would give 768 and is refused, 4 give 764 and fit,
  // and 4 more would again give 768. The list ends with 95 + 1 = 96 rows.
  for (int i = 0; i < 95; ++i) std::copy(kDbase42.begin(), kDbase42.end(), b.Words.begin() + 8 * i);
  b.Count = 760;
  Add(0, "1000", "1");
  EXPECT_EQ(Buffer().size(), 760u) << "eight more words would pass 767";
  Add(1, "1000", "1");
  EXPECT_EQ(Buffer().size(), 764u);
  Add(1, "1001", "1");
  EXPECT_EQ(Buffer().size(), 764u);
  EXPECT_EQ(ListRows(lc::kLinkageList).size(), 96u);
}

TEST_F(EditLinkageDialog, LinkagesAreNamedByLengthAndUserId) {
  dialog_ = OpenDialog(0);
  struct Case {
    Words words;
    const char* name;
    const char* description;
  };
  // The name depends on length as well as id: 6513 is DBASE in 8 words but UNKNOWN in 12. Id 1683
  // is spelled out as ABC only with 3969 in the third word. Numbers of two words are mostly low
  // half first, as 4464, 1 for 70000 and 1, 2 for 131073; the ufid is too, 0x5678 then 0x1234
  // giving 0x12345678. A linkage without a description shows a single blank.
  const Case cases[] = {
      {{0x1003, 31225, 4464, 1}, "Line Style", "entity 31225 occurrence 70000"},
      {{0x1007, 31225, 3969, 0, 0, 0, 0, 0}, "Line Style", "entity 0 mslink 0"},
      {{0x1007, 65, 2050, 1, 5, 0, 0, 0}, "AREAFILL", " "},
      {kDbase42, "DBASE", "entity 7 mslink 42"},
      {{0x1007, 24721, 0, 2, 9, 0, 0, 0}, "ORACLE", "entity 2 mslink 9"},
      {{0x1007, 29179, 0, 2, 9, 0, 0, 0}, "RIS", "entity 2 mslink 9"},
      {{0x1007, 32, 0x5678, 0x1234, 6, 0, 0, 0}, "FRAMME", "ufid 305419896 feature # 6"},
      {{0x1007, 33, 0, 0, 0, 0, 0, 0}, "FRAMME EFIDS", " "},
      // "ABC" in Radix-50: 1 x 1600 + 2 x 40 + 3.
      {{0x1007, 1683, 3969, 4, 8, 0, 0, 0}, "ABC", "entity 4 mslink 8"},
      {{0x1007, 1683, 0, 4, 8, 0, 0, 0}, "UNKNOWN", " "},
      {{0, 7, 42, 0}, "DMRS", "entity 7 occurrence 42"},
      {{0x1003, 32047, 0x0001, 0x0002}, "DMRS", "assoc id 131073"},
      {{0x100B, 6513, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "UNKNOWN", " "},
  };
  for (const Case& c : cases) {
    // Listing replaces the rows of the case before, so exactly one name is expected each time.
    ListLinkageNames(dialog_, static_cast<int>(c.words.size()), c.words.data());
    EXPECT_EQ(ListRows(lc::kLinkageList), Rows{c.name}) << c.name;
    ShowLinkageWords(dialog_, static_cast<int>(c.words.size()), c.words.data(), 0, 1);
    EXPECT_EQ(Text(lc::kDescription), c.description) << c.name;
  }
}

}  // namespace
}  // namespace krt
