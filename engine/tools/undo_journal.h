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

// An element with its components as the record keeps it: the words one element after another,
// no bigger than they are.
struct UndoImage {
  std::vector<uint16_t> Words;
  int32_t Count = 0;   // elements held
  uint16_t Flags = 0;  // the chain's flags (its file kind)
};

struct UndoRecord {
  int32_t Instance = 0;
  int32_t Kind = 0;
  UndoImage OldImage, NewImage, SecondNewImage;
  // The attached file by the id its node was given, checked on the way back in: a node freed
  // or taken for another file since is never written through.
  int32_t FileId = 0;
  int32_t OldPosition = -1, NewPosition = -1, SecondNewPosition = -1;
  int32_t Group = 0;
  // What the appends of the new and the second new image overwrote (kinds 1, 3 and 5).
  AppendedBytes NewAppend, SecondAppend;
  // 1 when an undo found the file's end moved and marked the appended element deleted.
  int32_t UndoneAsDelete = 0;
  size_t HeldBytes() const;
};

inline constexpr size_t kDefaultUndoBudget = size_t{256} << 20;

struct UndoJournal {
  std::vector<UndoRecord> Records;  // the slots; their number is the capacity
  int32_t Capacity = 0;
  int32_t UndoCount = 0;
  int32_t RedoCount = 0;
  int32_t GroupOpen = 0;
  int32_t GroupCounter = 0;
  bool Allocated = false;
  // Records dropped from the bottom since the last clear: marks count them, so a mark stays
  // where it was set.
  int32_t Dropped = 0;
  // Bytes of images the slots hold, and how far growth may take them.
  size_t ImageBytes = 0;
  size_t Budget = kDefaultUndoBudget;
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
