/*
 * Finds the samples in a WAV file by walking its RIFF chunks from the start. The format chunk must
 * come before the data chunk and is checked against the one accepted layout; other chunks are
 * skipped. The result is written out only once both are found.
 */
#include "platform/system/wav_format.h"

#include <cstring>

namespace platform {
namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr size_t kRiffHeader = 12, kChunkHeader = 8, kFormatBytes = 16;

}  // namespace

bool ReadWavFormat(const uint8_t* bytes, size_t size, size_t file_size, WavFormat* out) {
  if (!bytes || !out || size < kRiffHeader || size > file_size) return false;
  if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return false;
  bool have_format = false;
  WavFormat f;
  // Each chunk moves the walk on by at least its header: the walk ends within the bytes given.
  for (size_t at = kRiffHeader; at + kChunkHeader <= size;) {
    const uint8_t* chunk = bytes + at;
    const uint64_t length = Le32(chunk + 4);
    const size_t body = at + kChunkHeader;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (length < kFormatBytes || body + kFormatBytes > size) return false;
      const uint8_t* fmt = bytes + body;
      const uint16_t format = Le16(fmt), channels = Le16(fmt + 2), bits = Le16(fmt + 14);
      const uint32_t rate = Le32(fmt + 4);
      if (format != 1 || channels != 1 || bits != 16 || (rate != 16000 && rate != 22050)) return false;
      f.sample_rate = static_cast<int32_t>(rate);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return false;
      f.data_offset = body;
      // Cannot go below zero, since body <= size <= file_size. Clearing the lowest bit below drops
      // half a sample: 1001 bytes become 1000.
      const uint64_t available = file_size - body;
      f.data_bytes = static_cast<size_t>(length < available ? length : available) & ~static_cast<size_t>(1);
      *out = f;
      return true;
    }
    // Chunks are padded to an even length: a body at 20 with length 5 puts the next chunk at 26.
    // The sum is made in 64 bits so that a huge claimed length cannot wrap.
    const uint64_t next = static_cast<uint64_t>(body) + length + (length & 1);
    if (next > size) return false;
    at = static_cast<size_t>(next);
  }
  return false;
}

}  // namespace platform
