// The working-units dialog of a design, its coordinate readout dialog and a drawing's units
// dialog; the text edit and import font dialogs.
#pragma once

#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"

namespace krt {

// "WorkDlgBox": 1001 master name, 1002 sub name, 1003 sub-units per master, 1004 "%s Per %s",
// 1005 positional units per sub-unit, 1006 "Pos Units Per %s", 1007 "%s %s Square", 1009-1011
// the global origin; OK and Cancel (which puts the working units back) both end with 1.
platform::LRESULT WorkingUnitsDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                     platform::LPARAM lParam);
inline constexpr int kWorkingUnitsAll = 0;
inline constexpr int kWorkingUnitsTexts = 1;
// Which: 0 every control, 1 the three texts, or a control's id; the origin always.
void ShowWorkingUnitTexts(int instance, platform::Window dialog, int which);
// The working area a resolution gives: 2^32 over the positional units per master, truncated,
// and never 2^32 itself.
double WorkingAreaOf(double sub_per_master, double uors_per_sub);

// "CoorReadoutDlgBox" of a design and "DrawingUnitsDlgBox" of a drawing; modeless, every change
// is stored at once.
platform::LRESULT DrawingUnitsDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                     platform::LPARAM lParam);
void FillDrawingUnitsDialog(platform::Window dialog, int instance);
// A drawing's length-type entries stand for these length-unit codes.
inline constexpr int kDrawingLengthCodes[5] = {4, 2, 3, 5, 1};
// The precision entries of a drawing's length type (a code of kDrawingLengthCodes) and angle
// type (0-4); empty for any other.
const std::vector<std::string>& DrawingLengthPrecisions(int length_code);
const std::vector<std::string>& DrawingAnglePrecisions(int angle_type);

// "TextEditDlgBox" over the text dialog record's text: 101 the lines, 10234 OK (0), 2 Cancel (-1).
platform::LRESULT TextEditDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);
inline constexpr int kEditedTextChars = 511;
// The edit's lines as the text keeps them: apart by line feeds, an empty line a blank, the empty
// last line dropped, at most 511 characters.
std::string JoinEditedLines(const std::vector<std::string>& lines);

// "ImportFontDlgBox": 104 the installed fonts, 102 the cell library, 217 FileAssist, 103 the font
// number, 106 filled, 107 symbol, 105 Convert, 1044 the result, 2 QUIT (1).
platform::LRESULT ImportFontDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                   platform::LPARAM lParam);
// Sent to the instance's view window with the instance in lParam: compile the font the default
// instance's dialog fields ask for.
inline constexpr uint32_t kMsgCompileFonts = platform::WM_USER + 72;
// The module folder's "font*.fon" files that may be written, by name.
std::vector<std::string> ListInstalledFonts();

}  // namespace krt
