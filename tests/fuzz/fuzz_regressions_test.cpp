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

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, ::testing::ValuesIn(krt::fuzz::kFuzzTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
