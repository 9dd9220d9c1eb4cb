// The element lists a host fills from scans and searches.
#pragma once

#include <cstdint>

namespace krt {

struct FileBlock;
class ElementList;

// Takes a match of a scan or search into the list: its file, its position and the position of
// its complex header.
void AddToElementList(ElementList* list, FileBlock* file, int32_t position, int32_t header_position);

}  // namespace krt
