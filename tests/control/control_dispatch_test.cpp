/*
 * Checks what a container can learn about the control through automation: its members and events,
 * their names, the value lists for property browsers, the about box and the stock properties. The
 * tests create a control through the shared fixture and then read its tables directly or go
 * through the fixture's Get, Put and Call. Much of it compares exact dispids and counts, so
 * adding, renumbering or renaming a member has to be matched here.
 */
#include <set>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"

#include "tests/control/control_support.h"

namespace krt_test {
namespace {

using platform::DispId;
using platform::S_OK;
using platform::Variant;

using ControlDispatch = ControlTest;

TEST_F(ControlDispatch, TheTypeInformationHoldsEveryMemberAndEvent) {
  platform::Control* c = Create();
  ASSERT_TRUE(c);
  // A set counts a dispid once even when several entries share it, as a property's get and put
  // may. The total fits the numbers 1 to 622 without the gaps 7 and 102, which is 620, plus the
  // three stock members.
  std::set<DispId> dispids;
  for (const platform::MemberInfo& m : c->members().members()) dispids.insert(m.dispid);
  EXPECT_EQ(dispids.size(), 623u);
  EXPECT_EQ(dispids.count(7), 0u);
  EXPECT_EQ(dispids.count(102), 0u);
  for (DispId stock : {-501, -515, -552}) EXPECT_EQ(dispids.count(stock), 1u) << stock;
  // The set is sorted, so its last element is the highest dispid.
  EXPECT_EQ(*dispids.rbegin(), 622);
  EXPECT_EQ(c->connection().events().events().size(), 21u);

  const platform::MemberInfo* zoom = c->members().Find(183, platform::MemberKind::kMethod);
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom->name, "ZoomByUors");
  EXPECT_EQ(zoom->help, "Zoom in/out at the given uor");
  ASSERT_EQ(zoom->params.size(), 1u);
  EXPECT_EQ(zoom->params[0].name, "varUors");
  EXPECT_EQ(zoom->params[0].type, platform::VT_VARIANT);
  EXPECT_EQ(zoom->type, platform::VT_I4);
  EXPECT_TRUE(zoom->built);
}

TEST_F(ControlDispatch, NamesFindTheirDispids) {
  platform::Control* c = Create();
  ASSERT_TRUE(c);
  const platform::MemberTable& t = c->members();
  EXPECT_EQ(t.FindByName("ZoomByUors"), 183);
  EXPECT_EQ(t.FindByName("zoombyuors"), 183);
  EXPECT_EQ(t.FindByName("LinkageGetUDLGetStyleCurrent"), 499);
  // Two spellings lead to the same member, so scripts written with either one find dispid 499.
  EXPECT_EQ(t.FindByName("LinkageGetUDLStyleCurrent"), 499);
  EXPECT_EQ(t.FindByName("DesignFile"), 1);
  EXPECT_EQ(t.FindByName("ColorTableRGB"), 622);
  EXPECT_FALSE(t.FindByName("NoSuchMember"));
  for (DispId empty : {7, 102}) {
    std::vector<Variant> none;
    // Both flags are passed at once, so the answer rules out a method as well as a readable
    // property under these numbers.
    EXPECT_EQ(c->Invoke(empty, platform::DISPATCH_METHOD | platform::DISPATCH_PROPERTYGET, none).hr,
              platform::DISP_E_MEMBERNOTFOUND)
        << empty;
  }
}

TEST_F(ControlDispatch, PropertyBrowsersSeeTheEnumeratedValues) {
  platform::Control* c = Create();
  ASSERT_TRUE(c);
  const std::vector<platform::EnumeratedValue>* zoom = c->PredefinedStrings(3);
  ASSERT_TRUE(zoom);
  const std::vector<std::string> texts = {"0  - None",   "1  - Zoom In",     "2  - Zoom Out",
                                          "3  - Window Center", "4  - Fit", "5  - Window Area",
                                          "6  - Update", "7  - Fit All",     "8  - Dynamic Pan",
                                          "9  - Dynamic Zoom"};
  ASSERT_EQ(zoom->size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ((*zoom)[i].text, texts[i]);
    // For this property the position in the list equals the value, and the value comes back as a
    // short.
    EXPECT_EQ(c->PredefinedValue(3, i)->i2(), static_cast<int16_t>(i));
  }
  const std::vector<platform::EnumeratedValue>* pointer = c->PredefinedStrings(73);
  ASSERT_TRUE(pointer);
  EXPECT_EQ(pointer->back().text, "99 - Custom");
  // The value belongs to the entry and must agree with the number in its text, here 99 for the
  // last one. It should not be taken from the position.
  EXPECT_EQ(c->PredefinedValue(73, pointer->size() - 1)->i2(), 99);
  const std::vector<platform::EnumeratedValue>* underline = c->PredefinedStrings(133);
  ASSERT_TRUE(underline);
  EXPECT_EQ((*underline)[1].text, "1 - True");
  // Members without a value list give null, not an empty list. The ids cover ordinary properties,
  // a method and the stock BackColor.
  for (DispId none : {1, 5, 183, -501}) EXPECT_EQ(c->PredefinedStrings(none), nullptr) << none;
}

TEST_F(ControlDispatch, AboutBoxAndTheStockProperties) {
  platform::Control* c = Create();
  ASSERT_TRUE(c);
  // The about box is the control's dialog of its template, no message box.
  static std::vector<std::string> texts;
  // The observer lambda captures nothing, so it can only reach the vector because that is static.
  // A static keeps its contents if the test is repeated in the same process, hence the clearing.
  texts.clear();
  platform::SetDialogShownObserver([](platform::Window d) {
    texts.push_back(platform::GetWindowText(d));
    // The caption is stored before the children are visited, so texts[0] is the dialog's title and
    // texts[1] its first static text. Returning true keeps the enumeration going.
    platform::EnumChildWindows(d, [](platform::Window child) {
      if (platform::GetClassName(child) == platform::kStaticClass) texts.push_back(platform::GetWindowText(child));
      return true;
    });
  });
  ASSERT_EQ(Call(c, "AboutBox").hr, S_OK);
  // The observer is set for the whole process, so it is taken out before other dialogs can reach
  // it.
  platform::SetDialogShownObserver(nullptr);
  EXPECT_TRUE(boxes_.empty());
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "About Krtcustom Control");
  EXPECT_EQ(texts[1], "Krtcustom Control 5.3.0");

  // The control has no window until it is activated in place, and hWnd reads 0 until then.
  EXPECT_EQ(Get(c, "hWnd").value.i4(), 0);
  const platform::Window page = CreatePage();
  ASSERT_EQ(c->InPlaceActivate(page, platform::Rect{0, 0, 200, 100}), S_OK);
  EXPECT_EQ(Get(c, "hWnd").value.i4(), static_cast<int32_t>(c->window().raw()));
  EXPECT_NE(c->window().raw(), 0u);
  // hWnd has no put entry, so writing it fails as an unknown member, not as a bad value.
  EXPECT_EQ(Put(c, "hWnd", Variant::I4(5)).hr, platform::DISP_E_MEMBERNOTFOUND);

  ASSERT_EQ(Put(c, "BackColor", Variant::Colour(0x00336699)).hr, S_OK);
  EXPECT_EQ(Get(c, "BackColor").value.colour(), 0x00336699u);
  EXPECT_TRUE(c->IsModified());
  // The control goes first because its window lies inside the page.
  Release(c);
  platform::DestroyWindow(page);
}

}  // namespace
}  // namespace krt_test
