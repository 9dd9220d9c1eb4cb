// The settings dialog. Values reach the file's settings while the user types; the fields the
// dialog fills itself are not read back as typing, so that a width it only shows (an invalid
// height with WIDTH=HEIGHT) is never stored.
#include "engine/dialogs/settings_dialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/design_header.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/dialogs/grid_pickers.h"
#include "engine/display/view_record.h"
#include "engine/tools/active_settings.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

// The lists are filled with the numbers from 0 up to one less than these counts, and the selected
// row is stored directly as the style or weight.
constexpr int kStyles = 8, kWeights = 32;
constexpr int kInvalidHeightString = 7286, kInvalidWidthString = 7287;
constexpr int kScaleDecimals = 4;
// Text sizes are kept in units of resolution: a size whose 166.67-fold reaches a long is refused.
constexpr double kTextSizeFactor = 166.666666666;
// Compared with height times kTextSizeFactor plus 0.5. A height of 12,884,901 units comes to about
// 2,147,483,500 and passes; 12,884,902 comes to about 2,147,483,667 and is refused.
constexpr double kLongestSize = 2147483647.0;
// "1/3 Height" is checked when the spacing is within this many whole units of a third.
constexpr double kThirdTolerance = 4;

// Where a grid lies in the dialog. The sample position is filled for the colour grid alone and
// stays 0 in the other two.
struct Grid {
  double cell_width = 0, cell_height = 0;
  int left = 0, top = 0, sample_left = 0, sample_top = 0;
};

// The values Cancel restores. Initialise fills this by position, so the order of the members here
// and the order of the values there must change together. The level display is absent because the
// record does not receive it before OK.
struct Saved {
  int32_t colour = 0, style = 0, weight = 0, level = 0, justification = 0, font = 0;
  double angle = 0, height = 0, width = 0, spacing = 0, x_scale = 1, y_scale = 1;
};

// One instance serves whichever settings dialog is open; Initialise resets it, so nothing carries
// over from an earlier dialog.
struct SettingsDialogState {
  int instance = 0;
  int view = 0;
  Grid colours, levels, justifications;
  // -1 means that no cell is highlighted.
  int justification_cell = -1;
  // The level cell toggled last, so that mouse moves inside one cell do not toggle it over and
  // over.
  int last_dragged = -1;
  // Set when the options prescribe the redline level: the level edit is then disabled and the
  // level grid ignores clicks, drags and double clicks.
  bool levels_locked = false;
  bool button_down = false;
  // Set while the dialog writes its own fields: their change notices are not the user's typing.
  int filling = 0;
  // Counters rather than flags, so that nested writes stay covered until the outermost one ends.
  int refreshing = 0;
  // The field the user typed into last: a refresh leaves it alone while it has the focus.
  int typed = 0;
  Saved saved;
};

// A function-local static: created at first use and shared by the dialog procedure and the public
// functions below.
SettingsDialogState& State() {
  static SettingsDialogState state;
  return state;
}

// The record is looked up by instance number on each use instead of being kept as a pointer;
// callers check for null.
InstanceRecord* Record() { return GetInstanceRecord(State().instance); }
FileSettings* Settings() {
  InstanceRecord* r = Record();
  return r ? r->Settings : nullptr;
}
// Without a record, or with a record that has no options of its own, the engine-wide options
// apply.
UserOptions& OptionsOf(InstanceRecord* r) { return r && r->Options ? *r->Options : Engine().dialogs.options; }

WorkingUnits Units(const FileSettings& s) {
  const InstanceRecord* r = Record();
  return WorkingUnitsOfFile(s, r ? r->MasterKind : kKindDgn2d);
}

bool Checked(p::Window dialog, int id) { return p::IsDlgButtonChecked(dialog, id) == p::BST_CHECKED; }
void Enable(p::Window dialog, int id, bool on) { p::EnableWindow(p::GetDlgItem(dialog, id), on); }
std::string TextOf(p::Window dialog, int id) { return p::GetDlgItemText(dialog, id); }

