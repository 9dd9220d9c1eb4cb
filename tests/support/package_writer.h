// Writes server packages byte by byte: the header, then each entry's header and padded data.
// Tests that need a hostile package take the bytes and change fields at the offsets below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krt::test {

struct PackageEntrySpec {
  int32_t kind = 200;
  std::string name;    // the name the entry is asked for
  std::string source;  // the path it had when packaged
  std::string data;
};

class PackageWriter {
 public:
  PackageWriter& Add(int32_t kind, const std::string& name, const std::string& source,
                     const std::string& data);
  // Adds the file's bytes, with its path as the source.
  PackageWriter& AddFile(int32_t kind, const std::string& name, const std::string& path);
  PackageWriter& ServerVersion(int32_t version);

  std::string Bytes() const;
  // Writes the package into the test's scratch folder and gives its path.
  std::string WriteTo(const std::string& file_name) const;
  // Byte offset of the n-th entry's header (from 0) in Bytes().
  size_t EntryOffset(size_t n) const;

  static void PutLe32(std::string& bytes, size_t at, uint32_t value);

 private:
  std::vector<PackageEntrySpec> entries_;
  int32_t server_version_ = 0;
};

}  // namespace krt::test
