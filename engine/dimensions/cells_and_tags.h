// The cell library state and the tag-set table of a file's settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/dimensions/tag_sets.h"
#include "engine/geometry/geometry_types.h"
#include "platform/window/window.h"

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

// What the walk of a library answers: the index is full, a header's length is outside 1..768
// words, the file cannot be opened.
inline constexpr int kCellIndexFull = -2;
inline constexpr int kCellBadLength = -29;
inline constexpr int kCellLibraryCannotOpen = -28;
inline constexpr int kMaxLibraryCells = 20000;
// The cell dialog's list of cells, the text that names the library and the preview control.
inline constexpr int kCellListControl = 102;
inline constexpr int kCellLibraryNameControl = 2381;
inline constexpr int kCellPreviewControl = 12345;

// A cell header (type 2) of a file of that kind: name, level mask, origin, scales, angles and
// matrix into the attributes; only words the element holds are read.
void ReadCellPlacement(int file_kind, ElementView element, ElementAttributes* attributes);
// A library cell header (type 1): its name (words 16-17), description (words 26-34) and word 14.
void DecodeLibraryCellHeader(int file_kind, ElementView element, ElementAttributes* attributes);

class CellLibrary {
 public:
  explicit CellLibrary(int instance);
  ~CellLibrary();
  CellLibrary(const CellLibrary&) = delete;
  CellLibrary& operator=(const CellLibrary&) = delete;

  // Forgets the library file's record (the open-file list keeps it); the name stays.
  void Reset() { libraryFile = nullptr; }
  // Closes the library, clears the name, the index and the active cell.
  void Detach();
  int Instance() const { return instance_; }
  // The library's file name, from the design header or the view and cell settings element;
  // setting it opens nothing.
  void SetFileName(const std::string& name);
  const std::string& FileName() const { return fileName; }
  // Whether a library file is named: the cell members answer -27 (-4 for the count) without one.
  bool HasLibrary() const { return !fileName.empty(); }
  // The cell the placement tools place: at most 6 characters, blanks trimmed.
  void SetActiveCellName(const char* name);
  const std::string& ActiveCellName() const { return activeCellName; }
  // The font loader's: a font library is kept open between reads.
  void SetFontKind(int kind) { fontKind = kind; }
  void SetFontNumber(int number) {
    fontNumber = number;
    fontLibrary = 1;
  }

  // Finds the library (as named, by its last name, then beside the master) and indexes it: 0,
  // or 1 when no DGN 2D or 3D file is found (the name attached before then stays).
  int Attach(const std::string& name);
  // The list entries of the library's cells in file order: the name, or the name, six blanks
  // and the description; what the cell dialog's list box shows. 0, or the walk's failure.
  int FillCellList(std::vector<std::string>* entries);
  // The dialog whose list box the list fills and whose text control shows the library's name;
  // the index is built anew by the next attach.
  void BindDialog(platform::Window dialog, int listControl, int nameControl);
  // Adds the entries to the bound dialog's list box: 0, or the walk's failure.
  int FillCellList(platform::Window dialog);
  // The cell selected in the bound list becomes the active cell and is drawn fitted into the
  // dialog's preview control: 0 (also without a selection), -1 when the library does not hold
  // it, or the placement's failure.
  int DrawSelectedCellPreview(platform::Window dialog);
  // The one walk over the library: lists into entries, finds the name (position receives its
  // word position, -1 when absent) or builds the index.
  int WalkCells(std::vector<std::string>* entries, const char* name, int32_t* position, bool buildIndex);
  int FindCell(const char* name, int32_t* position);
  // The word position of the named cell, -1 when the library does not hold it.
  int32_t FindCell(const char* name) {
    int32_t at = -1;
    FindCell(name, &at);
    return at;
  }
  int GetCellIndex(const char* name);
  int GetCellCount() const { return cellCount; }
  // The name and description of cell index, blanks trimmed; 1 for an index outside the index.
  int GetCellText(int index, std::string* name, std::string* description);
  // The cell at the word position with its components; the library's kind in the chain's flags.
  int ReadCell(int32_t position, ElementChain* chain);
  // The library file's record, set by every walk; null before.
  FileBlock* File() const { return libraryFile; }

  int DeleteCell(const char* name);
  // A cell made step by step: its header with the origin, name and description (none keeps it
  // blank), then each element given moved by minus the origin (-144 before BeginCell), then
  // appended at the end of the library.
  int BeginCell(const char* name, const Point3d& origin, const char* description);
  int AddToCell(ElementChain* chain);
  int FinishCell();
  // The fence's contents as one new cell at the end of the library.
  int CreateCellFromFence(const char* name, const Point3d& origin, const char* description);
  // Called by the fence search for each element inside the fence while a cell is collected.
  void CollectFenceElement(FileBlock* file, int32_t position);

 private:
  FileBlock* OpenForWriting();

  int instance_;
  std::string fileName;
  // Set while fileName is the name the design stores: it opens only where the access policy lets
  // a stored name lead, and is resolved to that path before its first use.
  bool fileNameStored = false;
  bool ResolveStoredName();
  FileBlock* libraryFile = nullptr;
  int listControlId = 0;
  int nameControlId = 0;
  platform::Window dialog_;
  int cellCount = 0;
  std::vector<int32_t> cellIndex;
  std::string activeCellName;
  struct Collected {
    FileBlock* file;
    int32_t position;
  };
  std::vector<Collected> collected;
  int fontKind = 0;
  int walkCount = 0;
  Point3d origin{};
  double range[6] = {};
  int componentWords = 0;
  int creating = 0;
  int fontLibrary = 0;
  int fontNumber = -1;
  // The word where the library's end word stands, as the last walk found it; 0 when unknown.
  int32_t endWord = 0;
  // The cell being made: its header with the components added so far.
  std::unique_ptr<ElementChain> header;
};

}  // namespace krt
