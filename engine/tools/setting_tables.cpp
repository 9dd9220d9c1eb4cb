// The setters of the colour table, the per-weight pixel widths, the active cell and the level
// names.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "engine/formats/dwg_document.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/display_services.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/cell_tools.h"

namespace krt {
namespace {

constexpr int kWeights = 32;

bool IsDrawing(const InstanceRecord* r) { return r->MasterKind == kKindDwg; }

// Packs red into the low byte: {0x12, 0x34, 0x56} gives 0x563412.
uint32_t ColorOf(const std::array<uint8_t, 3>& rgb) {
  return uint32_t{rgb[0]} | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16;
}

// The table belongs to the engine's options, not to the instance, which only says whose views to
// invalidate. A weight outside 0 to 31 changes nothing.
int SetWeightPixels(int instance, int n, int pixels, std::array<int32_t, 32>& table) {
  if (n < 0 || n >= kWeights) return kWeightOutOfRange;
  table[static_cast<size_t>(n)] = pixels;
  InvalidateFileViews(instance);
  return 0;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must match first, because std::equal reads as many characters from b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: std::tolower is undefined for a negative char other than EOF.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Blanks or tabs, then decimal digits only: the level number, else -1.
int WholeNumber(std::string_view text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return -1;
  const std::string_view digits = text.substr(i);
  // Nine digits reach at most 999,999,999, which fits an int, so the conversion below cannot
  // overflow. A trailing blank or a sign gives -1.
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      }))
    return -1;
  return std::atoi(std::string(digits).c_str());
}

}  // namespace

// Takes the colour with red in the low byte. A DWG master passes it on to the palette; any other
// master keeps it in the settings' own tables. The index may equal kColorIndexBackground, which
// also updates the instance's background colour.
int SetColorTableEntry(int instance, int index, uint32_t rgb) {
  if (index < 0 || index > kColorIndexBackground) return kColorIndexOutOfRange;
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = r ? r->Settings : nullptr;
  if (!s) return kNoFileOpen;
  InvalidateFileViews(instance);
  if (IsDrawing(r)) {
    // The background keeps the caller's byte order; only the palette value is swapped, so 0x563412
    // goes there as 0x123456.
    if (index == kColorIndexBackground) r->BackgroundColor = rgb;
    // The table's colours are red in the low byte; the palette's are 0xRRGGBB.
    return DwgDocument::SetPaletteEntry(index, (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF));
  }
  // The casts cut the value to its low three bytes; bits 24 and up are dropped.
  const std::array<uint8_t, 3> entry{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                                     static_cast<uint8_t>(rgb >> 16)};
  s->ColorTables[kMasterColors][static_cast<size_t>(index)] = entry;
  s->ColorTables[kUserColors][static_cast<size_t>(index)] = entry;
  s->ColorTableChanged = 1;
  if (index == kColorIndexBackground) r->BackgroundColor = ColorOf(entry);
  // Copied last so that the drawing table includes the new entry. The whole table is replaced, so
  // entries that differed from the master's are overwritten.
  s->ColorTables[kDrawingColors] = s->ColorTables[kMasterColors];
  return 0;
}

int SetPrintWeightPixels(int instance, int n, int pixels) {
  return SetWeightPixels(instance, n, pixels, Engine().dialogs.options.PrintPixels);
}

int SetScreenWeightPixels(int instance, int n, int pixels) {
  return SetWeightPixels(instance, n, pixels, Engine().dialogs.options.WeightPixels);
}

int SetActiveCellOrBlock(int instance, std::string_view name) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return kNoFileOpen;
  if (IsDrawing(r)) {
    // A string_view need not end in a null character, so a string is made before c_str() is passed
    // on.
    const std::string block(name);
    return DwgSelectBlock(r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr, block.c_str());
  }
  SetActiveCell(instance, std::string(name).c_str());
  return 0;
}

// Names win over numbers: if the list names level 5 "12", the text "12" activates level 5, not
// level 12. Only text that matches no name is read as a number.
int SetActiveLevelByName(int instance, std::string_view text) {
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = r ? r->Settings : nullptr;
  if (!s) return kNoFileOpen;
  bool matched = false;
  // The loop does not stop at a match; with duplicate names SetActiveLevel is called for each one,
  // in list order.
  for (const LevelNameEntry& e : r->LevelNameList) {
    if (!EqualIgnoringCase(e.Name, text)) continue;
    SetActiveLevel(instance, e.Level);
    matched = true;
  }
  if (matched) return 0;
  // " 12" gives 12, while "12a" or an empty text gives -1 and ends as kLevelNotFound.
  const int level = WholeNumber(text);
  if (level < 0) return kLevelNotFound;
  return SetActiveLevel(instance, level);
}

// A missing instance and an empty list both give 0, so a loop up to this count is skipped in
// either case.
int GetLevelNameCount(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  return r ? static_cast<int>(r->LevelNameList.size()) : 0;
}

int CopyLevelName(int instance, int n, std::string* text) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || n < 0 || n >= static_cast<int>(r->LevelNameList.size())) return kLevelNameOutOfRange;
  // A null text is allowed; the call then only tests whether n, counted from 0, is in range.
  if (text) *text = r->LevelNameList[static_cast<size_t>(n)].Name;
  return 0;
}

// Indexes the same list as CopyLevelName, so one n gives a matching name and number as long as the
// list is unchanged between the calls.
int GetLevelNumber(int instance, int n) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || n < 0 || n >= static_cast<int>(r->LevelNameList.size())) return kLevelNameOutOfRange;
  return r->LevelNameList[static_cast<size_t>(n)].Level;
}

// Needs only the instance record, not open settings, and stores the colour and both words as
// given, without a range check or a view refresh.
int SetDynamicsSymbology(int instance, uint32_t colour, int32_t first, int32_t second) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  r->Dynamics.Rgb = colour;
  r->Dynamics.Words = {first, second};
  r->Dynamics.Set = 1;
  return 0;
}

}  // namespace krt
