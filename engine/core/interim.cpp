// Services of the core that later work fills in.
#include "engine/core/stream_store.h"

namespace krt {

// No store can be loaded yet, so every store is empty: no entry is found by name.
FileHandle StreamStore::OpenStream(const char*) { return kInvalidHandle; }
// An empty store has no entry of any kind.
FileHandle StreamStore::OpenStreamByKind(int) { return kInvalidHandle; }
// No entry to read: nothing is copied.
int32_t StreamStore::ReadStream(void*, int32_t, int32_t, FileHandle) { return 0; }
// The handle names no entry.
int StreamStore::SeekStream(FileHandle, int32_t, int) { return 1; }
// The handle names no entry.
int32_t StreamStore::GetStreamSize(FileHandle) { return 0; }
// The handle names no entry.
int StreamStore::RewindStream(FileHandle) { return -1; }
// No entry to read lines from.
char* StreamStore::ReadStreamLine(char*, int, FileHandle) { return nullptr; }

}  // namespace krt
