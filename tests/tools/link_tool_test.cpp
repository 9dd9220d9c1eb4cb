/*
 * Checks two tools that work on the linkage words of an element: one edits them in a dialog, the
 * other reads them and passes them to the host or to an add-on. A test places a line carrying
 * chosen linkages in the empty area, starts a tool, and identifies and accepts that line. Dialogs
 * are answered by an observer that must be set before the accept, because the dialog is shown and
 * answered within it. The results are read from the elements on disk, the undo journal and the
 * recorded host calls. The second fixture builds on the first and adds a real view window and the
 * installation of the test add-on.
 */
#include "engine/tools/link_tool.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/directories.h"
#include "engine/core/engine_state.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/core/not_built.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/database_links.h"
#include "engine/tools/edit_linkage_dialog.h"
#include "engine/tools/menu_commands.h"
#include "engine/tools/place_line.h"
#include "engine/tools/redline_files.h"
#include "engine/tools/redline_gate.h"
#include "engine/tools/undo_journal.h"
#include "platform/dialogs/dialogs.h"
#include "tests/support/dialog_input.h"
#include "tests/support/text_edit_answers.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

namespace lc = linkage_control;

using Words = std::vector<uint16_t>;

// Word 3 is the entity and word 4 the low part of the key, so typing key 42 and entity 7 into the
// dialog must produce exactly these eight words.
const Words kDbase42{0x1007, 6513, 3969, 7, 42, 0, 0, 0};
// A shorter form of four words: the entity is in the second, and the key follows with its low word
// first.
const Words kDmrs{0, 9, 0x5678, 0x1234};

// A vertical line across the empty area at pixel column 50, with the linkages given.
class LinkTool : public test::PlacementTest {
 protected:
  bool OpenWithLine(const std::string& name, const Words& linkages = {}) {
    if (!OpenOverEmptyArea(name)) return false;
    // An element takes on the linkages that are active while it is placed. They are set just for
    // this one line and cleared again, so that what a test writes later does not carry them by
    // accident.
    SetActiveLinkage(linkages.data(), static_cast<int>(linkages.size()));
    EXPECT_EQ(PlaceLineByPoints(instance_, EmptyAt(50, 10), EmptyAt(50, 90)), 0);
    SetActiveLinkage(nullptr, 0);
    // The line's word position is kept, because after an edit the old element stays there while
    // the new one is written at the end.
    line_ = Written().at(0).word;
    host_.Clear();
    return true;
  }
  // The linkage words the element at the word holds on disk.
  Words LinkagesOnDisk(int32_t word) {
    const Words disk = test::DiskWords(path_);
    Words out(kMaxAttributeLinkageWords);
    int count = 0;
    GetElementLinkages(disk.data() + word, out.data(), &count, kMaxAttributeLinkageWords);
    // The buffer has room for the largest linkage area; it is cut to the words really found, so an
    // element without linkages compares equal to an empty list.
    out.resize(static_cast<size_t>(count));
    return out;
  }
  void TearDown() override {
    // The observer holds a pointer to this fixture, so it has to go before the fixture does; a
    // dialog shown in a later test would otherwise call into a destroyed object.
    platform::SetDialogShownObserver(nullptr);
    test::PlacementTest::TearDown();
  }
  // The next dialogs answered in turn: a DBASE linkage added and OK, or the shown linkage removed
  // and Cancel; with no answer left, they stay unanswered. The captions shown are kept.
  struct DialogAnswer {
    bool remove = false;
    int mslink = 0, entity = 0;
  };
  // Sets the answers for the dialogs to come, replacing those left over. The captions in shown_
  // are not reset, so they add up over several calls within one test.
  void Answer(std::vector<DialogAnswer> answers) {
    answers_ = std::move(answers);
    platform::SetDialogShownObserver([this](platform::Window d) {
      shown_.push_back(platform::GetWindowText(d));
      // The caption is already recorded here, so a dialog that finds no answer still counts as
      // shown.
      if (answers_.empty()) return;
      // The answer is copied and taken off the list before any button is clicked, because erasing
      // ends the life of the element at the front. A second dialog then gets the next answer.
      const DialogAnswer a = answers_.front();
      answers_.erase(answers_.begin());
      if (a.remove) {
        test::ClickMiddle(platform::GetDlgItem(d, lc::kRemoveLink));
        test::ClickMiddle(platform::GetDlgItem(d, lc::kCancel));
        return;
      }
      test::TypeInto(d, lc::kMslink, std::to_string(a.mslink));
      test::TypeInto(d, lc::kEntity, std::to_string(a.entity));
      test::ClickMiddle(platform::GetDlgItem(d, lc::kAddLink));
      test::ClickMiddle(platform::GetDlgItem(d, lc::kOk));
    });
  }
  void AnswerWithDbase(int mslink, int entity) { Answer({DialogAnswer{false, mslink, entity}}); }
  std::vector<DialogAnswer> answers_;
  std::vector<std::string> shown_;
  std::vector<test::HostCall> Calls(const std::string& op) {
    std::vector<test::HostCall> out;
    for (const test::HostCall& c : host_.calls())
      if (c.op == op) out.push_back(c);
    return out;
  }
  int32_t line_ = 0;
};

