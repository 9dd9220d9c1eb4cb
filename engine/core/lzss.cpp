// LZSS compression and expansion, file to file and buffer to buffer.
#include "engine/core/lzss.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/system_layer.h"
#include "platform/system/files.h"

namespace krt {
namespace {

constexpr int kEndOfStream = 0;
constexpr int kUnused = 0;
constexpr size_t kFileChunk = 1 << 16;

int Wrap(int position) { return position & (kLzssWindowSize - 1); }

void ProgressMark(int64_t& counter) {
  if (counter++ % kLzssProgressBytes == 0) {
    std::fputc('.', stdout);
    std::fflush(stdout);
  }
}

// Bytes of an input file, read in chunks.
class FileBytes {
 public:
  explicit FileBytes(FileHandle file) : file_(file), chunk_(kFileChunk) {}
  // The next byte, or -1 at the end (or when a read fails, which `failed` then says).
  int Next() {
    if (at_ == held_) {
      const int32_t got = ReadFileBytes(file_, chunk_.data(), static_cast<int32_t>(chunk_.size()));
      if (got <= 0) {
        failed_ = got < 0;
        return -1;
      }
      held_ = static_cast<size_t>(got);
      at_ = 0;
    }
    return chunk_[at_++];
  }
  bool Failed() const { return failed_; }

 private:
  FileHandle file_;
  std::vector<uint8_t> chunk_;
  size_t at_ = 0, held_ = 0;
  bool failed_ = false;
};

// Bytes of an input buffer.
struct BufferBytes {
  const uint8_t* data;
  int32_t length;
  int32_t at = 0;
  int Next() { return at < length ? data[at++] : -1; }
};

// Output bytes of an expansion into a file, written in chunks; the whole stream is kept
// beside the output's name until it is complete.
class FileOutput {
 public:
  explicit FileOutput(FileHandle file) : file_(file) { chunk_.reserve(kFileChunk); }
  bool Put(uint8_t byte) {
    chunk_.push_back(byte);
    return chunk_.size() < kFileChunk || Flush();
  }
  bool Flush() {
    if (chunk_.empty()) return true;
    const auto count = static_cast<int32_t>(chunk_.size());
    const bool whole = WriteFileBytes(file_, chunk_.data(), count) == count;
    chunk_.clear();
    return whole;
  }

 private:
  FileHandle file_;
  std::vector<uint8_t> chunk_;
};

// A temporary beside the final output that becomes it only once the stream is whole, so a
// failure leaves an existing file of that name untouched.
class PendingOutput {
 public:
  explicit PendingOutput(const char* path) : path_(path) {
    static std::atomic<unsigned> counter{0};
    temp_ = path_ + ".~" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    file_ = CreateExclusiveFile(temp_.c_str());
  }
  ~PendingOutput() {
    if (file_ != kInvalidHandle) CloseFileHandle(file_);
    if (!kept_) platform::RemoveFile(temp_);
  }
  FileHandle File() const { return file_; }
  bool Commit() {
    const int closed = CloseFileHandle(file_);
    file_ = kInvalidHandle;
    kept_ = closed > 0 && platform::RenameFile(temp_, path_);
    return kept_;
  }

 private:
  std::string path_, temp_;
  FileHandle file_ = kInvalidHandle;
  bool kept_ = false;
};

// How many of the look-ahead bytes at the two window positions agree, and the difference of
// the first that does not (0 when all agree). Away from the window's end eight bytes are
// compared at a time.
std::pair<int, int> CompareAt(const uint8_t* window, int a, int b) {
  int i = 0;
  if (a + kLzssLookAhead <= kLzssWindowSize && b + kLzssLookAhead <= kLzssWindowSize) {
    for (; i + 8 <= kLzssLookAhead; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, window + a + i, 8);
      std::memcpy(&y, window + b + i, 8);
      if (x != y) {
        i += __builtin_ctzll(x ^ y) / 8;
        return {i, window[a + i] - window[b + i]};
      }
    }
  }
  for (; i < kLzssLookAhead; ++i) {
    const int delta = window[Wrap(a + i)] - window[Wrap(b + i)];
    if (delta != 0) return {i, delta};
  }
  return {kLzssLookAhead, 0};
}

// Reads bits most significant first from the bytes `fetch` gives (-1 at the end).
template <typename Fetch>
struct BitReader {
  Fetch fetch;
  uint8_t mask = 0x80;
  uint8_t accumulator = 0;
  // One bit, or -1 when the input ends.
  int Bit() {
    if (mask == 0x80) {
      const int c = fetch();
      if (c < 0) return -1;
      accumulator = static_cast<uint8_t>(c);
    }
    const int value = (accumulator & mask) != 0;
    mask >>= 1;
    if (mask == 0) mask = 0x80;
    return value;
  }
  int Bits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const int b = Bit();
      if (b < 0) return -1;
      value = (value << 1) | b;
    }
    return value;
  }
};

