/*
 * Builds a compound file in memory from paths and bytes, for tests that read it whole or damage it
 * at known places. Adding streams and storages only grows a list of nodes; Write does the rest: it
 * sorts siblings into trees, packs small streams, counts the sectors, hands them out in order and
 * then fills in the bytes. The offset queries use the sector lists that Write leaves behind, so
 * they hold only after it has run.
 */
#include "tests/support/compound_file_writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace krt::test {

namespace {

// The end mark closes a chain. The free mark fills unused table slots and also stands for a
// missing sibling or child. The other two mark the sectors that hold the FAT and the DIFAT
// themselves.
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kFatMark = 0xFFFFFFFD;
constexpr uint32_t kDifatMark = 0xFFFFFFFC;
constexpr uint32_t kCutoff = 4096;

// Written byte by byte, so the file is little-endian on every host.
void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The order the format fixes for siblings: shorter names first, then by upper case.
bool SiblingLess(const std::string& a, const std::string& b) {
  // Length decides before any letter does: "Beta" comes before "Alpha".
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    int x = std::toupper(static_cast<unsigned char>(a[i])), y = std::toupper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return false;
}

// Rounds up: 300 bytes in units of 64 give 5, and no bytes give 0.
uint32_t Sectors(size_t bytes, uint32_t unit) { return static_cast<uint32_t>((bytes + unit - 1) / unit); }

}  // namespace

CompoundFileWriter::CompoundFileWriter(int version)
    : version_(version), sector_size_(version == 4 ? 4096 : 512) {
  // The root is node 0 and so becomes directory entry 0. It is not in the path map.
  nodes_.push_back(Node{"Root Entry", true, {}, -1, {}});
}

// Makes the missing storages above the path first, so a parent's number is lower than its child's.
// A path that exists is returned as it is, whatever kind was asked for. Nodes are linked by index
// because adding one can move the whole list.
int CompoundFileWriter::Ensure(const std::string& path, bool storage) {
  if (auto it = by_path_.find(path); it != by_path_.end()) return it->second;
  size_t cut = path.rfind('\\');
  int parent = cut == std::string::npos ? 0 : Ensure(path.substr(0, cut), true);
  Node n;
  n.name = cut == std::string::npos ? path : path.substr(cut + 1);
  n.storage = storage;
  n.parent = parent;
  nodes_.push_back(std::move(n));
  int id = static_cast<int>(nodes_.size() - 1);
  nodes_[static_cast<size_t>(parent)].children.push_back(id);
  by_path_[path] = id;
  return id;
}

void CompoundFileWriter::AddStorage(const std::string& path) { Ensure(path, true); }

void CompoundFileWriter::AddStream(const std::string& path, std::string bytes) {
  // Adding the same path again replaces its bytes.
  nodes_[static_cast<size_t>(Ensure(path, false))].bytes = std::move(bytes);
}

// Takes the half-open range from low to high and makes its middle the top. Of five siblings the
// third is the top, with the second on its left and the fifth on its right. The reference stays
// good through the recursion because no node is added.
uint32_t CompoundFileWriter::BuildTree(std::vector<int>& siblings, size_t low, size_t high) {
  if (low >= high) return kFree;
  size_t mid = low + (high - low) / 2;
  Node& n = nodes_[static_cast<size_t>(siblings[mid])];
  n.left = BuildTree(siblings, low, mid);
  n.right = BuildTree(siblings, mid + 1, high);
  return static_cast<uint32_t>(siblings[mid]);
}

