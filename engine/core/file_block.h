// The process-wide open-file list: one FileBlock per opened file, shared by name.
#pragma once

#include <bitset>
#include <cstdint>

#include "engine/core/instance_table.h"
#include "engine/core/system_layer.h"
#include "platform/system/files.h"

namespace krt {

class DwgDocument;
struct V8Stream;

inline constexpr int kFileModeReadWrite = 0;
inline constexpr int kFileModeReadOnly = 2;
inline constexpr int kFileModeReadOnlyAlias = 3;
inline constexpr int kFileModeMapped = 22;
inline constexpr int kWindowBufferBytes = 4096;

inline constexpr char kWorkFilePrefix[] = "***===***";
bool IsWorkFileName(const char* name);

struct FileBlock {
  FileBlock* Next = nullptr;
  int32_t InUse = 0;
  int32_t Owner = 0;
  // The instances that opened this record; it is closed when the last of them closes it.
  std::bitset<kInstanceSlots> Users;
  char Name[kMaxPath] = {};
  char Directory[kMaxPath] = {};
  int32_t Kind = 0;
  int32_t Mapped = 0;
  platform::MappedView MappedView;
  FileHandle Handle = 0;
  int16_t Access = 0;
  int32_t KeepOpen = 0;
  int32_t Length = 0;
  int32_t EndWord = 0;
  int32_t ScanLimit = 0;
  int32_t ScanPosition = 0;
  int32_t LastAppended = 0;
  int32_t MemoryOnly = 0;
  int32_t CloseAfterScan = 0;
  int32_t CopyCapacity = 0;
  uint8_t* Copy = nullptr;
  int32_t CopyLoaded = 0;
  int32_t Position = 0;
  int32_t MemoryMode = 0;
  uint8_t* Window = nullptr;
  uint8_t* SecondBuffer = nullptr;
  V8Stream* V8 = nullptr;
  const uint16_t* Words = nullptr;
  DwgDocument* Dwg = nullptr;
  int32_t OwnsWords = 0;
  // Whether the copy is the caller's data (an entry a stream store owns), not to be freed here.
  int32_t CopyBorrowed = 0;
  // Opened to be drawn as a reference of another design.
  int32_t ReferenceFile = 0;
};

int OpenFileByName(int instance, char* name, int mode, int32_t size, int keep);
int OpenFileAndGetRecord(int instance, char* name, int mode, int32_t size, int keep,
                         FileBlock** record);
int OpenFileOverMemory(int instance, char* name, int mode, int32_t size, int keep,
                       FileBlock** record, const void* data);
int MapFile(FileBlock* record);
int EnsureFileHandle(FileBlock* record);
void CloseInstanceFiles(int instance, const char* name, int mode);
void ReleaseOpenFile(FileBlock* record);
void ReleaseFileHandle(FileBlock* record);
void CloseScanHandle(FileBlock* record);
void FreeOpenFileList();
int CloseFileBlockHandle(FileBlock* record);

FileBlock* GetCurrentFileBlock();
void SetCurrentFileBlock(FileBlock* record);
FileBlock* FirstFileBlock();

}  // namespace krt
