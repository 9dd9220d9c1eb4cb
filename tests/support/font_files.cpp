/*
 * Turns fonts and resource images described in memory into the exact bytes of their files, and
 * points FONTPATH at a scratch folder to hold them. The builder calls only collect parts; Bytes()
 * does the layout, so call order matters little except where parts are kept as lists. Append16 and
 * Append32 grow a string at its end, while PutLe16 and PutLe32 fill fields at known offsets, and
 * both store the low byte first on any host. Stated counts and lengths can differ from the real
 * ones, because overrides replace just the stored number and leave the data as it is.
 */
#include "tests/support/font_files.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/support/test_files.h"

namespace krt::test {
namespace {

constexpr size_t kFonTablesAt = 84;
constexpr int16_t kStartMarker = -9999;

// The first character lands in the top byte, so "ftHD" becomes 0x66744844; Append32 and PutLe32
// then store it low byte first, and the file holds "DHtf".
uint32_t Type(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}

void Append16(std::string& b, int v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Append32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Counts from the start of b, not of the finished image. That still aligns the image, because
// RscImage::Bytes places each record's data at a multiple of four.
void Pad(std::string& b, bool padded) {
  while (padded && b.size() % 4) b.push_back('\0');
}

// One entry of a font or name list: fixed head, the name with its zero.
void ListEntry(std::string& b, uint32_t type, int32_t value, const std::string& name, bool padded) {
  Append32(b, 3);
  Append32(b, type);
  Append32(b, static_cast<uint32_t>(value));
  Append32(b, 0);
  // The length counts the closing zero but not the padding: "ab" states 3 and takes 4 bytes when
  // padded.
  Append32(b, static_cast<uint32_t>(name.size() + 1));
  b += name;
  b.push_back('\0');
  Pad(b, padded);
}

struct TypeTable {
  uint32_t type;
  std::vector<std::pair<int32_t, std::string>> records;
};

}  // namespace

FontFolder::FontFolder(const std::string& name) : dir_(ScratchDir() + "/" + name) {
  const char* old = std::getenv("FONTPATH");
  // Kept apart from old_ so that the destructor can tell a variable that was unset from one that
  // was set but empty. The value is copied before setenv, which may invalidate the pointer from
  // getenv.
  had_ = old != nullptr;
  if (old) old_ = old;
  std::filesystem::create_directories(dir_);
  ::setenv("FONTPATH", dir_.c_str(), 1);
}

FontFolder::~FontFolder() {
  if (had_) {
    ::setenv("FONTPATH", old_.c_str(), 1);
  } else {
    ::unsetenv("FONTPATH");
  }
}

std::string FontFolder::Write(const std::string& file, const std::string& bytes) const {
  // dir_ is ScratchDir(), a slash and the folder name, so cutting that prefix leaves the name
  // alone. This relies on ScratchDir() still giving the path it gave at construction.
  return WriteScratchFile(dir_.substr(ScratchDir().size() + 1) + "/" + file, bytes);
}

// Grows the string with zeros when the field lies past its end, so fields may be written in any
// order, but a wrong offset lengthens the data instead of failing.
void PutLe16(std::string& bytes, size_t at, uint16_t value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2, '\0');
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void PutLe32(std::string& bytes, size_t at, uint32_t value) {
  if (bytes.size() < at + 4) bytes.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

int32_t GetLe32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // Goes from the top byte down, so at() throws on the first step if any of the four bytes is
  // missing.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + static_cast<size_t>(i)));
  return static_cast<int32_t>(v);
}

FonFile& FonFile::Glyph(int code, int16_t advance, int16_t last, std::vector<int16_t> values) {
  glyphs_[code] = FonGlyph{advance, last, std::move(values)};
  return *this;
}

FonFile& FonFile::Widths(int code, int16_t advance, int16_t last) {
  widths_[code] = {advance, last};
  return *this;
}

std::string FonFile::Bytes() const {
  // Codes index these tables unchecked: they must be 0 to 255, or 0 to 65535 for version 4.
  const size_t n = version_ == 4 ? 65536 : 256;
  std::vector<int32_t> offsets(n, -1);
  std::vector<int16_t> advances(n, 0), lasts(n, 0);
  std::string glyphs;
  Append16(glyphs, kStartMarker);
  for (const auto& [code, g] : glyphs_) {
    // Offsets count 16-bit values, not bytes. The leading marker puts the first glyph at 1; with
    // four values and its closing marker, the next one starts at 6.
    offsets[static_cast<size_t>(code)] = static_cast<int32_t>(glyphs.size() / 2);
    advances[static_cast<size_t>(code)] = g.advance;
    lasts[static_cast<size_t>(code)] = g.last;
    for (int16_t v : g.values) Append16(glyphs, v);
    Append16(glyphs, kStartMarker);
  }
  // Runs after the glyphs, so Widths on a code that also has a glyph changes its widths but keeps
  // its offset.
  for (const auto& [code, w] : widths_) {
    advances[static_cast<size_t>(code)] = w.first;
    lasts[static_cast<size_t>(code)] = w.second;
  }
  // Last, so that a forced offset wins over the one worked out above.
  for (const auto& [code, offset] : offsets_) offsets[static_cast<size_t>(code)] = offset;

  std::string b(kFonTablesAt, '\0');
  PutLe32(b, 0, static_cast<uint32_t>(version_));
  PutLe32(b, 4, 69);
  PutLe32(b, 8, 95);
  PutLe32(b, 12, static_cast<uint32_t>(glyph_length_ >= 0 ? glyph_length_ : static_cast<int32_t>(glyphs.size())));
  // The cast to uint16_t stops sign extension: an advance of -1 is stored as 0x0000FFFF.
  PutLe32(b, 16, static_cast<uint16_t>(default_advance_));
  std::memcpy(b.data() + 20, "Morvane Font File", 17);
  // With 256 codes the offsets start at 84, the advances at 1108, the last values at 1620 and the
  // glyph data at 2132.
  for (int32_t o : offsets) Append32(b, static_cast<uint32_t>(o));
  for (int16_t a : advances) Append16(b, a);
  for (int16_t l : lasts) Append16(b, l);
  return b + glyphs;
}

std::string RscImage::Bytes() const {
  const bool padded = version_ != 1;
  std::vector<TypeTable> tables;
  // An explicit name list brings in the font tables even without fonts.
  if (!fonts_.empty() || named_) {
    TypeTable hd{Type("ftHD"), {}}, ch{Type("ftCH"), {}}, vo{Type("ftVO"), {}}, vc{Type("ftVC"), {}};
    std::string font_list, name_list;
    Append32(font_list, 0);
    Append32(font_list, static_cast<uint32_t>(fonts_.size()));
    for (size_t i = 0; i < fonts_.size(); ++i) {
      const RscFont& f = fonts_[i];
      std::string header(96, '\0');
      PutLe16(header, 32, static_cast<uint16_t>(f.header_count >= 0 ? f.header_count : static_cast<int32_t>(f.characters.size())));
      PutLe16(header, 52, f.units);
      std::string chars, offsets, vectors;
      for (const RscCharacter& c : f.characters) {
        std::string entry(20, '\0');
        PutLe16(entry, 0, c.code);
        PutLe16(entry, 2, c.advance);
        PutLe16(entry, 6, c.last);
        chars += entry;
        // Each character gets an offset and size pair into the vector data. Four values give 12 +
        // 8 = 20 bytes; a character without vectors gets size 0 and adds no data, so the next one
        // has the same offset.
        Append32(offsets, static_cast<uint32_t>(vectors.size()));
        Append32(offsets, c.vectors.empty() ? 0 : static_cast<uint32_t>(12 + 2 * c.vectors.size()));
        if (c.vectors.empty()) continue;
        vectors += std::string(12, '\0');
        for (int16_t v : c.vectors) Append16(vectors, v);
      }
      // The index i is the record id in all four tables and ties them together; f.number appears
      // only in the font list.
      hd.records.push_back({static_cast<int32_t>(i), header});
      ch.records.push_back({static_cast<int32_t>(i), chars});
      vo.records.push_back({static_cast<int32_t>(i), offsets});
      vc.records.push_back({static_cast<int32_t>(i), vectors});
      ListEntry(font_list, Type("ftLB"), f.number, f.name, padded);
    }
    std::vector<std::string> names = name_list_;
    if (!named_)
      for (const RscFont& f : fonts_) names.push_back(f.name);
    Append32(name_list, 0);
    Append32(name_list, static_cast<uint32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
      ListEntry(name_list, Type("ftNM"), static_cast<int32_t>(i), names[i], padded);
    tables.push_back(std::move(hd));
    tables.push_back(std::move(ch));
    tables.push_back(std::move(vo));
    tables.push_back(std::move(vc));
    tables.push_back({Type("ftLB"), {{1, font_list}}});
    tables.push_back({Type("ftNM"), {{1, name_list}}});
  }
  if (!style_names_.empty()) {
    std::string block;
    Append32(block, 0);
    Append32(block, static_cast<uint32_t>(style_names_.size()));
    for (const RscStyleName& s : style_names_) {
      Append32(block, 0);
      Append32(block, s.type);
      Append32(block, static_cast<uint32_t>(s.id));
      for (int i = 0; i < 5; ++i) Append32(block, 0);
      Append32(block, static_cast<uint32_t>(s.length >= 0 ? s.length : static_cast<int32_t>(s.name.size() + 1)));
      block += s.name;
      block.push_back('\0');
      Pad(block, padded);
    }
    tables.push_back({Type("lsNM"), {{1, block}}});
  }
  for (const RscRecord& r : records_) {
    // Looked up afresh for each record, since emplace_back may move the tables. A type already
    // present gains a further record, so extra records can join the generated tables.
    TypeTable* t = nullptr;
    for (TypeTable& existing : tables)
      if (existing.type == r.type) t = &existing;
    if (!t) t = &tables.emplace_back(TypeTable{r.type, {}});
    t->records.push_back({r.id, r.data});
  }

  std::string b(88, '\0');
  std::memcpy(b.data(), "test resource file", 18);
  const size_t directory = 88;
  PutLe32(b, 76, directory);
  PutLe32(b, 80, static_cast<uint32_t>(tables.size()));
  PutLe32(b, 84, static_cast<uint32_t>(version_));
  b.resize(directory + 24 * tables.size(), '\0');
  // Room for every record header is reserved before any data is added, which keeps table_at valid.
  // Two tables of one record each put the headers at 136 and 168 and the first data at 200.
  std::vector<size_t> table_at;
  for (const TypeTable& t : tables) {
    table_at.push_back(b.size());
    b.resize(b.size() + 32 * t.records.size(), '\0');
  }
  for (size_t i = 0; i < tables.size(); ++i) {
    size_t d = directory + 24 * i;
    PutLe32(b, d + 4, tables[i].type);
    PutLe32(b, d + 8, static_cast<uint32_t>(tables[i].records.size()));
    PutLe32(b, d + 12, static_cast<uint32_t>(table_at[i]));
    for (size_t r = 0; r < tables[i].records.size(); ++r) {
      size_t e = table_at[i] + 32 * r;
      // Must come before b.size() is stored as the data offset. It applies to version 1 too, whose
      // list entries are not padded inside.
      Pad(b, true);
      PutLe32(b, e + 4, static_cast<uint32_t>(tables[i].records[r].first));
      PutLe32(b, e + 8, static_cast<uint32_t>(b.size()));
      PutLe32(b, e + 12, static_cast<uint32_t>(tables[i].records[r].second.size()));
      b += tables[i].records[r].second;
    }
  }
  return b;
}

}  // namespace krt::test
