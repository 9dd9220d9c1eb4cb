// The user-defined line styles of one design file: the table of style numbers and names, the
// name-table blocks stored in the file (type 66, level 23), the active style with the linkage new
// elements get, and the definitions read from ".ls" files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/display/display_state.h"
#include "engine/display/line_style_definition.h"
#include "engine/elements/element_attributes.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct FileBlock;
struct TextFile;
class ResourceFile;
class GraphicObject;
struct ElementChain;
struct LineCodeRecord;
struct LinePointRecord;
struct LineCodeStroke;

// The name-table block: 760 words, entries from byte 40 on.
namespace name_table {
inline constexpr int kBlockWords = 760;
inline constexpr int kBlockBytes = kBlockWords * 2;
inline constexpr int kBufferBytes = 1536;
inline constexpr int kHeaderWords = 20;
inline constexpr int kUsedBytesWord = 19;
inline constexpr int kFirstEntryByte = 40;
inline constexpr int kNumberBytes = 4;
// An entry is the number, the name and its NUL; the list ends with a number 0.
inline constexpr int kEntryOverhead = kNumberBytes + 1;
inline constexpr uint16_t kTypeLevelWord = 0x4217;  // type 66, level 23
inline constexpr uint16_t kAttributeIndex = 744;
inline constexpr uint16_t kProperties = 0x0700;
}  // namespace name_table

// Names are kept whole; where one is handed out it is cut to this many characters.
inline constexpr int kStyleNameChars = 40;
inline constexpr int kMaxLineStylePathChars = 128;
// The linkage a new element gets while a user-defined style is active.
inline constexpr int kActiveStyleLinkageWords = 4;
inline constexpr uint16_t kActiveLinkageHeader = 0x1003;

struct LineStyleEntry {
  int32_t Number = 0;
  std::string Name;
  std::unique_ptr<LineStyleDefinition> Definition;
  // Set once the drawing looked for a definition and found none: not looked up again.
  int32_t Failed = 0;
};

class LineStyleManager {
 public:
  explicit LineStyleManager(int instance);
  ~LineStyleManager();
  LineStyleManager(const LineStyleManager&) = delete;
  LineStyleManager& operator=(const LineStyleManager&) = delete;

  int Instance() const { return instance_; }

  // The name-table block at the word index of the file: the file and index become the name-table
  // location; every entry is added to the table (LoadNameTable, numbers below the lowest known
  // lower it) or gives its number to the entry of that name (MergeNameTable). The walk stops at
  // a number 0 or the end of the bytes.
  void LoadNameTable(const FileBlock* file, int32_t word_index, const uint8_t* bytes, int size);
  void MergeNameTable(const FileBlock* file, int32_t word_index, const uint8_t* bytes, int size);

  // The entry with that number takes the name, else a new entry is appended.
  void AddStyleName(int32_t number, std::string_view name);
  // The first entry with exactly that name takes the number.
  void SetStyleNumberByName(int32_t number, std::string_view name);
  // 0 and the number of the first entry of exactly that name; kStyleNameNotFound.
  int FindStyleNumber(std::string_view name, int32_t* number) const;
  // 0 and the name (at most kStyleNameChars); kStyleNumberNotFound.
  int GetStyleNameByNumber(int32_t number, std::string* name) const;
  int GetStyleCount() const { return static_cast<int>(entries_.size()); }
  // 0 and the name or number of the entry at the index from 0; kStyleIndexOutside.
  int GetStyleNameByIndex(int index, std::string* name) const;
  int GetStyleNumberByIndex(int index, int32_t* number) const;
  // 0 and the entry of the number is selected; kStyleNotSelected and nothing is selected.
  int SelectStyle(int32_t number);
  // 0 and the selected entry's name; kNoSelectedStyle.
  int GetSelectedStyleName(std::string* name) const;
  // The selected entry, or null.
  LineStyleEntry* SelectedEntry() { return selected_; }
  // Every number becomes 0 and nothing is selected.
  void ClearStyleNumbers();

