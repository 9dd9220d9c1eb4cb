// The cell library attached to a design: found, indexed, listed, searched, read and written.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/core/design_writer.h"
#include "engine/core/cell_placement.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/radix50.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"
#include "engine/dimensions/cells_and_tags.h"

#include "engine/tools/content_trust.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/element_transforms.h"
#include "engine/elements/elements_state.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/cell_tools.h"
#include "engine/tools/fence_services.h"
#include "platform/dialogs/dialogs.h"

namespace krt {
namespace {

// A type 1 element opens a library cell; WalkCells also requires that it is neither deleted nor
// marked as a component.
constexpr int kLibraryCellType = 1;
// The fixed part of a library header: the description starts at word 26 and takes 9 words, so
// words 0 to 34 cover it.
constexpr int kLibraryHeaderWords = 35;
// Offsets in 16-bit words from the start of the header. A Radix-50 word holds three characters, so
// the six-character name fills words 16 and 17.
constexpr int kNameWord = 16, kCellWordsWord = 18, kLevelMaskWord = 22, kDescriptionWord = 26;
// The header words that follow word 18 (19 to 34). Word 18 holds this plus the words of all
// components: 100 component words are stored as 116.
constexpr int kHeaderWordsAfter18 = 16;
constexpr int kNameChars = 6, kDescriptionChars = 27;
// The blanks between name and description in a list entry. With six of them the first six
// characters of an entry never reach the description, however short the name, so the preview can
// cut the name back out.
constexpr size_t kEntryBlanks = 6;
// The preview leaves room around the cell's range.
constexpr double kPreviewMargin = 1.6;

// The element's words, zero past its own length, so fixed fields of a short element read 0.
std::array<uint16_t, kMaxElementWords> HeldWords(ElementView v) {
  // A null view gives all zeros, so callers can decode fixed words without a check of their own.
  std::array<uint16_t, kMaxElementWords> w{};
  if (v) std::copy_n(v.words, v.Decodable(), w.begin());
  return w;
}

// Decodes three characters per word, cuts them to the array less its terminator, and trims
// nothing, unlike Radix50Text. The local buffer limits word_count to 9.
template <size_t N>
void Radix50Field(const uint16_t* words, int word_count, std::array<char, N>& out) {
  char text[3 * 9 + 1];
  DecodeRadix50(words, text, word_count);
  size_t n = std::min(N - 1, static_cast<size_t>(3 * word_count));
  std::memcpy(out.data(), text, n);
  out[n] = 0;
}

// Rounds the characters up to whole words (6 need 2, 27 need 9), then ends the text at its first
// zero and trims the blanks.
std::string Radix50Text(const uint16_t* words, int chars) {
  char text[3 * 9 + 1] = {};
  DecodeRadix50(words, text, (chars + 2) / 3);
  std::string s(text, static_cast<size_t>(chars));
  s.resize(std::strlen(s.c_str()));
  TrimBlanks(s);
  return s;
}

// Walks and reads never leave the engine's current file changed.
class KeepCurrentFile {
 public:
  KeepCurrentFile() : saved_(GetCurrentFileBlock()) {}
  ~KeepCurrentFile() { SetCurrentFileBlock(saved_); }
  // A copy would put the file back a second time, at the end of its own scope.
  KeepCurrentFile(const KeepCurrentFile&) = delete;
  KeepCurrentFile& operator=(const KeepCurrentFile&) = delete;

