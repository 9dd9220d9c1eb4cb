#include "engine/dialogs/precision_input.h"

#include "engine/core/engine_state.h"

namespace krt {

// The dialog is a field record: there is no window of its own yet, so opening it marks it open
// and shown, with every check cleared the first time.
void ShowPrecDlgBox(const DialogRequest&) {
  PrecisionInputDialog& d = Engine().dialogs.precision;
  if (!d.Open) d = PrecisionInputDialog{};
  d.Open = 1;
  d.Visible = 1;
}

// The record holds each box's state and the locks write an unchecked box's field on the next
// point, so a change needs nothing more until the dialog has controls of its own.
void PrecisionInputCheckChanged(int, PrecisionInputDialog*, int) {}

std::string PrecisionFieldText(const PrecisionInputDialog& dialog, int field) {
  if (field < 0 || field >= kPrecisionFields) return "";
  return dialog.Texts[static_cast<size_t>(field)].substr(0, kPrecisionTextChars);
}

void SetPrecisionFieldText(PrecisionInputDialog* dialog, int field, const std::string& text) {
  if (!dialog || field < 0 || field >= kPrecisionFields) return;
  dialog->Texts[static_cast<size_t>(field)] = text.substr(0, kPrecisionTextChars);
}

}  // namespace krt