  // Copies the active linkage and gives its length in words (0 when no style is active).
  int GetActiveLinkage(uint16_t* destination) const;
  int GetActiveStyleName(std::string* name) const;
  int32_t ActiveStyleNumber() const { return active_number_; }

  // Makes the named style active: 0, kStyleFileNotFound, or AddNameToTable's code.
  int LoadStyle(std::string_view name);
  // Gives the name the next free number and writes it into the name table of the instance's
  // write file: 0, kNoWritableFile, kNameTableWriteFailed.
  int AddNameToTable(std::string_view name);
  // Appends an empty name-table block to the file of the name-table location and makes it the
  // location: 0 or kNameTableWriteFailed.
  int CreateNameTableBlock();

  // The selected entry's definition from its ".ls" file: 0, or kDefinitionNotRead when no entry
  // is selected or the file is not found (see OpenStyleFile).
  int ReadDefinitionFile(std::string_view style_name);
  // Adds what one line says to the definition being read.
  void ParseDefinitionLine(std::string_view line);
  // A whole definition held in memory; 0.
  int ParseDefinitionText(const char* text, int length);

  // Draws the element's points with the user-defined style of that number at the linkage's scale
  // (1.0 when it gives none), the element's type, level and resolved colour, weight (0-31) and
  // style in `element`. 0 drawn; kStyleNotApplied (no entry, failed before, or the view draws
  // user-defined styles plainly), kStyleNoDefinition, kStyleNotRepeatable: the caller then
  // draws the element plainly, and nothing of it has been drawn.
  int DrawStyledElement(int32_t style, double scale, const Point3d* points, int count,
                        const ElementAttributes& element, const DisplayParams& params);
  // The selected definition repeated along each segment (linear) or along the whole path
  // (arcs, ellipses, curves): 0, or kStyleNotRepeatable before anything is drawn.
  int StrokeDefinition(const Point3d* points, int count);
  int StrokeDefinitionAlongCurve(const Point3d* points, int count);

  // A style of a resource file, by its position in the name list: 0 drawn, or
  // kStyleNotRepeatable when one of its records is missing, out of range, or would never end.
  int DrawResourceStyle(const Point3d* points, int count, int name_position, ResourceFile* file,
                        const DisplayParams& params);
  // On the working points: 0; PlacePointSymbols kSymbolSegmentShort when a segment is shorter
  // than the current stroke.
  int StrokeLineCode(const LineCodeRecord& code);
  int StrokeLineCodeAlongCurve(const LineCodeRecord& code);
  int PlacePointSymbols(const LineCodeRecord& code, const LinePointRecord& point);
  int PlacePointSymbolsAlongCurve(const LineCodeRecord& code, const LinePointRecord& point);

  // The effective scale of the element being drawn.
  double Scale() const { return scale_; }

 private:
  struct ParseState {
    LineStyleDefinition* definition = nullptr;  // the one this reading builds, none before kind 0
    uint16_t pending = 0;                        // kOnceComponent or kEndComponent for the next
  };
  void StartReading() { parse_ = ParseState{}; }
  void AddComponent(LineStyleComponent component);
  double Distance(std::string_view token) const;
  LineStyleEntry* EntryOfNumber(int32_t number) const;
  LineStyleEntry* EntryOfName(std::string_view name) const;
  void Append(int32_t number, std::string_view name);
  void IndexEntries() const;
  // The style's ".ls" file, open, or null.
  TextFile* OpenStyleFile(std::string_view name) const;
  void SetLocation(const FileBlock* file, int32_t word_index);
  int WriteEntry(std::string_view name);