 private:
  FileBlock* saved_;
};

// Opens the file, or gets its record, for the walk, the reads and the writes alike. Result codes
// up to kOpenNew count as success; anything else, or no record, gives null. The name is cut to
// kMaxPath - 1 characters.
FileBlock* OpenRecord(int instance, const std::string& name, int mode) {
  char path[kMaxPath];
  std::snprintf(path, sizeof path, "%s", name.c_str());
  FileBlock* file = nullptr;
  if (OpenFileAndGetRecord(instance, path, mode, 0, 1, &file) > kOpenNew || !file) return nullptr;
  EnsureFileHandle(file);
  return file;
}

bool IsDgnLibraryKind(int kind) { return kind == kKindDgn2d || kind == kKindDgn3d; }

}  // namespace

// Recovers the placement of a placed cell from its element: name, level mask, origin, matrix, and
// the scales and angles that matrix stands for. The 2D and 3D layouts differ, so file_kind must be
// that of the file the element came from.
void ReadCellPlacement(int file_kind, ElementView element, ElementAttributes* a) {
  std::array<uint16_t, kMaxElementWords> e = HeldWords(element);
  // A placed cell has its name at word 19, not at word 16 as in a library header.
  Radix50Field(&e[19], 2, a->CellName);
  std::copy_n(&e[22], 4, a->CellLevelMask.begin());
  const bool three_d = file_kind == kKindDgn3d || file_kind == kKindV8_3d;
  RotationMatrix m;
  if (three_d) {
    // Nine longs of two words each fill words 38 to 55, and the origin follows at 56, 58 and 60.
    for (int i = 0; i < 9; ++i) m.m[i] = GetElementLong(e.data(), 38 + 2 * i) / kCellTransformScale;
    a->Origin = {static_cast<double>(GetElementLong(e.data(), 56)),
                 static_cast<double>(GetElementLong(e.data(), 58)),
                 static_cast<double>(GetElementLong(e.data(), 60))};
    double scales[3];
    GetMatrixAxisScales(m, scales);
    a->XScale = scales[0];
    a->YScale = scales[1];
    a->ZScale = scales[2];
    // The angles need a pure rotation, so each axis is divided by its scale: with scales 2, 1, 1
    // only axis 0 is halved. An axis of scale 0 is left alone to avoid dividing by zero.
    RotationMatrix unit = m;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r)
        if (scales[c] != 0) unit.at(r, c) /= scales[c];
    GetRotationAngles(unit, &a->XAngle, &a->YAngle, &a->ZAngle);
  } else {
    // The flat layout has four matrix longs in words 34 to 41 and the origin at 42 and 44.
    Matrix2x2To3x3(GetElementLong(e.data(), 34) / kCellTransformScale,
                   GetElementLong(e.data(), 36) / kCellTransformScale,
                   GetElementLong(e.data(), 38) / kCellTransformScale,
                   GetElementLong(e.data(), 40) / kCellTransformScale, &m);
    a->Origin = {static_cast<double>(GetElementLong(e.data(), 42)),
                 static_cast<double>(GetElementLong(e.data(), 44)), 0};
    DecodeCellTransform2d(e.data(), &a->ZAngle, &a->XScale, &a->YScale);
    // A flat cell has no depth to scale.
    a->ZScale = 0;
    a->XAngle = a->YAngle = 0;
  }
  a->Matrix = m;
  a->MatrixGiven = 1;
}

// The file kind is ignored because the name and description are read from the same words in either
// case. A short header gives zero words rather than a read past its end.
void DecodeLibraryCellHeader(int, ElementView element, ElementAttributes* a) {
  std::array<uint16_t, kMaxElementWords> e = HeldWords(element);
  Radix50Field(&e[kNameWord], 2, a->CellName);
  Radix50Field(&e[kDescriptionWord], 9, a->CellDescription);
  a->LibraryCellWord14 = e[14];
}

// The reserve only saves early reallocations; the index may grow to kMaxLibraryCells.
CellLibrary::CellLibrary(int instance) : instance_(instance) { cellIndex.reserve(64); }

// The library's record is the instance's open file like any other: closing the instance (or
// ending the engine) closes it, so a library going with its settings touches no file list.
CellLibrary::~CellLibrary() = default;