// The dialog's own writing of a field. A refresh leaves the field being typed in as it is.
void Show(p::Window dialog, int id, const std::string& text) {
  SettingsDialogState& st = State();
  // Only a refresh spares the field being typed in; any other write goes through. The return comes
  // before the counter is raised, so the counter stays balanced.
  if (st.refreshing && id == st.typed && p::GetFocus() == p::GetDlgItem(dialog, id)) return;
  // Setting an edit's text makes it notify the dialog before the call returns. Command sees the
  // raised counter and drops that notice; without it, showing a value would store its formatted
  // text back into the settings.
  ++st.filling;
  p::SetDlgItemText(dialog, id, text);
  --st.filling;
}
void ShowDistance(p::Window dialog, int id, const FileSettings& s, double uors) {
  Show(dialog, id, FormatDistance(Units(s), uors, kDistanceColon));
}
double ReadDistance(p::Window dialog, int id, const FileSettings& s) {
  return ParseWorkingUnits(Units(s), TextOf(dialog, id));
}
// Text without a leading number reads as 0, here and in ReadInteger: an emptied colour edit gives
// colour 0, and an emptied level edit gives 0, which LevelTyped raises to 1.
double ReadReal(p::Window dialog, int id) { return std::strtod(TextOf(dialog, id).c_str(), nullptr); }
int ReadInteger(p::Window dialog, int id) { return std::atoi(TextOf(dialog, id).c_str()); }

// Tells the view that the active values changed. The message is sent, so the receiver runs before
// this returns; callers must store the new values first.
void Announce() {
  InstanceRecord* r = Record();
  if (!r) return;
  p::Window view_window;
  // CurrentView is used as an index, so it is checked against the view count first. If it is out
  // of range, or that view has no record or window, the record's own ViewWindow is used.
  if (r->CurrentView >= 0 && r->CurrentView < kViewsPerInstance)
    if (const ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get()) view_window = v->Window;
  if (!view_window) view_window = r->ViewWindow;
  if (view_window) p::SendMessage(view_window, kMsgSettingsChanged, 0, State().instance);
}

// Also used while the mouse passes over the colour grid, so the number shown may be that of the
// colour pointed at and not the active one.
void ShowColorNumber(p::Window dialog, int colour) {
  char text[32];
  std::snprintf(text, sizeof text, "Color # %d", colour);
  Show(dialog, kSettingsColorNumber, text);
}

void ShowSample(p::Window dialog, int colour) {
  const SettingsDialogState& st = State();
  ShowColorSample(colour, dialog, Record(), st.colours.sample_left, st.colours.sample_top);
}

// Measures the grids from their controls in the dialog. Painting and hit testing both use these
// numbers, so this must run after the state is reset and before either of them.
void PlaceGrids(p::Window dialog) {
  SettingsDialogState& st = State();
  Grid& c = st.colours;
  GetDlgItemPlacement(dialog, &c.cell_width, &c.cell_height, &c.left, &c.top, &c.sample_left, &c.sample_top, 16,
                      kColorGridItem);
  Grid& l = st.levels;
  GetDlgItemPlacement(dialog, &l.cell_width, &l.cell_height, &l.left, &l.top, nullptr, nullptr, 8, kLevelGridItem);
  Grid& j = st.justifications;
  GetDlgItemPlacement(dialog, &j.cell_width, &j.cell_height, &j.left, &j.top, nullptr, nullptr, 3,
                      kJustificationGridItem);
}

// Draws at once, outside WM_PAINT, so a changed cell shows without waiting for a repaint. The
// device context has to be released again.
void RedrawLevelGrid(p::Window dialog) {
  const Grid& g = State().levels;
  if (const p::DcHandle dc = p::GetDC(dialog)) {
    DrawLevelGrid(dc, LevelGridState(), g.cell_width, g.cell_height, g.left, g.top);
    p::ReleaseDC(dialog, dc);
  }
}

