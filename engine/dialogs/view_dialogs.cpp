// The view attributes, saved views, view rotation, grid and locks dialogs.
#include "engine/dialogs/view_dialogs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/saved_views.h"
#include "engine/core/string_table.h"
#include "engine/core/view_switches.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/precision_input.h"
#include "engine/display/display_small_ops.h"
#include "engine/display/view_record.h"
#include "engine/formats/dwg_document.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/host_requests.h"

namespace krt {

namespace p = platform;

namespace {

// Runs five modeless dialogs that show and change an instance's view flags, saved views, view
// rotation, grid and locks. Each dialog procedure copies the instance number and view window from
// its request at WM_INITDIALOG into one shared static record, and later messages look up the file
// settings and current view afresh from that number. Attributes, rotation and grid are written
// when Apply is pressed and then redraw the view, while the locks are stored as each control
// reports a change. Closing through Cancel empties the kept words and the dialog's slot before the
// window is destroyed.
constexpr double kDegreesPerRadian = 57.29577951308232;
// The tags tell the two dialogs' subclassed controls apart; a dialog has to restore with the same
// tag it subclassed with.
constexpr int kViewRotationTag = 7;
constexpr int kGridTag = 4;

// The request's words each dialog keeps while it is open: the instance and its view window.
struct OpenDialog {
  int instance = -1;
  p::Window view;
};

// There is one entry per dialog kind, so a second dialog of the same kind would take over the
// first one's instance and view.
struct ViewDialogsState {
  OpenDialog attributes, saved, rotation, grid, locks;
  // Zero-based row of the saved views list, -1 while nothing is chosen; attaching is refused below
  // 0.
  int saved_row = -1;
  bool filling = false;  // the dialog's own texts going in are no edits
};

ViewDialogsState& State() {
  static ViewDialogsState state;
  return state;
}

// Only the two words are copied, so the request is not needed once WM_INITDIALOG returns. Without
// a request the instance becomes -1 and the view window is empty.
void Keep(OpenDialog& d, p::LPARAM lParam) {
  const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
  d.instance = request ? request->Instance : -1;
  d.view = request ? request->Parent : p::Window();
}

// The record is looked up at each use instead of being kept as a pointer, so callers have to test
// for null every time.
InstanceRecord* RecordOf(const OpenDialog& d) { return GetInstanceRecord(d.instance); }
FileSettings* SettingsOf(const OpenDialog& d) {
  InstanceRecord* r = RecordOf(d);
  return r ? r->Settings : nullptr;
}
int KindOf(const OpenDialog& d) {
  InstanceRecord* r = RecordOf(d);
  return r ? r->MasterKind : 0;
}
ViewRecord* CurrentView(const OpenDialog& d) {
  InstanceRecord* r = RecordOf(d);
  // The range is tested before the cast, since a negative index would turn into a huge unsigned
  // one. A slot in range can still hold no view, so null is a normal answer here too.
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// What every Apply ends with: the view drawn again and its window repainted.
void RedrawView(const OpenDialog& d) {
  RequestViewUpdate(d.instance, kUpdateInvalidate);
  if (d.view) p::InvalidateRect(d.view, nullptr, true);
}

void Close(p::Window dialog, ModelessSlot slot, OpenDialog& d) {
  p::Window& w = ModelessSlotWindow(slot);
  // The slot is emptied only if it still names this dialog, so another window registered there in
  // the meantime keeps its place.
  if (w == dialog) w = p::Window();
  // The kept words are reset before the window goes: a WM_DESTROY sent by the next call already
  // finds instance -1. The parameter refers to the shared record itself, so the caller's reference
  // is reset as well.
  d = OpenDialog{};
  p::DestroyWindow(dialog);
}

bool Checked(p::Window dialog, int id) { return p::IsDlgButtonChecked(dialog, id) == p::BST_CHECKED; }
void Check(p::Window dialog, int id, bool on) { p::CheckDlgButton(dialog, id, on ? p::BST_CHECKED : p::BST_UNCHECKED); }

// A number as the dialogs read it: what strtod takes from the front, 0 for anything else.
double NumberOf(p::Window dialog, int id, size_t chars) {
  // Text after the number is ignored, so "45.5 deg" gives 45.5. Exponents are taken too: "1e2"
  // gives 100.
  return std::strtod(p::GetDlgItemText(dialog, id, chars + 1).c_str(), nullptr);
}

// Setting an edit's text makes it notify the dialog as if the user had typed. The flag is up for
// the length of the call so that LocksCommand does not store the formatted text back over the
// value it came from. The former state is put back, not simply cleared, so nested use keeps the
// flag up.
void ShowText(p::Window dialog, int id, const std::string& text) {
  ViewDialogsState& st = State();
  const bool was = st.filling;
  st.filling = true;
  p::SetDlgItemText(dialog, id, text);
  st.filling = was;
}

// ---- View attributes -----------------------------------------------------------------------

struct AttributeBox {
  int id;
  // 1 selects the view's Flags1; any other value selects Flags2.
  int word;  // 1 or 2
  uint32_t bit;
  bool inverted;  // checked when the bit is clear
};
constexpr AttributeBox kAttributeBoxes[] = {
    {1002, 1, view_flag::kAreaFill, false},       {1003, 1, view_flag::kWeights, false},
    {1004, 1, view_flag::kGrid, false},           {1005, 1, view_flag::kPatterns, false},
    {1006, 1, view_flag::kLevelSymbology, false}, {1007, 1, view_flag::kTextNodes, false},
    {1008, 1, view_flag::kConstruction, false},   {1009, 1, view_flag::kEnterData, false},
    {1010, 2, view_flag::kTagText, true},         {1011, 2, view_flag::kUserLineStyles, true}};
constexpr int kAttributesApply = 1000, kAttributesClose = 1001;

void ShowAttributes(p::Window dialog, const ViewRecord& v) {
  for (const AttributeBox& b : kAttributeBoxes) {
    const bool set = ((b.word == 1 ? v.Flags1 : v.Flags2) & b.bit) != 0;
    // Comparing with the inverted mark flips the box where needed: a clear kTagText bit gives
    // false != true, so its box is checked, while a clear kGrid bit gives false != false and stays
    // unchecked.
    Check(dialog, b.id, set != b.inverted);
  }
}

void ApplyAttributes(p::Window dialog, ViewRecord& v) {
  for (const AttributeBox& b : kAttributeBoxes) {
    uint32_t& word = b.word == 1 ? v.Flags1 : v.Flags2;
    // The same comparison as in ShowAttributes run backwards, so showing and applying without a
    // change leaves the flags as they were. Bits that are not in the table are not touched.
    if (Checked(dialog, b.id) != b.inverted) word |= b.bit;
    else word &= ~b.bit;
  }
}

// ---- Saved views ----------------------------------------------------------------------------

constexpr int kSavedCount = 203, kSavedList = 205, kSavedAttach = 210, kSavedCancel = 212;
constexpr int kSavedNamePixels = 70;

// Null for anything but a drawing, which is how the saved view code picks between the drawing's
// own views and the design's.
DwgDocument* DrawingOf(const OpenDialog& d) { return KindOf(d) == kKindDwg ? MasterDrawing(d.instance) : nullptr; }

int SavedViewCount(const OpenDialog& d) {
  if (KindOf(d) == kKindDwg) {
    DwgDocument* doc = DrawingOf(d);
    return doc ? doc->GetViewCount() : 0;
  }
  int32_t count = 0;
  // Index 0 with no text buffers asks for the number of views, which comes back through the
  // position argument; the views themselves are numbered from 1. The count stays 0 if the call
  // leaves it alone.
  GetSavedView(d.instance, nullptr, nullptr, &count, 0);
  return count;
}

std::string CountText(int count) {
  if (count == 0) return "No Saved Views attached";
  if (count == 1) return "1 Saved View";
  char text[40];
  // The longest int takes 11 characters and the words 12, so the text and its terminator fit in
  // the 40.
  std::snprintf(text, sizeof text, "%ld Saved Views", static_cast<long>(count));
  return text;
}

void FillSavedViews(p::Window dialog, const OpenDialog& d, int count) {
  const p::Window list = p::GetDlgItem(dialog, kSavedList);
  for (int n = 0; n < count; ++n) {
    std::string row;
    if (DwgDocument* doc = DrawingOf(d)) {
      char name[256] = {};
      if (doc->GetViewName(n, name, sizeof name) != 0) continue;
      row = name;
    } else {
      char description[31] = {}, name[8] = {};
      int32_t position = 0;
      GetSavedView(d.instance, description, name, &position, n + 1);
      // The lengths are bounded by the buffers less their terminator, 7 of 8 and 30 of 31, so a
      // field that fills its buffer is still cut inside it.
      row = std::string(name, strnlen(name, 7));
      // The name is padded by its width in the list's font, not by character count, so that the
      // descriptions start in one column under a proportional font.
      PadTextToWidth(list, row, kSavedNamePixels);
      row += std::string(description, strnlen(description, 30));
    }
    p::SendMessage(list, p::LB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(row.c_str()));
  }
}

void AttachSavedView(const OpenDialog& d, int row) {
  // A drawing takes the zero-based row, a design the one-based view number: the third row is 2 for
  // the first and 3 for the second. For a design the view window does the work, and since the
  // message is sent and not posted, it has been handled before the redraw is requested.
  if (DwgDocument* doc = DrawingOf(d)) doc->ApplyView(row);
  else if (d.view) p::SendMessage(d.view, p::WM_USER + kApplySavedView, static_cast<p::WPARAM>(row + 1), d.instance);
  RedrawView(d);
}

// ---- View rotation ----------------------------------------------------------------------------

constexpr int kRotX = 101, kRotY = 102, kRotZ = 103, kRotApply = 104, kOrientationList = 10586;
constexpr int kRotationChars = 30;
constexpr int kTopString = 9924, kLastOrientationString = 9931;

struct Orientation {
  int code;
  double x, z;
};
// The order has to match the resource strings from kTopString to kLastOrientationString, eight of
// each, because the combo box row indexes this table directly. The y angle is 0 in every row. The
// last two rows share code 7 and differ only in the sign of z.
constexpr Orientation kOrientations[] = {{1, 0, 0},        {2, 180, 0},      {5, -90, 0},
                                         {6, -90, 180},    {4, -90, 90},     {3, -90, -90},
                                         {7, -54.735, 45}, {7, -54.735, -45}};

// The V8 3D kind turns like the 3D design it stands for.
bool RotatesIn3d(int kind) { return kind == kKindDgn3d || kind == kKindDwg || kind == kKindV8_3d; }

// One full turn is added at most once: -90 becomes 270 and -54.735 becomes 305.265, but -400
// becomes -40 and 400 stays 400.
double FromBelowZero(double degrees) { return degrees < 0 ? degrees + 360.0 : degrees; }

void ShowAngles(p::Window dialog, double x, double y, double z) {
  ShowText(dialog, kRotX, FormatFixedPoint(FromBelowZero(x), 3));
  ShowText(dialog, kRotY, FormatFixedPoint(FromBelowZero(y), 3));
  ShowText(dialog, kRotZ, FormatFixedPoint(FromBelowZero(z), 3));
}

void ChooseOrientation(p::Window dialog, const OpenDialog& d) {
  const auto row = static_cast<int>(p::SendDlgItemMessage(dialog, kOrientationList, p::CB_GETCURSEL, 0, 0));
  // With nothing selected the combo box answers -1, which must not reach the table.
  if (row < 0 || row >= static_cast<int>(std::size(kOrientations))) return;
  const Orientation& o = kOrientations[row];
  // The view's code is stored as soon as a row is picked, whereas the rotation waits for Apply;
  // here the angles only go into the edits.
  if (ViewRecord* v = CurrentView(d)) v->StandardViewKind = o.code;
  ShowAngles(dialog, o.x, 0, o.z);
}

void ApplyRotation(p::Window dialog, const OpenDialog& d) {
  const double x = FromBelowZero(NumberOf(dialog, kRotX, kRotationChars));
  const double y = FromBelowZero(NumberOf(dialog, kRotY, kRotationChars));
  const double z = FromBelowZero(NumberOf(dialog, kRotZ, kRotationChars));
  const int kind = KindOf(d);
  // In 3D the three angles become the current view's matrix; a 2D design keeps just the z angle,
  // in the instance record. For any other kind nothing is stored, though the message and the
  // redraw still follow.
  if (RotatesIn3d(kind)) {
    if (ViewRecord* v = CurrentView(d)) v->Rotation = RotationFromAngles(x, y, z);
  } else if (kind == kKindDgn2d) {
    if (InstanceRecord* r = RecordOf(d)) r->ViewAngle2d = z;
  }
  // Sent after the new rotation is stored, so the window's handler already sees it.
  if (d.view) p::SendMessage(d.view, p::WM_USER + kViewRotationChanged, 0, d.instance);
  RedrawView(d);
}

// ---- Grid ---------------------------------------------------------------------------------------

constexpr int kGridPerRef = 1009, kGridUnits = 1010, kGridDisplay = 1011, kGridLockBox = 1012, kGridApply = 10234;
constexpr int kGridUnitChars = 39;

WorkingUnits UnitsOf(const OpenDialog& d) {
  InstanceRecord* r = RecordOf(d);
  // Default units stand in when the instance or its settings are gone, so callers need no null
  // test.
  return r && r->Settings ? WorkingUnitsOfFile(*r->Settings, r->MasterKind) : WorkingUnits{};
}

void ShowGrid(p::Window dialog, const OpenDialog& d) {
  FileSettings* s = SettingsOf(d);
  if (!s) return;
  Check(dialog, kGridLockBox, s->GridLock != 0);
  const ViewRecord* v = CurrentView(d);
  // The grid's display is a flag of the current view, while the lock, spacing and reference belong
  // to the file. Without a current view the box is shown unchecked.
  Check(dialog, kGridDisplay, v && (v->Flags1 & view_flag::kGrid));
  ShowText(dialog, kGridUnits, FormatDistance(UnitsOf(d), s->GridMasterUnits, kDistanceColon));
  char per_ref[16];
  std::snprintf(per_ref, sizeof per_ref, "%d", static_cast<int>(s->GridReference));
  ShowText(dialog, kGridPerRef, per_ref);
}

void ApplyGrid(p::Window dialog, const OpenDialog& d) {
  FileSettings* s = SettingsOf(d);
  if (!s) return;
  const double uors = ParseWorkingUnits(UnitsOf(d), p::GetDlgItemText(dialog, kGridUnits, kGridUnitChars + 1));
  // A distance past what a grid word holds keeps the word as it was rather than wrapping it.
  if (std::isfinite(uors) && std::fabs(uors) < 2147483648.0) s->GridMasterUnits = static_cast<int32_t>(std::trunc(uors));
  const long per_ref = std::strtol(p::GetDlgItemText(dialog, kGridPerRef, 16).c_str(), nullptr, 10);
  // Clamped to what 16 bits hold: "-5" and text without a number give 0, "40000" gives 32767.
  // Input too long for strtol saturates there and ends at the same two limits.
  s->GridReference = static_cast<int16_t>(per_ref <= 0 ? 0 : std::min<long>(per_ref, 32767));
  s->GridLock = Checked(dialog, kGridLockBox) ? 1 : 0;
  if (ViewRecord* v = CurrentView(d)) {
    if (Checked(dialog, kGridDisplay)) v->Flags1 |= view_flag::kGrid;
    else v->Flags1 &= ~view_flag::kGrid;
  }
  RedrawView(d);
}

// ---- Locks ---------------------------------------------------------------------------------------

constexpr int kAxisLockBox = 1103, kIncrement = 1106, kStartAngle = 1107;
constexpr int kLockAngleChars = 62;
// Row for row the partner of kSnapModeOfRow: the string at a position names the mode at the same
// position there. A new mode needs an entry in both, at the same place.
constexpr int kSnapStrings[] = {36639, 36640, 36641, 36642, 36643, 36645};
constexpr int kSnapModeOfRow[] = {4, 2, 1, 3, 5, 0};

void ShowLocks(p::Window dialog, const OpenDialog& d) {
  FileSettings* s = SettingsOf(d);
  // The list is filled even without settings; only the selection and the values need the file.
  FillSnapModeList(dialog, 0);
  if (!s) return;
  ShowSnapMode(dialog, s->LocatedElement.SnapMode, 0);
  Check(dialog, kGridLockBox, s->GridLock != 0);
  Check(dialog, kAxisLockBox, s->AxisLock != 0);
  ShowText(dialog, kStartAngle, FormatFixedPoint(s->ActiveAxisStartAngle, 4));
  ShowText(dialog, kIncrement, FormatFixedPoint(s->ActiveAxisIncrementAngle, 4));
}

// Answers whether the control belongs to this dialog, not whether something was stored: a known
// control without file settings still returns true. No redraw is requested for any of these
// changes.
bool LocksCommand(p::Window dialog, const OpenDialog& d, int id, int code) {
  FileSettings* s = SettingsOf(d);
  switch (id) {
    case kGridLockBox:
      if (s) s->GridLock = Checked(dialog, id) ? 1 : 0;
      return true;
    case kAxisLockBox:
      if (s) s->AxisLock = Checked(dialog, id) ? 1 : 0;
      return true;
    case kSnapModeList: {
      // LBN_DBLCLK has the same value as the combo box's own double-click code, so both kinds of
      // choice pass. Other notifications count as handled but store nothing.
      if (code != p::CBN_SELCHANGE && code != p::LBN_DBLCLK) return true;
      const int mode =
          SnapModeOfRow(static_cast<int>(p::SendDlgItemMessage(dialog, kSnapModeList, p::CB_GETCURSEL, 0, 0)));
      if (s && mode >= 0) s->LocatedElement.SnapMode = mode;
      return true;
    }
    case kStartAngle:
    case kIncrement:
      // The notification code is not looked at, so each message from the edit stores what it reads
      // at that moment, half-typed text included: a lone "-" gives 0. The filling flag keeps out
      // the messages ShowLocks causes.
      if (s && !State().filling)
        (id == kStartAngle ? s->ActiveAxisStartAngle : s->ActiveAxisIncrementAngle) =
            NumberOf(dialog, id, kLockAngleChars);
      return true;
    default: return false;
  }
}

}  // namespace

// Builds the product Rx * Ry * Rz, written out row by row; applied to a column vector it turns
// about z first, then y, then x. For x = -90 and the others 0, the cosine of x is 0 and its sine
// -1, up to rounding, which gives the rows (1, 0, 0), (0, 0, 1) and (0, -1, 0).
RotationMatrix RotationFromAngles(double x_degrees, double y_degrees, double z_degrees) {
  const double x = FromBelowZero(x_degrees) / kDegreesPerRadian;
  const double y = FromBelowZero(y_degrees) / kDegreesPerRadian;
  const double z = FromBelowZero(z_degrees) / kDegreesPerRadian;
  const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
               sz = std::sin(z);
  RotationMatrix m;
  const double rows[9] = {cy * cz,
                          -cy * sz,
                          sy,
                          sx * sy * cz + cx * sz,
                          -sx * sy * sz + cx * cz,
                          -sx * cy,
                          -cx * sy * cz + sx * sz,
                          cx * sy * sz + sx * cz,
                          cx * cy};
  std::copy(rows, rows + 9, m.m);
  return m;
}

// Appends without emptying the list, so call it once for each new dialog. The rows must keep the
// order they are added in, since row numbers are turned into modes by position.
void FillSnapModeList(p::Window dialog, int) {
  for (int id : kSnapStrings) {
    const std::string text = LoadResourceString(id);
    p::SendDlgItemMessage(dialog, kSnapModeList, p::CB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(text.c_str()));
  }
}

// Searches the table for the row of the mode: mode 4 selects row 0 and mode 0 row 5. A mode that
// is not in the table leaves the selection as it is.
void ShowSnapMode(p::Window dialog, int mode, int) {
  for (int row = 0; row < static_cast<int>(std::size(kSnapModeOfRow)); ++row)
    if (kSnapModeOfRow[row] == mode) {
      p::SendDlgItemMessage(dialog, kSnapModeList, p::CB_SETCURSEL, static_cast<p::WPARAM>(row), 0);
      return;
    }
}

// The reverse of ShowSnapMode. The -1 a combo box reports for no selection fails the range test
// and comes back as -1, which LocksCommand does not store.
int SnapModeOfRow(int row) {
  return row >= 0 && row < static_cast<int>(std::size(kSnapModeOfRow)) ? kSnapModeOfRow[row] : -1;
}

p::LRESULT ViewAttributesDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  OpenDialog& d = State().attributes;
  if (message == p::WM_INITDIALOG) {
    Keep(d, lParam);
    if (const ViewRecord* v = CurrentView(d)) ShowAttributes(dialog, *v);
    TranslateDialogTexts(dialog);
    return 1;
  }
  if (message != p::WM_COMMAND) return 0;
  const int id = p::LowWord(wParam);
  if (id == kAttributesApply) {
    // The current view is looked up now, not when the dialog opened, so the boxes go to whichever
    // view is current at this moment.
    if (ViewRecord* v = CurrentView(d)) ApplyAttributes(dialog, *v);
    RedrawView(d);
    return 1;
  }
  if (id == kAttributesClose || id == p::IDCANCEL) {
    Close(dialog, kSlotViewAttributes, d);
    return 1;
  }
  return 0;
}

p::LRESULT SavedViewDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  ViewDialogsState& st = State();
  OpenDialog& d = st.saved;
  if (message == p::WM_INITDIALOG) {
    Keep(d, lParam);
    const int count = SavedViewCount(d);
    p::SetDlgItemText(dialog, kSavedCount, CountText(count));
    st.saved_row = -1;
    if (count > 0) {
      FillSavedViews(dialog, d, count);
      p::SendDlgItemMessage(dialog, kSavedList, p::LB_SETCURSEL, 0, 0);
      // Selecting a row by message sends no LBN_SELCHANGE, so the first row has to be noted here
      // for attaching to work straight away.
      st.saved_row = 0;
    } else {
      TranslateDialogTexts(dialog);
    }
    return 1;
  }
  if (message != p::WM_COMMAND) return 0;
  const int id = p::LowWord(wParam);
  const int code = p::HighWord(wParam);
  if (id == kSavedList) {
    if (code == p::LBN_SELCHANGE)
      st.saved_row = static_cast<int>(p::SendDlgItemMessage(dialog, kSavedList, p::LB_GETCURSEL, 0, 0));
    else if (code == p::LBN_DBLCLK && st.saved_row >= 0)
      RedrawView(d);
    return 1;
  }
  if (id == kSavedAttach) {
    if (st.saved_row >= 0) AttachSavedView(d, st.saved_row);
    return 1;
  }
  if (id == kSavedCancel || id == p::IDCANCEL) {
    Close(dialog, kSlotSavedViews, d);
    return 1;
  }
  return 0;
}

