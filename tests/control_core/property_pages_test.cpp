// The general and view property pages over a control: their templates, the lists they fill,
// what they read from the control and what applying them writes back.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/identifiers.h"
#include "control/property_pages.h"
#include "platform/automation/property_frame.h"
#include "platform/dialogs/dialogs.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/dialog_input.h"

namespace krt::control {
namespace {

using platform::DialogItemKind;

// Exercises the control's two property pages at three levels: as bare templates, as page objects
// worked without a window, and as dialogs the user clicks, alone or inside the property frame. A
// page comes from a factory, is given the control, and reads the control's state when activated.
// Edits stay in the page and mark it dirty until Apply writes them to the control. PageOver packs
// the order a page needs: create, SetObject, Activate. Pages count themselves on a module lock,
// which the tests use to see that they are released.
class PropertyPages : public ControlFixture {
 protected:
  // A page made the way a container makes it, activated over the control.
  static std::unique_ptr<platform::PropertyPage, void (*)(platform::PropertyPage*)> PageOver(
      KrtcustomCtrl* c, PropertyPageFactory::Page which) {
    // Static because the page returned outlives this call and still counts on the lock until it is
    // released; the factory may go at once.
    static platform::ModuleLock pages;
    PropertyPageFactory factory(which, &pages);
    platform::PropertyPage* page = nullptr;
    EXPECT_EQ(factory.CreatePage(&page), platform::S_OK);
    // The object has to be set before Activate, which otherwise answers E_UNEXPECTED.
    page->SetObject(c);
    EXPECT_EQ(page->Activate(), platform::S_OK);
    // Pages are reference counted, so the pointer's deleter releases the page instead of deleting
    // it.
    return {page, [](platform::PropertyPage* p) { p->Release(); }};
  }
  // A missing or non-boolean value reads as false.
  static bool Flag(KrtcustomCtrl* c, const char* name) { return Get(c, name).value.boolean().value_or(false); }
};

// The number in front counts from 0 and the view name from 1, so the rows run from "0 - View 1" to
// "7 - View 8".
std::vector<std::string> ViewEntries() {
  std::vector<std::string> entries;
  for (int i = 0; i < 8; ++i) entries.push_back(std::to_string(i) + " - View " + std::to_string(i + 1));
  return entries;
}

TEST_F(PropertyPages, TheControlNamesTheGeneralPageThenTheViewPage) {
  KrtcustomCtrl* c = Embed();
  // The vectors compare in order, so swapping the pages fails too; the frame test below finds its
  // page buttons in this same order.
  EXPECT_EQ(c->GetPropPageIDs(), (std::vector<std::string>{kPropertyPageClassId, kViewPageClassId}));
}

TEST_F(PropertyPages, TemplatesHoldTheirControlsInDialogUnits) {
  struct Item {
    DialogItemKind kind;
    int id, x, y, cx, cy;
    std::string text;
  };
  // Checks the size and font both pages share, then the items by position, so their order in the
  // template is held as well as their contents. The count is asserted first because the loop
  // indexes both lists.
  const auto expect = [](const platform::DialogTemplate& t, int id, const std::vector<Item>& items) {
    EXPECT_EQ(t.id, id);
    EXPECT_EQ(t.cx, 250);
    EXPECT_EQ(t.cy, 110);
    EXPECT_EQ(t.font_face, "MS Sans Serif");
    EXPECT_EQ(t.point_size, 8);
    ASSERT_EQ(t.items.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      // Labels share the id -1, so the trace carries the text as well to tell which item failed.
      SCOPED_TRACE(items[i].text + " " + std::to_string(items[i].id));
      const platform::DialogItem& got = t.items[i];
      EXPECT_EQ(got.kind, items[i].kind);
      EXPECT_EQ(got.id, items[i].id);
      EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}),
                (std::vector<int>{items[i].x, items[i].y, items[i].cx, items[i].cy}));
      EXPECT_EQ(got.text, items[i].text);
    }
  };
  // The ampersand is part of the stored text and marks the label's access key.
  expect(GeneralPageTemplate(), 100,
         {{DialogItemKind::kLabel, -1, 23, 18, 48, 8, "DesignFile"},
          {DialogItemKind::kEdit, 207, 91, 13, 139, 13, ""},
          {DialogItemKind::kLabel, -1, 23, 41, 60, 8, "&DesignFileFunction"},
          {DialogItemKind::kDropDownList, 203, 91, 37, 139, 71, ""}});
  expect(ViewPageTemplate(), 203,
         {{DialogItemKind::kDropDownList, 206, 57, 17, 100, 79, ""},
          {DialogItemKind::kLabel, -1, 14, 19, 31, 8, "ViewNum"},
          {DialogItemKind::kCheckBox, 208, 13, 37, 57, 12, "ViewAreaFill"},
          {DialogItemKind::kCheckBox, 209, 13, 53, 57, 12, "ViewGrid"},
          {DialogItemKind::kCheckBox, 210, 13, 69, 84, 12, "ViewLevelSymbology"},
          {DialogItemKind::kCheckBox, 211, 13, 85, 57, 12, "ViewPattern"},
          {DialogItemKind::kCheckBox, 212, 97, 37, 57, 12, "ViewWeight"}});
}

