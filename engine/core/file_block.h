// The process-wide open-file list: one FileBlock per opened file, shared by name.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>

#include "engine/core/appended_bytes.h"
#include "engine/core/file_storage.h"
#include "engine/core/instance_table.h"
#include "engine/core/system_layer.h"
#include "engine/tools/element_keys.h"
#include "platform/system/files.h"

namespace krt {

class DwgDocument;
struct V8Stream;

inline constexpr int kFileModeReadWrite = 0;
// Only an in-use record of that name is looked up (and made current); nothing is opened.
inline constexpr int kFileModeFind = 1;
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
  FileHandle Handle = 0;
  int16_t Access = 0;
  int32_t KeepOpen = 0;
  int32_t Length = 0;
  int32_t EndWord = 0;
  int32_t ScanLimit = 0;
  int32_t ScanPosition = 0;
  int32_t LastAppended = 0;
  int32_t CloseAfterScan = 0;
  int32_t Position = 0;
  uint8_t* Window = nullptr;
  uint8_t* SecondBuffer = nullptr;
  V8Stream* V8 = nullptr;
  DwgDocument* Dwg = nullptr;
  // Opened to be drawn as a reference of another design.
  int32_t ReferenceFile = 0;
  // How the file's words are held; the flags below are read from it.
  FileStorage storage;
  // The file as this process last read or wrote it: a write first compares it with the disk.
  platform::FileStamp Seen;
  // The last few appends' overwritten bytes, newest last.
  std::vector<AppendedBytes> RecentAppends;
  // The association keys of the file's elements, made when the first key is entered.
  std::unique_ptr<ElementKeyTree, ElementKeyTreeDeleter> KeyTree;

  bool MemoryMode() const { return storage.memory_mode(); }
  bool MemoryOnly() const { return storage.memory_only(); }
  bool CopyLoaded() const { return storage.copy_loaded(); }
  bool CopyBorrowed() const { return storage.Holds<FileStorage::BorrowedData>(); }
  bool Mapped() const { return storage.Holds<FileStorage::MappedFile>(); }
  bool OwnsWords() const { return storage.Holds<FileStorage::OwnedCopy>(); }
  // Lent or mapped words read in place; null when reads go by position.
  const uint16_t* Words() const { return storage.InPlaceWords(); }
  // The start of whatever holds the copy (a kept buffer included) and its size in bytes.
  uint8_t* Copy() const;
  int32_t CopyCapacity() const;
  // The words of the file present in memory, bounded by its length.
  std::span<const uint16_t> MemoryWords() const { return storage.Words(Length); }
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