// The plain grid goes first and wipes the former highlight; the chosen cell is then drawn over it.
// The grid font is selected just for that cell and restored afterwards.
void DrawJustifications(p::DcHandle dc) {
  const SettingsDialogState& st = State();
  const Grid& g = st.justifications;
  DrawJustificationGrid(dc, g.cell_width, g.cell_height, g.left, g.top);
  if (st.justification_cell >= 0) {
    SelectGridFont(dc);
    DrawJustificationCell(dc, st.justification_cell, kCellSelected, g.cell_width, g.cell_height, g.left, g.top);
    RestoreGridFont(dc);
  }
}

void RedrawJustifications(p::Window dialog) {
  if (const p::DcHandle dc = p::GetDC(dialog)) {
    DrawJustifications(dc);
    p::ReleaseDC(dialog, dc);
  }
}

// The one level in state 2 is the active level.
void MarkActiveLevel(p::Window dialog, int level, bool redraw) {
  // The level indexes the table unchecked, so callers must pass 1 to 63. With 5 marked and 9
  // passed in, 5 falls back to selected and 9 becomes marked, whatever state 9 had before.
  LevelGridStates& states = LevelGridState();
  for (int n = 1; n < 64; ++n)
    if (states[static_cast<size_t>(n)] == kCellMarked) states[static_cast<size_t>(n)] = kCellSelected;
  states[static_cast<size_t>(level)] = kCellMarked;
  if (redraw) RedrawLevelGrid(dialog);
}

void ShowTextSizes(p::Window dialog, const FileSettings& s) {
  ShowDistance(dialog, kSettingsSpacing, s, s.ActiveSpacing);
  ShowDistance(dialog, kSettingsHeight, s, s.ActiveHeight);
  ShowDistance(dialog, kSettingsWidth, s, s.ActiveWidth);
}
void ShowAngle(p::Window dialog, const FileSettings& s) {
  Show(dialog, kSettingsAngle, FormatFixedPoint(s.ActiveAngle, kScaleDecimals));
}
void ShowOthers(p::Window dialog, const FileSettings& s) {
  Show(dialog, kSettingsLevel, std::to_string(s.ActiveLevel));
  ShowAngle(dialog, s);
  Show(dialog, kSettingsFont, std::to_string(s.ActiveFont));
  Show(dialog, kSettingsXScale, FormatFixedPoint(s.ActiveXScale, kScaleDecimals));
  Show(dialog, kSettingsYScale, FormatFixedPoint(s.ActiveYScale, kScaleDecimals));
}

