/*
 * Runs the modeless dialog in which a user locks parts of the next point: coordinates, deltas,
 * distance and angle. A field is an index into two parallel tables, one of check box ids and one
 * of edit ids, and a checked box means the field is locked. Commands reach the dialog procedure,
 * which checks boxes as the user types or presses Enter and lets UpdatePrecisionInputFields enable
 * or disable the edits that the locks affect. Other code reads and writes fields through the
 * functions at the end, which find the window in its modeless slot and act as if there were none
 * while a PrecisionInputPause exists.
 */
#include "engine/dialogs/precision_input.h"

#include <vector>

#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/tools/tool_engine.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

constexpr int kDistanceString = 4010;

struct PrecisionState {
  int instance = -1;
  p::Window parent;
  // The id of the previous WM_COMMAND, from which Enter finds the field to lock; -1 matches no
  // edit.
  int last_command = -1;
};

// A count, not a flag, so that pauses can nest: the window is available again when the last one
// ends.
int& Pauses() {
  static int pauses = 0;
  return pauses;
}

PrecisionState& State() {
  static PrecisionState state;
  return state;
}

// The instance's file kind and running command, read without making the instance current.
const InstanceRecord* PeekInstance(int instance) {
  // The range test also catches the -1 of a state with no instance, before the cast would turn it
  // into a huge index.
  if (instance < 0 || instance >= kInstanceSlots) return nullptr;
  return GetInstanceTable()[static_cast<size_t>(instance)].get();
}

bool Checked(p::Window dialog, int id) { return p::IsDlgButtonChecked(dialog, id) == p::BST_CHECKED; }
void Uncheck(p::Window dialog, int id) { p::CheckDlgButton(dialog, id, p::BST_UNCHECKED); }

void EnableRange(p::Window dialog, int first, int last, bool on) {
  for (int id = first; id <= last; ++id) {
    if (on) EnableDlgItem(dialog, id);
    else DisableDlgItem(dialog, id);
  }
}

// The rows shown, one under the other, each box beside its edit; then the dialog takes the
// width of static 100 and the height the rows need.
void LayOut(p::Window dialog, uint32_t message) {
  PrecisionState& st = State();
  st.last_command = -1;
  p::Rect edit{};
  p::GetClientRect(p::GetDlgItem(dialog, kPrecFirstEdit), &edit);
  const int h = edit.bottom - edit.top;
  // Edits 15 high give a step of 20 and a first row at 5, so rows stand at 5, 25, 45 and so on.
  const int step = h + h / 3;
  int y = h / 3;
  // An earlier layout may have shown more rows than this one, so all of them are hidden before the
  // chosen ones are placed.
  ShowDlgItemRange(dialog, kPrecFirstCheck, kPrecLastEdit, 0);
  p::SetDlgItemText(dialog, kPrecisionCheckIds[kPrecDistance], LoadResourceString(kDistanceString));
  const InstanceRecord* r = PeekInstance(st.instance);
  // With no instance record this is false, and the rows of a 3D file are shown.
  const bool two_d = r && r->MasterKind == kKindDgn2d;
  std::vector<int> rows;
  // These two messages ask for a bare point, without deltas, distance or angle.
  if (message == p::WM_USER + 3 || message == p::WM_USER + 4) {
    rows = {kPrecX, kPrecY};
    if (!two_d) rows.push_back(kPrecZ);
  } else if (two_d) {
    rows = {kPrecX, kPrecY, kPrecDeltaX, kPrecDeltaY, kPrecDistance, kPrecAngle};
  } else {
    rows = {kPrecX, kPrecY, kPrecZ, kPrecDeltaX, kPrecDeltaY, kPrecDeltaZ, kPrecDistance, kPrecAngle};
  }
  for (int f : rows) {
    PlaceDlgItemAtY(dialog, kPrecisionCheckIds[static_cast<size_t>(f)], y);
    PlaceDlgItemAtY(dialog, kPrecisionEditIds[static_cast<size_t>(f)], y);
    y += step;
  }
  p::Rect width{};
  p::GetClientRect(p::GetDlgItem(dialog, kPrecWidthStatic), &width);
  const int border = p::GetSystemMetrics(p::SM_CYBORDER);
  // y is already one step below the last row. With two rows and a step of 20 it is 45, and the
  // bottom margin adds 6.
  const int height = border + p::GetSystemMetrics(p::SM_CYCAPTION) + border + y + step / 3;
  p::SetWindowPos(dialog, p::Window(), 0, 0, width.right - width.left, height,
                  p::SWP_NOMOVE | p::SWP_NOZORDER | p::SWP_NOACTIVATE);
}

