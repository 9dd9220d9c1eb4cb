/*
 * Opens a compound file from a path, a memory span or a caller's source and turns it into a list
 * of entries whose streams can be read. The openers differ just in where ReadRaw gets its bytes;
 * after that Load checks the header and builds the FAT, the directory and the mini FAT, in that
 * order, because the later two are found by following chains in the FAT. Walk then turns the
 * directory's sibling trees into entries_. ReadStreamAt maps an offset to sectors through Chain,
 * and streams under the cutoff are copied from mini_stream_, which is loaded on first use.
 */
#include "platform/storage/compound_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace platform {

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderBytes = 512;
constexpr size_t kEntryBytes = 128;
// The array starts at byte 76 and runs to the header's end: 76 + 109 * 4 = 512.
constexpr size_t kHeaderDifatEntries = 109;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr uint64_t kToTheEnd = std::numeric_limits<uint64_t>::max();
// The name field holds 32 UTF-16 units, the terminator among them.
constexpr uint16_t kMaxNameBytes = 64;

// Numbers are put together byte by byte, low byte first, so neither the host's byte order nor the
// pointer's alignment matters: FE FF gives 0xFFFE.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint64_t U64(const uint8_t* p) { return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32; }

// The engine's texts are 8-bit: a unit above 255 has no such character.
std::string Narrow(const std::u16string& name) {
  std::string out;
  out.reserve(name.size());
  for (char16_t c : name) out.push_back(c < 256 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace

const char* StorageErrorText(StorageError error) {
  switch (error) {
    case StorageError::kNone: return "no error";
    case StorageError::kCannotOpen: return "the file cannot be opened";
    case StorageError::kReadFailed: return "the file cannot be read";
    case StorageError::kTooShort: return "the file is shorter than a compound-file header";
    case StorageError::kBadSignature: return "no compound-file signature";
    case StorageError::kBadByteOrder: return "the byte order mark is not FFFE";
    case StorageError::kBadVersion: return "not version 3 with 512-byte or version 4 with 4096-byte sectors";
    case StorageError::kBadMiniSector: return "mini sectors are not 64 bytes with a cutoff of 4096";
    case StorageError::kDifatCycle: return "the DIFAT chain loops";
    case StorageError::kFatCycle: return "a sector chain loops";
    case StorageError::kSectorPastEnd: return "a sector chain names a sector past the end";
    case StorageError::kChainTooShort: return "a sector chain is shorter than its stream";
    case StorageError::kTreeLoop: return "a child or sibling leads back to an entry already met";
    case StorageError::kBadEntryId: return "a child or sibling names no directory entry";
    case StorageError::kNameTooLong: return "an entry name is over 32 UTF-16 units";
    case StorageError::kNotAStream: return "the entry is not a stream";
    case StorageError::kTooLarge: return "the stream is too large";
  }
  return "unknown storage error";
}

// The error starts as kCannotOpen and keeps that value if no handle comes back. A reader that
// fails later is dropped with its unique_ptr, and its destructor closes the handle.
std::unique_ptr<CompoundFile> CompoundFile::OpenPath(const std::string& path, StorageError* error) {
  std::unique_ptr<CompoundFile> file(new CompoundFile());
  file->handle_ = OpenFile(path, OpenMode::kRead);
  StorageError e = StorageError::kCannotOpen;
  if (file->handle_ != kBadOsHandle) {
    int64_t size = FileSize(file->handle_);
    e = size < 0 ? StorageError::kReadFailed : StorageError::kNone;
    file->file_size_ = size < 0 ? 0 : static_cast<uint64_t>(size);
    if (e == StorageError::kNone) e = file->Load();
  }
  if (error) *error = e;
  if (e != StorageError::kNone) return nullptr;
  return file;
}

std::unique_ptr<CompoundFile> CompoundFile::OpenMemory(std::span<const uint8_t> bytes, StorageError* error) {
  std::unique_ptr<CompoundFile> file(new CompoundFile());
  file->memory_ = bytes;
  file->file_size_ = bytes.size();
  StorageError e = file->Load();
  if (error) *error = e;
  if (e != StorageError::kNone) return nullptr;
  return file;
}

std::unique_ptr<CompoundFile> CompoundFile::OpenSource(ByteSource source, uint64_t size, StorageError* error) {
  std::unique_ptr<CompoundFile> file(new CompoundFile());
  file->source_ = std::move(source);
  file->file_size_ = size;
  // An empty source is refused here, since ReadRaw would otherwise take it for a memory reader and
  // copy from an empty span.
  StorageError e = file->source_ ? file->Load() : StorageError::kCannotOpen;
  if (error) *error = e;
  if (e != StorageError::kNone) return nullptr;
  return file;
}

CompoundFile::~CompoundFile() {
  if (handle_ != kBadOsHandle) CloseFile(handle_);
}

StorageError CompoundFile::ReadRaw(uint64_t offset, void* buffer, size_t count) {
  // The second test subtracts rather than adding offset and count, so a huge offset cannot wrap
  // round: with 1000 bytes, offset 900 and count 200, 200 > 100 is refused.
  if (offset > file_size_ || count > file_size_ - offset) return StorageError::kSectorPastEnd;
  if (source_) return source_(offset, buffer, count) ? StorageError::kNone : StorageError::kReadFailed;
  if (handle_ == kBadOsHandle) {
    if (count) std::memcpy(buffer, memory_.data() + offset, count);
    return StorageError::kNone;
  }
  if (SeekFile(handle_, static_cast<int64_t>(offset), 0) != static_cast<int64_t>(offset))
    return StorageError::kReadFailed;
  auto* at = static_cast<uint8_t*>(buffer);
  // One read may give fewer bytes than asked, so the loop goes on until count is met. Zero means
  // the file ended before the size taken at opening, and counts as a failed read.
  while (count > 0) {
    int64_t n = ReadFile(handle_, at, count);
    if (n <= 0) return StorageError::kReadFailed;
    at += n;
    count -= static_cast<size_t>(n);
  }
  return StorageError::kNone;
}

StorageError CompoundFile::ReadSector(uint32_t sector, void* buffer) {
  if (sector > kMaxRegularSector || sector >= sector_count_) return StorageError::kSectorPastEnd;
  // The header takes up one whole sector's room, hence the + 1: sector 3 starts at 2048 with
  // 512-byte sectors and at 16384 with 4096-byte ones.
  return ReadRaw((static_cast<uint64_t>(sector) + 1) * sector_size_, buffer, sector_size_);
}

StorageError CompoundFile::Load() {
  uint8_t h[kHeaderBytes];
  if (file_size_ < kHeaderBytes) return StorageError::kTooShort;
  if (StorageError e = ReadRaw(0, h, kHeaderBytes); e != StorageError::kNone) return e;
  if (std::memcmp(h, kSignature, sizeof kSignature) != 0) return StorageError::kBadSignature;
  if (U16(h + 28) != 0xFFFE) return StorageError::kBadByteOrder;
  version_ = U16(h + 26);
  const uint16_t shift = U16(h + 30);
  if (!((version_ == 3 && shift == 9) || (version_ == 4 && shift == 12))) return StorageError::kBadVersion;
  sector_size_ = 1u << shift;
  if (U16(h + 32) != 6 || U32(h + 56) != kMiniCutoff) return StorageError::kBadMiniSector;
  // Version 4 keeps a 4096-byte sector for its header, so passing the 512-byte test is not enough.
  // This also keeps the subtraction below from wrapping. The division rounds up: 2000 bytes with
  // 512-byte sectors leave 1488 after the header, counted as 3 sectors.
  if (file_size_ < sector_size_) return StorageError::kTooShort;
  // A last sector the writer did not pad still counts; reads past the end are refused.
  sector_count_ = (file_size_ - sector_size_ + sector_size_ - 1) / sector_size_;
  if (StorageError e = LoadFat(h); e != StorageError::kNone) return e;
  if (StorageError e = LoadDirectory(U32(h + 48)); e != StorageError::kNone) return e;
  if (StorageError e = LoadMini(U32(h + 60)); e != StorageError::kNone) return e;
  return Walk();
}

// Collects the numbers of the FAT's own sectors first, then reads those sectors into one flat
// table, so that fat_[n] is the sector that follows sector n.
StorageError CompoundFile::LoadFat(const uint8_t* h) {
  const uint64_t fat_sectors = U32(h + 44);
  if (fat_sectors > sector_count_) return StorageError::kSectorPastEnd;
  std::vector<uint32_t> fat_ids;
  fat_ids.reserve(static_cast<size_t>(fat_sectors));
  for (size_t i = 0; i < kHeaderDifatEntries && fat_ids.size() < fat_sectors; ++i) fat_ids.push_back(U32(h + 76 + 4 * i));
  // Beyond the header's 109 entries the DIFAT continues in sectors of its own, each ending in
  // the number of the next.
  const uint32_t per_difat = sector_size_ / 4 - 1;
  std::vector<uint8_t> block(sector_size_);
  std::vector<uint8_t> visited;
  uint32_t next = U32(h + 68);
  while (fat_ids.size() < fat_sectors) {
    if (next == kEndOfChain || next == kFreeSector) return StorageError::kChainTooShort;
    if (next > kMaxRegularSector || next >= sector_count_) return StorageError::kSectorPastEnd;
    if (visited.empty()) visited.assign(static_cast<size_t>(sector_count_), 0);
    if (visited[next]) return StorageError::kDifatCycle;
    visited[next] = 1;
    if (StorageError e = ReadSector(next, block.data()); e != StorageError::kNone) return e;
    // With 512-byte sectors a block holds 127 FAT sector numbers, and the link to the next block
    // is the last four bytes, at 508.
    for (uint32_t i = 0; i < per_difat && fat_ids.size() < fat_sectors; ++i) fat_ids.push_back(U32(&block[4 * i]));
    next = U32(&block[4 * per_difat]);
  }
  const size_t per_sector = sector_size_ / 4;
  fat_.assign(fat_ids.size() * per_sector, kFreeSector);
  for (size_t i = 0; i < fat_ids.size(); ++i) {
    if (StorageError e = ReadSector(fat_ids[i], block.data()); e != StorageError::kNone) return e;
    for (size_t k = 0; k < per_sector; ++k) fat_[i * per_sector + k] = U32(&block[4 * k]);
  }
  return StorageError::kNone;
}

// Follows table from start and lists the sector numbers in order; limit is the first number not
// allowed. A numeric needed stops the walk after that many, without asking whether the chain goes
// on, while kToTheEnd runs to the end mark. With 5 -> 6 -> 7 -> end, needed 3 gives 5, 6, 7 and
// needed 4 gives kChainTooShort. On an error out may hold the part already walked.
StorageError CompoundFile::Chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit,
                                 uint64_t needed, bool mini, std::vector<uint32_t>* out) const {
  out->clear();
  // An empty stream needs no sector, so its start number is not looked at.
  if (needed == 0) return StorageError::kNone;
  std::vector<bool> visited(table.size(), false);
  uint32_t at = start;
  while (out->size() < needed) {
    if (at == kEndOfChain) return needed == kToTheEnd ? StorageError::kNone : StorageError::kChainTooShort;
    if (at > kMaxRegularSector || at >= limit) return StorageError::kSectorPastEnd;
    if (at >= table.size()) return mini ? StorageError::kSectorPastEnd : StorageError::kChainTooShort;
    // Meeting no sector twice also bounds the walk by the table's size, which kToTheEnd depends on
    // to finish.
    if (visited[at]) return StorageError::kFatCycle;
    visited[at] = true;
    out->push_back(at);
    at = table[at];
  }
  return StorageError::kNone;
}

// No length is taken from the header, so the chain is followed to its end mark. The sectors are
// laid end to end, which lets Walk find entry id at id * 128.
StorageError CompoundFile::LoadDirectory(uint32_t first_sector) {
  std::vector<uint32_t> chain;
  if (StorageError e = Chain(fat_, first_sector, sector_count_, kToTheEnd, false, &chain); e != StorageError::kNone)
    return e;
  if (chain.empty()) return StorageError::kChainTooShort;
  directory_.resize(chain.size() * sector_size_);
  for (size_t i = 0; i < chain.size(); ++i)
    if (StorageError e = ReadSector(chain[i], &directory_[i * sector_size_]); e != StorageError::kNone) return e;
  directory_slots_ = directory_.size() / kEntryBytes;
  return StorageError::kNone;
}

StorageError CompoundFile::LoadMini(uint32_t first_sector) {
  std::vector<uint32_t> chain;
  // A file without small streams has no mini FAT. The table then stays empty, and Chain refuses a
  // small stream that claims sectors in it.
  if (first_sector == kEndOfChain || first_sector == kFreeSector) return StorageError::kNone;
  if (StorageError e = Chain(fat_, first_sector, sector_count_, kToTheEnd, false, &chain); e != StorageError::kNone)
    return e;
  std::vector<uint8_t> block(sector_size_);
  const size_t per_sector = sector_size_ / 4;
  mini_fat_.assign(chain.size() * per_sector, kFreeSector);
  for (size_t i = 0; i < chain.size(); ++i) {
    if (StorageError e = ReadSector(chain[i], block.data()); e != StorageError::kNone) return e;
    for (size_t k = 0; k < per_sector; ++k) mini_fat_[i * per_sector + k] = U32(&block[4 * k]);
  }
  return StorageError::kNone;
}

StorageError CompoundFile::Walk() {
  const uint8_t* root = directory_.data();
  if (directory_slots_ == 0 || root[66] != kEntryRoot) return StorageError::kBadEntryId;
  const uint32_t first = U32(root + 76);
  if (first != kNoEntry && first >= directory_slots_) return StorageError::kBadEntryId;
  std::vector<uint8_t> seen(directory_slots_, 0);
  seen[0] = 1;
  // Iterative, so that a hostile directory's depth cannot exhaust the stack: each storage's
  // sibling tree is walked in order, and a storage's own children come right after it.
  struct Step {
    bool expand;  // walk the subtree at id; else emit id and descend into it
    uint32_t id;
    uint32_t parent;
    int depth;
    uint32_t from;  // the entry whose link named id
  };
  std::unordered_map<uint32_t, size_t> index_of;
  std::vector<Step> stack{{true, first, 0, 0, 0}};
  // The rest of the storage's enumeration goes: while a step of this storage is being taken,
  // no step of a deeper storage is left, so its own steps lie together at the top.
  auto damaged = [&](StorageError error, uint32_t entry, uint32_t parent) {
    // Later damage still cuts its own storage short but does not replace the first report. For a
    // bad link the entry is the one holding the link, not the one it names.
    if (damage_.Error == StorageError::kNone) damage_ = {error, entry};
    while (!stack.empty() && stack.back().parent == parent) stack.pop_back();
  };
  while (!stack.empty()) {
    Step s = stack.back();
    stack.pop_back();
    if (s.expand) {
      if (s.id == kNoEntry) continue;
      if (s.id >= directory_slots_) {
        damaged(StorageError::kBadEntryId, s.from, s.parent);
        continue;
      }
      if (seen[s.id]) {
        damaged(StorageError::kTreeLoop, s.from, s.parent);
        continue;
      }
      seen[s.id] = 1;
      const uint8_t* e = &directory_[s.id * kEntryBytes];
      const uint8_t type = e[66];
      if (type != kEntryStorage && type != kEntryStream) {
        damaged(StorageError::kBadEntryId, s.id, s.parent);
        continue;
      }
      // Pushed in reverse of the order wanted, as the stack gives back the last one first. For
      // entry B with left A and right C, A is expanded, then B is emitted, then C is expanded.
      stack.push_back({true, U32(e + 72), s.parent, s.depth, s.id});
      stack.push_back({false, s.id, s.parent, s.depth, s.from});
      stack.push_back({true, U32(e + 68), s.parent, s.depth, s.id});
      continue;
    }
    const uint8_t* e = &directory_[s.id * kEntryBytes];
    const uint16_t name_bytes = U16(e + 64);
    if (name_bytes > kMaxNameBytes) {
      damaged(StorageError::kNameTooLong, s.id, s.parent);
      continue;
    }
    StorageEntry entry;
    entry.Id = s.id;
    entry.Type = e[66];
    entry.Depth = s.depth;
    entry.Parent = s.parent;
    // The byte count includes the terminator, which the + 1 leaves out: 10 bytes are 5 units, of
    // which 4 are kept. A count of 0 gives an empty name.
    for (size_t i = 0; i + 1 < name_bytes / 2u; ++i) entry.Name.push_back(static_cast<char16_t>(U16(e + 2 * i)));
    entry.StartSector = U32(e + 116);
    entry.Size = version_ == 3 ? U32(e + 120) : U64(e + 120);
    if (entry.Type == kEntryStorage) entry.Size = 0;
    const std::string own = Narrow(entry.Name);
    if (s.parent == 0) {
      entry.Path = own;
    } else {
      // The parent was emitted before its children were pushed, so its index and full path are
      // already there.
      entry.Path = entries_[index_of[s.parent]].Path + "\\" + own;
    }
    index_of[s.id] = entries_.size();
    entries_.push_back(std::move(entry));
    // Pushed last and so taken next: the children come before the siblings still waiting on the
    // stack.
    if (e[66] == kEntryStorage) stack.push_back({true, U32(e + 76), s.id, s.depth + 1, s.id});
  }
  return StorageError::kNone;
}

const StorageEntry* CompoundFile::Find(const std::string& path) const {
  // The comparison is exact, case included, on the narrowed path; if two names narrow to the same
  // text, the first in walk order is returned.
  for (const StorageEntry& e : entries_)
    if (e.Path == path) return &e;
  return nullptr;
}

StorageError CompoundFile::EnsureMiniStream() {
  if (mini_loaded_) return mini_error_;
  // Set before the work, so that a failure is remembered and later calls return the same error
  // without reading again.
  mini_loaded_ = true;
  const uint8_t* root = directory_.data();
  const uint64_t size = version_ == 3 ? U32(root + 120) : U64(root + 120);
  const uint64_t sectors = size / sector_size_ + (size % sector_size_ != 0 ? 1 : 0);
  std::vector<uint32_t> chain;
  mini_error_ = Chain(fat_, U32(root + 116), sector_count_, sectors, false, &chain);
  if (mini_error_ != StorageError::kNone) return mini_error_;
  mini_stream_.resize(static_cast<size_t>(size));
  for (size_t i = 0; i < chain.size() && mini_error_ == StorageError::kNone; ++i) {
    const size_t at = i * sector_size_;
    const size_t n = std::min<size_t>(sector_size_, mini_stream_.size() - at);
    // ReadRaw with n instead of ReadSector lets an unpadded last sector through: a stream of 1000
    // bytes takes 512 and then 488.
    mini_error_ = ReadRaw((static_cast<uint64_t>(chain[i]) + 1) * sector_size_, &mini_stream_[at], n);
  }
  if (mini_error_ != StorageError::kNone) mini_stream_.clear();
  return mini_error_;
}

StorageError CompoundFile::ReadStreamAt(const StorageEntry& entry, uint64_t offset, void* buffer, size_t count,
                                        size_t* got) {
  if (got) *got = 0;
  if (entry.Type != kEntryStream) return StorageError::kNotAStream;
  const bool mini = entry.Size < kMiniCutoff;
  const uint32_t unit = mini ? kMiniSectorSize : sector_size_;
  if (mini) {
    if (StorageError e = EnsureMiniStream(); e != StorageError::kNone) return e;
  }
  // The whole chain is checked first, so that no read returns bytes of a broken stream.
  std::vector<uint32_t> chain;
  // Written so that a size near 2^64 cannot wrap round to a short chain.
  const uint64_t sectors = entry.Size / unit + (entry.Size % unit != 0 ? 1 : 0);
  // Just whole mini sectors count, so the copy below stays inside mini_stream_: 1000 bytes give 15
  // sectors, and number 15 is refused.
  const uint64_t limit = mini ? mini_stream_.size() / kMiniSectorSize : sector_count_;
  if (StorageError e = Chain(mini ? mini_fat_ : fat_, entry.StartSector, limit, sectors, mini, &chain);
      e != StorageError::kNone)
    return e;
  // Reading at or past the end succeeds with *got at 0. ReadStream's probe with a null buffer also
  // touches nothing, since its count is 0.
  if (offset >= entry.Size) return StorageError::kNone;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(count, entry.Size - offset));
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < want) {
    const uint64_t at = offset + done;
    size_t index = static_cast<size_t>(at / unit);
    const uint32_t within = static_cast<uint32_t>(at % unit);
    if (index >= chain.size()) return StorageError::kChainTooShort;
    // Consecutive sectors are read in one go.
    size_t run = 1;
    while (index + run < chain.size() && chain[index + run] == chain[index] + run &&
           (run * unit - within) < want - done)
      ++run;
    // With sectors 10, 11, 12, 20 of 512 bytes and 2048 bytes wanted from 0, run is 3 and n is
    // 1536; the next round reads sector 20 for the last 512.
    const size_t n = std::min<size_t>(run * unit - within, want - done);
    if (mini) {
      std::memcpy(out + done, &mini_stream_[static_cast<size_t>(chain[index]) * kMiniSectorSize + within], n);
    } else {
      const uint64_t pos = (static_cast<uint64_t>(chain[index]) + 1) * sector_size_ + within;
      if (StorageError e = ReadRaw(pos, out + done, n); e != StorageError::kNone) return e;
    }
    done += n;
  }
  // Set at the very end, so an error midway leaves *got at 0 although the buffer may already be
  // partly written.
  if (got) *got = done;
  return StorageError::kNone;
}

StorageError CompoundFile::ReadStream(const StorageEntry& entry, std::vector<uint8_t>* out) {
  out->clear();
  if (entry.Type != kEntryStream) return StorageError::kNotAStream;
  // The chain is checked before the stream's bytes are given room: a size no chain of the
  // file reaches allocates nothing.
  size_t got = 0;
  if (StorageError e = ReadStreamAt(entry, 0, nullptr, 0, &got); e != StorageError::kNone) return e;
  if (entry.Size > std::numeric_limits<size_t>::max() / 2) return StorageError::kTooLarge;
  std::vector<uint8_t> bytes(static_cast<size_t>(entry.Size));
  StorageError e = ReadStreamAt(entry, 0, bytes.data(), bytes.size(), &got);
  if (e != StorageError::kNone) return e;
  if (got != bytes.size()) return StorageError::kChainTooShort;
  *out = std::move(bytes);
  return StorageError::kNone;
}

}  // namespace platform
