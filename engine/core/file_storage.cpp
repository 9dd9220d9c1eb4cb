/*
 * Switches one open file's data between window reads, an owned copy, lent data and a mapped view.
 * The variant holds plain buffer pointers that it does not free itself, so each change of state
 * must free, unmap or carry over what was held before. Lent bytes are merely dropped, as they
 * belong to the caller.
 */
#include "engine/core/file_storage.h"

#include <algorithm>

#include "engine/core/system_layer.h"

namespace krt {

// The length is clamped to the bytes held, and an odd last byte is dropped: length 101 gives 50
// words, a negative length gives none.
std::span<const uint16_t> FileStorage::Words(int32_t file_length) const {
  if (!copy_loaded()) return {};
  int64_t held = 0;
  const uint8_t* bytes = HeldBytes(&held);
  if (!bytes) return {};
  int64_t present = std::clamp<int64_t>(file_length, 0, held);
  return {reinterpret_cast<const uint16_t*>(bytes), static_cast<size_t>(present / 2)};
}

CopyBuffer* FileStorage::OwnBuffer() {
  if (auto* w = std::get_if<ReadWindow>(&state_)) return &w->kept;
  if (auto* c = std::get_if<OwnedCopy>(&state_)) return &c->buffer;
  return nullptr;
}

bool FileStorage::memory_only() const {
  if (auto* c = std::get_if<OwnedCopy>(&state_)) return c->memory_only;
  return !Holds<ReadWindow>();
}

void FileStorage::UseMemoryCopy(bool memory_only) {
  if (auto* w = std::get_if<ReadWindow>(&state_)) {
    // The kept buffer still has an earlier file's bytes, so it enters as not loaded.
    state_ = OwnedCopy{w->kept, false, memory_only};
  } else if (auto* c = std::get_if<OwnedCopy>(&state_)) {
    c->memory_only = c->memory_only || memory_only;
  }
}

void FileStorage::UseWindowReads() {
  auto* c = std::get_if<OwnedCopy>(&state_);
  if (c && !c->loaded) state_ = ReadWindow{c->buffer};
}

void FileStorage::SetCopyLoaded(bool loaded) {
  if (auto* c = std::get_if<OwnedCopy>(&state_)) c->loaded = loaded;
}

void FileStorage::AdoptBuffer(CopyBuffer buffer) {
  if (CopyBuffer* own = OwnBuffer()) {
    // The same allocation may come back with a new capacity; freeing it then would leave the copy
    // dangling.
    if (own->bytes != buffer.bytes) FreeMemory(own->bytes);
    *own = buffer;
    return;
  }
  if (auto* m = std::get_if<MappedFile>(&state_)) platform::UnmapFile(&m->view);
  state_ = OwnedCopy{buffer, true, true};
}

void FileStorage::Borrow(const void* data, int32_t length) {
  Release();
  state_ = BorrowedData{static_cast<const uint8_t*>(data), length};
}

void FileStorage::Map(const platform::MappedView& view) {
  Release();
  state_ = MappedFile{view};
}

void FileStorage::ForgetBorrowed() {
  if (Holds<BorrowedData>()) state_ = ReadWindow{};
}

void FileStorage::KeepBufferOnly() {
  const CopyBuffer* own = OwnBuffer();
  // Taken by value, because own points into the variant that is overwritten below.
  CopyBuffer kept = own ? *own : CopyBuffer{};
  if (!own) Release();
  state_ = ReadWindow{kept};
}

void FileStorage::DropFileContent() {
  if (auto* m = std::get_if<MappedFile>(&state_)) {
    platform::UnmapFile(&m->view);
    state_ = OwnedCopy{{}, false, true};
  } else if (auto* c = std::get_if<OwnedCopy>(&state_)) {
    // A disk copy can be read again from its file; a memory-only one cannot, so its buffer
    // survives.
    if (!c->memory_only) {
      FreeMemory(c->buffer.bytes);
      c->buffer = {};
    }
    c->loaded = false;
  } else if (auto* w = std::get_if<ReadWindow>(&state_)) {
    FreeMemory(w->kept.bytes);
    w->kept = {};
  }
}

void FileStorage::Release() {
  if (CopyBuffer* own = OwnBuffer()) FreeMemory(own->bytes);
  if (auto* m = std::get_if<MappedFile>(&state_)) platform::UnmapFile(&m->view);
  state_ = ReadWindow{};
}

}  // namespace krt
