/*
 * Builds the two property pages of the control, one for the design file and its verb and one for
 * the view settings, and the factory that creates them. Each page is constructed on a template
 * made in code; its list is filled when the dialog starts, and the data exchange then ties dialog
 * items to page fields and property names. Lists are exchanged by index, so the order of their
 * entries is the value the property gets.
 */
#include "control/property_pages.h"

#include <new>
#include <string>

#include "control/identifiers.h"
#include "control/krtcustom_ctrl.h"

namespace krt::control {

namespace {

using platform::DialogItem;
using platform::DialogItemKind;
using platform::kUnaddressedItem;

constexpr char kPageFont[] = "MS Sans Serif";
constexpr int kPageFontPoints = 8;
constexpr int kPageWidth = 250, kPageHeight = 110;

// The verbs a page offers; 7 to 9 are left to scripts.
constexpr const char* kPageVerbs[] = {"0 - None",         "1 - Open",
                                      "2 - Close",        "3 - Load",
                                      "4 - OpenforWrite", "5 - OpenRedLineFile",
                                      "6 - CloseRedLineFile"};
constexpr int kViewEntries = 8;

// Both pages share this size and font, so a change here alters the two together.
platform::DialogTemplate PageTemplate(int id, std::vector<DialogItem> items) {
  platform::DialogTemplate t;
  t.id = id;
  t.cx = kPageWidth;
  t.cy = kPageHeight;
  t.font_face = kPageFont;
  t.point_size = kPageFontPoints;
  t.items = std::move(items);
  return t;
}

}  // namespace

// Labels carry the unaddressed id because nothing is exchanged with them; the edit and the list
// need the ids that DoDataExchange uses.
platform::DialogTemplate GeneralPageTemplate() {
  return PageTemplate(kGeneralPageTemplate,
                      {
                          {DialogItemKind::kLabel, kUnaddressedItem, 23, 18, 48, 8, "DesignFile"},
                          {DialogItemKind::kEdit, kDesignFileEdit, 91, 13, 139, 13, ""},
                          {DialogItemKind::kLabel, kUnaddressedItem, 23, 41, 60, 8, "&DesignFileFunction"},
                          {DialogItemKind::kDropDownList, kFileVerbList, 91, 37, 139, 71, ""},
                      });
}

platform::DialogTemplate ViewPageTemplate() {
  return PageTemplate(kViewPageTemplate,
                      {
                          {DialogItemKind::kDropDownList, kViewNumList, 57, 17, 100, 79, ""},
                          {DialogItemKind::kLabel, kUnaddressedItem, 14, 19, 31, 8, "ViewNum"},
                          {DialogItemKind::kCheckBox, kViewAreaFillCheck, 13, 37, 57, 12, "ViewAreaFill"},
                          {DialogItemKind::kCheckBox, kViewGridCheck, 13, 53, 57, 12, "ViewGrid"},
                          {DialogItemKind::kCheckBox, kViewLevelSymbologyCheck, 13, 69, 84, 12,
                           "ViewLevelSymbology"},
                          {DialogItemKind::kCheckBox, kViewPatternCheck, 13, 85, 57, 12, "ViewPattern"},
                          {DialogItemKind::kCheckBox, kViewWeightCheck, 97, 37, 57, 12, "ViewWeight"},
                      });
}

KrtcustomPropPage::KrtcustomPropPage(platform::ModuleLock* lock)
    : PropertyPage(lock, GeneralPageTemplate(), kGeneralPageCaption) {}

bool KrtcustomPropPage::OnInitDialog() {
  PropertyPage::OnInitDialog();
  ResetList(kFileVerbList);
  // The position must equal the number in the text: choosing "4 - OpenforWrite" stores index 4. A
  // verb inserted in the middle would shift those after it.
  for (const char* verb : kPageVerbs) AddListEntry(kFileVerbList, verb);
  return true;
}

// The names in quotes are the control's properties, so they must match its spelling.
// PostProcessing comes after the exchanges.
void KrtcustomPropPage::DoDataExchange(platform::DataExchange& x) {
  x.ListIndex(kFileVerbList, &verb_, "DesignFileFunction");
  x.Text(kDesignFileEdit, &file_, "DesignFile");
  x.PostProcessing();
}

ViewPage::ViewPage(platform::ModuleLock* lock) : PropertyPage(lock, ViewPageTemplate(), kViewPageCaption) {}

bool ViewPage::OnInitDialog() {
  PropertyPage::OnInitDialog();
  ResetList(kViewNumList);
  // Entries count from 0 but views are titled from 1: the first reads "0 - View 1" and the last "7
  // - View 8", and the index is what ViewNum receives.
  for (int i = 0; i < kViewEntries; ++i)
    AddListEntry(kViewNumList, std::to_string(i) + " - View " + std::to_string(i + 1));
  return true;
}

void ViewPage::DoDataExchange(platform::DataExchange& x) {
  x.ListIndex(kViewNumList, &view_, "ViewNum");
  x.Check(kViewAreaFillCheck, &area_fill_, "ViewAreaFill");
  x.Check(kViewGridCheck, &grid_, "ViewGrid");
  x.Check(kViewLevelSymbologyCheck, &level_symbology_, "ViewLevelSymbology");
  x.Check(kViewPatternCheck, &pattern_, "ViewPattern");
  x.Check(kViewWeightCheck, &weight_, "ViewWeight");
  x.PostProcessing();
}

// The general page is listed first, then the view page.
std::vector<std::string> KrtcustomCtrl::GetPropPageIDs() const {
  return {kPropertyPageClassId, kViewPageClassId};
}

// This factory makes pages, not controls, so a request for a control is refused with the output
// cleared.
platform::HResult PropertyPageFactory::CreateInstance(platform::Control** out) {
  if (out == nullptr) return platform::E_POINTER;
  *out = nullptr;
  return platform::E_NOINTERFACE;
}

// The caller receives a newly allocated page. Any kind other than kGeneral gives the view page.
platform::HResult PropertyPageFactory::CreatePage(platform::PropertyPage** out) {
  if (out == nullptr) return platform::E_POINTER;
  if (page_ == Page::kGeneral)
    *out = new (std::nothrow) KrtcustomPropPage(lock_);
  else
    *out = new (std::nothrow) ViewPage(lock_);
  // The allocations above do not throw; a failed one leaves null, reported here as out of memory.
  return *out ? platform::S_OK : platform::E_OUTOFMEMORY;
}

}  // namespace krt::control