TEST_F(LinkTool, StartsAnIdentifyWithoutCommandNameOrPendingCommand) {
  if (!OpenWithLine("link-start.dgn")) GTEST_SKIP() << "shared test data absent";
  EXPECT_EQ(DispatchMenuCommand(instance_, 1100, 0), 0);
  EXPECT_EQ(Prompts(), std::vector<std::string>{"Identify Element"});
  EXPECT_TRUE(host_.Texts("command").empty());
  EXPECT_EQ(Record()->ToolCursor, kCursorIdentify);
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement);
  EXPECT_EQ(Slots().Accept, &LinkToolAccept);
  EXPECT_EQ(Slots().Reset, nullptr);
  EXPECT_EQ(Record()->Pending.Id, 0);
}

TEST_F(LinkTool, OkWritesTheElementAtTheEndWithTheEditedLinkagesAsOneUndoStep) {
  if (!OpenWithLine("link-ok.dgn")) GTEST_SKIP() << "shared test data absent";
  // Placing the line has already made an undo step, so the count is compared with this value and
  // not with zero.
  const int undo_before = GetUndoJournal().UndoCount;
  StartLinkTool(event_);
  AnswerWithDbase(42, 7);
  IdentifyAndAccept(50, 50);
  EXPECT_EQ(shown_, std::vector<std::string>{"Edit Linkage"});

  const std::vector<test::DiskElement> written = Written();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_TRUE(written[0].deleted) << "the old element is deleted";
  EXPECT_FALSE(written[1].deleted);
  EXPECT_EQ(written[1].type, 3);
  ASSERT_EQ(written[1].vertices.size(), 2u);
  // Only the linkages may change: the new element must have the end points of the deleted one.
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(test::XY(written[1].vertices[i]), test::XY(written[0].vertices[i]));
  EXPECT_EQ(LinkagesOnDisk(written[1].word), kDbase42);
  EXPECT_TRUE(LinkagesOnDisk(line_).empty());
  EXPECT_EQ(GetUndoJournal().UndoCount, undo_before + 1);
  // Records are numbered from zero, so the newest is at UndoCount - 1. A single replace record
  // stands for both the deletion and the new element, which is why one undo reverts the two
  // together.
  EXPECT_EQ(ReadUndoRecord(GetUndoJournal().UndoCount - 1).Kind, kUndoReplace);
  EXPECT_EQ(Slots().Accept, &LinkToolAccept) << "the tool starts again";

  UndoLastChange(instance_);
  std::vector<test::DiskElement> undone = Written();
  EXPECT_FALSE(undone.at(0).deleted) << "one undo brings the old element back";
  // The new element may be cut off the file again or stay behind marked as deleted; both count as
  // undone.
  EXPECT_TRUE(undone.size() == 1 || undone[1].deleted);
  EXPECT_EQ(LinkagesOnDisk(line_), Words{});
}

TEST_F(LinkTool, CancelLeavesTheElementUntouchedAndTheToolReady) {
  if (!OpenWithLine("link-cancel.dgn", kDbase42)) GTEST_SKIP() << "shared test data absent";
  const std::vector<uint8_t> before = DiskBytes(path_);
  StartLinkTool(event_);
  // The user removes the linkage and cancels; then nobody answers at all.
  Answer({DialogAnswer{true}});
  IdentifyAndAccept(50, 50);
  IdentifyAndAccept(50, 50);
  // One answer was given for two dialogs: the first used it up and the second stayed unanswered,
  // which must leave the file as unchanged as a cancel.
  EXPECT_EQ(shown_.size(), 2u);
  EXPECT_EQ(DiskBytes(path_), before);
  EXPECT_EQ(GetUndoJournal().UndoCount, 1) << "only the placement";
  EXPECT_EQ(Slots().Accept, &LinkToolAccept);
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement);

  // The dialog showed the element's own linkage.
  AnswerWithDbase(5, 3);
  IdentifyAndAccept(50, 50);
  const std::vector<test::DiskElement> written = Written();
  ASSERT_EQ(written.size(), 2u);
  // The old linkage comes first and the new one is appended with entity 3 and key 5. The old one
  // being there also shows that its removal in the cancelled dialog did not stick.
  Words both = kDbase42;
  both.insert(both.end(), {0x1007, 6513, 3969, 3, 5, 0, 0, 0});
  EXPECT_EQ(LinkagesOnDisk(written[1].word), both);
}

