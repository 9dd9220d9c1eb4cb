// Services of the display that later work fills in.
#include <array>
#include <cstdio>
#include <string>

#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/text_drawing.h"
#include "engine/display/view_record.h"

namespace krt {

// Starts empty: no TrueType face is mapped yet.
TrueTypeFontMap::TrueTypeFontMap() = default;

// Nothing can be mapped yet, so every number is drawn with the vector fonts.
int TrueTypeFontMap::IsUnmapped(int) const { return -1; }

// No face is ever mapped yet, so no text comes here; drawing nothing is all it can do.
void DrawTrueTypeText(int, int, const char*, int, const TextParams&) {}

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

// Byte pairs back to bytes, without the code-page conversion the fonts bring.
int DecodeWideText(const uint8_t* field, int length, char* out, int capacity) {
  int n = 0;
  auto put = [&](uint8_t b) {
    if (n < capacity) out[n++] = static_cast<char>(b);
  };
  if (length < 2 || field[0] != 0xFF || field[1] != 0xFD) {
    for (int i = 0; i < length; ++i) put(field[i]);
    return n;
  }
  for (int i = 2; i + 1 < length; i += 2) {
    if (field[i + 1] == 0) {
      put(field[i]);
    } else {
      put(field[i + 1]);
      put(field[i]);
    }
  }
  return n;
}

// The whole table already: 1/2, 1/4, 3/4, then the odd eighths, sixteenths, thirty-seconds and
// sixty-fourths.
const char* GetFractionText(int code) {
  static const auto table = [] {
    std::array<std::array<char, 6>, 63> t{};
    int i = 0;
    auto add = [&](int numerator, int denominator) {
      std::snprintf(t[static_cast<size_t>(i++)].data(), 6, "%d/%d", numerator, denominator);
    };
    add(1, 2);
    add(1, 4);
    add(3, 4);
    for (int d = 8; d <= 64; d *= 2)
      for (int k = 1; k < d; k += 2) add(k, d);
    return t;
  }();
  if (code < 129 || code > 191) return "";
  return table[static_cast<size_t>(code - 129)].data();
}

// The least form: the fraction texts become their characters; nothing else of the stacked-
// fraction fonts is read.
void EncodeStackedFractions(std::string& text) {
  for (int code = 191; code >= 129; --code) {
    const std::string fraction = GetFractionText(code);
    for (size_t at = text.find(fraction); at != std::string::npos; at = text.find(fraction, at + 1))
      text.replace(at, fraction.size(), 1, static_cast<char>(code));
  }
}

}  // namespace krt
