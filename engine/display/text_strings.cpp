// The 16-bit text form and the stacked-fraction characters.
#include "engine/display/text_strings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

namespace krt {
namespace {

// A field counts as 16-bit text only when both bytes stand at its very start, which is why the
// decoders begin reading pairs at index 2.
constexpr uint8_t kMarkFirst = 0xFF, kMarkSecond = 0xFD;
// The denominators 2, 4, 8, 16, 32 and 64 have 1, 2, 4, 8, 16 and 32 odd numerators, 63 in all, so
// the codes run from 129 to 191 without a gap. The count must match what the loops in Fractions()
// fill.
constexpr int kFractionFirstCode = 129, kFractionCount = 63;

bool HasMarker(const uint8_t* field, int length) {
  return length >= 2 && field[0] == kMarkFirst && field[1] == kMarkSecond;
}

// Without the marker the field is the text itself.
int CopyPlain(const uint8_t* field, int length, char* out, int capacity) {
  // NUL bytes inside the field are copied like others, and a copy that fills the capacity gets no
  // terminator, so the returned count is the only reliable length.
  int n = 0;
  for (; n < length && n < capacity; ++n) out[n] = static_cast<char>(field[n]);
  if (n < capacity) out[n] = 0;
  return n;
}

using FractionTable = std::array<std::array<char, 6>, kFractionCount>;

// The denominators 2 to 64 in turn, each with its odd numerators in increasing order.
const FractionTable& Fractions() {
  static const FractionTable table = [] {
    FractionTable t{};
    size_t i = 0;
    for (int d = 2; d <= 64; d *= 2)
      for (int k = 1; k < d; k += 2) {
        // The longest entry, "63/64", takes five characters and its NUL, exactly the six of a
        // table row; a larger denominator would need wider rows.
        char text[16];
        std::snprintf(text, sizeof text, "%d/%d", k, d);
        std::copy_n(text, std::strlen(text) + 1, t[i++].data());
      }
    return t;
  }();
  return table;
}

bool TouchesFraction(char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '/'; }

}  // namespace

// The bytes 41 B0 A1 become FF FD 41 00 A1 B0 and 6 is returned. A null text gives the marker
// alone, and a capacity below 2 writes nothing.
int EncodeWideText(const char* text, uint8_t* out, int capacity) {
  if (capacity < 2) return 0;
  out[0] = kMarkFirst;
  out[1] = kMarkSecond;
  int n = 2;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (p && *p && n + 2 <= capacity) {
    // Testing p[1] keeps a lead byte just before the NUL from taking the terminator as its trail
    // byte, which would carry p past the end of the text.
    if (IsDoubleByteLead(*p) && p[1]) {
      out[n] = p[1];
      out[n + 1] = p[0];
      p += 2;
    } else {
      out[n] = *p;
      out[n + 1] = 0;
      ++p;
    }
    n += 2;
  }
  return n;
}

int DecodeWideText(const uint8_t* field, int length, char* out, int capacity) {
  if (!HasMarker(field, length)) return CopyPlain(field, length, out, capacity);
  int n = 0;
  for (int i = 2; i + 1 < length; i += 2) {
    const uint8_t a = field[i], b = field[i + 1];
    if (a == kMarkFirst && b == kMarkSecond) continue;
    if (b == 0) {
      if (n + 1 > capacity) break;
      out[n++] = static_cast<char>(a);
    } else {
      // With one byte of room left a double-byte character ends the loop, so it is never split.
      if (n + 2 > capacity) break;
      // A line break is stored in reading order; a double-byte character trail byte first.
      const bool line_break = a == 13 && b == 10;
      out[n++] = static_cast<char>(line_break ? a : b);
      out[n++] = static_cast<char>(line_break ? b : a);
    }
  }
  if (n < capacity) out[n] = 0;
  return n;
}

// Single bytes are exchanged too: the pair 41 00 comes out as 00 41, so the result can hold NULs
// and must be read by its count.
int DecodeWidePairs(const uint8_t* field, int length, char* out, int capacity) {
  if (!HasMarker(field, length)) return CopyPlain(field, length, out, capacity);
  int n = 0;
  for (int i = 2; i + 1 < length && n + 2 <= capacity; i += 2) {
    if (field[i] == kMarkFirst && field[i + 1] == kMarkSecond) continue;
    out[n++] = static_cast<char>(field[i + 1]);
    out[n++] = static_cast<char>(field[i]);
  }
  return n;
}

int EscapeDoubleByteText(const char* text, char* out, int capacity) {
  if (capacity < 1) return 0;
  int n = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (p && *p) {
    if (IsDoubleByteLead(*p) && p[1]) {
      // An escape is seven characters, as in "\U+A1B0" for the bytes B0 A1, and the eighth is kept
      // for the NUL written after the loop.
      if (n + 8 > capacity) break;
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\U+%2X%2X", p[1], p[0]);
      std::copy_n(escape, 7, out + n);
      n += 7;
      p += 2;
    } else {
      if (n + 2 > capacity) break;
      out[n++] = static_cast<char>(*p++);
    }
  }
  out[n] = 0;
  return n;
}

const char* FractionCodeToText(int code) {
  if (code < kFractionFirstCode || code >= kFractionFirstCode + kFractionCount) return "";
  return Fractions()[static_cast<size_t>(code - kFractionFirstCode)].data();
}

// The comparison is exact and nothing is reduced: "3/4" gives 131, "2/4" gives 0.
int FractionTextToCode(std::string_view text) {
  const FractionTable& table = Fractions();
  for (size_t i = 0; i < table.size(); ++i)
    if (text == table[i].data()) return kFractionFirstCode + static_cast<int>(i);
  return 0;
}

int FractionCodeToSixtyFourths(int code) {
  static const std::array<uint8_t, 64> sixty_fourths = [] {
    std::array<uint8_t, 64> t{};
    for (int k = 1; k < 64; ++k) {
      int numerator = k, denominator = 64;
      // Only reduced fractions are in the table, so 48/64 is halved down to 3/4 and slot 47 holds
      // 131; code 131 therefore gives 48.
      while (numerator % 2 == 0) {
        numerator /= 2;
        denominator /= 2;
      }
      char text[16];
      std::snprintf(text, sizeof text, "%d/%d", numerator, denominator);
      t[static_cast<size_t>(k - 1)] = static_cast<uint8_t>(FractionTextToCode(text));
    }
    return t;
  }();
  if (code <= 0) return 0;
  for (int k = 1; k < 64; ++k)
    if (sixty_fourths[static_cast<size_t>(k - 1)] == code) return k;
  return 0;
}

// One pass over whole "digits/digits" runs: a fraction is only replaced as a whole, so a longer
// fraction never loses its tail to a shorter one and a number touching it keeps it as written.
void EncodeStackedFractions(std::string& text) {
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // In "/1/2" the 1 follows a '/', so no run starts there and the text is copied character by
    // character.
    const bool starts = std::isdigit(static_cast<unsigned char>(text[i])) &&
                        (i == 0 || !TouchesFraction(text[i - 1]));
    if (starts) {
      size_t end = i;
      while (end < text.size() && TouchesFraction(text[end])) ++end;
      // The run is looked up whole: "11/2" is not in the table and stays as written, while in "3
      // 1/2" the space ends the first run and "1/2" becomes the single byte 129.
      if (int code = FractionTextToCode(std::string_view(text).substr(i, end - i))) {
        result += static_cast<char>(code);
      } else {
        result.append(text, i, end - i);
      }
      i = end;
    } else {
      result += text[i++];
    }
  }
  text = std::move(result);
}

}  // namespace krt
