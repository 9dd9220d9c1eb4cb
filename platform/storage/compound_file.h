// Compound files (structured storage): our own reader of the published format.
//
// A compound file is a small FAT file system inside one file: a 512-byte header, a FAT of
// sector chains reached through the DIFAT, a directory of 128-byte entries whose siblings form
// a tree per storage, and a mini stream of 64-byte sectors for streams under the cutoff. The
// reader opens read-only, from a path or from bytes in memory, and checks every chain before it
// hands out a byte: a cycle, a sector past the end, a chain shorter than its stream each give
// their own error, never a short or wrong read. A directory tree that loops, names an entry
// beyond the directory or of no known type, or holds a name over 32 UTF-16 units ends the
// enumeration of the storage it lies in: the entries met before stay, the parent's walk goes
// on, and the first such case is kept for the caller to tell (only a broken root refuses).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/system/files.h"

namespace platform {

enum class StorageError {
  kNone = 0,
  kCannotOpen,        // the path cannot be opened for reading
  kReadFailed,        // the file refused a read
  kTooShort,          // shorter than its header
  kBadSignature,      // not D0 CF 11 E0 A1 B1 1A E1
  kBadByteOrder,      // not FFFE
  kBadVersion,        // version 3 with 512-byte or 4 with 4096-byte sectors only
  kBadMiniSector,     // mini sectors of 64 bytes and a cutoff of 4096 only
  kDifatCycle,        // the DIFAT's sector chain comes back on itself
  kFatCycle,          // a chain of the FAT comes back on itself
  kSectorPastEnd,     // a chain names a sector beyond the file (or the mini stream)
  kChainTooShort,     // a chain ends before its stream's size
  kTreeLoop,          // a child or sibling id leads back to an entry already met
  kBadEntryId,        // a child or sibling id beyond the directory
  kNameTooLong,       // a name over 32 UTF-16 units (with its terminator)
  kNotAStream,        // the entry is a storage, not a stream
  kTooLarge,          // a size this process cannot hold
};
// A short English text naming the case, for messages and test output.
const char* StorageErrorText(StorageError error);

inline constexpr uint8_t kEntryStorage = 1;
inline constexpr uint8_t kEntryStream = 2;
inline constexpr uint8_t kEntryRoot = 5;

// Where the directory walk first met damage: the entry whose own fields or links are broken.
struct StorageDamage {
  StorageError Error = StorageError::kNone;
  uint32_t Entry = 0;
};

// Reads count bytes at offset into buffer; false when it cannot.
using ByteSource = std::function<bool(uint64_t offset, void* buffer, size_t count)>;

struct StorageEntry {
  uint32_t Id = 0;        // index in the directory
  uint8_t Type = 0;       // kEntryStorage, kEntryStream or kEntryRoot
  int Depth = 0;          // 0 for the children of the root
  std::u16string Name;    // as stored, without its terminator
  std::string Path;       // the ancestors' names and its own, joined by backslashes (8-bit)
  uint64_t Size = 0;      // stream bytes
  uint32_t StartSector = 0;
  uint32_t Parent = 0;    // directory id of the storage that holds it (0: the root)
};

class CompoundFile {
 public:
  // Opens the file read-only; null with the error when it is not a sound compound file.
  static std::unique_ptr<CompoundFile> OpenPath(const std::string& path, StorageError* error);
  // Reads from bytes the caller keeps alive for as long as the reader lives.
  static std::unique_ptr<CompoundFile> OpenMemory(std::span<const uint8_t> bytes, StorageError* error);
  // Reads size bytes through the source (a file layer of the caller's own).
  static std::unique_ptr<CompoundFile> OpenSource(ByteSource source, uint64_t size, StorageError* error);
  ~CompoundFile();
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  int Version() const { return version_; }
  uint64_t SizeOfFile() const { return file_size_; }
  uint32_t SectorSize() const { return sector_size_; }
  // Every slot of the directory, used or not.
  size_t DirectorySlots() const { return directory_slots_; }
  // Storages and streams below the root, depth first, each storage's children in the order of
  // its sibling tree (name length, then upper case: the order the format fixes).
  const std::vector<StorageEntry>& Entries() const { return entries_; }
  const StorageEntry* Find(const std::string& path) const;
  // kNone when the whole directory tree was walked.
  const StorageDamage& Damage() const { return damage_; }

  // The whole stream; out is left empty on an error.
  StorageError ReadStream(const StorageEntry& entry, std::vector<uint8_t>* out);
  // count bytes from offset (fewer only where the stream ends: *got says how many).
  StorageError ReadStreamAt(const StorageEntry& entry, uint64_t offset, void* buffer, size_t count,
                            size_t* got);

 private:
  CompoundFile() = default;
  StorageError Load();
  StorageError ReadRaw(uint64_t offset, void* buffer, size_t count);
  StorageError ReadSector(uint32_t sector, void* buffer);
  StorageError Chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit, uint64_t needed,
                     bool mini, std::vector<uint32_t>* out) const;
  StorageError LoadFat(const uint8_t* header);
  StorageError LoadDirectory(uint32_t first_sector);
  StorageError LoadMini(uint32_t first_sector);
  StorageError Walk();
  StorageError EnsureMiniStream();

  OsHandle handle_ = kBadOsHandle;
  std::span<const uint8_t> memory_;
  ByteSource source_;
  uint64_t file_size_ = 0;
  int version_ = 0;
  uint32_t sector_size_ = 512;
  uint64_t sector_count_ = 0;  // sectors that start inside the file
  size_t directory_slots_ = 0;
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> mini_fat_;
  std::vector<uint8_t> directory_;  // the directory stream's bytes
  std::vector<uint8_t> mini_stream_;
  bool mini_loaded_ = false;
  StorageError mini_error_ = StorageError::kNone;
  std::vector<StorageEntry> entries_;
  StorageDamage damage_;
};

}  // namespace platform
