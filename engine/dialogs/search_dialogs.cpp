// The text and link searches walk the design through SearchElements with criteria that outlive
// the dialogs; the analyze dialog is filled by the engine's analyze steps, which the control
// runs when the dialog asks.
#include "engine/dialogs/search_dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/core/attached_files.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/tools/host_requests.h"

namespace krt {

namespace p = platform;

namespace {

constexpr int kStrTextFound = 61, kStrTextNotFound = 62, kStrLinkageFound = 63, kStrLinkageNotFound = 64;
constexpr int kStrMinimum = 9913;
constexpr int kStrFirstLinkType = 9939;
// The type list has rows 0 to 7. Rows 0 to 6 have an entry in kLinkTypeValues; row 7,
// kDmrsLinkType, has none, which is why that table is one shorter.
constexpr int kLinkTypes = 8;
constexpr int kCustomLinkType = 6, kDmrsLinkType = 7;

// The same number written in both bases, so that the hex box can switch the text without
// converting: hex 1971 is decimal 6513.
struct LinkType {
  const char* hex;
  const char* decimal;
};
constexpr LinkType kLinkTypeValues[kLinkTypes - 1] = {{"1971", "6513"}, {"1971", "6513"}, {"6091", "24721"},
                                                      {"3948", "14664"}, {"71fb", "29179"}, {"3a77", "14967"},
                                                      {"0000", "0"}};

SettingsDialogsState& State() { return Engine().dialogs.settings; }

// Without a request the target is a default one, and Search then checks its parent before
// repainting.
DialogTarget TargetOf(p::LPARAM lParam) {
  const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
  return request ? DialogTarget{request->Instance, request->Parent} : DialogTarget{};
}

bool Checked(p::Window dialog, int id) { return p::IsDlgButtonChecked(dialog, id) == p::BST_CHECKED; }

int Selected(p::Window dialog, int id) {
  return static_cast<int>(p::SendDlgItemMessage(dialog, id, p::CB_GETCURSEL, 0, 0));
}

// The rows must stay in step with kSearchZoomFactors, which ZoomFactorOf indexes by row: four
// fixed numbers, then the translated minimum as row 4.
void FillZoomList(p::Window dialog, int id) {
  for (const char* row : {"2", "4", "8", "16"})
    p::SendDlgItemMessage(dialog, id, p::CB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(row));
  const std::string minimum = LoadResourceString(kStrMinimum);
  p::SendDlgItemMessage(dialog, id, p::CB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(minimum.c_str()));
  p::SendDlgItemMessage(dialog, id, p::CB_SETCURSEL, 0, 0);
}

// CB_GETCURSEL gives -1 when nothing is selected; that and any row past the fifth fall back to the
// first factor.
double ZoomFactorOf(p::Window dialog, int id) {
  const int row = Selected(dialog, id);
  return row >= 0 && row < 5 ? kSearchZoomFactors[row] : kSearchZoomFactors[0];
}

// The controls are restored while they still exist, and the slot is emptied only if it holds this
// dialog, so that it does not keep a destroyed window.
void CloseModeless(p::Window dialog, ModelessSlot slot, int group) {
  RestoreSubclassedControls(group);
  p::Window& w = ModelessSlotWindow(slot);
  if (w == dialog) w = p::Window();
  p::DestroyWindow(dialog);
}

// A hit brought into view shows at the window's next paint.
int Search(const DialogTarget& t, const SearchOptions& options, const LinkCriteria* link, TextCriteria* text) {
  const int rc = SearchElements(t.instance, options, link, text, nullptr, nullptr);
  // A repaint is needed only when the view was moved to the hit; the background is not erased for
  // it.
  if (rc == kSearchFound && options.ZoomToHit && t.parent) p::InvalidateRect(t.parent, nullptr, false);
  return rc;
}

// ---- Text -------------------------------------------------------------------------------------

void RefreshTextCriteria(p::Window dialog) {
  SettingsDialogsState& st = State();
  st.text_options.ZoomToHit = Checked(dialog, kSearchFit) ? 1 : 0;
  st.text_options.SearchReferences = Checked(dialog, kSearchReferences) ? 1 : 0;
  TextCriteria& c = st.text_criteria;
  c.CaseSensitive = Checked(dialog, kSearchCase) ? 1 : 0;
  c.Wildcard = Checked(dialog, kSearchWildcards) ? 1 : 0;
  // Read afresh from the field each time, so the stars added below do not pile up from one command
  // to the next.
  c.Pattern = p::GetDlgItemText(dialog, kSearchTextEdit, kSearchTextChars + 1);
  // Without wildcards the text is looked for inside an element's text.
  if (!c.Wildcard && c.Pattern.rfind('*', 0) != 0) {
    // With the box off, "pump" becomes "*pump*" and is matched as a wildcard pattern. Text that
    // already begins with a star is left as typed, with Wildcard still 0. An empty field becomes
    // "**".
    c.Pattern = "*" + c.Pattern + "*";
    c.Wildcard = 1;
  }
  st.text_options.ZoomFactor = ZoomFactorOf(dialog, kSearchZoomList);
}

// Works from the stored options and criteria, which TextSearchDialog refreshes from the controls
// just before the call. The hit number is a reference into that state, so it carries over from one
// button press to the next.
void RunTextSearch(p::Window dialog, int id) {
  SettingsDialogsState& st = State();
  int32_t& n = st.text_options.HitNumber;
  if (id == kSearchButton) n = 1;
  if (id == kSearchAgainButton) ++n;
  // Hits count from 1, so going back from the first one asks for the first again.
  if (id == kSearchPreviousButton) n = std::max(n - 1, 1);
  // The search lower-cases the pattern it is given; the dialog's criteria keep what was typed.
  TextCriteria criteria = st.text_criteria;
  const bool found = Search(st.text_search, st.text_options, nullptr, &criteria) == kSearchFound;
  // Takes back the step past the last hit: at hit 3, Again asks for 4, and if there is none the
  // number returns to 3, so that Previous then goes to 2.
  if (!found && id == kSearchAgainButton) n = std::max(n - 1, 1);
  if (!found) p::MessageBeep(0);
  p::SetDlgItemText(dialog, kSearchResult, LoadResourceString(found ? kStrTextFound : kStrTextNotFound));
}

// ---- Link -------------------------------------------------------------------------------------

void ShowLinkType(p::Window dialog) {
  const int row = Selected(dialog, kLinkTypeList);
  // Row 7 has no table entry, so the number already in the field stays there.
  if (row >= 0 && row < kDmrsLinkType) {
    const LinkType& type = kLinkTypeValues[row];
    p::SetDlgItemText(dialog, kLinkTypeEdit, Checked(dialog, kLinkHexBox) ? type.hex : type.decimal);
  }
  // The number can be edited only for the custom type, row 6; for the others the field just shows
  // the table's value.
  p::EnableWindow(p::GetDlgItem(dialog, kLinkTypeEdit), row == kCustomLinkType);
}

// A field's number, and whether the field gave one at all.
bool FieldNumber(p::Window dialog, int id, bool hex, uint32_t* value) {
  // An empty field returns false and leaves value untouched. Decimal text without a leading number
  // still counts as given and yields 0.
  const std::string text = p::GetDlgItemText(dialog, id, kLinkEditChars + 1);
  if (text.empty()) return false;
  *value = hex ? ParseHexNumber(text) : static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10));
  return true;
}

