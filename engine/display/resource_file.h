// Resource files: fonts and line-style records held whole in memory, and the process-wide lists
// that the font table and the line-style code reach them through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krt {

// Record types: four characters read from the high byte down.
namespace rsc {
constexpr uint32_t Type(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}
inline constexpr uint32_t kFontHeader = Type("ftHD");
inline constexpr uint32_t kCharacterTable = Type("ftCH");
inline constexpr uint32_t kVectorOffsets = Type("ftVO");
inline constexpr uint32_t kVectors = Type("ftVC");
inline constexpr uint32_t kFontList = Type("ftLB");
inline constexpr uint32_t kNameList = Type("ftNM");
inline constexpr uint32_t kFontBR = Type("ftBR");
inline constexpr uint32_t kLineStyleNames = Type("lsNM");
inline constexpr uint32_t kLineCode = Type("lsLC");
inline constexpr uint32_t kLinePoint = Type("lsLP");
inline constexpr uint32_t kCompoundStyle = Type("lsLS");
inline constexpr uint32_t kPointSymbol = Type("lsPS");

inline constexpr size_t kDirectoryOffsetAt = 76;
inline constexpr size_t kDirectoryCountAt = 80;
inline constexpr size_t kVersionAt = 84;
inline constexpr int32_t kVersionUnpadded = 1;
inline constexpr int32_t kVersionPadded = 10;
inline constexpr size_t kDirectoryEntryBytes = 24;
inline constexpr size_t kRecordEntryBytes = 32;
inline constexpr size_t kFontHeaderBytes = 96;
inline constexpr size_t kCharacterEntryBytes = 20;
inline constexpr size_t kVectorOffsetBytes = 8;
inline constexpr size_t kGlyphHeadBytes = 12;
inline constexpr int kMaxLineStyleName = 100;

// What the line-style record reads copy, at most.
inline constexpr size_t kCompoundStyleHead = 176, kCompoundStyleEntry = 56;
inline constexpr int kCompoundStyleMaxEntries = 16;
inline constexpr size_t kCompoundStyleBytes = kCompoundStyleHead + 16 * kCompoundStyleEntry;
inline constexpr size_t kLinePointHead = 168, kLinePointEntry = 88;
inline constexpr int kLinePointMaxEntries = 4;
inline constexpr size_t kLinePointBytes = kLinePointHead + 4 * kLinePointEntry;
inline constexpr size_t kPointSymbolBytes = 2376;
inline constexpr size_t kLineCodeBytes = 688;
}  // namespace rsc

inline constexpr int kMaxResourceFiles = 50;
inline constexpr int kMaxLineStyleNames = 1000;

// One font of a resource file: its names from the lists and pointers into the file's image, every
// range of which Parse has checked.
struct ResourceFont {
  int32_t fontNumber = 0;
  int32_t recordSetIndex = -1;
  int32_t nameLength = 0;
  char name[64] = {};
  uint8_t header[rsc::kFontHeaderBytes] = {};  // the ResourceFontHeader copy
  const uint8_t* characterTable = nullptr;    // characterCount 20-byte ResourceCharEntry
  const uint8_t* vectorOffsets = nullptr;     // characterCount (offset, size) pairs
  const uint8_t* vectors = nullptr;
  uint16_t characterCount = 0;                // header byte 32
  uint16_t unitsPerCell = 0;                  // header byte 52
  // Character entry by code, the first entry of a code as a search in table order finds it;
  // -1 for a code the table lacks.
  std::vector<int32_t> entryByCode;

  // The entry of a code, or -1.
  int FindCharacter(uint32_t code) const {
    return code < entryByCode.size() ? entryByCode[code] : -1;
  }
  uint16_t Code(int entry) const;
  uint16_t Advance(int entry) const;
  uint16_t LastAdvance(int entry) const;
  // The glyph's 16-bit vector values after its 12-byte head (little-endian, unaligned) and their
  // count; 0 values for a glyph without vectors.
  int GlyphValues(int entry, const uint8_t** values) const;
};

class ResourceFile {
 public:
  // Reads the whole file from disk (never from a stream store); a file that cannot be read leaves
  // an empty image, which Parse refuses.
  explicit ResourceFile(const std::string& path);
  // Copies an image held in memory; its path is "default".
  ResourceFile(const uint8_t* image, size_t length);
  virtual ~ResourceFile();
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;