enum class Token { kMore, kEnd, kInputEnded };

// One token of a stream: its bytes go to `emit` and into the window at `current`.
template <typename Reader, typename Emit>
Token ExpandToken(Reader& in, std::array<uint8_t, kLzssWindowSize>& window, int& current, Emit emit) {
  auto put = [&](uint8_t c) {
    emit(c);
    window[static_cast<size_t>(current)] = c;
    current = Wrap(current + 1);
  };
  const int kind = in.Bit();
  if (kind < 0) return Token::kInputEnded;
  if (kind == 1) {
    const int c = in.Bits(8);
    if (c < 0) return Token::kInputEnded;
    put(static_cast<uint8_t>(c));
    return Token::kMore;
  }
  const int position = in.Bits(kLzssIndexBits);
  if (position == kEndOfStream) return Token::kEnd;
  const int n = position < 0 ? -1 : in.Bits(kLzssLengthBits);
  if (n < 0) return Token::kInputEnded;
  for (int i = 0; i <= n + kLzssBreakEven; ++i) put(window[static_cast<size_t>(Wrap(position + i))]);
  return Token::kMore;
}

}  // namespace

// Writes bits most significant first into a file or a buffer.
class LzssCodec::BitSink {
 public:
  // Into a file.
  explicit BitSink(FileHandle file) : file_(file) { chunk_.reserve(kFileChunk); }
  // Into a buffer of that capacity.
  BitSink(uint8_t* output, int32_t capacity) : output_(output), capacity_(capacity) {}

  void Bit(int bit) { Bits(bit ? 1u : 0u, 1); }
  // Whole bytes leave as soon as they are complete; at most seven bits wait.
  void Bits(uint32_t code, int count) {
    pending_ = (pending_ << count) | code;
    held_ += count;
    while (held_ >= 8) {
      held_ -= 8;
      Byte(static_cast<uint8_t>(pending_ >> held_));
    }
    pending_ &= (1u << held_) - 1;
  }
  // The file's last byte completed with 0 bits; then every byte is written.
  bool Close() {
    if (held_ > 0) Byte(static_cast<uint8_t>(pending_ << (8 - held_)));
    held_ = 0;
    pending_ = 0;
    return FlushFile();
  }
  bool Stopped() const { return full_ || failed_; }
  bool Failed() const { return failed_; }
  bool Full() const { return full_; }
  int32_t Length() const { return length_; }

 private:
  void Byte(uint8_t byte) {
    if (output_ || capacity_ == 0) {
      if (length_ < capacity_) output_[length_++] = byte;
      else full_ = true;
      return;
    }
    ProgressMark(progress_);
    chunk_.push_back(byte);
    if (chunk_.size() >= kFileChunk) FlushFile();
  }
  bool FlushFile() {
    if (output_ || capacity_ == 0 || chunk_.empty()) return !failed_;
    const auto count = static_cast<int32_t>(chunk_.size());
    if (!failed_ && WriteFileBytes(file_, chunk_.data(), count) != count) failed_ = true;
    chunk_.clear();
    return !failed_;
  }

  FileHandle file_ = kInvalidHandle;
  uint8_t* output_ = nullptr;
  int32_t capacity_ = -1;  // -1: a file
  int32_t length_ = 0;
  uint32_t pending_ = 0;
  int held_ = 0;
  bool full_ = false, failed_ = false;
  int64_t progress_ = 0;
  std::vector<uint8_t> chunk_;
};

LzssCodec::LzssCodec() { Reset(); }

void LzssCodec::Reset() {
  window_.fill(0);
  tree_.fill(Node{});
  status_ = kLzssFinished;
}

int LzssCodec::Fail(const char* format, const char* path) {
  char text[512];
  std::snprintf(text, sizeof text, format, path ? path : "");
  last_error_ = text;
  std::fputs(text, stderr);
  return kLzssFileFailed;
}

// ---- The search tree -----------------------------------------------------------------------

