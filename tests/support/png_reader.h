// Reads a PNG file back as 8-bit RGB rows, for tests that check written pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krt::test {

// False when the file is missing or no PNG.
bool ReadPng(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb);
// The picture's pixels that are not white; -1 when it cannot be read.
int NonWhitePixels(const std::string& path);

}  // namespace krt::test
