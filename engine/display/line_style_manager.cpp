/*
 * Keeps the numbers and names of custom line styles for an attached file, reads them from
 * name-table elements and writes new names back into such an element. WalkEntries decodes the
 * entries; LoadNameTable adds them to the table, while MergeNameTable renumbers names that are
 * already there. Making a style active checks that its definition file opens, takes the number
 * from the table or has AddNameToTable write a new one, and then builds the linkage words for the
 * element builders. Managers hang on the attached-file nodes and are created on first need; the
 * active style is the one held by the master's manager.
 */
#include "engine/display/line_style_manager.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"
#include "engine/display/display_codes.h"
#include "engine/display/display_services.h"
#include "engine/display/scan_registrations.h"
#include "engine/elements/element_chain.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

using namespace name_table;

// ReadOpenBlock accepts an element only with this type and level, so a block from
// CreateNameTableBlock has to read back with both or adding a name fails.
constexpr int kNameTableType = 66, kNameTableLevel = 23;

// The bytes are widened to unsigned before the shifts, so a set top bit does not overflow a signed
// int. FE FF FF FF gives -2.
int32_t Le32(const uint8_t* b) {
  return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                              uint32_t{b[3]} << 24);
}

void PutLe32(uint8_t* b, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The bytes of element words in the file's order: the low byte of each word first.
std::vector<uint8_t> WordBytes(const uint16_t* words, int count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
  for (int k = 0; k < count; ++k) {
    bytes[2 * static_cast<size_t>(k)] = static_cast<uint8_t>(words[k] & 0xFF);
    bytes[2 * static_cast<size_t>(k) + 1] = static_cast<uint8_t>(words[k] >> 8);
  }
  return bytes;
}

// The inverse of WordBytes: 34 12 becomes 0x1234 again. An odd last byte would be dropped.
std::vector<uint16_t> BytesToWords(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t k = 0; k < words.size(); ++k)
    words[k] = static_cast<uint16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
  return words;
}

// Visits the whole entries of a block from byte 40 on and gives the byte where the list ends;
// *closed says whether a number 0 ended it rather than the end of the bytes. A name that the end
// of the bytes cuts off is no entry.
template <typename Visit>
int WalkEntries(const uint8_t* bytes, int size, bool* closed, Visit visit) {
  *closed = false;
  int at = kFirstEntryByte;
  // Checked before each read, so the four bytes of a number and the length given to memchr stay
  // inside the block.
  while (at + kNumberBytes <= size) {
    int32_t number = Le32(bytes + at);
    if (number == 0) {
      *closed = true;
      return at;
    }
    const uint8_t* name = bytes + at + kNumberBytes;
    const void* nul = std::memchr(name, 0, static_cast<size_t>(size - at - kNumberBytes));
    if (!nul) return at;
    auto length = static_cast<int>(static_cast<const uint8_t*>(nul) - name);
    // The name is a view into the caller's bytes, good only during the call; a visitor that keeps
    // it must copy it.
    visit(number, std::string_view(reinterpret_cast<const char*>(name), static_cast<size_t>(length)));
    // Steps over the number, the name and its terminating zero. The zero was found inside the
    // block, so the new position is at most size.
    at += kNumberBytes + length + 1;
  }
  return at;
}

// Room is asked for the new entry and also for the zero number that closes the list behind it. The
// sum is made in 64 bits so that a large end cannot overflow.
bool EntryFits(int end, int name_length, int block_bytes) {
  return int64_t{end} + name_length + kEntryOverhead + kNumberBytes <= block_bytes;
}

// The count is relative to kFirstEntryByte, not to the start of the block.
int UsedBytes(const std::vector<uint8_t>& block) {
  return block[2 * kUsedBytesWord] | block[2 * kUsedBytesWord + 1] << 8;
}

// The name-table block at the word index, when it is one and the name fits behind its entries:
// its bytes and the byte where its list ends.
bool ReadOpenBlock(FileBlock* file, int32_t word, int name_length, std::vector<uint8_t>* block,
                   int* end) {
  int status = 0;
  const uint16_t* e = ReadElementAtWord(word, file, &status);
  if (!e || status != kReadElement || IsDeletedElement(e[0]) ||
      ElementType(e[0]) != kNameTableType || ElementLevel(e[0]) != kNameTableLevel)
    return false;
  // The length comes from the file, so it is held to the known bounds before that many words are
  // copied.
  int words = ElementLength(e);
  if (words < kHeaderWords || words > kMaxElementWords) return false;
  *block = WordBytes(e, words);
  bool closed = false;
  *end = WalkEntries(block->data(), static_cast<int>(block->size()), &closed,
                     [](int32_t, std::string_view) {});
  // The larger of the stored count and the walked length decides. If the walk ends 30 bytes after
  // the first entry but the block claims 50 used bytes, the new name must fit behind the 50.
  int used = std::max(UsedBytes(*block), *end - kFirstEntryByte);
  // A list without a closing zero number takes no more names, since it may end in a name that was
  // cut off. The block and the end may already be filled in when the answer is false.
  return closed && EntryFits(kFirstEntryByte + used, name_length, static_cast<int>(block->size())) &&
         EntryFits(*end, name_length, static_cast<int>(block->size()));
}

