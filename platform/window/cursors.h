// The system cursors beyond those the window layer names, and cursors read from cursor files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/window/window.h"

namespace platform {

inline constexpr uint32_t IDC_SIZENWSE = 32642, IDC_SIZENESW = 32643, IDC_SIZEWE = 32644, IDC_SIZENS = 32645,
                          IDC_APPSTARTING = 32650, IDC_HELP = 32651;

// The first image of a cursor file's bytes (the .cur layout: a directory of images with hot
// spots, each a 1-bit bitmap followed by its AND mask), in CreateCursor's planes; nothing for
// bytes that are not such a file or whose image is not monochrome.
std::optional<CursorImage> DecodeCursorFile(std::span<const uint8_t> bytes);
// DecodeCursorFile of the file, created as a cursor; none when it cannot be read or decoded.
Cursor LoadCursorFromFile(const std::string& path);

}  // namespace platform
