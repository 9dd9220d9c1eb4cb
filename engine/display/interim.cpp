// Services of the display that later work fills in.
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/view_record.h"

namespace krt {

// Starts empty: no TrueType face is mapped yet.
TrueTypeFontMap::TrueTypeFontMap() = default;

// No palette is built before the display exists: nothing to free.
void FreePalette(platform::Palette*) {}

}  // namespace krt

#include <memory>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/display/element_display.h"
#include "engine/display/view_frame.h"

namespace krt {


}  // namespace krt

#include "engine/core/result_codes.h"
#include "engine/display/cell_font.h"

namespace krt {

// The cell-font compiler is not built yet: nothing is compiled, so a cell font counts as failed.
int CompileCellFont(int, const char*, const char*, const char*, int, int, std::string* message,
                    int, FontSlot*) {
  if (message) *message = "CompileCellFont is not built yet";
  return kServiceNotBuilt;
}

}  // namespace krt

#include "engine/core/linkages.h"

namespace krt {

// The whole linkage already: the fill-colour linkage has one fixed form.
void BuildFillLinkage(uint16_t* words, int* count, int colour) {
  const uint16_t fill[8] = {kFillColourHeader, kFillColourUserId, 0x0802, 1,
                            static_cast<uint16_t>(colour), 0, 0, 0};
  for (int i = 0; i < 8; ++i) words[i] = fill[i];
  *count = 8;
}
// Byte pairs as the 16-bit form stores them, without the code-page conversion the fonts bring.
int EncodeWideText(const char* text, uint8_t* out, int capacity) {
  int n = 0;
  auto put = [&](uint8_t b) {
    if (n < capacity) out[n] = b;
    ++n;
  };
  put(0xFF);
  put(0xFD);
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (p && *p) {
    if (*p >= 176 && p[1]) {
      put(p[1]);
      put(p[0]);
      p += 2;
    } else {
      put(*p);
      put(0);
      ++p;
    }
  }
  return n < capacity ? n : capacity;
}

// Byte pairs back to bytes, without the code-page conversion the fonts bring: a pair with a
// zero high byte is one character, any other a double-byte one, lead byte first.
int DecodeWideText(const uint8_t* text, int count, uint8_t* out, int capacity) {
  if (!text || !out || count <= 0 || capacity <= 0) return 0;
  int n = 0;
  auto put = [&](uint8_t b) {
    if (n < capacity) out[n++] = b;
  };
  if (count < 2 || text[0] != 0xFF || text[1] != 0xFD) {
    for (int i = 0; i < count; ++i) put(text[i]);
    return n;
  }
  for (int i = 2; i + 1 < count; i += 2) {
    if (text[i + 1] != 0) put(text[i + 1]);
    put(text[i]);
  }
  return n;
}

}  // namespace krt
