// Services of cells and tags that later work fills in.
#include "engine/dimensions/cells_and_tags.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/result_codes.h"
#include "engine/core/system_layer.h"
#include "engine/core/file_kind.h"
#include "engine/core/not_built.h"
#include "engine/core/radix50.h"
#include "engine/elements/element_attributes.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/content_trust.h"

namespace krt {
namespace {

constexpr int kLibraryCellType = 1;

// The element's words, zero past its own length, so fixed fields of a short element read 0.
std::array<uint16_t, kMaxElementWords> HeldWords(ElementView v) {
  std::array<uint16_t, kMaxElementWords> w{};
  if (v) std::copy_n(v.words, v.Decodable(), w.begin());
  return w;
}

template <size_t N>
void Radix50Field(const uint16_t* words, int word_count, std::array<char, N>& out) {
  char text[3 * 9 + 1];
  DecodeRadix50(words, text, word_count);
  size_t n = std::min(N - 1, static_cast<size_t>(3 * word_count));
  std::memcpy(out.data(), text, n);
  out[n] = 0;
}

}  // namespace

// The placement fields only, as the cell code will decode them with the rest of the header.
void ReadCellPlacement(int file_kind, ElementView element, ElementAttributes* a) {
  std::array<uint16_t, kMaxElementWords> e = HeldWords(element);
  Radix50Field(&e[19], 2, a->CellName);
  std::copy_n(&e[22], 4, a->CellLevelMask.begin());
  bool three_d = file_kind == kKindDgn3d || file_kind == kKindV8_3d;
  RotationMatrix m;
  if (three_d) {
    for (int i = 0; i < 9; ++i) m.m[i] = GetElementLong(e.data(), 38 + 2 * i) / kCellTransformScale;
    a->Origin = {static_cast<double>(GetElementLong(e.data(), 56)),
                 static_cast<double>(GetElementLong(e.data(), 58)),
                 static_cast<double>(GetElementLong(e.data(), 60))};
  } else {
    Matrix2x2To3x3(GetElementLong(e.data(), 34) / kCellTransformScale,
                   GetElementLong(e.data(), 36) / kCellTransformScale,
                   GetElementLong(e.data(), 38) / kCellTransformScale,
                   GetElementLong(e.data(), 40) / kCellTransformScale, &m);
    a->Origin = {static_cast<double>(GetElementLong(e.data(), 42)),
                 static_cast<double>(GetElementLong(e.data(), 44)), 0};
  }
  double scales[3];
  GetMatrixAxisScales(m, scales);
  a->XScale = scales[0];
  a->YScale = scales[1];
  a->ZScale = three_d ? scales[2] : 1.0;
  if (three_d) {
    RotationMatrix unit = m;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r)
        if (scales[c] != 0) unit.at(r, c) /= scales[c];
    GetRotationAngles(unit, &a->XAngle, &a->YAngle, &a->ZAngle);
  } else {
    DecodeCellTransform2d(e.data(), &a->ZAngle, nullptr, nullptr);
  }
  a->Matrix = m;
  a->MatrixGiven = 1;
}

// The fields the placement of library cells needs, as the cell code will read them.
void ReadLibraryCellHeader(int, ElementView element, ElementAttributes* a) {
  std::array<uint16_t, kMaxElementWords> e = HeldWords(element);
  Radix50Field(&e[16], 2, a->CellName);
  Radix50Field(&e[26], 9, a->CellDescription);
  a->LibraryCellWord14 = e[14];
}

