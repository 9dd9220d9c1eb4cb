/*
 * Keeps the undo and redo history of element changes and writes either side of a change back to
 * the file. Records lie in one list, undoable ones first and undone ones after them; UndoCount is
 * the border, and a step moves the border, not the records. Each record's data sits packed in the
 * shared Store at its Offset, in record order, and is decoded when a step needs it. AddUndoRecord
 * appends at the end after dropping any redo; UndoLastChange and RedoLastChange step through
 * ApplyUndoRecord and ReapplyUndoRecord, a whole group at a time.
 */
#include "engine/tools/undo_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <utility>

#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/string_table.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/formats/dwg_document.h"
#include "platform/system/files.h"

namespace krt {
namespace {

// The one journal lives in the engine's tool state and is shared by all instances, which is why
// each record carries its own instance number.
UndoJournal& Journal() { return Engine().tools.Undo; }

// Which parts a record's store holds.
constexpr uint8_t kPartOld = 1, kPartNew = 2, kPartSecond = 4, kPartNewAppend = 8,
                  kPartSecondAppend = 16;

// Numbers below 2^15 take one unit of the store, the rest (below 2^31) two.
void PutNumber(std::vector<uint16_t>& s, uint32_t v) {
  if (v < 0x8000) {
    s.push_back(static_cast<uint16_t>(v));
    return;
  }
  // The top bit of the first unit marks a two-unit number: 0x12345 is stored as 0x8001, 0x2345,
  // while 0x7FFF still fits in one unit.
  s.push_back(static_cast<uint16_t>(0x8000 | ((v >> 16) & 0x7FFF)));
  s.push_back(static_cast<uint16_t>(v & 0xFFFF));
}
// Moves p past the number it reads, so the parts of a record must be read in exactly the order
// they were written.
uint32_t GetNumber(const uint16_t*& p) {
  uint32_t v = *p++;
  if (v & 0x8000) v = ((v & 0x7FFF) << 16) | *p++;
  return v;
}
// Positions are -1 or more.
void PutPosition(std::vector<uint16_t>& s, int32_t position) {
  // Shifted by one so that -1 can be stored: -1 becomes 0 and position 0 becomes 1. Anything below
  // -1 reads back as -1.
  PutNumber(s, position < 0 ? 0 : static_cast<uint32_t>(position) + 1);
}
int32_t GetPosition(const uint16_t*& p) { return static_cast<int32_t>(GetNumber(p)) - 1; }

// The chain's elements, one after another, no bigger than they are.
void PutImage(std::vector<uint16_t>& s, int32_t position, const ElementChain* chain) {
  // Layout of an image: position, size in words, flags, then the words. A null chain still writes
  // the first three with size and flags 0, which is how a drawing's record stores a bare number.
  PutPosition(s, position);
  const size_t size_at = s.size();
  s.push_back(0);  // the size, written below once known
  s.push_back(0);
  PutNumber(s, chain ? chain->Flags : 0);
  const size_t words_at = s.size();
  const ElementChain* link = chain;
  // Count and the links both bound the walk, so a chain whose Count exceeds its links ends at the
  // last link.
  for (int n = 0; chain && n < chain->Count && link; ++n, link = link->Next) {
    const uint16_t* e = LinkElement(link);
    if (!e) break;
    s.insert(s.end(), e, e + ElementLength(e));
  }
  // The size always takes two units, since it is known only after the words.
  const uint32_t size = static_cast<uint32_t>(s.size() - words_at);
  // The top bit is set even for a small size so that GetNumber takes both units: a size of 5 is
  // stored as 0x8000, 5.
  s[size_at] = static_cast<uint16_t>(0x8000 | ((size >> 16) & 0x7FFF));
  s[size_at + 1] = static_cast<uint16_t>(size & 0xFFFF);
}

// The image borrows its words from the store instead of copying them, so it holds only until the
// journal next changes. p ends at the start of the next part.
UndoImage GetImage(const uint16_t*& p, int32_t* position) {
  UndoImage image;
  *position = GetPosition(p);
  image.Size = static_cast<int32_t>(GetNumber(p));
  image.Flags = static_cast<uint16_t>(GetNumber(p));
  image.Words = image.Size > 0 ? p : nullptr;
  // The number of elements is not stored; it is found by stepping from length to length. A length
  // that is not positive or runs past the image ends the count, but p still skips the full size.
  for (int32_t at = 0; at < image.Size;) {
    const int32_t length = ElementLength(p + at);
    if (length <= 0 || at + length > image.Size) break;
    ++image.Count;
    at += length;
  }
  p += image.Size;
  return image;
}

// The byte count is written ahead of the bytes, which go two to a unit, low byte first: 11 22 33
// (hex) becomes 0x2211, 0x0033. The count tells GetAppend that the last high byte is padding.
void PutAppend(std::vector<uint16_t>& s, const AppendedBytes& a) {
  PutPosition(s, a.Position);
  PutNumber(s, static_cast<uint32_t>(std::max(a.Words, 0)));
  PutNumber(s, static_cast<uint32_t>(std::max(a.OldLength, 0)));
  PutNumber(s, static_cast<uint32_t>(a.Bytes.size()));
  for (size_t n = 0; n < a.Bytes.size(); n += 2)
    s.push_back(static_cast<uint16_t>(a.Bytes[n] | (n + 1 < a.Bytes.size() ? a.Bytes[n + 1] << 8 : 0)));
}

// Unlike an image, the bytes are copied out of the store, so the result stays valid when the
// journal changes.
AppendedBytes GetAppend(const uint16_t*& p) {
  AppendedBytes a;
  a.Position = GetPosition(p);
  a.Words = static_cast<int32_t>(GetNumber(p));
  a.OldLength = static_cast<int32_t>(GetNumber(p));
  a.Bytes.resize(GetNumber(p));
  for (size_t n = 0; n < a.Bytes.size(); n += 2, ++p) {
    a.Bytes[n] = static_cast<uint8_t>(*p & 0xFF);
    if (n + 1 < a.Bytes.size()) a.Bytes[n + 1] = static_cast<uint8_t>(*p >> 8);
  }
  return a;
}

UndoRecordData Decode(const UndoRecord& slot) {
  const UndoJournal& j = Journal();
  UndoRecordData d;
  d.Instance = slot.Instance;
  d.Kind = slot.Kind;
  d.Group = slot.Group;
  // An offset past the store's end gives a record with just instance, kind and group, and the
  // remaining fields at their defaults.
  if (slot.Offset >= j.Store.size()) return d;
  const uint16_t* p = j.Store.data() + slot.Offset;
  d.FileId = static_cast<int32_t>(GetNumber(p));
  // The order of these tests is the order in which AddUndoRecord writes the parts. A new part has
  // to be added at the same place in both.
  if (slot.Parts & kPartOld) d.OldImage = GetImage(p, &d.OldPosition);
  if (slot.Parts & kPartNew) d.NewImage = GetImage(p, &d.NewPosition);
  if (slot.Parts & kPartSecond) d.SecondNewImage = GetImage(p, &d.SecondNewPosition);
  if (slot.Parts & kPartNewAppend) d.NewAppend = GetAppend(p);
  if (slot.Parts & kPartSecondAppend) d.SecondAppend = GetAppend(p);
  return d;
}

// The file id is the first number of a record's data, so it can be read without decoding the
// images. 0 when the offset lies past the store.
int32_t FileIdOf(const UndoRecord& slot) {
  const UndoJournal& j = Journal();
  if (slot.Offset >= j.Store.size()) return 0;
  const uint16_t* p = j.Store.data() + slot.Offset;
  return static_cast<int32_t>(GetNumber(p));
}

// Grows a vector by an eighth at a time: the store is most of the journal, and doubling it would
// hold up to twice what it needs.
template <class T>
void ReserveFor(std::vector<T>& v, size_t need, size_t least) {
  if (need <= v.capacity()) return;
  // With a capacity of 8000 and least 1024 the next capacity is 8000 + 1000 + 1024 = 10024, or
  // need when that is larger.
  v.reserve(std::max(need, v.capacity() + v.capacity() / 8 + least));
}

// The store's units from Front on move to its start.
void CompactStore() {
  UndoJournal& j = Journal();
  if (j.Front == 0) return;
  j.Store.erase(j.Store.begin(), j.Store.begin() + static_cast<std::ptrdiff_t>(j.Front));
  // Offsets count from the start of the store, so each must drop by the number of units removed,
  // or the records would decode from the wrong place.
  for (UndoRecord& r : j.Records) r.Offset -= static_cast<uint32_t>(j.Front);
  j.Front = 0;
}

// Drops the oldest whole group (or the oldest ungrouped record) to make room. The number
// dropped.
int DropOldestRecords() {
  UndoJournal& j = Journal();
  const int held = j.UndoCount + j.RedoCount;
  if (held == 0) return 0;
  const int32_t group = j.Records[0].Group;
  int n = 1;
  // A group goes as a whole, since undoing half of one would leave the file between two states.
  // Only undoable records are walked; with none left, a single redo record goes.
  if (group != 0)
    while (n < j.UndoCount && j.Records[static_cast<size_t>(n)].Group == group) ++n;
  n = std::min(n, std::max(j.UndoCount, 1));
  j.Records.erase(j.Records.begin(), j.Records.begin() + n);
  if (j.Records.empty()) {
    j.Store.clear();
    j.Front = 0;
  } else {
    // Only the start marker moves; the dropped units stay in the store until CompactStore removes
    // them, which saves shifting the store at each drop.
    j.Front = j.Records[0].Offset;
  }
  const int from_undo = std::min(n, j.UndoCount);
  j.UndoCount -= from_undo;
  j.RedoCount -= n - from_undo;
  // GetUndoCount adds Dropped back in, so a mark taken earlier still means the same point in the
  // history.
  j.Dropped += n;
  return n;
}

// Room for one more record: the slots triple while the store stays within the budget and the
// memory is there; otherwise the oldest records go.
bool MakeRoom() {
  // Capacity is a limit on the number of records, not memory held: a full journal of 100 slots
  // within the budget goes on with 300. The vectors themselves grow in AddUndoRecord.
  UndoJournal& j = Journal();
  if (j.UndoCount < j.Capacity) return true;
  if (j.ImageBytes() < j.Budget && platform::InjectedFault(platform::FaultKind::kAllocate) == 0) {
    j.Capacity *= 3;
    return true;
  }
  DropOldestRecords();
  return j.UndoCount < j.Capacity;
}

// The record's node by its id, found without making its instance current.
AttachedFileNode* RecordNode(int instance, int32_t file_id) {
  // Null too when the node was marked deleted or has neither a file block nor a drawing, as there
  // is then nothing to write the step to.
  if (instance < 0 || instance >= kInstanceSlots) return nullptr;
  InstanceRecord* r = GetInstanceTable()[static_cast<size_t>(instance)].get();
  for (AttachedFileNode* node = r ? r->AttachedFiles : nullptr; node; node = node->Next)
    if (!node->Deleted && node->Handle == file_id) return node->File || node->Dwg ? node : nullptr;
  return nullptr;
}

// While a drawing's document journals its edit.
bool g_drawing_record = false;

// The record's node, with the views of the file listed for the erase and draw of one step; null
// and the reason when the step cannot be taken.
AttachedFileNode* BeginStep(int instance, const UndoRecordData& record, int* rc) {
  // The node is looked up in the instance that made the change, while the views are collected for
  // the instance that asked for the step; the two may differ.
  AttachedFileNode* node = RecordNode(record.Instance, record.FileId);
  if (!node) {
    *rc = kNoFileBlock;
    return nullptr;
  }
  CollectFileViews(instance);
  return node;
}

// The three images as chains of the record's file, ready to be drawn and written.
struct RecordChains {
  ElementChain old_image, new_image, second_image;
  RecordChains(const UndoRecordData& record, AttachedFileNode* node) {
    const std::pair<const UndoImage*, ElementChain*> all[] = {
        {&record.OldImage, &old_image}, {&record.NewImage, &new_image},
        {&record.SecondNewImage, &second_image}};
    for (auto [image, chain] : all) {
      ImageToChain(*image, chain);
      // Every link of the chain gets the file and node, not just the first, since a complex
      // element spans several links.
      for (ElementChain* link = chain; link; link = link->Next) {
        link->File = node->File;
        link->Node = node;
      }
    }
  }
};

int Rewrite(const UndoRecordData& record, AttachedFileNode* node, int32_t position,
            const ElementChain& chain, int mode) {
  // Stops an image that is empty or could not be read back, and a position of -1, before they
  // reach the file writer.
  if (chain.Count < 1 || position < 0) return kNoValidCurrentElement;
  return RewriteElementChain(record.Instance, position, node, &chain, mode, 1);
}

// Every element of the image at its place marked deleted: the undo of an append whose file
// has grown past it since.
int MarkImageDeleted(const UndoRecordData& record, AttachedFileNode* node, int32_t position,
                     const UndoImage& image) {
  int32_t at = 0;
  // The position in the file and the offset in the image advance together: after an element of 40
  // words at position 1000 the next is looked for at 1040. A failure part way leaves the elements
  // before it marked deleted.
  for (int n = 0; n < image.Count && at + 2 <= image.Size; ++n) {
    const uint16_t* e = image.Words + at;
    ElementChain one;
    if (LoadElementIntoChain(e, &one) < 0) return kNoValidCurrentElement;
    if (int rc = DeleteElement(record.Instance, position, node->File, &one); rc < 0) return rc;
    position += ElementLength(e);
    at += ElementLength(e);
  }
  return 0;
}

// Takes back the append of the new image (and of the second, for kind 5): the overwritten bytes
// go back and the file is cut where it ended, when nothing was appended after them; else the
// appended elements are marked deleted and what came after stays.
int UndoAppend(UndoRecord& slot, const UndoRecordData& record, AttachedFileNode* node) {
  FileBlock* f = node->File;
  const bool two = record.Kind == kUndoReplaceByTwo;
  // Where the file ended right after the append: a new image of 40 words at 1000 gives 1040. With
  // a second piece its end counts, as it was appended last.
  int32_t end = record.NewPosition + record.NewImage.Size;
  if (two) end = record.SecondNewPosition + record.SecondNewImage.Size;
  auto mark_deleted = [&] {
    int rc = MarkImageDeleted(record, node, record.NewPosition, record.NewImage);
    if (rc == 0 && two)
      rc = MarkImageDeleted(record, node, record.SecondNewPosition, record.SecondNewImage);
    // Tells RedoAppend that the words are still in the file, so that it rewrites them in place
    // instead of appending them again.
    if (rc == 0) slot.UndoneAsDelete = 1;
    return rc;
  };
  // The end as the disk has it now: another program may have written after the append.
  if (int rc = CheckFileUnchanged(record.Instance, f, node, -1); rc != 0) return rc;
  // Any other end means that something was written after this append, and cutting the file would
  // lose it.
  if (f->EndWord != end) return mark_deleted();
  // The appends are taken back in reverse, the second piece first, because each restore returns
  // the file to the state just before that append.
  if (two && record.SecondAppend.Position == record.SecondNewPosition) {
    int rc = RestoreAppendedBytes(record.Instance, node, record.SecondAppend);
    if (rc == kFileChangedElsewhere) return mark_deleted();
    if (rc != 0) return rc;
  }
  if (record.NewAppend.Position == record.NewPosition) {
    int rc = RestoreAppendedBytes(record.Instance, node, record.NewAppend);
    return rc == kFileChangedElsewhere ? mark_deleted() : rc;
  }
  // No overwritten bytes were kept for this position, so cutting the file at the start of the new
  // image is enough.
  TruncateFileAtWord(record.Instance, node, record.NewPosition);
  return 0;
}

// Puts the appended image back: in place when its undo only marked it deleted, else at the end
// the append left.
int RedoAppend(const UndoRecord& slot, const UndoRecordData& record, AttachedFileNode* node,
               int32_t position, const ElementChain& chain) {
  if (slot.UndoneAsDelete) return Rewrite(record, node, position, chain, kRewriteInPlace);
  // The recorded position is only right while the file ends there. Appending elsewhere would put
  // the element where neither this record nor later ones expect it.
  if (node->File->EndWord != position) return kChainNoEnd;
  return Rewrite(record, node, position, chain, kRewriteAtEnd);
}

int DeleteOld(const UndoRecordData& record, AttachedFileNode* node, ElementChain& old_image) {
  int rc = DeleteElement(record.Instance, record.OldPosition, node->File, &old_image);
  // Folds results above 0 into 0, because the callers take anything but 0 as a failed step.
  return rc < 0 ? rc : 0;
}

// Invalidates the display list of the instance's current view only, and does nothing when the
// instance, the view number or the view is missing.
void RefreshAfterSteps(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (r && r->CurrentView >= 0 && r->CurrentView < kViewsPerInstance)
    if (ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get())
      v->InvalidateDisplayList();
}

bool UndoOff(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r && r->UndoOff;
}

// The records the predicate keeps, packed to the store's start in their order.
template <class Keep>
void KeepRecords(Keep keep) {
  UndoJournal& j = Journal();
  int undo = 0, redo = 0;
  size_t to = 0, to_unit = 0;
  const int held = j.UndoCount + j.RedoCount;
  for (int i = 0; i < held; ++i) {
    UndoRecord& record = j.Records[static_cast<size_t>(i)];
    const size_t from = record.Offset;
    // A record stores no length of its own: it ends where the next one starts, or at the end of
    // the store for the last one.
    const size_t end = i + 1 < held ? j.Records[static_cast<size_t>(i) + 1].Offset : j.Store.size();
    if (!keep(record)) continue;
    (i < j.UndoCount ? undo : redo)++;
    std::copy(j.Store.begin() + static_cast<std::ptrdiff_t>(from),
              j.Store.begin() + static_cast<std::ptrdiff_t>(end),
              j.Store.begin() + static_cast<std::ptrdiff_t>(to_unit));
    UndoRecord kept = record;
    kept.Offset = static_cast<uint32_t>(to_unit);
    // The write index never runs ahead of i, so the next record still has its old Offset, which is
    // needed as the end of this one.
    j.Records[to++] = kept;
    to_unit += end - from;
  }
  j.Records.resize(to);
  j.Store.resize(to_unit);
  j.Front = 0;
  j.UndoCount = undo;
  j.RedoCount = redo;
}

}  // namespace

int ImageToChain(const UndoImage& image, ElementChain* chain) {
  if (!chain) return kNoValidCurrentElement;
  chain->Count = 0;
  if (image.Empty()) return 0;
  // Size counts 16-bit words and the reader takes bytes, hence the doubling. An empty image has
  // already returned 0 with Count 0.
  int rc = ReadElementsFromBuffer(image.Words, image.Size * 2, chain);
  // Set after the read so that the recorded flags are the ones that stand.
  chain->Flags = image.Flags;
  return rc;
}

// Index 0 is the oldest record held, and from UndoCount on they are redo records. The images point
// into the store, so use them before the journal changes; an index out of range gives an empty
// record.
UndoRecordData ReadUndoRecord(int index) {
  const UndoJournal& j = Journal();
  if (index < 0 || static_cast<size_t>(index) >= j.Records.size()) return {};
  return Decode(j.Records[static_cast<size_t>(index)]);
}

void AllocateUndoJournal(const std::string& capacity_text) {
  UndoJournal& j = Journal();
  // A second call keeps the running journal and its records, whatever the text says.
  if (j.Allocated) return;
  errno = 0;
  long n = std::strtol(capacity_text.c_str(), nullptr, 10);
  if (errno == ERANGE) n = n < 0 ? -1 : kMaxUndoSlots;
  // A negative number asks for the default, and one too large is cut to the maximum. Text without
  // a number reads as 0, and with a capacity of 0 AddUndoRecord records nothing.
  if (n < 0) n = kDefaultUndoSlots;
  if (n > kMaxUndoSlots) n = kMaxUndoSlots;
  j.Records.clear();
  j.Store.clear();
  j.Front = 0;
  j.Capacity = static_cast<int32_t>(n);
  j.Allocated = true;
}

void FreeUndoJournal() {
  // The budget is a setting rather than history, so it is carried over the reset.
  const size_t budget = Journal().Budget;
  Journal() = UndoJournal{};
  Journal().Budget = budget;
}

// Records a change that has been made to the file. The kind decides which arguments count: new
// elements have no old image, a delete has no new one, and only a replacement by two has a second.
// Nothing is recorded when undo is off for the instance, the capacity is 0, the node is null or
// the kind lies outside 1 to 6.
void AddUndoRecord(int instance, AttachedFileNode* node, int32_t old_position,
                   const ElementChain* old_image, int32_t new_position,
                   const ElementChain* new_image, int32_t second_position,
                   const ElementChain* second_image, int kind) {
  UndoJournal& j = Journal();
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->UndoOff || j.Capacity == 0 || !node || kind < 1 || kind > 6) return;
  // A drawing's changes enter only through AddDrawingUndoRecord, which sets the flag; an element
  // record could not be replayed on such a node.
  if (node->Dwg && !g_drawing_record) return;
  // A new change ends every redo.
  if (j.RedoCount > 0) {
    // The first redo record's offset is where the undoable data ends: with 5 undo and 2 redo
    // records, everything from Records[5].Offset on goes.
    j.Store.resize(j.Records[static_cast<size_t>(j.UndoCount)].Offset);
    j.Records.resize(static_cast<size_t>(j.UndoCount));
    j.RedoCount = 0;
  }
  if (!MakeRoom()) return;
  const bool has_old = kind != kUndoNewElements;
  const bool has_new = kind != kUndoDelete;
  const bool two = kind == kUndoReplaceByTwo;
  // What the appends overwrote comes from the file layer, which kept it before writing.
  AppendedBytes new_append, second_append;
  const bool appends = kind == kUndoNewElements || kind == kUndoReplace || two;
  const bool took_new = appends && TakeAppendedBytes(node->File, new_position, &new_append);
  const bool took_second = two && TakeAppendedBytes(node->File, second_position, &second_append);
  // Waits until at least half of the store is dropped data, 600 of 1000 units for instance, so
  // that the cost of moving the rest is spread over many drops.
  if (j.Front > 0 && j.Front * 2 >= j.Store.size()) CompactStore();
  UndoRecord slot;
  slot.Kind = static_cast<uint8_t>(kind);
  slot.Instance = static_cast<uint8_t>(instance);
  // 0 means ungrouped: such a record is undone and dropped on its own.
  slot.Group = j.GroupOpen ? j.GroupCounter : 0;
  slot.Parts = static_cast<uint8_t>((has_old ? kPartOld : 0) | (has_new ? kPartNew : 0) |
                                    (two ? kPartSecond : 0) | (took_new ? kPartNewAppend : 0) |
                                    (took_second ? kPartSecondAppend : 0));
  const size_t start = j.Store.size();
  try {
    ReserveFor(j.Records, j.Records.size() + 1, 16);
    // 48 units cover the numbers at two units each: 2 for the file id, 6 for each of three images
    // and 8 for each of two appends make 36, plus one for an odd byte. The bytes and the elements'
    // words are added to that.
    size_t words = 48 + (new_append.Bytes.size() + second_append.Bytes.size()) / 2;
    for (const ElementChain* chain : {old_image, new_image, second_image})
      for (const ElementChain* link = chain; chain && link; link = link->Next)
        if (const uint16_t* e = LinkElement(link)) words += static_cast<size_t>(ElementLength(e));
    ReserveFor(j.Store, start + words, 1024);
    // Offset has 32 bits, so a larger start is handled like a failed allocation.
    if (start > UINT32_MAX) throw std::bad_alloc();
    slot.Offset = static_cast<uint32_t>(start);
    PutNumber(j.Store, static_cast<uint32_t>(std::max(node->Handle, 0)));
    if (has_old) PutImage(j.Store, old_position, old_image);
    if (has_new) PutImage(j.Store, new_position, new_image);
    if (two) PutImage(j.Store, second_position, second_image);
    if (took_new) PutAppend(j.Store, new_append);
    if (took_second) PutAppend(j.Store, second_append);
    j.Records.push_back(slot);
  } catch (const std::bad_alloc&) {
    // No memory for the record: the change stands, and what the journal held before stays.
    j.Store.resize(start);
    return;
  }
  if (kind == kUndoDrop) ResetElementIndexes(instance);
  // Counted only once the record is complete; the early returns above leave the count as it was.
  ++j.UndoCount;
}