std::string CompoundFileWriter::Write() {
  const uint32_t ss = sector_size_;
  const uint32_t per_fat = ss / 4;
  // Trees of siblings, balanced over the fixed order.
  for (Node& n : nodes_) {
    std::sort(n.children.begin(), n.children.end(),
              [this](int a, int b) { return SiblingLess(nodes_[static_cast<size_t>(a)].name, nodes_[static_cast<size_t>(b)].name); });
  }
  for (size_t i = 0; i < nodes_.size(); ++i) {
    std::vector<int> kids = nodes_[i].children;
    nodes_[i].child = BuildTree(kids, 0, kids.size());
  }
  // The mini stream holds the small streams at 64-byte steps.
  std::string mini;
  std::vector<uint32_t> mini_fat;
  for (Node& n : nodes_) {
    if (n.storage || n.parent < 0 || n.bytes.size() >= kCutoff) continue;
    if (n.bytes.empty()) {
      n.start = kEnd;
      continue;
    }
    uint32_t first = static_cast<uint32_t>(mini.size() / 64);
    uint32_t count = Sectors(n.bytes.size(), 64);
    // Five mini sectors from 0 get the slots 1, 2, 3, 4 and the end mark.
    for (uint32_t i = 0; i < count; ++i) mini_fat.push_back(i + 1 < count ? first + i + 1 : kEnd);
    n.start = first;
    mini += n.bytes;
    // 300 bytes get 20 zeros to reach 320. The outer remainder keeps a length that already fits
    // from growing by 64.
    mini.resize(mini.size() + (64 - mini.size() % 64) % 64, '\0');
  }
  const uint32_t dir_sectors = Sectors(nodes_.size() * 128, ss);
  const uint32_t mini_fat_count = Sectors(mini_fat.size() * 4, ss);
  const uint32_t mini_count = Sectors(mini.size(), ss);
  uint32_t big = 0;
  for (const Node& n : nodes_)
    if (!n.storage && n.bytes.size() >= kCutoff) big += Sectors(n.bytes.size(), ss);
  const uint32_t data = dir_sectors + mini_fat_count + mini_count + big;
  uint32_t fat_count = 1, difat_count = 0;
  // The FAT must also cover its own sectors and those of the DIFAT, so the counts are raised until
  // they agree. For 14,261 data sectors the FAT count goes from 1 to 112 and then, with one DIFAT
  // sector, to 113. It does not shrink between rounds, so the loop cannot swing between two
  // answers.
  for (;;) {
    // The last slot of a DIFAT sector links to the next one, so it lists per_fat - 1 FAT sectors;
    // the division rounds up.
    uint32_t d = fat_count > 109 ? (fat_count - 109 + per_fat - 2) / (per_fat - 1) : 0;
    uint32_t f = Sectors(static_cast<size_t>(data + fat_count + d) * 4, ss);
    if (f <= fat_count && d == difat_count) break;
    fat_count = std::max(f, fat_count);
    difat_count = d;
  }
  const uint32_t total = fat_count + difat_count + data;
  std::vector<uint32_t> fat(static_cast<size_t>(fat_count) * per_fat, kFree);
  uint32_t next = 0;
  // Takes the next count sectors in a row and links them. Nothing to store takes no sector and
  // starts at the end mark.
  auto chain = [&](uint32_t count) {
    if (count == 0) return kEnd;
    uint32_t first = next;
    for (uint32_t i = 0; i < count; ++i) fat[first + i] = i + 1 < count ? first + i + 1 : kEnd;
    next += count;
    return first;
  };
  fat_sectors_.clear();
  difat_sectors_.clear();
  for (uint32_t i = 0; i < fat_count; ++i) {
    fat_sectors_.push_back(next);
    fat[next++] = kFatMark;
  }
  for (uint32_t i = 0; i < difat_count; ++i) {
    difat_sectors_.push_back(next);
    fat[next++] = kDifatMark;
  }
  // The directory's first sector comes right after the FAT and the mini FAT after it, as the
  // writers of V8 designs lay them out (the file-type probe looks there); the rest of the
  // directory follows.
  directory_.clear();
  directory_.push_back(next++);
  const uint32_t mini_fat_start = chain(mini_fat_count);
  for (uint32_t i = 1; i < dir_sectors; ++i) directory_.push_back(next++);
  // The directory need not be in a row. With one FAT sector and one mini FAT sector its first two
  // sectors are 1 and 3, so the links follow the list.
  for (size_t i = 0; i < directory_.size(); ++i) fat[directory_[i]] = i + 1 < directory_.size() ? directory_[i + 1] : kEnd;
  directory_start_ = directory_[0];
  mini_fat_sectors_.clear();
  for (uint32_t i = 0; i < mini_fat_count; ++i) mini_fat_sectors_.push_back(mini_fat_start + i);
  const uint32_t mini_start = chain(mini_count);
  for (Node& n : nodes_)
    if (!n.storage && n.bytes.size() >= kCutoff) n.start = chain(Sectors(n.bytes.size(), ss));
  // The layout must use exactly the sectors counted before, since the size of the output is taken
  // from that count.
  if (next != total) throw std::logic_error("compound-file layout miscounted");

  // One sector more than counted, for the header that stands before sector 0.
  std::string out(static_cast<size_t>(total + 1) * ss, '\0');
  const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(out.data(), signature, 8);
  Put16(out, 24, 0x3E);
  Put16(out, 26, static_cast<uint16_t>(version_));
  Put16(out, 28, 0xFFFE);
  Put16(out, 30, version_ == 4 ? 12 : 9);
  Put16(out, 32, 6);
  // The directory's sector count is given in version 4 only; in version 3 the field stays 0.
  Put32(out, 40, version_ == 4 ? dir_sectors : 0);
  Put32(out, 44, fat_count);
  Put32(out, 48, directory_start_);
  Put32(out, 56, kCutoff);
  Put32(out, 60, mini_fat_count ? mini_fat_start : kEnd);
  Put32(out, 64, mini_fat_count);
  Put32(out, 68, difat_count ? difat_sectors_[0] : kEnd);
  Put32(out, 72, difat_count);
  for (uint32_t i = 0; i < 109; ++i) Put32(out, 76 + 4 * i, i < fat_count ? fat_sectors_[i] : kFree);
  for (uint32_t d = 0; d < difat_count; ++d) {
    size_t at = SectorOffset(difat_sectors_[d]);
    for (uint32_t k = 0; k + 1 < per_fat; ++k) {
      // The first DIFAT sector goes on at FAT sector 109, after those in the header; with 512-byte
      // sectors the second one starts at 236.
      size_t i = 109 + static_cast<size_t>(d) * (per_fat - 1) + k;
      Put32(out, at + 4 * k, i < fat_count ? fat_sectors_[i] : kFree);
    }
    Put32(out, at + 4 * (per_fat - 1), d + 1 < difat_count ? difat_sectors_[d + 1] : kEnd);
  }
  for (size_t i = 0; i < fat.size(); ++i) Put32(out, FatEntryOffset(static_cast<uint32_t>(i)), fat[i]);
  for (size_t i = 0; i < mini_fat_count * per_fat; ++i)
    Put32(out, MiniFatEntryOffset(static_cast<uint32_t>(i)), i < mini_fat.size() ? mini_fat[i] : kFree);
  for (uint32_t i = 0; i < mini_count; ++i) {
    size_t from = static_cast<size_t>(i) * ss;
    // The mini stream is padded to 64 bytes, not to a sector, so its last piece may be shorter.
    // The rest of that sector stays zero.
    std::memcpy(&out[SectorOffset(mini_start + i)], mini.data() + from, std::min<size_t>(ss, mini.size() - from));
  }
  // The directory, unused slots marked free.
  for (size_t id = 0; id < static_cast<size_t>(dir_sectors) * ss / 128; ++id) {
    size_t at = EntryOffset(static_cast<uint32_t>(id));
    if (id >= nodes_.size()) {
      Put32(out, at + 68, kFree);
      Put32(out, at + 72, kFree);
      Put32(out, at + 76, kFree);
      continue;
    }
    const Node& n = nodes_[id];
    // One byte becomes one 16-bit unit. At most 31 are kept, which leaves the last of the 32 units
    // for the terminator.
    for (size_t i = 0; i < n.name.size() && i < 31; ++i) Put16(out, at + 2 * i, static_cast<unsigned char>(n.name[i]));
    // The length is in bytes and counts the terminator: "Deep" gives 10.
    Put16(out, at + 64, static_cast<uint16_t>((std::min<size_t>(n.name.size(), 31) + 1) * 2));
    out[at + 66] = static_cast<char>(id == 0 ? 5 : n.storage ? 1 : 2);
    out[at + 67] = 1;
    Put32(out, at + 68, n.left);
    Put32(out, at + 72, n.right);
    Put32(out, at + 76, n.storage ? n.child : kFree);
    if (id == 0) {
      // The root entry holds the start and size of the mini stream in the fields a stream uses for
      // its own.
      Put32(out, at + 116, mini_count ? mini_start : kEnd);
      Put32(out, at + 120, static_cast<uint32_t>(mini.size()));
    } else if (!n.storage) {
      Put32(out, at + 116, n.start);
      Put32(out, at + 120, static_cast<uint32_t>(n.bytes.size()));
      Put32(out, at + 124, static_cast<uint32_t>(static_cast<uint64_t>(n.bytes.size()) >> 32));
      // One copy is enough because the sectors lie in a row. Smaller streams are already in the
      // file as part of the mini stream.
      if (n.bytes.size() >= kCutoff) std::memcpy(&out[SectorOffset(n.start)], n.bytes.data(), n.bytes.size());
    }
  }
  // Version 4 keeps a whole 4096-byte header sector; version 3 files end at their last sector.
  return out;
}

