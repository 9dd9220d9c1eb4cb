// Operating-system files behind a table of our own.
//
// Descriptors never reach callers: each open file gets a value from this table, and the values
// start above the ranges the engine reserves for its null device and stream pseudo-handles, so
// a value alone tells a disk file from those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

using OsHandle = int32_t;
inline constexpr OsHandle kBadOsHandle = -1;
// First value the table hands out; everything below (including 8888..9988) is never an OS handle.
inline constexpr OsHandle kFirstOsHandle = 10000;
inline constexpr OsHandle kLastOsHandle = 999999;

enum class OpenMode {
  kRead,           // existing file, read only
  kReadWrite,      // existing file, read and write
  kCreateReadWrite, // create or truncate, read and write
  kCreateExclusive  // a new file only (fails when the name exists), read and write, owner only
};

OsHandle OpenFile(const std::string& path, OpenMode mode);
// Bytes moved, or -1 on failure.
int64_t ReadFile(OsHandle h, void* buffer, size_t count);
int64_t WriteFile(OsHandle h, const void* buffer, size_t count);
// origin 0 start, 1 current, 2 end; the new absolute position or -1.
int64_t SeekFile(OsHandle h, int64_t offset, int origin);
// Size in bytes or -1.
int64_t FileSize(OsHandle h);
bool CloseFile(OsHandle h);
// Cuts (or extends with zeros) the open file to length bytes; false when the file refuses.
bool TruncateFile(OsHandle h, int64_t length);
bool IsOpenOsHandle(OsHandle h);
size_t OpenOsHandleCount();

bool FileExists(const std::string& path);
// The path itself (not what it points to) is a symbolic link.
bool IsSymbolicLink(const std::string& path);
int64_t FileSizeOfPath(const std::string& path);
// What tells one state of a file from the next: its identity on the volume, its size and its
// modification time. Equal stamps mean nobody wrote it in between (to the clock's resolution).
struct FileStamp {
  uint64_t device = 0, inode = 0;
  int64_t size = -1;  // -1 when the path cannot be read
  int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOfPath(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// Gives `to` the permission bits of `from`.
bool CopyPermissions(const std::string& from, const std::string& to);
// Gives a finished temporary the permission bits the file it is about to replace has (when that
// is a regular file), or those any new file of the user gets (0666 less the umask), so that a
// save neither narrows nor widens who may read the user's file.
bool GiveReplacementPermissions(const std::string& temporary, const std::string& target);

// A read-only view of a whole file.
struct MappedView {
  const uint8_t* data = nullptr;
  size_t size = 0;
};
bool MapFileReadOnly(const std::string& path, MappedView* out);
// The same over a file this layer opened; false for any other value and for an empty file.
bool MapOpenFileReadOnly(OsHandle h, MappedView* out);
void UnmapFile(MappedView* view);

// '\\' becomes '/'.
std::string NormalizeSeparators(const std::string& path);
// The existing path whose components equal the given ones without regard to case, or "" when
// there is none. Names stored in design files and packages are upper case; the disk is not.
std::string FindPathIgnoringCase(const std::string& path);

// Fault injection for tests. A test installs a hook that is asked before every open, read,
// write, rename, truncate (a create that empties a file), sync and close this layer or the
// registry store makes, before each growth of a buffer whose owner must survive running out of
// memory (kAllocate) and before each thread this layer starts (kThread); the hook gives the errno
// that call fails with (ENOSPC, EIO, ...) or 0 to let it run. No hook is installed in a normal
// run, and each call then costs one test.
enum class FaultKind { kOpen, kRead, kWrite, kRename, kTruncate, kSync, kClose, kAllocate, kThread };
using FaultHook = std::function<int(FaultKind kind)>;
void InstallFaultHook(FaultHook hook);
// The errno the installed hook gives this call (also left in errno), 0 when none fails it.
int InjectedFault(FaultKind kind);
// A hook that fails the n-th call of that kind from now (n >= 1) with EIO; 0 disarms.
void FailNthCall(FaultKind kind, int n);
// Removes whatever hook is installed.
void ClearInjectedFaults();

}  // namespace platform
