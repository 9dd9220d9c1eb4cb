// Where the words of one open file are held: read through the window by position, a whole-file
// copy the record owns, data lent by the caller, or a read-only view of the file mapped in.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "platform/system/files.h"

namespace krt {

// An allocation of the engine's own; capacity is its size in bytes, beyond the file by a margin.
struct CopyBuffer {
  uint8_t* bytes = nullptr;
  int32_t capacity = 0;
};

class FileStorage {
 public:
  // Each read seeks the file and fills the window; a buffer of an earlier file is kept for reuse.
  struct ReadWindow {
    CopyBuffer kept;
  };
  // The whole file read once into memory on first need; memory_only when no file stands behind it.
  struct OwnedCopy {
    CopyBuffer buffer;
    bool loaded = false;
    bool memory_only = false;
  };
  // The caller's data (an entry a stream store owns): read in place, never freed or grown here.
  struct BorrowedData {
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
  };
  struct MappedFile {
    platform::MappedView view;
  };
  using State = std::variant<ReadWindow, OwnedCopy, BorrowedData, MappedFile>;

  const State& state() const { return state_; }
  template <class T>
  bool Holds() const {
    return std::holds_alternative<T>(state_);
  }

  // The words present in memory, no further than the file's length: empty for window reads and for
  // a copy not loaded yet.
  std::span<const uint16_t> Words(int32_t file_length) const;
  // The bytes reads may point into (an owned copy's margin included), and their count. Asked
  // for at every element read, so it is inline.
  const uint8_t* HeldBytes(int64_t* count) const {
    if (auto* c = std::get_if<OwnedCopy>(&state_)) {
      *count = c->buffer.bytes ? c->buffer.capacity : 0;
      return c->buffer.bytes;
    }
    if (auto* m = std::get_if<MappedFile>(&state_)) {
      *count = static_cast<int64_t>(m->view.size);
      return m->view.data;
    }
    if (auto* b = std::get_if<BorrowedData>(&state_)) {
      *count = b->length;
      return b->bytes;
    }
    *count = 0;
    return nullptr;
  }

  // The engine's own buffer, whether kept for reuse or holding the copy; null for lent or mapped data.
  CopyBuffer* OwnBuffer();
  const CopyBuffer* OwnBuffer() const { return const_cast<FileStorage*>(this)->OwnBuffer(); }
  // Data lent or mapped in, read in place; null otherwise.
  const uint16_t* InPlaceWords() const {
    if (auto* m = std::get_if<MappedFile>(&state_))
      return reinterpret_cast<const uint16_t*>(m->view.data);
    if (auto* b = std::get_if<BorrowedData>(&state_))
      return reinterpret_cast<const uint16_t*>(b->bytes);
    return nullptr;
  }

  // The copy every read of a loaded file points into; null otherwise. Asked first at every
  // read, so that reading a loaded copy asks the variant once.
  const OwnedCopy* LoadedCopy() const {
    auto* c = std::get_if<OwnedCopy>(&state_);
    return c && c->loaded ? c : nullptr;
  }

  bool memory_mode() const { return !Holds<ReadWindow>(); }
  bool memory_only() const;
  bool copy_loaded() const {
    if (auto* c = std::get_if<OwnedCopy>(&state_)) return c->loaded;
    return !Holds<ReadWindow>();
  }

  // Reads go through a whole-file copy from now on (a kept buffer is taken for it).
  void UseMemoryCopy(bool memory_only = false);
  // Back to window reads, when the copy was never loaded; lent and mapped data stay.
  void UseWindowReads();
  void SetCopyLoaded(bool loaded);
  // The buffer becomes the record's copy; whatever was held before is freed or unmapped. Lent or
  // mapped data turns into an owned, loaded copy of a file that stays memory-only.
  void AdoptBuffer(CopyBuffer buffer);
  void Borrow(const void* data, int32_t length);
  void Map(const platform::MappedView& view);
  // Lent data is forgotten (its lender may free it); a buffer of the engine's own is kept.
  void ForgetBorrowed();
  // A record taken for a new open: window reads, keeping only a buffer of the engine's own for
  // reuse; lent data is forgotten and a view left mapped is given back.
  void KeepBufferOnly();
  // Neither a view nor a copy of the old file may be read again: mapped and owned disk copies
  // go, a memory-only copy stays (it is the file), and nothing counts as loaded.
  void DropFileContent();
  // Frees what the record owns and gives back a mapped view; window reads with nothing kept.
  void Release();

 private:
  State state_;
};

}  // namespace krt
