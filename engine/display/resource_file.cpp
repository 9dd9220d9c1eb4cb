/*
 * Reads a resource file's image, checks its tables and publishes what they hold to the
 * process-wide font table and line-style name list. A file is built from a path or from bytes,
 * then Parse reads the version and directory and follows one of two paths: with a font list, the
 * fonts are read, matched to record sets and entered; without one, line-style names are
 * registered. Those shared lists keep raw pointers to the file's data, so it must leave them
 * through ForgetResourceFile before it goes. The line-style records themselves are read from the
 * image on demand.
 */
#include "engine/display/resource_file.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/engine_state.h"
#include "engine/core/system_layer.h"
#include "engine/display/display_codes.h"
#include "engine/geometry/byte_codecs.h"
#include "engine/display/stand_in_fonts.h"
#include "platform/system/temp_files.h"

namespace krt {
namespace {

constexpr char kImagePath[] = "default";
constexpr size_t kNoData = static_cast<size_t>(-1);

// Name lists: a head of (not read, entry count), then entries of a fixed head and the name.
constexpr size_t kListHeadBytes = 8;
constexpr size_t kListCountAt = 4;
constexpr size_t kFontListEntryBytes = 20;
// In the font list this value is the font number; in the name list, whose entries have the same
// layout, it is the record set index.
constexpr size_t kFontListValueAt = 8;
constexpr size_t kFontListNameLengthAt = 16;
constexpr size_t kStyleNameEntryBytes = 36;
constexpr size_t kStyleNameTypeAt = 4;
constexpr size_t kStyleNameIdAt = 8;
constexpr size_t kStyleNameLengthAt = 32;

// A record entry holds its id at 4 and, at 8, the offset of its data from the start of the image.
constexpr size_t kRecordIdAt = 4;
constexpr size_t kRecordDataAt = 8;
constexpr size_t kDirectoryTypeAt = 4;
constexpr size_t kDirectoryCountAt = 8;
constexpr size_t kDirectoryTableAt = 12;

constexpr size_t kHeaderCharacterCountAt = 32;
constexpr size_t kHeaderUnitsAt = 52;
constexpr size_t kCharacterAdvanceAt = 2;
constexpr size_t kCharacterLastAdvanceAt = 6;
constexpr size_t kCompoundCountAt = 172;
constexpr size_t kLinePointCountAt = 164;

ResourceFileLists& Lists() { return Engine().display.resource_files; }

// Built byte by byte, so it works at an odd address and on a host of either byte order: 34 12
// gives 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(Le16(p)) |
                              static_cast<uint32_t>(Le16(p + 2)) << 16);
}

// Padding rounds the whole entry up to a multiple of 4, not the name alone: a head of 20 with a
// 5-byte name takes 28 bytes padded, 25 unpadded.
size_t EntryLength(size_t head, size_t name, bool padded) {
  size_t n = head + name;
  return padded ? (n + 3) & ~size_t{3} : n;
}

// Names are kept to 63 characters and end at their first zero.
void KeepName(const uint8_t* bytes, size_t length, char (&out)[64]) {
  size_t n = 0;
  while (n < length && n + 1 < sizeof out && bytes[n]) ++n;
  std::memcpy(out, bytes, n);
  out[n] = 0;
}

std::string WithSeparator(const std::string& dir) {
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir;
  return dir + '/';
}

}  // namespace

