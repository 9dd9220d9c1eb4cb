/*
 * Walks the words of a design file element by element in two separate passes. ScanDesignFile
 * registers what other code looks up later (keys, shared cells, line styles, saved views, colour
 * tables) and finds the word where the design ends. LoadDesignFile applies the settings that
 * elements carry to the instance and widens its design range by the elements shown. Both get their
 * words from TakeWords, step by the words-to-follow count in an element's second word, skip
 * deleted elements and finish with CloseScanHandle. The loaders check an element's length before
 * reading its fields, since a file may hold shorter elements than the layout expects.
 */
#include "engine/core/load_pass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/attachments/attachment_loading.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/dgn_format.h"
#include "engine/core/dimension_settings.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/saved_views.h"
#include "engine/core/view_switches.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/dimensions/tag_element.h"
#include "engine/display/scan_registrations.h"
#include "engine/display/view_frame.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/element_words.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/reference_transform.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

// Entries 0 to 254 come from one run of bytes in the element, while this last entry is stored
// apart at the background byte.
constexpr int kBackgroundEntry = 255;
// One past the twelve words of the range block; an element must hold this many words before its
// range is decoded.
constexpr int kRangeEndWord = element_word::kRange + 12;
constexpr int kPropertiesEnd = element_word::kProperties + 1;
constexpr int kDatabaseNameChars = 63;

// Levels of the elements the passes act on.
constexpr int kColorTableLevel = 1, kSavedViewLevel = 3, kReferenceLevel = 9;
constexpr int kAppDimensions = 1, kAppReference = 5, kAppLevelNames = 6, kAppStream = 8,
              kAppViewCell = 9, kAppDatabase = 10, kAppLineStyles = 23, kAppTagSets = 24,
              kAppUpdateSequence = 25;

// The words of a file for one pass: the mapped words or the memory copy, or, when memory copies
// are switched off, the file read for the pass's duration.
struct PassWords {
  // Points either into the record's memory or into own, so a copied PassWords would still point at
  // the first one's vector.
  const uint16_t* words = nullptr;
  // In words, not bytes; the walks use it as their upper bound.
  int64_t count = 0;
  std::vector<uint16_t> own;
};

// Fails only when no file handle can be had. A short read still succeeds with a smaller count, and
// an empty file gives a count of 0, so the walks end at once.
bool TakeWords(FileBlock* r, PassWords* out) {
  // The first read loads the copy of a record read through memory.
  if (r->MemoryMode() && !r->Words()) ReadElementAtWord(0, r);
  // A null data pointer means the record has no words in memory, and the file is read instead.
  if (std::span<const uint16_t> words = r->MemoryWords(); words.data()) {
    out->words = words.data();
    out->count = static_cast<int64_t>(words.size());
    return true;
  }
  if (EnsureFileHandle(r) != 0 || r->Handle == kInvalidHandle || r->Handle == 0) return false;
  // Rounds down to whole words: a length of 1025 bytes gives 512 words, and the odd byte is left
  // out.
  out->own.assign(static_cast<size_t>(std::max(r->Length, 0) / 2), 0);
  SetFilePosition(r->Handle, 0, 0);
  int32_t want = static_cast<int32_t>(out->own.size() * 2);
  int32_t got = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(out->own.data());
  // One read may return fewer bytes than asked for, so reading goes on until the buffer is full or
  // a read returns nothing or fails.
  while (got < want) {
    int32_t n = ReadFileBytes(r->Handle, bytes + got, want - got);
    if (n <= 0) break;
    got += n;
  }
  // Cuts the vector to what was really read, so that the zeros it was filled with are not walked
  // as elements.
  out->own.resize(static_cast<size_t>(got / 2));
  out->words = out->own.data();
  out->count = static_cast<int64_t>(out->own.size());
  return true;
}

// Colours as the drawing code takes them: red in the low byte.
uint32_t ColorRef(const std::array<uint8_t, 3>& rgb) {
  // For example red 255, green 128, blue 0 gives 0x0080FF.
  return uint32_t{rgb[0]} | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16;
}

// Even bytes are the low half of a word: in the word 0x4241 byte 0 is 0x41 and byte 1 is 0x42.
uint8_t ElementByte(const uint16_t* element, int byte) {
  uint16_t w = element[byte / 2];
  return static_cast<uint8_t>(byte % 2 ? w >> 8 : w & 0xFF);
}

