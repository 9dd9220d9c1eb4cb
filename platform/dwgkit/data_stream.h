// The kit's data streams: bytes written in order into 4,096-byte pages and read back in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::dwgkit {

inline constexpr size_t kDataStreamPage = 4096;

class DataStream {
 public:
  // Writing: each call appends; false once the stream is closed.
  bool WriteInt(int32_t v) { return WriteBytes(&v, sizeof v); }
  bool WriteDouble(double v) { return WriteBytes(&v, sizeof v); }
  bool WriteBytes(const void* data, size_t size);
  // Makes everything written readable (writing may go on).
  void Flush() { readable_ = written_; }
  // Ends writing; reading starts again from the first byte.
  void Close();
  // Reading in order: false, with nothing taken, when fewer bytes remain than asked.
  bool ReadInt(int32_t* v) { return ReadBytes(v, sizeof *v); }
  bool ReadDouble(double* v) { return ReadBytes(v, sizeof *v); }
  bool ReadBytes(void* out, size_t size);
  // Gives the pages back.
  void Free();
  size_t Size() const { return written_; }
  size_t PageCount() const { return pages_.size(); }

 private:
  using Page = std::array<uint8_t, kDataStreamPage>;
  std::vector<std::unique_ptr<Page>> pages_;
  size_t written_ = 0, readable_ = 0, read_ = 0;
  bool closed_ = false;
};

}  // namespace platform::dwgkit