// The entry is not checked here; it must lie in 0 to characterCount - 1, as FindCharacter returns
// for a code that is present. The same holds for the other accessors.
uint16_t ResourceFont::Code(int entry) const {
  return Le16(characterTable + static_cast<size_t>(entry) * rsc::kCharacterEntryBytes);
}
uint16_t ResourceFont::Advance(int entry) const {
  return Le16(characterTable + static_cast<size_t>(entry) * rsc::kCharacterEntryBytes +
              kCharacterAdvanceAt);
}
uint16_t ResourceFont::LastAdvance(int entry) const {
  return Le16(characterTable + static_cast<size_t>(entry) * rsc::kCharacterEntryBytes +
              kCharacterLastAdvanceAt);
}
// The offset counts from the start of the vectors record, and the size is in bytes with the head
// included: size 32 gives (32 - 12) / 2 = 10 values. PointAtRecords has refused any other size
// below 12 than 0, so the count is not negative.
int ResourceFont::GlyphValues(int entry, const uint8_t** values) const {
  const uint8_t* p = vectorOffsets + static_cast<size_t>(entry) * rsc::kVectorOffsetBytes;
  int32_t size = Le32(p + 4);
  *values = nullptr;
  if (size == 0) return 0;
  *values = vectors + Le32(p) + rsc::kGlyphHeadBytes;
  return (size - static_cast<int32_t>(rsc::kGlyphHeadBytes)) / 2;
}

struct ResourceFile::PendingName {
  char name[64] = {};
  int32_t id = 0;
  uint32_t type = 0;
};

// A file that cannot be opened, is empty, does not fit in memory or comes back short ends with an
// empty image; part of a file is never kept. The allocation failure is caught here so that the
// handle is still closed.
ResourceFile::ResourceFile(const std::string& path) : path_(path) {
  FileHandle h = OpenFileForRead(path.c_str());
  if (h == kInvalidHandle) return;
  int32_t length = GetFileLength(h);
  try {
    if (length > 0) image_.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    image_.clear();
  }
  if (!image_.empty() && ReadFileBytes(h, image_.data(), length) != length) image_.clear();
  CloseFileHandle(h);
}

ResourceFile::ResourceFile(const uint8_t* image, size_t length) : path_(kImagePath) {
  if (image && length) image_.assign(image, image + length);
}

ResourceFile::~ResourceFile() {
  // While the engine's state is being discarded it no longer exists, and nothing points here.
  if (entered_ && EngineStateExists()) ForgetResourceFile(this);
}

// An absent table passes. For one that is there, only the entries are checked, 32 bytes each; the
// data they point at is left to RecordData.
bool ResourceFile::TableFits(const Table& t) const {
  if (!t.present) return true;
  if (t.count < 0) return false;
  ByteSpan image{image_.data(), image_.size()};
  return image.Has(t.offset, static_cast<size_t>(t.count) * rsc::kRecordEntryBytes);
}

// Turns entry i into the image offset of its data, or kNoData when the table is absent, the index
// is out of range or fewer than at_least bytes follow. For i = 2 the offset is read at 2 * 32 + 8
// = 72 bytes into the table. With at_least 0 the caller must check the length itself.
size_t ResourceFile::RecordData(const Table& t, int i, size_t at_least) const {
  if (!t.present || i < 0 || i >= t.count) return kNoData;
  ByteSpan image{image_.data(), image_.size()};
  int32_t data = image.I32(t.offset + static_cast<size_t>(i) * rsc::kRecordEntryBytes + kRecordDataAt);
  if (data < 0 || !image.Has(static_cast<size_t>(data), at_least)) return kNoData;
  return static_cast<size_t>(data);
}

// Checks nothing, so call it only for an index that RecordData has accepted.
int32_t ResourceFile::RecordId(const Table& t, int i) const {
  ByteSpan image{image_.data(), image_.size()};
  return image.I32(t.offset + static_cast<size_t>(i) * rsc::kRecordEntryBytes + kRecordIdAt);
}

