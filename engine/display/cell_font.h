// Cell libraries compiled into vector fonts.
#pragma once

#include <string>

namespace krt {

struct FontSlot;

// Results of CompileCellFont beyond 0; each stops the run, nothing written stays behind.
inline constexpr int kCellFontLibraryNotOpened = -28;
inline constexpr int kCellFontBadLength = -29;     // an element of words to follow + 2 outside 1..768
inline constexpr int kCellFontOutputNotCreated = -114;
inline constexpr int kCellFontBadNumber = -116;    // no font number, or one outside 0-255
inline constexpr int kCellFontNoMemory = -117;

// The character code a cell's name gives (OCT101, X0041, DEC65, A, a period and a letter, or a
// name of the punctuation table, compared in upper case); -1 when no rule matches.
int CellNameToCharacterCode(const char* name);
// -1 when |truncate(b - a)| is at least the tolerance, else 0 (the two are close).
int DiffersByAtLeast(double a, double b, double tolerance);

// Compiles the cell library at library_path into the .fon file output_path (the module
// directory's "font" + number + ".fon" when none is given), or, with target_font 0-255, into the
// font table's slot of that number, whose copy it also gives the caller's record; a slot gets no
// strokes, its glyph offsets are the word positions of the cells. 0 (the message: the output path
// and "  Successful"), or a negative code with the reason in message. The file appears only once
// it is whole: an existing file of that name stays as it was on any failure.
int CompileCellFont(int instance, const char* library_path, const char* output_path,
                    const char* font_number_text, int fill_shapes, int record_origins,
                    std::string* message, int target_font, FontSlot* record);

}  // namespace krt
