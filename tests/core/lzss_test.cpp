// LZSS: exact streams of small inputs, round trips of files and buffers, the resumable buffer
// expander fed in pieces, and the failures of the file operations.
#include "engine/core/lzss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/system/files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Scratch(const std::string& name, const Bytes& bytes) {
  return test::WriteScratchFile(name, std::string(bytes.begin(), bytes.end()));
}

Bytes FileBytes(const std::string& path) {
  const std::string text = test::ReadWholeFile(path);
  return Bytes(text.begin(), text.end());
}

// 100 KB of random bytes and runs, as a design file mixes noise and repeated words.
Bytes MixedFixture() {
  std::mt19937 random(59);
  Bytes bytes;
  while (bytes.size() < 100 * 1024) {
    const size_t run = random() % 300;
    if (random() % 2) bytes.insert(bytes.end(), run, static_cast<uint8_t>(random()));
    else
      for (size_t i = 0; i < run; ++i) bytes.push_back(static_cast<uint8_t>(random()));
  }
  bytes.resize(100 * 1024);
  return bytes;
}

Bytes CompressBuffer(const Bytes& input, int* status = nullptr) {
  LzssCodec codec;
  Bytes out(input.size() * 9 / 8 + 16);
  int s = -1;
  out.resize(static_cast<size_t>(codec.CompressBuffer(input.data(), static_cast<int32_t>(input.size()),
                                                      out.data(), static_cast<int32_t>(out.size()), &s)));
  if (status) *status = s;
  return out;
}

class Lzss : public test::EngineTest {};

TEST_F(Lzss, FileStreamsAreExactBytes) {
  struct Case {
    std::string input;
    Bytes stream;
  };
  const Case cases[] = {
      {"", {0x00, 0x00}},
      {"A", {0xA0, 0x80, 0x00}},
      // A literal, then a match of 9 from position 1 that overlaps its own output.
      {std::string(10, 'A'), {0xA0, 0x80, 0x05, 0xC0, 0x00}},
      {"ABABABABAB", {0xA0, 0xD0, 0x80, 0x02, 0xC0, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    LzssCodec codec;
    const std::string in = Scratch("lzss_in.bin", Of(c.input));
    const std::string packed = test::ScratchDir() + "/lzss_packed.bin";
    const std::string back = test::ScratchDir() + "/lzss_back.bin";
    ASSERT_EQ(codec.CompressFile(in.c_str(), packed.c_str()), 0);
    EXPECT_EQ(FileBytes(packed), c.stream);
    ASSERT_EQ(codec.ExpandFile(packed.c_str(), back.c_str()), 0);
    EXPECT_EQ(FileBytes(back), Of(c.input));
  }
}

TEST_F(Lzss, MatchesNeverExceedSeventeenBytesNorStartAtZero) {
  // A long run: one literal, then matches of at most 17 from position 1 onwards.
  const Bytes run(200, 'x');
  const Bytes stream = CompressBuffer(run);
  LzssCodec codec;
  Bytes out(run.size());
  int status = -1;
  EXPECT_EQ(codec.ExpandBuffer(stream.data(), static_cast<int32_t>(stream.size()),
                               static_cast<int32_t>(stream.size()), out.data(),
                               static_cast<int32_t>(out.size()), &status),
            200);
  EXPECT_EQ(out, run);
  // 9 bits of literal, then ceil(199 / 17) = 12 matches of 17 bits.
  EXPECT_EQ(stream.size(), (9 + 12 * 17 + 13) / 8);
}

TEST_F(Lzss, FilesAndBuffersRoundTripTheMixedFixture) {
  const Bytes input = MixedFixture();
  LzssCodec codec;
  const std::string in = Scratch("lzss_mixed.bin", input);
  const std::string packed = test::ScratchDir() + "/lzss_mixed.lz";
  const std::string back = test::ScratchDir() + "/lzss_mixed.out";
  ASSERT_EQ(codec.CompressFile(in.c_str(), packed.c_str()), 0);
  ASSERT_EQ(codec.ExpandFile(packed.c_str(), back.c_str()), 0);
  EXPECT_EQ(FileBytes(back), input);

  int status = -1;
  const Bytes stream = CompressBuffer(input, &status);
  EXPECT_EQ(status, kLzssFinished);
  EXPECT_LT(stream.size(), input.size());
  // The buffer stream is the file stream without its last incomplete byte.
  const Bytes file_stream = FileBytes(packed);
  EXPECT_TRUE(file_stream.size() == stream.size() + 1 || file_stream.size() == stream.size());
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), file_stream.begin()));

  Bytes out(input.size());
  const int32_t n = codec.ExpandBuffer(stream.data(), static_cast<int32_t>(stream.size()),
                                       static_cast<int32_t>(stream.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &status);
  EXPECT_EQ(n, static_cast<int32_t>(input.size()));
  EXPECT_EQ(out, input);
  // The end token lacks its last bits: a complete input that ends inside it.
  EXPECT_EQ(status, stream.size() == file_stream.size() ? kLzssFinished : kLzssInputEnded);
}

TEST_F(Lzss, BufferExpanderFedInPiecesGivesTheOneCallOutput) {
  const Bytes input = MixedFixture();
  const Bytes stream = CompressBuffer(input);
  const auto total = static_cast<int32_t>(stream.size());
  for (int32_t piece : {1, 31, 700, 0x3000}) {
    SCOPED_TRACE(piece);
    LzssCodec codec;
    Bytes out(input.size());
    int32_t available = 0, produced = 0;
    int status = kLzssNeedsInput;
    int calls = 0;
    while (status == kLzssNeedsInput) {
      available = std::min(total, available + piece);
      produced = codec.ExpandBuffer(stream.data(), available, total, out.data(),
                                    static_cast<int32_t>(out.size()), &status);
      ++calls;
      if (available < total) ASSERT_EQ(status, kLzssNeedsInput);
    }
    EXPECT_GT(calls, 1);
    EXPECT_EQ(status, kLzssInputEnded);
    EXPECT_EQ(produced, static_cast<int32_t>(input.size()));
    EXPECT_EQ(out, input);
  }
}

