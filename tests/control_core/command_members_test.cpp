// The command selectors, the dialogs by number, key-ins, menu commands and undo marks.
#include <gtest/gtest.h>

#include "platform/dialogs/dialogs.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/elements/current_element.h"
#include "engine/tools/undo_journal.h"
#include "engine/dialogs/dialog_framework.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/design_builder.h"

namespace krt::control {
namespace {

using platform::Variant;

// The tests set the selector properties with Put, run key-ins, menu commands and undo marks
// through Get, and then look at the value kept, the events fired or the current element. Events
// pile up, so a test clears them with EventsOf(c).clear() before the step it examines and reads
// them back through Texts. Whether a selector takes a value depends on an open file, and a key-in
// that writes also needs site_.trusted.
class CommandMembers : public ControlFixture {
 protected:
  // Selectors are 16-bit values while the methods return 32-bit codes, hence a reader for each.
  // -999 marks a result of another type.
  static int16_t Short(KrtcustomCtrl* c, const std::string& name) { return Get(c, name).value.i2().value_or(-999); }
  static int32_t Call(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args = {}) {
    return Get(c, name, std::move(args)).value.i4().value_or(-999);
  }
  // The text of the E_NOTIMPL a member raised; "" when it raised none.
  static std::string NotBuilt(const platform::InvokeResult& r) {
    // An error with any other code gives "" as well, so an empty text does not prove that the call
    // succeeded.
    if (r.hr != platform::DISP_E_EXCEPTION || !r.error || r.error->code != platform::E_NOTIMPL) return "";
    return r.error->text;
  }
  std::vector<std::string> Texts(KrtcustomCtrl* c, platform::DispId id) {
    // The message queue is emptied first, so work still waiting there is done before the events
    // are read.
    platform::PumpMessages();
    std::vector<std::string> out;
    for (const FiredEvent& e : EventsOf(c, id)) out.push_back(e.text);
    return out;
  }
  // A closed square of 100 units, open for writing.
  KrtcustomCtrl* EmbedSquare() {
    test::ElementSpec s;
    s.type = 6;
    s.range = {0, 0, 0, 100, 100, 0};
    // The first corner is repeated at the end to close the square, which makes five points of four
    // corners.
    const int32_t xy[5][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
    // One word for the point count and four for each point, two longs of two words each: 1 + 5 * 4
    // = 21. The last point has x at word 17 and y at 19, which ends in word 20.
    s.body.assign(21, 0);
    s.body[0] = 5;
    for (size_t i = 0; i < 5; ++i) {
      test::DesignBuilder::PutLong(s.body, 1 + 4 * i, xy[i][0]);
      test::DesignBuilder::PutLong(s.body, 3 + 4 * i, xy[i][1]);
    }
    test::DesignBuilder b;
    square_ = b.Element(s);
    b.EndWord();
    KrtcustomCtrl* c = Embed();
    // The control is returned whether or not the open succeeded, so the caller has to check
    // IsOpen.
    Open(c, b.WriteTo("square.dgn"), kVerbOpenForWrite);
    return c;
  }
  // Position of the square in its file, set by EmbedSquare; the undo test uses it to make the
  // square current.
  int square_ = 0;
};

TEST_F(CommandMembers, SelectorsWithoutAFileOrOutOfRangeKeepTheirValue) {
  KrtcustomCtrl* c = Embed();
  // Other tests here set 1 on several of these with a file open and it is taken, so the missing
  // file is what turns it away.
  for (const char* name : {"Place", "Measure", "Edit", "ClipBoard", "Undo"}) {
    Put(c, name, Variant::I2(1));
    EXPECT_EQ(Short(c, name), 0) << name << " without a file";
  }
  EXPECT_EQ(Call(c, "SendKeyin", {Variant::Str("fit all")}), kNoFileOpen);
  EXPECT_EQ(Call(c, "SendMenuCommand", {Variant::I4(203)}), kNoFileOpen);
  // KrtDialogs keeps its value without a file, and opens nothing there but the about box.
  Put(c, "KrtDialogs", Variant::I2(12));
  EXPECT_EQ(Short(c, "KrtDialogs"), 12);
  EXPECT_TRUE(boxes_.empty());
  // The observer captures nothing and so can only reach a static. That list outlives the test
  // body, so it is emptied before use.
  static std::vector<std::string> shown;
  shown.clear();
  platform::SetDialogShownObserver([](platform::Window d) { shown.push_back(platform::GetWindowText(d)); });
  Put(c, "KrtDialogs", Variant::I2(1));
  // Taken off at once, or dialogs shown later would still be added to the list.
  platform::SetDialogShownObserver(nullptr);
  EXPECT_EQ(shown, std::vector<std::string>{"About Krtcustom Control"}) << "the about box";
  EXPECT_TRUE(boxes_.empty());
  Put(c, "KrtDialogs", Variant::I2(39));
  EXPECT_EQ(Short(c, "KrtDialogs"), 1);

  Open(c, LineDesign("selectors.dgn"));
  ASSERT_TRUE(IsOpen(c));
  struct Case {
    const char* member;
    int16_t value;
    int16_t kept;
  };
  // The rows run in order on one control, and a refused value leaves the one before. The refused
  // values of Place and ClipBoard must therefore precede the accepted ones: after Place = 9, a
  // refused 24 would keep 9 and not 0.
  const Case cases[] = {{"Place", 24, 0}, {"Place", -1, 0}, {"Measure", 5, 0}, {"Edit", 20, 0},
                        {"ClipBoard", 4, 0}, {"Undo", 3, 0}, {"Place", 9, 9}, {"ClipBoard", 2, 2}};
  for (const Case& k : cases) {
    Put(c, k.member, Variant::I2(k.value));
    EXPECT_EQ(Short(c, k.member), k.kept) << k.member << " = " << k.value;
  }
}

TEST_F(CommandMembers, ValuesThatStartNothingMarkTheControlModified) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("modified.dgn"));
  ASSERT_TRUE(IsOpen(c));
  struct Case {
    const char* member;
    int16_t value;
    bool modifies;
  };
  // Zero is not treated alike: it marks the control modified for Measure, Edit, ClipBoard and
  // Undo, but not for Place.
  const Case cases[] = {{"Place", 9, true},  {"Measure", 0, true},   {"Edit", 0, true},     {"Edit", 19, true},
                        {"ClipBoard", 0, true}, {"ClipBoard", 3, true}, {"Undo", 0, true}, {"Place", 0, false},
                        {"Place", 3, false}, {"ClipBoard", 1, false}};
  for (const Case& k : cases) {
    // Cleared for each row, or the mark left by one value would count for the next.
    c->SetModifiedFlag(false);
    Put(c, k.member, Variant::I2(k.value));
    EXPECT_EQ(c->IsModified(), k.modifies) << k.member << " = " << k.value;
    EXPECT_EQ(Short(c, k.member), k.value);
  }
}

TEST_F(CommandMembers, PlaceThreeStartsPlaceLineAndCommandsNotBuiltSaySo) {
  KrtcustomCtrl* c = Embed();
  Put(c, "Place", Variant::I2(3));
  EXPECT_TRUE(Texts(c, kKrtCommand).empty()) << "nothing starts without a file";
  Open(c, LineDesign("place.dgn"), kVerbOpenForWrite);
  ASSERT_TRUE(IsOpen(c));
  // Drops what opening the file fired, so the lists below hold only what Place caused.
  EventsOf(c).clear();
  EXPECT_EQ(Put(c, "Place", Variant::I2(3)).hr, platform::S_OK);
  EXPECT_EQ(Short(c, "Place"), 3);
  EXPECT_EQ(Texts(c, kKrtCommand), std::vector<std::string>{"Place Line"});
  EXPECT_EQ(Texts(c, kKrtPrompt), std::vector<std::string>{"Give First Data Point"});
  // The whole list is compared, so a value that announced a second command would fail too.
  for (const auto& [value, name] : {std::pair<int16_t, const char*>{1, "Place Point Cell"}, {2, "Place Cell"},
                                  {21, "Dimension Size with Stroke"}}) {
    EventsOf(c).clear();
    EXPECT_EQ(Put(c, "Place", Variant::I2(value)).hr, platform::S_OK);
    EXPECT_EQ(Texts(c, kKrtCommand), std::vector<std::string>{name});
  }
  for (const auto& [value, name] : {std::pair<int16_t, const char*>{1, "Measure Angle"}, {2, "Measure Area"},
                                    {4, "Measure Distance"}}) {
    EventsOf(c).clear();
    EXPECT_EQ(Put(c, "Measure", Variant::I2(value)).hr, platform::S_OK);
    EXPECT_EQ(Texts(c, kKrtCommand), std::vector<std::string>{name});
  }

  EventsOf(c).clear();
  EXPECT_EQ(Put(c, "Edit", Variant::I2(6)).hr, platform::S_OK);
  EXPECT_EQ(Texts(c, kKrtCommand), std::vector<std::string>{"Modify Element"});

  // The Layer Manager opens too; every dialog of KrtDialogs is built now.
  EXPECT_EQ(NotBuilt(Put(c, "KrtDialogs", Variant::I2(29))), "");
  EXPECT_EQ(Short(c, "KrtDialogs"), 29);
  // The manager is modeless, so Put returns while it is still open. It is found by its slot and
  // closed with Cancel, so it does not outlive the test.
  const platform::Window manager = ModelessSlotWindow(kSlotLayerManager);
  ASSERT_TRUE(manager);
  platform::SendMessage(manager, platform::WM_COMMAND, platform::IDCANCEL, 0);
}

// A container that does not vouch for its calls is outside content: its key-ins and menu ids
// that write are refused; once it vouches they run.
TEST_F(CommandMembers, KeyinsThatWriteNeedAContainerThatVouchesForThem) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("trust.dgn"), kVerbOpenForWrite);
  ASSERT_TRUE(IsOpen(c));
  site_.trusted = false;
  EventsOf(c).clear();
  // A refusal is never reported as success: -3, the code of a refused command.
  EXPECT_EQ(Call(c, "SendKeyin", {Variant::Str("place line")}), -3);
  EXPECT_TRUE(Texts(c, kKrtCommand).empty());
  EXPECT_EQ(Texts(c, kKrtError), std::vector<std::string>{"Not allowed from outside content: place line"});
  EventsOf(c).clear();
  EXPECT_EQ(Call(c, "SendMenuCommand", {Variant::I4(1022)}), -3);
  EXPECT_EQ(Texts(c, kKrtError), std::vector<std::string>{"Not allowed from outside content: 1022"});
  EventsOf(c).clear();
  EXPECT_EQ(Call(c, "SendKeyin", {Variant::Str("fit all")}), 0) << "a view key-in still runs";
  EXPECT_EQ(Texts(c, kKrtError), std::vector<std::string>{}) << "clearing the error text is no error";
  EventsOf(c).clear();
  // Menu ids are judged singly: 203 runs with trust still off, while 1022 was refused above.
  EXPECT_EQ(Call(c, "SendMenuCommand", {Variant::I4(203)}), 0);
  EXPECT_EQ(Texts(c, kKrtError), std::vector<std::string>{});

  site_.trusted = true;
  EventsOf(c).clear();
  EXPECT_EQ(Call(c, "SendKeyin", {Variant::Str("place line")}), 0);
  EXPECT_EQ(Texts(c, kKrtCommand), std::vector<std::string>{"Place Line"});
  EXPECT_EQ(Texts(c, kKrtError), std::vector<std::string>{});
}

