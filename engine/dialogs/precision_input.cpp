#include "engine/dialogs/precision_input.h"

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/tools/tool_engine.h"

namespace krt {

// The dialog is a field record: there is no window of its own yet, so opening it marks it open
// and shown, with every check cleared the first time.
void ShowPrecDlgBox(const DialogRequest&) {
  PrecisionInputDialog& d = Engine().dialogs.precision;
  if (!d.Open) d = PrecisionInputDialog{};
  d.Open = 1;
  d.Visible = 1;
}

namespace {

int FieldOfCheck(int check_id) {
  for (int f = 0; f < kPrecisionFields; ++f)
    if (kPrecisionCheckIds[static_cast<size_t>(f)] == check_id) return f;
  return -1;
}

// The instance's file kind and running command, read without making the instance current.
const InstanceRecord* PeekInstance(int instance) {
  if (instance < 0 || instance >= kInstanceSlots) return nullptr;
  return GetInstanceTable()[static_cast<size_t>(instance)].get();
}

}  // namespace

void PrecisionInputCheckChanged(int instance, PrecisionInputDialog* dialog, int check_id) {
  const int f = FieldOfCheck(check_id);
  if (!dialog || f < 0) return;
  PrecisionInputDialog& d = *dialog;
  const InstanceRecord* r = PeekInstance(instance);
  const int kind = r ? r->MasterKind : 0;
  auto checked = [&](int field) { return d.Checked[static_cast<size_t>(field)] != 0; };
  auto enable = [&](int field, bool on) { d.Enabled[static_cast<size_t>(field)] = on ? 1 : 0; };
  // Distance and Angle stand for every edit past the deltas the dialog can hold.
  auto enable_polar = [&](bool on) {
    enable(kPrecDistance, on);
    enable(kPrecAngle, on);
  };
  constexpr int kDelta = kPrecDeltaX - kPrecX;
  // A coordinate and its delta lock exclude each other: the checked one clears the other and
  // takes the typing; unchecked, the other's edit is usable again.
  auto exclude = [&](int field, int other) {
    if (checked(field)) {
      d.Checked[static_cast<size_t>(other)] = 0;
      enable(field, true);
      enable(other, false);
    } else {
      enable(other, true);
    }
  };

  if (f <= kPrecZ) {
    exclude(f, f + kDelta);
    if (r && r->Pending.Kind == kPendingOpenEnded) {
      if (kind == kKindDgn2d && f <= kPrecY) enable_polar(!(checked(kPrecX) && checked(kPrecY)));
      if (kind == kKindDgn3d) enable_polar(!(checked(kPrecX) && checked(kPrecY) && checked(kPrecZ)));
    }
    return;
  }
  if (f <= kPrecDeltaZ) {
    exclude(f, f - kDelta);
    if (kind == kKindDgn2d && f <= kPrecDeltaY)
      enable_polar(!(checked(kPrecDeltaX) && checked(kPrecDeltaY)));
    if (kind == kKindDgn3d)
      enable_polar(!(checked(kPrecDeltaX) && checked(kPrecDeltaY) && checked(kPrecDeltaZ)));
    return;
  }
  if (kind == kKindDgn2d && checked(kPrecDistance) && checked(kPrecAngle))
    for (int e = kPrecX; e <= kPrecDeltaZ; ++e) enable(e, false);
}

std::string PrecisionFieldText(const PrecisionInputDialog& dialog, int field) {
  if (field < 0 || field >= kPrecisionFields) return "";
  return dialog.Texts[static_cast<size_t>(field)].substr(0, kPrecisionTextChars);
}

void SetPrecisionFieldText(PrecisionInputDialog* dialog, int field, const std::string& text) {
  if (!dialog || field < 0 || field >= kPrecisionFields) return;
  dialog->Texts[static_cast<size_t>(field)] = text.substr(0, kPrecisionTextChars);
}

}  // namespace krt