TEST_F(PropertyPages, GeneralPageOffersVerbsNoneToCloseRedlineAndShowsTheControlsOwn) {
  KrtcustomCtrl* c = Embed();
  const std::string file = LineDesign("general.dgn");
  Open(c, file);
  // Made after the file is open, because the page takes the verb and file name from the control
  // when it is activated.
  auto page = PageOver(c, PropertyPageFactory::Page::kGeneral);
  EXPECT_EQ(page->caption(), "General");
  EXPECT_EQ(page->ListEntries(kFileVerbList),
            (std::vector<std::string>{"0 - None", "1 - Open", "2 - Close", "3 - Load", "4 - OpenforWrite",
                                      "5 - OpenRedLineFile", "6 - CloseRedLineFile"}));
  // Rows and verb numbers coincide, 0 to 6, so row 1 is Open.
  EXPECT_EQ(page->ListSelection(kFileVerbList), 1);
  EXPECT_EQ(page->ItemText(kDesignFileEdit), file);
  // Filling the page from the control does not count as a change by the user.
  EXPECT_FALSE(page->IsPageDirty());

  // A verb the page does not offer selects nothing.
  Put(c, "DesignFileFunction", platform::Variant::I2(kVerbOpenVirtual));
  // Makes sure the control really holds the verb, so that the empty selection below comes from the
  // page having no row for it.
  ASSERT_EQ(Get(c, "DesignFileFunction").value.i2(), kVerbOpenVirtual);
  EXPECT_EQ(page->Activate(), platform::S_OK);
  EXPECT_EQ(page->ListSelection(kFileVerbList), -1);
  // Row 7 is one past the last of the seven rows, and the edit box on the next line has no rows at
  // all; both are refused.
  EXPECT_FALSE(page->SelectListEntry(kFileVerbList, 7));
  EXPECT_FALSE(page->SelectListEntry(kDesignFileEdit, 0));
}

TEST_F(PropertyPages, ApplyingOpenWithAFileNameOpensItAtDesignTime) {
  // Set before the control is embedded, so that it starts out in a container at design time.
  site_.user_mode = false;
  KrtcustomCtrl* c = Embed();
  const std::string file = LineDesign("designed.dgn");
  auto page = PageOver(c, PropertyPageFactory::Page::kGeneral);
  EXPECT_EQ(page->ListSelection(kFileVerbList), 0);
  ASSERT_TRUE(page->SelectListEntry(kFileVerbList, 1));
  ASSERT_TRUE(page->EnterText(kDesignFileEdit, file));
  EXPECT_TRUE(page->IsPageDirty());
  // Both edits are still only in the page; the file opens with Apply, not with the typing.
  EXPECT_FALSE(IsOpen(c));
  EXPECT_EQ(page->Apply(), platform::S_OK);
  EXPECT_TRUE(IsOpen(c));
  EXPECT_EQ(Get(c, "DesignFile").value.str()->ToUtf8(), file);
  EXPECT_EQ(Get(c, "DesignFileFunction").value.i2(), kVerbOpen);
  // A successful Apply leaves nothing pending, so the page is no longer dirty.
  EXPECT_FALSE(page->IsPageDirty());

  // Closing from the page.
  ASSERT_TRUE(page->SelectListEntry(kFileVerbList, 2));
  EXPECT_EQ(page->Apply(), platform::S_OK);
  EXPECT_FALSE(IsOpen(c));
}

