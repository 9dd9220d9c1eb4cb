// A package cut inside its entry, or one whose entry size or magic is broken, opened through
// DesignFile: it is refused with "Cannot Open File" (never shown in part), the slot
// stays the control's without a file, the package's store is freed exactly once (the sanitizer
// build reports a second free or a leak), and a good design opens in the same slot afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/instance_table.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/package_writer.h"

namespace krt::control {
namespace {

constexpr size_t kEntryHeaderBytes = 544;

class PackageFaults : public ControlFixture {};

TEST_F(PackageFaults, ABrokenPackageIsRefusedAndItsStoreFreedOnce) {
  test::DesignBuilder b;
  for (int i = 0; i < 40; ++i) b.Line2d(0, i * 100, 10000, i * 100 + 5000);
  b.EndWord();
  const std::string design = b.Bytes();
  test::PackageWriter writer;
  writer.Add(2, "plan.dgn", "plan.dgn", design);
  const std::string whole = writer.Bytes();
  const size_t entry = writer.EntryOffset(0);

  auto with_word = [&](size_t at, uint32_t value) {
    std::string bytes = whole;
    test::PackageWriter::PutLe32(bytes, at, value);
    return bytes;
  };
  const uint32_t size = static_cast<uint32_t>(design.size());
  struct Case {
    const char* file;
    std::string bytes;
  };
  // Sizes that run past the end, that the padded size does not cover, that leave bytes behind
  // the last entry, and a negative one.
  const std::vector<Case> cases = {
      {"cut.pkg", whole.substr(0, entry + kEntryHeaderBytes + 100)},
      {"size-long.pkg", with_word(entry + 8, size + 4096)},
      {"size-short.pkg", with_word(entry + 8, size / 2)},
      {"size-negative.pkg", with_word(entry + 8, 0xFFFFFFF0u)},
      {"padded-short.pkg", with_word(entry + 12, size - 8)},
      {"magic.pkg", with_word(entry, 12345679)},
      {"total-long.pkg", with_word(8, static_cast<uint32_t>(whole.size()) + 544)},
      {"count.pkg", with_word(16, 2)},
  };

  KrtcustomCtrl* c = Embed();
  const int slot = c->instance_index();
  for (const Case& k : cases) {
    EventsOf(c).clear();
    Open(c, test::WriteScratchFile(k.file, k.bytes));
    EXPECT_FALSE(IsOpen(c)) << k.file;
    EXPECT_EQ(c->instance_index(), slot) << k.file;
    const std::vector<FiredEvent> errors = EventsOf(c, kKrtError);
    ASSERT_FALSE(errors.empty()) << k.file;
    EXPECT_EQ(errors.back().text, "Cannot Open File") << k.file;
    EXPECT_EQ(GetInstanceRecord(slot)->Streams, nullptr) << k.file;
  }
  // The slot is whole: the same package unbroken opens in it, and so does a plain design.
  Open(c, test::WriteScratchFile("whole.pkg", whole));
  EXPECT_TRUE(IsOpen(c));
  EXPECT_NE(GetInstanceRecord(slot)->Streams, nullptr);
  Open(c, LineDesign("after.dgn"));
  EXPECT_TRUE(IsOpen(c));
  EXPECT_EQ(c->instance_index(), slot);
}

}  // namespace
}  // namespace krt::control