// Fills the table members from the directory, then checks their entries. When a type occurs twice,
// the later directory entry replaces the earlier.
bool ResourceFile::ReadDirectory() {
  ByteSpan image{image_.data(), image_.size()};
  int32_t at = image.I32(rsc::kDirectoryOffsetAt);
  int32_t count = image.I32(rsc::kDirectoryCountAt);
  if (at < 0 || count < 0 ||
      !image.Has(static_cast<size_t>(at), static_cast<size_t>(count) * rsc::kDirectoryEntryBytes))
    return false;
  for (int32_t i = 0; i < count; ++i) {
    size_t e = static_cast<size_t>(at) + static_cast<size_t>(i) * rsc::kDirectoryEntryBytes;
    Table* t = nullptr;
    switch (image.U32(e + kDirectoryTypeAt)) {
      case rsc::kFontHeader: t = &header_; break;
      case rsc::kCharacterTable: t = &characters_; break;
      case rsc::kVectorOffsets: t = &vector_offsets_; break;
      case rsc::kVectors: t = &vectors_; break;
      case rsc::kFontList: t = &font_list_; break;
      case rsc::kNameList: t = &names_; break;
      case rsc::kFontBR: t = &font_br_; break;
      case rsc::kLineStyleNames: t = &line_style_names_; break;
      case rsc::kLineCode: t = &line_codes_; break;
      case rsc::kLinePoint: t = &line_points_; break;
      case rsc::kCompoundStyle: t = &compound_styles_; break;
      case rsc::kPointSymbol: t = &point_symbols_; break;
      default: continue;  // recognised or not, nothing here reads it
    }
    int32_t offset = image.I32(e + kDirectoryTableAt);
    t->count = image.I32(e + kDirectoryCountAt);
    t->offset = offset < 0 ? image_.size() + 1 : static_cast<size_t>(offset);
    t->present = true;
  }
  // The 'ftBR' table is only kept: it is not checked because nothing ever reads it.
  for (const Table* t : {&header_, &characters_, &vector_offsets_, &vectors_, &font_list_, &names_,
                         &line_style_names_, &line_codes_, &line_points_, &compound_styles_,
                         &point_symbols_})
    if (!TableFits(*t)) return false;
  return true;
}

int ResourceFile::ReadLineStyleNames(std::vector<PendingName>* names) const {
  ByteSpan image{image_.data(), image_.size()};
  const bool padded = version_ != rsc::kVersionUnpadded;
  for (int i = 0; i < line_style_names_.count; ++i) {
    size_t block = RecordData(line_style_names_, i, kListHeadBytes);
    if (block == kNoData) return kResourceEmpty;
    int32_t m = image.I32(block + kListCountAt);
    if (m < 0) return kResourceEmpty;
    size_t p = block + kListHeadBytes;
    for (int32_t j = 0; j < m; ++j) {
      if (!image.Has(p, kStyleNameEntryBytes)) return kResourceEmpty;
      int32_t length = image.I32(p + kStyleNameLengthAt);
      if (length < 0 || length > rsc::kMaxLineStyleName) return kResourceNameTooLong;
      if (!image.Has(p + kStyleNameEntryBytes, static_cast<size_t>(length))) return kResourceEmpty;
      PendingName n;
      n.type = image.U32(p + kStyleNameTypeAt);
      n.id = image.I32(p + kStyleNameIdAt);
      KeepName(image_.data() + p + kStyleNameEntryBytes, static_cast<size_t>(length), n.name);
      names->push_back(n);
      // The step uses the stored length, not the kept one: a 70-byte name is cut to 63 characters
      // but moves on by 36 + 70 = 106 bytes, or 108 when padded.
      p += EntryLength(kStyleNameEntryBytes, static_cast<size_t>(length), padded);
    }
  }
  return 0;
}

// Reads the first record of the list only. It sets number and name; recordSetIndex stays -1 until
// MatchNameList finds the font.
int ResourceFile::ReadFontList(std::vector<ResourceFont>* fonts) const {
  ByteSpan image{image_.data(), image_.size()};
  size_t list = RecordData(font_list_, 0, kListHeadBytes);
  if (list == kNoData) return kResourceEmpty;
  int32_t m = image.I32(list + kListCountAt);
  // Every entry takes at least its fixed head, so a count the image cannot hold is refused before
  // anything is allocated for it.
  if (m < 0 || static_cast<size_t>(m) > (image_.size() - list) / kFontListEntryBytes)
    return kResourceEmpty;
  try {
    fonts->resize(static_cast<size_t>(m));
  } catch (const std::bad_alloc&) {
    return kResourceNoMemory;
  }
  const bool padded = version_ != rsc::kVersionUnpadded;
  size_t p = list + kListHeadBytes;
  for (ResourceFont& f : *fonts) {
    if (!image.Has(p, kFontListEntryBytes)) return kResourceEmpty;
    int32_t length = image.I32(p + kFontListNameLengthAt);
    if (length < 0 || !image.Has(p + kFontListEntryBytes, static_cast<size_t>(length)))
      return kResourceEmpty;
    f.fontNumber = image.I32(p + kFontListValueAt);
    f.nameLength = length;
    KeepName(image_.data() + p + kFontListEntryBytes, static_cast<size_t>(length), f.name);
    p += EntryLength(kFontListEntryBytes, static_cast<size_t>(length), padded);
  }
  return 0;
}

