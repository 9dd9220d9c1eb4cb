// The services behind the automation members that hand their data over as comma lists (active
// parameters, displayed levels and element types, linkage search criteria, the active linkage)
// and the small services beside them: one colour-table component, the current element's
// vertices, one analyze line and the release of a named file before it is rewritten.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace krt {

struct SearchOptions;
struct LinkCriteria;

// At most this many cells of a comma list are read; the rest of the text is not looked at.
inline constexpr int kCommaListCells = 64;
// HostReportError's code for a key the parameter list does not know, and the text before it.
inline constexpr int kInvalidParameterCode = 6000;
inline constexpr char kInvalidParameterText[] = "Invalid Parameter ";
// The step the current element's vertices are stroked with.
inline constexpr double kVertexStrokeStep = 4.0;

// Database kinds a linkage text names, and the secondary word their linkages carry.
inline constexpr int kXbaseUserId = 6513;
inline constexpr int kOracleUserId = 24721;
inline constexpr int kIngresUserId = 14967;
inline constexpr int kRisUserId = 29179;
inline constexpr uint16_t kDatabaseSecondaryWord = 0x0F81;

// ReleaseNamedFile's results.
inline constexpr int kReleaseNoName = 1;
inline constexpr int kReleaseNotOpen = 2;

// "KEY=value,KEY=value...", read in pairs, straight into the instance's settings: COLOR, LEVEL,
// WEIGHT, FONT and JUST clamped into their ranges, STYLE trimmed, SPACING, HEIGHT and WIDTH in
// working units under the text size rule, ANGLE, XSCALE, YSCALE, ZSCALE and HATCHANGLE as they
// are, HATCHSPACING in working units cut to whole design units. An unknown key is reported as
// error 6000 "Invalid Parameter KEY" and its value skipped; a key in the last cell has no value
// and is ignored. Without the instance's settings nothing happens.
void ApplyActiveParameterList(int instance, std::string_view text);
// The criteria of a linkage search, read the same way: MSLINK, LINKTYPE and ENTITY give the
// compared values, ZOOMFAC the zoom factor, SEARCHREF the reference flag and LINKNUMBER the hit
// to stop at (1 when not given); other keys are skipped with their value. The criteria are
// cleared first; the options keep what the text does not name.
void ParseLinkSearchText(std::string_view text, SearchOptions* options, LinkCriteria* link);
// One linkage from a list read the same way, every cell trimmed: AREAFILL value (the 8-word fill
// linkage), XBASE, DBASE, ORACLE, INGRES or RIS (the database's user id), MSLINK or OCC value,
// ENTITY value, LINKTYPE value, SECONDARY value (the 8-word database linkage, the default kind),
// DMRS (its 4-word form), UDL and UDLID value (the 4-word line-style linkage); other cells are
// skipped, and so is a key of a value in the last cell. The linkage replaces the active linkage,
// or with append 1 follows it when it fits. 0.
int ParseActiveLinkageText(std::string_view text, int append);

// Every level of the list on, all others off: numbers and ranges ("1,3,10-20"), read in order
// until a level outside 0-63 or a range whose end is not above its start ends the list.
void SetLevelsFromList(int instance, const std::string& text);
// The levels 1-63 shown, or used, as "%d" joined by "," in rising order; "" for none.
void FormatLevelsOnList(int instance, std::string& out);
void FormatLevelsUsedList(int instance, std::string& out);
// Every element type 1-127 hidden, then those of the list shown; other numbers are ignored.
void ApplyDisplayedTypeList(int instance, const std::string& text);
// The shown types among 2, 3, 4, 6, 7, 11, 12, 14, 15, 16, 17, 22, 27, 35, 36, 87, in that order.
void FormatDisplayedTypeList(int instance, std::string& out);
// One byte (component 0 red, 1 green, 2 blue) of a colour-table entry; entry 255 is also the
// views' background. An entry outside 0-255 or a component outside 0-2 changes nothing.
void SetColorTableComponent(int instance, int entry, int component, int value);

// The current element's stroked points become the automation coordinate buffer; without a valid
// current element its message is shown and the buffer stays as it was.
void ExtractCurrentElementVertices(int instance);
// One analyze line to the container.
void SendAnalyzeText(int instance, const std::string& text);
// The open file of that name lets go of its handle and of any copy of its words, so that it can
// be rewritten under the engine: 0; kReleaseNoName for an empty name, kReleaseNotOpen when no
// open file has that name.
int ReleaseNamedFile(int instance, const char* name);

}  // namespace krt
