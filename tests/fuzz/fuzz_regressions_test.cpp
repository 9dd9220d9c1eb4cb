// Replays every committed fuzz input through the entries the fuzzers use, under this build's
// sanitizers: the inputs of regressions/ that once crashed, leaked or hung, and the seeds of
// corpus/. Each must run through and leave no file, graphic object or work file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/system/files.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const std::string& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs each input of the folder through the target; the number of inputs run.
size_t Replay(const krt::fuzz::FuzzTarget& target, const std::string& folder) {
  std::vector<fs::path> inputs = InputsOf(folder);
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.string());
    size_t files = platform::OpenOsHandleCount();
    size_t objects = platform::LiveGdiObjectCount();
    std::vector<uint8_t> bytes = Bytes(input);
    target.run(bytes.data(), bytes.size());
    EXPECT_EQ(platform::OpenOsHandleCount(), files) << "an input left a file open";
    EXPECT_EQ(platform::LiveGdiObjectCount(), objects) << "an input left a graphic object";
  }
  return inputs.size();
}

class FuzzRegressions : public ::testing::TestWithParam<krt::fuzz::FuzzTarget> {};

TEST_P(FuzzRegressions, EveryCommittedInputRunsThroughCleanly) {
  const std::string dir = KRT_FUZZ_DIR;
  const std::string name(GetParam().name);
  size_t regressions = Replay(GetParam(), dir + "/regressions/" + name);
  size_t seeds = Replay(GetParam(), dir + "/corpus/" + name);
  EXPECT_GT(seeds, 0u) << "no seed corpus for " << name;
  RecordProperty("regressions", static_cast<int>(regressions));
}

// A real design whose eight stored views are each damaged the same way, every one marked on with
// its grid, text nodes and construction elements shown: the design draws through the entry the
// fuzzer uses, and no conversion of a view's values overflows (the sanitizers would stop here).
TEST(HostileViewRecords, ARealDesignWithDamagedViewsDrawsCleanly) {
  const std::string design = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
  const std::vector<uint8_t> original = Bytes(design);
  constexpr int kFirstView = 23, kViewWords = 59;
  constexpr uint16_t kShown = 0x80 | 0x200 | 0x20 | 0x1000;
  struct Damage {
    const char* what;
    int word;        // within the view record
    int count;       // words written
    uint16_t value;  // each of them
  };
  const Damage damages[] = {
      {"every rotation double at the largest the format holds", 17, 36, 0x7FFF},
      {"a rotation double of a huge exponent", 17, 1, 0x7F00},
      {"the conversion factor huge", 53, 4, 0x7FFF},
      {"origins near the top of the plane", 5, 6, 0xFFF0},
      {"deltas that carry the window past the plane", 11, 6, 0x7FFF},
  };
  const size_t files = platform::OpenOsHandleCount(), objects = platform::LiveGdiObjectCount();
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> bytes = original;
    auto put = [&](int word, uint16_t value) {
      const size_t at = 2 * static_cast<size_t>(word);
      ASSERT_LT(at + 1, bytes.size());
      bytes[at] = static_cast<uint8_t>(value & 0xFF);
      bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    for (int n = 0; n < 8; ++n) {
      const int view = kFirstView + kViewWords * n;
      put(view, kShown);
      for (int k = 0; k < d.count; ++k) put(view + d.word + k, d.value);
    }
    krt::fuzz::FuzzDesign(bytes.data(), bytes.size());
  }
  EXPECT_EQ(platform::OpenOsHandleCount(), files);
  EXPECT_EQ(platform::LiveGdiObjectCount(), objects);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, ::testing::ValuesIn(krt::fuzz::kFuzzTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