void Initialise(p::Window dialog, const DialogRequest* request) {
  SettingsDialogState& st = State();
  // The reset must come first: Record and Settings find the file through the instance stored on
  // the next line. Without a request the instance is 0.
  st = SettingsDialogState{};
  st.instance = request ? request->Instance : 0;
  InstanceRecord* r = Record();
  FileSettings* s = r ? r->Settings : nullptr;
  if (!s) return;
  st.view = r->CurrentView;
  PlaceGrids(dialog);
  st.justification_cell = JustificationCellOfCode(s->ActiveJustification);
  Show(dialog, kSettingsMessage, "");

  const bool width_is_height = s->ActiveWidth == s->ActiveHeight;
  // Whole units are compared, so rounding in the stored spacing does not clear the box. A height
  // of 1000 gives a third of 333: a spacing of 330 is 3 away and checks the box, 329 is 4 away and
  // does not.
  const double third = std::trunc(std::trunc(s->ActiveHeight) / 3);
  const bool third_height = std::fabs(third - std::trunc(s->ActiveSpacing)) < kThirdTolerance;
  const bool same_scales = s->ActiveXScale == s->ActiveYScale;
  p::CheckDlgButton(dialog, kSettingsWidthEqualsHeight, width_is_height ? p::BST_CHECKED : p::BST_UNCHECKED);
  p::CheckDlgButton(dialog, kSettingsThirdHeight, third_height ? p::BST_CHECKED : p::BST_UNCHECKED);
  p::CheckDlgButton(dialog, kSettingsXEqualsY, same_scales ? p::BST_CHECKED : p::BST_UNCHECKED);
  // A field whose value follows from another is disabled for as long as its box is checked.
  Enable(dialog, kSettingsSpacing, !third_height);
  Enable(dialog, kSettingsWidth, !width_is_height);
  Enable(dialog, kSettingsYScale, !same_scales);

  ShowTextSizes(dialog, *s);
  // Cancel puts back exactly what is here now.
  st.saved = Saved{s->ActiveColor, s->ActiveStyle,   s->ActiveWeight,  s->ActiveLevel,
                   s->ActiveJustification, s->ActiveFont, s->ActiveAngle, s->ActiveHeight,
                   s->ActiveWidth,  s->ActiveSpacing, s->ActiveXScale,  s->ActiveYScale};

  LevelGridStates& states = LevelGridState();
  // The dialog works on this copy of the level display, and Ok writes it back. The record's mark
  // is lowered to selected so that the active level can be marked afresh below.
  for (size_t n = 0; n < states.size(); ++n) states[n] = r->LevelDisplay[n] == kCellMarked ? kCellSelected : r->LevelDisplay[n];
  // Rows are added in numeric order so that the row index equals the value. This needs lists
  // without sorting: a sorted weight list would put "10" before "2".
  for (int n = 0; n < kStyles; ++n) {
    const std::string row = std::to_string(n);
    p::SendDlgItemMessage(dialog, kSettingsStyle, p::CB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(row.c_str()));
  }
  for (int n = 0; n < kWeights; ++n) {
    const std::string row = std::to_string(n);
    p::SendDlgItemMessage(dialog, kSettingsWeight, p::CB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(row.c_str()));
  }
  // Must follow the filling of the two lists, since a row can be selected only once it exists.
  ShowActiveSymbology(dialog, r);

  const UserOptions& options = OptionsOf(r);
  if (options.RedlineSameLevel) {
    Enable(dialog, kSettingsLevel, true);
  } else {
    Enable(dialog, kSettingsLevel, false);
    st.levels_locked = true;
    // Text without a number, or a number outside 1 to 63, gives level 1: both "0" and "70" end as
    // 1. The level is stored in the settings right away, but the saved values were taken earlier,
    // so Cancel still returns to the former level.
    const int level = std::atoi(options.RedlineLevel.c_str());
    s->ActiveLevel = level < 1 || level > 63 ? 1 : level;
  }
  // The level indexes the grid states, so a stored level outside the grid is left unmarked. There
  // is no redraw here; the first WM_PAINT draws the grid.
  if (s->ActiveLevel >= 1 && s->ActiveLevel <= 63) MarkActiveLevel(dialog, s->ActiveLevel, false);
  ShowOthers(dialog, *s);

  TranslateDialogTexts(dialog);
  // Paired with RestoreSubclassedControls in Close, which must be given the same tag.
  SubclassEditsAndButtons(dialog, kSettingsOwnerTag);
}

void Refresh(p::Window dialog) {
  InstanceRecord* r = Record();
  FileSettings* s = r ? r->Settings : nullptr;
  if (!s) return;
  SettingsDialogState& st = State();
  // While this is raised, Show leaves the focused edit the user typed into alone, so a command's
  // refresh does not replace half-typed text. There must be no return before it is lowered again.
  ++st.refreshing;
  ShowActiveSymbology(dialog, r);
  ShowTextSizes(dialog, *s);
  ShowOthers(dialog, *s);
  // OK takes the active level from the grid: a level a command set is marked there too.
  if (!st.levels_locked && s->ActiveLevel >= 1 && s->ActiveLevel <= 63) MarkActiveLevel(dialog, s->ActiveLevel, true);
  st.justification_cell = JustificationCellOfCode(s->ActiveJustification);
  RedrawJustifications(dialog);
  ShowSample(dialog, s->ActiveColor);
  --st.refreshing;
}

void RefreshText(p::Window dialog) {
  FileSettings* s = Settings();
  if (!s) return;
  SettingsDialogState& st = State();
  ++st.refreshing;
  ShowTextSizes(dialog, *s);
  ShowAngle(dialog, *s);
  --st.refreshing;
}

// The slot may hold a handle whose window is gone, so it is tested before use; an empty window
// means that no dialog is open.
p::Window OpenSettingsWindow() {
  const p::Window w = ModelessSlotWindow(kSlotSettings);
  return w && p::IsWindow(w) ? w : p::Window();
}

