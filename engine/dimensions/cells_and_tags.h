// The cell library state and the tag-set table of a file's settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"

namespace krt {

struct ElementAttributes;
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