// Replaces one half of the word and keeps the other, so neighbouring fields that share the word
// survive.
void SetElementByte(uint16_t* element, int byte, uint8_t value) {
  uint16_t& w = element[byte / 2];
  w = byte % 2 ? static_cast<uint16_t>((w & 0x00FF) | value << 8)
               : static_cast<uint16_t>((w & 0xFF00) | value);
}

// At most max characters from a byte of the element, stopping at a zero or the element's end.
std::string ElementText(const uint16_t* element, int count, int byte, int max) {
  std::string text;
  for (int b = byte; b < count * 2 && static_cast<int>(text.size()) < max; ++b) {
    char c = static_cast<char>(ElementByte(element, b));
    if (!c) break;
    text.push_back(c);
  }
  return text;
}

// Does no length check of its own; callers must have asked HoldsColorTable first.
void FillColorTable(ColorTable& table, const uint16_t* element) {
  for (int k = 0; k < kBackgroundEntry; ++k)
    for (int c = 0; c < 3; ++c)
      table[k][c] = ElementByte(element, kColorTableFirstColorByte + 3 * k + c);
  for (int c = 0; c < 3; ++c)
    table[kBackgroundEntry][c] = ElementByte(element, kColorTableBackgroundByte + c);
}

bool HoldsColorTable(int count) { return count * 2 >= kColorTableEndByte; }

// An attachment comes in two element forms, and both passes must recognise the same ones for their
// reference counts.
bool IsReferenceAttachment(int type, int level) {
  return (type == element_type::kGroupData && level == kReferenceLevel) ||
         (type == element_type::kApplication && level == kAppReference);
}

// The length test comes first because a short element ends before its properties word.
bool HasLinkages(const uint16_t* e, int count) {
  return count >= kPropertiesEnd && (e[element_word::kProperties] & kPropertyHasLinkages);
}

// The element scan's registrations of one good element, in their fixed order.
struct ScanContext {
  // State carried through one scan. The node may be null, and master is true only when it is the
  // instance's first attached file; references_seen grows as the walk proceeds, so the order of
  // elements matters.
  int instance;
  InstanceRecord* r;
  FileBlock* record;
  AttachedFileNode* node;
  bool master;
  int references_seen = 0;
};

// Every test uses type and level together, as the same level number means different things for
// different types. Registration keeps the word position p, and so depends on the file's layout at
// the time of the scan.
void RegisterScannedElement(ScanContext& c, const uint16_t* e, int count, int32_t p) {
  FileSettings* s = c.r->Settings;
  int t = ElementType(e[0]), l = ElementLevel(e[0]);
  bool colour_table = t == element_type::kGroupData && l == kColorTableLevel && HoldsColorTable(count);
  // A table the user has changed is not overwritten in the node by the one in the file.
  if (colour_table && c.node && s && !s->ColorTableChanged) {
    LoadNodeColorTable(c.node, e, count);
    s->ColorTableLoaded = 1;
  }
  if (IsReferenceAttachment(t, l)) ++c.references_seen;
  // A colour table after a reference attachment may be the reference's; only the load pass
  // takes it for the master.
  if (colour_table && c.master && s && c.references_seen == 0) {
    // Runs even when the table was changed: LoadColorTable then refreshes the master colours and
    // leaves the user's alone, and the background below stays as it is.
    LoadColorTable(s, e, count);
    s->ColorTableLoaded = 1;
    if (!s->ColorTableChanged) c.r->BackgroundColor = ColorRef(s->ColorTables[kMasterColors][kBackgroundEntry]);
  }
  bool handled = IsHandledElementType(t);
  if (handled) IndexElementKey(c.record, e, count, p);
  if (t == element_type::kSharedCellDefinition && s) {
    // The list is made at the first definition, so a null SharedCells means that none has been
    // met.
    if (!s->SharedCells) s->SharedCells = std::make_unique<SharedCellDefinitionList>(c.instance);
    s->SharedCells->Add(p, e, c.record);
  }
  if (t == element_type::kApplication && l == kAppLineStyles && c.node)
    RegisterLineStyleDefinition(c.node, c.record, p, e);
  if (t == element_type::kApplication && l == kAppLevelNames && c.master) LoadLevelNames(c.instance, e, count);
  if (c.node && handled && HasLinkages(e, count) && s && s->Animations)
    s->Animations->AddFromLinkage(c.record, e, count, p, c.node);
  if (t == element_type::kGroupData && l == kSavedViewLevel && c.master) AddSavedView(c.instance, e, count, p);
}

}  // namespace