p::LRESULT ViewRotationDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  OpenDialog& d = State().rotation;
  if (message == p::WM_INITDIALOG) {
    Keep(d, lParam);
    const int kind = KindOf(d);
    // Kinds that do not turn in 3D are offered the first string alone, so row 0 with all angles 0
    // is their one choice.
    const int last = RotatesIn3d(kind) ? kLastOrientationString : kTopString;
    for (int id = kTopString; id <= last; ++id) {
      const std::string text = LoadResourceString(id);
      p::SendDlgItemMessage(dialog, kOrientationList, p::CB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(text.c_str()));
    }
    // Selecting by message raises no CBN_SELCHANGE, so ChooseOrientation does not run and the
    // view's own angles are shown below.
    p::SendDlgItemMessage(dialog, kOrientationList, p::CB_SETCURSEL, 0, 0);
    double x = 0, y = 0, z = 0;
    if (const ViewRecord* v = CurrentView(d)) GetRotationAngles(v->Rotation, &x, &y, &z);
    // A 2D design turns about z only, so the x and y edits are disabled; ApplyRotation ignores
    // them for this kind.
    if (kind == kKindDgn2d) {
      p::EnableWindow(p::GetDlgItem(dialog, kRotX), false);
      p::EnableWindow(p::GetDlgItem(dialog, kRotY), false);
    }
    ShowAngles(dialog, x, y, z);
    TranslateDialogTexts(dialog);
    SubclassEditsAndButtons(dialog, kViewRotationTag);
    return 1;
  }
  // Closed with the instance, the dialog lets its controls go all the same.
  if (message == p::WM_DESTROY) {
    // WM_DESTROY reaches a window before its children are destroyed, so the controls still exist
    // to be restored. After Cancel this runs as a second restore, because Close destroys the
    // window.
    RestoreSubclassedControls(kViewRotationTag);
    return 0;
  }
  // Both messages carry the control's id in the low word of wParam, so they share the code below.
  if (message != p::WM_COMMAND && message != kMsgButtonEnter) return 0;
  const int id = p::LowWord(wParam);
  if (id == kOrientationList) {
    if (p::HighWord(wParam) == p::CBN_SELCHANGE) ChooseOrientation(dialog, d);
    return 1;
  }
  if (id == kRotApply) {
    ApplyRotation(dialog, d);
    return 1;
  }
  if (id == p::IDCANCEL) {
    RestoreSubclassedControls(kViewRotationTag);
    Close(dialog, kSlotViewRotation, d);
    return 1;
  }
  return 0;
}