uint32_t CompoundFileWriter::EntryId(const std::string& path) const {
  auto it = by_path_.find(path);
  // An unknown path gives a number that is no entry, so StartSector, which uses it as an index,
  // needs a path that was added.
  return it == by_path_.end() ? 0xFFFFFFFF : static_cast<uint32_t>(it->second);
}
size_t CompoundFileWriter::SectorOffset(uint32_t sector) const { return (static_cast<size_t>(sector) + 1) * sector_size_; }
// With 512-byte sectors, entry 5 is the second entry of the directory's second sector, 128 bytes
// into it.
size_t CompoundFileWriter::EntryOffset(uint32_t id) const {
  const uint32_t per = sector_size_ / 128;
  return SectorOffset(directory_[id / per]) + (id % per) * 128;
}
uint32_t CompoundFileWriter::StartSector(const std::string& path) const {
  return nodes_[EntryId(path)].start;
}
// With 128 slots to a sector, the slot of sector 130 lies 8 bytes into the second FAT sector.
size_t CompoundFileWriter::FatEntryOffset(uint32_t sector) const {
  const uint32_t per = sector_size_ / 4;
  return SectorOffset(fat_sectors_[sector / per]) + (sector % per) * 4;
}
size_t CompoundFileWriter::MiniFatEntryOffset(uint32_t mini_sector) const {
  const uint32_t per = sector_size_ / 4;
  return SectorOffset(mini_fat_sectors_[mini_sector / per]) + (mini_sector % per) * 4;
}

}  // namespace krt::test