void ApplyColour(p::Window dialog, FileSettings& s, int colour) {
  // Numbers outside the range go to its nearest end: 300 is stored as 255 and -1 as 0. The edit
  // keeps the typed text, while the "Color #" text shows the stored number.
  s.ActiveColor = colour < 0 ? 0 : colour > 255 ? 255 : colour;
  ShowColorNumber(dialog, s.ActiveColor);
  ShowSample(dialog, s.ActiveColor);
  Announce();
}

void HeightTyped(p::Window dialog, FileSettings& s) {
  const double height = ReadDistance(dialog, kSettingsHeight, s);
  if (height > 0) s.ActiveHeight = height;
  if (Checked(dialog, kSettingsWidthEqualsHeight)) {
    // The width edit follows the typed height even when that is refused. Show keeps the notice
    // this causes from reaching WidthTyped, so the width is stored only by the check below.
    ShowDistance(dialog, kSettingsWidth, s, height);
    if (height > 0 && height * kTextSizeFactor + 0.5 < kLongestSize) {
      s.ActiveWidth = height;
      Show(dialog, kSettingsMessage, "");
    } else {
      Show(dialog, kSettingsMessage, ResourceText(kInvalidHeightString));
    }
  }
  if (Checked(dialog, kSettingsThirdHeight)) {
    s.ActiveSpacing = height / 3;
    ShowDistance(dialog, kSettingsSpacing, s, s.ActiveSpacing);
  }
  Announce();
}

void WidthTyped(p::Window dialog, FileSettings& s) {
  const double width = ReadDistance(dialog, kSettingsWidth, s);
  // A width that is not positive, such as an edit just emptied, leaves the last good width stored
  // and shows the message until a good one is typed.
  if (width > 0) {
    s.ActiveWidth = width;
    Show(dialog, kSettingsMessage, "");
  } else {
    Show(dialog, kSettingsMessage, ResourceText(kInvalidWidthString));
  }
  Announce();
}

void LevelTyped(p::Window dialog, FileSettings& s) {
  const int level = ReadInteger(dialog, kSettingsLevel);
  // Brought into the range MarkActiveLevel needs: 0 or an empty edit gives 1, and 99 gives 63. The
  // edit itself is not rewritten, so the user can go on typing.
  s.ActiveLevel = level < 1 ? 1 : level > 63 ? 63 : level;
  MarkActiveLevel(dialog, s.ActiveLevel, true);
}

void XScaleTyped(p::Window dialog, FileSettings& s) {
  s.ActiveXScale = ReadReal(dialog, kSettingsXScale);
  if (Checked(dialog, kSettingsXEqualsY)) {
    // Compared before Y is assigned, so the Y edit is rewritten only when the value changes. The
    // text is copied as typed, not formatted, so both edits show the same digits.
    if (s.ActiveXScale != s.ActiveYScale) Show(dialog, kSettingsYScale, TextOf(dialog, kSettingsXScale));
    s.ActiveYScale = s.ActiveXScale;
  }
  Announce();
}

// The other values were stored while the user worked; what remains is the level grid. Its marked
// cell gives the active level, and with no cell marked the level stays as it is.
void Ok() {
  InstanceRecord* r = Record();
  if (r && r->Settings) {
    const LevelGridStates& states = LevelGridState();
    for (int n = 1; n < 64; ++n) {
      r->LevelDisplay[static_cast<size_t>(n)] = static_cast<uint8_t>(states[static_cast<size_t>(n)]);
      if (states[static_cast<size_t>(n)] == kCellMarked) r->Settings->ActiveLevel = n;
    }
    // Only a design of the older generation open for writing has a header the settings go to.
    const bool v7 = r->MasterKind == kKindDgn2d || r->MasterKind == kKindDgn3d;
    // Comes after the loop, so the active level taken from the grid is already in the settings.
    if (v7 && r->OpenMode == kFileModeReadWrite) FileDesign(State().instance);
  }
}

