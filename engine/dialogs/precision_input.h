// The precision-input dialog ("Precision Input"): a check box and an edit field for each of X,
// Y, Z, Delta X, Delta Y, Delta Z, Distance and Angle, which the tools read while they run (a
// checked box locks its field's value into the next point, an unchecked field shows the value
// the point got).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/window/window.h"

namespace krt {

struct InstanceRecord;
using InstanceTable = std::array<std::unique_ptr<InstanceRecord>, 251>;

// The three words handed to a dialog launcher and on to its dialog procedure.
struct DialogRequest {
  int32_t Instance = 0;
  InstanceTable* Table = nullptr;
  platform::Window Parent;
};

// The fields the tools use, in the order of their controls.
enum PrecisionField { kPrecX, kPrecY, kPrecZ, kPrecDeltaX, kPrecDeltaY, kPrecDeltaZ, kPrecDistance, kPrecAngle };
inline constexpr int kPrecisionFields = 8;
// Check box and edit field ids by field.
inline constexpr std::array<int, kPrecisionFields> kPrecisionCheckIds{4001, 4002, 4003, 4007,
                                                                      4008, 4009, 4010, 4011};
inline constexpr std::array<int, kPrecisionFields> kPrecisionEditIds{4018, 4019, 4020, 4024,
                                                                     4025, 4026, 4027, 4028};
// The dialog's whole range of boxes and edits, and the measurement edits after the deltas
// (Distance, Angle, Primary, Secondary, Rotation, Sweep, Radious, Start).
inline constexpr int kPrecFirstCheck = 4001, kPrecLastCheck = 4017, kPrecFirstEdit = 4018, kPrecLastEdit = 4034;
inline constexpr int kPrecFirstMeasureEdit = 4027;
inline constexpr int kPrecWidthStatic = 100;
// Edit texts are read with at most this many characters.
inline constexpr int kPrecisionTextChars = 23;
// WM_USER+1 to WM_USER+9 lay the rows out again (lParam a request, or 0); +3 and +4 show only
// the coordinates.
inline constexpr uint32_t kMsgPrecisionLayoutFirst = platform::WM_USER + 1;
inline constexpr uint32_t kMsgPrecisionLayoutLast = platform::WM_USER + 9;

// "PrecDlgBox", the modeless dialog (Part of the launcher table: the request's file settings).
int ShowPrecDlgBox(const DialogRequest& request, platform::Window* out = nullptr);
platform::LRESULT PrecisionInputDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                       platform::LPARAM lParam);

// Re-derives which fields are usable after the box with that id changed: a coordinate and its
// delta lock exclude each other, and a full set of coordinate, delta or (in 2D) distance-and-
// angle locks disables the fields it makes meaningless. Any other id changes nothing.
void UpdatePrecisionInputFields(int instance, platform::Window dialog, int control_id);
// The name the tools' own Part gives the same service.
inline void PrecisionInputCheckChanged(int instance, platform::Window dialog, int control_id) {
  UpdatePrecisionInputFields(instance, dialog, control_id);
}
void EnableDlgItemPair(platform::Window dialog, int enable_id, int disable_id);
void EnableDlgItem(platform::Window dialog, int id);
// Disables the control and clears its check mark.
void DisableDlgItem(platform::Window dialog, int id);

// What the tools read and write of the open window: none of these does anything, and the
// readers answer false or "", while the dialog is closed.
platform::Window PrecisionInputWindow();
bool PrecisionFieldChecked(int field);
// Sets the box alone, as a program does (no notification runs).
void SetPrecisionFieldChecked(int field, bool checked);
// The field's text, cut to what the dialog reads.
std::string PrecisionFieldText(int field);
// A program's own text: the field is not taken for typed into.
void SetPrecisionFieldText(int field, const std::string& text);
// The keyboard is in one of the dialog's fields.
bool PrecisionInputHasFocus();
// While one lives the tools see no open window: a typed distance that fixes an offset must not
// move the cursor that only chooses the side.
class PrecisionInputPause {
 public:
  PrecisionInputPause();
  ~PrecisionInputPause();
  PrecisionInputPause(const PrecisionInputPause&) = delete;
  PrecisionInputPause& operator=(const PrecisionInputPause&) = delete;
};

}  // namespace krt