void LzssCodec::StartTree(int root_child) {
  tree_[kLzssTreeRoot].larger = root_child;
  tree_[root_child] = Node{kLzssTreeRoot, kUnused, kUnused};
}

// The child takes its parent's place; node 0 stands for "none" and is never written, so a
// removal of position 0 always finds it outside the tree.
void LzssCodec::ContractNode(int old_node, int new_node) {
  const int parent = tree_[old_node].parent;
  if (new_node != kUnused) tree_[new_node].parent = parent;
  if (tree_[parent].larger == old_node) tree_[parent].larger = new_node;
  else tree_[parent].smaller = new_node;
  tree_[old_node].parent = kUnused;
}

void LzssCodec::ReplaceNode(int old_node, int new_node) {
  const int parent = tree_[old_node].parent;
  if (tree_[parent].smaller == old_node) tree_[parent].smaller = new_node;
  else tree_[parent].larger = new_node;
  tree_[new_node] = tree_[old_node];
  if (tree_[new_node].smaller != kUnused) tree_[tree_[new_node].smaller].parent = new_node;
  if (tree_[new_node].larger != kUnused) tree_[tree_[new_node].larger].parent = new_node;
  tree_[old_node].parent = kUnused;
}

int LzssCodec::FindNextNode(int node) const {
  int next = tree_[node].smaller;
  while (tree_[next].larger != kUnused) next = tree_[next].larger;
  return next;
}

void LzssCodec::DeleteNode(int position) {
  if (tree_[position].parent == kUnused) return;
  if (tree_[position].larger == kUnused) {
    ContractNode(position, tree_[position].smaller);
  } else if (tree_[position].smaller == kUnused) {
    ContractNode(position, tree_[position].larger);
  } else {
    const int replacement = FindNextNode(position);
    DeleteNode(replacement);
    ReplaceNode(position, replacement);
  }
}

int LzssCodec::InsertNode(int position, int* match_position) {
  if (position == kEndOfStream) return 0;
  int test = tree_[kLzssTreeRoot].larger;
  int length = 0;
  for (;;) {
    const auto [i, delta] = CompareAt(window_.data(), position, test);
    if (i >= length) {
      length = i;
      *match_position = test;
      if (length >= kLzssLookAhead) {
        ReplaceNode(test, position);
        return length;
      }
    }
    int& child = delta >= 0 ? tree_[test].larger : tree_[test].smaller;
    if (child == kUnused) {
      child = position;
      tree_[position] = Node{test, kUnused, kUnused};
      return length;
    }
    test = child;
  }
}

// ---- Compression ---------------------------------------------------------------------------

template <typename Source, typename Sink>
void LzssCodec::Compress(Source& source, Sink& sink) {
  Reset();
  int current = 1;
  int look_ahead = 0;
  for (; look_ahead < kLzssLookAhead; ++look_ahead) {
    const int c = source.Next();
    if (c < 0) break;
    window_[current + look_ahead] = static_cast<uint8_t>(c);
  }
  StartTree(current);
  int match_length = 0, match_position = 0;
  while (look_ahead > 0 && !sink.Stopped()) {
    if (match_length > look_ahead) match_length = look_ahead;
    int replace_count;
    if (match_length <= kLzssBreakEven) {
      replace_count = 1;
      sink.Bit(1);
      sink.Bits(window_[current], 8);
    } else {
      sink.Bit(0);
      sink.Bits(static_cast<uint32_t>(match_position), kLzssIndexBits);
      sink.Bits(static_cast<uint32_t>(match_length - (kLzssBreakEven + 1)), kLzssLengthBits);
      replace_count = match_length;
    }
    for (int i = 0; i < replace_count; ++i) {
      const int incoming = Wrap(current + kLzssLookAhead);
      DeleteNode(incoming);
      const int c = source.Next();
      if (c < 0) --look_ahead;
      else window_[incoming] = static_cast<uint8_t>(c);
      current = Wrap(current + 1);
      if (look_ahead) match_length = InsertNode(current, &match_position);
    }
  }
  sink.Bit(0);
  sink.Bits(kEndOfStream, kLzssIndexBits);
}

