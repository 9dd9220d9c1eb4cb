// The vector fonts by number: the process-wide table, its loader and the .fon font files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace krt {

class CellLibrary;
struct ResourceFont;

inline constexpr int kFontCount = 256;
inline constexpr int kNarrowCodeCount = 256;
inline constexpr int kWideCodeCount = 65536;
inline constexpr char kDefaultFontResourceName[] = "DEFAULTFONTNEW";

// The .fon layout: a head with the title and, for 256 codes, all three tables in it.
namespace fon {
inline constexpr size_t kHeadBytes = 2132;
inline constexpr size_t kVersionAt = 0;
inline constexpr size_t kGlyphBytesAt = 12;
inline constexpr size_t kDefaultAdvanceAt = 16;
inline constexpr size_t kTitleAt = 20;
inline constexpr size_t kTitleBytes = 64;
inline constexpr size_t kTablesAt = 84;
inline constexpr int32_t kOldestVersion = 3;
inline constexpr int32_t kWideVersion = 4;
inline constexpr int32_t kMaxGlyphBytes = 12000000;
// Bytes from the start of the file to the glyph data for a table of n codes.
constexpr size_t TablesEnd(size_t n) { return kTablesAt + 8 * n; }
// Glyph values that are not coordinates.
inline constexpr int16_t kStartMarker = -9999;
inline constexpr int16_t kEndOfStroke = -9998;
inline constexpr int16_t kFillMarker = -9997;
inline constexpr int16_t kPositionCodeBase = -10000;  // -10000 - k, k = 0..14
inline constexpr int kLastPositionCode = 14;
}  // namespace fon

// A font as the drawers and the width routines take it. The table's slots own what the pointers
// show; the copy LoadFont hands a caller shares them, valid until the slot is freed.
struct FontSlot {
  const double* characterScales = nullptr;  // cell fonts: library units to font units, per code
  const int32_t* glyphOffsets = nullptr;    // per code; -1 = no glyph
  CellLibrary* cellLibrary = nullptr;
  const ResourceFont* resourceFont = nullptr;
  const int16_t* glyphData = nullptr;
  const int16_t* advanceWidths = nullptr;
  const int16_t* lastAdvanceWidths = nullptr;
  int16_t defaultAdvance = 0;
  int16_t state = 0;  // kSlotNotTried, kSlotLoaded, kSlotFailed
  int32_t wideCodes = 0;  // 1: the tables have 65,536 entries
  int32_t glyphValueCount = 0;  // 16-bit values in glyphData; every offset lies below it
  int32_t symbolFont = 0;       // cell fonts: 1 for an "sfont" library, drawn in its own symbology

  int CodeCount() const { return wideCodes ? kWideCodeCount : kNarrowCodeCount; }
  bool HasGlyph(int code) const {
    return glyphOffsets && code >= 0 && code < CodeCount() && glyphOffsets[code] >= 0;
  }
};

// What a slot owns behind its pointers.
struct FontSlotTables {
  std::unique_ptr<int32_t[]> offsets;
  std::unique_ptr<int16_t[]> advances;
  std::unique_ptr<int16_t[]> lastAdvances;
  std::unique_ptr<int16_t[]> glyphs;
  std::unique_ptr<double[]> scales;
  std::unique_ptr<CellLibrary> library;
  // The slot's resource font is font 0's, lent when the slot failed; a freed slot gives it back.
  bool borrowedResourceFont = false;
};

struct FontTable {
  FontTable();
  ~FontTable();
  FontTable(const FontTable&) = delete;
  FontTable& operator=(const FontTable&) = delete;

  std::array<FontSlot, kFontCount> slots;
  std::array<FontSlotTables, kFontCount> tables;
  bool builtInTried = false;  // the first LoadFont has looked at the built-in image
  std::string resourceName = kDefaultFontResourceName;
  std::array<uint8_t, fon::kHeadBytes> head{};
};

// Makes the font ready and copies it into the record: kFontReady, or kFontReplaced with font 0's
// copy (an empty record in kSlotFailed when nothing defines font 0). Numbers outside 0-255 are 0.
// With a text, a .fon glyph of its first byte that starts with an origin position code writes that
// code (0-14) to position_code.
int LoadFont(int instance, FontSlot* record, int font, const char* text = nullptr,
             int* position_code = nullptr);
// Fills a slot still in kSlotNotTried from a .fon image in memory, as LoadFont reads a file; 0 when
// the slot now holds the image's font, -1 otherwise.
int LoadFontFromImage(int font, const uint8_t* image, size_t length);
// 0 when the slot is loaded, else -1.
int IsFontLoaded(int font);
// Frees what the slot owns and sets it back to kSlotNotTried; its resource font stays.
void FreeFontSlot(int font);
void FreeAllFontSlots();
// Names the data resource the built-in fonts come from; kNoSuchFontResource when the module has
// none of that name.
int SetDefaultFontResourceName(const char* name);

}  // namespace krt