  // ---- Drawing (line_style_stroking.cpp, resource_line_styles.cpp).
  double ElementScale(double linkage_scale) const;
  void TakePoints(const Point3d* points, int count);
  bool IsCurve() const;
  // The element's symbology with the component's values where they are not -1.
  ElementAttributes Resolved(const LineStyleComponent& c) const;
  // Selects the pen of the resolved symbology and gives the params lines and texts draw with.
  DisplayParams SelectComponentPen(const ElementAttributes& resolved);
  // A temporary object built by `create` from the resolved symbology (no linkages, no
  // user-defined style), drawn into the current view with the element's params and freed.
  void DrawTemporary(const ElementAttributes& resolved,
                     const std::function<int(GraphicObject&, const ElementAttributes&)>& create);
  void DrawPattern(const LineStyleComponent& c, const Point3d& anchor, double s, double co,
                   const Point3d* cut, const Point3d& u, double length, const Point3d& start,
                   bool end);
  // A shape component placed at the anchor, turned and scaled by (co, s).
  void DrawComponentShape(const LineStyleComponent& c, const ElementAttributes& filled,
                          const Point3d& anchor, double s, double co);
  // An ellipse or arc component about the centre, turned by the direction in degrees.
  void DrawCurveComponent(const LineStyleComponent& c, const ElementAttributes& resolved,
                          const Point3d& centre, double direction);
  void DrawComponentText(const LineStyleComponent& c, const Point3d& at, double angle);
  // A stroke of a line code: a line string, or a closed filled outline.
  void DrawResourceLine(const Point3d* points, int count, bool filled);
  // The stroke from t to t + length along the unit direction u from start.
  void DrawStroke(const Point3d& start, const Point3d& u, double t, double length,
                  const LineCodeStroke& stroke);
  void PlaceSymbol(const LinePointRecord& point, int entry, const Point3d& at, double angle);

  int instance_;
  ParseState parse_;
  std::vector<std::unique_ptr<LineStyleEntry>> entries_;
  LineStyleEntry* selected_ = nullptr;
  // The first entry of each number and of each name. Renames and renumbers mark them stale, and
  // the next look-up rebuilds them, so that a file of many blocks reads in linear time.
  mutable std::unordered_map<int32_t, LineStyleEntry*> by_number_;
  mutable std::unordered_map<std::string, LineStyleEntry*> by_name_;
  mutable bool numbers_stale_ = false, names_stale_ = false;
  uint16_t active_linkage_[kActiveStyleLinkageWords] = {};
  int active_linkage_words_ = 0;
  int32_t active_number_ = 0;
  std::string active_name_;
  // The name-table location: the name of the file that holds the last block read or written,
  // and its word index there (-1 none). The file is named rather than pointed to: its record
  // may be closed and reused for another file while the manager lives.
  std::string table_file_;
  int32_t table_word_ = -1;
  int32_t lowest_number_ = 0;

  // The element being drawn: its effective scale, a copy of its attributes and params, its
  // points (the working points, and an untouched copy for the compound offsets), their total
  // length and the current repeat length. The buffers only grow.
  double scale_ = 0;
  ElementAttributes element_{};
  DisplayParams params_;
  ResourceFile* resource_ = nullptr;
  double length_ = 0, repeat_ = 0;
  std::vector<Point3d> points_, untouched_;
  int point_count_ = 0;
  // The elements of the point symbol being placed, reused from symbol to symbol.
  std::unique_ptr<ElementChain> symbol_chain_;
};

// Sets the engine's current segment to the two points (x and y) and draws it through the nested
// reference transforms and the view.
void DrawSegmentBetween(int instance, const Point3d& a, const Point3d& b);

// The instance's active line style: one character "0" to "7" selects that standard style and
// clears the custom-line-style flag; any other text loads the named style in the master file's
// manager (made when missing) and sets the flag when that succeeds. 0 or LoadStyle's code.
int SetActiveLineStyle(int instance, std::string_view text);
// The directory ".ls" files are looked for in first: at most kMaxLineStylePathChars characters
// of the path, with a separator appended when it has none at its end. 0.
int SetLineStylePath(std::string_view path);
// The master file's manager of the instance, made when missing; null without an open file.
LineStyleManager* MasterLineStyleManager(int instance);

}  // namespace krt