// Links each font to its record set through its name, compared without regard to case. It fails
// unless every font is matched, so a file that lists fonts but has no name list is refused.
int ResourceFile::MatchNameList(std::vector<ResourceFont>* fonts) const {
  ByteSpan image{image_.data(), image_.size()};
  size_t matched = 0;
  size_t list = names_.present && names_.count > 0 ? RecordData(names_, 0, kListHeadBytes) : kNoData;
  if (names_.present && names_.count > 0 && list == kNoData) return kResourceEmpty;
  if (list != kNoData) {
    int32_t m = image.I32(list + kListCountAt);
    if (m < 0) return kResourceEmpty;
    const bool padded = version_ != rsc::kVersionUnpadded;
    size_t p = list + kListHeadBytes;
    for (int32_t j = 0; j < m; ++j) {
      if (!image.Has(p, kFontListEntryBytes)) return kResourceEmpty;
      int32_t length = image.I32(p + kFontListNameLengthAt);
      if (length < 0 || !image.Has(p + kFontListEntryBytes, static_cast<size_t>(length)))
        return kResourceEmpty;
      char name[64];
      KeepName(image_.data() + p + kFontListEntryBytes, static_cast<size_t>(length), name);
      for (ResourceFont& f : *fonts) {
        if (::strcasecmp(f.name, name) != 0) continue;
        // A font named twice counts once, so that a repeated entry cannot stand in for a font the
        // list leaves without a record set.
        if (f.recordSetIndex < 0) ++matched;
        // A repeated name overwrites the index, so its last entry counts. The break gives a name
        // to the first font that bears it; a second font of that name stays unmatched and the file
        // is refused.
        f.recordSetIndex = image.I32(p + kFontListValueAt);
        break;
      }
      p += EntryLength(kFontListEntryBytes, static_cast<size_t>(length), padded);
    }
  }
  return matched == fonts->size() ? 0 : kResourceNamesIncomplete;
}

// One index picks the font's header, character, offset and vector records from four tables. The
// ranges are checked before the pointers are set, since the accessors of ResourceFont check
// nothing.
int ResourceFile::PointAtRecords(ResourceFont* f) const {
  ByteSpan image{image_.data(), image_.size()};
  const int i = f->recordSetIndex;
  size_t header = RecordData(header_, i, rsc::kFontHeaderBytes);
  if (header == kNoData) return kResourceEmpty;
  std::memcpy(f->header, image_.data() + header, rsc::kFontHeaderBytes);
  f->characterCount = image.U16(header + kHeaderCharacterCountAt);
  f->unitsPerCell = image.U16(header + kHeaderUnitsAt);
  // Widths and glyph points are divided by the units of a cell.
  if (f->unitsPerCell == 0) return kResourceEmpty;
  const size_t n = f->characterCount;
  size_t characters = RecordData(characters_, i, n * rsc::kCharacterEntryBytes);
  size_t offsets = RecordData(vector_offsets_, i, n * rsc::kVectorOffsetBytes);
  size_t vectors = RecordData(vectors_, i, 0);
  if (characters == kNoData || offsets == kNoData || vectors == kNoData) return kResourceEmpty;
  ByteSpan glyphs{image_.data() + vectors, image_.size() - vectors};
  uint16_t highest = 0;
  for (size_t k = 0; k < n; ++k) {
    int32_t at = image.I32(offsets + k * rsc::kVectorOffsetBytes);
    int32_t size = image.I32(offsets + k * rsc::kVectorOffsetBytes + 4);
    // A size of 0 marks a glyph without vectors; its offset is not used, so it may hold anything.
    if (size == 0) continue;
    if (at < 0 || size < static_cast<int32_t>(rsc::kGlyphHeadBytes) ||
        !glyphs.Has(static_cast<size_t>(at), static_cast<size_t>(size)))
      return kResourceEmpty;
  }
  f->characterTable = image_.data() + characters;
  f->vectorOffsets = image_.data() + offsets;
  f->vectors = image_.data() + vectors;
  // Code reads characterTable, so the pointers have to be set by now.
  for (size_t k = 0; k < n; ++k) highest = std::max(highest, f->Code(static_cast<int>(k)));
  try {
    // Sized by the highest code, at most 65536 places. With codes 65, 66, 65 there are 67 places:
    // 65 maps to entry 0, 66 to entry 1 and the others stay -1.
    f->entryByCode.assign(n ? size_t{highest} + 1 : 0, -1);
  } catch (const std::bad_alloc&) {
    return kResourceNoMemory;
  }
  for (size_t k = 0; k < n; ++k) {
    int32_t& e = f->entryByCode[f->Code(static_cast<int>(k))];
    if (e < 0) e = static_cast<int32_t>(k);
  }
  return 0;
}