TEST_F(PropertyPages, ViewPageTicksSetTheirDisplaySwitchesAndNothingElse) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("view.dgn"));
  ASSERT_TRUE(IsOpen(c));
  const char* switches[] = {"ViewAreaFill", "ViewGrid", "ViewLevelSymbology", "ViewPattern", "ViewWeight"};
  // Pairs each check box with the property it must drive, so two boxes wired the wrong way round
  // would fail.
  struct Tick {
    int check;
    const char* property;
  } ticks[] = {{kViewGridCheck, "ViewGrid"},
               {kViewAreaFillCheck, "ViewAreaFill"},
               {kViewLevelSymbologyCheck, "ViewLevelSymbology"},
               {kViewPatternCheck, "ViewPattern"},
               {kViewWeightCheck, "ViewWeight"}};
  for (const Tick& tick : ticks) {
    SCOPED_TRACE(tick.property);
    // Clears what the previous round switched on, and does so before the page is made, because the
    // page reads the switches on activation.
    for (const char* name : switches) Put(c, name, platform::Variant::Bool(false));
    auto page = PageOver(c, PropertyPageFactory::Page::kView);
    EXPECT_EQ(page->caption(), "View");
    EXPECT_EQ(page->ListEntries(kViewNumList), ViewEntries());
    EXPECT_EQ(page->ListSelection(kViewNumList), 0);
    EXPECT_EQ(page->CheckState(tick.check), 0);
    ASSERT_TRUE(page->ClickCheckBox(tick.check));
    EXPECT_EQ(page->CheckState(tick.check), 1);
    EXPECT_EQ(page->Apply(), platform::S_OK);
    // Compares both ways: the ticked switch must be on and the other four must still be off.
    for (const char* name : switches) EXPECT_EQ(Flag(c, name), std::string(name) == tick.property) << name;
    // The page reads the switch back when it opens again.
    EXPECT_EQ(page->Activate(), platform::S_OK);
    EXPECT_EQ(page->CheckState(tick.check), 1);
  }
}

