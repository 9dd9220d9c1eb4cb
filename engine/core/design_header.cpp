/*
 * Reads a design's settings from the header element at word 0 into the instance's FileSettings,
 * and files them back. LoadDesignHeader serves both ways: after opening the file and checking the
 * header, file_design chooses between ReadHeader and FileHeader. Filing packs the settings into a
 * copy of the header and writes only the span of words that changed, then does the same for the
 * colour table and for the view and cell settings, whose positions a load pass supplies. The first
 * failure ends the filing, and what was written before it stays. FileDesign is the outer call: it
 * picks the file, files it and reports success.
 */
#include "engine/core/design_header.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/dimension_settings.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/message_ids.h"
#include "engine/core/radix50.h"
#include "engine/core/result_codes.h"
#include "engine/core/string_table.h"
#include "engine/core/view_switches.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/display/scan_registrations.h"
#include "engine/display/view_frame.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/content_trust.h"

namespace krt {
namespace {

namespace hw = header_word;
using HeaderWords = std::array<uint16_t, kMaxElementWords>;

constexpr int kViewOriginWord = 28;  // view 1: origin and delta, six longs
constexpr int kViewLevelMaskWord = 24;
constexpr int kViewCellElementBytes = 1134;
constexpr int kCellNameByte = 1080, kCellNameBytes = 50;
constexpr int kAreaFillWord = 26;

ViewRecord* CurrentView(InstanceRecord* r) {
  if (r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

std::string Trimmed(const char* text) {
  std::string s(text);
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The first letter is in the low byte: 0x7466 gives "ft". A zero byte ends the name, so one letter
// or none is possible.
std::string UnitName(uint16_t word) {
  std::string name;
  for (char c : {static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)}) {
    if (!c) break;
    name.push_back(c);
  }
  return name;
}

// Keeps two letters at most, so a longer name is cut. The second byte is read only when the first
// is not the terminator.
uint16_t UnitWord(const char* name) {
  uint8_t lo = static_cast<uint8_t>(name[0]);
  uint8_t hi = lo ? static_cast<uint8_t>(name[1]) : 0;
  return static_cast<uint16_t>(lo | hi << 8);
}

// Some settings are not taken from the header but set to fixed values: graphic group, fence lock,
// axis angles, stream settings, line length and node number. WriteSettingsIntoHeader does not file
// them, so loading a header again resets them.
void ReadHeader(InstanceRecord* r, FileSettings* s, const uint16_t* h) {
  s->ActiveGraphicGroup = 0;
  s->FenceLock = 1;
  s->GridLock = h[hw::kGridLock] & 1;
  s->GridMasterUnits = GetElementLong(h, hw::kGridUnits);
  s->GridReference = static_cast<int16_t>(h[hw::kGridReference]);

  char name[10], ext[4];
  // Radix-50 packs three characters in a word, so three words fill name with nine and one word
  // fills ext with three, each leaving room for the terminator.
  DecodeRadix50(h + hw::kCellLibraryName, name, 3);
  DecodeRadix50(h + hw::kCellLibraryExt, ext, 1);
  std::string base = Trimmed(name), suffix = Trimmed(ext);
  if (!s->Cells) s->Cells = std::make_unique<CellLibrary>(r->Index);
  // A blank name names no library, whatever the extension words hold.
  s->Cells->SetFileName(base.empty() ? std::string() : base + "." + suffix);

  s->ActiveHeight = GetElementLong(h, hw::kTextHeight);
  s->ActiveWidth = GetElementLong(h, hw::kTextWidth);
  s->ActiveSpacing = GetElementLong(h, hw::kTextLineSpacing);
  for (int i = 0; i < 3; ++i) s->GlobalOrigin[static_cast<size_t>(i)] = GetElementDouble(h, hw::kGlobalOrigin + 4 * i);
  s->ActiveAxisStartAngle = 0;
  s->ActiveAxisIncrementAngle = 90;
  s->ActiveStreamDelta = 1.0;
  s->StreamSettings = {2.0, 0, 0};
  s->ActiveAngle = GetElementDouble(h, hw::kActiveAngle);
  s->ActiveXScale = GetElementDouble(h, hw::kActiveScale);
  s->ActiveYScale = GetElementDouble(h, hw::kActiveScale + 4);
  s->ActiveZScale = GetElementDouble(h, hw::kActiveScale + 8);
  s->ActiveLineLength = 100;
  s->ActiveNodeNumber = 1;
  DecodeSymbology(h[hw::kActiveSymbology], &s->ActiveColor, &s->ActiveWeight, &s->ActiveStyle);
  s->ActiveLevel = h[hw::kActiveLevel] & 0xFF;
  s->ActiveJustification = h[hw::kTextJustification] >> 8;
  s->ActiveJustification = h[hw::kTextJustification2] & 0xFF;
  s->ActiveFont = h[hw::kActiveFont] & 0xFF;
  s->ReadOutAngleFormat = h[hw::kActiveFont] >> 8;
  s->WorkArea = GetElementLong(h, hw::kWorkArea);
  s->SubUnitsPerMaster = GetElementLong(h, hw::kSubPerMaster);
  s->UorsPerSubUnit = GetElementLong(h, hw::kPosPerSub);
  std::snprintf(s->MasterUnitName, sizeof s->MasterUnitName, "%s", UnitName(h[hw::kMasterUnitName]).c_str());
  std::snprintf(s->SubUnitName, sizeof s->SubUnitName, "%s", UnitName(h[hw::kSubUnitName]).c_str());
  // Kept raw, so that filing can give back the bits of these words that no single setting holds.
  std::copy_n(h + hw::kSettingsBlock, s->HeaderBlock.size(), s->HeaderBlock.begin());
  // The header has only the low 16 flag bits; the upper 16 are kept from the view.
  if (ViewRecord* view = CurrentView(r)) view->Flags1 = (view->Flags1 & 0xFFFF0000u) | h[hw::kFirstViewBlock];
  SetViewUDL(r->Index, 0);
  SetViewTagText(r->Index, 0);
  std::copy_n(h + hw::kDimensionSettings, s->DimensionWords.size(), s->DimensionWords.begin());
  DecodeHeaderDimensionSettings(s, h);
}

// h arrives as a copy of the file's header, and words without a setting keep their contents. Where
// a setting fills only part of a word, the rest may come from the old value: the grid lock
// replaces bit 0 only.
void WriteSettingsIntoHeader(InstanceRecord* r, const FileSettings& s, uint16_t* h) {
  h[hw::kGridLock] = static_cast<uint16_t>((h[hw::kGridLock] & ~1u) | (s.GridLock & 1));
  SetElementLong(h, hw::kGridUnits, s.GridMasterUnits);
  h[hw::kGridReference] = static_cast<uint16_t>(s.GridReference);
  SetElementLong(h, hw::kTextHeight, static_cast<int32_t>(s.ActiveHeight));
  SetElementLong(h, hw::kTextWidth, static_cast<int32_t>(s.ActiveWidth));
  SetElementLong(h, hw::kTextLineSpacing, static_cast<int32_t>(s.ActiveSpacing));
  for (int i = 0; i < 3; ++i) SetElementDouble(h, hw::kGlobalOrigin + 4 * i, s.GlobalOrigin[static_cast<size_t>(i)]);
  SetElementDouble(h, hw::kActiveAngle, s.ActiveAngle);
  SetElementDouble(h, hw::kActiveScale, s.ActiveXScale);
  SetElementDouble(h, hw::kActiveScale + 4, s.ActiveYScale);
  SetElementDouble(h, hw::kActiveScale + 8, s.ActiveZScale);
  // Colour 3, weight 2 and style 1 give 768 + 16 + 1 = 785. Nothing is masked, so a style above 7
  // would run into the weight and a weight above 31 into the colour.
  h[hw::kActiveSymbology] = static_cast<uint16_t>(s.ActiveColor * 256 + s.ActiveWeight * 8 + s.ActiveStyle);

  // The saved block is copied into the header last and decides all nine of its words, whatever was
  // set in h before. So the active level is put into the block, at its offset from the block's
  // start, and not into h.
  std::array<uint16_t, 9> block = s.HeaderBlock;
  size_t level_word = hw::kActiveLevel - hw::kSettingsBlock;
  block[level_word] = static_cast<uint16_t>((block[level_word] & 0xFF00) | (s.ActiveLevel & 0xFF));
  h[hw::kTextJustification] = static_cast<uint16_t>((h[hw::kTextJustification] & 0x00FF) | (s.ActiveJustification & 0xFF) << 8);
  h[hw::kActiveFont] = static_cast<uint16_t>((s.ActiveFont & 0xFF) | (s.ReadOutAngleFormat & 0xFF) << 8);
  h[hw::kTextJustification2] = static_cast<uint16_t>((h[hw::kTextJustification2] & 0xFF00) | (s.ActiveJustification & 0xFF));
  SetElementLong(h, hw::kWorkArea, static_cast<int32_t>(s.WorkArea));
  SetElementLong(h, hw::kSubPerMaster, static_cast<int32_t>(s.SubUnitsPerMaster));
  SetElementLong(h, hw::kPosPerSub, static_cast<int32_t>(s.UorsPerSubUnit));
  h[hw::kMasterUnitName] = UnitWord(s.MasterUnitName);
  h[hw::kSubUnitName] = UnitWord(s.SubUnitName);
  std::copy(block.begin(), block.end(), h + hw::kSettingsBlock);

  if (ViewRecord* view = CurrentView(r)) h[hw::kFirstViewBlock] = static_cast<uint16_t>(view->Flags1 & 0xFFFF);
  // Level 64 has no display switch of its own and is never written as shown.
  for (int w = 0; w < 4; ++w) h[kViewLevelMaskWord + w] = 0;
  // Bit 0 of the first mask word is level 1. Level 20 gives 19 / 16 = 1 and 19 % 16 = 3, so bit 3
  // of the second word. The mask comes from the instance's level switches, and its old bits are
  // cleared above.
  for (int level = 1; level < kLevels; ++level)
    if (r->LevelDisplay[static_cast<size_t>(level)])
      h[kViewLevelMaskWord + (level - 1) / 16] |= static_cast<uint16_t>(1u << ((level - 1) % 16));
  Point3d corners[4];
  // Without window corners the header keeps its old view origin and delta. In a turned view the
  // lower left corner can have the larger coordinate: x of 50 against -10 must give a range from
  // -10 to 50.
  if (GetViewWindowCorners(r->Index, corners) == 0) {
    const Point3d& lower_left = corners[3];
    const Point3d& upper_right = corners[2];
    double range[6] = {std::min(lower_left.x, upper_right.x), std::min(lower_left.y, upper_right.y),
                       std::min(lower_left.z, upper_right.z), std::max(lower_left.x, upper_right.x),
                       std::max(lower_left.y, upper_right.y), std::max(lower_left.z, upper_right.z)};
    EncodeViewOriginDelta(range, h + kViewOriginWord);
  }
}

// Writes the words of an element that differ from what the file holds, in place: on disk first,
// then in the memory copy, so a refused write leaves both as they were.
int WriteChangedWords(int instance, FileBlock* f, int32_t position, const uint16_t* before,
                      const uint16_t* after, int count) {
  // One span from the first to the last differing word is written, equal words between them
  // included: at position 0, changes in words 5 and 9 write 10 bytes at byte 10. The backward
  // search needs no bound, since it stops at first at the latest.
  int first = 0, last = count - 1;
  while (first < count && before[first] == after[first]) ++first;
  if (first == count) return 0;
  while (before[last] == after[last]) --last;
  int32_t byte = (position + first) * 2;
  int32_t size = (last - first + 1) * 2;
  // As with every other write, DisableWrite keeps the change in the memory copy only.
  InstanceRecord* owner = GetInstanceRecord(instance);
  bool to_disk = !f->MemoryOnly() && !(owner && owner->DisableWrite);
  if (to_disk && !MayWriteFile(instance, f->Name, "rewriting the header of")) return kShortWrite;
  if (to_disk) {
    if (SeekOpenFileOnDisk(f, byte) != 0 || f->Handle == 0 ||
        WriteFileBytes(f->Handle, after + first, size) != size) {
      char text[kMaxPath + 48];
      std::snprintf(text, sizeof text, "cannot write %s at word %d", f->Name, position + first);
      HostShowError(instance, text);
      return kShortWrite;
    }
  }
  // The copy is patched only when it is loaded and holds the whole span; the sum is taken in 64
  // bits so that it cannot overflow.
  if (f->Copy() && f->CopyLoaded() && int64_t{byte} + size <= f->CopyCapacity())
    std::memcpy(f->Copy() + byte, after + first, static_cast<size_t>(size));
  return 0;
}

// A copy of an element's first count words; false when the file does not hold them.
bool CopyHeadWords(FileBlock* f, int32_t position, int count, uint16_t* out) {
  int status = 0;
  const uint16_t* e = ReadElementAtWord(position, f, &status);
  // An element shorter than count is refused, as the callers compare and write exactly that many
  // words.
  if (!e || status != kReadElement || ElementLength(e) < count) return false;
  std::copy_n(e, count, out);
  return true;
}

int FileColorTable(InstanceRecord* r, FileBlock* f, int32_t position) {
  FileSettings& s = *r->Settings;
  // Unchanged colours cost no write. A changed table overwrites the element at position, or is
  // appended when position is negative.
  if (!s.ColorTableChanged) return 0;
  if (position < 0) {
    // A design without a colour table gets one appended; when that cannot be done the changed
    // colours are not in the file, and the user hears so instead of "Design Filed".
    ElementChain chain;
    if (BuildColorTableElement(r->Index, &chain) == 0 &&
        AppendChainToActiveFile(r->Index, &chain, 0) > 0)
      return 0;
    char text[kMaxPath + 48];
    std::snprintf(text, sizeof text, "cannot append the colour table to %s", f->Name);
    HostShowError(r->Index, text);
    return kShortWrite;
  }
  constexpr int kWords = kColorTableEndByte / 2;
  uint16_t before[kWords], after[kWords];
  if (!CopyHeadWords(f, position, kWords, before)) return 0;
  std::copy_n(before, kWords, after);
  CopyColorTableToElement(after, s);
  return WriteChangedWords(r->Index, f, position, before, after, kWords);
}

int FileViewCellSettings(InstanceRecord* r, FileBlock* f, int32_t position) {
  // Unlike the colour table, a missing element is not appended: the settings are then not filed
  // and the result is 0.
  if (position < 0) return 0;
  constexpr int kWords = kViewCellElementBytes / 2;
  uint16_t before[kWords], after[kWords];
  if (!CopyHeadWords(f, position, kWords, before)) return 0;
  std::copy_n(before, kWords, after);
  int area_fill = GetViewAreaFill(r->Index);
  if (area_fill >= 0) after[kAreaFillWord] = static_cast<uint16_t>((after[kAreaFillWord] & ~1u) | (area_fill & 1));
  FileSettings& s = *r->Settings;
  if (s.Cells) {
    const std::string& name = s.Cells->FileName();
    // Even bytes go to the low half of a word and odd ones to the high half: 1080 and 1081 both
    // land in word 540. All 50 bytes are set, so a shorter name leaves nothing of an older one,
    // and a longer name is cut.
    for (int b = 0; b < kCellNameBytes; ++b) {
      uint8_t c = b < static_cast<int>(name.size()) ? static_cast<uint8_t>(name[static_cast<size_t>(b)]) : 0;
      uint16_t& w = after[(kCellNameByte + b) / 2];
      w = (kCellNameByte + b) % 2 ? static_cast<uint16_t>((w & 0x00FF) | c << 8)
                                  : static_cast<uint16_t>((w & 0xFF00) | c);
    }
  }
  return WriteChangedWords(r->Index, f, position, before, after, kWords);
}

int FileHeader(InstanceRecord* r, FileBlock* f, const uint16_t* header) {
  HeaderWords before, after;
  std::copy_n(header, kMaxElementWords, before.begin());
  after = before;
  WriteSettingsIntoHeader(r, *r->Settings, after.data());
  if (int rc = WriteChangedWords(r->Index, f, 0, before.data(), after.data(), kMaxElementWords); rc != 0)
    return rc;
  // One pass finds both elements before either is filed; a position left at -1 means not found.
  int32_t positions[2] = {-1, -1};
  FileBlock* kept = GetCurrentFileBlock();
  RunLoadPass(f, r->Index, nullptr, kLoadPassPositions, positions, r->WriteNode);
  SetCurrentFileBlock(kept);
  if (int rc = FileColorTable(r, f, positions[kColorTablePosition]); rc != 0) return rc;
  return FileViewCellSettings(r, f, positions[kViewCellSettingsPosition]);
}

}  // namespace

int LoadDesignHeader(InstanceRecord* r, const char* file_name, int open_mode, int file_design) {
  if (!r || !file_name || !r->Settings) return kNoInstance;
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", file_name);
  FileBlock* f = nullptr;
  int opened = OpenFileAndGetRecord(r->Index, name, open_mode, 0, 1, &f);
  if (opened > kOpenNew) return opened;
  // A file of another kind has no such header: the result is 0 with nothing read or filed.
  if (!f || !IsDgnKind(f->Kind)) return 0;
  // Refused before HeaderLoaded is set, so filing into a read-only file leaves that mark as it
  // was.
  if (file_design && f->Access == kFileModeReadOnly) {
    HostShowMessage(r->Index, LoadResourceString(kStrCannotFileDesign));
    HostShowPrompt(r->Index, LoadResourceString(kStrFileIsReadOnly));
    return kDesignReadOnly;
  }
  r->Settings->HeaderLoaded = 1;
  int status = 0;
  const uint16_t* h = ReadElementAtWord(0, f, &status);
  // Only a whole header is read or written: a shorter file has no settings to give, and none
  // can be filed into it.
  if (!h || status != kReadElement || ElementType(h[0]) != kDesignHeaderType ||
      h[element_word::kWordsToFollow] != kDesignHeaderWordsToFollow) {
    if (!file_design) return 0;
    HostShowMessage(r->Index, LoadResourceString(kStrCannotFileDesign));
    char text[kMaxPath + 48];
    std::snprintf(text, sizeof text, "%s has no whole design header", f->Name);
    HostShowError(r->Index, text);
    return kElementLength;
  }
  if (!file_design) {
    ReadHeader(r, r->Settings, h);
    return 0;
  }
  HeaderWords header;
  std::copy_n(h, kMaxElementWords, header.begin());
  return FileHeader(r, f, header.data());
}

int GetWriteFileName(int instance, char* name, int size) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (name && size > 0) name[0] = 0;
  if (!r || !r->WriteNode) return 1;
  const char* chosen = r->MasterFileName;
  // A redline file takes precedence whatever the open mode. The master is refused when it was
  // opened read only, unless DisableWrite is set, because then changes stay in memory.
  if (r->RedlineFileName[0]) {
    chosen = r->RedlineFileName;
  } else if (r->WriteNode->OpenMode == kFileModeReadOnly && !r->DisableWrite) {
    return 1;
  }
  if (name && size > 0) std::snprintf(name, static_cast<size_t>(size), "%s", chosen);
  return 0;
}

int FileDesign(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  char name[kMaxPath];
  if (int rc = GetWriteFileName(instance, name, sizeof name); rc != 0) return rc;
  // WriteNode is not null here: GetWriteFileName returns 0 only when there is one.
  int rc = LoadDesignHeader(r, name, r->WriteNode->OpenMode, kHeaderWrite);
  if (rc != 0) return rc;
  if (r->MasterKind <= kKindDwg) HostShowMessage(instance, LoadResourceString(kStrDesignFiled));
  return 0;
}

// w must have room for kColorTableElementWords words, all of which are cleared first. The words to
// follow are that count less the two leading words. Without an instance or its settings no colours
// are copied in.
void FillColorTableElement(int instance, uint16_t* w) {
  std::fill_n(w, kColorTableElementWords, uint16_t{0});
  w[0] = 0x0501;
  w[1] = kColorTableElementWords - 2;
  for (int i = 8; i < 14; ++i) w[i] = 0xFFFF;
  w[15] = 420;
  w[16] = 0x0400;
  w[17] = 0x0100;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (r && r->Settings) CopyColorTableToElement(w, *r->Settings);
}

int BuildColorTableElement(int instance, ElementChain* chain) {
  if (!chain) return kNoValidCurrentElement;
  // Asked before anything is built; a nonzero code goes back to the caller and the chain stays as
  // it was.
  if (int gate = PrepareRedlineWrite(instance); gate != 0) return gate;
  uint16_t words[kColorTableElementWords];
  FillColorTableElement(instance, words);
  return LoadElementIntoChain(words, chain) < 0 ? kNoValidCurrentElement : 0;
}

}  // namespace krt
