// Writes compound files (version 3 with 512-byte or 4 with 4096-byte sectors) for fixtures:
// storages nested to any depth, streams under the cutoff in the mini stream and the others in
// sector chains of their own, the DIFAT continued past its header entries when the FAT needs
// it. The layout of the last file written is kept, so that a test can break a chain or an
// entry where it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace krt::test {

class CompoundFileWriter {
 public:
  explicit CompoundFileWriter(int version = 3);
  // Paths join names with backslashes; missing parent storages are added. Names are 8-bit and
  // become one UTF-16 unit a byte.
  void AddStorage(const std::string& path);
  void AddStream(const std::string& path, std::string bytes);
  std::string Write();

  // Of the last Write.
  uint32_t EntryId(const std::string& path) const;  // 0 is the root
  size_t EntryOffset(uint32_t id) const;             // of the 128-byte directory entry
  uint32_t StartSector(const std::string& path) const;  // a mini sector for small streams
  size_t SectorOffset(uint32_t sector) const;
  size_t FatEntryOffset(uint32_t sector) const;
  size_t MiniFatEntryOffset(uint32_t mini_sector) const;
  uint32_t FatSectorCount() const { return static_cast<uint32_t>(fat_sectors_.size()); }
  uint32_t DifatSectorCount() const { return static_cast<uint32_t>(difat_sectors_.size()); }
  uint32_t SectorSize() const { return sector_size_; }

 private:
  struct Node {
    std::string name;
    bool storage = false;
    std::string bytes;
    int parent = 0;
    std::vector<int> children;
    uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
    uint32_t start = 0xFFFFFFFE;
  };
  int Ensure(const std::string& path, bool storage);
  uint32_t BuildTree(std::vector<int>& siblings, size_t low, size_t high);

  int version_;
  uint32_t sector_size_;
  std::vector<Node> nodes_;
  std::map<std::string, int> by_path_;
  std::vector<uint32_t> fat_sectors_, difat_sectors_, mini_fat_sectors_;
  uint32_t directory_start_ = 0;
  std::vector<uint32_t> directory_;
};

}  // namespace krt::test