// The host always gets the message; the box is shown only while popup errors are enabled. The
// position is a word offset, turned into block and word for the text.
void ReportCorruptElement(int instance, const char* file_name, int32_t position) {
  BlockAndWord at = PositionToBlockAndWord(position);
  char text[64];
  std::snprintf(text, sizeof text, "Corrupted at block %d word %d", at.block, at.word);
  HostShowError(instance, text);
  if (!Engine().core.disable_popup_errors) ShowInformationBox(instance, file_name ? file_name : "", text);
}

std::string CopyDataBaseName() { return Engine().core.database_name; }

// Each entry takes 52 words: the level in word 0, the name in bytes 2 to 35 and the description in
// bytes 36 to 103. Entry 0 starts at word 21 and entry 1 at word 73. A count below 1 or above
// kLevels rejects the whole element.
void LoadLevelNames(int instance, const uint16_t* e, int count) {
  constexpr int kCountWord = 20, kFirstEntryWord = 21, kEntryWords = 52;
  constexpr int kNameByte = 2, kNameChars = 34, kDescriptionByte = 36, kDescriptionChars = 68;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || count <= kCountWord) return;
  int entries = e[kCountWord];
  if (entries < 1 || entries > kLevels) return;
  for (int n = 0; n < entries; ++n) {
    int at = kFirstEntryWord + n * kEntryWords;
    // An entry cut off by the element's end is not read.
    if (at + kEntryWords > count) break;
    const uint16_t* entry = e + at;
    int level = entry[0];
    std::string name = ElementText(entry, kEntryWords, kNameByte, kNameChars);
    std::string description = ElementText(entry, kEntryWords, kDescriptionByte, kDescriptionChars);
    // A level number outside 1 to kLevels - 1 does not go through AddLevelName, but its entry is
    // still kept in the list with the number as read.
    if (level >= 1 && level < kLevels)
      AddLevelName(r, name.c_str(), description.c_str(), level);
    else
      r->LevelNameList.push_back({name, description, level});
  }
}

// Keeps two tables: the master colours follow the file, while the user colours follow it only
// until ColorTableChanged is set.
void LoadColorTable(FileSettings* s, const uint16_t* e, int count) {
  if (!s || !HoldsColorTable(count)) return;
  FillColorTable(s->ColorTables[kMasterColors], e);
  if (!s->ColorTableChanged) FillColorTable(s->ColorTables[kUserColors], e);
}

void LoadNodeColorTable(AttachedFileNode* node, const uint16_t* e, int count) {
  if (!node || !HoldsColorTable(count)) return;
  FillColorTable(node->NodeColorTable, e);
  node->HasColorTable = 1;
}

// The reverse of FillColorTable, writing the user colours. The element must hold at least
// kColorTableEndByte bytes, as nothing is checked here.
void CopyColorTableToElement(uint16_t* e, const FileSettings& s) {
  const ColorTable& table = s.ColorTables[kUserColors];
  for (int k = 0; k < kBackgroundEntry; ++k)
    for (int c = 0; c < 3; ++c) SetElementByte(e, kColorTableFirstColorByte + 3 * k + c, table[k][c]);
  for (int c = 0; c < 3; ++c) SetElementByte(e, kColorTableBackgroundByte + c, table[kBackgroundEntry][c]);
}

