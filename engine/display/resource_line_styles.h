// The line-style records of resource files as the drawing takes them: line codes (dash and gap
// strokes, optionally with width), line points (symbols on the strokes of a line code), compound
// styles (codes and points side by side) and point symbols (2D element words). Every record is
// read by id and checked whole before anything of a style is drawn.
#pragma once

#include <cstdint>
#include <vector>

namespace krt {

class ResourceFile;

namespace stroke_flag {
inline constexpr int32_t kDash = 0x1;  // clear: a gap
inline constexpr int32_t kLeftWidth = 0x100;
inline constexpr int32_t kRightWidth = 0x200;
}  // namespace stroke_flag

inline constexpr int kMaxLineCodeStrokes = 10;
inline constexpr int kMaxPointSymbolBytes = 2048;
// A symbol entry's justification: at the middle of its stroke (any other: at its start).
inline constexpr int kSymbolAtMiddle = 3;
// The line code of a compound entry of type 0: one dash of this length.
inline constexpr double kBuiltInSolidLength = 100;

struct LineCodeStroke {
  double Length = 0, StartWidth = 0, EndWidth = 0;  // master units
  int32_t Flags = 0;                                // stroke_flag bits
};

struct LineCodeRecord {
  std::vector<LineCodeStroke> Strokes;  // 1 to kMaxLineCodeStrokes
};

struct PointSymbolRecord {
  double OwnScale = 1;
  std::vector<uint16_t> Words;  // the symbol's elements
  int32_t Bytes = 0;
};

struct SymbolEntry {
  int32_t Stroke = 0;         // the stroke of the line code that carries it
  int32_t Justification = 0;  // kSymbolAtMiddle or the stroke's start
  bool KeepFlag = false;      // bit 30: the chain's first flag bit is left alone
  double XOffset = 0, YOffset = 0;
  PointSymbolRecord Symbol;
};

struct LinePointRecord {
  int32_t LineCodeId = 0;
  std::vector<SymbolEntry> Entries;  // 1 to 4
};

struct CompoundEntry {
  uint32_t Type = 0;  // 0 the built-in solid line, 'lsLC' or 'lsLP'
  int32_t Id = 0;
  double Offset = 0;  // across the element, master units
};

struct CompoundStyleRecord {
  std::vector<CompoundEntry> Entries;  // 1 to 16
};

// Each reads the record of the id from the file and checks it: 0, or kStyleBadRecord when no
// record has the id, a count is out of range, or a point symbol's elements do not fit its
// record. A line point also reads its line code and the symbol of every entry.
int ReadLineCodeRecord(const ResourceFile& file, int32_t id, LineCodeRecord* out);
int ReadPointSymbolRecord(const ResourceFile& file, int32_t id, PointSymbolRecord* out);
int ReadLinePointRecord(const ResourceFile& file, int32_t id, LinePointRecord* out,
                        LineCodeRecord* code);
int ReadCompoundStyleRecord(const ResourceFile& file, int32_t id, CompoundStyleRecord* out);

// The length of one pass over the strokes, in master units.
double PassLength(const LineCodeRecord& code);

}  // namespace krt