// What a container's property frame does: each page shown in a window of the dialog layer, the
// user's clicks on its controls, then Apply.
TEST_F(PropertyPages, ShownPagesAreDialogsWhoseControlsTheUserWorks) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("shown.dgn"));
  ASSERT_TRUE(IsOpen(c));
  // Starts the switch off, so that a single click has to turn the box on.
  Put(c, "ViewGrid", platform::Variant::Bool(false));
  auto view = PageOver(c, PropertyPageFactory::Page::kView);
  ASSERT_EQ(view->Show(platform::Window(), platform::Rect{10, 10, 410, 210}), platform::S_OK);
  const platform::Window w = view->window();
  ASSERT_TRUE(platform::IsDialogWindow(w));
  EXPECT_EQ(platform::GetWindowText(w), "View");
  const platform::Window list = platform::GetDlgItem(w, kViewNumList);
  EXPECT_EQ(platform::GetClassName(list), "ComboBox");
  EXPECT_EQ(platform::SendMessage(list, platform::CB_GETCOUNT, 0, 0), 8);
  // The closed combo box shows its selected row in its edit child, here the first view.
  EXPECT_EQ(platform::GetWindowText(platform::GetDlgItem(list, platform::kComboEditId)), ViewEntries()[0]);
  const platform::Window grid = platform::GetDlgItem(w, kViewGridCheck);
  EXPECT_EQ(platform::IsDlgButtonChecked(w, kViewGridCheck), platform::BST_UNCHECKED);
  // A point just inside the check box, turned into screen coordinates because the injected mouse
  // works in those.
  platform::Point at{4, 4};
  platform::ClientToScreen(grid, &at);
  platform::InjectMouseButton(1, true, at);
  // The press is handled before the release is injected, so the box sees a click as two separate
  // steps.
  platform::PumpMessages();
  platform::InjectMouseButton(1, false, at);
  platform::PumpMessages();
  EXPECT_EQ(platform::IsDlgButtonChecked(w, kViewGridCheck), platform::BST_CHECKED);
  // The page object must agree with its window, since Apply writes what the page holds.
  EXPECT_EQ(view->CheckState(kViewGridCheck), 1);
  EXPECT_TRUE(view->IsPageDirty());
  EXPECT_EQ(view->Apply(), platform::S_OK);
  EXPECT_TRUE(Flag(c, "ViewGrid"));

  auto general = PageOver(c, PropertyPageFactory::Page::kGeneral);
  ASSERT_EQ(general->Show(platform::Window(), platform::Rect{10, 10, 410, 210}), platform::S_OK);
  EXPECT_TRUE(platform::IsDialogWindow(general->window()));
  // Dropping the pointers releases the pages; w is a copy of the handle, kept to ask afterwards
  // whether the window still exists.
  general.reset();
  view.reset();
  EXPECT_FALSE(platform::IsWindow(w)) << "the page's window goes with it";
}