std::string HandedOut(const std::string& name) { return name.substr(0, kStyleNameChars); }

}  // namespace

LineStyleManager::LineStyleManager(int instance) : instance_(instance) {}

LineStyleManager::~LineStyleManager() = default;

// ---- The style table.

void LineStyleManager::IndexEntries() const {
  // The maps are rebuilt on the next lookup, not at each change, so renumbering a whole table
  // costs one rebuild. Since emplace keeps what is there, the earliest of several entries with the
  // same number or name is the one found.
  if (numbers_stale_) {
    by_number_.clear();
    for (const auto& e : entries_) by_number_.emplace(e->Number, e.get());
    numbers_stale_ = false;
  }
  if (names_stale_) {
    by_name_.clear();
    for (const auto& e : entries_) by_name_.emplace(e->Name, e.get());
    names_stale_ = false;
  }
}

LineStyleEntry* LineStyleManager::EntryOfNumber(int32_t number) const {
  IndexEntries();
  auto it = by_number_.find(number);
  return it == by_number_.end() ? nullptr : it->second;
}

LineStyleEntry* LineStyleManager::EntryOfName(std::string_view name) const {
  IndexEntries();
  auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : it->second;
}

// The maps hold plain pointers to entries owned through unique_ptr, so growth of the vector leaves
// them valid.
void LineStyleManager::Append(int32_t number, std::string_view name) {
  auto entry = std::make_unique<LineStyleEntry>();
  entry->Number = number;
  entry->Name = name;
  // An earlier entry of the number or name stays the first one.
  by_number_.emplace(number, entry.get());
  by_name_.emplace(entry->Name, entry.get());
  entries_.push_back(std::move(entry));
}

// The number is the key here: a known number is given the new name, and a name that comes back
// under another number gets a second entry.
void LineStyleManager::AddStyleName(int32_t number, std::string_view name) {
  LineStyleEntry* e = EntryOfNumber(number);
  if (!e) {
    Append(number, name);
    return;
  }
  if (e->Name == name) return;
  e->Name = name;
  names_stale_ = true;
}

// The name is the key here, the reverse of AddStyleName; a name the table lacks is ignored.
void LineStyleManager::SetStyleNumberByName(int32_t number, std::string_view name) {
  LineStyleEntry* e = EntryOfName(name);
  if (!e || e->Number == number) return;
  e->Number = number;
  numbers_stale_ = true;
}

int LineStyleManager::FindStyleNumber(std::string_view name, int32_t* number) const {
  const LineStyleEntry* e = EntryOfName(name);
  if (!e) return kStyleNameNotFound;
  if (number) *number = e->Number;
  return 0;
}

int LineStyleManager::GetStyleNameByNumber(int32_t number, std::string* name) const {
  const LineStyleEntry* e = EntryOfNumber(number);
  if (!e) return kStyleNumberNotFound;
  if (name) *name = HandedOut(e->Name);
  return 0;
}

int LineStyleManager::GetStyleNameByIndex(int index, std::string* name) const {
  if (index < 0 || index >= GetStyleCount()) return kStyleIndexOutside;
  if (name) *name = HandedOut(entries_[static_cast<size_t>(index)]->Name);
  return 0;
}

int LineStyleManager::GetStyleNumberByIndex(int index, int32_t* number) const {
  if (index < 0 || index >= GetStyleCount()) return kStyleIndexOutside;
  if (number) *number = entries_[static_cast<size_t>(index)]->Number;
  return 0;
}

// A number that is not found also drops the earlier selection. The selected entry is the one whose
// definition the header line of a style file replaces, so a style has to be selected before its
// file is read.
int LineStyleManager::SelectStyle(int32_t number) {
  selected_ = EntryOfNumber(number);
  return selected_ ? 0 : kStyleNotSelected;
}

int LineStyleManager::GetSelectedStyleName(std::string* name) const {
  if (!selected_) return kNoSelectedStyle;
  if (name) *name = HandedOut(selected_->Name);
  return 0;
}

// Names and definitions stay, so that MergeNameTable can find the entries by name and number them
// anew.
void LineStyleManager::ClearStyleNumbers() {
  for (auto& e : entries_) e->Number = 0;
  selected_ = nullptr;
  numbers_stale_ = true;
}

// ---- The name-table blocks.