// Typing locks the field typed in: a coordinate clears its delta, a delta its coordinate.
void LockTypedField(p::Window dialog) {
  const p::Window focused = p::GetFocus();
  // Text set by code raises EN_CHANGE as well; with the focus elsewhere it must not lock a field.
  if (p::DialogOf(focused) != dialog) return;
  const auto focus = static_cast<int>(p::GetWindowLong(focused, p::GWL_ID));
  int check = 0, cleared = 0;
  // Edit 4019 checks box 4002 and clears 4008; edit 4025 does the reverse. Edits 4021 to 4023 have
  // no opposite to clear, and an edit outside the three ranges locks nothing by typing.
  if (focus >= 4018 && focus <= 4020) check = 4001 + (focus - 4018), cleared = 4007 + (focus - 4018);
  else if (focus >= 4021 && focus <= 4023) check = 4004 + (focus - 4021);
  else if (focus >= 4024 && focus <= 4026) check = 4007 + (focus - 4024), cleared = 4001 + (focus - 4024);
  if (!check) return;
  p::CheckDlgButton(dialog, check, p::BST_CHECKED);
  if (cleared) Uncheck(dialog, cleared);
  // Checking a box from code sends no click command, so the edits are brought up to date here.
  UpdatePrecisionInputFields(State().instance, dialog, check);
}

// Enter locks the field the last command came from.
int BoxOfEdit(int edit) {
  // Gives 0 for an id that is no field's edit, which callers take as nothing to lock.
  for (int f = 0; f < kPrecisionFields; ++f)
    if (kPrecisionEditIds[static_cast<size_t>(f)] == edit) return kPrecisionCheckIds[static_cast<size_t>(f)];
  return 0;
}

void Close(p::Window dialog) {
  p::Window& slot = ModelessSlotWindow(kSlotPrecision);
  // The slot may already hold another window, which must stay.
  if (slot == dialog) slot = p::Window();
  // A dialog opened later would otherwise start with this one's instance and last command.
  State() = PrecisionState{};
  p::DestroyWindow(dialog);
}

// The -1 for other ids lets the dialog pass every command to UpdatePrecisionInputFields, which
// ignores those not from a box.
int FieldOfCheck(int id) {
  for (int f = 0; f < kPrecisionFields; ++f)
    if (kPrecisionCheckIds[static_cast<size_t>(f)] == id) return f;
  return -1;
}

}  // namespace

void EnableDlgItemPair(p::Window dialog, int enable_id, int disable_id) {
  EnableDlgItem(dialog, enable_id);
  DisableDlgItem(dialog, disable_id);
}

void EnableDlgItem(p::Window dialog, int id) { p::EnableWindow(p::GetDlgItem(dialog, id), true); }

void DisableDlgItem(p::Window dialog, int id) {
  p::EnableWindow(p::GetDlgItem(dialog, id), false);
  // Clears the check of this same id only. Disabling an edit leaves its separate box as it was, so
  // callers clear that themselves.
  p::SendDlgItemMessage(dialog, id, p::BM_SETCHECK, p::BST_UNCHECKED, 0);
}

// Applies the rules that follow from the current state of box id, which must already be set.
// Without an instance record the kind is 0, and only the exchange between a coordinate and its
// delta takes place.
void UpdatePrecisionInputFields(int instance, p::Window dialog, int id) {
  const int f = FieldOfCheck(id);
  if (!dialog || f < 0) return;
  const InstanceRecord* r = PeekInstance(instance);
  const int kind = r ? r->MasterKind : 0;
  auto checked = [&](int field) { return Checked(dialog, kPrecisionCheckIds[static_cast<size_t>(field)]); };
  auto check_id = [](int field) { return kPrecisionCheckIds[static_cast<size_t>(field)]; };
  auto edit_id = [](int field) { return kPrecisionEditIds[static_cast<size_t>(field)]; };
  auto measures = [&](bool on) { EnableRange(dialog, kPrecFirstMeasureEdit, kPrecLastEdit, on); };
  // Holds for all three axes only while the deltas follow in the same order as the coordinates.
  constexpr int kDelta = kPrecDeltaX - kPrecX;

  // 1. A coordinate box: checked, it takes the typing from its delta.
  if (f <= kPrecZ) {
    if (checked(f)) {
      Uncheck(dialog, check_id(f + kDelta));
      EnableDlgItemPair(dialog, edit_id(f), edit_id(f + kDelta));
    } else {
      // Unlocking makes the delta's edit usable again but does not check its box.
      EnableDlgItem(dialog, edit_id(f + kDelta));
    }
    // 2. An open-ended command with the whole point locked needs no measurements.
    if (r && r->Pending.Kind == kPendingOpenEnded) {
      // In 2D, checking X and then Y turns the measurement edits off at the second check; clearing
      // either turns them on again.
      if (kind == kKindDgn2d && f <= kPrecY) measures(!(checked(kPrecX) && checked(kPrecY)));
      if (kind == kKindDgn3d) measures(!(checked(kPrecX) && checked(kPrecY) && checked(kPrecZ)));
    }
    return;
  }
  // 3. A delta box: the reverse.
  if (f <= kPrecDeltaZ) {
    if (checked(f)) {
      Uncheck(dialog, check_id(f - kDelta));
      EnableDlgItemPair(dialog, edit_id(f), edit_id(f - kDelta));
    } else {
      EnableDlgItem(dialog, edit_id(f - kDelta));
    }
    // 4. Every delta locked leaves nothing to measure.
    if (kind == kKindDgn2d && f <= kPrecDeltaY) measures(!(checked(kPrecDeltaX) && checked(kPrecDeltaY)));
    // Unlike the coordinates, the deltas decide this whatever command is pending.
    if (kind == kKindDgn3d) measures(!(checked(kPrecDeltaX) && checked(kPrecDeltaY) && checked(kPrecDeltaZ)));
    return;
  }
  // 5. Distance and angle together fix a 2D point: the coordinates are no use.
  if (kind == kKindDgn2d && checked(kPrecDistance) && checked(kPrecAngle))
    for (int e = kPrecFirstEdit; e <= 4026; ++e) DisableDlgItem(dialog, e);
}

