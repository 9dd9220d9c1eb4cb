#include "engine/tools/edit_linkage_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/instance_table.h"
#include "engine/elements/current_element.h"
#include "tests/tools/tools_fixture.h"

namespace krt {
namespace {

namespace lc = linkage_control;

using Words = std::vector<uint16_t>;

const Words kDbase42{0x1007, 6513, 3969, 7, 42, 0, 0, 0};

// The dialog on the shared design's line, which has no linkages, driven as the user would.
class EditLinkageDialog : public test::ToolsTest {
 protected:
  bool OpenOnLine() {
    const std::string path = CopyOf(test::kSmallTest, "edit-linkage.dgn");
    if (path.empty()) return false;
    Open(path, kFileModeReadOnly);
    EXPECT_EQ(FileCurrentElement(Record())->SetFromFilePosition(File(), test::kSmallTestLine, Master()), 0);
    EditLinkageDialogProc(kLinkageDialogInit, 0, instance_);
    return true;
  }
  DialogModel& Dialog() { return GetLinkageEditBuffer().Dialog; }
  DialogControl& Control(int id) { return Dialog()[id]; }
  int Command(int id, int notification = 0) {
    return EditLinkageDialogProc(kLinkageDialogCommand, id, notification);
  }
  void Add(int kind, const std::string& mslink, const std::string& entity) {
    Control(lc::kKind).Selection = kind;
    Control(lc::kMslink).Text = mslink;
    Control(lc::kEntity).Text = entity;
    Command(lc::kAddLink);
  }
  static Words Buffer() {
    const LinkageEditBuffer& b = GetLinkageEditBuffer();
    return Words(b.Words.begin(), b.Words.begin() + b.Count);
  }
  void SelectLinkage(int index) {
    Control(lc::kLinkageList).Selection = index;
    Command(lc::kLinkageList, kListSelectionChange);
  }
  void EditWord(int index, const std::string& text) {
    Control(lc::kWordList).Selection = index;
    Command(lc::kWordList, kListSelectionChange);
    Control(lc::kWordEdit).Text = text;
    Command(lc::kEnter);
  }
};

TEST_F(EditLinkageDialog, AnElementWithoutLinkagesGetsItsFirstDatabaseLinkage) {
  if (!OpenOnLine()) GTEST_SKIP() << "shared test data absent";
  EXPECT_TRUE(Control(lc::kLinkageList).Items.empty());
  EXPECT_TRUE(Control(lc::kWordList).Items.empty());
  EXPECT_EQ(Control(lc::kSummary).Text, "Total Linkages 0  Total linkage size 0");
  EXPECT_EQ(Control(lc::kRadix).Items, (std::vector<std::string>{"DECIMAL", "HEX"}));
  EXPECT_EQ(Control(lc::kKind).Items, (std::vector<std::string>{"DBASE", "4 Word Generic"}));
  EXPECT_EQ(Control(lc::kRadix).Selection, 0);
  EXPECT_EQ(Control(lc::kKind).Selection, 0);

  Add(0, "42", "7");
  EXPECT_EQ(Buffer(), kDbase42);
  EXPECT_EQ(Control(lc::kLinkageList).Items, std::vector<std::string>{"DBASE"});
  EXPECT_EQ(Control(lc::kLinkageList).Selection, 0) << "the new linkage is selected";
  EXPECT_EQ(Control(lc::kSummary).Text, "Total Linkages 1  Total linkage size 8");
  EXPECT_EQ(Control(lc::kDescription).Text, "entity 7 mslink 42");
  EXPECT_EQ(Control(lc::kWordList).Items,
            (std::vector<std::string>{"4103", "6513", "3969", "   7", "  42", "   0", "   0", "   0"}));
  EXPECT_EQ(Control(lc::kWordList).Selection, 0);
  EXPECT_EQ(Control(lc::kWordEdit).Text, "4103");

  Control(lc::kRadix).Selection = 1;
  Command(lc::kRadix, kListSelectionChange);
  EXPECT_EQ(Control(lc::kWordList).Items,
            (std::vector<std::string>{"1007", "1971", "0f81", "0007", "002a", "0000", "0000", "0000"}));
  EXPECT_EQ(Control(lc::kWordEdit).Text, "1007");

  EXPECT_EQ(Command(lc::kOk), lc::kOk);
  EXPECT_FALSE(Dialog().Open);
}

TEST_F(EditLinkageDialog, TheWordEditStoresOnlyNumbersOfTheRadix) {
  if (!OpenOnLine()) GTEST_SKIP() << "shared test data absent";
  Add(0, "42", "7");
  Control(lc::kRadix).Selection = 1;
  Command(lc::kRadix, kListSelectionChange);
  Control(lc::kWordList).Selection = 3;
  Command(lc::kWordList, kListSelectionChange);
  EXPECT_EQ(Control(lc::kWordEdit).Text, "0007") << "a click copies the word";

  struct Case {
    int radix;
    const char* text;
    uint16_t word;
  };
  const Case cases[] = {
      {1, "00ff", 255}, {1, "zz", 255}, {1, "", 255}, {1, "12 34", 255},
      {0, "-1", 0xFFFF}, {0, "1000", 1000}, {0, "0x10", 1000}, {0, " 12 ", 12},
  };
  for (const Case& c : cases) {
    Control(lc::kRadix).Selection = c.radix;
    Command(lc::kRadix, kListSelectionChange);
    EditWord(3, c.text);
    EXPECT_EQ(Buffer().at(3), c.word) << "radix " << c.radix << " text \"" << c.text << "\"";
  }
  Words expected = kDbase42;
  expected[3] = 12;
  EXPECT_EQ(Buffer(), expected) << "only the selected word changes";
  EXPECT_EQ(Control(lc::kDescription).Text, "entity 12 mslink 42") << "the linkage is shown again";
}

TEST_F(EditLinkageDialog, RemovingTheMiddleOfThreeLinkagesKeepsTheOthersWordForWord) {
  if (!OpenOnLine()) GTEST_SKIP() << "shared test data absent";
  Add(0, "42", "7");
  Add(1, "9", "5");
  EXPECT_EQ(Control(lc::kDescription).Text, "entity 5 occurrence 9");
  Add(0, "70000", "3");
  EXPECT_EQ(Control(lc::kDescription).Text, "entity 3 mslink 70000");
  EXPECT_EQ(Control(lc::kLinkageList).Items, (std::vector<std::string>{"DBASE", "DMRS", "DBASE"}));
  EXPECT_EQ(Control(lc::kLinkageList).Selection, 2);

  SelectLinkage(1);
  EXPECT_EQ(Control(lc::kWordList).Items, (std::vector<std::string>{"   0", "   5", "   9", "   0"}));
  Command(lc::kRemoveLink);
  const Words third{0x1007, 6513, 3969, 3, 70000 & 0xFFFF, 1, 0, 0};
  Words expected = kDbase42;
  expected.insert(expected.end(), third.begin(), third.end());
  EXPECT_EQ(Buffer(), expected);
  EXPECT_EQ(Control(lc::kLinkageList).Items, (std::vector<std::string>{"DBASE", "DBASE"}));
  EXPECT_EQ(Control(lc::kLinkageList).Selection, 0);
  EXPECT_EQ(Control(lc::kDescription).Text, "entity 7 mslink 42") << "linkage 1 is shown";

  Command(lc::kRemoveLink);
  Command(lc::kRemoveLink);
  EXPECT_TRUE(Buffer().empty());
  EXPECT_EQ(Control(lc::kSummary).Text, "Total Linkages 0  Total linkage size 0");
  Command(lc::kRemoveLink);
  EditWord(0, "5");
  EXPECT_TRUE(Buffer().empty()) << "nothing to remove or edit in an empty buffer";
}

TEST_F(EditLinkageDialog, AddLinkStopsAtTheMostWordsAnElementTakes) {
  if (!OpenOnLine()) GTEST_SKIP() << "shared test data absent";
  for (int i = 0; i < 95; ++i) Add(0, std::to_string(i), "1");
  ASSERT_EQ(Buffer().size(), 760u);
  Add(0, "1000", "1");
  EXPECT_EQ(Buffer().size(), 760u) << "eight more words would pass 767";
  Add(1, "1000", "1");
  EXPECT_EQ(Buffer().size(), 764u);
  Add(1, "1001", "1");
  EXPECT_EQ(Buffer().size(), 764u);
  EXPECT_EQ(Control(lc::kLinkageList).Items.size(), 96u);
}

TEST_F(EditLinkageDialog, LinkagesAreNamedByLengthAndUserId) {
  struct Case {
    Words words;
    const char* name;
    const char* description;
  };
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
    DialogModel d;
    ListLinkageNames(d, static_cast<int>(c.words.size()), c.words.data());
    EXPECT_EQ(d[lc::kLinkageList].Items, std::vector<std::string>{c.name}) << c.name;
    ShowLinkageWords(d, static_cast<int>(c.words.size()), c.words.data(), 0, 1);
    EXPECT_EQ(d[lc::kDescription].Text, c.description) << c.name;
  }
}

}  // namespace
}  // namespace krt