TEST_F(LinkTool, AnElementOutsideTheWriteFileIsNotWritten) {
  if (!OpenOverEmptyArea("link-gate.dgn", kFileModeReadOnly)) GTEST_SKIP() << "shared test data absent";
  Engine().dialogs.options.AskRedline = false;
  ASSERT_EQ(OpenRedlineFile(instance_, Engine().dialogs.options, nullptr), 0);
  // Taken after the redline file is open, so the comparison covers just what the tool itself does
  // to the master.
  const std::vector<uint8_t> before = DiskBytes(path_);
  StartLinkTool(event_);
  host_.Clear();
  // The master's own line, while the redline file is the one written.
  LocateInMaster(test::kSmallTestLine);
  AnswerWithDbase(42, 7);
  // The accept is called directly, because the element was located in the master without clicks.
  // The refusal must come as the return code and as a message, with no undo step made.
  EXPECT_EQ(LinkToolAccept(event_), kRedlineNotWriteFile);
  EXPECT_EQ(host_.Texts("message").back(), "Element is not in the file being written");
  EXPECT_EQ(DiskBytes(path_), before);
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
  EXPECT_EQ(Slots().Accept, &LinkToolAccept) << "the tool starts again";
  CloseRedlineFile(instance_);
}

TEST_F(LinkTool, TheToolMenuDialogsOpen) {
  if (!OpenWithLine("link-menu.dgn")) GTEST_SKIP() << "shared test data absent";
  const std::pair<int, ModelessSlot> cases[] = {{1103, kSlotFence}, {1072, kSlotHatch}};
  for (const auto& [id, slot] : cases) {
    // Cleared for each command, so that a service reported as not built belongs to the command
    // named in the failure.
    ClearNotBuilt();
    DispatchMenuCommand(instance_, static_cast<uint32_t>(id), 0);
    EXPECT_EQ(NotBuiltService(), "") << id;
    EXPECT_TRUE(ModelessSlotWindow(slot)) << id;
  }
  // Modeless dialogs stay open after their command returns, so they are closed here and do not
  // remain for the tests that follow.
  DestroyModelessDialogs();
}

// ---- The linkage identify tool ---------------------------------------------------------------

inline platform::LRESULT PlainViewProc(platform::Window w, uint32_t m, platform::WPARAM wp, platform::LPARAM lp) {
  return platform::DefWindowProc(w, m, wp, lp);
}

