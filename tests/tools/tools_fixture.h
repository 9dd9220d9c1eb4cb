// A copy of a real design opened into an instance of its own, with what the tools' tests read
// back from it: the bytes on disk, the memory copy, the journal's counts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/tools/undo_journal.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt::test {

// The shared design every tools suite works on: four graphic elements, its end word at 5212.
inline constexpr char kSmallTest[] = "dgn-v7/smalltest.dgn";
inline constexpr int32_t kSmallTestEnd = 5212;
inline constexpr int32_t kSmallTestLine = 5186;
inline constexpr int32_t kSmallTestShape = 5139;
inline constexpr int32_t kSmallTestText = 5068;

class ToolsTest : public EngineTest {
 protected:
  // Copies the shared file to a scratch name and opens it; empty when the data is absent.
  std::string CopyOf(const std::string& relative, const std::string& name) {
    const std::string source = TestDataFile(relative);
    if (source.empty()) return "";
    return WriteScratchFile(name, ReadWholeFile(source));
  }
  InstanceRecord* Open(const std::string& path, int mode) {
    const int i = AllocateInstance();
    EXPECT_GT(i, 0);
    FileTypeInfo info;
    const int kind = ProbeFileType(i, path.c_str(), &info);
    EXPECT_EQ(OpenInstance(i, path.c_str(), kind, 0, mode, nullptr), i);
    InstanceRecord* r = GetInstanceRecord(i);
    if (r) r->LevelDisplay.fill(1);
    instance_ = i;
    return r;
  }
  InstanceRecord* Record() { return GetInstanceRecord(instance_); }
  AttachedFileNode* Master() { return Record()->AttachedFiles; }
  FileBlock* File() { return Master()->File; }
  // The file's words as its record holds them in memory (its length included), when it does.
  std::vector<uint8_t> MemoryBytes() {
    FileBlock* f = File();
    std::span<const uint16_t> w = f->MemoryWords();
    const auto* b = reinterpret_cast<const uint8_t*>(w.data());
    std::vector<uint8_t> bytes(b, b + w.size() * 2);
    bytes.resize(static_cast<size_t>(f->Length));
    return bytes;
  }
  static std::vector<uint8_t> DiskBytes(const std::string& path) {
    std::string s = ReadWholeFile(path);
    return {s.begin(), s.end()};
  }
  int instance_ = 0;
};

}  // namespace krt::test
