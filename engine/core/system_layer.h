// The engine's one file layer: disk files, the null device and the entries of an instance's
// stream store, all behind FileHandle values that tell them apart by number alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace krt {

using FileHandle = int32_t;

inline constexpr FileHandle kInvalidHandle = -1;
inline constexpr FileHandle kNullDeviceHandle = 8888;
inline constexpr FileHandle kReservedHandle = 8889;
inline constexpr FileHandle kFirstStreamHandle = 8890;
inline constexpr FileHandle kLastStreamHandle = 9988;
// Slots 0..10 use 8889 + 100 x slot + entry. Higher slots take handles from a range of their own
// so that their entries are never mistaken for disk files.
inline constexpr int kLastCompactStreamSlot = 10;
inline constexpr FileHandle kExtendedStreamBase = 2000000000;
inline constexpr int kMaxStreamEntries = 99;
inline constexpr int kMaxPath = 260;

// -1 when the slot or entry cannot be given a handle.
FileHandle MakeStreamHandle(int slot, int entry);
bool IsStreamHandle(FileHandle h);
// The owning instance slot of a stream handle, -1 for any other value.
int GetStreamHandleSlot(FileHandle h);
// The 1-based entry of a stream handle; 0 names no entry.
int GetStreamHandleEntry(FileHandle h);

void* AllocateMemory(size_t bytes);
void* AllocateZeroedMemory(size_t count, size_t size);
void FreeMemory(void* block);

FileHandle CreateNewFile(const char* path);
// Creates a file that must not exist yet (owner-only access); -1 when the name is taken.
FileHandle CreateExclusiveFile(const char* path);
FileHandle OpenFileForUpdate(const char* path);
FileHandle OpenFileForRead(const char* path);
FileHandle OpenInstanceFileForRead(int instance, const char* path);
FileHandle OpenInstanceFileByKind(int instance, const char* path, int kind);

int32_t ReadFileBytes(FileHandle h, void* buffer, int32_t count);
int32_t WriteFileBytes(FileHandle h, const void* buffer, int32_t count);
int32_t SetFilePosition(FileHandle h, int32_t offset, int origin);
int32_t GetFileLength(FileHandle h);
int QueryFileLength(FileHandle h, int32_t* length);
int CloseFileHandle(FileHandle h);
// Cuts a disk file to length bytes: 0, or -1 (the null device takes it, a stream entry refuses).
int TruncateFileHandle(FileHandle h, int32_t length);

// A text file read line by line: a stream entry or a buffered disk stream.
struct TextFile;
TextFile* OpenTextFile(int instance, const char* path, const char* mode);
char* ReadTextLine(char* buffer, int size, TextFile* file);
void CloseTextFile(TextFile* file);

}  // namespace krt
