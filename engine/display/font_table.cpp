#include "engine/display/font_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/directories.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/string_table.h"
#include "engine/core/system_layer.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/display/cell_font.h"
#include "engine/display/display_codes.h"
#include "engine/display/resource_file.h"
#include "engine/display/stand_in_fonts.h"
#include "engine/display/text_codes.h"
#include "engine/display/text_metrics.h"
#include "engine/geometry/byte_codecs.h"
#include "engine/tools/content_trust.h"
#include "resources/module_resources.h"

namespace krt {
namespace {

constexpr int kMessageInstance = 0;
constexpr int kUnmeasuredWidth = 128;  // per character, when no font gives widths
using namespace text_code;
constexpr double kFontUnitsPerCell = 127.0;

FontTable& Table() { return Engine().display.font_table; }

int TakenFont(int font) { return font < 0 || font >= kFontCount ? 0 : font; }

// The path goes in by plain substitution: a translated text is no format to trust.
std::string FontMessage(int id, const std::string& path = "") {
  std::string text = LoadResourceString(id);
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
  return text;
}

void ShowFontMessage(int id, const std::string& path = "") { HostShowMessage(kMessageInstance, FontMessage(id, path)); }

// A recording also keeps the strokes of a text it shows as a small line: the font those strokes
// ask for is not yet shown, so its failure is said when a text is first drawn with it.
bool LoadingForRecordedStrokes() { return Engine().display.text_whole != 0; }

// A failure met while loading only for recorded strokes, said at the font's first real use.
std::array<std::string, kFontCount>& OwedMessages() {
  static std::array<std::string, kFontCount> owed;
  return owed;
}

void SayOwedMessage(const FontSlot& slot, int n) {
  std::string& owed = OwedMessages()[static_cast<size_t>(n)];
  if (owed.empty() || LoadingForRecordedStrokes()) return;
  const std::string text = std::move(owed);
  owed.clear();
  if (slot.state == kSlotFailed) HostShowMessage(kMessageInstance, text);
}

// Where a .fon font is read from: a file of the instance's file layer, or an image in memory.
class FontSource {
 public:
  virtual ~FontSource() = default;
  // Bytes read from the absolute position; fewer at the end of the data.
  virtual size_t ReadAt(size_t position, void* buffer, size_t count) = 0;
};

class FileSource final : public FontSource {
 public:
  explicit FileSource(FileHandle h) : h_(h) {}
  size_t ReadAt(size_t position, void* buffer, size_t count) override {
    if (position > INT32_MAX || count > INT32_MAX) return 0;
    // Disk files and package entries answer a seek differently; a seek that failed shows as a
    // short or wrong read, which the reader refuses.
    SetFilePosition(h_, static_cast<int32_t>(position), 0);
    int32_t got = ReadFileBytes(h_, buffer, static_cast<int32_t>(count));
    return got < 0 ? 0 : static_cast<size_t>(got);
  }

