/*
 * Turns a word position in a design file into a pointer to the element's words, taken from a
 * loaded whole-file copy, from words already in memory, or from the record's window filled from
 * disk. ReadElementAtWord picks the source and checks bounds; LoadElementView adds the length, and
 * ElementScan copies what the next window read would overwrite. Seeks and reads share the record's
 * Position or the handle's own position, so the seek comes first. The remaining code loads whole
 * files, strokes one element through the process-wide examined buffer, decodes header fields and
 * keeps the engine-wide mask of locatable types.
 */
#include "engine/core/element_access.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/core/dgn_format.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/string_table.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"

namespace krt {
namespace {

// Kinds whose data is never read through a whole-file copy of their words.
bool ReadsOutsideMemory(int kind) {
  switch (kind) {
    case kKindPcx: case kKindIngrTiledSub2: case kKindBmp: case kKindIngrType2:
    case kKindJpeg: case kKindTiff: case kKindDwg: case kKindV8_2d: case kKindV8_3d:
      return true;
    default:
      return false;
  }
}

int MoveHandle(FileBlock* r, int32_t byte_offset) {
  EnsureFileHandle(r);
  if (r->Handle == kInvalidHandle) {
    char text[64];
    std::snprintf(text, sizeof text, "invalid handle %d on seekfile", r->Handle);
    HostShowMessage(r->Owner, text);
    return kInvalidFileHandle;
  }
  // A handle of 0 skips the seek and still gives 0, so success does not prove that a file position
  // moved.
  if (r->Handle != 0) SetFilePosition(r->Handle, byte_offset, 0);
  return 0;
}

void SetStatus(int* status, int value) {
  if (status) *status = value;
}

}  // namespace

// In memory mode this only stores the offset without checking it; the bounds are tested by the
// read that follows.
int seekfile(FileBlock* r, int32_t byte_offset) {
  if (!r) return kNoFileBlock;
  if (r->MemoryMode()) {
    r->Position = byte_offset;
    return 0;
  }
  return MoveHandle(r, byte_offset);
}

// Unlike seekfile, this moves both Position and the handle whatever the record's mode, and makes
// the record the current one.
int SeekOpenFileOnDisk(FileBlock* r, int32_t byte_offset) {
  if (!r) return kNoFileBlock;
  SetCurrentFileBlock(r);
  r->Position = byte_offset;
  return MoveHandle(r, byte_offset);
}

namespace {

// A read of a loaded copy: a pointer into it, or null past its end. Asked before anything else,
// since nearly every element read lands here.
const uint8_t* ReadLoadedCopy(FileBlock* r, const FileStorage::OwnedCopy& copy, int32_t size) {
  // The sum is taken in 64 bits so that a Position near the 32-bit limit cannot wrap. The bound is
  // the buffer's capacity, not the file's length: a 1000-byte file loaded through
  // AllocateMemoryCopy has 151000 bytes, so a fixed-size read at byte 900 still succeeds and runs
  // into the zeroed margin.
  const uint8_t* held = copy.buffer.bytes;
  if (!held || r->Position < 0 || int64_t{r->Position} + size > copy.buffer.capacity)
    return nullptr;
  const uint8_t* p = held + r->Position;
  r->Position += size;
  return p;
}

}  // namespace

// Callers must use the returned pointer, not their buffer: the buffer is filled only by the disk
// read, while the other paths point straight into memory.
const uint8_t* ReadAtFilePosition(FileBlock* r, uint8_t* buffer, int32_t size) {
  if (const FileStorage::OwnedCopy* copy = r->storage.LoadedCopy())
    return ReadLoadedCopy(r, *copy, size);
  if (!r->CopyLoaded() && ReadsOutsideMemory(r->Kind)) r->storage.UseWindowReads();
  if (!r->MemoryMode()) {
    if (ReadFileBytes(r->Handle, buffer, size) <= 0) return nullptr;
    return buffer;
  }
  EnsureCopyLoaded(r);
  // Without a copy there is nothing to point into; past its end neither.
  int64_t limit = 0;
  const uint8_t* held = r->storage.HeldBytes(&limit);
  if (!held || r->Position < 0 || int64_t{r->Position} + size > limit) return nullptr;
  const uint8_t* p = held + r->Position;
  r->Position += size;
  return p;
}

const uint16_t* ReadElementAtWord(int position, FileBlock* r, int* status) {
  if (position == kDwgEntityPosition) {
    SetStatus(status, kNoElementAtPosition);
    return nullptr;
  }
  if (!r) {
    SetStatus(status, kNoFileBlock);
    return nullptr;
  }
  // Length is in bytes and a word has two; an odd last byte is dropped, so 1001 bytes give
  // positions 0 to 499.
  int64_t file_words = r->Length / 2;
  if (position < 0 || position >= file_words) {
    SetStatus(status, kNoElementAtPosition);
    return nullptr;
  }
  const uint16_t* element;
  if (const FileStorage::OwnedCopy* copy = r->storage.LoadedCopy()) {
    // What seekfile and ReadAtFilePosition do for a loaded copy, without asking again.
    r->Position = position * 2;
    element = reinterpret_cast<const uint16_t*>(ReadLoadedCopy(r, *copy, kWindowBytes));
    if (!element) {
      SetStatus(status, kNoElementAtPosition);
      return nullptr;
    }
  } else if (const uint16_t* words = r->Words()) {
    element = words + position;
  } else {
    // The position is already known to be below Length / 2, so doubling it stays inside the file.
    if (int rc = seekfile(r, position * 2); rc != 0) {
      SetStatus(status, rc);
      return nullptr;
    }
    element = reinterpret_cast<const uint16_t*>(ReadAtFilePosition(r, r->Window, kWindowBytes));
    if (!element) {
      SetStatus(status, kNoElementAtPosition);
      return nullptr;
    }
  }
  // Tested before the length check because the end word has no count of following words to test.
  if (element[0] == kEndWord) {
    SetStatus(status, kReadEndWord);
    return element;
  }
  // One word alone cannot hold a header; an element must end inside the file.
  if (position + 1 >= file_words || position + 2 + int64_t{element[1]} > file_words) {
    // The second word counts the words after the first two. In a 500-word file an element at 490
    // may have 8 there (490 + 2 + 8 = 500); with 9 it is refused.
    SetStatus(status, kElementLength);
    return nullptr;
  }
  SetStatus(status, kReadElement);
  return element;
}

ElementView LoadElementView(int position, FileBlock* r, int* status) {
  int read = kReadElement;
  const uint16_t* e = ReadElementAtWord(position, r, &read);
  SetStatus(status, read);
  if (!e) return {};
  if (read == kReadEndWord) return {e, 1};
  return {e, ElementLength(e)};
}

ElementView ElementScan::Load(int position, int* status) {
  ElementView view = LoadElementView(position, record_, status);
  // Asked after the load, because that read may itself have brought in the whole-file copy, whose
  // words stay put.
  if (!view || !record_ || record_->Words() || record_->CopyLoaded()) return view;
  // Read through the window: only the window's words are present, and the next read moves them.
  if (used_ == copies_.size()) copies_.emplace_back();
  // Growing a deque at its end leaves its existing arrays in place, so views handed out earlier in
  // the scan stay valid until Restart lets their arrays be reused.
  uint16_t* copy = copies_[used_++].data();
  int present = std::min(view.length, kMaxElementWords);
  std::copy_n(view.words, present, copy);
  return {copy, present};
}

// The result is 0 in every case; a null record, a negative position or a failed read shows only as
// a destination full of zeros.
int ReadElementWindowCopy(int position, FileBlock* r, uint8_t* destination) {
  std::memset(destination, 0, kWindowBytes);
  if (!r || position < 0) return 0;
  int64_t offset = int64_t{position} * 2;
  int64_t available = std::clamp<int64_t>(r->Length - offset, 0, kWindowBytes);
  if (const uint16_t* words = r->Words()) {
    std::memcpy(destination, reinterpret_cast<const uint8_t*>(words) + offset,
                static_cast<size_t>(available));
    return 0;
  }
  if (seekfile(r, static_cast<int32_t>(offset)) != 0) return 0;
  const uint8_t* p = ReadAtFilePosition(r, r->Window, kWindowBytes);
  // Only the bytes that belong to the file are copied, so neither the copy's margin nor leftovers
  // in the window reach the destination.
  if (p) std::memcpy(destination, p, static_cast<size_t>(available));
  return 0;
}

// Returns the bytes read, which is less than Length when reading stops early, and 0 when the size
// or the memory cannot be had. A work file is not read at all: it gets a buffer for the Length it
// already has.
int32_t LoadFileIntoMemory(FileBlock* r) {
  EnsureFileHandle(r);
  bool work_file = IsWorkFileName(r->Name);
  if (!work_file) {
    // Taken before the read: a change while reading shows as a change at the next write.
    r->Seen = platform::StampOfPath(r->Name);
    int32_t length = 0;
    if (QueryFileLength(r->Handle, &length) != 0) {
      HostShowError(r->Owner, LoadResourceString(kStrCannotGetFileSize));
      return 0;
    }
    r->Length = length;
    SetFilePosition(r->Handle, 0, 0);
  }
  if (AllocateMemoryCopy(r) != 0) return 0;
  if (work_file) return r->Length;
  int32_t total = 0;
  while (total < r->Length) {
    int32_t chunk = std::min(kLoadChunkBytes, r->Length - total);
    int32_t n = ReadFileBytes(r->Handle, r->Copy() + total, chunk);
    // Without this stop, a file that yields fewer bytes than its length would keep the loop
    // running for ever.
    if (n <= 0) break;
    total += n;
  }
  return total;
}

int AllocateMemoryCopy(FileBlock* r) {
  // The margin is a tenth of the file but at least kMinimumCopyMargin: 2000000 bytes get 200000
  // more, while 1000000 bytes get 150000 instead of 100000.
  int64_t margin = r->Length / 10;
  if (margin <= kMinimumCopyMargin) margin = kMinimumCopyMargin;
  // A buffer that is large enough is kept with its contents; it is not zeroed again.
  if (r->Copy() && r->CopyCapacity() >= r->Length) return 0;
  r->storage.AdoptBuffer({});
  // A file near the record's limit cannot have its margin: refused, never a wrapped size.
  int64_t capacity = int64_t{r->Length} + margin;
  // Zeroed, so that the margin never holds stale bytes.
  uint8_t* copy = nullptr;
  if (r->Length >= 0 && capacity <= INT32_MAX)
    copy = static_cast<uint8_t*>(AllocateZeroedMemory(static_cast<size_t>(capacity), 1));
  if (copy) r->storage.AdoptBuffer({copy, static_cast<int32_t>(capacity)});
  if (!copy) {
    char text[kMaxPath + 32];
    std::snprintf(text, sizeof text, "cannot get memory for %s\n", r->Name);
    FatalErrorHook(text, kNoMemoryForCopy);
    return kNoMemoryForCopy;
  }
  return 0;
}

void LoadCopyNow(FileBlock* r) {
  LoadFileIntoMemory(r);
  // Set whatever the load returned, so EnsureCopyLoaded tries only once; with no buffer held,
  // later reads answer null.
  r->storage.SetCopyLoaded(true);
}

uint16_t* ExaminedElement() { return Engine().core.examined.data(); }

// A null element leaves the buffer as it was, and a shorter element leaves the tail of the
// previous one behind it, so readers must go by the element's own length.
void CopyToElementBuffer(const uint16_t* element) {
  if (!element) return;
  size_t words = element[0] == kEndWord
                     ? 1
                     : std::min<size_t>(size_t{element[1]} + 2, kExaminedElementWords);
  std::memcpy(ExaminedElement(), element, words * 2);
}

int StrokeElementAtWord(int instance, int position, FileBlock* r, int whole_complex, int* type,
                        PointList* points, int* result) {
  int ignored_type = 0, ignored_result = 0;
  if (!type) type = &ignored_type;
  if (!result) result = &ignored_result;
  *type = 0;
  if (points) points->Clear();
  if (!r) return 1;
  int status = 0;
  const uint16_t* e = ReadElementAtWord(position, r, &status);
  // The end word comes back as a non-null pointer with a status that is no error code, so it is
  // reported as kNoElementAtPosition.
  if (!e || status != kReadElement) {
    *result = e ? kNoElementAtPosition : status;
    return 1;
  }
  CopyToElementBuffer(e);
  const uint16_t* examined = ExaminedElement();
  *type = examined[0] >> 8;
  // Without a list the caller only wants the type, which is already set.
  if (!points) {
    *result = 1;
    return 0;
  }
  if (whole_complex) {
    *result = StrokeComplexElement(instance, r, position, points);
    return 0;
  }
  // The examined copy is stroked: a read-window pointer may be moved by the stroker's own reads.
  if (r->Kind == kKindDgn3d) {
    StrokeElement3d(instance, examined, points, 0, 0);
  } else {
    StrokeElement2d(instance, examined, points, 0, 0);
  }
  *result = 1;
  return 0;
}

// Colour is the high byte, weight the next five bits and style the lowest three: 0x0A2B gives
// colour 10, weight 5 and style 3.
void DecodeSymbology(uint16_t symbology, int* colour, int* weight, int* style) {
  *colour = symbology >> 8;
  *weight = (symbology >> 3) & 0x1F;
  *style = symbology & 0x7;
}

void DecodeRangeBlock(double range[6], const uint16_t* element) {
  for (int i = 0; i < 6; ++i)
    range[i] = GetElementRangeValue(element, element_word::kRange + 2 * i);
}

// The type mask is shared by all instances and is filled even when no record is found; only the
// flags belong to the instance. Flags of 0x13 turn the locked switch on, since bit 0x10 is set,
// and are also stored whole.
void SetAllLocateTypes(int instance, int mode_flags) {
  if (InstanceRecord* r = GetInstanceRecord(instance)) {
    r->LocateLockedSwitch = (mode_flags & 0x10) ? 1 : 0;
    r->LocateModeFlags = mode_flags;
  }
  Engine().core.locate_types.fill(1);
  MirrorDwgLocateTypes(instance, kDwgLocateAll, 0);
}

void ClearLocateTypes(int instance) {
  GetInstanceRecord(instance);
  Engine().core.locate_types.fill(0);
  MirrorDwgLocateTypes(instance, kDwgLocateNone, 0);
}

void SetLocateType(int instance, int type) {
  GetInstanceRecord(instance);
  // A type outside the mask changes nothing here but is still passed on to the drawing side.
  if (type >= 0 && type < kLocateTypes) Engine().core.locate_types[static_cast<size_t>(type)] = 1;
  MirrorDwgLocateTypes(instance, kDwgLocateType, type);
}

void SetTextLocateTypes(int instance) {
  // Clearing comes first, so that types 7 and 17 end up as the only ones set.
  ClearLocateTypes(instance);
  auto& mask = Engine().core.locate_types;
  mask[17] = 1;
  mask[7] = 1;
  MirrorDwgLocateTypes(instance, kDwgLocateTexts, 0);
}

// The range test guards the index, so a type outside the mask is simply not locatable.
bool IsLocateType(int type) {
  return type >= 0 && type < kLocateTypes && Engine().core.locate_types[static_cast<size_t>(type)];
}

}  // namespace krt
