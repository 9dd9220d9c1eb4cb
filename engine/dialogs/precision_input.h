// The precision-input dialog ("Precision Input") as the locks read and write it: a check box and
// an edit field for each of X, Y, Z, Delta X, Delta Y, Delta Z, Distance and Angle.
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

// The fields, in the order of their controls.
enum PrecisionField { kPrecX, kPrecY, kPrecZ, kPrecDeltaX, kPrecDeltaY, kPrecDeltaZ, kPrecDistance, kPrecAngle };
inline constexpr int kPrecisionFields = 8;
// Check box and edit field ids by field.
inline constexpr std::array<int, kPrecisionFields> kPrecisionCheckIds{4001, 4002, 4003, 4007,
                                                                      4008, 4009, 4010, 4011};
inline constexpr std::array<int, kPrecisionFields> kPrecisionEditIds{4018, 4019, 4020, 4024,
                                                                     4025, 4026, 4027, 4028};
// Edit texts are read with at most this many characters.
inline constexpr int kPrecisionTextChars = 23;

struct PrecisionInputDialog {
  int32_t Open = 0;
  int32_t Visible = 0;
  int32_t HasFocus = 0;  // the keyboard is in one of its fields
  std::array<int32_t, kPrecisionFields> Checked{};
  std::array<std::string, kPrecisionFields> Texts;
  // Whether each field's edit takes input; a disabled edit is left out of the typing but keeps
  // its text.
  std::array<int32_t, kPrecisionFields> Enabled{1, 1, 1, 1, 1, 1, 1, 1};
};

// Opens the modeless dialog once (shown again when hidden).
void ShowPrecDlgBox(const DialogRequest& request);
// Keeps the fields in step after the box with that id changed: a coordinate and its delta lock
// exclude each other, and a full set of coordinate, delta or (in 2D) distance-and-angle locks
// disables the fields it makes meaningless. Any other id changes nothing.
void PrecisionInputCheckChanged(int instance, PrecisionInputDialog* dialog, int check_id);
// The field's text, cut to what the dialog reads.
std::string PrecisionFieldText(const PrecisionInputDialog& dialog, int field);
void SetPrecisionFieldText(PrecisionInputDialog* dialog, int field, const std::string& text);

}  // namespace krt