// Returns 0 when the walk reaches an end, including one where an element runs past the file; that
// case is told by LastError and an EndWord of 0. A bad length inside the file returns
// kBadElementLength instead.
int ScanDesignFile(int instance, FileBlock* record, AttachedFileNode* node) {
  // Nothing is kept between scans, so the release call has nothing to free.
  if (!record) return 0;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  // A DWG file has no element words to walk, so the scan is handed to the document held by the
  // instance's first attached file.
  if (record->Kind == kKindDwg) {
    AttachedFileNode* master = r->AttachedFiles;
    return master && master->Dwg ? ScanDwgDocument(master->Dwg) : kKindNotScanned;
  }
  if (!IsDgnKind(record->Kind)) return kKindNotScanned;
  if (!Engine().dialogs.options.ConserveMemory) record->storage.UseMemoryCopy();
  // At exactly 1 the scan does nothing and leaves the element count alone. Other nonzero values
  // let it run but silence the corruption reports below.
  if (r->StreamArriving == 1) return 0;

  r->ElementCount = 0;
  PassWords pass;
  if (!TakeWords(record, &pass)) return kInvalidFileHandle;
  const uint16_t* w = pass.words;
  const int64_t words = pass.count;
  // The null test keeps a call without a node from counting as the master when the instance has no
  // attached files either.
  ScanContext c{instance, r, record, node, node && node == r->AttachedFiles};
  // A rescan of the master replaces its level names rather than adding them again.
  if (c.master) ClearLevelNames(r);
  bool ended = false;
  for (int64_t p = 0; p < words;) {
    record->ScanPosition = static_cast<int32_t>(p);
    if (w[p] == kEndWord) {
      record->EndWord = static_cast<int32_t>(p);
      ended = true;
      break;
    }
    // Words to follow leave out the element's first two words: at p = 100 with 30 to follow, the
    // next element is at 132. When the count word itself lies past the file, words + 1 forces the
    // branch below.
    int64_t next = p + 1 < words ? p + w[p + 1] + 2 : words + 1;
    // An element ending exactly at the last word is good, hence greater than and not equal.
    if (next > words) {
      // The end of the design is unknown: the writers scan again before they append.
      record->EndWord = 0;
      if (!r->StreamArriving) {
        r->LastError = kElementPastEnd;
        ReportCorruptElement(instance, record->Name, static_cast<int32_t>(p));
      }
      ended = true;
      break;
    }
    // Tested after the length check, because stepping over a deleted element still relies on its
    // length. Deleted elements are neither counted nor registered.
    if (IsDeletedElement(w[p])) {
      p = next;
      continue;
    }
    int words_to_follow = w[p + 1];
    if (words_to_follow == 0 || words_to_follow > kMaxElementWords) {
      if (!r->StreamArriving) ReportCorruptElement(instance, record->Name, static_cast<int32_t>(p));
      CloseScanHandle(record);
      return kBadElementLength;
    }
    ++r->ElementCount;
    RegisterScannedElement(c, w + p, words_to_follow + 2, static_cast<int32_t>(p));
    p = next;
  }
  // A file without an end word ends at its last word, and that becomes the place where the design
  // ends.
  if (!ended) record->EndWord = static_cast<int32_t>(words);
  CloseScanHandle(record);
  return 0;
}