// Remembers its instance only: no library is attached yet.
CellLibrary::CellLibrary(int instance) : instance_(instance) {}
// Forgets the library file found last; the open-file list keeps its block.
void CellLibrary::Reset() { file_ = nullptr; }
// Keeps the name; FindCell opens the file it names.
void CellLibrary::SetFileName(const std::string& name) {
  file_name_ = name;
  file_ = nullptr;
}
const std::string& CellLibrary::FileName() const { return file_name_; }
void CellLibrary::SetActiveCellName(const char* name) {
  std::string n(name ? name : "");
  const size_t first = n.find_first_not_of(' ');
  n = first == std::string::npos ? "" : n.substr(first);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  active_cell_ = n.substr(0, 6);
}
// Cells are not read out of libraries yet: there is never a cell to give.
int CellLibrary::ReadCellAt(int32_t, ElementChain*) { return -1; }
// So no cell font can be drawn yet.
bool CellLibrary::ReadsCells() { return false; }
// Libraries are neither indexed nor written yet: each of these leaves the library as it was.
int CellLibrary::Attach(const std::string&) { return NotBuiltResult("CellLibrary::Attach"); }
int CellLibrary::GetCellCount() { return NotBuiltResult("CellLibrary::GetCellCount"); }
int CellLibrary::GetCellInfo(int, std::string*, std::string*) {
  return NotBuiltResult("CellLibrary::GetCellInfo");
}
int CellLibrary::GetCellIndex(const char*) { return NotBuiltResult("CellLibrary::GetCellIndex"); }
int CellLibrary::DeleteCell(const char*) { return NotBuiltResult("CellLibrary::DeleteCell"); }
int CellLibrary::StartCell(const Point3d&, const char*, const char*) {
  return NotBuiltResult("CellLibrary::StartCell");
}
int CellLibrary::AddToCell(ElementChain*) { return NotBuiltResult("CellLibrary::AddToCell"); }
int CellLibrary::FinishCell() { return NotBuiltResult("CellLibrary::FinishCell"); }
int CellLibrary::CreateCellFromFence(const Point3d&, const char*, const char*) {
  return NotBuiltResult("CellLibrary::CreateCellFromFence");
}

// Opens the library file and walks its library cell headers by their Radix-50 name; the cell
// library's own index and preview come with the library work.
int32_t CellLibrary::FindCell(const char* name) {
  if (file_name_.empty() || !name) return -1;
  // The name came from the design: it opens only where the access policy lets stored names lead.
  const std::string allowed = StoredFilePath(instance_, file_name_, {}, true);
  if (allowed.empty()) return -1;
  char path[kMaxPath];
  std::snprintf(path, sizeof path, "%s", allowed.c_str());
  FileBlock* file = nullptr;
  if (OpenFileAndGetRecord(instance_, path, kFileModeReadOnly, 0, 1, &file) > kOpenNew || !file)
    return -1;
  file_ = file;
  std::string wanted(name);
  while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
  for (int32_t at = 0;;) {
    const uint16_t* e = ReadElementAtWord(at, file);
    if (!e || e[0] == kEndWord || ElementLength(e) > kMaxElementWords) return -1;
    if (!IsDeletedElement(e[0]) && ElementType(e[0]) == kLibraryCellType &&
        ElementLength(e) > 17) {
      char text[7] = {};
      DecodeRadix50(&e[16], text, 2);
      std::string held(text);
      while (!held.empty() && held.back() == ' ') held.pop_back();
      if (held.size() == wanted.size() &&
          std::equal(held.begin(), held.end(), wanted.begin(), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) ==
                   std::toupper(static_cast<unsigned char>(b));
          }))
        return at;
    }
    at += ElementLength(e);
  }
}
// Starts empty; the load pass fills it.
TagSetTable::TagSetTable(int) {}
// Keeps each definition in file order: nothing places or edits tags yet.
void TagSetTable::Append(int set_number, int tag_number, const std::string& set_name,
                         const std::string& tag_name, const std::string& prompt,
                         const std::string& default_value) {
  tags_.push_back({set_number, tag_number, set_name, tag_name, prompt, default_value});
}
const std::vector<TagDefinition>& TagSetTable::Tags() const { return tags_; }

}  // namespace krt

#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/dimensions/cell_dialog.h"

namespace krt {

// The cell dialog is not built yet: each of its requests marks its road.
int LoadCellListDialog(int) { return NotBuiltResult("LoadCellListDialog"); }
int CellDialogAction(int, int) { return NotBuiltResult("CellDialogAction"); }
int SelectCellInListDialog(int) { return NotBuiltResult("SelectCellInListDialog"); }
int AttachCellLibraryForDialog(int) { return NotBuiltResult("AttachCellLibraryForDialog"); }

}  // namespace krt