void Cancel() {
  FileSettings* s = Settings();
  if (!s) return;
  // Level cells toggled in the grid need no undoing here, as they were never written to the
  // record.
  const Saved& k = State().saved;
  s->ActiveColor = k.colour;
  s->ActiveStyle = k.style;
  s->ActiveWeight = k.weight;
  s->ActiveAngle = k.angle;
  s->ActiveLevel = k.level;
  s->ActiveHeight = k.height;
  s->ActiveWidth = k.width;
  s->ActiveSpacing = k.spacing;
  s->ActiveJustification = k.justification;
  s->ActiveFont = k.font;
  s->ActiveXScale = k.x_scale;
  s->ActiveYScale = k.y_scale;
}

void Close(p::Window dialog) {
  // The controls get their own procedures back while they still exist. The slot is emptied before
  // the window is destroyed, so a refresh asked for during destruction finds no dialog; a slot
  // that holds another window is left alone.
  RestoreSubclassedControls(kSettingsOwnerTag);
  p::Window& slot = ModelessSlotWindow(kSlotSettings);
  if (slot == dialog) slot = p::Window();
  p::DestroyWindow(dialog);
}

p::LRESULT Command(p::Window dialog, int id) {
  SettingsDialogState& st = State();
  FileSettings* sp = Settings();
  // Handled before the checks below, so the dialog can be closed even when its file has no
  // settings.
  if (id == kSettingsOk || id == p::IDCANCEL) {
    if (id == kSettingsOk) Ok();
    else Cancel();
    Close(dialog);
    return 1;
  }
  // Notices caused by the dialog's own writing end here, before they can be stored or counted as
  // typing.
  if (!sp || st.filling) return 0;
  // Only edits are remembered; clicking a box or choosing from a list leaves the last typed field
  // as it was.
  if (p::GetClassName(p::GetDlgItem(dialog, id)) == p::kEditClass) st.typed = id;
  FileSettings& s = *sp;
  switch (id) {
    case kSettingsWidthEqualsHeight:
      if (Checked(dialog, id)) {
        Enable(dialog, kSettingsWidth, false);
        // The height is read from its edit again and written back formatted, so both edits show
        // the same text.
        const double height = ReadDistance(dialog, kSettingsHeight, s);
        s.ActiveHeight = height;
        ShowDistance(dialog, kSettingsHeight, s, height);
        ShowDistance(dialog, kSettingsWidth, s, height);
        s.ActiveWidth = height;
        Announce();
      } else {
        // Unchecking only opens the field again; the width keeps the value it had. The two boxes
        // below work the same way.
        Enable(dialog, kSettingsWidth, true);
      }
      return 1;
    case kSettingsXEqualsY:
      if (Checked(dialog, id)) {
        Enable(dialog, kSettingsYScale, false);
        // Y takes the stored X with full precision; only the text in the edit is cut to four
        // decimals.
        s.ActiveYScale = s.ActiveXScale;
        Show(dialog, kSettingsYScale, FormatFixedPoint(s.ActiveYScale, kScaleDecimals));
        Announce();
      } else {
        Enable(dialog, kSettingsYScale, true);
      }
      return 1;
    case kSettingsThirdHeight:
      if (Checked(dialog, id)) {
        Enable(dialog, kSettingsSpacing, false);
        const double height = ReadDistance(dialog, kSettingsHeight, s);
        s.ActiveHeight = height;
        // A height of 900 units gives a spacing of 300.
        s.ActiveSpacing = height / 3;
        ShowDistance(dialog, kSettingsSpacing, s, s.ActiveSpacing);
        Announce();
      } else {
        Enable(dialog, kSettingsSpacing, true);
      }
      return 1;
    case kSettingsStyle: {
      // The list answers -1 when no row is selected; the stored style then stays. The weight below
      // is treated alike.
      const auto row = p::SendDlgItemMessage(dialog, id, p::CB_GETCURSEL, 0, 0);
      if (row >= 0) s.ActiveStyle = static_cast<int32_t>(row);
      return 1;
    }
    case kSettingsWeight: {
      const auto row = p::SendDlgItemMessage(dialog, id, p::CB_GETCURSEL, 0, 0);
      if (row >= 0) s.ActiveWeight = static_cast<int32_t>(row);
      return 1;
    }
    case kSettingsSpacing:
      s.ActiveSpacing = ReadDistance(dialog, id, s);
      Announce();
      return 1;
    case kSettingsHeight: HeightTyped(dialog, s); return 1;
    case kSettingsWidth: WidthTyped(dialog, s); return 1;
    case kSettingsColor: ApplyColour(dialog, s, ReadInteger(dialog, id)); return 1;
    case kSettingsLevel: LevelTyped(dialog, s); return 1;
    case kSettingsXScale: XScaleTyped(dialog, s); return 1;
    case kSettingsYScale:
      s.ActiveYScale = ReadReal(dialog, id);
      Announce();
      return 1;
    case kSettingsAngle:
      s.ActiveAngle = ReadReal(dialog, id);
      Announce();
      return 1;
    case kSettingsFont:
      s.ActiveFont = ReadInteger(dialog, id);
      Announce();
      return 1;
    default: return 0;
  }
}