// Builds the criteria from three optional fields. An empty field switches its comparison off, so
// it does not narrow the search.
void RunLinkSearch(p::Window dialog, int id) {
  SettingsDialogsState& st = State();
  int32_t& n = st.link_options.HitNumber;
  if (id == kLinkSearchButton) n = 1;
  if (id == kLinkSearchAgainButton) ++n;
  if (id == kLinkSearchPreviousButton) n = std::max(n - 1, 1);
  LinkCriteria& c = st.link_criteria;
  uint32_t value = 0;
  c.CompareUserId = FieldNumber(dialog, kLinkTypeEdit, Checked(dialog, kLinkHexBox), &value) ? 1 : 0;
  // FieldNumber leaves value alone for an empty field, so it may still hold the number of an
  // earlier one; testing the compare flag first keeps that out and stores 0. The user id and the
  // entity are kept in 16 bits, the mslink in 32.
  c.UserId = c.CompareUserId ? static_cast<uint16_t>(value) : 0;
  c.CompareMslink = FieldNumber(dialog, kMslinkEdit, false, &value) ? 1 : 0;
  c.Mslink = c.CompareMslink ? static_cast<int32_t>(value) : 0;
  c.CompareEntity = FieldNumber(dialog, kEntityEdit, false, &value) ? 1 : 0;
  c.Entity = c.CompareEntity ? static_cast<uint16_t>(value) : 0;
  // A link hit is brought into view on every search; unlike the text search, no check box is
  // asked.
  st.link_options.ZoomToHit = 1;
  st.link_options.ZoomFactor = ZoomFactorOf(dialog, kLinkZoomList);
  if (Search(st.link_search, st.link_options, &c, nullptr) == kSearchFound) {
    p::SetDlgItemText(dialog, kSearchResult, LoadResourceString(kStrLinkageFound));
    return;
  }
  p::MessageBeep(0);
  p::SetDlgItemText(dialog, kSearchResult, LoadResourceString(kStrLinkageNotFound));
  // A failed search sets the count back to the first hit, where the text search steps back by one.
  n = 1;
}

void EndAnalyze(p::Window dialog) {
  // The record lets go of the window before it is destroyed, and only if it still names this
  // dialog, so a later dialog's entry survives.
  if (InstanceRecord* r = GetInstanceRecord(State().analyze.instance))
    if (r->DialogWindow == dialog) r->DialogWindow = p::Window();
  p::Window& w = ModelessSlotWindow(kSlotAnalyze);
  if (w == dialog) w = p::Window();
  p::DestroyWindow(dialog);
}

}  // namespace

