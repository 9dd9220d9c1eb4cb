// Cell libraries compiled into vector fonts.
#pragma once

#include <string>

namespace krt {

struct FontSlot;

// Compiles the cell library at library_path into the .fon file output_path, or, without one, into
// the font table's slot target_font, whose copy it also gives the caller's record. 0, or a
// negative code with the reason in message.
int CompileCellFont(int instance, const char* library_path, const char* output_path,
                    const char* font_number_text, int fill_shapes, int record_origins,
                    std::string* message, int target_font, FontSlot* record);

}  // namespace krt
