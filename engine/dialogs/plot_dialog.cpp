// The plot dialog: the plot's width, height or scale in inches or centimetres, at the proportions
// of the plotted range and never larger than the plotter's page.
#include <cmath>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/dialogs/plot_file.h"
#include "engine/dialogs/precision_input.h"
#include "engine/dialogs/print_job.h"
#include "engine/dialogs/size_edits.h"
#include "engine/tools/fence_services.h"

namespace krt {

namespace p = platform;
using namespace size_edits;

namespace {

constexpr int kPlotName = 900, kCreate = 10234;
constexpr int kSizeDecimals = 3, kScaleDecimals = 4;

// One run of the dialog. The sizes and maxima change unit with the Centimeters box, while scale
// and min_scale stay per inch and need no conversion.
struct PlotDialogState {
  int instance = -1;
  double width = 0, height = 0;  // in the dialog's unit
  double units = 0;              // design units a master unit, over 2.54 in centimetre mode
  // range_width is in design units; ratio is height over width, so height = width * ratio
  // throughout.
  double range_width = 0, ratio = 1;
  double scale = 1;              // master units an inch, whatever the dialog's unit
  double max_width = 0, max_height = 0, min_scale = 0;
  bool metric = false;
};

// Keeps the data between messages; two plot dialogs open at once would share it.
PlotDialogState& State() {
  static PlotDialogState state;
  return state;
}

PrintSettings* SettingsOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? &r->Print : nullptr;
}

// A range of 10000 design units at 1000 a master unit, plotted 5 inches wide, gives 10000 / (1000
// * 5) = 2. Zero units or width keeps the previous scale, and a scale of 0, as from an empty
// range, becomes 1.
void ComputeScale(PlotDialogState& st) {
  if (st.units != 0 && st.width != 0) st.scale = st.range_width / (st.units * st.width);
  if (st.scale == 0) st.scale = 1.0;
}

// A stored scale of 5.08 an inch shows as 2 a centimetre.
void ShowScale(p::Window dialog, const PlotDialogState& st) {
  ShowNumberUnlessTyping(dialog, kScale, st.metric ? st.scale / kCmPerInch : st.scale, kScaleDecimals);
}

void ShowSizes(p::Window dialog, const PlotDialogState& st) {
  ShowNumberUnlessTyping(dialog, kWidth, st.width, kSizeDecimals);
  ShowNumberUnlessTyping(dialog, kHeight, st.height, kSizeDecimals);
}

// Leaves the edits and st.scale alone, so a user who empties a field to retype it is not
// overwritten here; the next WM_PAINT recomputes the scale from these sizes.
void FallBackToMaxima(PlotDialogState& st) {
  st.width = st.max_width;
  st.height = st.max_height;
}

void Initialise(p::Window dialog, const DialogRequest* request) {
  PlotDialogState& st = State();
  // The state outlives the dialog, so values of an earlier run must go before anything is read
  // from it.
  st = PlotDialogState{};
  st.instance = request ? request->Instance : -1;
  InstanceRecord* r = GetInstanceRecord(st.instance);
  const UserOptions& options = Engine().dialogs.options;
  SetChecked(dialog, kWhiteAsBlack, options.PrintWhiteAsBlack);
  SetChecked(dialog, kAllBlack, options.Monochrome);
  p::SetDlgItemText(dialog, kFenceNote, " ");
  if (!r) return;
  const PrintSettings& settings = r->Print;
  // Range holds the low corner at 0 to 2 and the high corner at 3 to 5.
  st.range_width = std::fabs(settings.Range[3] - settings.Range[0]);
  st.ratio = RangeRatio(st.range_width, std::fabs(settings.Range[4] - settings.Range[1]));
  st.units = UnitsPerMaster(r->Settings);

  // The largest plot inside the page at the range's proportions.
  st.width = settings.PageWidth / kMmPerInch;
  // On a 200 mm square page with ratio 2, the width starts at 7.874 inches and the height at
  // 15.748; the height is too large, so both are halved to 3.937 by 7.874.
  st.height = st.width * st.ratio;
  const double page_height = settings.PageHeight / kMmPerInch;
  if (st.height > page_height && page_height != 0) {
    // Must precede the next line, since the factor needs the height before it is cut. A page
    // height of 0 sets no limit.
    st.width *= page_height / st.height;
    st.height = page_height;
  }
  ShowNumber(dialog, kWidth, st.width, kSizeDecimals);
  ShowNumber(dialog, kHeight, st.height, kSizeDecimals);
  st.scale = st.units != 0 ? st.range_width / (st.units * st.width) : 1.0;
  ShowNumber(dialog, kScale, st.scale, kScaleDecimals);
  // Without design units a master unit, no typed scale could be turned into a width.
  if (st.units == 0) p::EnableWindow(p::GetDlgItem(dialog, kScale), false);
  // The maxima are in inches here, and UnitChanged converts them. The largest plot has the fewest
  // master units an inch, so its scale is the minimum.
  st.max_width = st.width;
  st.max_height = st.height;
  st.min_scale = st.scale;

  const bool fence = IsFenceActive(st.instance) != 0;
  p::EnableWindow(p::GetDlgItem(dialog, kFencePresent), fence);
  SetChecked(dialog, kFencePresent, fence);
  if (settings.PlotNameEditable == 1) p::SetDlgItemText(dialog, kPlotName, settings.PlotFileName);
  if (options.Metric) {
    r->Print.Metric = 1;
    SetChecked(dialog, kCentimeters, true);
    // Ends in UnitChanged, which reads the box and the width edit and multiplies the maxima, so
    // all of them must be set by now.
    p::SendMessage(dialog, kMsgApplyAsCommand, kCentimeters, 0);
  } else {
    r->Print.Metric = 0;
  }
}

// Converts by a factor, so it must run exactly once for each real change of the box; a second call
// would convert again.
void UnitChanged(p::Window dialog) {
  PlotDialogState& st = State();
  st.metric = Checked(dialog, kCentimeters);
  if (PrintSettings* settings = SettingsOf(st.instance)) settings->Metric = st.metric ? 1 : 0;
  // The width is taken from the edit, so its rounding to three decimals carries over: 7.874 inches
  // becomes 20.000 cm.
  const double typed = ReadNumber(dialog, kWidth);
  const double factor = st.metric ? kCmPerInch : 1 / kCmPerInch;
  p::SetDlgItemText(dialog, kUnitCaption, LoadResourceString(st.metric ? kUnitsCentimeters : kUnitsInches));
  st.width = typed * factor;
  st.height = st.width * st.ratio;
  ShowNumber(dialog, kWidth, st.width, kSizeDecimals);
  ShowNumber(dialog, kHeight, st.height, kSizeDecimals);
  // Units are divided as the width is multiplied, so units * width, and with it the scale an inch,
  // does not change.
  st.units /= factor;
  st.max_width *= factor;
  st.max_height *= factor;
  ShowScale(dialog, st);
}

// The height follows the typed width. An empty or zero width puts the maxima into the state and
// leaves all three edits as they are.
void WidthEdited(p::Window dialog) {
  PlotDialogState& st = State();
  st.width = ReadNumber(dialog, kWidth);
  st.height = st.width * st.ratio;
  if (st.width == 0 || st.height == 0) {
    FallBackToMaxima(st);
    return;
  }
  ShowNumber(dialog, kHeight, st.height, kSizeDecimals);
  ComputeScale(st);
  ShowScale(dialog, st);
}

void HeightEdited(p::Window dialog) {
  PlotDialogState& st = State();
  st.height = ReadNumber(dialog, kHeight);
  // With ratio 0.5, a height of 2 gives a width of 4. A zero ratio gives width 0 and so the
  // maxima.
  st.width = st.ratio != 0 ? st.height / st.ratio : 0;
  if (st.width == 0 || st.height == 0) {
    FallBackToMaxima(st);
    return;
  }
  ShowNumber(dialog, kWidth, st.width, kSizeDecimals);
  ComputeScale(st);
  ShowScale(dialog, st);
}

void ScaleEdited(p::Window dialog) {
  PlotDialogState& st = State();
  // Brings a scale typed per centimetre back to per inch: 1 becomes 2.54.
  st.scale = ReadNumber(dialog, kScale) * (st.metric ? kCmPerInch : 1);
  if (!(st.scale > 0)) st.scale = 1.0;
  // The result is in the dialog's unit because units carries the 2.54: 10000 / (1000 / 2.54 *
  // 2.54) = 10 cm.
  st.width = st.units != 0 ? st.range_width / (st.units * st.scale) : 0;
  st.height = st.width * st.ratio;
  ShowNumber(dialog, kWidth, st.width, kSizeDecimals);
  ShowNumber(dialog, kHeight, st.height, kSizeDecimals);
}

void Create(p::Window dialog) {
  PlotDialogState& st = State();
  // Written as !(x > 0) so that a NaN fails too. One value out of range replaces both sizes, which
  // keeps the proportions.
  if (!(st.scale > 0) || st.scale < st.min_scale || !(st.width > 0) || st.width > st.max_width ||
      !(st.height > 0) || st.height > st.max_height)
    FallBackToMaxima(st);
  UserOptions& options = Engine().dialogs.options;
  options.PrintWhiteAsBlack = Checked(dialog, kWhiteAsBlack);
  options.Monochrome = Checked(dialog, kAllBlack);
  if (PrintSettings* settings = SettingsOf(st.instance)) {
    // CreatePlotFile reads Metric to tell whether Width is in centimetres or inches, so the two
    // are stored together.
    settings->Metric = Checked(dialog, kCentimeters) ? 1 : 0;
    settings->Width = st.width;
    settings->Height = st.height;
    if (settings->PlotNameEditable == 1) {
      const std::string name = p::GetDlgItemText(dialog, kPlotName, sizeof settings->PlotFileName);
      // Clears the tail of a longer earlier name and ends a shorter new one with a zero.
      std::memset(settings->PlotFileName, 0, sizeof settings->PlotFileName);
      std::memcpy(settings->PlotFileName, name.data(), name.size());
    }
  }
  p::EndDialog(dialog, 0);
}

p::LRESULT Command(p::Window dialog, int id, int code) {
  switch (id) {
    case kCancel:
    case p::IDCANCEL:
      // CreatePlotFile returns without plotting when it finds this 1.
      if (PrintSettings* settings = SettingsOf(State().instance)) settings->DialogResult = 1;
      p::EndDialog(dialog, 1);
      return 1;
    case kCentimeters: UnitChanged(dialog); return 1;
    case kCreate: Create(dialog); return 1;
    case kWidth:
    case kHeight:
    case kScale:
      // Numbers written by the handlers raise EN_CHANGE too; unfiltered, a new width would write
      // the height, whose handler would write the width back.
      if (code != p::EN_CHANGE || !TypedIn(dialog, id)) return 0;
      if (id == kWidth) WidthEdited(dialog);
      else if (id == kHeight) HeightEdited(dialog);
      else ScaleEdited(dialog);
      return 1;
    default: return 0;
  }
}

}  // namespace

p::LRESULT CreatePlotFileDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  switch (message) {
    case p::WM_INITDIALOG:
      Initialise(dialog, reinterpret_cast<const DialogRequest*>(lParam));
      TranslateDialogTexts(dialog);
      SetChildFonts(dialog);
      return 1;
    // Brings the fields in line with the state, for instance after a fall back to the maxima.
    case p::WM_PAINT: {
      PlotDialogState& st = State();
      ComputeScale(st);
      ShowScale(dialog, st);
      ShowSizes(dialog, st);
      return 0;
    }
    case p::WM_COMMAND:
    case kMsgApplyAsCommand:
      return Command(dialog, p::LowWord(wParam), p::HighWord(wParam));
  }
  return 0;
}

}  // namespace krt