namespace {

// Words a complex header's components take after it: word 18 counts those after the header's
// first 19 words.
constexpr int kComponentWordsWord = 18, kComplexHeaderWords = 19;

// A chain, shape, surface or solid header: the element it heads is drawn from its components,
// and its range is the whole element's.
bool HeadsComplexElement(int t) {
  // Cell headers and shared cell definitions are left out on purpose: for cells the components
  // count towards the design range, not the header.
  return t == element_type::kChainHeader || t == element_type::kComplexShape ||
         t == element_type::kSurfaceHeader || t == element_type::kSolidHeader;
}

// State of one load pass. positions may be null when the caller wants none, and references numbers
// the attachments from 1 in file order.
struct LoadContext {
  int instance;
  InstanceRecord* r;
  FileSettings* s;
  FileBlock* record;
  AttachedFileNode* node;
  int mode;
  int32_t* positions;
  int references = 0;
};

void SetPosition(LoadContext& c, int which, int32_t p) {
  if (c.positions) c.positions[which] = p;
}

// The element's position is recorded in every mode, while the settings themselves are taken only
// in a full pass. Each field has its own length check, so a shorter element still gives the fields
// it holds.
void LoadViewCellSettings(LoadContext& c, const uint16_t* e, int count, int32_t p) {
  constexpr int kAngleAccuracyWord = 567, kAreaFillWord = 26, kDisplayWord = 27;
  constexpr int kCellNameByte = 1080, kCellNameChars = 50;
  if (c.mode == kLoadPassFull && c.s) {
    // The element is 567 words long in the files we know: the word after it is not its own.
    c.s->AngleAccuracy = count > kAngleAccuracyWord ? static_cast<int16_t>(e[kAngleAccuracyWord])
                                                    : kDefaultAngleAccuracy;
  }
  SetPosition(c, kViewCellSettingsPosition, p);
  if (c.mode != kLoadPassFull) return;
  if (c.s && count * 2 > kCellNameByte) {
    if (!c.s->Cells) c.s->Cells = std::make_unique<CellLibrary>(c.instance);
    c.s->Cells->SetFileName(ElementText(e, count, kCellNameByte, kCellNameChars));
  }
  if (count > kAreaFillWord) SetViewAreaFill(c.instance, e[kAreaFillWord] & 1);
  // Bits 9 and 5 of one word: 0x0220 turns both tag text and UDL on.
  if (count > kDisplayWord) {
    SetViewTagText(c.instance, (e[kDisplayWord] >> 9) & 1);
    SetViewUDL(c.instance, (e[kDisplayWord] >> 5) & 1);
  }
}

// Reads four doubles of four words each at words 75, 79, 83 and 87, so the element must hold at
// least 91 words or nothing is changed.
void LoadStreamSettings(LoadContext& c, const uint16_t* e, int count) {
  constexpr int kFirstWord = 75, kAreaWord = 87;  // bytes 150, 158, 166 and 174
  if (!c.s || count < kAreaWord + 4) return;
  c.s->ActiveStreamDelta = GetElementDouble(e, kFirstWord);
  c.s->StreamSettings[0] = GetElementDouble(e, kFirstWord + 4);
  c.s->StreamSettings[1] = GetElementDouble(e, kFirstWord + 8);
  // The last value is divided by the units per master unit: with 10 sub units of 100 each, a
  // stored 5000 becomes 5. If the working units are not positive it is kept undivided.
  double uors_per_master = c.s->SubUnitsPerMaster * c.s->UorsPerSubUnit;
  c.s->StreamSettings[2] = GetElementDouble(e, kAreaWord) / (uors_per_master > 0 ? uors_per_master : 1);
}

// Strings and numbers lie packed one after another, so one cursor moves through the element and
// each tag can only be found by reading the one before it. Reading stops at the first part that
// does not fit; tags already added stay.
void LoadTagSets(LoadContext& c, const uint16_t* e, int count) {
  constexpr int kFirstStringByte = 48, kMaxElementBytes = 1536, kMaxChars = 35;
  constexpr int kAfterSetName = 1, kAfterPrompt = 7, kTagCountByte = 44;
  int words_to_follow = e[element_word::kWordsToFollow];
  int bytes = words_to_follow * 2 + 4;
  if (!c.s || bytes > kMaxElementBytes || words_to_follow >= count) return;
  // Strings are read within the words the element holds.
  int limit = count * 2;
  // Also covers the tag count at bytes 44 and 45, which is read before any string.
  if (limit < kFirstStringByte) return;
  int set_number = e[words_to_follow];
  const int tag_count = ElementByte(e, kTagCountByte) | ElementByte(e, kTagCountByte + 1) << 8;
  int at = kFirstStringByte;
  // True only when the closing zero was found. Characters beyond 35 are dropped but still passed
  // over, so the cursor stays in step with the next field.
  auto next_string = [&](std::string* out) {
    out->clear();
    while (at < limit) {
      char ch = static_cast<char>(ElementByte(e, at++));
      if (!ch) return true;
      if (static_cast<int>(out->size()) < kMaxChars) out->push_back(ch);
    }
    return false;
  };
  // The two bytes after the prompt give the default's type: numbers are stored as their bytes
  // (a 32-bit integer low word first, a VAX D double) and kept as the decimal text shown.
  auto next_default = [&](int type, std::string* out) {
    char number[40];
    if (type == kTagValueText) return next_string(out);
    // The bytes need not lie on a word boundary: they are gathered into words first.
    uint16_t held[4] = {};
    auto gather = [&](int n) {
      // Builds little-endian words from any byte offset: the first byte goes to the low half, the
      // second to the high half. The bytes are ORed in, so held must start as zeros.
      for (int b = 0; b < n; ++b)
        held[b / 2] = static_cast<uint16_t>(held[b / 2] | ElementByte(e, at + b) << (8 * (b & 1)));
      at += n;
    };
    if (type == kTagValueInteger && at + 4 <= limit) {
      gather(4);
      std::snprintf(number, sizeof number, "%d", GetElementLongLowFirst(held, 0));
    } else if (type == kTagValueDouble && at + 8 <= limit) {
      gather(8);
      std::snprintf(number, sizeof number, "%.15g", GetElementDouble(held, 0));
    } else {
      // The length of any other type is unknown, so the next tag could not be found; the caller
      // gives up on the rest of the element.
      return false;
    }
    *out = number;
    return true;
  };
  std::string set_name, tag_name, prompt, default_value;
  if (!next_string(&set_name)) return;
  // A set name of two letters takes bytes 48 to 50 with its zero; one more byte is passed over,
  // and the first tag name starts at 52.
  at += kAfterSetName;
  // An empty tag name ends the list even when the count promises more tags.
  for (int n = 0; n < tag_count && next_string(&tag_name) && !tag_name.empty(); ++n) {
    if (at + 2 > limit) return;
    int tag_number = ElementByte(e, at) | ElementByte(e, at + 1) << 8;
    at += 2;
    if (!next_string(&prompt) || at + kAfterPrompt > limit) return;
    const int type = ElementByte(e, at) | ElementByte(e, at + 1) << 8;
    // The type just read is the first two of these seven bytes, so the default value starts five
    // bytes after it.
    at += kAfterPrompt;
    if (!next_default(type, &default_value)) return;
    // Made only once a whole tag has been read, so an element that yields none leaves TagSets
    // null.
    if (!c.s->TagSets) c.s->TagSets = std::make_unique<TagSetTable>(c.instance);
    c.s->TagSets->AddTag(set_number, tag_number, set_name.c_str(), tag_name.c_str(), prompt.c_str(),
                         default_value.c_str());
  }
}

// The settings a good element carries, by type and level; mode 1 unless noted.
void LoadElementSettings(LoadContext& c, const uint16_t* e, int count, int32_t p) {
  int t = ElementType(e[0]), l = ElementLevel(e[0]);
  bool full = c.mode == kLoadPassFull;
  bool handled = IsHandledElementType(t);
  if (full && handled) {
    IndexElementKey(c.record, e, count, p);
    // Level 0 is never marked, which matches the reset in LoadDesignFile that starts at entry 1.
    if (l >= 1 && l < kLevels) c.r->LevelUsed[static_cast<size_t>(l)] = 1;
  }
  // The number goes up only for attachments really read, since the earlier tests stop the
  // increment while a stream is arriving.
  if (full && IsReferenceAttachment(t, l) && !c.r->StreamArriving)
    ReadReferenceAttachmentElement(c.r, e, count, ++c.references, p, c.record, nullptr, nullptr);
  if (full && t == element_type::kLevelSymbology && c.s) {
    constexpr int kSwitchesWord = 12, kFirstSymbologyWord = 14;
    if (count > kSwitchesWord) c.s->LevelSymbologySwitches = e[kSwitchesWord] & 7;
    // The word for level index n is 14 + n; an element that ends early leaves the later levels as
    // they were.
    for (int n = 0; n < kLevels && kFirstSymbologyWord + n < count; ++n)
      c.s->LevelSymbology[static_cast<size_t>(n)] = e[kFirstSymbologyWord + n];
    // The same values are kept a second time as what the file said, apart from the working fields.
    c.s->FileLevelSymbologySwitches = c.s->LevelSymbologySwitches;
    c.s->FileLevelSymbology = c.s->LevelSymbology;
  }
  if (t == element_type::kApplication && l == kAppViewCell) LoadViewCellSettings(c, e, count, p);
  if (t == element_type::kGroupData && l == kColorTableLevel && HoldsColorTable(count)) {
    // A later colour table replaces an earlier position, so the last one in the file is reported.
    SetPosition(c, kColorTablePosition, p);
    if (full && c.s) {
      LoadColorTable(c.s, e, count);
      c.s->ColorTableLoaded = 1;
      c.r->BackgroundColor = ColorRef(c.s->ColorTables[kMasterColors][kBackgroundEntry]);
    }
  }
  if (full && t == element_type::kGroupData && l == kSavedViewLevel) AddSavedView(c.instance, e, count, p);
  if (full && t == element_type::kApplication) {
    constexpr int kDatabaseNameByte = 36;
    constexpr int kUpdateSequenceByte = 50;
    int words_to_follow = e[element_word::kWordsToFollow];
    if (l == kAppDatabase)
      Engine().core.database_name = ElementText(e, count, kDatabaseNameByte, kDatabaseNameChars);
    if (l == kAppStream) LoadStreamSettings(c, e, count);
    // With any other length UpdateSequenceRead stays as it was and no bytes are copied.
    if (l == kAppUpdateSequence && (words_to_follow == 151 || words_to_follow == 152)) {
      for (size_t b = 0; b < c.r->UpdateSequence.size(); ++b)
        c.r->UpdateSequence[b] = ElementByte(e, kUpdateSequenceByte + static_cast<int>(b));
      c.r->UpdateSequenceRead = 1;
    }
    if (l == kAppDimensions && c.s) LoadDimensionSettings(c.s, e, count);
    if (l == kAppTagSets) LoadTagSets(c, e, count);
  }
  // Done in every mode and without a node check, unlike the same step in the element scan.
  if (handled && HasLinkages(e, count) && c.s && c.s->Animations)
    c.s->Animations->AddFromLinkage(c.record, e, count, p, c.node);
  if (full && t == element_type::kRasterReference) {
    AttachRasterFile(c.instance, e, p, c.record);
  }
}

// Lows are in 0 to 2 and highs in 3 to 5. The range only grows, and LoadDesignFile does not reset
// it, so whoever wants a fresh range must clear it before the pass.
void Widen(std::array<double, 6>& range, const double add[6]) {
  for (size_t i = 0; i < 3; ++i) {
    range[i] = std::min(range[i], add[i]);
    range[i + 3] = std::max(range[i + 3], add[i + 3]);
  }
}

// All eight corners must be turned, not just the low and high ones. A unit square turned by 45
// degrees spans about -0.71 to 0.71 in x, yet its low and high corners both land on x = 0.
void RotatedBox(int instance, const double range[6], double out[6]) {
  RotationMatrix m;
  GetViewRotation(instance, &m);
  for (int i = 0; i < 3; ++i) out[i] = 1e300, out[i + 3] = -1e300;
  for (int corner = 0; corner < 8; ++corner) {
    // The bits of corner choose low or high per axis: corner 5 is high x, low y, high z.
    double p[3] = {range[corner & 1 ? 3 : 0], range[corner & 2 ? 4 : 1], range[corner & 4 ? 5 : 2]};
    for (int row = 0; row < 3; ++row) {
      double v = m.at(row, 0) * p[0] + m.at(row, 1) * p[1] + m.at(row, 2) * p[2];
      out[row] = std::min(out[row], v);
      out[row + 3] = std::max(out[row + 3], v);
    }
  }
}

// The element's range in master coordinates; false when the pass ends after this element.
bool MasterRange(const InstanceRecord& r, bool three_d, double range[6]) {
  // Without a reference transform the range is already in master coordinates.
  const ReferenceAttachment* ref = r.ReferenceTransform;
  if (!ref) return true;
  if (!three_d) {
    ApplyReferenceTransform2d(ref, &range[0], &range[1]);
    ApplyReferenceTransform2d(ref, &range[3], &range[4]);
    // A rotation or mirroring can exchange low and high, so each axis is put back in order; Widen
    // relies on that.
    for (int i = 0; i < 2; ++i)
      if (range[i] > range[i + 3]) std::swap(range[i], range[i + 3]);
    return true;
  }
  // A clipped 3D reference takes the box of its clip points in place of the element's own range.
  // That box is the same for every element, so one is enough and false ends the pass.
  if (ref->ClipVertexCount > 0 && !ref->NoClip) {
    int n = std::min<int>(ref->ClipVertexCount, kMaxClipVertices);
    for (int i = 0; i < 3; ++i) range[i] = 1e300, range[i + 3] = -1e300;
    for (int k = 0; k < n; ++k) {
      const Point3d& q = ref->ClipPoints[k];
      double v[3] = {q.x, q.y, q.z};
      for (int i = 0; i < 3; ++i) range[i] = std::min(range[i], v[i]), range[i + 3] = std::max(range[i + 3], v[i]);
    }
    return false;
  }
  Point3d low{range[0], range[1], range[2]}, high{range[3], range[4], range[5]};
  ApplyReferenceTransform3d(ref, &low);
  ApplyReferenceTransform3d(ref, &high);
  double a[3] = {low.x, low.y, low.z}, b[3] = {high.x, high.y, high.z};
  for (int i = 0; i < 3; ++i) range[i] = std::min(a[i], b[i]), range[i + 3] = std::max(a[i], b[i]);
  return true;
}

}  // namespace