void LineStyleManager::SetLocation(const FileBlock* file, int32_t word_index) {
  // The file is remembered by name, not by pointer. Without a file the name is empty, and
  // CreateNameTableBlock then fails.
  table_file_ = file ? file->Name : "";
  table_word_ = word_index;
}

void LineStyleManager::LoadNameTable(const FileBlock* file, int32_t word_index,
                                     const uint8_t* bytes, int size) {
  // With several blocks the last one loaded becomes the place where AddNameToTable tries to put a
  // new name.
  SetLocation(file, word_index);
  if (!bytes || size <= 0) return;
  bool closed = false;
  WalkEntries(bytes, size, &closed, [this](int32_t number, std::string_view name) {
    // New styles are numbered downwards from the lowest number, so each loaded number has to count
    // here or a later one could collide with it.
    lowest_number_ = std::min(lowest_number_, number);
    AddStyleName(number, name);
  });
}

void LineStyleManager::MergeNameTable(const FileBlock* file, int32_t word_index,
                                      const uint8_t* bytes, int size) {
  SetLocation(file, word_index);
  if (!bytes || size <= 0) return;
  bool closed = false;
  WalkEntries(bytes, size, &closed, [this](int32_t number, std::string_view name) {
    SetStyleNumberByName(number, name);
  });
}

int LineStyleManager::CreateNameTableBlock() {
  AttachedFileNode* node =
      table_file_.empty() ? nullptr : FindAttachedFileNode(instance_, table_file_.c_str());
  if (!node) return kNameTableWriteFailed;
  // The zero fill is also the empty list: the first number reads 0, which closes it at once and
  // lets ReadOpenBlock accept the block.
  uint16_t block[kBufferBytes / 2] = {};
  block[0] = kTypeLevelWord;
  // The count leaves out the first two words of the element.
  block[element_word::kWordsToFollow] = kBlockWords - 2;
  for (int w = 8; w < 14; ++w) block[w] = 0xFFFF;  // range high
  block[14] = 1;
  block[15] = kAttributeIndex;
  block[16] = kProperties;
  ArmElementAppend();
  int32_t position = AppendElement(instance_, node, block, 0);
  // On failure table_word_ keeps its earlier value; it moves to the new block only once that is in
  // the file.
  if (position <= 0) return kNameTableWriteFailed;
  table_word_ = position;
  return 0;
}

int LineStyleManager::AddNameToTable(std::string_view name) {
  // A name that no block can hold, or no number left below the lowest, writes nothing.
  if (name.size() > static_cast<size_t>(kBlockBytes) ||
      !EntryFits(kFirstEntryByte, static_cast<int>(name.size()), kBlockBytes) ||
      lowest_number_ == INT32_MIN)
    return kNameTableWriteFailed;
  // The size was compared with kBlockBytes above, so the narrowing to int loses nothing.
  const auto length = static_cast<int>(name.size());
  if (PrepareRedlineWrite(instance_) != 0) return kNoWritableFile;
  FileBlock* write = GetCurrentFileBlock();
  if (!write) return kNoWritableFile;
  // Only the write file is ever written: a table found in a read-only master or in a reference
  // gets its new names in a block of the write file.
  if (table_word_ < 0 || strcasecmp(table_file_.c_str(), write->Name) != 0) {
    SetLocation(write, -1);
    if (CreateNameTableBlock() != 0) return kNameTableWriteFailed;
  }
  std::vector<uint8_t> block;
  int end = 0;
  // A block that is full, deleted or not a name table is left as it is, and a fresh one is
  // appended and read instead. If that cannot be read either, the name is given up.
  if (!ReadOpenBlock(write, table_word_, length, &block, &end) &&
      (CreateNameTableBlock() != 0 || !ReadOpenBlock(write, table_word_, length, &block, &end)))
    return kNameTableWriteFailed;

  // With -3 as the lowest number the new style gets -4, stored as FC FF FF FF over the zero number
  // that closed the list.
  const int32_t number = lowest_number_ - 1;
  PutLe32(&block[static_cast<size_t>(end)], number);
  std::memcpy(&block[static_cast<size_t>(end) + kNumberBytes], name.data(), static_cast<size_t>(length));
  size_t after = static_cast<size_t>(end) + kNumberBytes + static_cast<size_t>(length);
  block[after] = 0;
  // The closing zero number is written again behind the new entry; without it ReadOpenBlock would
  // take the list as unclosed.
  PutLe32(&block[after + 1], 0);
  int used = UsedBytes(block) + length + kEntryOverhead;
  block[2 * kUsedBytesWord] = static_cast<uint8_t>(used & 0xFF);
  block[2 * kUsedBytesWord + 1] = static_cast<uint8_t>(used >> 8);
  std::vector<uint16_t> words = BytesToWords(block);
  // The block has kept its size, so it must go back to the same word index; another result counts
  // as a failure.
  if (RewriteElementAt(instance_, write, table_word_, words.data()) != table_word_)
    return kNameTableWriteFailed;

  // The table in memory changes only after the write has succeeded, so a failed write uses up no
  // number.
  lowest_number_ = number;
  active_number_ = number;
  AddStyleName(number, name);
  return 0;
}