class LinkageIdentify : public LinkTool {
 protected:
  void TearDown() override {
    if (window_) {
      // The view gives up its window before the window is destroyed, so the teardown of the base,
      // which still has the design's views, finds no dead handle. The instance may already be
      // closed, hence the check.
      if (InstanceRecord* r = GetInstanceRecord(instance_)) r->Views[0]->Window = platform::Window();
      platform::DestroyWindow(window_);
    }
    LinkTool::TearDown();
    // A leftover add-on would make the next run fail, since the add-on test insists on finding
    // none at its start.
    if (!installed_.empty()) std::filesystem::remove(installed_);
  }
  // The first view in a window of its own, as the add-on hears of it.
  void GiveViewAWindow() {
    platform::WindowClass c;
    c.className = "krt-linkage-identify-test";
    c.proc = PlainViewProc;
    platform::RegisterWindowClass(c);
    window_ = platform::CreateWindowEx(0, c.className, "", platform::WS_POPUP, 0, 0, 100, 100,
                                       platform::Window(), platform::Menu());
    // The only view, so that it is the current one whatever the drawing walked last.
    ViewRecord* second = Record()->Views[1].get();
    ReleasePenOfView(second);
    // Its contexts are the canvases' own.
    second->Dc = {};
    second->BackBufferContext = {};
    Record()->Views[1].reset();
    // Collected after the second view is dropped, so that it is no longer among the views
    // gathered; only then does the first one become the current view.
    CollectFileViews(instance_);
    Record()->CurrentView = 0;
    Record()->Views[0]->Window = window_;
  }
  platform::Window window_;
  // Identifies the line with the request.
  void Identify(int mode, int number) {
    StartLinkageIdentify(event_, mode, number);
    // The record is cleared after the start, so a prompt or call found later comes from the accept
    // or from the tool starting again.
    host_.Clear();
    IdentifyAndAccept(50, 50);
  }
  std::vector<std::pair<int, std::string>> Reports() {
    std::vector<std::pair<int, std::string>> out;
    for (const test::HostCall& c : Calls("report")) out.emplace_back(c.code, c.text);
    return out;
  }
  // The test add-on beside the test program, where the engine's module lies; false when the
  // program's directory cannot take it.
  bool InstallAddon() {
    // The name is stored before the copy is tried, so the teardown also removes a file that was
    // only partly written. Errors go to the code and are returned, not thrown.
    installed_ = GetModuleDirectory() + "krtaddon.so";
    std::error_code ec;
    std::filesystem::copy_file(KRT_TEST_ADDON, installed_, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
  }
  std::string installed_;
};

TEST_F(LinkageIdentify, RawModeSendsTheWordsAndTheToolStartsAgain) {
  if (!OpenWithLine("identify-raw.dgn", kDbase42)) GTEST_SKIP() << "shared test data absent";
  Identify(kLinkageIdentifyRaw, 1);
  const std::vector<test::HostCall> data = Calls("data");
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].code, 1);
  // The words are sent in decimal and separated by commas: the first, 0x1007, appears as 4103.
  EXPECT_EQ(data[0].text, "4103,6513,3969,7,42,0,0,0");
  EXPECT_EQ(Slots().Accept, &LinkageIdentifyAccept);
  EXPECT_EQ(Prompts().back(), "Identify Element");
  EXPECT_TRUE(Calls("linkage").empty());
}

TEST_F(LinkageIdentify, NumberedRequestsFollowTheirLinkage) {
  // The linkages are joined in place: four DMRS words, then eight database words. Counted in order
  // the DMRS linkage is number 1 and the database one number 2.
  if (!OpenWithLine("identify-follow.dgn", [] {
        Words w = kDmrs;
        w.insert(w.end(), kDbase42.begin(), kDbase42.end());
        return w;
      }()))
    GTEST_SKIP() << "shared test data absent";
  // Number 1 takes the database row, though the DMRS linkage comes first; number 1 comes through
  // the menu's identify too.
  DispatchMenuCommand(instance_, 405, 0);
  host_.Clear();
  IdentifyAndAccept(50, 50);
  std::vector<test::HostCall> followed = Calls("linkage");
  ASSERT_EQ(followed.size(), 1u);
  EXPECT_EQ(followed[0].number, 7);
  EXPECT_EQ(followed[0].code, 42);
  EXPECT_EQ(followed[0].folder, "") << "the design names no database";

  Identify(kLinkageIdentifyFollow, 2);
  followed = Calls("linkage");
  ASSERT_EQ(followed.size(), 1u);
  EXPECT_EQ(followed[0].number, 7);
  EXPECT_EQ(followed[0].code, 42);

  // The direct request must give what the menu command gave above: key 42, not the key of the DMRS
  // linkage that stands first.
  Identify(kLinkageIdentifyFollow, 1);
  ASSERT_EQ(Calls("linkage").size(), 1u);
  EXPECT_EQ(Calls("linkage")[0].code, 42);

  // The element has two linkages, so number 3 is the first that is missing; nothing is followed
  // and the report names the number asked for.
  Identify(kLinkageIdentifyFollow, 3);
  EXPECT_TRUE(Calls("linkage").empty());
  EXPECT_EQ(Reports(), (std::vector<std::pair<int, std::string>>{{1002, "linkage # 3 does not exist"}}));
}

