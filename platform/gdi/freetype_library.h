// The one FreeType library of the process and the lock its faces are used under: FreeType's
// objects are not for two threads at once.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

namespace platform::gdi {

std::mutex& FontMutex();
// Null when FreeType does not start.
FT_Library FreeTypeLibrary();

}  // namespace platform::gdi
