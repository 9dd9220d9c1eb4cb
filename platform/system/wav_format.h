// The header of a WAV file as the speech recogniser takes its audio: 16-bit PCM, one channel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct WavFormat {
  int32_t sample_rate = 0;
  size_t data_offset = 0;  // the first sample's byte
  size_t data_bytes = 0;   // within the file, whatever the header claims
};

// Reads the RIFF chunks of the first `size` bytes of a file of `file_size` bytes: true for
// 16-bit PCM of one channel at 16,000 or 22,050 Hz with a data chunk beginning within those
// bytes, its place and length then in *out. Nothing past `size` is read; a header that claims
// more data than the file holds gives what it holds.
bool ReadWavFormat(const uint8_t* bytes, size_t size, size_t file_size, WavFormat* out);

}  // namespace platform
