// Element words by word position, through the read window or the whole-file memory copy.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "engine/core/dgn_format.h"
#include "engine/core/file_block.h"
#include "engine/core/result_codes.h"

namespace krt {

inline constexpr int kDwgEntityPosition = -2;
inline constexpr int kLoadChunkBytes = 100000;
inline constexpr int kMinimumCopyMargin = 150000;

// What ReadElementAtWord found, when the caller asks: an element that lies wholly inside the
// file, the end word, or kNoElementAtPosition, kElementLength, kNoFileBlock, kInvalidFileHandle.
inline constexpr int kReadElement = 0;
inline constexpr int kReadEndWord = 1;

int seekfile(FileBlock* record, int32_t byte_offset);
int SeekOpenFileOnDisk(FileBlock* record, int32_t byte_offset);
const uint8_t* ReadAtFilePosition(FileBlock* record, uint8_t* buffer, int32_t size);

// The element's first word, or null: position -2 (a DWG entity), a position outside the file,
// and an element whose words to follow reach past the end of the file (status -29).
const uint16_t* ReadElementAtWord(int position, FileBlock* record, int* status = nullptr);
int ReadElementWindowCopy(int position, FileBlock* record, uint8_t* destination);

// The one raw-load step: the element at the position as a view of its words, bounded by what the
// file holds, or an empty view with ReadElementAtWord's status. The end word is a view of one word.
// A view into a read window lasts until the next read through the same record.
ElementView LoadElementView(int position, FileBlock* record, int* status = nullptr);

// The elements one scan reads: views into memory words as they are, and views read through a
// window copied into the scan's own buffer, so that reading a component never moves its header.
class ElementScan {
 public:
  explicit ElementScan(FileBlock* record) : record_(record) {}
  ElementView Load(int position, int* status = nullptr);
  // A new top-level element: the copies of earlier ones may be reused.
  void Restart() { used_ = 0; }

 private:
  FileBlock* record_;
  std::deque<std::array<uint16_t, kMaxElementWords>> copies_;
  size_t used_ = 0;
};

int32_t LoadFileIntoMemory(FileBlock* record);
// Reads the whole file into the record's copy and marks it loaded.
void LoadCopyNow(FileBlock* record);
// A record read through a whole-file copy has it loaded on the first need, once.
inline void EnsureCopyLoaded(FileBlock* record) {
  auto* copy = std::get_if<FileStorage::OwnedCopy>(&record->storage.state());
  if (copy && !copy->loaded) LoadCopyNow(record);
}
int AllocateMemoryCopy(FileBlock* record);

// The process-wide buffer of the element being examined.
uint16_t* ExaminedElement();
void CopyToElementBuffer(const uint16_t* element);

class PointList;
// Reads the element at the position into the examined-element buffer, gives its type and strokes
// it into the emptied list: by the record's kind through the 2D or the 3D stroker, or with
// whole_complex the element with all its components. 0; 1 for a null record or when no element
// lies at the position (the result then says why). The result is the complex stroker's when
// whole_complex is set, else 1.
int StrokeElementAtWord(int instance, int position, FileBlock* record, int whole_complex,
                        int* type, PointList* points, int* result);

void DecodeSymbology(uint16_t symbology, int* colour, int* weight, int* style);
void DecodeRangeBlock(double range[6], const uint16_t* element);

void SetAllLocateTypes(int instance, int mode_flags);
void ClearLocateTypes(int instance);
void SetLocateType(int instance, int type);
void SetTextLocateTypes(int instance);
bool IsLocateType(int type);

}  // namespace krt