p::LRESULT TextSearchDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  SettingsDialogsState& st = State();
  switch (message) {
    case p::WM_INITDIALOG:
      st.text_search = TargetOf(lParam);
      // Fitting is on when the dialog opens; RefreshTextCriteria picks the box up with the next
      // command.
      p::CheckDlgButton(dialog, kSearchFit, p::BST_CHECKED);
      FillZoomList(dialog, kSearchZoomList);
      TranslateDialogTexts(dialog);
      SubclassEditsAndButtons(dialog, kTextSearchKeyGroup);
      OpenAttachedFilesForSearch(st.text_search.instance);
      return 1;
    case p::WM_COMMAND: {
      // Runs for every command, not just the search buttons, so the stored criteria are current
      // before RunTextSearch reads them.
      RefreshTextCriteria(dialog);
      const int id = p::LowWord(wParam);
      if (id == kSearchButton || id == kSearchAgainButton || id == kSearchPreviousButton) {
        RunTextSearch(dialog, id);
        return 1;
      }
      if (id == p::IDCANCEL || p::GetWindowText(p::GetDlgItem(dialog, id)) == "OK") {
        CloseModeless(dialog, kSlotTextSearch, kTextSearchKeyGroup);
        return 1;
      }
      return 0;
    }
    case p::WM_CLOSE:
      CloseModeless(dialog, kSlotTextSearch, kTextSearchKeyGroup);
      return 1;
  }
  return 0;
}

p::LRESULT LinkSearchDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  SettingsDialogsState& st = State();
  switch (message) {
    case p::WM_INITDIALOG:
      st.link_search = TargetOf(lParam);
      for (int i = 0; i < kLinkTypes; ++i) {
        const std::string name = LoadResourceString(kStrFirstLinkType + i);
        p::SendDlgItemMessage(dialog, kLinkTypeList, p::CB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(name.c_str()));
      }
      p::SendDlgItemMessage(dialog, kLinkTypeList, p::CB_SETCURSEL, 0, 0);
      FillZoomList(dialog, kLinkZoomList);
      // CB_SETCURSEL sends no selection notice, so the field is set by hand to what ShowLinkType
      // would give for row 0 with the hex box checked: 1971, not editable.
      p::SetDlgItemText(dialog, kLinkTypeEdit, kLinkTypeValues[0].hex);
      p::EnableWindow(p::GetDlgItem(dialog, kLinkTypeEdit), false);
      p::CheckDlgButton(dialog, kLinkHexBox, p::BST_CHECKED);
      TranslateDialogTexts(dialog);
      SubclassEditsAndButtons(dialog, kLinkSearchKeyGroup);
      OpenAttachedFilesForSearch(st.link_search.instance);
      return 1;
    case p::WM_COMMAND: {
      // Stored on every command, so it is up to date when RunLinkSearch hands the options to the
      // search.
      st.link_options.SearchReferences = Checked(dialog, kLinkReferences) ? 1 : 0;
      const int id = p::LowWord(wParam);
      // The list and the hex box both decide what the number field shows, so either one refreshes
      // it.
      if (id == kLinkTypeList || id == kLinkHexBox) {
        ShowLinkType(dialog);
        return 1;
      }
      if (id == kLinkSearchButton || id == kLinkSearchAgainButton || id == kLinkSearchPreviousButton) {
        RunLinkSearch(dialog, id);
        return 1;
      }
      if (id == p::IDCANCEL) {
        CloseModeless(dialog, kSlotLinkSearch, kLinkSearchKeyGroup);
        return 1;
      }
      return 0;
    }
  }
  return 0;
}

p::LRESULT AnalyzeDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  SettingsDialogsState& st = State();
  switch (message) {
    case p::WM_INITDIALOG:
      st.analyze = TargetOf(lParam);
      // Must come before the message below: SendMessage returns only after the first analyze step
      // has run, and by then the record already names the dialog.
      if (InstanceRecord* r = GetInstanceRecord(st.analyze.instance)) r->DialogWindow = dialog;
      p::SendMessage(st.analyze.parent, p::WM_USER + kAnalyzeStep, 0, static_cast<p::LPARAM>(st.analyze.instance));
      TranslateDialogTexts(dialog);
      return 1;
    case p::WM_COMMAND: {
      const int id = p::LowWord(wParam);
      if (id == kAnalyzeNext || id == kAnalyzePrevious) {
        // wParam gives the direction: 0 for the first step at opening, 1 for the next, 2 for the
        // previous. lParam names the instance.
        p::SendMessage(st.analyze.parent, p::WM_USER + kAnalyzeStep, id == kAnalyzeNext ? 1 : 2,
                       static_cast<p::LPARAM>(st.analyze.instance));
        return 1;
      }
      if (id == p::IDOK || id == p::IDCANCEL) {
        EndAnalyze(dialog);
        return 1;
      }
      return 0;
    }
  }
  return 0;
}

}  // namespace krt
