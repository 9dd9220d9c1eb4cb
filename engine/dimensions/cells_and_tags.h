// The cell library state and the tag-set table of a file's settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct ElementAttributes;

// What the cell library answers: no library attached (its cell count gives -4 instead), no
// cell of that name, no file of a library's kind under the name, no cell being defined, and a
// drawing without the block a cell names.
inline constexpr int kCellNoLibrary = -27;
inline constexpr int kCellCountNoLibrary = -4;
inline constexpr int kCellNotInLibrary = -26;
inline constexpr int kCellLibraryNotFound = 1;
inline constexpr int kCellNotDefining = -144;
inline constexpr int kDwgNoSuchBlock = -135;
struct ElementChain;
struct FileBlock;

// A cell header (type 2) of a file of that kind: name, level mask, origin, scales, angles and
// matrix into the attributes; only words the element holds are read.
void ReadCellPlacement(int file_kind, ElementView element, ElementAttributes* attributes);
// A library cell header (type 1): its name (words 16-17), description (words 26-34) and word 14.
void ReadLibraryCellHeader(int file_kind, ElementView element, ElementAttributes* attributes);

class CellLibrary {
 public:
  explicit CellLibrary(int instance);
  // Forgets the attached library; the object stays for the next file.
  void Reset();
  int Instance() const { return instance_; }
  // The library's file name, from the design header or the view and cell settings element.
  void SetFileName(const std::string& name);
  const std::string& FileName() const;
  // The word position of the library cell header (type 1) of that name in the library file, -1
  // when the library does not hold it or cannot be opened.
  int32_t FindCell(const char* name);
  // The library cell whose header stands at the word position, read with its components into
  // the chain: 0, or -1 when the library holds no cell there.
  int ReadCellAt(int32_t position, ElementChain* chain);
  // The library file's block, opened by FindCell; null before.
  FileBlock* File() const { return file_; }
  // False while cells cannot be read out of libraries: a font drawn from a library's cells then
  // has nothing to draw.
  static bool ReadsCells();
  // The cell the placement tools place: at most 6 characters, blanks trimmed.
  void SetActiveCellName(const char* name);
  const std::string& ActiveCellName() const { return active_cell_; }
  // Whether a library file is named: the cell members answer -27 (-4 for the count) without one.
  bool HasLibrary() const { return !file_name_.empty(); }

  // Attaching a library by name (as named, with the default extension, then beside the master):
  // 0, or 1 when no DGN 2D or 3D file is found.
  int Attach(const std::string& name);
  // The number of indexed cells; the name (6 characters) and description (27) of cell n, blanks
  // trimmed, 1 for n outside 0 .. count - 1; the index of a named cell, -26 when absent.
  int GetCellCount();
  int GetCellInfo(int n, std::string* name, std::string* description);
  int GetCellIndex(const char* name);
  // Marks the named cell deleted in the library file and attaches the library again; -26.
  int DeleteCell(const char* name);
  // A cell defined step by step: started with its origin, name and description (none keeps it
  // empty), given elements (-144 when no definition was started), appended to the library.
  int StartCell(const Point3d& origin, const char* name, const char* description);
  int AddToCell(ElementChain* chain);
  int FinishCell();
  // The fence contents as one new cell at the end of the library.
  int CreateCellFromFence(const Point3d& origin, const char* name, const char* description);

 private:
  int instance_;
  std::string file_name_;
  FileBlock* file_ = nullptr;
  std::string active_cell_;
};

struct TagDefinition {
  int32_t SetNumber = 0;
  int32_t TagNumber = 0;
  std::string SetName, TagName, Prompt, DefaultValue;
};

class TagSetTable {
 public:
  explicit TagSetTable(int instance);
  void Append(int set_number, int tag_number, const std::string& set_name,
              const std::string& tag_name, const std::string& prompt,
              const std::string& default_value);
  const std::vector<TagDefinition>& Tags() const;

 private:
  std::vector<TagDefinition> tags_;
};

}  // namespace krt