int RunLoadPass(FileBlock* record, int instance, const uint8_t* level_filter, int mode,
                int32_t* positions, AttachedFileNode* node) {
  return LoadDesignFile(record, instance, level_filter, mode, positions, node, nullptr);
}

// Returns how many elements widened the design range, or an error code from the early exits.
// Errors met during the walk show only in ScanStatus, not in the result.
int LoadDesignFile(FileBlock* record, int instance, const uint8_t* level_filter, int mode,
                   int32_t* positions, AttachedFileNode* node, const double* extra_range) {
  // Nothing is kept between passes, so the release call has nothing to free.
  if (instance == kLoadPassRelease) return 0;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  if (!record) return kNoFileBlock;
  if (!Engine().dialogs.options.ConserveMemory) record->storage.UseMemoryCopy();
  EnsureFileHandle(record);
  PassWords pass;
  if (!TakeWords(record, &pass)) return kInvalidFileHandle;
  const uint16_t* w = pass.words;
  const int64_t words = pass.count;

  LoadContext c{instance, r, r->Settings, record, node, mode, positions};
  if (mode == kLoadPassFull) {
    // Entry 0 is left out; the load pass never marks it.
    std::fill(r->LevelUsed.begin() + 1, r->LevelUsed.end(), 0);
    // A design without a database element names none, whatever the design before it named.
    Engine().core.database_name.clear();
  }
  bool three_d = record->Kind == kKindDgn3d;
  bool in_cell = false, in_shared_cell = false;
  // Where the words of the last top-level complex element end: an element with the complex bit
  // past them belongs to no header.
  int64_t complex_end = 0;
  int contributed = 0;
  r->ScanStatus = kScanWalking;
  // The loop runs on the instance's own status, so setting it anywhere in the body ends the walk
  // after the current element.
  for (int64_t p = 0; r->ScanStatus == kScanWalking;) {
    record->ScanPosition = static_cast<int32_t>(p);
    // The order of the tests keeps each read inside the words: p is checked before w[p], and p + 1
    // before w[p + 1]. An element cut off by the file's end simply ends the pass, with no report.
    if (p >= words || w[p] == kEndWord || p + 1 >= words || p + 2 + w[p + 1] > words) {
      r->ScanStatus = kScanEnded;
      break;
    }
    const uint16_t* e = w + p;
    int count = ElementLength(e);
    int64_t next = p + count;
    if (IsDeletedElement(e[0])) {
      p = next;
      continue;
    }
    int t = ElementType(e[0]), l = ElementLevel(e[0]);
    if (t == element_type::kRasterHeader) r->HasRasterElements = r->NoDisplayList = 1;
    if (count > kMaxElementWords) {
      BlockAndWord at = PositionToBlockAndWord(static_cast<int>(p));
      char text[kMaxPath + 64];
      std::snprintf(text, sizeof text, "corrupted file %s bl %d word %d \n", record->Name, at.block, at.word);
      HostShowError(instance, text);
      r->ScanStatus = kScanCorrupt;
      break;
    }
    bool component = IsComplexComponent(e[0]);
    // Some writers set the complex bit on the header of a complex chain or shape that stands
    // alone: lying past every header's components, it heads its own element and counts whole.
    // Inside a cell or a shared cell's definition the same header is a component.
    if (component && p >= complex_end && HeadsComplexElement(t)) component = false;
    // These three change only at top-level elements and so hold for all components that follow,
    // nested headers included.
    if (!component) {
      // A header at word 1000 whose word 18 holds 200 has components up to word 1219. After a
      // simple element the end is 0, so a header with the complex bit that follows it counts as
      // standing alone.
      complex_end = IsComplexHeaderType(t) && count > kComponentWordsWord
                        ? p + kComplexHeaderWords + e[kComponentWordsWord]
                        : 0;
      in_cell = t == element_type::kCellHeader;
      in_shared_cell = t == element_type::kSharedCellDefinition;
    }
    // Comes before the display tests, so an element on a hidden level still gives its settings.
    LoadElementSettings(c, e, count, static_cast<int32_t>(p));

    constexpr int kTagFlagsWord = 21;
    // Filter and type display must both allow the element. A shared cell definition is left out
    // together with its components, because the flag is set at the definition itself.
    bool shown = !(level_filter && !level_filter[l]) && r->TypeDisplay[static_cast<size_t>(t)] &&
                 !in_shared_cell && !(t == element_type::kTag && count > kTagFlagsWord && (e[kTagFlagsWord] & 4));
    // Elements of two words carry no range block.
    bool ranged = count >= kPropertiesEnd && count >= kRangeEndWord;
    if (shown && ranged && (e[element_word::kProperties] & 0xF) != 5) {
      double range[6];
      DecodeRangeBlock(range, e);
      bool go_on = MasterRange(*r, three_d, range);
      // The rotated range takes every shown element, cell headers and components included; only
      // the design range below is selective.
      if (three_d) {
        double rotated[6];
        RotatedBox(instance, range, rotated);
        Widen(r->RotatedRange, rotated);
      }
      // For chains, shapes, surfaces and solids the header's range covers the components, so those
      // are passed over. For cells it is the other way round: the components count and the header
      // does not.
      if ((!component || in_cell) && t != element_type::kCellHeader) {
        // The extra range is merged into an element's range, so it has no effect when no element
        // contributes.
        if (extra_range) {
          for (int i = 0; i < 3; ++i) {
            range[i] = std::min(range[i], extra_range[i]);
            range[i + 3] = std::max(range[i + 3], extra_range[i + 3]);
          }
        }
        Widen(r->DesignRange, range);
        ++contributed;
      }
      // Set only after the range was added, so that the clip box still reaches the design range
      // before the walk stops.
      if (!go_on) r->ScanStatus = kScanEnded;
    }
    p = next;
  }
  CloseScanHandle(record);
  // Runs once the walk is over and its handle is closed, in every mode and even after a corrupt
  // element; the early error exits skip it.
  OpenAndScanAttachedFiles(instance);
  return contributed;
}

}  // namespace krt
