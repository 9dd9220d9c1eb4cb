/*
 * Routes file calls by the handle's number alone: the null device, an entry of an instance's
 * stream store, or otherwise a disk file of the platform layer. A stream handle encodes its slot
 * and entry, so the store is looked up afresh on each call and nothing is kept open for it.
 * Opening through an instance asks its store first and turns to the disk when the store has no
 * match. Text files take the same path, through a small object that remembers which side serves
 * them.
 */
#include "engine/core/system_layer.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/tools/content_trust.h"
#include "platform/system/files.h"

namespace krt {

// Each slot owns a block of 100 numbers. Slot 3, entry 7 becomes 8889 + 300 + 7 = 9196; slot 12,
// entry 5 becomes 2000000000 + 1200 + 5 = 2000001205. The limit of 99 entries keeps a handle from
// running into the next slot's block.
FileHandle MakeStreamHandle(int slot, int entry) {
  if (slot < 0 || slot >= kInstanceSlots || entry < 1 || entry > kMaxStreamEntries)
    return kInvalidHandle;
  if (slot <= kLastCompactStreamSlot) return kReservedHandle + 100 * slot + entry;
  return kExtendedStreamBase + 100 * slot + entry;
}

bool IsStreamHandle(FileHandle h) {
  if (h >= kFirstStreamHandle && h <= kLastStreamHandle) return true;
  return h > kExtendedStreamBase + 100 * kLastCompactStreamSlot &&
         h < kExtendedStreamBase + 100 * kInstanceSlots;
}

int GetStreamHandleSlot(FileHandle h) {
  if (h >= kFirstStreamHandle && h <= kLastStreamHandle) return (h - kReservedHandle) / 100;
  if (IsStreamHandle(h)) return (h - kExtendedStreamBase) / 100;
  return -1;
}

// Undoes MakeStreamHandle once the slot has told which base applies: 9196 is in slot 3, so its
// entry is 9196 - 8889 - 300 = 7.
int GetStreamHandleEntry(FileHandle h) {
  int slot = GetStreamHandleSlot(h);
  if (slot < 0) return 0;
  FileHandle base = slot <= kLastCompactStreamSlot ? kReservedHandle : kExtendedStreamBase;
  return h - base - 100 * slot;
}

namespace {

// The store that serves a stream handle, or null (no instance, no store).
StreamStore* StoreOf(FileHandle h, InstanceRecord** record = nullptr) {
  InstanceRecord* r = GetInstanceRecord(GetStreamHandleSlot(h));
  // Handed out even when the slot is free, so that CloseFileHandle can tell a free instance from a
  // live one without a store.
  if (record) *record = r;
  return r && r->State != kInstanceFree ? r->Streams : nullptr;
}

StreamStore* StoreOfInstance(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r && r->State != kInstanceFree ? r->Streams : nullptr;
}

}  // namespace

// A request for 0 bytes takes 1, since malloc(0) may return null and would look like a failure.
void* AllocateMemory(size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void* AllocateZeroedMemory(size_t count, size_t size) {
  return std::calloc(count ? count : 1, size ? size : 1);
}

void FreeMemory(void* block) { std::free(block); }

// Every file the engine creates passes the write layer's trust gate first.
bool MayCreate(const char* path) {
  return path && MayWriteFile(Engine().core.current_instance, path, "creating");
}

FileHandle CreateNewFile(const char* path) {
  if (!MayCreate(path)) return kInvalidHandle;
  return platform::OpenFile(path, platform::OpenMode::kCreateReadWrite);
}

FileHandle CreateExclusiveFile(const char* path) {
  if (!MayCreate(path)) return kInvalidHandle;
  return platform::OpenFile(path, platform::OpenMode::kCreateExclusive);
}

FileHandle OpenFileForUpdate(const char* path) {
  return platform::OpenFile(path, platform::OpenMode::kReadWrite);
}

FileHandle OpenFileForRead(const char* path) {
  return platform::OpenFile(path, platform::OpenMode::kRead);
}

FileHandle OpenInstanceFileForRead(int instance, const char* path) {
  if (StreamStore* store = StoreOfInstance(instance)) {
    FileHandle h = store->OpenStream(path);
    if (h != kInvalidHandle) return h;
  }
  return OpenFileForRead(path);
}

FileHandle OpenInstanceFileByKind(int instance, const char* path, int kind) {
  if (StreamStore* store = StoreOfInstance(instance)) {
    // The store is searched by kind alone; the path serves only the disk fallback.
    FileHandle h = store->OpenStreamByKind(kind);
    if (h != kInvalidHandle) return h;
  }
  return OpenFileForRead(path);
}

int32_t ReadFileBytes(FileHandle h, void* buffer, int32_t count) {
  if (h == kNullDeviceHandle) return count;
  if (IsStreamHandle(h)) {
    StreamStore* store = StoreOf(h);
    return store ? store->ReadStream(buffer, 1, count, h) : 0;
  }
  if (count <= 0) return 0;
  int64_t n = platform::ReadFile(h, buffer, static_cast<size_t>(count));
  // A failed read gives 0, just as the end of the file does.
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int32_t WriteFileBytes(FileHandle h, const void* buffer, int32_t count) {
  if (h == kNullDeviceHandle) return count;
  if (IsStreamHandle(h) || count < 0) return -1;
  int64_t n = platform::WriteFile(h, buffer, static_cast<size_t>(count));
  return n < 0 ? -1 : static_cast<int32_t>(n);
}

int TruncateFileHandle(FileHandle h, int32_t length) {
  if (h == kNullDeviceHandle) return 0;
  if (IsStreamHandle(h) || length < 0) return -1;
  return platform::TruncateFile(h, length) ? 0 : -1;
}

// What the result means depends on the handle: a disk file yields its new position or -1, a stream
// entry SeekStream's 0 for moved or 1 for not moved, and the null device echoes the offset.
int32_t SetFilePosition(FileHandle h, int32_t offset, int origin) {
  if (h == kNullDeviceHandle) return offset;
  if (IsStreamHandle(h)) {
    StreamStore* store = StoreOf(h);
    return store ? store->SeekStream(h, offset, origin) : 1;
  }
  int64_t pos = platform::SeekFile(h, offset, origin);
  return pos < 0 || pos > INT32_MAX ? -1 : static_cast<int32_t>(pos);
}

int32_t GetFileLength(FileHandle h) {
  if (IsStreamHandle(h)) {
    StreamStore* store = StoreOf(h);
    return store ? store->GetStreamSize(h) : 0;
  }
  int64_t size = platform::FileSize(h);
  return size < 0 || size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

int QueryFileLength(FileHandle h, int32_t* length) {
  if (h == 0) return -1;
  if (IsStreamHandle(h)) {
    *length = GetFileLength(h);
    return 0;
  }
  int64_t size = platform::FileSize(h);
  if (size < 0 || size > INT32_MAX) return -1;
  *length = static_cast<int32_t>(size);
  return 0;
}

// A closed disk file gives 1 and a failed close 0, while 0 is the good result for a stream entry.
int CloseFileHandle(FileHandle h) {
  if (IsStreamHandle(h)) {
    InstanceRecord* record = nullptr;
    StreamStore* store = StoreOf(h, &record);
    if (!record || record->State == kInstanceFree) return -1;
    // Nothing is released here: the read position shared by the entry's handles goes back to the
    // start, so the next opener reads from the first byte, and any other reader of the entry is
    // moved too.
    return store ? store->RewindStream(h) : 0;
  }
  if (h == kReservedHandle) return -1;
  if (h == kNullDeviceHandle) return 0;
  return platform::CloseFile(h) ? 1 : 0;
}

// One member is in use at a time: a non-null file means the disk, otherwise stream holds the store
// entry's handle.
struct TextFile {
  FileHandle stream = kInvalidHandle;
  std::FILE* file = nullptr;
};

TextFile* OpenTextFile(int instance, const char* path, const char* mode) {
  if (StreamStore* store = StoreOfInstance(instance)) {
    FileHandle h = store->OpenStream(path);
    if (h != kInvalidHandle) return new TextFile{h, nullptr};
  }
  std::FILE* f = std::fopen(platform::NormalizeSeparators(path).c_str(), mode);
  return f ? new TextFile{kInvalidHandle, f} : nullptr;
}

char* ReadTextLine(char* buffer, int size, TextFile* file) {
  if (!file || size <= 0) return nullptr;
  if (file->file) return std::fgets(buffer, size, file->file);
  StreamStore* store = StoreOf(file->stream);
  return store ? store->ReadStreamLine(buffer, size, file->stream) : nullptr;
}

void CloseTextFile(TextFile* file) {
  if (!file) return;
  if (file->file) {
    std::fclose(file->file);
  } else if (StreamStore* store = StoreOf(file->stream)) {
    store->RewindStream(file->stream);
  }
  delete file;
}

}  // namespace krt