// For a drawing the positions hold the document's state numbers and the images are null.
// ApplyUndoRecord and ReapplyUndoRecord hand these numbers to the document instead of writing
// elements.
void AddDrawingUndoRecord(int instance, AttachedFileNode* node, int32_t old_state, int32_t new_state, int kind) {
  if (!node || !node->Dwg) return;
  if (kind == kUndoNewElements) old_state = -1;
  if (kind == kUndoDelete) new_state = -1;
  g_drawing_record = true;
  AddUndoRecord(instance, node, old_state, nullptr, new_state, nullptr, -1, nullptr, kind);
  g_drawing_record = false;
}

// Puts the old side of one record back and returns 0 when it was written. The slot is passed by
// reference because UndoAppend notes in it how the append was taken back. The caller moves the
// counts.
int ApplyUndoRecord(int instance, UndoRecord& slot) {
  int rc = 0;
  const UndoRecordData record = Decode(slot);
  AttachedFileNode* node = BeginStep(instance, record, &rc);
  if (!node) return rc;
  if (node->Dwg) return node->Dwg->UndoDrawingStep(record.Kind, record.OldPosition, record.NewPosition, true);
  RecordChains c(record, node);
  switch (record.Kind) {
    case kUndoNewElements:
      EraseElementInViews(&c.new_image);
      rc = UndoAppend(slot, record, node);
      break;
    case kUndoModify:
    case kUndoDrop:
      EraseElementInViews(&c.new_image);
      DrawElementNormal(&c.old_image);
      rc = Rewrite(record, node, record.OldPosition, c.old_image, kRewriteInPlace);
      break;
    case kUndoReplace:
    case kUndoReplaceByTwo:
      EraseElementInViews(&c.new_image);
      if (record.Kind == kUndoReplaceByTwo) EraseElementInViews(&c.second_image);
      DrawElementNormal(&c.old_image);
      // The old element comes back before the new one goes, so if this write fails the replacement
      // is still in the file.
      rc = Rewrite(record, node, record.OldPosition, c.old_image, kRewriteInPlace);
      if (rc == 0) rc = UndoAppend(slot, record, node);
      break;
    case kUndoDelete:
      DrawElementNormal(&c.old_image);
      // Rewriting the old image over its place is what revives it, since the delete only marked
      // the element.
      rc = Rewrite(record, node, record.OldPosition, c.old_image, kRewriteInPlace);
      break;
    default:
      return kNoValidCurrentElement;
  }
  ResetElementIndexes(instance);
  return rc;
}

