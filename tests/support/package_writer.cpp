/*
 * Lays out a package as one zero-filled string: a fixed header, then for each entry a fixed header
 * and its data padded to four bytes. Add and AddFile collect the entries in order, and Bytes fills
 * in the fields. EntryOffset is the single source of positions, both for writing and for tests
 * that alter a finished package.
 */
#include "tests/support/package_writer.h"

#include <cstring>

#include "tests/support/test_files.h"

namespace krt::test {
namespace {

constexpr size_t kHeaderBytes = 1816;
constexpr size_t kEntryHeaderBytes = 544;
constexpr uint32_t kEntryMagic = 12345678;

// Rounds up to a multiple of four: 5 becomes 8, while 0 and 8 stay as they are.
size_t Padded(size_t n) { return (n + 3) / 4 * 4; }

void PutText(std::string& bytes, size_t at, size_t width, const std::string& text) {
  // Cuts long text to width - 1 bytes, so the zero already in the buffer ends it: a field of 260
  // holds at most 259 characters.
  std::memcpy(&bytes[at], text.data(), text.size() < width ? text.size() : width - 1);
}

}  // namespace

void PackageWriter::PutLe32(std::string& bytes, size_t at, uint32_t value) {
  // Does not grow the string, so at + 4 must not exceed its size.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

PackageWriter& PackageWriter::Add(int32_t kind, const std::string& name, const std::string& source,
                                  const std::string& data) {
  entries_.push_back({kind, name, source, data});
  return *this;
}

PackageWriter& PackageWriter::AddFile(int32_t kind, const std::string& name,
                                      const std::string& path) {
  return Add(kind, name, path, ReadWholeFile(path));
}

PackageWriter& PackageWriter::ServerVersion(int32_t version) {
  server_version_ = version;
  return *this;
}

size_t PackageWriter::EntryOffset(size_t n) const {
  size_t offset = kHeaderBytes;
  // An n past the last entry gives the end of the package, which Bytes uses as the total size.
  // With 5 data bytes in entry 0, entry 1 starts at 1816 + 544 + 8 = 2368.
  for (size_t i = 0; i < n && i < entries_.size(); ++i)
    offset += kEntryHeaderBytes + Padded(entries_[i].data.size());
  return offset;
}

std::string PackageWriter::Bytes() const {
  size_t total = EntryOffset(entries_.size());
  std::string out(total, '\0');
  std::memcpy(&out[0], "Quil", 4);
  // The header repeats the kind and unpadded size of the first entry; without entries both stay 0.
  if (!entries_.empty()) {
    PutLe32(out, 4, static_cast<uint32_t>(entries_[0].kind));
    PutLe32(out, 20, static_cast<uint32_t>(entries_[0].data.size()));
  }
  PutLe32(out, 8, static_cast<uint32_t>(total));
  PutLe32(out, 16, static_cast<uint32_t>(entries_.size()));
  PutLe32(out, 24, static_cast<uint32_t>(server_version_));
  for (size_t i = 0; i < entries_.size(); ++i) {
    const PackageEntrySpec& e = entries_[i];
    size_t at = EntryOffset(i);
    PutLe32(out, at, kEntryMagic);
    PutLe32(out, at + 4, static_cast<uint32_t>(e.kind));
    PutLe32(out, at + 8, static_cast<uint32_t>(e.data.size()));
    PutLe32(out, at + 12, static_cast<uint32_t>(Padded(e.data.size())));
    PutLe32(out, at + 16, static_cast<uint32_t>(i));
    PutText(out, at + 24, 260, e.name);
    PutText(out, at + 284, 256, e.source);
    // Filler bytes carry no meaning; make them visible so a read of them shows.
    for (size_t p = e.data.size(); p < Padded(e.data.size()); ++p)
      out[at + kEntryHeaderBytes + p] = '#';
    std::memcpy(&out[at + kEntryHeaderBytes], e.data.data(), e.data.size());
  }
  return out;
}

std::string PackageWriter::WriteTo(const std::string& file_name) const {
  return WriteScratchFile(file_name, Bytes());
}

}  // namespace krt::test
