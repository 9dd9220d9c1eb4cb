// The interactive print command and its "Print Size" dialog: the user previews, changes the
// printer and prints as often as he likes; the instance is as it was when the command ends.
#include "engine/dialogs/print_size_dialog.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "engine/core/attached_files.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_format.h"
#include "engine/core/registry_key.h"
#include "engine/core/string_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/dialogs/print_job.h"
#include "engine/display/view_record.h"
#include "engine/elements/locate_criteria.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/fence_services.h"
#include "platform/print/print.h"

namespace krt {

namespace p = platform;
using namespace size_edits;

namespace {

// Runs the interactive print command and the dialog in which the user sets the size, scale,
// orientation and options of a print. While the dialog is open, one shared state holds the size in
// the chosen unit, and an edit of width, height or scale recomputes the other two from the print
// range. Closing writes the entries to the instance's print settings, in inches, together with a
// result code. RunPrintDialog reads that code to preview and reopen the dialog, set up another
// printer and start over, print, or stop. At the end it puts the settings back as they were.
constexpr int kPrinterName = 99, kPageText = 150, kLabel = 904, kXPages = 1003, kYPages = 1004,
              kTotalPages = 1005, kScaleUnit = 1037, kPortrait = 1035, kLandscape = 1036, kCutLines = 1006,
              kPageNumbers = 1007, kSetAsDefault = 1110, kPrint = 1000, kPreview = 1001, kSetup = 1002,
              kOk = 303;
constexpr int kMaximumString = 9912, kGapBeforeWidth = 9918, kGapBeforeHeight = 9919, kLandscapeMode = 9916,
              kPortraitMode = 9917, kInchesString = 9920, kCentimetersString = 9921, kInvalidWidth = 7293,
              kInvalidHeight = 7294;
constexpr int kDecimals = 4;
// A size exceeding the page by no more than this still fits on one sheet.
constexpr double kSheetTolerance = 0.001;
constexpr size_t kLabelChars = 256;  // 255 characters read

// One state serves the process and is reset each time the dialog opens. The width, height and page
// size change unit together in UnitChanged, while the _mm fields stay in millimetres. The height
// follows from width times ratio.
struct PrintDialogState {
  int instance = -1;
  double width = 0, height = 0;  // in the dialog's unit
  double scale = 1;              // master units an inch
  double base = 0, factor = 0;   // design units a master unit; the same a centimetre in centimetre mode
  double page_width_mm = 0, page_height_mm = 0;
  double page_width = 0, page_height = 0;  // in the dialog's unit
  double range_width = 0, ratio = 1;
  bool metric = false;
};

PrintDialogState& State() {
  static PrintDialogState state;
  return state;
}

InstanceRecord* Record() { return GetInstanceRecord(State().instance); }

PrintJob* JobOf(InstanceRecord* r) { return r ? r->Printing.get() : nullptr; }

bool ReadsYes(const std::string& text) { return ::strcasecmp(text.c_str(), "yes") == 0; }
const char* YesNo(bool on) { return on ? "yes" : "no"; }

void ShowCounts(p::Window dialog) {
  const PrintDialogState& st = State();
  ShowPageCounts(dialog, st.width, st.page_width, st.height, st.page_height);
}

// Fallback for an unusable size: the whole printable area of one sheet.
void ResetToPrintable(PrintDialogState& st) {
  st.width = st.page_width;
  st.height = st.page_height;
}

void ShowSize(p::Window dialog, const PrintDialogState& st) {
  ShowNumber(dialog, kWidth, st.width, kDecimals);
  ShowNumber(dialog, kHeight, st.height, kDecimals);
}

// Derives the scale from the width and shows it with its unit. A range of 1200 design units, 100
// to a master unit, printed 6 inches wide gives 1200 / (100 * 6) = 2 master units an inch. In
// centimetre mode the width is 15.24, the stored scale is still 2, and the field shows 2 / 2.54 =
// 0.7874.
void RefreshScale(p::Window dialog) {
  PrintDialogState& st = State();
  const double inches = st.metric ? st.width / kCmPerInch : st.width;
  // A zero base or width would divide by zero, so the previous scale stays, or 1 if that is zero
  // too.
  if (st.base != 0 && inches != 0) st.scale = st.range_width / (st.base * inches);
  if (st.scale == 0) st.scale = 1.0;
  ShowNumberUnlessTyping(dialog, kScale, st.metric ? st.scale / kCmPerInch : st.scale, kDecimals);
  InstanceRecord* r = Record();
  const FileSettings* s = r ? r->Settings : nullptr;
  // strnlen keeps the read inside the array when a name fills it without a terminator.
  const std::string master = s ? std::string(s->MasterUnitName, strnlen(s->MasterUnitName, sizeof s->MasterUnitName)) : "";
  const std::string sub = s ? std::string(s->SubUnitName, strnlen(s->SubUnitName, sizeof s->SubUnitName)) : "";
  ShowText(dialog, kScaleUnit,
           FormatString(st.metric ? "%s:%s / cm" : "%s:%s / inch", master.c_str(), sub.c_str()));
}

// Clears both boxes first, so a missing or short value leaves them off. The text "1 0 1" turns cut
// lines on and page numbers off; the third number, the landscape flag written by EndWith, is not
// used here.
void ReadPrintInfo(p::Window dialog) {
  SetChecked(dialog, kCutLines, false);
  SetChecked(dialog, kPageNumbers, false);
  RegistryKey info(kRegistryCurrentUser, kPrintInfoKey);
  std::string text;
  if (!info.GetString("PrintInfo", text)) return;
  int32_t values[3] = {};
  int count = 0;
  ParseLongList(text, values, &count, 3);
  if (count > 0) SetChecked(dialog, kCutLines, values[0] == 1);
  if (count > 1) SetChecked(dialog, kPageNumbers, values[1] == 1);
}

// Rebuilds the fields from the job and the settings. It works in inches, so st.width must be in
// inches on entry; centimetre mode is applied at the end as if the user had ticked the box.
void ReloadFromPrinter(p::Window dialog) {
  PrintDialogState& st = State();
  InstanceRecord* r = Record();
  PrintJob* job = JobOf(r);
  if (!job) return;
  const PrintSettings& settings = r->Print;
  const UserOptions& options = Engine().dialogs.options;
  p::SetDlgItemText(dialog, kPrinterName, job->printerName);
  st.page_width_mm = settings.PageWidth;
  st.page_height_mm = settings.PageHeight;
  SetChecked(dialog, kPortrait, settings.Orientation != p::DMORIENT_LANDSCAPE);
  SetChecked(dialog, kLandscape, settings.Orientation == p::DMORIENT_LANDSCAPE);
  SetChecked(dialog, kWhiteAsBlack, options.PrintWhiteAsBlack);
  SetChecked(dialog, kAllBlack, options.Monochrome);
  p::SetDlgItemText(dialog, kLabel, settings.Label);
  for (int id : {kXPages, kYPages, kTotalPages}) p::SetDlgItemText(dialog, id, " ");

  // The range holds its low corner at 0 and 1 and its high corner at 3 and 4; fabs allows for
  // swapped corners. With a ratio of 0.5, a width of 8 gets a height of 4.
  st.range_width = std::fabs(settings.Range[3] - settings.Range[0]);
  st.ratio = RangeRatio(st.range_width, std::fabs(settings.Range[4] - settings.Range[1]));
  st.height = st.width * st.ratio;
  ShowSize(dialog, st);
  st.scale = st.factor != 0 && st.width != 0 ? st.range_width / (st.factor * st.width) : 1.0;
  p::SendMessage(dialog, kMsgRefreshScale, 0, 0);
  // Without design units per master unit no scale can be worked out, so the field is closed to
  // input.
  if (st.factor == 0) p::EnableWindow(p::GetDlgItem(dialog, kScale), false);
  // Set afresh in inches before the centimetre step below, because UnitChanged multiplies the page
  // size in place.
  st.page_width = st.page_width_mm / kMmPerInch;
  st.page_height = st.page_height_mm / kMmPerInch;

  const bool fence = settings.FenceActive != 0;
  p::EnableWindow(p::GetDlgItem(dialog, kFencePresent), fence);
  SetChecked(dialog, kFencePresent, fence);
  if (settings.Metric) {
    SetChecked(dialog, kCentimeters, true);
    // Handled like WM_COMMAND, so it runs UnitChanged at once, which converts the inches just
    // shown in the width field.
    p::SendMessage(dialog, kMsgApplyAsCommand, kCentimeters, 0);
  } else {
    ShowPrintPageText(st.instance, dialog, st.page_width_mm, st.page_height_mm, kMmPerInch,
                      LoadResourceString(kInchesString));
  }
  ReadPrintInfo(dialog);
  ShowCounts(dialog);
}

// The stored defaults, unless the server's options are in force.
void ApplyStoredDefaults(p::Window dialog, InstanceRecord* r) {
  UserOptions& options = Engine().dialogs.options;
  // With the server's options in force nothing stored by the user is applied, and the box cannot
  // be ticked.
  if (Engine().dialogs.options_at_server) {
    p::EnableWindow(p::GetDlgItem(dialog, kSetAsDefault), false);
    p::SetDlgItemText(dialog, kSetAsDefault, "Server override");
    return;
  }
  RegistryKey common(kRegistryCurrentUser, kPrintDefaultsKey);
  std::string text;
  if (!common.GetString("PrintSetAsDefault", text) || !ReadsYes(text)) return;
  SetChecked(dialog, kSetAsDefault, true);
  PrintJob* job = JobOf(r);
  if (common.GetString("PrintDevice", text) && job) job->SetPrinter(text.c_str());
  // A value that is missing leaves its option as it was; any stored text other than "yes", in
  // whatever case, turns it off.
  if (common.GetString("PrintMonoChrome", text)) options.Monochrome = ReadsYes(text);
  if (common.GetString("PrintWhiteAsBlack", text)) options.PrintWhiteAsBlack = ReadsYes(text);
  if (common.GetString("PrintLandScape", text)) {
    const int orientation = ReadsYes(text) ? p::DMORIENT_LANDSCAPE : p::DMORIENT_PORTRAIT;
    r->Print.Orientation = orientation;
    if (job) job->SetOrientation(orientation);
  }
}

void Initialise(p::Window dialog, const DialogRequest* request) {
  PrintDialogState& st = State();
  // Starts from a clean state, so no unit or size is carried over from an earlier dialog.
  st = PrintDialogState{};
  st.instance = request ? request->Instance : -1;
  InstanceRecord* r = Record();
  if (!r) return;
  st.width = r->Print.Width;
  st.height = r->Print.Height;
  // The two are equal because the state starts in inches; UnitChanged lowers factor for
  // centimetres. They must be set before ReloadFromPrinter, which derives the scale from factor.
  st.base = st.factor = UnitsPerMaster(r->Settings);
  ApplyStoredDefaults(dialog, r);
  ReloadFromPrinter(dialog);
}

// Converts from the unit left to the unit chosen. The width field must still hold a number in the
// old unit, and the call must match a real change, since the page size is scaled in place. Going
// to centimetres, 8 becomes 20.32 and a page width of 8.5 becomes 21.59.
void UnitChanged(p::Window dialog) {
  PrintDialogState& st = State();
  st.metric = Checked(dialog, kCentimeters);
  if (InstanceRecord* r = Record()) r->Print.Metric = st.metric ? 1 : 0;
  const double typed = ReadNumber(dialog, kWidth);
  p::SetDlgItemText(dialog, kUnitCaption, LoadResourceString(st.metric ? kUnitsCentimeters : kUnitsInches));
  if (st.metric) {
    st.width = typed * kCmPerInch;
    st.factor = st.base / kCmPerInch;
    st.page_width *= kCmPerInch;
    st.page_height *= kCmPerInch;
  } else {
    st.width = typed / kCmPerInch;
    st.factor = st.base;
    st.page_width /= kCmPerInch;
    st.page_height /= kCmPerInch;
  }
  st.height = st.width * st.ratio;
  ShowSize(dialog, st);
  // The divisor turns millimetres into the shown unit: 215.9 reads 21.59 in centimetres or 8.50 in
  // inches.
  ShowPrintPageText(st.instance, dialog, st.page_width_mm, st.page_height_mm, st.metric ? 10 : kMmPerInch,
                    LoadResourceString(st.metric ? kCentimetersString : kInchesString));
  p::SendMessage(dialog, kMsgRefreshScale, 0, 0);
}

// The edited side decides and the other follows: with a ratio of 0.5, typing the width 8 gives the
// height 4, and typing the height 3 gives the width 6.
void SizeEdited(p::Window dialog, int id) {
  PrintDialogState& st = State();
  if (id == kWidth) {
    st.width = ReadNumber(dialog, kWidth);
    st.height = st.width * st.ratio;
  } else {
    st.height = ReadNumber(dialog, kHeight);
    st.width = st.ratio != 0 ? st.height / st.ratio : 0;
  }
  if (st.width != 0 && st.height != 0) {
    // Only the other field is written, so the text under the user's caret is left alone.
    ShowNumber(dialog, id == kWidth ? kHeight : kWidth, id == kWidth ? st.height : st.width, kDecimals);
    p::SendMessage(dialog, kMsgRefreshScale, 0, 0);
    ShowCounts(dialog);
    return;
  }
  // The counts come before the reset, because they must see the bad size to show the message for
  // it. After the reset the state holds a usable size, while the typed text stays in its field.
  ShowCounts(dialog);
  ResetToPrintable(st);
  if (id == kWidth) p::SetDlgItemText(dialog, kXPages, LoadResourceString(kInvalidWidth));
}

// The reverse of RefreshScale: a typed scale sets the width. With a range of 1200 and a factor of
// 100, a scale of 2 gives 1200 / (100 * 2) = 6 inches. In centimetre mode the typed number is
// first brought to master units an inch, and the smaller factor makes the result centimetres.
void ScaleEdited(p::Window dialog) {
  PrintDialogState& st = State();
  st.scale = ReadNumber(dialog, kScale) * (st.metric ? kCmPerInch : 1);
  // Written as a negated test so that zero, negative numbers and NaN all become 1.
  if (!(st.scale > 0)) st.scale = 1.0;
  st.width = st.factor != 0 ? st.range_width / (st.factor * st.scale) : 0;
  st.height = st.width * st.ratio;
  ShowSize(dialog, st);
  ShowCounts(dialog);
}

void OrientationChosen(p::Window dialog, int id) {
  PrintDialogState& st = State();
  PrintJob* job = JobOf(Record());
  if (!job) return;
  // The job turns first, and the reload message then refreshes the dialog.
  job->SetOrientation(id == kLandscape ? p::DMORIENT_LANDSCAPE : p::DMORIENT_PORTRAIT);
  // The reload works in inches and converts back itself.
  if (st.metric) {
    st.width /= kCmPerInch;
    st.height /= kCmPerInch;
  }
  p::SendMessage(dialog, kMsgReloadPrinter, 0, 0);
}

void StoreDefaults(p::Window dialog) {
  RegistryKey common(kRegistryCurrentUser, kPrintDefaultsKey);
  // When the box is off only the flag is written. The other values stay stored but are not read,
  // because ApplyStoredDefaults stops at anything but "yes".
  if (!Checked(dialog, kSetAsDefault)) {
    common.SetString("PrintSetAsDefault", "no");
    return;
  }
  common.SetString("PrintSetAsDefault", "yes");
  if (PrintJob* job = JobOf(Record())) common.SetString("PrintDevice", job->printerName);
  common.SetString("PrintMonoChrome", YesNo(Checked(dialog, kAllBlack)));
  common.SetString("PrintWhiteAsBlack", YesNo(Checked(dialog, kWhiteAsBlack)));
  common.SetString("PrintLandScape", YesNo(Checked(dialog, kLandscape)));
}

// Carries the entries over to the settings, the options and the registry, then closes with the
// result that RunPrintDialog acts on. Cancelling does not come through here, so it leaves the
// entries behind.
void EndWith(p::Window dialog, int result) {
  PrintDialogState& st = State();
  InstanceRecord* r = Record();
  // Replaces a zero, negative or NaN size or scale by the printable area, so the caller gets a
  // size that can be printed.
  if (!(st.scale > 0) || !(st.width > 0) || !(st.height > 0)) ResetToPrintable(st);
  UserOptions& options = Engine().dialogs.options;
  if (r) {
    PrintSettings& settings = r->Print;
    const std::string label = p::GetDlgItemText(dialog, kLabel, kLabelChars);
    // Clearing first and copying at most 255 characters keeps the label terminated.
    std::memset(settings.Label, 0, sizeof settings.Label);
    std::memcpy(settings.Label, label.data(), std::min(label.size(), sizeof settings.Label - 1));
    settings.Metric = Checked(dialog, kCentimeters) ? 1 : 0;
    options.PrintWhiteAsBlack = Checked(dialog, kWhiteAsBlack);
    options.Monochrome = Checked(dialog, kAllBlack);
    options.PrintLandscape = Checked(dialog, kLandscape);
    settings.CutLines = Checked(dialog, kCutLines) ? 1 : 0;
    settings.PageNumbers = Checked(dialog, kPageNumbers) ? 1 : 0;
    RegistryKey info(kRegistryCurrentUser, kPrintInfoKey);
    // The same three numbers, in this order, are what ReadPrintInfo parses when the dialog opens
    // next.
    info.SetString("PrintInfo", FormatString("%d %d %d", settings.CutLines, settings.PageNumbers,
                                             options.PrintLandscape ? 1 : 0));
    options.PrintCutLines = settings.CutLines != 0;
    options.PrintPageNumbers = settings.PageNumbers != 0;
    // The settings hold inches whatever unit was shown: 20.32 centimetres go back as 8.
    const double to_inches = st.metric ? 1 / kCmPerInch : 1;
    settings.Width = st.width * to_inches;
    settings.Height = st.height * to_inches;
    settings.DialogResult = result;
  }
  p::EndDialog(dialog, result);
}

p::LRESULT Command(p::Window dialog, int id, int code) {
  switch (id) {
    case kCancel:
    case p::IDCANCEL:
      if (InstanceRecord* r = Record()) r->Print.DialogResult = kPrintDialogClose;
      p::EndDialog(dialog, kPrintDialogClose);
      return 1;
    // Both buttons keep the entries and the defaults; kOk closes without printing, since it
    // returns the same result as a cancel.
    case kOk:
    case kPrint:
      StoreDefaults(dialog);
      EndWith(dialog, id == kOk ? kPrintDialogClose : kPrintDialogPrint);
      return 1;
    case kPreview: EndWith(dialog, kPrintDialogPreview); return 1;
    case kSetup: EndWith(dialog, kPrintDialogSetup); return 1;
    case kCentimeters: UnitChanged(dialog); return 1;
    case kPortrait:
    case kLandscape: OrientationChosen(dialog, id); return 1;
    // Written as soon as the box is clicked, so this flag survives a cancel. The values that go
    // with it are stored by StoreDefaults on kOk or kPrint.
    case kSetAsDefault: {
      RegistryKey common(kRegistryCurrentUser, kPrintDefaultsKey);
      common.SetString("PrintSetAsDefault", YesNo(Checked(dialog, kSetAsDefault)));
      return 1;
    }
    case kWidth:
    case kHeight:
    case kScale:
      // Setting an edit field's text from code raises EN_CHANGE as well. Without the second test,
      // the height written for a typed width could set off a calculation of its own.
      if (code != p::EN_CHANGE || !TypedIn(dialog, id)) return 0;
      if (id == kScale) ScaleEdited(dialog);
      else SizeEdited(dialog, id);
      return 1;
    default: return 0;
  }
}

}  // namespace

void ShowPrintPageText(int instance, p::Window dialog, double printable_width, double printable_height,
                       double divisor, const std::string& unit) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  const std::string width = FormatFixedPoint(printable_width / divisor, 2);
  const std::string height = FormatFixedPoint(printable_height / divisor, 2);
  // Each text is copied out: the string table hands every one back in the same buffer.
  const std::string maximum = LoadResourceString(kMaximumString);
  const std::string before_width = LoadResourceString(kGapBeforeWidth);
  const std::string before_height = LoadResourceString(kGapBeforeHeight);
  const std::string sizes = FormatString(" %s  %s %s   %s %s %s", maximum.c_str(), before_width.c_str(), width.c_str(),
                                         before_height.c_str(), height.c_str(), unit.c_str());
  // Without an instance record the text says portrait.
  const bool landscape = r && r->Print.Orientation == p::DMORIENT_LANDSCAPE;
  p::SetDlgItemText(dialog, kPageText, LoadResourceString(landscape ? kLandscapeMode : kPortraitMode) + sizes);
}

