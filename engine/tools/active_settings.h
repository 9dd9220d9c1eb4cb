// The setters behind the active settings of a design file: the values new elements are placed
// with. They change the FileSettings record that every instance of the file shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/working_units.h"

namespace krt {

struct FileSettings;

// The clamps of the active settings.
inline constexpr int kMaxActiveLevel = 63;
inline constexpr int kMaxActiveColor = 255;
inline constexpr int kMaxActiveWeight = 31;
inline constexpr int kMaxActiveFont = 255;
inline constexpr int kMaxActiveJustification = 14;
inline constexpr int kMaxActiveGroup = 65535;

// Each clamps the value into its range and stores it; 0, or kNoFileOpen without the instance's
// settings.
int SetActiveLevel(int instance, int level);
int SetActiveColor(int instance, int color);
int SetActiveWeight(int instance, int weight);
int SetActiveFont(int instance, int font);
int SetActiveJustification(int instance, int justification);
int SetActiveGraphicGroup(int instance, int group);
int SetActiveNodeNumber(int instance, int node);

// Each stores the value unchecked; 0, or kNoFileOpen.
int SetActiveAngle(int instance, double value);
int SetActiveXAngle(int instance, double value);
int SetActiveYAngle(int instance, double value);
int SetActiveXScale(int instance, double value);
int SetActiveYScale(int instance, double value);
int SetActiveZScale(int instance, double value);

// The text size rule: a size is taken only when its encoded form (v x 166.666666666 + 0.5)
// fits a signed 32-bit integer and it is above 0 (height, width) or not below 0 (spacing);
// otherwise the old value stays and nothing is reported. 0, or kNoFileOpen.
bool TextSizeAccepted(double value, bool zero_allowed);
int SetActiveSpacing(int instance, double value);
int SetActiveHeight(int instance, double value);
int SetActiveWidth(int instance, double value);

// The text trimmed: for a drawing its linetype of that name, else a digit 0-7 selects that
// standard style and any other text loads the user-defined style of that name. Their code.
int SetActiveLineStyleByName(int instance, std::string_view text);

// Results of the table and level-name setters.
inline constexpr int kColorIndexOutOfRange = -37;
inline constexpr int kWeightOutOfRange = -66;
inline constexpr int kLevelNameOutOfRange = -119;
inline constexpr int kLevelNotFound = -120;
inline constexpr int kColorIndexBackground = 255;

// Entry index (0-255) of the file's colour table becomes rgb (red in bits 0-7); 255 is the
// background of the views. 0, kColorIndexOutOfRange, or kNoFileOpen.
int SetColorTableEntry(int instance, int index, uint32_t rgb);
// The pixel width that weight n (0-31) is drawn with in print, or on the screen when the view
// shows line weights. 0 or kWeightOutOfRange.
int SetPrintWeightPixels(int instance, int n, int pixels);
int SetScreenWeightPixels(int instance, int n, int pixels);
// The named cell of the attached library (a drawing: the block) becomes the active one; 0.
int SetActiveCellOrBlock(int instance, std::string_view name);
// The level whose name equals the text regardless of case (the last such name wins), else the
// level the text gives as blanks or tabs and digits. 0 or kLevelNotFound.
int SetActiveLevelByName(int instance, std::string_view text);
int GetLevelNameCount(int instance);
// Name n of the file's level names; 0 or kLevelNameOutOfRange.
int CopyLevelName(int instance, int n, std::string* text);
// The level number of name n, or kLevelNameOutOfRange.
int GetLevelNumber(int instance, int n);
// The symbology the dynamics draw with (colour and two further words), marked set. 0.
int SetDynamicsSymbology(int instance, uint32_t colour, int32_t first, int32_t second);

// The working units of a file's settings, for parsing and formatting its distances.
WorkingUnits WorkingUnitsOfFile(const FileSettings& settings, int file_kind);

}  // namespace krt