int ResourceFile::ReadFonts(std::vector<ResourceFont>* fonts) const {
  if (int rc = ReadFontList(fonts); rc != 0) return rc;
  if (int rc = MatchNameList(fonts); rc != 0) return rc;
  for (ResourceFont& f : *fonts)
    if (int rc = PointAtRecords(&f); rc != 0) return rc;
  return 0;
}

// The slots keep the addresses of elements of fonts_, so that vector must be filled before this
// runs and must not grow or be replaced while they are in use. A font number already served by
// another file goes over to this one; a number outside the table is skipped, but FindEntry still
// finds it.
void ResourceFile::EnterFonts() {
  FontTable& table = Engine().display.font_table;
  for (const ResourceFont& f : fonts_) {
    if (f.fontNumber < 0 || f.fontNumber >= kFontCount) continue;
    FontSlot& slot = table.slots[static_cast<size_t>(f.fontNumber)];
    slot.resourceFont = &f;
    slot.state = kSlotLoaded;
    table.tables[static_cast<size_t>(f.fontNumber)].borrowedResourceFont = false;
    if (f.characterCount > kNarrowCodeCount) slot.wideCodes = 1;
  }
}

int ResourceFile::Parse() {
  // Must come before fonts_ is cleared: the slots to release are recognised by addresses inside
  // that vector.
  if (entered_) ForgetResourceFile(this);
  fonts_.clear();
  fonts_loaded_ = false;
  header_ = characters_ = vector_offsets_ = vectors_ = font_br_ = names_ = font_list_ = Table{};
  line_codes_ = compound_styles_ = line_points_ = point_symbols_ = line_style_names_ = Table{};
  if (image_.empty()) return kResourceEmpty;
  ByteSpan image{image_.data(), image_.size()};
  if (!image.Has(rsc::kVersionAt, 4)) return kResourceEmpty;
  version_ = image.I32(rsc::kVersionAt);
  if (version_ != rsc::kVersionUnpadded && version_ != rsc::kVersionPadded)
    return kResourceBadVersion;
  if (!ReadDirectory()) return kResourceEmpty;

  // The font list decides the kind of file; line-style names in a file that has one are not
  // registered.
  if (!font_list_.present) {
    // A line-style file registers its names only once every block has been read.
    std::vector<PendingName> names;
    if (int rc = ReadLineStyleNames(&names); rc != 0) return rc;
    for (const PendingName& n : names) RegisterLineStyleName(n.name, n.id, n.type, this);
    entered_ = !names.empty();
    return 0;
  }
  std::vector<ResourceFont> fonts;
  if (int rc = ReadFonts(&fonts); rc != 0) return rc;
  fonts_ = std::move(fonts);
  EnterFonts();
  entered_ = true;
  fonts_loaded_ = true;
  return 0;
}