TEST_F(CommandMembers, UndoAndItsMarksWorkOnTheJournal) {
  KrtcustomCtrl* c = EmbedSquare();
  ASSERT_TRUE(IsOpen(c));
  // An empty journal makes sure that the first undo finds nothing.
  ClearUndoJournal(c->instance_index());
  EventsOf(c).clear();
  Put(c, "Undo", Variant::I2(1));
  EXPECT_EQ(Texts(c, kKrtMessage), std::vector<std::string>{"Nothing to undo"});
  // Going back to a mark just set undoes nothing and still succeeds. A mark the journal has not
  // reached and a negative one are both turned down.
  EXPECT_EQ(Call(c, "UndoToMark", {Variant::I4(Call(c, "UndoSetMark"))}), 0);
  EXPECT_EQ(Call(c, "UndoToMark", {Variant::I4(5)}), kUndoBadMark);
  EXPECT_EQ(Call(c, "UndoToMark", {Variant::I4(-1)}), kUndoBadMark);

  // Edit 1 fills the current element with the active colour, as one journaled change.
  InstanceRecord* r = GetInstanceRecord(c->instance_index());
  r->Settings->ActiveColor = 5;
  CurrentElement* e = FileCurrentElement(r);
  // Edit works on the current element, so the square has to be made current before the selector is
  // set.
  ASSERT_EQ(e->SetFromFilePosition(r->AttachedFiles->File, square_, r->AttachedFiles), 0);
  const int32_t mark = Call(c, "UndoSetMark");
  Put(c, "Edit", Variant::I2(1));
  int found = 0, colour = 0;
  e->GetAreaFill(&found, &colour);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(colour, 5);
  // The mark follows the journal's place: one higher after the edit, back at its old value after
  // the undo, and one higher again after the redo.
  EXPECT_EQ(Call(c, "UndoSetMark"), mark + 1);
  EXPECT_EQ(Call(c, "UndoToMark", {Variant::I4(mark)}), 0);
  EXPECT_EQ(Call(c, "UndoSetMark"), mark);
  // The earlier "Nothing to undo" is cleared, so the empty list at the end shows that the redo had
  // something to do.
  EventsOf(c).clear();
  Put(c, "Undo", Variant::I2(2));
  EXPECT_EQ(Call(c, "UndoSetMark"), mark + 1) << "redone";
  EXPECT_TRUE(Texts(c, kKrtMessage).empty());
}

TEST_F(CommandMembers, TextStringIsKeptAsGiven) {
  KrtcustomCtrl* c = Embed();
  EXPECT_EQ(Get(c, "TextString").value.str()->ToUtf8(), "");
  // The line feed inside the text must come back unchanged, and no file needs to be open for that.
  Put(c, "TextString", Variant::Str("A\nB"));
  EXPECT_EQ(Get(c, "TextString").value.str()->ToUtf8(), "A\nB");
}

}  // namespace
}  // namespace krt::control
