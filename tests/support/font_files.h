// Writes vector font files and resource-file images byte by byte, so that tests and fuzz seeds
// can make the exact font they need, hostile ones included.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace krt::test {

// A .fon font: version 3 (256 codes) or 4 (65,536 codes).
struct FonGlyph {
  int16_t advance = 0;
  int16_t last = 0;
  std::vector<int16_t> values;  // after the start marker, up to the next one
};

class FonFile {
 public:
  explicit FonFile(int32_t version = 3) : version_(version) {}
  // A glyph of its own: stored, with its offset pointing after its start marker.
  FonFile& Glyph(int code, int16_t advance, int16_t last, std::vector<int16_t> values = {0, 0, 10, 10});
  // Widths only, no glyph (offset -1).
  FonFile& Widths(int code, int16_t advance, int16_t last);
  FonFile& DefaultAdvance(int16_t advance) { default_advance_ = advance; return *this; }
  // Overrides of what the writer would store.
  FonFile& GlyphLength(int32_t bytes) { glyph_length_ = bytes; return *this; }
  FonFile& Offset(int code, int32_t offset) { offsets_[code] = offset; return *this; }

  std::string Bytes() const;

 private:
  int32_t version_;
  int16_t default_advance_ = 128;
  int32_t glyph_length_ = -1;
  std::map<int, FonGlyph> glyphs_;
  std::map<int, std::pair<int16_t, int16_t>> widths_;
  std::map<int, int32_t> offsets_;
};

// A resource-file image with fonts and line-style records.
struct RscCharacter {
  uint16_t code = 0;
  uint16_t advance = 0;
  uint16_t last = 0;
  std::vector<int16_t> vectors;  // the values after the glyph head; none: a glyph of size 0
};

struct RscFont {
  int32_t number = 0;
  std::string name;
  uint16_t units = 127;
  std::vector<RscCharacter> characters;
  int32_t header_count = -1;  // the character count the header states; -1: the real one
};

struct RscRecord {
  uint32_t type = 0;
  int32_t id = 0;
  std::string data;
};

struct RscStyleName {
  std::string name;
  uint32_t type = 0;
  int32_t id = 0;
  int32_t length = -1;  // the stored name length; -1: the real one with its zero
};

class RscImage {
 public:
  explicit RscImage(int32_t version = 10) : version_(version) {}
  RscImage& Font(RscFont font) { fonts_.push_back(std::move(font)); return *this; }
  // The name list; by default it names every font by its own name, in order.
  RscImage& NameList(std::vector<std::string> names) { name_list_ = std::move(names); named_ = true; return *this; }
  RscImage& StyleName(RscStyleName name) { style_names_.push_back(std::move(name)); return *this; }
  RscImage& Record(RscRecord record) { records_.push_back(std::move(record)); return *this; }

  std::string Bytes() const;

 private:
  int32_t version_;
  std::vector<RscFont> fonts_;
  std::vector<std::string> name_list_;
  bool named_ = false;
  std::vector<RscStyleName> style_names_;
  std::vector<RscRecord> records_;
};

// A scratch font directory named by FONTPATH while it lives (the variable is put back after).
class FontFolder {
 public:
  explicit FontFolder(const std::string& name);
  ~FontFolder();
  FontFolder(const FontFolder&) = delete;
  FontFolder& operator=(const FontFolder&) = delete;
  const std::string& Path() const { return dir_; }
  // Writes a font or library file into the folder; its path.
  std::string Write(const std::string& file, const std::string& bytes) const;

 private:
  std::string dir_;
  bool had_ = false;
  std::string old_;
};

void PutLe16(std::string& bytes, size_t at, uint16_t value);
void PutLe32(std::string& bytes, size_t at, uint32_t value);
int32_t GetLe32(const std::string& bytes, size_t at);

}  // namespace krt::test