TEST_F(PropertyPages, PageWithoutAControlOrOnScreenSaysWhy) {
  // Uses the fixture's lock instead of PageOver's, so the count can be followed from 1 with the
  // page alive to 0 after its release.
  PropertyPageFactory factory(PropertyPageFactory::Page::kView, &lock_);
  platform::PropertyPage* page = nullptr;
  ASSERT_EQ(factory.CreatePage(&page), platform::S_OK);
  EXPECT_EQ(lock_.objects.load(), 1);
  // No control was ever set, so activating, applying and showing all fail alike, and the failed
  // Show leaves no window.
  EXPECT_EQ(page->Activate(), platform::E_UNEXPECTED);
  EXPECT_EQ(page->Apply(), platform::E_UNEXPECTED);
  EXPECT_EQ(page->Show(platform::Window(), platform::Rect{0, 0, 250, 110}), platform::E_UNEXPECTED);
  ASSERT_TRUE(page->last_error());
  EXPECT_EQ(page->last_error()->text, "The property page has not been activated");
  EXPECT_FALSE(page->window());
  page->Release();
  EXPECT_EQ(lock_.objects.load(), 0);
  platform::Control* none = nullptr;
  // This factory makes pages only; asked for a control it refuses and the pointer stays null.
  EXPECT_EQ(factory.CreateInstance(&none), platform::E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

// The frame a container shows: both pages in one dialog, a button per page, Apply, OK, Cancel.
TEST_F(PropertyPages, TheFrameShowsEachPageAndApplyOrOkWritesWhatTheUserChanged) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("frame.dgn"));
  ASSERT_TRUE(IsOpen(c));
  Put(c, "ViewGrid", platform::Variant::Bool(false));
  Put(c, "ViewAreaFill", platform::Variant::Bool(false));
  // A lock of this test's own, so that the count at the end speaks only for the pages the frames
  // made.
  platform::ModuleLock lock;
  PropertyPageFactory general(PropertyPageFactory::Page::kGeneral, &lock), view(PropertyPageFactory::Page::kView, &lock);
  // Stands in for the container's class lookup. It hands out pointers to the two local factories,
  // which have to live until the last frame has closed; an unknown id gives null and an error.
  const platform::PageFactoryLookup lookup = [&](std::string_view id, platform::ClassFactory** out) {
    *out = id == kPropertyPageClassId ? &general : id == kViewPageClassId ? &view : nullptr;
    return *out ? platform::S_OK : platform::CLASS_E_CLASSNOTAVAILABLE;
  };
  // Pages show as dialogs of their own, announced from the queue; the frame's turn acts.
  std::map<std::string, platform::Window> pages;
  std::function<void(platform::Window)> act;
  platform::SetDialogShownObserver([&](platform::Window d) {
    const platform::DialogTemplate* t = platform::DialogTemplateOf(d);
    if (!t) return;
    if (t->name != "PropertyFrame") {
      // Page windows are filed by their caption, which is how the steps below find them.
      pages[platform::GetWindowText(d)] = d;
      return;
    }
    // The pages' own announcements may still be queued. Pumping here brings them back into this
    // observer, which files them, so pages is filled before act looks anything up.
    platform::PumpMessages();
    act(d);
  });
  auto tick = [&](const char* page, int id) { test::ClickAt(platform::GetDlgItem(pages[page], id), 4, 4); };

  // Runs while the first frame is open: General is in front, the second button swaps the pages,
  // then one change is applied and another is left pending for Cancel.
  act = [&](platform::Window frame) {
    EXPECT_EQ(platform::GetDlgItemText(frame, platform::kFramePageButton), "General");
    EXPECT_EQ(platform::GetDlgItemText(frame, platform::kFramePageButton + 1), "View");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(platform::IsWindowVisible(pages["General"]));
    EXPECT_FALSE(platform::IsWindowVisible(pages["View"]));
    test::ClickMiddle(platform::GetDlgItem(frame, platform::kFramePageButton + 1));
    EXPECT_TRUE(platform::IsWindowVisible(pages["View"]));
    EXPECT_FALSE(platform::IsWindowVisible(pages["General"]));
    tick("View", kViewGridCheck);
    test::ClickMiddle(platform::GetDlgItem(frame, platform::kFrameApply));
    EXPECT_TRUE(Flag(c, "ViewGrid")) << "Apply writes at once";
    // Ticked after Apply, so it is the change Cancel must discard.
    tick("View", kViewAreaFillCheck);
    test::ClickMiddle(platform::GetDlgItem(frame, platform::IDCANCEL));
  };
  int result = 0;
  ASSERT_EQ(platform::ShowPropertyFrame(platform::Window(), "Krtcustom Control Properties", c, lookup, &result),
            platform::S_OK);
  EXPECT_EQ(result, platform::IDCANCEL);
  EXPECT_FALSE(Flag(c, "ViewAreaFill")) << "Cancel writes nothing more";
  for (const auto& [name, w] : pages) EXPECT_FALSE(platform::IsWindow(w)) << name << " goes with the frame";

  // The handles of the first frame are dead; the second frame announces new windows under the same
  // captions.
  pages.clear();
  // The area fill is still off after the Cancel, so this tick turns it on, and OK has to write it
  // without Apply being pressed.
  act = [&](platform::Window frame) {
    test::ClickMiddle(platform::GetDlgItem(frame, platform::kFramePageButton + 1));
    tick("View", kViewAreaFillCheck);
    test::ClickMiddle(platform::GetDlgItem(frame, platform::IDOK));
  };
  ASSERT_EQ(platform::ShowPropertyFrame(platform::Window(), "Krtcustom Control Properties", c, lookup, &result),
            platform::S_OK);
  EXPECT_EQ(result, platform::IDOK);
  EXPECT_TRUE(Flag(c, "ViewAreaFill"));
  // Applied in the first frame; the second frame's OK must not undo it.
  EXPECT_TRUE(Flag(c, "ViewGrid"));
  platform::SetDialogShownObserver(nullptr);
  EXPECT_EQ(lock.objects.load(), 0) << "the frame releases its pages";
  // Without a control the frame is refused outright, even though the lookup and result pointer are
  // good.
  EXPECT_EQ(platform::ShowPropertyFrame(platform::Window(), "x", nullptr, lookup, &result), platform::E_INVALIDARG);
}

}  // namespace
}  // namespace krt::control