// ---- The active style.

int LineStyleManager::GetActiveLinkage(uint16_t* destination) const {
  // A null destination just asks for the count; otherwise the caller needs room for that many
  // words.
  if (destination) std::copy_n(active_linkage_, active_linkage_words_, destination);
  return active_linkage_words_;
}

int LineStyleManager::GetActiveStyleName(std::string* name) const {
  if (name) *name = active_name_;
  return 0;
}

int LineStyleManager::LoadStyle(std::string_view name) {
  // Cleared first, so a failed load leaves no active name.
  active_name_.clear();
  TextFile* file = OpenStyleFile(name);
  if (!file) return kStyleFileNotFound;
  // Only its presence counts here: the definition is read when an element is drawn with it.
  CloseTextFile(file);
  int32_t number = 0;
  // A name already in the table keeps its number and nothing is written to the file.
  if (FindStyleNumber(name, &number) != 0) {
    if (int rc = AddNameToTable(name); rc != 0) return rc;
    number = active_number_;
  }
  active_name_ = name;
  active_number_ = number;
  // The last two words are the number, low word first: -4 gives 0xFFFC and 0xFFFF.
  const uint16_t linkage[kActiveStyleLinkageWords] = {
      kActiveLinkageHeader, static_cast<uint16_t>(kCustomLineStyleUserId),
      static_cast<uint16_t>(static_cast<uint32_t>(number) & 0xFFFF), 0xFFFF};
  std::copy_n(linkage, kActiveStyleLinkageWords, active_linkage_);
  active_linkage_words_ = kActiveStyleLinkageWords;
  return 0;
}

LineStyleManager* MasterLineStyleManager(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  AttachedFileNode* master = r ? r->AttachedFiles : nullptr;
  if (!master) return nullptr;
  // The node holds the manager as a plain pointer, to be released through FreeLineStyleManager.
  // When memory runs out the result is null, which callers must check.
  if (!master->LineStyles) master->LineStyles = new (std::nothrow) LineStyleManager(instance);
  return master->LineStyles;
}

int SetActiveLineStyle(int instance, std::string_view text) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  FileSettings* s = r->Settings;
  if (!s) return kNoFileOpen;
  // Reset before anything can fail, so a style that does not load leaves the custom style switched
  // off.
  s->CustomLineStyle = 0;
  // Just one digit from 0 to 7 is a standard style: "3" sets ActiveStyle to 3, while "8" or "12"
  // is looked up as a style file.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '7') {
    s->ActiveStyle = text[0] - '0';
    return 0;
  }
  LineStyleManager* manager = MasterLineStyleManager(instance);
  if (!manager) return kNoFileOpen;
  int rc = manager->LoadStyle(text);
  if (rc == 0) s->CustomLineStyle = 1;
  return rc;
}

int SetLineStylePath(std::string_view path) {
  std::string directory(path.substr(0, kMaxLineStylePathChars));
  // OpenStyleFile joins directory and file name directly, so the separator has to be stored with
  // the path.
  AppendBackslash(directory);
  Engine().display.line_style_path = directory;
  return 0;
}

// ---- What the scan, the element builders and the node list call.

void RegisterLineStyleDefinition(AttachedFileNode* node, FileBlock* record, int32_t position,
                                 const uint16_t* element) {
  if (!node || !element) return;
  // The scan hands the elements of its own instance, which it has made current.
  if (!node->LineStyles) node->LineStyles = new (std::nothrow) LineStyleManager(CurrentInstanceIndex());
  if (!node->LineStyles) return;
  int words = ViewOfWords(element).length;
  std::vector<uint8_t> bytes = WordBytes(element, words);
  // The scan calls this for each name-table element it meets, and the entries add up in the one
  // manager of the node.
  node->LineStyles->LoadNameTable(record, position, bytes.data(), static_cast<int>(bytes.size()));
}

void FreeLineStyleManager(LineStyleManager* manager) { delete manager; }

int GetActiveLineStyleLinkage(int instance, uint16_t* words) {
  InstanceRecord* r = GetInstanceRecord(instance);
  AttachedFileNode* master = r ? r->AttachedFiles : nullptr;
  // No manager is created for a mere question: a file without one has no active custom style,
  // hence 0 words.
  if (!master || !master->LineStyles) return 0;
  return master->LineStyles->GetActiveLinkage(words);
}

}  // namespace krt