// The counterpart of ApplyUndoRecord: writes the new side of a record again, from the same images.
int ReapplyUndoRecord(int instance, UndoRecord& slot) {
  int rc = 0;
  const UndoRecordData record = Decode(slot);
  AttachedFileNode* node = BeginStep(instance, record, &rc);
  if (!node) return rc;
  if (node->Dwg) return node->Dwg->UndoDrawingStep(record.Kind, record.OldPosition, record.NewPosition, false);
  RecordChains c(record, node);
  switch (record.Kind) {
    case kUndoNewElements:
      DrawElementNormal(&c.new_image);
      rc = RedoAppend(slot, record, node, record.NewPosition, c.new_image);
      break;
    case kUndoModify:
    case kUndoDrop:
      EraseElementInViews(&c.old_image);
      DrawElementNormal(&c.new_image);
      rc = Rewrite(record, node, record.NewPosition, c.new_image, kRewriteInPlace);
      break;
    case kUndoReplace:
    case kUndoReplaceByTwo:
      EraseElementInViews(&c.old_image);
      DrawElementNormal(&c.new_image);
      if (record.Kind == kUndoReplaceByTwo) DrawElementNormal(&c.second_image);
      rc = RedoAppend(slot, record, node, record.NewPosition, c.new_image);
      if (rc == 0 && record.Kind == kUndoReplaceByTwo)
        rc = RedoAppend(slot, record, node, record.SecondNewPosition, c.second_image);
      // The old element is deleted last and only when every new piece is written, so a failed
      // append does not lose it.
      if (rc == 0) rc = DeleteOld(record, node, c.old_image);
      break;
    case kUndoDelete:
      EraseElementInViews(&c.old_image);
      rc = DeleteOld(record, node, c.old_image);
      break;
    default:
      return kNoValidCurrentElement;
  }
  // Cleared only on success, so that a redo that failed can be tried again in place. The next undo
  // decides afresh whether to cut or to mark.
  if (rc == 0) slot.UndoneAsDelete = 0;
  ResetElementIndexes(instance);
  return rc;
}