void Paint(p::Window dialog) {
  const SettingsDialogState& st = State();
  InstanceRecord* r = Record();
  p::PaintStruct ps;
  if (const p::DcHandle dc = p::BeginPaint(dialog, &ps)) {
    p::Rect client;
    p::GetClientRect(dialog, &client);
    // The background goes first, since the grids are drawn over it. The brush is created for each
    // paint and must be deleted each time.
    const p::BrushHandle face = p::CreateSolidBrush(p::GetSysColor(p::COLOR_BTNFACE));
    p::FillRect(dc, client, face);
    p::DeleteObject(face);
    const Grid& c = st.colours;
    DrawColorTableGrid(dc, r, c.cell_width, c.cell_height, c.left, c.top);
    const Grid& l = st.levels;
    DrawLevelGrid(dc, LevelGridState(), l.cell_width, l.cell_height, l.left, l.top);
    DrawJustifications(dc);
    p::EndPaint(dialog, ps);
  }
  // Drawn after the fill, which would otherwise cover it. ShowColorSample takes the window and not
  // the paint's device context, so it stands outside BeginPaint and EndPaint.
  if (r && r->Settings) ShowSample(dialog, r->Settings->ActiveColor);
}

void ButtonDown(p::Window dialog, p::LPARAM lParam) {
  SettingsDialogState& st = State();
  FileSettings* s = Settings();
  st.button_down = true;
  if (!s) return;
  const int x = p::LParamX(lParam), y = p::LParamY(lParam);
  const Grid& c = st.colours;
  // The grids are tried in turn: colours, levels, justifications. A hit on a colour ends the
  // click.
  const int colour = HitTestColorGrid(x, y, c.cell_width, c.cell_height, c.left, c.top);
  if (colour >= 0) {
    // Show suppresses the edit's notice, so the colour is applied explicitly, and only once.
    Show(dialog, kSettingsColor, std::to_string(colour));
    ApplyColour(dialog, *s, colour);
    return;
  }
  const Grid& l = st.levels;
  if (!st.levels_locked) {
    const int level = HitTestLevelGrid(x, y, l.cell_width, l.cell_height, l.left, l.top);
    if (level > 0) {
      ToggleLevelCell(dialog, level, l.cell_width, l.cell_height, l.left, l.top);
      // Remembered so that the first mouse move within this cell does not toggle it back.
      st.last_dragged = level;
    }
  }
  const Grid& j = st.justifications;
  const int cell = HitTestJustificationGrid(x, y, j.cell_width, j.cell_height, j.left, j.top);
  if (cell >= 0) {
    // Set before the redraw, which reads it to find the cell to highlight.
    st.justification_cell = cell;
    RedrawJustifications(dialog);
    s->ActiveJustification = JustificationCodeOfCell(cell);
  }
}