// The file is closed by name, so the name is cleared only afterwards. The record pointer and the
// index go too, since both describe the library just closed.
void CellLibrary::Detach() {
  activeCellName.clear();
  if (!fileName.empty()) CloseInstanceFiles(instance_, fileName.c_str(), kFileModeReadOnly);
  fileName.clear();
  libraryFile = nullptr;
  cellCount = 0;
  cellIndex.clear();
}

// Only notes the name and opens nothing. A name that is not empty is marked as stored, which makes
// ResolveStoredName look up its path before the first open.
void CellLibrary::SetFileName(const std::string& name) {
  fileName = name;
  fileNameStored = !name.empty();
  libraryFile = nullptr;
}

// Turns a stored name into a path once: success replaces the name and clears the mark, so later
// calls return at once. Failure changes nothing, so the next call tries again. Each method that
// opens the library must call this first.
bool CellLibrary::ResolveStoredName() {
  if (!fileNameStored) return true;
  const std::string path = StoredFilePath(instance_, fileName, {}, true);
  if (path.empty()) return false;
  fileName = path;
  fileNameStored = false;
  return true;
}

// Cut to six characters before trimming, as a library name holds no more: "ABCDEFGH" becomes
// "ABCDEF". Null clears the name.
void CellLibrary::SetActiveCellName(const char* name) {
  std::string n(name ? name : "");
  n = n.substr(0, kNameChars);
  TrimBlanks(n);
  activeCellName = n;
}

// Tries the name as given, then its bare file name, then that name in the master file's directory,
// and stops at the first one whose type is recognised. Unless that type is 2D or 3D DGN, the call
// fails and the library attached before keeps its name and index.
int CellLibrary::Attach(const std::string& name) {
  FileTypeInfo info;
  std::string path = name;
  int kind = ProbeFileType(instance_, path.c_str(), &info);
  if (kind == -1) {
    path = ExtractFileNameNoBlanks(name);
    kind = path.empty() ? -1 : ProbeFileType(instance_, path.c_str(), &info);
  }
  // The path is already the bare name here, so the master's directory can be put in front of it.
  if (kind == -1 && !path.empty()) {
    const InstanceRecord* r = GetInstanceRecord(instance_);
    const std::string master = r ? GetDirectoryPart(r->MasterFileName) : std::string();
    if (!master.empty()) {
      PrefixDirectory(master, path);
      kind = ProbeFileType(instance_, path.c_str(), &info);
    }
  }
  if (!IsDgnLibraryKind(kind)) return kCellLibraryNotFound;
  // The probe has found this path, so it is not marked as stored and is opened as it stands.
  fileName = path;
  fileNameStored = false;
  WalkCells(nullptr, nullptr, nullptr, true);
  return 0;
}

