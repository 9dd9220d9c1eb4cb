// A package cut inside its entry, opened through DesignFile: it is refused with "Cannot Open File", the slot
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

  std::string cut = whole.substr(0, entry + kEntryHeaderBytes + 100);
  struct Case {
    const char* file;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"cut.pkg", cut},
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