void Motion(p::Window dialog, p::LPARAM lParam) {
  SettingsDialogState& st = State();
  const int x = p::LParamX(lParam), y = p::LParamY(lParam);
  const Grid& c = st.colours;
  const int colour = HitTestColorGrid(x, y, c.cell_width, c.cell_height, c.left, c.top);
  // Moving over the colour grid changes just the number shown; the active colour changes on a
  // click.
  if (colour >= 0) {
    ShowColorNumber(dialog, colour);
    return;
  }
  if (!st.button_down || st.levels_locked) return;
  const Grid& l = st.levels;
  const int level = HitTestLevelGrid(x, y, l.cell_width, l.cell_height, l.left, l.top);
  // Dragging toggles a cell when it is entered. Going from 5 to 6 and back toggles 5 again,
  // because 6 was then the last one.
  if (level > 0 && level != st.last_dragged) {
    ToggleLevelCell(dialog, level, l.cell_width, l.cell_height, l.left, l.top);
    st.last_dragged = level;
  }
}

void DoubleClick(p::Window dialog, p::LPARAM lParam) {
  SettingsDialogState& st = State();
  FileSettings* s = Settings();
  if (!s || st.levels_locked) return;
  const Grid& l = st.levels;
  const int level = HitTestLevelGrid(p::LParamX(lParam), p::LParamY(lParam), l.cell_width, l.cell_height, l.left, l.top);
  if (level <= 0) return;
  s->ActiveLevel = level;
  // The first click of a double click has already toggled this cell; marking it overrides that, so
  // the level ends as the active one either way.
  MarkActiveLevel(dialog, level, true);
  Show(dialog, kSettingsLevel, std::to_string(level));
}

}  // namespace

void ShowActiveSymbology(p::Window dialog, InstanceRecord* record) {
  if (!record || !record->Settings) return;
  const FileSettings& s = *record->Settings;
  Show(dialog, kSettingsColor, std::to_string(s.ActiveColor));
  ShowColorNumber(dialog, s.ActiveColor);
  // Show raises the counter itself, but these two messages bypass it, so it is raised by hand
  // around them.
  ++State().filling;
  p::SendDlgItemMessage(dialog, kSettingsStyle, p::CB_SETCURSEL, static_cast<p::WPARAM>(s.ActiveStyle), 0);
  p::SendDlgItemMessage(dialog, kSettingsWeight, p::CB_SETCURSEL, static_cast<p::WPARAM>(s.ActiveWeight), 0);
  --State().filling;
}

void RefreshSettingsDialog() {
  // Sent, so the controls show the new values before the calling command goes on.
  if (const p::Window w = OpenSettingsWindow()) p::SendMessage(w, kMsgRefreshSettings, 0, 0);
}

void PostTextSettingsRefresh() {
  // Posted, so the caller goes on at once and the fields change when the dialog's message loop
  // gets there.
  if (const p::Window w = OpenSettingsWindow()) p::PostMessage(w, kMsgRefreshTextSettings, 0, 0);
}

p::LRESULT SettingsDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  switch (message) {
    case p::WM_INITDIALOG:
      // The request pointer is read only during this call, so it need not outlive it.
      Initialise(dialog, reinterpret_cast<const DialogRequest*>(lParam));
      return 1;
    case p::WM_PAINT: Paint(dialog); return 1;
    // Only the control's number is passed on, not the kind of notice. Gaining or losing focus may
    // therefore run a case too, so the cases must bear being repeated.
    case p::WM_COMMAND: return Command(dialog, p::LowWord(wParam));
    // Here wParam is the control's number itself, with no notification code in its upper half.
    case kMsgButtonEnter: return Command(dialog, static_cast<int>(wParam));
    case kMsgRefreshSettings: Refresh(dialog); return 1;
    case kMsgRefreshTextSettings: RefreshText(dialog); return 1;
    case p::WM_LBUTTONDOWN: ButtonDown(dialog, lParam); return 1;
    case p::WM_MOUSEMOVE: Motion(dialog, lParam); return 1;
    case p::WM_LBUTTONUP: State().button_down = false; return 1;
    case p::WM_LBUTTONDBLCLK: DoubleClick(dialog, lParam); return 1;
    default: return 0;
  }
}

}  // namespace krt
