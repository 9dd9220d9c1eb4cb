// The kit's drawing model. Every object of a drawing is an ordered tagged record: the groups
// between its 0 group and the next, each with its code and its value exactly as the file held it
// (numbers as read, texts as bytes in the drawing's code page). The model keeps all groups of a
// drawing in one array and all text bytes in one arena, so a record costs two indexes; the typed
// views (drawing_views.h) read the fields callers need out of a record on demand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dwgkit {

using KitHandle = uint64_t;

enum class GroupType : uint8_t { kText, kReal, kInteger, kBinary };

// The value type a group code carries, by the code's range.
GroupType TypeOfCode(int code);

struct Group {
  int16_t code = 0;
  GroupType type = GroupType::kText;
  uint32_t size = 0;  // text and binary: bytes in the arena
  union {
    double real;
    int64_t integer;
    uint64_t offset;  // text and binary: where the bytes start in the arena
  };
  Group() : integer(0) {}
};
static_assert(sizeof(Group) == 16);

// The file-version index the callers' thresholds compare against.
inline constexpr int kVersionR1 = 0;      // AC1.2 .. AC1.50
inline constexpr int kVersionR2 = 1;      // AC2.10 .. AC1002
inline constexpr int kVersionR25 = 2;     // AC1003 .. AC1004
inline constexpr int kVersionR10 = 3;     // AC1006
inline constexpr int kVersionR12 = 4;     // AC1009
inline constexpr int kVersionR13 = 5;     // AC1012
inline constexpr int kVersionR14 = 6;     // AC1014
inline constexpr int kVersionR2000 = 7;   // AC1015
inline constexpr int kVersionLater = 8;   // read, never written
// The index of a version text, -1 when it names no version the kit knows.
int VersionIndexOf(std::string_view acadver);

// How the drawing was stored.
inline constexpr int kKindDwg = 0;
inline constexpr int kKindAsciiDxf = 1;
inline constexpr int kKindBinaryDxf = 2;

// Kit type codes of entities; kinds the table does not name take codes from kFirstDrawingType on,
// per drawing, in the order the drawing first names them (its classes first).
inline constexpr int kTypeLine = 1, kTypeCircle = 3, kTypeEllipse = 5, kTypeSpline = 6,
                     kTypeText = 7, kTypeArc = 8, kTypeBlock = 12, kTypeEndBlock = 13,
                     kTypeInsert = 14, kTypeAttdef = 15, kTypeAttrib = 16, kTypeSeqend = 17,
                     kTypePolyline = 19, kTypeVertex = 20, kTypeDimension = 23,
                     kTypeViewport = 24, kTypeMText = 28, kTypeMLine = 31;
inline constexpr int kFirstDrawingType = 32;

// Record flags.
inline constexpr uint8_t kHandleGiven = 1;  // the file stored no handle: the reader gave one
inline constexpr uint8_t kPaperSpace = 2;   // 67 = 1
inline constexpr uint8_t kPurged = 4;
inline constexpr uint8_t kAddedByKit = 8;   // not in the file: a table or entry every drawing has

struct Record {
  uint32_t first = 0;     // its 0 group in Drawing::groups
  uint32_t count = 0;     // groups, the 0 group included
  KitHandle handle = 0;
  int16_t type = 0;       // kit type code
  uint8_t flags = 0;
  uint32_t children = 0;  // records that follow it and belong to it (vertices, attributes, SEQEND)
};

struct Table {
  std::string name;                // "LAYER", ...
  uint32_t record = 0;             // the TABLE record
  std::vector<uint32_t> entries;   // in file order
};

struct Block {
  std::string name;
  uint32_t begin = UINT32_MAX;     // the BLOCK record; UINT32_MAX for a space the file had no block for
  uint32_t end = UINT32_MAX;       // the ENDBLK record
  std::vector<uint32_t> entities;  // owners only; their children follow them in records
};

// A section the kit keeps whole (CLASSES, OBJECTS, and any it does not know).
struct Section {
  std::string name;
  uint32_t first_group = 0;        // groups before its first 0 group (THUMBNAILIMAGE has only these)
  uint32_t lead_count = 0;
  std::vector<uint32_t> records;
};

struct HeaderVariable {
  std::string name;                // "$ACADVER"
  uint32_t first = 0;              // the value groups after its 9 group
  uint32_t count = 0;
};

struct Drawing {
  int version = kVersionR12;
  int kind = kKindAsciiDxf;
  std::string acadver;             // as the header gave it ("" when it had none)
  std::string code_page;           // $DWGCODEPAGE, "" when none
  KitHandle handle_seed = 1;       // the next handle to give
  std::vector<Group> groups;
  std::string arena;
  std::vector<Record> records;
  std::vector<HeaderVariable> header;
  std::vector<Table> tables;       // in file order
  std::vector<Block> blocks;       // in file order
  std::vector<Section> sections;   // CLASSES, OBJECTS and unknown sections
  std::vector<std::string> drawing_types;  // names of codes kFirstDrawingType + i
  uint32_t model_space = UINT32_MAX;       // index in blocks
  uint32_t paper_space = UINT32_MAX;
  // Binary drawings: objects read raw because their bytes were damaged ("object 2A: CRC").
  std::vector<std::string> damage;
  // Binary drawings: every object kept as its bytes, by handle, kind and why ("2A SORTENTSTABLE:
  // kept whole"), damaged ones included.
  std::vector<std::string> kept_raw;

  // Text or binary bytes of a group ("" for numbers).
  std::string_view Bytes(const Group& g) const {
    return g.type == GroupType::kText || g.type == GroupType::kBinary
               ? std::string_view(arena.data() + g.offset, g.size)
               : std::string_view();
  }
  // Appends a binary chunk's bytes: as stored for a binary group, decoded from the hex text an
  // ASCII file holds (up to its first character that is no hex digit).
  void AppendBinary(const Group& g, std::string* out) const;
  const Group& GroupOf(const Record& r, uint32_t i) const { return groups[r.first + i]; }
  // The record's kind as the file named it ("LINE").
  std::string_view KindName(const Record& r) const { return Bytes(groups[r.first]); }
  // The kit type code of a kind name, given a code on first use.
  int TypeCode(std::string_view name);
  std::string TypeName(int code) const;
  const HeaderVariable* FindHeader(std::string_view name) const;
  const Table* FindTable(std::string_view name) const;
  // Case-insensitive, as block names are.
  const Block* FindBlock(std::string_view name) const;
  const Block* ModelSpace() const { return model_space < blocks.size() ? &blocks[model_space] : nullptr; }
  const Block* PaperSpace() const { return paper_space < blocks.size() ? &blocks[paper_space] : nullptr; }
  // Bytes the model holds, for the memory figures.
  size_t MemoryBytes() const;
};

// The value of a header variable's first group: text, number or default.
std::string HeaderText(const Drawing& d, std::string_view name, std::string_view fallback = "");
double HeaderReal(const Drawing& d, std::string_view name, double fallback = 0);
int64_t HeaderInteger(const Drawing& d, std::string_view name, int64_t fallback = 0);

// A handle written in hex; false when the text is no handle.
bool ParseHandle(std::string_view text, KitHandle* handle);

}  // namespace platform::dwgkit