void UndoLastChange(int instance) {
  if (UndoOff(instance)) return;
  UndoJournal& j = Journal();
  if (j.UndoCount == 0) {
    HostShowMessage(instance, LoadResourceString(kStrNothingToUndo));
    return;
  }
  for (;;) {
    // Lowering the border first makes UndoCount the index of the record to undo: with 3 undoable
    // records it becomes 2, and Records[2] is the newest.
    --j.UndoCount;
    ++j.RedoCount;
    UndoRecord& record = j.Records[static_cast<size_t>(j.UndoCount)];
    const int32_t group = record.Group;
    // A write that failed leaves the record where it was: the counts go back.
    if (ApplyUndoRecord(instance, record) != 0) {
      ++j.UndoCount;
      --j.RedoCount;
      break;
    }
    // Goes on while the next older record has the same group number; 0 never joins records
    // together.
    if (group == 0 || j.UndoCount == 0 ||
        j.Records[static_cast<size_t>(j.UndoCount - 1)].Group != group)
      break;
  }
  RefreshAfterSteps(instance);
  ResetElementIndexes(instance);
}

void RedoLastChange(int instance) {
  if (UndoOff(instance)) return;
  RefreshAfterSteps(instance);
  UndoJournal& j = Journal();
  if (j.RedoCount == 0) {
    HostShowMessage(instance, LoadResourceString(kStrNothingToRedo));
    return;
  }
  for (;;) {
    // The record at the border is the one undone last, so redo replays changes in their original
    // order. The counts move only after success, so a failure needs nothing put back.
    UndoRecord& record = j.Records[static_cast<size_t>(j.UndoCount)];
    const int32_t group = record.Group;
    if (ReapplyUndoRecord(instance, record) != 0) break;
    ++j.UndoCount;
    --j.RedoCount;
    if (group == 0 || j.RedoCount == 0 ||
        j.Records[static_cast<size_t>(j.UndoCount)].Group != group)
      break;
  }
}