TEST_F(LinkageIdentify, EachLinkageFormGivesItsEntityAndKey) {
  if (!OpenWithLine("identify-forms.dgn")) GTEST_SKIP() << "shared test data absent";
  struct Case {
    Words linkage;
    int entity, mslink;
  };
  // Each form keeps its values elsewhere. The first takes its key from 0x5678 and the low byte of
  // 0x1234, which gives 0x345678. The second has the full key, low word first, and the entity
  // behind it. The third has the entity in word 3 and then the key: 9 + 1 * 65536 = 0x10009.
  const Case cases[] = {
      {kDmrs, 9, 0x345678},  // a 24-bit key
      {{0x1007, 32, 0x5678, 0x1234, 6, 0, 0, 0}, 6, 0x12345678},
      {{0x1007, 24721, 3969, 2, 9, 1, 0, 0}, 2, 0x10009},
  };
  // The lines stand at columns 10, 20 and 30, apart from each other and from the fixture's line at
  // 50, so a click at a column finds just the line made for that case.
  int column = 10;
  for (const Case& c : cases) {
    SetActiveLinkage(c.linkage.data(), static_cast<int>(c.linkage.size()));
    ASSERT_EQ(PlaceLineByPoints(instance_, EmptyAt(column, 10), EmptyAt(column, 90)), 0);
    SetActiveLinkage(nullptr, 0);
    StartLinkageIdentify(event_, kLinkageIdentifyFollow, 1);
    host_.Clear();
    IdentifyAndAccept(column, 50);
    const std::vector<test::HostCall> followed = Calls("linkage");
    ASSERT_EQ(followed.size(), 1u) << column;
    EXPECT_EQ(followed[0].number, c.entity) << column;
    EXPECT_EQ(followed[0].code, c.mslink) << column;
    column += 10;
  }
}

TEST_F(LinkageIdentify, AnElementWithoutLinkagesIsReported) {
  if (!OpenWithLine("identify-none.dgn")) GTEST_SKIP() << "shared test data absent";
  Identify(kLinkageIdentifyFollow, 1);
  // A follow request on such an element gives two reports in this order, the general one and then
  // the one for the number. The raw request below reports nothing of the kind and still sends its
  // data, as an empty text.
  EXPECT_EQ(Reports(), (std::vector<std::pair<int, std::string>>{
                           {1000, "no linkage on element"}, {1002, "linkage # 1 does not exist"}}));
  Identify(kLinkageIdentifyRaw, 1);
  ASSERT_EQ(Calls("data").size(), 1u);
  EXPECT_EQ(Calls("data")[0].text, "");
}

TEST_F(LinkageIdentify, TheAddonIsLoadedOnlyFromTheModuleDirectory) {
  if (!OpenWithLine("identify-addon.dgn", kDbase42)) GTEST_SKIP() << "shared test data absent";
  const std::string path = GetModuleDirectory() + "krtaddon.so";
  // The first half of the test depends on the add-on being absent; with a stray copy the expected
  // load error could not occur.
  ASSERT_FALSE(std::filesystem::exists(path)) << "a stray add-on lies beside the test program";
  // Without a current element only the element's check speaks.
  FileCurrentElement(Record())->Clear();
  RunLinkageIdentify(instance_, kLinkageIdentifyFollow, kLinkageIdentifyAll);
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"No Valid Current Element"});
  host_.Clear();
  Identify(kLinkageIdentifyFollow, kLinkageIdentifyAll);
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"Cannot Find " + path + " Loaderror 0"});
  EXPECT_EQ(LoadLinkageAddon(), kAddonNotLoaded) << "the next call tries again";
  EXPECT_TRUE(Calls("linkage").empty());
  EXPECT_EQ(Slots().Accept, &LinkageIdentifyAccept);

  ASSERT_TRUE(InstallAddon());
  // The add-on is told the view's window, so the view needs one before the request; the handle is
  // compared below.
  GiveViewAWindow();
  Identify(kLinkageIdentifyFollow, kLinkageIdentifyAll);
  EXPECT_TRUE(host_.Texts("error").empty());
  // With RTLD_NOLOAD the library is not loaded by this call: a handle comes back only if it is
  // already in the process. The handle counts as one more reference, which the dlclose at the end
  // gives back without unloading the engine's copy.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr) << "the engine holds the add-on";
  using Calls = int (*)(uint32_t*, std::vector<uint16_t>*);
  auto calls = reinterpret_cast<Calls>(::dlsym(module, "TestAddonCalls"));
  ASSERT_NE(calls, nullptr);
  uint32_t window = 0;
  std::vector<uint16_t> words;
  // The result is the number of calls the add-on has received, and the two arguments are filled
  // from what it was given. One call shows that the earlier failed attempts did not reach it.
  EXPECT_EQ(calls(&window, &words), 1);
  EXPECT_NE(window, 0u);
  EXPECT_EQ(window, window_.raw());
  EXPECT_EQ(words, kDbase42);
  ::dlclose(module);
}

}  // namespace
}  // namespace krt