// Sizes and page sizes must be in the same unit. A direction that fits on one sheet shows no
// count.
void ShowPageCounts(p::Window dialog, double width, double page_width, double height, double page_height) {
  // Blanks the texts of the previous size, as the lines below write only those that apply.
  for (int id : {kXPages, kYPages, kTotalPages}) p::SetDlgItemText(dialog, id, " ");
  // Sheets needed in one direction, at least 1. A size of 20 on a page of 8 gives 2 whole sheets
  // with 4 left over, so 3; a size of 16.0005 leaves 0.0005, within the tolerance, so 2. A page
  // size of zero or less counts as 1 sheet and is never divided by.
  auto sheets = [](double size, double page) {
    if (!(size - page > kSheetTolerance) || !(page > 0)) return 1;
    int n = static_cast<int>(size / page);
    if (std::fabs(size - page * n) > kSheetTolerance) ++n;
    return n;
  };
  const int across = sheets(width, page_width), down = sheets(height, page_height);
  if (!(width > 0)) p::SetDlgItemText(dialog, kXPages, LoadResourceString(kInvalidWidth));
  else if (width - page_width > kSheetTolerance) p::SetDlgItemText(dialog, kXPages, FormatString("X Pages = %d", across));
  if (!(height > 0)) p::SetDlgItemText(dialog, kYPages, LoadResourceString(kInvalidHeight));
  else if (height - page_height > kSheetTolerance)
    p::SetDlgItemText(dialog, kYPages, FormatString("Y Pages = %d", down));
  // With 3 across and 2 down this shows 6.
  if (across * down > 1) p::SetDlgItemText(dialog, kTotalPages, FormatString("Total Pages = %d", across * down));
}