// Capacity, budget and the allocated state stay, so recording can go on at once. Marks taken from
// GetUndoCount before this no longer apply, as the count restarts at 0.
void ClearUndoJournal(int) {
  UndoJournal& j = Journal();
  j.Records.clear();
  j.Store.clear();
  j.Front = 0;
  j.UndoCount = j.RedoCount = j.GroupOpen = j.GroupCounter = 0;
  j.Dropped = 0;
}

// Counts the records dropped for room as well: 10 dropped and 5 undoable give 15.
int GetUndoCount() { return Journal().Dropped + Journal().UndoCount; }

int UndoBackToCount(int instance, int mark) {
  const UndoJournal& j = Journal();
  const int count = GetUndoCount();
  if (mark == count) return 0;
  // A mark ahead of the count or among the dropped records cannot be reached. With 10 dropped and
  // 5 undoable, 10 to 14 can be undone to, 15 is already there and 8 is refused.
  if (mark < 0 || mark >= count || mark < j.Dropped) return kUndoBadMark;
  // Each step takes a whole group back, so the journal may end below the mark; it stops once it
  // is there, and when a step could not be taken.
  while (GetUndoCount() > mark) {
    const int before = j.UndoCount;
    UndoLastChange(instance);
    // UndoLastChange returns no result, so an unchanged count is the sign that it could not go on,
    // for example with undo switched off. Without this test the loop would not end.
    if (j.UndoCount == before) break;
  }
  return 0;
}

void BeginUndoGroup() {
  UndoJournal& j = Journal();
  // A new number for each group keeps two groups made one after the other from being undone as
  // one. Groups do not nest: a second begin starts another group, and one end closes it.
  ++j.GroupCounter;
  j.GroupOpen = 1;
}

void EndUndoGroup() { Journal().GroupOpen = 0; }

void ForgetUndoRecordsOfInstance(int instance) {
  KeepRecords([&](const UndoRecord& r) { return r.Instance != instance; });
}

void ForgetUndoRecordsOfFile(const FileBlock* file) {
  if (!file) return;
  KeepRecords([&](const UndoRecord& r) {
    // A record whose node can no longer be found is dropped too, whichever file it belonged to,
    // since it could not be undone.
    const AttachedFileNode* node = RecordNode(r.Instance, FileIdOf(r));
    return node && node->File != file;
  });
}

const UndoJournal& GetUndoJournal() { return Journal(); }
// Takes effect the next time MakeRoom finds the slots full; nothing is dropped here.
void SetUndoBudget(size_t bytes) { Journal().Budget = bytes; }

}  // namespace krt
