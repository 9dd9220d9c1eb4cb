// The process-wide undo journal: whole element images before and after each change, with their
// word positions, so that undo and redo give the file back as it was, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/appended_bytes.h"

namespace krt {

struct AttachedFileNode;
struct ElementChain;
struct FileBlock;

// An element with its components as a record keeps it: the words one element after another, in
// the journal's store (valid until the journal next changes).
struct UndoImage {
  const uint16_t* Words = nullptr;
  int32_t Size = 0;    // words
  int32_t Count = 0;   // elements held
  uint16_t Flags = 0;  // the chain's flags (its file kind)
  bool Empty() const { return Size == 0; }
};

// A record's slot: what a step reads before it decodes anything, and where the rest lies in the
// journal's store. Records are small next to the images they hold (a line is 54 bytes), so the
// slot keeps only this and the store packs the rest.
struct UndoRecord {
  int32_t Group = 0;
  uint32_t Offset = 0;  // first unit in the store
  uint8_t Kind = 0;
  uint8_t Instance = 0;
  // 1 when an undo found the file's end moved and marked the appended element deleted.
  uint8_t UndoneAsDelete = 0;
  uint8_t Parts = 0;  // which positions, images and appends the store holds
};

// A record decoded: positions and images a kind does not use are -1 and empty.
struct UndoRecordData {
  int32_t Instance = 0;
  int32_t Kind = 0;
  int32_t Group = 0;
  // The attached file by the id its node was given, checked on the way back in: a node freed
  // or taken for another file since is never written through.
  int32_t FileId = 0;
  int32_t OldPosition = -1, NewPosition = -1, SecondNewPosition = -1;
  UndoImage OldImage, NewImage, SecondNewImage;
  // What the appends of the new and the second new image overwrote (kinds 1, 3 and 5).
  AppendedBytes NewAppend, SecondAppend;
};

inline constexpr size_t kDefaultUndoBudget = size_t{256} << 20;

struct UndoJournal {
  std::vector<UndoRecord> Records;  // the records held, undoable first, then redoable
  // Every held record's positions, images and appends, in the order of Records; units before
  // Front belong to records dropped from the bottom and go at the next compaction.
  std::vector<uint16_t> Store;
  size_t Front = 0;
  int32_t Capacity = 0;  // the slots: how many records may be held before the oldest go
  int32_t UndoCount = 0;
  int32_t RedoCount = 0;
  int32_t GroupOpen = 0;
  int32_t GroupCounter = 0;
  bool Allocated = false;
  // Records dropped from the bottom since the last clear: marks count them, so a mark stays
  // where it was set.
  int32_t Dropped = 0;
  // How far the store may grow before the oldest records go.
  size_t Budget = kDefaultUndoBudget;
  // Bytes of images and records the store holds.
  size_t ImageBytes() const { return (Store.size() - Front) * sizeof(uint16_t); }
  // Bytes the journal has taken from the heap.
  size_t HeldBytes() const {
    return Records.capacity() * sizeof(UndoRecord) + Store.capacity() * sizeof(uint16_t);
  }
};

// Kinds of records.
inline constexpr int kUndoNewElements = 1;
inline constexpr int kUndoModify = 2;
inline constexpr int kUndoReplace = 3;
inline constexpr int kUndoDelete = 4;
inline constexpr int kUndoReplaceByTwo = 5;
inline constexpr int kUndoDrop = 6;

inline constexpr int kUndoBadMark = -102;
inline constexpr int kStrNothingToRedo = 21;
inline constexpr int kStrNothingToUndo = 22;
inline constexpr int kDefaultUndoSlots = 64;
inline constexpr int kMaxUndoSlots = 463;

// Once per process (later calls do nothing): the capacity from the UNDONUM text, non-numeric
// 0, negative 64, above 463 463.
void AllocateUndoJournal(const std::string& capacity_text);
void FreeUndoJournal();
// Appends a record of a change already written; positions and images a kind does not use are
// -1 and null.
void AddUndoRecord(int instance, AttachedFileNode* node, int32_t old_position,
                   const ElementChain* old_image, int32_t new_position,
                   const ElementChain* new_image, int32_t second_position,
                   const ElementChain* second_image, int kind);
// A drawing's edit, journaled by the drawing's document: its positions are the ids of the record
// states the document kept before and after the edit (-1 for none). Records of a drawing's node
// made any other way are not kept: its document journals each of its edits once.
void AddDrawingUndoRecord(int instance, AttachedFileNode* node, int32_t old_state, int32_t new_state, int kind);
void UndoLastChange(int instance);
void RedoLastChange(int instance);
// Empties the whole journal, every instance's records included.
void ClearUndoJournal(int instance);
// The mark UndoSetMark gives: the records that can be undone, counting those dropped.
int GetUndoCount();
// 0 at the mark or once undone toward it; kUndoBadMark for a mark negative, not below the count
// or older than the records kept.
int UndoBackToCount(int instance, int mark);
void BeginUndoGroup();
void EndUndoGroup();
// Reverse and re-apply one record; 0, or the write's failure.
int ApplyUndoRecord(int instance, UndoRecord& record);
int ReapplyUndoRecord(int instance, UndoRecord& record);
// The record at the index, decoded; an index past those held gives an empty record.
UndoRecordData ReadUndoRecord(int index);
// Drops every record the instance wrote, or that names the file, so none writes through a
// node or a record that is gone.
void ForgetUndoRecordsOfInstance(int instance);
void ForgetUndoRecordsOfFile(const FileBlock* record);

// The journal as it stands, for readers and tests; the budget is settable for tests.
const UndoJournal& GetUndoJournal();
void SetUndoBudget(size_t bytes);
// A record's image as an element chain (empty when the record holds none).
int ImageToChain(const UndoImage& image, ElementChain* chain);

}  // namespace krt