int LzssCodec::CompressFile(const char* input_path, const char* output_path) {
  last_error_.clear();
  const FileHandle input = input_path ? OpenFileForRead(input_path) : kInvalidHandle;
  if (input == kInvalidHandle) return Fail("Error opening %s for input\n", input_path);
  PendingOutput output(output_path ? output_path : "");
  if (!output_path || output.File() == kInvalidHandle) {
    CloseFileHandle(input);
    return Fail("Error opening %s for output\n", output_path);
  }
  FileBytes source(input);
  BitSink sink(output.File());
  Compress(source, sink);
  const bool read_failed = source.Failed();
  CloseFileHandle(input);
  if (read_failed) return Fail("Error reading %s for input\n", input_path);
  // The bytes go out in chunks: a write that fails at the close still lost data bytes.
  if (sink.Failed() || !sink.Close()) return Fail("Fatal error in OutputBit!\n", nullptr);
  if (!output.Commit()) return Fail("Fatal error in CloseBitFile!\n", nullptr);
  return 0;
}

int32_t LzssCodec::CompressBuffer(const uint8_t* input, int32_t length, uint8_t* output,
                                  int32_t capacity, int* status) {
  BufferBytes source{input, input ? std::max(length, 0) : 0};
  BitSink sink(output, output ? std::max(capacity, 0) : 0);
  Compress(source, sink);
  status_ = sink.Full() ? kLzssOutputFull : kLzssFinished;
  if (status) *status = status_;
  return sink.Length();
}

// ---- Expansion -----------------------------------------------------------------------------

int LzssCodec::ExpandFile(const char* input_path, const char* output_path) {
  last_error_.clear();
  const FileHandle input = input_path ? OpenFileForRead(input_path) : kInvalidHandle;
  if (input == kInvalidHandle) return Fail("Error opening %s for input\n", input_path);
  PendingOutput pending(output_path ? output_path : "");
  if (!output_path || pending.File() == kInvalidHandle) {
    CloseFileHandle(input);
    return Fail("Error opening %s for output\n", output_path);
  }
  Reset();
  FileBytes bytes(input);
  FileOutput output(pending.File());
  int64_t progress = 0;
  bool ended = false;
  auto fetch = [&]() {
    const int c = bytes.Next();
    if (c >= 0) ProgressMark(progress);
    return c;
  };
  BitReader<decltype(fetch)> in{fetch};
  int current = 1;
  bool written = true;
  Token token = Token::kMore;
  while (written && token == Token::kMore)
    token = ExpandToken(in, window_, current, [&](uint8_t c) { written = written && output.Put(c); });
  ended = token == Token::kEnd;
  const bool read_failed = bytes.Failed();
  CloseFileHandle(input);
  if (!written || !output.Flush()) return Fail("Fatal error in OutputBit!\n", nullptr);
  if (read_failed || !ended) return Fail("Fatal error in InputBit!\n", nullptr);
  if (!pending.Commit()) return Fail("Fatal error in CloseBitFile!\n", nullptr);
  return 0;
}

int32_t LzssCodec::ExpandBuffer(const uint8_t* input, int32_t available, int32_t total,
                                uint8_t* output, int32_t capacity, int* status) {
  if (status_ != kLzssNeedsInput) {
    mask_ = 0x80;
    accumulator_ = 0;
    input_position_ = 0;
    output_length_ = 0;
    capacity_ = output ? std::max(capacity, 0) : 0;
    window_position_ = 1;
    window_.fill(0);
  }
  available_ = input ? std::max(available, 0) : 0;
  total_ = total;
  status_ = kLzssFinished;

  // The state lives in locals while the loop runs.
  int32_t at = input_position_, produced = output_length_;
  int current = window_position_;
  const int32_t held = available_;
  const bool partial = available_ != total_;
  auto fetch = [&]() { return at < held ? int{input[at++]} : -1; };
  BitReader<decltype(fetch)> in{fetch, mask_, accumulator_};
  auto emit = [&](uint8_t c) {
    if (produced < capacity_) output[produced++] = c;
    else status_ = kLzssOutputFull;
  };
  // A token needs at most three bytes, so the margin keeps a partial input from running dry
  // inside one.
  while (status_ == kLzssFinished) {
    if (partial && at > held - kLzssInputMargin) {
      status_ = kLzssNeedsInput;
      break;
    }
    const Token token = ExpandToken(in, window_, current, emit);
    if (token == Token::kEnd) break;
    if (token == Token::kInputEnded) status_ = kLzssInputEnded;
  }
  mask_ = in.mask;
  accumulator_ = in.accumulator;
  input_position_ = at;
  output_length_ = produced;
  window_position_ = current;
  if (status) *status = status_;
  return produced;
}

}  // namespace krt