p::LRESULT PrecisionInputDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  PrecisionState& st = State();
  if (message == p::WM_INITDIALOG ||
      (message >= kMsgPrecisionLayoutFirst && message <= kMsgPrecisionLayoutLast)) {
    // A layout message may come without a request; the instance and parent set earlier then stay.
    if (const auto* request = reinterpret_cast<const DialogRequest*>(lParam)) {
      st.instance = request->Instance;
      st.parent = request->Parent;
    }
    LayOut(dialog, message);
    if (message == p::WM_INITDIALOG) TranslateDialogTexts(dialog);
    return 1;
  }
  if (message != p::WM_COMMAND) return 0;
  const int id = p::LowWord(wParam);
  if (id == p::IDCANCEL) {
    Close(dialog);
    // Returning here keeps the cleared state: going on would store IDCANCEL as the last command.
    return 1;
  }
  if (p::HighWord(wParam) == p::EN_CHANGE) LockTypedField(dialog);
  if (id == p::IDOK) {
    // Typing in an edit and pressing Enter finds that edit's id here, because IDOK itself is not
    // stored until the end.
    if (const int box = BoxOfEdit(st.last_command)) {
      p::CheckDlgButton(dialog, box, p::BST_CHECKED);
      UpdatePrecisionInputFields(st.instance, dialog, box);
    }
  }
  // Serves a click on a box; the ids of edits and buttons have no effect.
  UpdatePrecisionInputFields(st.instance, dialog, id);
  st.last_command = id;
  return 1;
}

PrecisionInputPause::PrecisionInputPause() { ++Pauses(); }
PrecisionInputPause::~PrecisionInputPause() { --Pauses(); }

p::Window PrecisionInputWindow() {
  if (Pauses() > 0) return p::Window();
  p::Window& w = ModelessSlotWindow(kSlotPrecision);
  // w refers to the slot itself, so a window destroyed elsewhere is also forgotten there.
  if (w && !p::IsWindow(w)) w = p::Window();
  return w;
}

// False can mean unlocked, but also paused, closed or a field out of range.
bool PrecisionFieldChecked(int field) {
  const p::Window w = PrecisionInputWindow();
  if (!w || field < 0 || field >= kPrecisionFields) return false;
  return Checked(w, kPrecisionCheckIds[static_cast<size_t>(field)]);
}

// Sets the box alone; the edits are not enabled or disabled to match.
void SetPrecisionFieldChecked(int field, bool on) {
  const p::Window w = PrecisionInputWindow();
  if (!w || field < 0 || field >= kPrecisionFields) return;
  p::CheckDlgButton(w, kPrecisionCheckIds[static_cast<size_t>(field)], on ? p::BST_CHECKED : p::BST_UNCHECKED);
}

// An empty result does not tell an empty edit from a missing or paused window.
std::string PrecisionFieldText(int field) {
  const p::Window w = PrecisionInputWindow();
  if (!w || field < 0 || field >= kPrecisionFields) return "";
  return p::GetDlgItemText(w, kPrecisionEditIds[static_cast<size_t>(field)], kPrecisionTextChars + 1);
}

void SetPrecisionFieldText(int field, const std::string& text) {
  const p::Window w = PrecisionInputWindow();
  if (!w || field < 0 || field >= kPrecisionFields) return;
  // Longer text is cut to the length that PrecisionFieldText reads back.
  p::SetEditText(p::GetDlgItem(w, kPrecisionEditIds[static_cast<size_t>(field)]), text.substr(0, kPrecisionTextChars));
}

// Also false during a pause, even if the user is typing in the dialog.
bool PrecisionInputHasFocus() {
  const p::Window w = PrecisionInputWindow();
  return w && p::IsWindowVisible(w) && p::DialogOf(p::GetFocus()) == w;
}

}  // namespace krt