p::LRESULT PrintSizeDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  switch (message) {
    case p::WM_INITDIALOG:
      Initialise(dialog, reinterpret_cast<const DialogRequest*>(lParam));
      TranslateDialogTexts(dialog);
      SetChildFonts(dialog);
      return 1;
    case p::WM_PAINT: {
      const PrintDialogState& st = State();
      ShowNumberUnlessTyping(dialog, kWidth, st.width, kDecimals);
      ShowNumberUnlessTyping(dialog, kHeight, st.height, kDecimals);
      RefreshScale(dialog);
      // Returning 0 leaves the painting itself to the dialog's default handling; only the numbers
      // are refreshed here.
      return 0;
    }
    case kMsgRefreshScale: RefreshScale(dialog); return 1;
    case kMsgReloadPrinter: ReloadFromPrinter(dialog); return 1;
    case p::WM_COMMAND:
    case kMsgApplyAsCommand:
      return Command(dialog, p::LowWord(wParam), p::HighWord(wParam));
  }
  return 0;
}

// ---- The print command --------------------------------------------------------------------------

void PrintJob::RunPrintDialog() {
  InstanceRecord* r = GetInstanceRecord(instance_);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance || !r->Views[static_cast<size_t>(r->CurrentView)])
    return;
  PrintSettings& settings = r->Print;
  const UserOptions& options = Engine().dialogs.options;
  // Null unless the master file is of the DWG kind; only then is its view state saved and
  // restored.
  DwgDocument* drawing = r->MasterKind == kKindDwg && r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr;

  // The entries of the dialog outlive the command only in the options, the registry and the
  // printer chosen.
  const PrintSettings settings_before = settings;
  // Every command starts from the system's default printer.
  ReleaseDcs();
  settings.CutLines = options.PrintCutLines ? 1 : 0;
  settings.PageNumbers = options.PrintPageNumbers ? 1 : 0;
  TakeSnapshot(job_snapshot_, 1);
  // A copy that stays fixed for the whole command, because RunPreview overwrites job_snapshot_.
  const PrintSnapshot command_start = job_snapshot_;
  bool first_pass = true;
  // Makes the first pass run like one after a printer setup. A pass is repeated only after setup,
  // as another printer means another printable area.
  int result = kPrintDialogSetup;
  while (result == kPrintDialogSetup) {
    if (drawing) SaveDwgViewState(drawing);
    settings.FenceActive = IsFenceActive(instance_);
    r->OffScreen = 1;
    // A non-zero start, so the proportions below can be computed even if the refresh sets no area.
    printableWidth = printableHeight = 1.0;
    RefreshPrinter();
    // The stored orientation counts for the first pass only; later passes keep what the printer
    // setup chose.
    if (first_pass) {
      if (options.PrintLandscape && orientation == p::DMORIENT_PORTRAIT) SetOrientation(p::DMORIENT_LANDSCAPE);
      if (!options.PrintLandscape && orientation == p::DMORIENT_LANDSCAPE) SetOrientation(p::DMORIENT_PORTRAIT);
      first_pass = false;
    }
    MeasurePrintRange(nullptr);
    const double aspect = rangeAspect;
    settings.Orientation = orientation;
    settings.PageWidth = printableWidth;
    settings.PageHeight = printableHeight;
    const double page_height = printableHeight != 0 ? printableHeight : 1.0;
    // The aspect is width over height. On a printable area of 200 by 280 mm, an aspect of 0.5 is
    // below 0.714, so the height is 11.02 inches and the width 5.51. An aspect of 2 takes the full
    // width of 7.87 inches, and the dialog then derives the height from the width when it opens.
    if (aspect >= printableWidth / page_height) {
      settings.Width = printableWidth / kMmPerInch;
      settings.Height = page_height / kMmPerInch;
    } else {
      settings.Height = page_height / kMmPerInch;
      settings.Width = aspect * settings.Height;
    }
    settings.Metric = options.Metric ? 1 : 0;

    // Reopens the dialog after each preview; any other result leaves the loop.
    for (;;) {
      // A dialog that never runs closes the command.
      settings.DialogResult = kPrintDialogClose;
      ShowPrintExDlgBox(DialogRequest{instance_, &GetInstanceTable(), r->Views[static_cast<size_t>(r->CurrentView)]->Window});
      // Converted before the result is looked at, so Print finds the last size entered in
      // millimetres.
      requestedWidth = settings.Width * kMmPerInch;
      requestedHeight = settings.Height * kMmPerInch;
      result = settings.DialogResult;
      if (result != kPrintDialogPreview) break;
      // The preview changes the settings, for instance the current page, so the entries are kept
      // for the dialog that reopens.
      const PrintSettings entries = settings;
      // The preview keeps a snapshot of its own in the same place: the command's is put back after.
      RestoreSnapshot(command_start, 1);
      RunPreview();
      job_snapshot_ = command_start;
      RestoreSnapshot(job_snapshot_, 1);
      settings = entries;
    }
    if (result == kPrintDialogSetup) {
      PrintSetup();
      RestoreSnapshot(job_snapshot_, 1);
    }
  }
  if (result == kPrintDialogPrint) {
    // Print starts on the job's kept context, with the command's snapshot still marked as taken;
    // the flag is dropped only after it returns.
    currentDc = keptDc;
    Print();
  } else {
    previewing = 0;
    RestoreSnapshot(job_snapshot_, 1);
  }
  job_snapshot_.taken = false;
  // Must wait until after Print, which runs while the entered settings are still in place.
  settings = settings_before;
  if (drawing) RestoreDwgViewState(drawing);
}

}  // namespace krt
