/*
 * Stores a byte sequence in fixed pages and reads it back through three offsets, where read_ never
 * passes readable_ and readable_ never passes written_. Written bytes become readable through
 * Flush or Close, and Free resets everything for reuse.
 */
#include "platform/dwgkit/data_stream.h"

#include <algorithm>
#include <cstring>

namespace platform::dwgkit {

bool DataStream::WriteBytes(const void* data, size_t size) {
  if (closed_) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // A value may straddle pages: 8 bytes at offset 4092 put 4 in page 0 and 4 in a new page 1.
    size_t in_page = written_ % kDataStreamPage;
    if (in_page == 0 && written_ / kDataStreamPage == pages_.size())
      pages_.push_back(std::make_unique<Page>());
    size_t n = std::min(size, kDataStreamPage - in_page);
    std::memcpy(pages_[written_ / kDataStreamPage]->data() + in_page, p, n);
    written_ += n;
    p += n;
    size -= n;
  }
  return true;
}

void DataStream::Close() {
  Flush();
  closed_ = true;
  read_ = 0;
}

bool DataStream::ReadBytes(void* out, size_t size) {
  if (size > readable_ - read_) return false;
  uint8_t* p = static_cast<uint8_t*>(out);
  while (size > 0) {
    size_t in_page = read_ % kDataStreamPage;
    size_t n = std::min(size, kDataStreamPage - in_page);
    std::memcpy(p, pages_[read_ / kDataStreamPage]->data() + in_page, n);
    read_ += n;
    p += n;
    size -= n;
  }
  return true;
}

void DataStream::Free() {
  pages_.clear();
  pages_.shrink_to_fit();
  written_ = readable_ = read_ = 0;
  closed_ = false;
}

}  // namespace platform::dwgkit