const ResourceFont* ResourceFile::FindEntry(int font) const {
  for (const ResourceFont& f : fonts_)
    if (f.fontNumber == font) return &f;
  return nullptr;
}

// Copies before it compares ids, so after a walk without a match the destination holds the last
// record. A bad record met before the wanted one ends the walk with kRecordBadCount.
int ResourceFile::ReadRecord(const Table& t, int32_t id, uint8_t* destination,
                             uint32_t kind, size_t* copied) const {
  if (!t.present || !destination) return kRecordNotFound;
  ByteSpan image{image_.data(), image_.size()};
  // Compound and line-point records vary in length; clearing gives zeros wherever no copied record
  // reaches.
  if (kind == rsc::kCompoundStyle) std::memset(destination, 0, rsc::kCompoundStyleBytes);
  if (kind == rsc::kLinePoint) std::memset(destination, 0, rsc::kLinePointBytes);
  for (int i = 0; i < t.count; ++i) {
    size_t bytes = 0;
    size_t data = kNoData;
    if (kind == rsc::kCompoundStyle || kind == rsc::kLinePoint) {
      const bool compound = kind == rsc::kCompoundStyle;
      const size_t head = compound ? rsc::kCompoundStyleHead : rsc::kLinePointHead;
      data = RecordData(t, i, head);
      if (data == kNoData) return kRecordBadCount;
      int32_t c = image.I32(data + (compound ? kCompoundCountAt : kLinePointCountAt));
      int32_t most = compound ? rsc::kCompoundStyleMaxEntries : rsc::kLinePointMaxEntries;
      // The count limit keeps the copy within the destination: 3 compound entries take 176 + 3 *
      // 56 = 344 bytes, and 16 fill its 1072.
      if (c < 1 || c > most) return kRecordBadCount;
      bytes = head + static_cast<size_t>(c) * (compound ? rsc::kCompoundStyleEntry : rsc::kLinePointEntry);
    } else if (kind == rsc::kPointSymbol) {
      data = RecordData(t, i, 0);
      if (data == kNoData) return kRecordBadCount;
      // A symbol near the end of the image is cut there: with 500 bytes left, 500 are copied and
      // reported instead of 2376.
      bytes = std::min(rsc::kPointSymbolBytes, image_.size() - data);
    } else {
      bytes = rsc::kLineCodeBytes;
    }
    data = RecordData(t, i, bytes);
    if (data == kNoData) return kRecordBadCount;
    std::memcpy(destination, image_.data() + data, bytes);
    if (copied) *copied = bytes;
    if (RecordId(t, i) == id) return i;
  }
  return kRecordNotFound;
}

int ResourceFile::ReadCompoundStyle(int32_t id, uint8_t* destination) const {
  return ReadRecord(compound_styles_, id, destination, rsc::kCompoundStyle);
}
int ResourceFile::ReadLinePoint(int32_t id, uint8_t* destination) const {
  return ReadRecord(line_points_, id, destination, rsc::kLinePoint);
}
int ResourceFile::ReadPointSymbol(int32_t id, uint8_t* destination, size_t* copied) const {
  return ReadRecord(point_symbols_, id, destination, rsc::kPointSymbol, copied);
}
int ResourceFile::ReadLineCode(int32_t id, uint8_t* destination) const {
  return ReadRecord(line_codes_, id, destination, rsc::kLineCode);
}

int ResourceFile::GetLineStyleNameEntry(int index, uint32_t* type, int32_t* id) {
  const auto& names = Lists().names;
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return kNameOutsideList;
  if (type) *type = names[static_cast<size_t>(index)].recordType;
  if (id) *id = names[static_cast<size_t>(index)].recordId;
  return 0;
}

