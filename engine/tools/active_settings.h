// The setters behind the active settings of a design file: the values new elements are placed
// with. They change the FileSettings record that every instance of the file shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/working_units.h"

namespace krt {

struct FileSettings;
struct SearchOptions;
struct LinkCriteria;

// The clamps of the active settings.
inline constexpr int kMaxActiveLevel = 63;
inline constexpr int kMaxActiveColor = 255;
inline constexpr int kMaxActiveWeight = 31;
inline constexpr int kMaxActiveFont = 255;
inline constexpr int kMaxActiveJustification = 14;
inline constexpr int kMaxActiveGroup = 65535;

// At most this many fields of an active parameter list are read.
inline constexpr int kActiveParameterFields = 64;
// HostReportError's code for a key the parameter list does not know.
inline constexpr int kInvalidParameterCode = 6000;
inline constexpr char kInvalidParameterText[] = "Invalid Parameter ";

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

// "KEY=value,KEY=value...": every "=" becomes ",", at most 64 fields, taken in pairs. Integers
// are clamped, sizes read in working units; an unknown key is reported to the host as error
// 6000 "Invalid Parameter KEY" and its value skipped. 0, or kNoFileOpen.
int ApplyActiveParameterList(int instance, std::string_view text);
// The KEY=value list of a linkage search, read the same way: MSLINK, LINKTYPE and ENTITY give the
// compared values, ZOOMFAC the zoom factor, SEARCHREF the reference flag and LINKNUMBER the hit
// to stop at (1 when not given); other keys are skipped with their value. The criteria are
// cleared first; the options keep what the text does not name.
void ParseLinkSearchText(std::string_view text, SearchOptions* options, LinkCriteria* link);

// Database kinds a linkage text names, and the secondary word their linkages carry.
inline constexpr int kXbaseUserId = 6513;
inline constexpr int kOracleUserId = 24721;
inline constexpr int kIngresUserId = 14967;
inline constexpr int kRisUserId = 29179;
inline constexpr uint16_t kDatabaseSecondaryWord = 0x0F81;
// One linkage from a KEY=value list read the same way, every cell trimmed: AREAFILL value (an
// 8-word fill linkage), XBASE, DBASE, ORACLE, INGRES or RIS (the database's user id), MSLINK or OCC
// value, ENTITY value, LINKTYPE value, SECONDARY value (an 8-word database linkage by default),
// DMRS (the 4-word form), UDL and UDLID value (the 4-word line-style linkage); other cells, and
// a key of a value in the last cell, are skipped. The linkage replaces the active linkage, or with append 1 follows it when it fits. 0.
int ParseActiveLinkageText(std::string_view text, int append);

// The instance's level display table from a list of levels ("1-3,7": ranges joined by "-"),
// all others switched off; and the levels 1-63 shown, or used by elements, as "1,2,3,7".
void SetLevelsFromList(int instance, const std::string& text);
void FormatLevelsOnList(int instance, std::string& out);
void FormatLevelsUsedList(int instance, std::string& out);
// The element types displayed: exactly the listed ones of 1-127 on; and those of the reported
// types that are on, as "3,4".
void ApplyDisplayedTypeList(int instance, const std::string& text);
void FormatDisplayedTypeList(int instance, std::string& out);
// One component (0 red, 1 green, 2 blue) of colour-table entry 0-255 becomes value.
void SetColorTableComponent(int instance, int entry, int component, int value);

// The working units of a file's settings, for parsing and formatting its distances.
WorkingUnits WorkingUnitsOfFile(const FileSettings& settings, int file_kind);

}  // namespace krt