// One pass over the library that can list entries, search for a name and build the index. Only a
// found name returns 0; a walk that reaches the end returns kCellNotInLibrary, which is the normal
// outcome when listing or indexing. The position stays -1 unless the name is found.
int CellLibrary::WalkCells(std::vector<std::string>* entries, const char* name, int32_t* position,
                           bool buildIndex) {
  if (fileName.empty()) return kCellNoLibrary;
  // Emptied before the file is opened, so a failed open leaves no positions from an earlier walk.
  if (buildIndex) {
    cellCount = 0;
    cellIndex.clear();
  }
  if (position) *position = -1;
  KeepCurrentFile keep;
  if (!ResolveStoredName()) return kCellLibraryCannotOpen;
  FileBlock* file = OpenRecord(instance_, fileName, kFileModeReadOnly);
  if (!file) return kCellLibraryCannotOpen;
  libraryFile = file;
  walkCount = 0;
  std::string wanted;
  // Radix-50 has no lower case, so only the wanted name needs folding: "ab " finds "AB".
  if (name) {
    wanted = name;
    MakeUpperCase(wanted);
    TrimBlanks(wanted);
  }
  for (int32_t at = 0;;) {
    int status = 0;
    ElementView e = LoadElementView(at, file, &status);
    // A library without its end word ends where the file does.
    if (!e) return status == kElementLength ? kCellBadLength : kCellNotInLibrary;
    const uint16_t header = e[0];
    // Tested before the length is taken, because the end word is no element. Its position is kept
    // for OpenForWriting, which needs to know where to append.
    if (header == kEndWord) {
      endWord = at;
      return kCellNotInLibrary;
    }
    const int length = ElementLength(e.words);
    // A length below 1 would keep the walk on the same spot, and one above the maximum would not
    // fit the fixed word array.
    if (length < 1 || length > kMaxElementWords) return kCellBadLength;
    // The step below is the element's own length, so components are visited one by one and have to
    // be passed over here, as are deleted cells.
    if (!IsDeletedElement(header) && !(header & kComplexBit) && ElementType(header) == kLibraryCellType) {
      const std::array<uint16_t, kMaxElementWords> w = HeldWords(e);
      std::string held = Radix50Text(&w[kNameWord], kNameChars);
      // Counted before the name is compared, so the count includes the match itself; GetCellIndex
      // relies on that.
      ++walkCount;
      if (name && held == wanted) {
        if (position) *position = at;
        return 0;
      }
      if (buildIndex) {
        // A full index ends the walk with its own code; the positions gathered so far stay usable.
        if (cellCount >= kMaxLibraryCells) return kCellIndexFull;
        cellIndex.push_back(at);
        ++cellCount;
      }
      if (entries) {
        const std::string description = Radix50Text(&w[kDescriptionWord], kDescriptionChars);
        entries->push_back(description.empty() ? held : held + std::string(kEntryBlanks, ' ') + description);
      }
    }
    at += length;
  }
}

// A complete listing ends with kCellNotInLibrary because no name was searched for, so that code
// becomes 0 here. Other codes are real failures and pass through.
int CellLibrary::FillCellList(std::vector<std::string>* entries) {
  const int rc = WalkCells(entries, nullptr, nullptr, false);
  return rc == kCellNotInLibrary ? 0 : rc;
}

void CellLibrary::BindDialog(platform::Window dialog, int listControl, int nameControl) {
  dialog_ = dialog;
  listControlId = listControl;
  nameControlId = nameControl;
  // With the count at 0, GetCellText refuses every index until a walk builds the index again.
  cellCount = 0;
  platform::SetDlgItemText(dialog, nameControl, fileName);
}

int CellLibrary::FillCellList(platform::Window dialog) {
  std::vector<std::string> entries;
  const int rc = FillCellList(&entries);
  // Entries read before a walk failed are still shown, and the failure code is returned after
  // them.
  for (const std::string& entry : entries)
    platform::SendDlgItemMessage(dialog, listControlId, platform::LB_ADDSTRING, 0,
                                 reinterpret_cast<platform::LPARAM>(entry.c_str()));
  return rc;
}

