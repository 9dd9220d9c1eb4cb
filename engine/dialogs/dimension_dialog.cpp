// The dimension settings dialog: it writes each change into the instance's dimension settings as
// it is made, and keeps the block it found for Cancel.
#include "engine/dialogs/dimension_dialog.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/dimensions/dimension_accuracy.h"
#include "engine/tools/active_settings.h"

namespace krt {

namespace p = platform;

namespace {

constexpr int kOk = 10234;
constexpr int kStrFirstCategory = 30012;
constexpr size_t kNumberChars = 63;
// The first nine rows of the accuracy list are decimals, "0" to "0.12345678", and the fractions
// follow. Cutting the list here drops only fractions and leaves the row numbers of the decimals
// unchanged.
constexpr int kDecimalAccuracyRows = 9;
constexpr int kPanels = 5;

SettingsDialogsState& State() { return Engine().dialogs.settings; }

// Looks the instance up again on each call, so no pointer into it is held between messages.
// Callers have to test for null, which means there is no such instance or it has no settings.
InstanceRecord* Record() {
  InstanceRecord* r = GetInstanceRecord(State().dimensions.instance);
  return r && r->Settings ? r : nullptr;
}

DimensionSettingsRecord* Settings() {
  InstanceRecord* r = Record();
  return r ? &r->Settings->Dimensions : nullptr;
}

// The two accuracies are kept twice, as list rows in the dimension settings and packed in this
// word, so a change or a Cancel has to deal with both.
uint16_t* AccuracyWord() {
  InstanceRecord* r = Record();
  return r ? &r->Settings->DimensionWords[0] : nullptr;
}

std::vector<std::string> Strings(std::initializer_list<int> ids) {
  std::vector<std::string> rows;
  for (int id : ids) rows.emplace_back(LoadResourceString(id));
  return rows;
}

// The settings behind these lists are stored as row numbers, so the order of the rows gives the
// values their meaning. The reset comes first because CB_ADDSTRING adds to what is there, and a
// refill would otherwise repeat the rows.
void FillCombo(p::Window dialog, int id, const std::vector<std::string>& rows, int selected) {
  p::SendDlgItemMessage(dialog, id, p::CB_RESETCONTENT, 0, 0);
  for (const std::string& row : rows)
    p::SendDlgItemMessage(dialog, id, p::CB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(row.c_str()));
  p::SendDlgItemMessage(dialog, id, p::CB_SETCURSEL, static_cast<p::WPARAM>(selected), 0);
}

std::vector<std::string> AccuracyRows(bool with_fractions) {
  static const char* const kRows[kAccuracyListRows] = {"0",         "0.1",        "0.12", "0.123", "0.1234",
                                                       "0.12345",   "0.123456",   "0.1234567",
                                                       "0.12345678", "1/2",       "1/4",  "1/8",   "1/16",
                                                       "1/32",      "1/64"};
  return {kRows, kRows + (with_fractions ? kAccuracyListRows : kDecimalAccuracyRows)};
}

void Enable(p::Window dialog, int id, bool on) { p::EnableWindow(p::GetDlgItem(dialog, id), on); }

// Rewrites the controls from the stored settings. Changed runs it again after a setting that
// alters the rows or the enabled state of other controls.
void Fill(p::Window dialog) {
  InstanceRecord* r = Record();
  if (!r) return;
  const DimensionSettingsRecord& d = r->Settings->Dimensions;
  // Setting an edit control's text sends a change notification back to the dialog while this
  // function is still running. The flag makes WM_COMMAND drop it; otherwise the formatted text
  // would be parsed back into the settings.
  State().dimensions_filling = true;
  auto number = [dialog](int id, double value) { p::SetDlgItemText(dialog, id, FormatFixedPoint(value, 6)); };
  number(kDimOffset, d.DimExtensionOffset);
  number(kDimExtension, d.DimExtensionExtension);
  number(kDimTermWidth, d.DimTerminatorsWidth);
  number(kDimTermHeight, d.DimTerminatorsHeight);
  number(kDimMinLeader, d.DimMinimumLeader);
  number(kDimMargin, d.DimTextMargin);
  number(kDimScaleFactor, d.DimScaleFactor);
  p::SetDlgItemText(dialog, kDimStackOffset,
                    FormatDistance(WorkingUnitsOfFile(*r->Settings, r->MasterKind), d.DimStackOffset, kDistanceColon));
  FillCombo(dialog, kDimAlignment, Strings({9961, 9962, 9963, 9964}), d.DimPlacementAlignment);
  FillCombo(dialog, kDimLocation, Strings({9968, 9966, 9967}), d.DimPlacementLocation);
  FillCombo(dialog, kDimTerminators, Strings({9968, 9969, 9970, 9971}), d.DimTerminatorsPlacement);
  FillCombo(dialog, kDimArrowhead, Strings({9972, 9973, 9974}), d.DimTerminatorsArrowHead);
  FillCombo(dialog, kDimOrientation, Strings({9975, 9976, 9977}), d.DimTextOrientation);
  FillCombo(dialog, kDimJustification, Strings({9928, 9979, 9929}), d.DimTextJustification);
  FillCombo(dialog, kDimTextFrame, Strings({7291, 9982, 9983}), d.DimTextFrame);
  FillCombo(dialog, kDimFormat, Strings({9984, 9985}), d.DimUnitsFormat);
  const bool secondary = d.DimShowSecondaryUnits != 0;
  // Row 0 of the format list counts as mechanical, and row 1 of the primary units list as metric.
  const bool mechanical = d.DimUnitsFormat == 0;
  const bool metric = d.DimMetricPrimary != 0;
  // Only the names differ between the three cases; the stored value is still row 0 or 1. With
  // secondary units shown and format 0, for example, the rows are strings 9920 and 9999.
  FillCombo(dialog, kDimPrimaryUnits,
            !secondary ? Strings({9986, 9987}) : mechanical ? Strings({9920, 9999}) : Strings({8885, 8884}),
            d.DimMetricPrimary);
  // Only the English side offers fractions, and the secondary side is the opposite of the primary.
  // With DimMetricPrimary 0 the primary list gets the fractions and the secondary list stops after
  // nine decimals; with 1 it is the reverse.
  FillCombo(dialog, kDimPrimaryAccuracy, AccuracyRows(!metric), d.DimPrimaryAccuracy);
  FillCombo(dialog, kDimLabel, {"x-x", "x'x\"", "x'-x\"", "x1/2", "x1/2'"}, d.DimEnglishFormat);
  // A metric primary gives two rows and an English one three. Changed indexes its label tables
  // with the same row, so the lists and those tables must keep the same order.
  FillCombo(dialog, kDimSecondaryUnits, metric ? Strings({9920, 8885}) : Strings({9999, 9921, 8884}),
            d.DimSecondaryUnits);
  FillCombo(dialog, kDimSecondaryAccuracy, AccuracyRows(metric), d.DimSecondaryAccuracy);
  // The length is bounded by the field, so a label that fills it without a terminator is not read
  // past its end.
  p::SetDlgItemText(dialog, kDimSecondaryLabel,
                    std::string(d.DimSecondaryLabel, strnlen(d.DimSecondaryLabel, sizeof d.DimSecondaryLabel)));
  p::CheckDlgButton(dialog, kDimExtensionLines, d.DimExtensionLines ? p::BST_CHECKED : p::BST_UNCHECKED);
  p::CheckDlgButton(dialog, kDimUnderline, d.DimTextUnderLine ? p::BST_CHECKED : p::BST_UNCHECKED);
  p::CheckDlgButton(dialog, kDimShowSecondary, secondary ? p::BST_CHECKED : p::BST_UNCHECKED);
  for (int id : {kDimSecondaryUnits, kDimSecondaryAccuracy, kDimSecondaryUnitsLabel, kDimSecondaryAccuracyLabel,
                 kDimSecondaryLabel, kDimSecondaryLabelText})
    Enable(dialog, id, secondary);
  Enable(dialog, kDimLabel, !mechanical);
  Enable(dialog, kDimLabelText, !mechanical);
  // This has to follow the loop above, which may just have enabled the secondary label. Under the
  // mechanical format the label stays disabled even when secondary units are shown.
  if (mechanical) {
    Enable(dialog, kDimSecondaryLabel, false);
    Enable(dialog, kDimSecondaryLabelText, false);
  }
  State().dimensions_filling = false;
}

// Hides all the panels before showing one, so the caller need not know which was visible. A number
// outside 0 to 4 leaves them all hidden.
void ShowPanel(p::Window dialog, int panel) {
  for (int i = 0; i < kPanels; ++i) ShowDlgItemRange(dialog, kDimPanelFirst[i], kDimPanelLast[i], 0);
  if (panel >= 0 && panel < kPanels) ShowDlgItemRange(dialog, kDimPanelFirst[panel], kDimPanelLast[panel], 1);
}

void SetLabel(DimensionSettingsRecord& d, const char* label) {
  // The label field holds two characters and its end.
  std::memset(d.DimSecondaryLabel, 0, sizeof d.DimSecondaryLabel);
  // Copying one character less than the field leaves the last zero of the memset in place as the
  // terminator.
  std::strncpy(d.DimSecondaryLabel, label, sizeof d.DimSecondaryLabel - 1);
}

// The accuracy rows the accuracy word gives under the primary units now chosen.
void AccuracyRowsFromWord(DimensionSettingsRecord& d, uint16_t word) {
  const int decimal = DimensionDecimalAccuracyToListIndex(word);
  const int low = DimensionAccuracyToListIndex(word);
  // The word has a decimal part and a low part, and the primary units decide which side each
  // belongs to. If the decimal index is 3 and the low one 10, a metric primary shows "0.123" with
  // secondary "1/4", and an English primary shows them swapped.
  d.DimPrimaryAccuracy = d.DimMetricPrimary ? decimal : low;
  d.DimSecondaryAccuracy = d.DimMetricPrimary ? low : decimal;
}

// Empty text or text that does not start with a number gives 0, and anything after the number is
// ignored, as atof does.
double NumberOf(p::Window dialog, int id) { return std::atof(p::GetDlgItemText(dialog, id, kNumberChars + 1).c_str()); }

// One notification of a control; true when the control is one of the dialog's settings.
bool Changed(p::Window dialog, int id, int code) {
  InstanceRecord* r = Record();
  if (!r) return false;
  DimensionSettingsRecord& d = r->Settings->Dimensions;
  uint16_t& word = r->Settings->DimensionWords[0];
  // Both the row and the check state are read before the kind of control is known; each is used
  // only in the cases it fits.
  const int row = static_cast<int>(p::SendDlgItemMessage(dialog, id, p::CB_GETCURSEL, 0, 0));
  const bool checked = p::IsDlgButtonChecked(dialog, id) == p::BST_CHECKED;
  switch (id) {
    // The edit fields return without a refill, because Fill would replace the text with its
    // formatted value while the user is still typing.
    case kDimOffset: d.DimExtensionOffset = NumberOf(dialog, id); return true;
    case kDimExtension: d.DimExtensionExtension = NumberOf(dialog, id); return true;
    case kDimTermWidth: d.DimTerminatorsWidth = NumberOf(dialog, id); return true;
    case kDimTermHeight: d.DimTerminatorsHeight = NumberOf(dialog, id); return true;
    case kDimMinLeader: d.DimMinimumLeader = NumberOf(dialog, id); return true;
    case kDimMargin: d.DimTextMargin = NumberOf(dialog, id); return true;
    case kDimStackOffset:
      d.DimStackOffset = ParseWorkingUnits(WorkingUnitsOfFile(*r->Settings, r->MasterKind),
                                           p::GetDlgItemText(dialog, id, kNumberChars + 1));
      return true;
    case kDimExtensionLines: d.DimExtensionLines = checked; return true;
    case kDimUnderline: d.DimTextUnderLine = checked; return true;
    // Leaves the switch instead of returning, since this box changes the unit names and enables
    // the secondary controls, which the refill at the end shows.
    case kDimShowSecondary: d.DimShowSecondaryUnits = checked; break;
    default: break;
  }
  if (id != kDimShowSecondary) {
    // A combo box without a selection reports -1, which must not be stored as a row.
    if (row < 0) return false;
    switch (id) {
      case kDimAlignment: d.DimPlacementAlignment = row; return true;
      case kDimLocation: d.DimPlacementLocation = row; return true;
      case kDimTerminators: d.DimTerminatorsPlacement = row; return true;
      case kDimArrowhead: d.DimTerminatorsArrowHead = row; return true;
      case kDimOrientation: d.DimTextOrientation = row; return true;
      case kDimJustification: d.DimTextJustification = row; return true;
      case kDimTextFrame: d.DimTextFrame = row; return true;
      case kDimLabel: d.DimEnglishFormat = row; return true;
      case kDimFormat: d.DimUnitsFormat = row; break;
      case kDimPrimaryUnits:
        d.DimMetricPrimary = row;
        // The word itself stays as it is; only its two parts change sides, so switching the
        // primary units back restores the earlier accuracies.
        AccuracyRowsFromWord(d, word);
        // The secondary list has different rows under the new primary units, so an old row would
        // name another unit. Other notifications, such as opening the list, must leave the choice
        // alone.
        if (code == p::CBN_SELCHANGE) d.DimSecondaryUnits = 0;
        break;
      case kDimPrimaryAccuracy:
        d.DimPrimaryAccuracy = row;
        // The half written here is the one AccuracyRowsFromWord reads back for the same side, so
        // the row survives a later change of primary units.
        if (d.DimMetricPrimary) ListIndexToAccuracyHigh(&word, row);
        else ListIndexToAccuracyLow(&word, row);
        break;
      case kDimSecondaryAccuracy:
        d.DimSecondaryAccuracy = row;
        if (d.DimMetricPrimary) ListIndexToAccuracyLow(&word, row);
        else ListIndexToAccuracyHigh(&word, row);
        break;
      case kDimSecondaryUnits: {
        static const char* const kMetricLabels[2] = {"in", "ft"};
        static const char* const kEnglishLabels[3] = {"mm", "cm", "m"};
        d.DimSecondaryUnits = row;
        // The tables are named after the primary units, but hold the labels of the secondary ones:
        // with a metric primary, row 1 stores "ft". The row limits keep the index inside each
        // table.
        if (d.DimMetricPrimary && row < 2) SetLabel(d, kMetricLabels[row]);
        if (!d.DimMetricPrimary && row < 3) SetLabel(d, kEnglishLabels[row]);
        break;
      }
      default: return false;
    }
  }
  Fill(dialog);
  return true;
}

void Close(p::Window dialog) {
  p::Window& w = ModelessSlotWindow(kSlotDimensionSettings);
  // The slot is cleared only if it still holds this dialog, so another window registered there is
  // not forgotten.
  if (w == dialog) w = p::Window();
  p::DestroyWindow(dialog);
}

}  // namespace

// Returns 1 for a message it has dealt with and 0 for the rest.
p::LRESULT DimensionSettingsDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  SettingsDialogsState& st = State();
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      st.dimensions = request ? DialogTarget{request->Instance, request->Parent} : DialogTarget{};
      // Taken before any control can change a setting. The accuracy word lies outside the
      // dimension settings, so it needs its own copy for Cancel.
      if (const DimensionSettingsRecord* d = Settings()) {
        st.dimensions_saved = *d;
        st.accuracy_word_saved = *AccuracyWord();
      }
      // The rows are added in panel order, from string 30012 to 30016, so a selected row can go to
      // ShowPanel as the panel number.
      for (int i = 0; i < kPanels; ++i) {
        const std::string name = LoadResourceString(kStrFirstCategory + i);
        p::SendDlgItemMessage(dialog, kDimCategoryList, p::LB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(name.c_str()));
      }
      p::SendDlgItemMessage(dialog, kDimCategoryList, p::LB_SETCURSEL, 0, 0);
      for (int i = 0; i < kPanels; ++i)
        OffsetDlgItemRange(dialog, kDimPanelFirst[i], kDimPanelLast[i], kDimPanelFirst[i], kDimPanelFrame);
      ShowPanel(dialog, 0);
      Fill(dialog);
      // The flags keep position and stacking order, so the zeros are ignored and only the size
      // takes effect.
      p::SetWindowPos(dialog, p::Window(), 0, 0, kDimDialogWidth, kDimDialogHeight,
                      p::SWP_NOMOVE | p::SWP_NOZORDER | p::SWP_NOACTIVATE);
      TranslateWindowText(dialog);
      SetChildFonts(dialog);
      return 1;
    }
    case p::WM_COMMAND: {
      const int id = p::LowWord(wParam);
      const int code = p::HighWord(wParam);
      // OK has nothing left to store, because Changed has already written each setting; only
      // Cancel has work to do before closing.
      if (id == kOk || id == p::IDCANCEL) {
        if (id == p::IDCANCEL)
          if (DimensionSettingsRecord* d = Settings()) {
            *d = st.dimensions_saved;
            *AccuracyWord() = st.accuracy_word_saved;
          }
        Close(dialog);
        return 1;
      }
      if (id == kDimCategoryList) {
        const auto row = static_cast<int>(p::SendDlgItemMessage(dialog, id, p::LB_GETCURSEL, 0, 0));
        // A row of -1 means nothing is selected, and the visible panel then stays.
        if ((code == p::LBN_SELCHANGE || code == p::LBN_DBLCLK) && row >= 0) ShowPanel(dialog, row);
        return 1;
      }
      // Notifications caused by Fill itself end here. The buttons and the category list are
      // handled above and do not depend on the flag.
      if (st.dimensions_filling) return 0;
      return Changed(dialog, id, code) ? 1 : 0;
    }
  }
  return 0;
}

}  // namespace krt
