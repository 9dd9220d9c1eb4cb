// Copies of the V8 sample whose streams a test rewrites: every stream of the sample is carried
// into a new compound file by the fixture writer, the named ones replaced. And a guard that
// puts the inflation bounds back when a test has lowered them.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/formats/v8_file.h"
#include "platform/storage/compound_file.h"
#include "tests/support/compound_file_writer.h"
#include "tests/support/test_files.h"

namespace krt::test {

struct InflationBoundsGuard {
  V8InflationBounds kept = V8InflationLimits();
  ~InflationBoundsGuard() { V8InflationLimits() = kept; }
};

// The sample's streams by path, as stored (deflated where the sample deflates them).
inline std::map<std::string, std::string> SampleStreams(const std::string& sample) {
  std::map<std::string, std::string> out;
  auto file = platform::CompoundFile::OpenPath(sample, nullptr);
  if (!file) return out;
  for (const platform::StorageEntry& e : file->Entries()) {
    if (e.Type != platform::kEntryStream) continue;
    std::vector<uint8_t> bytes;
    if (file->ReadStream(e, &bytes) == platform::StorageError::kNone) out[e.Path] = std::string(bytes.begin(), bytes.end());
  }
  return out;
}

// The sample written anew with the given streams in place of its own (an empty text drops
// one); the copy's path in the scratch folder.
inline std::string SampleCopy(const std::string& sample, const std::string& name,
                              const std::map<std::string, std::string>& replaced) {
  CompoundFileWriter w(3);
  std::map<std::string, std::string> streams = SampleStreams(sample);
  for (const auto& [path, bytes] : replaced) streams[path] = bytes;
  for (const auto& [path, bytes] : streams)
    if (!(replaced.count(path) && bytes.empty())) w.AddStream(path, bytes);
  return WriteScratchFile(name, w.Write());
}

inline constexpr char kSampleGraphics[] = "Dgn-Md\\#000000\\Dgn^G\\$1";
inline constexpr char kSampleControl[] = "Dgn-Md\\#000000\\Dgn^C";
inline constexpr char kSampleNames[] = "Dgn^Nm\\$1";
inline constexpr char kSampleHeader[] = "Dgn~H";

}  // namespace krt::test