// The cell is placed as Place Cell would place it, at the origin with the active symbology,
// unscaled and unturned, and drawn through the element's own fitted display.
int CellLibrary::DrawSelectedCellPreview(platform::Window dialog) {
  using namespace platform;
  const LRESULT row = SendDlgItemMessage(dialog, listControlId, LB_GETCURSEL, 0, 0);
  if (row == LB_ERR) return 0;
  const LRESULT length = SendDlgItemMessage(dialog, listControlId, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
  if (length == LB_ERR) return 0;
  // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, hence the extra character,
  // which the resize below drops again.
  std::string entry(static_cast<size_t>(length) + 1, '\0');
  SendDlgItemMessage(dialog, listControlId, LB_GETTEXT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(entry.data()));
  entry.resize(std::strlen(entry.c_str()));
  // The first six characters of an entry are the name with any padding. Previewing therefore also
  // makes the cell the instance's active cell, even when nothing can be drawn later.
  SetActiveCell(instance_, entry.substr(0, kNameChars).c_str());
  SetActiveCellName(entry.substr(0, kNameChars).c_str());
  const int32_t at = FindCell(activeCellName.c_str());
  if (at < 0) return -1;
  InstanceRecord* r = GetInstanceRecord(instance_);
  if (!r) return -1;
  ElementChain cell;
  if (int rc = ReadCell(at, &cell); rc != 0) return rc;
  const int master = r->MasterKind;
  const int library = libraryFile ? libraryFile->Kind : kKindDgn2d;
  // A flat cell has to become 3D before it is placed in a 3D design. The conversion reads one
  // chain and writes another, so the cell is copied first and converted back into its own chain.
  if (library == kKindDgn2d && master == kKindDgn3d) {
    ElementChain flat;
    if (int rc = CopyElementChain(&flat, &cell); rc != 0) return rc;
    if (int rc = ConvertElementChainTo3D(instance_, &flat, &cell); rc != 0) return rc;
  }
  ElementAttributes active;
  GetActiveElementAttributes(r, &active);
  active.XScale = active.YScale = active.ZScale = 1;
  active.XAngle = active.YAngle = active.ZAngle = 0;
  const double angle = 0;
  // A 3D library in a flat design is drawn as it was read.
  if (!(library == kKindDgn3d && master == kKindDgn2d)) {
    if (int rc = InstantiateLibraryCell(instance_, &cell, Point3d{}, &angle, kKeepCellLevels, active, 0); rc != 0)
      return rc;
  }
  Window preview = GetDlgItem(dialog, kCellPreviewControl);
  Rect client{};
  // A dialog without the preview control is no error; the active cell has been set all the same.
  if (!preview || !GetClientRect(preview, &client)) return 0;
  CurrentElement shown(instance_);
  if (shown.SetFromNode(&cell) != 0) return 0;
  DcHandle dc = GetDC(preview);
  shown.DisplayInDC(dc, client, kPreviewMargin);
  // The context belongs to the control and has to be released to the same window.
  ReleaseDC(preview, dc);
  return 0;
}

int CellLibrary::FindCell(const char* name, int32_t* position) {
  if (position) *position = -1;
  // WalkCells takes a null name to mean no search, so it is answered here without reading the
  // library.
  if (!name) return kCellNotInLibrary;
  return WalkCells(nullptr, name, position, false);
}

// The zero-based place among the live cells, in the order the index uses. If the third live cell
// matches, the walk has counted 3 and the result is 2.
int CellLibrary::GetCellIndex(const char* name) {
  int32_t at = -1;
  if (FindCell(name, &at) != 0 || at < 0) return kCellNotInLibrary;
  return walkCount - 1;
}

// The index refers to the last walk that built one. Either output may be null.
int CellLibrary::GetCellText(int index, std::string* name, std::string* description) {
  if (index < 0 || index >= cellCount) return kCellLibraryNotFound;
  KeepCurrentFile keep;
  if (!ResolveStoredName()) return kCellLibraryCannotOpen;
  FileBlock* file = OpenRecord(instance_, fileName, kFileModeReadOnly);
  if (!file) return kCellLibraryCannotOpen;
  libraryFile = file;
  ElementView e = LoadElementView(cellIndex[static_cast<size_t>(index)], file);
  if (!e) return kCellNotInLibrary;
  std::array<uint16_t, kLibraryHeaderWords> w{};
  // Copies no more than the header has, so a short header leaves the missing fields empty.
  std::copy_n(e.words, std::min(e.Decodable(), kLibraryHeaderWords), w.begin());
  if (name) *name = Radix50Text(&w[kNameWord], kNameChars);
  if (description) *description = Radix50Text(&w[kDescriptionWord], kDescriptionChars);
  return 0;
}

// Reads the whole cell into the chain. The position must be that of a cell header, which is
// checked only after the read, so on kCellNotInLibrary the chain may hold some other element.
int CellLibrary::ReadCell(int32_t position, ElementChain* chain) {
  if (!chain || fileName.empty()) return kCellNoLibrary;
  KeepCurrentFile keep;
  if (!ResolveStoredName()) return kCellLibraryCannotOpen;
  FileBlock* file = OpenRecord(instance_, fileName, kFileModeReadOnly);
  if (!file) return kCellLibraryCannotOpen;
  libraryFile = file;
  const int rc = ReadElementChain(file, position, chain);
  if (rc != 0) return rc;
  const uint16_t* head = chain->Count > 0 ? LinkElement(chain) : nullptr;
  if (!head || ElementType(head[0]) != kLibraryCellType) return kCellNotInLibrary;
  // The chain takes the library's kind, not the design's, since its elements have the library's
  // layout.
  SetChainFileKind(*chain, file->Kind);
  return 0;
}

// The walk leaves the library read-only; a write needs it open for update, and its end known
// from the walk so that the append does not scan the library as a design.
FileBlock* CellLibrary::OpenForWriting() {
  if (fileName.empty()) return nullptr;
  if (!ResolveStoredName()) return nullptr;
  FileBlock* file = OpenRecord(instance_, fileName, kFileModeReadWrite);
  // A record already open read-only may be handed back, so it is closed and opened again for
  // update. If it is still read-only after that, the caller gets null.
  if (file && file->Access == kFileModeReadOnly) {
    CloseInstanceFiles(instance_, fileName.c_str(), kFileModeReadOnly);
    file = OpenRecord(instance_, fileName, kFileModeReadWrite);
  }
  if (!file || file->Access == kFileModeReadOnly) return nullptr;
  if (file->EndWord == 0) {
    // Cleared first because the walk sets it only when it meets an end word; without one, the end
    // stays 0.
    endWord = 0;
    WalkCells(nullptr, nullptr, nullptr, false);
    file->EndWord = endWord;
  }
  libraryFile = file;
  return file;
}

// The header and every component after it are marked deleted one by one: a library cell's
// header does not span its components, so a reader that skips only the header would still find
// them, live, as elements of their own.
namespace {

int MarkCellDeleted(int instance, FileBlock* file, int32_t at) {
  int32_t position = at;
  std::vector<uint16_t> copy;
  for (bool first = true;; first = false) {
    // A known end stops the loop before it reads past the last element.
    if (file->EndWord > 0 && position >= file->EndWord) break;
    int status = 0;
    const uint16_t* e = ReadElementAtWord(position, file, &status);
    // Failing on the header means there is no such cell. Failing further on just means that its
    // components have ended.
    if (!e) return first ? kCellNotInLibrary : 0;
    if (IsDeletedElement(e[0])) break;  // the end word too
    // The first element that is not a component belongs to whatever follows the cell and must stay
    // live.
    if (!first && !IsComplexComponent(e[0])) break;
    const int words = ElementLength(e);
    if (words <= 2) return first ? kCellNotInLibrary : 0;
    // The element read is const, so the deleted bit is set in a copy, which is then written over
    // the same words.
    copy.assign(e, e + words);
    copy[0] = static_cast<uint16_t>(copy[0] | kDeletedBit);
    if (int rc = RewriteElementAt(instance, file, position, copy.data()); rc < 0) return rc;
    position += words;
  }
  return 0;
}

}  // namespace

int CellLibrary::DeleteCell(const char* name) {
  int32_t at = -1;
  // The cell is found before the library is opened for update, as the search opens it read-only.
  if (FindCell(name, &at) != 0 || at < 0) return kCellNotInLibrary;
  int rc = 0;
  {
    // The inner scope puts the current file back before the library is attached again below.
    KeepCurrentFile keep;
    FileBlock* file = OpenForWriting();
    if (!file) return kCellLibraryCannotOpen;
    rc = MarkCellDeleted(instance_, file, at);
    CloseInstanceFiles(instance_, fileName.c_str(), kFileModeReadOnly);
  }
  // Rebuilds the index, which would otherwise still hold the deleted cell's position.
  Attach(fileName);
  return rc;
}

// Starts a definition that AddToCell extends and FinishCell writes. Until then the cell exists
// only in memory; the library is opened here to find out early that it can be written.
int CellLibrary::BeginCell(const char* name, const Point3d& cellOrigin, const char* description) {
  KeepCurrentFile keep;
  if (!OpenForWriting()) return kCellLibraryCannotOpen;
  origin = cellOrigin;
  for (int i = 0; i < 3; ++i) {
    // The low side starts above the high side, so the first merged range replaces both. FinishCell
    // recognises a cell without elements by the same order.
    range[i] = kEmptyRangeLow;
    range[i + 3] = kEmptyRangeHigh;
  }
  char n[kNameChars + 1] = {}, d[kDescriptionChars + 1] = {};
  std::snprintf(n, sizeof n, "%s", name ? name : "");
  std::snprintf(d, sizeof d, "%s", description ? description : "");
  header = std::make_unique<ElementChain>();
  if (int rc = CreateLibraryCellHeader(instance_, n, description ? d : nullptr, &origin, header.get());
      rc != 0)
    return rc;
  uint16_t* h = LinkElement(header.get());
  SetLevelMaskBit(0, h + kLevelMaskWord);
  // Right for a cell without components; FinishCell stores the final count.
  h[kCellWordsWord] = kHeaderWordsAfter18;
  componentWords = 0;
  // Set last, so a header that could not be made does not open a definition.
  creating = 1;
  return 0;
}

// Moves the caller's chain in place and adds it to the open cell. With the origin at (100, 50, 0),
// a point at (130, 60, 0) is kept as (30, 10, 0).
int CellLibrary::AddToCell(ElementChain* chain) {
  if (!creating || !header) return kCellNotDefining;
  if (!chain || chain->Count < 1 || !LinkElement(chain)) return kNoValidCurrentElement;
  {
    // The cell's elements are kept relative to its origin.
    CurrentElement moved(instance_);
    moved.SetFromNode(chain);
    if (int rc = moved.TransformNodeToPoint(chain, {-origin.x, -origin.y, -origin.z}); rc != 0) return rc;
  }
  double r[6];
  // Read after the move, so the cell's range is relative to its origin as well.
  DecodeRangeBlock(r, LinkElement(chain));
  MergeRange(range, r);
  uint16_t* h = LinkElement(header.get());
  const ElementChain* link = chain;
  for (int n = 0; n < chain->Count && link; ++n, link = link->Next) {
    const uint16_t* e = LinkElement(link);
    if (!e) break;
    // Every link counts, so a complex element adds its header and all its components to word 18.
    componentWords += ElementLength(e);
    SetLevelMaskBit(ElementLevel(e[0]), h + kLevelMaskWord);
  }
  if (int rc = AppendComponents(header.get(), chain); rc != 0) return rc;
  return 0;
}

int CellLibrary::FinishCell() {
  if (!creating || !header) return kCellNotDefining;
  KeepCurrentFile keep;
  FileBlock* file = OpenForWriting();
  if (!file) return kCellLibraryCannotOpen;
  uint16_t* h = LinkElement(header.get());
  // A cell without elements has no extent: its range is the origin's point.
  double written[6] = {};
  if (range[0] <= range[3]) std::copy_n(range, 6, written);
  if (int rc = SetElementRange(h, written); rc != 0) return rc;
  // The header's range and word count have to be final before the append, which writes the header
  // with its components.
  h[kCellWordsWord] = static_cast<uint16_t>(componentWords + kHeaderWordsAfter18);
  const int32_t at = AppendElementChain(instance_, file, header.get());
  // The definition ends whether or not the append worked; another attempt has to start with
  // BeginCell.
  creating = 0;
  header.reset();
  // The next walk reads the library as it now lies on disk.
  CloseInstanceFiles(instance_, fileName.c_str(), kFileModeReadOnly);
  // The index is not rebuilt here, so GetCellText does not know the new cell until the next index
  // walk.
  return at < 0 ? at : 0;
}

// Keeps only where the element lies; CreateCellFromFence reads it from there when it needs it.
void CellLibrary::CollectFenceElement(FileBlock* file, int32_t position) {
  collected.push_back({file, position});
}

// Each fenced element is read twice: once to sum the words and levels the header holds, once to
// append it after the header, both times moved by minus the origin.
int CellLibrary::CreateCellFromFence(const char* name, const Point3d& cellOrigin, const char* description) {
  collected.clear();
  collected.reserve(100);
  PerformFenceOperation(instance_, kFenceCollectForCell, kFenceOverlap);
  KeepCurrentFile keep;
  FileBlock* file = OpenForWriting();
  if (!file) {
    collected.clear();
    return kCellLibraryCannotOpen;
  }
  char n[kNameChars + 1] = {}, d[kDescriptionChars + 1] = {};
  std::snprintf(n, sizeof n, "%s", name ? name : "");
  std::snprintf(d, sizeof d, "%s", description ? description : "");
  ElementChain cell;
  if (int rc = CreateLibraryCellHeader(instance_, n, description ? d : nullptr, &cellOrigin, &cell); rc != 0)
    return rc;
  uint16_t* h = LinkElement(&cell);
  SetLevelMaskBit(0, h + kLevelMaskWord);
  double extent[6];
  for (int i = 0; i < 3; ++i) {
    extent[i] = kEmptyRangeLow;
    extent[i + 3] = kEmptyRangeHigh;
  }
  int words = 0;
  const Point3d back{-cellOrigin.x, -cellOrigin.y, -cellOrigin.z};
  // Gives a freshly read copy, moved relative to the cell's origin. False means the element could
  // not be read, copied or moved, and both passes then leave it out.
  auto read_moved = [&](const Collected& c, ElementChain* chain) {
    CurrentElement e(instance_);
    if (e.SetFromFilePosition(c.file, c.position, nullptr) != 0 || e.CopyToNode(chain) < 0 ||
        chain->Count < 1)
      return false;
    return e.TransformNodeToPoint(chain, back) == 0;
  };
  // Only elements counted in the first pass are appended in the second, so that word 18 agrees
  // with what follows the header.
  std::vector<Collected> taken;
  for (const Collected& c : collected) {
    ElementChain chain;
    if (!read_moved(c, &chain)) continue;
    double r[6];
    DecodeRangeBlock(r, LinkElement(&chain));
    MergeRange(extent, r);
    const ElementChain* link = &chain;
    for (int k = 0; k < chain.Count && link; ++k, link = link->Next) {
      const uint16_t* e = LinkElement(link);
      if (!e) break;
      words += ElementLength(e);
      SetLevelMaskBit(ElementLevel(e[0]), h + kLevelMaskWord);
    }
    taken.push_back(c);
  }
  double written[6] = {};
  if (extent[0] <= extent[3]) std::copy_n(extent, 6, written);
  SetElementRange(h, written);
  h[kCellWordsWord] = static_cast<uint16_t>(words + kHeaderWordsAfter18);
  // The header goes first and the components follow it directly, since a cell's extent is found by
  // reading on from its header.
  int32_t at = AppendElementChain(instance_, file, &cell);
  for (const Collected& c : taken) {
    // After a failed append nothing more is written, and the negative code is returned.
    if (at < 0) break;
    ElementChain chain;
    if (!read_moved(c, &chain)) continue;
    // Marks the element as part of the cell: WalkCells then does not take it for a cell of its
    // own, and MarkCellDeleted finds it as a component.
    LinkElement(&chain)[0] |= kComplexBit;
    at = AppendElementChain(instance_, file, &chain);
  }
  collected.clear();
  CloseInstanceFiles(instance_, fileName.c_str(), kFileModeReadOnly);
  // Builds the index again so that it includes the new cell.
  Attach(fileName);
  return at < 0 ? at : 0;
}

}  // namespace krt
