// LZSS compression over a 4,096-byte sliding window whose matches are found through a binary
// search tree.
//
// The stream is a bit sequence, most significant bit first, its last byte completed with 0 bits:
// a literal is bit 1 and the byte; a match is bit 0, a 12-bit window position (1..4095) and 4 bits
// of length - 2 (lengths 2..17); the end is bit 0 and twelve 0 bits. The first byte of a stream
// lies at window position 1, so position 0 never is a match source.
//
// Each codec owns its window and tree: a receiver's suspended buffer expansion survives any
// other codec being made or used.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace krt {

// Status of the buffer operations.
inline constexpr int kLzssFinished = 0;       // end token read, or all input compressed
inline constexpr int kLzssInputEnded = 1;     // complete input ended before an end token
inline constexpr int kLzssOutputFull = 2;     // bytes past the output capacity were dropped
inline constexpr int kLzssNeedsInput = 3;     // a partial input is nearly used up: feed more

inline constexpr int kLzssFileFailed = -1;

inline constexpr int kLzssIndexBits = 12;
inline constexpr int kLzssLengthBits = 4;
inline constexpr int kLzssWindowSize = 1 << kLzssIndexBits;
inline constexpr int kLzssBreakEven = 1;
inline constexpr int kLzssLookAhead = (1 << kLzssLengthBits) + kLzssBreakEven;
inline constexpr int kLzssTreeRoot = kLzssWindowSize;
// The buffer expander stops for more input while fewer unread bytes of a partial input remain.
inline constexpr int32_t kLzssInputMargin = 32;
// One progress mark on the standard output for every this many bytes a bit file moves.
inline constexpr int kLzssProgressBytes = 2048;

class LzssCodec {
 public:
  LzssCodec();
  ~LzssCodec() = default;
  LzssCodec(const LzssCodec&) = delete;
  LzssCodec& operator=(const LzssCodec&) = delete;

  // 0, or -1 with the failure text written to the standard error stream (and kept). The output
  // is written beside its final name and put in place only when the whole stream succeeded.
  int CompressFile(const char* input_path, const char* output_path);
  int ExpandFile(const char* input_path, const char* output_path);

  // The output length; the stream's last incomplete byte is not written.
  int32_t CompressBuffer(const uint8_t* input, int32_t length, uint8_t* output, int32_t capacity,
                         int* status);
  // Resumable: after status 3 the next call continues where this one stopped, over the same
  // bytes grown to the new available length (the buffers may have moved). Any other status
  // makes the next call start afresh.
  int32_t ExpandBuffer(const uint8_t* input, int32_t available, int32_t total, uint8_t* output,
                       int32_t capacity, int* status);

  const char* Name() const { return name_; }
  const char* Usage() const { return usage_; }
  int Status() const { return status_; }
  // The text of the last failed file operation, empty when none failed.
  const std::string& LastError() const { return last_error_; }

 private:
  struct Node {
    int parent = 0, smaller = 0, larger = 0;
  };
  class BitSink;
  class BitSource;

  void Reset();
  void StartTree(int root_child);
  int InsertNode(int position, int* match_position);
  void DeleteNode(int position);
  void ContractNode(int old_node, int new_node);
  void ReplaceNode(int old_node, int new_node);
  int FindNextNode(int node) const;
  // The compression steps shared by files and buffers; `source` yields the next byte or -1.
  template <typename Source, typename Sink>
  void Compress(Source& source, Sink& sink);
  int Fail(const char* format, const char* path);

  const char* name_ = "LZSS Encoder";
  const char* usage_ = "in-file out-file\n\n";

  // The buffer expansion between calls.
  int32_t total_ = 0, available_ = 0, capacity_ = 0;
  int32_t input_position_ = 0, output_length_ = 0;
  uint8_t mask_ = 0x80;
  uint8_t accumulator_ = 0;
  int status_ = kLzssFinished;
  int window_position_ = 1;

  std::array<uint8_t, kLzssWindowSize> window_{};
  std::array<Node, kLzssWindowSize + 1> tree_{};
  std::string last_error_;
};

}  // namespace krt