 private:
  FileHandle h_;
};

class ImageSource final : public FontSource {
 public:
  ImageSource(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
  size_t ReadAt(size_t position, void* buffer, size_t count) override {
    if (position >= size_) return 0;
    size_t n = std::min(count, size_ - position);
    std::memcpy(buffer, data_ + position, n);
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

template <typename T>
std::unique_ptr<T[]> Allocate(size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

void Fail(FontSlot& slot, FontSlotTables& own, int message = 0, const std::string& path = "") {
  const size_t n = static_cast<size_t>(&slot - Table().slots.data());
  if (n < kFontCount) OwedMessages()[n].clear();
  own = FontSlotTables{};
  slot.glyphOffsets = nullptr;
  slot.glyphData = nullptr;
  slot.advanceWidths = slot.lastAdvanceWidths = nullptr;
  slot.characterScales = nullptr;
  slot.cellLibrary = nullptr;
  slot.glyphValueCount = 0;
  slot.state = kSlotFailed;
  if (!message) return;
  if (LoadingForRecordedStrokes() && n < kFontCount) OwedMessages()[n] = FontMessage(message, path);
  else ShowFontMessage(message, path);
}

// Reads a .fon font into slot n: head, the tables (from the head, or read again for 65,536 codes)
// and the glyph data.
void ReadFontFile(FontSource& source, int n, const std::string& path) {
  FontTable& table = Table();
  FontSlot& slot = table.slots[static_cast<size_t>(n)];
  FontSlotTables& own = table.tables[static_cast<size_t>(n)];
  if (source.ReadAt(0, table.head.data(), fon::kHeadBytes) < fon::kHeadBytes)
    return Fail(slot, own);
  ByteSpan head{table.head.data(), fon::kHeadBytes};
  int32_t version = head.I32(fon::kVersionAt);
  if (version < fon::kOldestVersion) return Fail(slot, own, kStrOldFontFile);
  int32_t length = head.I32(fon::kGlyphBytesAt);
  if (length < 1 || length > fon::kMaxGlyphBytes) return Fail(slot, own, kStrCorruptedFontFile);

  const size_t codes = version == fon::kWideVersion ? kWideCodeCount : kNarrowCodeCount;
  const size_t values = static_cast<size_t>(length) / 2;
  own.glyphs = Allocate<int16_t>(values + 1);
  own.offsets = Allocate<int32_t>(codes);
  own.advances = Allocate<int16_t>(codes);
  own.lastAdvances = Allocate<int16_t>(codes);
  if (!own.glyphs || !own.offsets || !own.advances || !own.lastAdvances)
    return Fail(slot, own, kStrFontFileNoMemory, path);

  std::unique_ptr<uint8_t[]> wide;
  const uint8_t* tables = table.head.data();
  const size_t tables_end = fon::TablesEnd(codes);
  if (codes == kWideCodeCount) {
    wide = Allocate<uint8_t>(tables_end);
    if (!wide) return Fail(slot, own, kStrFontFileNoMemory, path);
    if (source.ReadAt(0, wide.get(), tables_end) < tables_end)
      return Fail(slot, own, kStrCorruptedFontFile);
    tables = wide.get();
  }
  ByteSpan t{tables, tables_end};
  for (size_t c = 0; c < codes; ++c) {
    int32_t offset = t.I32(fon::kTablesAt + 4 * c);
    // An offset outside the glyph data names no glyph: nothing may read past the data.
    own.offsets[c] = offset < 0 || static_cast<size_t>(offset) >= values ? -1 : offset;
    own.advances[c] = static_cast<int16_t>(t.U16(fon::kTablesAt + 4 * codes + 2 * c));
    own.lastAdvances[c] = static_cast<int16_t>(t.U16(fon::kTablesAt + 6 * codes + 2 * c));
  }
  if (source.ReadAt(tables_end, own.glyphs.get(), static_cast<size_t>(length)) <
      static_cast<size_t>(length))
    return Fail(slot, own, kStrCorruptedFontFile);
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; i < values; ++i)
      own.glyphs[i] = static_cast<int16_t>(static_cast<uint16_t>(own.glyphs[i]) >> 8 |
                                           static_cast<uint16_t>(own.glyphs[i]) << 8);

  slot.glyphOffsets = own.offsets.get();
  slot.glyphData = own.glyphs.get();
  slot.advanceWidths = own.advances.get();
  slot.lastAdvanceWidths = own.lastAdvances.get();
  slot.glyphValueCount = static_cast<int32_t>(values);
  slot.defaultAdvance = static_cast<int16_t>(head.U16(fon::kDefaultAdvanceAt));
  slot.wideCodes = codes == kWideCodeCount;
  slot.state = kSlotLoaded;
}

void LoadCellFont(int instance, int n, const std::string& path, int symbol) {
  FontTable& table = Table();
  FontSlot& slot = table.slots[static_cast<size_t>(n)];
  FontSlotTables& own = table.tables[static_cast<size_t>(n)];
  own.library = std::make_unique<CellLibrary>(instance);
  own.library->SetFileName(path);
  own.library->SetFontNumber(n);
  own.library->SetFontKind(symbol ? 1 : 0);
  slot.cellLibrary = own.library.get();
  slot.symbolFont = symbol;
  slot.state = kSlotLoaded;
  std::string message;
  FontSlot copy;
  const std::string number = std::to_string(n);
  const int compiled = CompileCellFont(instance, path.c_str(), nullptr, number.c_str(), 1, 0, &message, n, &copy);
  if (compiled >= 0) {
    for (int c = 0; c < slot.CodeCount(); ++c)
      if (slot.HasGlyph(c)) return;
    // A file that gives no cell (no design file at all) is no font: font 0 serves.
    return Fail(slot, own, kStrCannotOpenFontFile, path);
  }
  Fail(slot, own);
  if (!message.empty()) HostShowMessage(kMessageInstance, message);
}

// The font files of number n in the font directory, a package entry of that name first. Each
// is opened only where stored names may lead, with the font directory as one more root: a
// font file that leaves it through a link is not read.
void LoadFontFiles(int instance, int n) {
  const std::string dir = GetFontDirectory();
  const std::string number = std::to_string(n);
  const std::string fon_path = dir + "font" + number + ".fon";
  auto open_allowed = [&](const std::string& path) {
    return StoredNameAllowed(instance, path, path, false, "", {dir})
               ? OpenInstanceFileForRead(instance, path.c_str())
               : kInvalidHandle;
  };
  FileHandle h = open_allowed(fon_path);
  if (h != kInvalidHandle) {
    FileSource source(h);
    ReadFontFile(source, n, fon_path);
    CloseFileHandle(h);
    return;
  }
  for (int symbol = 0; symbol <= 1; ++symbol) {
    const std::string cel = dir + (symbol ? "sfont" : "font") + number + ".cel";
    h = open_allowed(cel);
    if (h == kInvalidHandle) continue;
    CloseFileHandle(h);
    return LoadCellFont(instance, n, cel, symbol);
  }
  FontTable& table = Table();
  Fail(table.slots[static_cast<size_t>(n)], table.tables[static_cast<size_t>(n)],
       kStrCannotOpenFontFile, fon_path);
}

// A missing or broken built-in image is no reason to stop: the font asked for may still come
// from a file, and the fallback then finds font 0 undefined.
void LoadBuiltInFonts() {
  const ModuleResource* image = FindDataResource(Table().resourceName.c_str());
  if (!image) return;
  AddResourceFile(std::make_unique<ResourceFile>(image->data, image->size));
}

void ProbePositionCode(const FontSlot& slot, const char* text, int* position_code) {
  if (!text || !position_code) return;
  int code = static_cast<uint8_t>(text[0]);
  if (!slot.HasGlyph(code)) return;
  int16_t v = slot.glyphData[slot.glyphOffsets[code]];
  int k = fon::kPositionCodeBase - v;
  if (k >= 0 && k <= fon::kLastPositionCode) *position_code = k;
}

int WholeUnits(double v) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// The font a width is measured in: the one asked for, else font 0; its number.
int LoadMeasuredFont(int instance, int font, FontSlot* record) {
  if (LoadFont(instance, record, font) == kFontReady) return font;
  // A stand-in face measures the number it serves.
  if (font > 0 && font < kFontCount && record->resourceFont &&
      record->resourceFont == Table().slots[static_cast<size_t>(font)].resourceFont &&
      record->resourceFont != Table().slots[0].resourceFont)
    return font;
  LoadFont(instance, record, 0);
  return 0;
}

int Unmeasured(int length) { return WholeUnits(static_cast<double>(length) * kUnmeasuredWidth); }

}  // namespace

FontTable::FontTable() = default;
FontTable::~FontTable() = default;

int LoadFont(int instance, FontSlot* record, int font, const char* text, int* position_code) {
  FontTable& table = Table();
  const int n = TakenFont(font);
  if (!table.builtInTried) {
    table.builtInTried = true;
    if (table.slots[0].state == kSlotNotTried) LoadBuiltInFonts();
    HostSettingsChanged(instance);
  }
  FontSlot& slot = table.slots[static_cast<size_t>(n)];
  if (slot.state == kSlotNotTried) LoadFontFiles(instance, n);
  SayOwedMessage(slot, n);
  if (slot.state == kSlotLoaded) {
    if (record) *record = slot;
    if (!slot.resourceFont && !slot.cellLibrary) ProbePositionCode(slot, text, position_code);
    return kFontReady;
  }
  // Font 0 stands in, loaded from its own files when no resource file defined it; a number of
  // its own draws in the built-in face that stands in for it, after every file of the number
  // was looked for.
  FontSlot& zero = table.slots[0];
  if (zero.state == kSlotNotTried) LoadFontFiles(instance, 0);
  SayOwedMessage(zero, 0);
  const ResourceFont* stand_in = n != 0 ? StandInResourceFont(n) : nullptr;
  slot.resourceFont = stand_in ? stand_in : zero.resourceFont;
  if (n != 0) table.tables[static_cast<size_t>(n)].borrowedResourceFont = true;
  if (record) {
    if (stand_in) {
      *record = FontSlot{};
      record->resourceFont = stand_in;
      record->state = kSlotLoaded;
    } else if (zero.state == kSlotLoaded) {
      *record = zero;
    } else {
      *record = FontSlot{};
      record->state = kSlotFailed;
    }
  }
  return kFontReplaced;
}

int LoadFontFromImage(int font, const uint8_t* image, size_t length) {
  const int n = TakenFont(font);
  FontSlot& slot = Table().slots[static_cast<size_t>(n)];
  if (slot.state != kSlotNotTried) return -1;
  ImageSource source(image, length);
  ReadFontFile(source, n, "");
  return slot.state == kSlotLoaded ? 0 : -1;
}

int IsFontLoaded(int font) {
  if (font < 0 || font >= kFontCount) return -1;
  return Table().slots[static_cast<size_t>(font)].state == kSlotLoaded ? 0 : -1;
}

void FreeFontSlot(int font) {
  if (font < 0 || font >= kFontCount || !EngineStateExists()) return;
  FontTable& table = Table();
  FontSlot& slot = table.slots[static_cast<size_t>(font)];
  // A resource font of the slot's own stays; font 0's, lent to a failed slot, does not, or a font
  // file found after the free would be measured and drawn as font 0.
  const ResourceFont* kept =
      table.tables[static_cast<size_t>(font)].borrowedResourceFont ? nullptr : slot.resourceFont;
  table.tables[static_cast<size_t>(font)] = FontSlotTables{};
  slot = FontSlot{};
  slot.resourceFont = kept;
}

void FreeAllFontSlots() {
  for (int n = 0; n < kFontCount; ++n) FreeFontSlot(n);
}

int SetDefaultFontResourceName(const char* name) {
  if (!FindDataResource(name)) return kNoSuchFontResource;
  Table().resourceName = name;
  return 0;
}

int ComputeTextWidth(int instance, int font, double size, const char* text, int length) {
  if (!text || length <= 0) return 0;
  if (font < 0 || font >= kFontCount) return Unmeasured(length);
  FontSlot f;
  font = LoadMeasuredFont(instance, font, &f);
  if (f.resourceFont) return ComputeResourceTextWidth(instance, font, size, text, length);
  if (f.state != kSlotLoaded || !f.advanceWidths) return Unmeasured(length);

  const TextCodes codes(text, length);
  int64_t pos = 0, saved = 0, last = kUnmeasuredWidth;
  for (int i = 0; i < codes.count; ++i) {
    int c = codes[i];
    if (!f.wideCodes && c >= kNarrowCodeCount) c = kStar;
    if (!f.HasGlyph(c)) {
      switch (c) {
        case kSavePosition: saved = pos; continue;
        case kRestorePosition: pos = saved; continue;
        case kShiftUp: case kShiftDown: case kRaiseNext: continue;
        case kBackspace: pos -= last; continue;
        default: break;
      }
    }
    if (c == kBlank) {
      pos += last;
      continue;
    }
    pos += i == codes.count - 1 ? f.lastAdvanceWidths[c] : f.advanceWidths[c];
    last = f.advanceWidths[c];
  }
  return WholeUnits(static_cast<double>(pos) * size / kFontUnitsPerCell);
}

int ComputeResourceTextWidth(int instance, int font, double size, const char* text, int length) {
  if (!text || length <= 0) return 0;
  if (font < 0 || font >= kFontCount) return Unmeasured(length);
  FontSlot f;
  font = LoadMeasuredFont(instance, font, &f);
  const ResourceFont* rf = Table().slots[static_cast<size_t>(font)].resourceFont;
  if (!rf) return Unmeasured(length);
  const double units = rf->unitsPerCell;
  const TextCodes codes(text, length);
  // The control codes move the pen as the drawer moves it: a tolerance's two stacked values
  // span the wider's width once, a sign drawn over a character adds nothing.
  double sum = 0, saved = 0, widest = 0;
  double adv = 0;
  for (int i = 0; i < codes.count; ++i) {
    if (adv == 0) adv = units;
    const int code = codes[i];
    const int e = rf->FindCharacter(static_cast<uint32_t>(code));
    if (e < 0) {
      switch (code) {
        case kSavePosition: saved = sum; continue;
        case kRestorePosition: widest = std::max(widest, sum); sum = saved; continue;
        case kShiftUp: case kShiftDown: case kRaiseNext: continue;
        case kBackspace: sum = std::trunc(sum - adv * size / units); continue;
        default: break;
      }
    }
    if (e >= 0) adv = i == codes.count - 1 ? rf->LastAdvance(e) : rf->Advance(e);
    sum = std::trunc(adv * size / units + sum);
  }
  return WholeUnits(std::max(sum, widest));
}

}  // namespace krt