void ForgetResourceFile(const ResourceFile* file) {
  FontTable& table = Engine().display.font_table;
  const auto& fonts = file->Fonts();
  for (int n = 0; n < kFontCount; ++n) {
    FontSlot& slot = table.slots[static_cast<size_t>(n)];
    // A slot belongs to this file when its pointer lies inside the file's font vector; an empty
    // vector has no addresses to compare.
    if (!slot.resourceFont || fonts.empty() || slot.resourceFont < fonts.data() ||
        slot.resourceFont >= fonts.data() + fonts.size())
      continue;
    slot.resourceFont = nullptr;
    // A slot that only this file served is free to be tried again; a failed one stays failed.
    if (slot.state == kSlotLoaded && !slot.glyphOffsets && !slot.cellLibrary)
      slot.state = kSlotNotTried;
  }
  auto& names = Lists().names;
  // Removing names moves the later ones down, so positions obtained from FindLineStyleName before
  // this may no longer hold.
  names.erase(std::remove_if(names.begin(), names.end(),
                             [file](const LineStyleName& n) { return n.file == file; }),
              names.end());
}

// A null name is kept as an empty one. Duplicates are appended too, and FindLineStyleName returns
// the earliest.
void RegisterLineStyleName(const char* name, int32_t record_id, uint32_t record_type,
                           ResourceFile* file) {
  auto& names = Lists().names;
  if (names.size() >= static_cast<size_t>(kMaxLineStyleNames)) return;
  LineStyleName n;
  if (name) KeepName(reinterpret_cast<const uint8_t*>(name), std::strlen(name), n.name);
  n.recordId = record_id;
  n.recordType = record_type;
  n.file = file;
  names.push_back(n);
}

int FindLineStyleName(const char* name, ResourceFile** file) {
  if (!name) return -1;
  char wanted[64];
  // The wanted name is cut like the stored ones; otherwise a name over 63 characters would not
  // match itself.
  KeepName(reinterpret_cast<const uint8_t*>(name), std::strlen(name), wanted);
  const auto& names = Lists().names;
  for (size_t i = 0; i < names.size(); ++i) {
    if (::strcasecmp(names[i].name, wanted) != 0) continue;
    if (file) *file = names[i].file;
    return static_cast<int>(i);
  }
  return -1;
}

int AddResourceFile(std::unique_ptr<ResourceFile> file) {
  if (!file) return kResourceEmpty;
  auto& files = Lists().files;
  // Checked before parsing: a file parsed and then dropped would leave the font table pointing
  // into it.
  if (files.size() >= static_cast<size_t>(kMaxResourceFiles)) return kResourceNoMemory;
  if (int rc = file->Parse(); rc != 0) return rc;
  // Only the pointer moves; the file stays at its address, so the names and fonts that Parse
  // entered remain valid.
  files.push_back(std::move(file));
  return 0;
}

void LoadResourceFiles(const std::string& directory, const char* pattern) {
  std::string dir = WithSeparator(directory);
  // Files that fail are dropped without a report, and the rest still load. Listing order matters:
  // a later file takes over a font number, while the earliest holder of a line-style name is the
  // one found.
  for (const std::string& name : platform::ListMatchingFiles(dir, pattern ? pattern : ""))
    AddResourceFile(std::make_unique<ResourceFile>(dir + name));
}

// The body runs before the members are destroyed, so the name list still exists if a file's
// destructor has names to remove.
ResourceFileLists::~ResourceFileLists() {
  while (!files.empty()) files.pop_back();
  FreeStandInFonts();
}

void FreeResourceFiles() {
  // Tested before Lists is called, because that reaches into the engine's state.
  if (!EngineStateExists()) return;
  ResourceFileLists& lists = Lists();
  // One at a time, so that each forgets its fonts while the others are still whole.
  while (!lists.files.empty()) lists.files.pop_back();
  FreeStandInFonts();
  lists.names.clear();
  Engine().core.package_resources_extracted = false;
}

ResourceFile* GetResourceFile(int position) {
  const auto& files = Lists().files;
  if (position < 0 || static_cast<size_t>(position) >= files.size()) return nullptr;
  return files[static_cast<size_t>(position)].get();
}

int GetResourceFileCount() { return static_cast<int>(Lists().files.size()); }

}  // namespace krt