TEST_F(Lzss, BufferExpanderStatuses) {
  const Bytes input = MixedFixture();
  const Bytes stream = CompressBuffer(input);
  const auto total = static_cast<int32_t>(stream.size());
  LzssCodec codec;
  int status = -1;
  // A partial input with fewer than 32 bytes held gives nothing yet.
  Bytes out(input.size());
  EXPECT_EQ(codec.ExpandBuffer(stream.data(), 31, total, out.data(), 1000, &status), 0);
  EXPECT_EQ(status, kLzssNeedsInput);
  // A small output: status 2 and exactly its capacity; the next call starts afresh.
  LzssCodec small;
  EXPECT_EQ(small.ExpandBuffer(stream.data(), total, total, out.data(), 1000, &status), 1000);
  EXPECT_EQ(status, kLzssOutputFull);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, input.begin()));
  EXPECT_EQ(small.ExpandBuffer(stream.data(), total, total, out.data(), 10, &status), 10);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10, input.begin()));
  // "A" as a buffer stream is A0 80: the end token lacks its last byte, the byte still comes.
  const Bytes a = CompressBuffer(Of("A"));
  EXPECT_EQ(a, (Bytes{0xA0, 0x80}));
  EXPECT_EQ(small.ExpandBuffer(a.data(), 2, 2, out.data(), 10, &status), 1);
  EXPECT_EQ(status, kLzssInputEnded);
  EXPECT_EQ(out[0], 'A');
  // A small compression output: status 2 and its capacity.
  Bytes packed(5);
  EXPECT_EQ(small.CompressBuffer(input.data(), static_cast<int32_t>(input.size()), packed.data(), 5,
                                 &status),
            5);
  EXPECT_EQ(status, kLzssOutputFull);
}

TEST_F(Lzss, EachCodecKeepsItsOwnSuspendedExpansion) {
  const Bytes input = MixedFixture();
  const Bytes stream = CompressBuffer(input);
  const auto total = static_cast<int32_t>(stream.size());
  LzssCodec receiver;
  Bytes out(input.size());
  int status = -1;
  receiver.ExpandBuffer(stream.data(), total / 2, total, out.data(), static_cast<int32_t>(out.size()),
                        &status);
  ASSERT_EQ(status, kLzssNeedsInput);
  // Another receiver is made and works meanwhile.
  LzssCodec other;
  CompressBuffer(Bytes(5000, 'z'));
  const int32_t n = receiver.ExpandBuffer(stream.data(), total, total, out.data(),
                                          static_cast<int32_t>(out.size()), &status);
  EXPECT_EQ(n, static_cast<int32_t>(input.size()));
  EXPECT_EQ(out, input);
}

TEST_F(Lzss, FileFailuresNameWhatFailedAndLeaveNoOutput) {
  LzssCodec codec;
  const std::string missing = test::ScratchDir() + "/lzss_missing.bin";
  const std::string out = test::ScratchDir() + "/lzss_never.bin";
  platform::RemoveFile(out);
  EXPECT_EQ(codec.CompressFile(missing.c_str(), out.c_str()), kLzssFileFailed);
  EXPECT_EQ(codec.LastError(), "Error opening " + missing + " for input\n");
  EXPECT_EQ(codec.ExpandFile(missing.c_str(), out.c_str()), kLzssFileFailed);
  EXPECT_EQ(codec.LastError(), "Error opening " + missing + " for input\n");
  const std::string in = Scratch("lzss_fail_in.bin", MixedFixture());
  const std::string no_dir = test::ScratchDir() + "/no/such/dir/out.lz";
  EXPECT_EQ(codec.CompressFile(in.c_str(), no_dir.c_str()), kLzssFileFailed);
  EXPECT_EQ(codec.LastError(), "Error opening " + no_dir + " for output\n");
  EXPECT_FALSE(platform::FileExists(out));

  // A compressed file cut before its end token.
  const std::string packed = test::ScratchDir() + "/lzss_cut.lz";
  ASSERT_EQ(codec.CompressFile(in.c_str(), packed.c_str()), 0);
  Bytes cut = FileBytes(packed);
  cut.resize(cut.size() / 2);
  const std::string cut_path = Scratch("lzss_cut_half.lz", cut);
  EXPECT_EQ(codec.ExpandFile(cut_path.c_str(), out.c_str()), kLzssFileFailed);
  EXPECT_EQ(codec.LastError(), "Fatal error in InputBit!\n");
  EXPECT_FALSE(platform::FileExists(out));

  // Every write failing in turn leaves an existing output whole.
  const std::string kept = test::WriteScratchFile("lzss_kept.lz", "old");
  for (int n = 1;; ++n) {
    platform::FailNthCall(platform::FaultKind::kWrite, n);
    const int result = codec.CompressFile(in.c_str(), kept.c_str());
    platform::ClearInjectedFaults();
    if (result == 0) break;
    EXPECT_EQ(codec.LastError(), "Fatal error in OutputBit!\n") << n;
    EXPECT_EQ(test::ReadWholeFile(kept), "old") << n;
  }
  EXPECT_EQ(codec.ExpandFile(kept.c_str(), out.c_str()), 0);
  EXPECT_EQ(FileBytes(out), MixedFixture());
}

}  // namespace
}  // namespace krt