  // 0, or kResourceEmpty, kResourceBadVersion, kResourceNamesIncomplete, kResourceNoMemory,
  // kResourceNameTooLong. Only a file that parses whole enters its fonts into the font table and
  // registers its line-style names.
  int Parse();
  // The font of that number, or null.
  virtual const ResourceFont* FindEntry(int font) const;

  // Walk the record table of their type in order, copying each record into the destination (of
  // the rsc:: size of its kind), and stop at the record of the id: its position, kRecordNotFound,
  // or kRecordBadCount.
  int ReadCompoundStyle(int32_t id, uint8_t* destination) const;
  int ReadLinePoint(int32_t id, uint8_t* destination) const;
  // copied, when given, receives how many bytes the point symbol record put in the destination.
  int ReadPointSymbol(int32_t id, uint8_t* destination, size_t* copied = nullptr) const;
  int ReadLineCode(int32_t id, uint8_t* destination) const;
  // The record type and id of a position of the line-style name list; kNameOutsideList outside.
  static int GetLineStyleNameEntry(int index, uint32_t* type, int32_t* id);

  const std::string& Path() const { return path_; }
  size_t ImageLength() const { return image_.size(); }
  const std::vector<ResourceFont>& Fonts() const { return fonts_; }
  bool FontsLoaded() const { return fonts_loaded_; }

 private:
  struct Table {
    int32_t count = 0;
    size_t offset = 0;
    bool present = false;
  };
  struct PendingName;
  bool ReadDirectory();
  bool TableFits(const Table& t) const;
  // The data offset of entry i of a checked table; 0 when the entry's data lies outside the image.
  size_t RecordData(const Table& t, int i, size_t at_least) const;
  int32_t RecordId(const Table& t, int i) const;
  int ReadLineStyleNames(std::vector<PendingName>* names) const;
  int ReadFonts(std::vector<ResourceFont>* fonts) const;
  int ReadFontList(std::vector<ResourceFont>* fonts) const;
  int MatchNameList(std::vector<ResourceFont>* fonts) const;
  int PointAtRecords(ResourceFont* font) const;
  void EnterFonts();
  int ReadRecord(const Table& t, int32_t id, uint8_t* destination, uint32_t kind,
                 size_t* copied = nullptr) const;

  std::vector<uint8_t> image_;
  std::string path_;
  int32_t version_ = 0;
  Table header_, characters_, vector_offsets_, vectors_, font_br_, names_, font_list_;
  Table line_codes_, compound_styles_, line_points_, point_symbols_, line_style_names_;
  std::vector<ResourceFont> fonts_;
  bool fonts_loaded_ = false;
  bool entered_ = false;  // the font table or the name list points into this file
};

struct LineStyleName {
  char name[64] = {};
  int32_t recordId = 0;
  uint32_t recordType = 0;
  ResourceFile* file = nullptr;
};

// The process-wide lists, in load order.
struct ResourceFileLists {
  ResourceFileLists() = default;
  // The files go first, one by one, while the name list they leave is still whole.
  ~ResourceFileLists();
  ResourceFileLists(const ResourceFileLists&) = delete;
  ResourceFileLists& operator=(const ResourceFileLists&) = delete;

  std::vector<LineStyleName> names;                  // at most kMaxLineStyleNames
  std::vector<std::unique_ptr<ResourceFile>> files;  // at most kMaxResourceFiles
};

// Takes the file's fonts out of the font table and its names out of the name list.
void ForgetResourceFile(const ResourceFile* file);
// Appends to the name list; names beyond kMaxLineStyleNames are ignored.
void RegisterLineStyleName(const char* name, int32_t record_id, uint32_t record_type,
                           ResourceFile* file);
// The position of the name (compared without regard to case) and the file holding it; -1.
int FindLineStyleName(const char* name, ResourceFile** file);
// Parses every file of the directory whose name matches the wildcard pattern (without regard to
// case) and keeps the ones that parse.
void LoadResourceFiles(const std::string& directory, const char* pattern);
// Parses the file and keeps it when it parses and the list has room; the result of Parse, or
// kResourceNoMemory for a full list. A file not kept is deleted and leaves no trace.
int AddResourceFile(std::unique_ptr<ResourceFile> file);
// Deletes every resource file, forgets their fonts and line-style names, and lets the next server
// package extract its font resources again.
void FreeResourceFiles();
ResourceFile* GetResourceFile(int position);
int GetResourceFileCount();

}  // namespace krt