p::LRESULT GridDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  OpenDialog& d = State().grid;
  if (message == p::WM_INITDIALOG) {
    Keep(d, lParam);
    ShowGrid(dialog, d);
    TranslateDialogTexts(dialog);
    SubclassEditsAndButtons(dialog, kGridTag);
    return 1;
  }
  // Covers a dialog destroyed by something other than its Cancel, as in the rotation dialog.
  if (message == p::WM_DESTROY) {
    RestoreSubclassedControls(kGridTag);
    return 0;
  }
  if (message != p::WM_COMMAND && message != kMsgButtonEnter) return 0;
  const int id = p::LowWord(wParam);
  if (id == kGridApply) {
    ApplyGrid(dialog, d);
    return 1;
  }
  if (id == p::IDCANCEL) {
    RestoreSubclassedControls(kGridTag);
    Close(dialog, kSlotGrid, d);
    return 1;
  }
  return 0;
}

p::LRESULT LocksDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  OpenDialog& d = State().locks;
  if (message == p::WM_INITDIALOG) {
    Keep(d, lParam);
    ShowLocks(dialog, d);
    return 1;
  }
  if (message != p::WM_COMMAND) return 0;
  const int id = p::LowWord(wParam);
  if (id == p::IDCANCEL) {
    Close(dialog, kSlotLocks, d);
    return 1;
  }
  // There is no Apply here: each control's message goes straight to the file settings, and an id
  // LocksCommand does not know is reported as unhandled.
  return LocksCommand(dialog, d, id, p::HighWord(wParam)) ? 1 : 0;
}

}  // namespace krt
