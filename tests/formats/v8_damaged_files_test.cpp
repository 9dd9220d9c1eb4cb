// V8 designs that are damaged in part: a broken directory entry, a stream that inflates past
// what the file may, and a graphics stream that breaks part way. What can be read is shown and
// the damage is said once; only a file that is no sound compound file at all is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/formats/v8_file.h"
#include "engine/formats/v8_records.h"
#include "tests/formats/v8_sample_copies.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/v8_design_writer.h"

namespace krt {
namespace {

int Records(const V8Buffer& b) {
  int n = 0;
  ForEachV8Record(b.Data, b.Used, [&](const V8Record&) { return ++n, true; });
  return n;
}

class V8DamagedFiles : public test::EngineTest {
 protected:
  V8File* Open(const std::string& path) {
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path.c_str(), kKindV8_2d, 0, kFileModeReadOnly, nullptr), 1);
    InstanceRecord* r = GetInstanceRecord(1);
    return r && r->AttachedFiles ? r->AttachedFiles->V8 : nullptr;
  }
};

TEST_F(V8DamagedFiles, ABadDirectoryEntryKeepsTheEntriesBeforeItAndIsToldOnce) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  std::string bytes = test::ReadWholeFile(sample);
  // Entry 22 is the summary information: its left sibling is made to name slot 272 of 28.
  std::u16string name = u"\005SummaryInformation";
  const std::string wide(reinterpret_cast<const char*>(name.data()), 2 * name.size());
  const size_t entry = bytes.find(wide);
  ASSERT_NE(entry, std::string::npos);
  ASSERT_EQ((entry - 512) % 128, 0u);
  const uint32_t bad = 272;
  std::memcpy(&bytes[entry + 68], &bad, 4);
  const std::string path = test::WriteScratchFile("v8_bad_entry.dgn", bytes);
  V8File* v8 = Open(path);
  ASSERT_NE(v8, nullptr);
  EXPECT_EQ(v8->Graphics().Used, 10868u) << "the design's records are all read";
  EXPECT_EQ(Records(v8->Graphics()), 58);
  EXPECT_EQ(v8->Kind(), kKindV8_2d);
  EXPECT_EQ(v8->Views().size(), 8u);
  EXPECT_EQ(v8->PreviewWidth(), 0) << "the summary information lies past the damage";
  EXPECT_EQ(host_.Texts("error"),
            std::vector<std::string>{"V8 design directory is damaged at entry 22; the entries after it are not read: " + path});

  // Damage to the header still refuses the file.
  std::string headless = test::ReadWholeFile(sample);
  headless[0] = 0;
  V8File refused(0, test::WriteScratchFile("v8_no_header.dgn", headless).c_str(), nullptr, 0);
  EXPECT_EQ(refused.OpenResult(), kV8OpenFailed);
}

TEST_F(V8DamagedFiles, TheInflationBoundIsTheFilesAndEndsTheSearchForItsKind) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  test::InflationBoundsGuard bounds;
  V8InflationLimits().TableLimit = 1 << 20;
  // Four name tables of deflated zeros, each far past the table bound.
  const std::string zeros = std::string(16, '\0') + test::Deflate(std::string(8 << 20, '\0'));
  const std::string path = test::SampleCopy(sample, "v8_name_bombs.dgn",
                                            {{test::kSampleNames, zeros},
                                             {"Dgn^Nm\\$2", zeros},
                                             {"Dgn^Nm\\$3", zeros},
                                             {"Dgn^Nm\\$4", zeros}});
  V8File* v8 = Open(path);
  ASSERT_NE(v8, nullptr);
  EXPECT_TRUE(v8->NameTable().empty()) << "no later name table is taken in its place";
  EXPECT_EQ(v8->Graphics().Used, 10868u) << "the other streams are read";
  EXPECT_EQ(host_.Texts("error"),
            std::vector<std::string>{"V8 design stream Dgn^Nm\\$1 inflates beyond its bound: " + path});
}

TEST_F(V8DamagedFiles, AGraphicsStreamBrokenPartWayKeepsItsWholeRecords) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  const std::string stream = test::SampleStreams(sample).at(test::kSampleGraphics);
  ASSERT_EQ(stream.size(), 16u + 1480u);
  struct Case {
    const char* what;
    std::string bytes;
    size_t inflated;  // told in the message
    int records;
    size_t used;
  };
  std::string flipped = stream;
  flipped.back() = static_cast<char>(flipped.back() ^ 0x5A);  // a byte of the Adler-32 check
  const Case cases[] = {
      {"last tenth cut", stream.substr(0, 16 + 1480 - 148), 9624, 51, 9556},
      {"check flipped", flipped, 10868, 58, 10868},
      {"not zlib", std::string(16, '\0') + std::string(600, 'x'), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.Clear();
    const std::string path = test::SampleCopy(sample, "v8_broken_graphics.dgn", {{test::kSampleGraphics, c.bytes}});
    V8File* v8 = Open(path);
    ASSERT_NE(v8, nullptr);
    EXPECT_EQ(v8->Graphics().Used, c.used);
    EXPECT_EQ(Records(v8->Graphics()), c.records);
    EXPECT_EQ(host_.Texts("error"),
              std::vector<std::string>{"V8 design stream Dgn-Md\\#000000\\Dgn^G\\$1 is damaged after " +
                                       std::to_string(c.inflated) + " bytes; the elements before it are shown: " + path});
    CloseInstance(1);
  }
}

}  // namespace
}  // namespace krt
