// A downloaded file or a server package held in memory, whose entries are served as files.
#pragma once

#include <cstdint>

#include "engine/core/system_layer.h"

namespace krt {

class StreamStore {
 public:
  // The handle of the entry of that name, -1 when the store holds none.
  FileHandle OpenStream(const char* name);
  // The first entry whose package kind is kind, -1 when none.
  FileHandle OpenStreamByKind(int kind);
  int32_t ReadStream(void* buffer, int32_t size, int32_t count, FileHandle h);
  // 0 when moved, 1 when the handle names no entry.
  int SeekStream(FileHandle h, int32_t offset, int origin);
  int32_t GetStreamSize(FileHandle h);
  // 0, or -1 for a handle that names no entry.
  int RewindStream(FileHandle h);
  char* ReadStreamLine(char* buffer, int size, FileHandle h);
};

}  // namespace krt
