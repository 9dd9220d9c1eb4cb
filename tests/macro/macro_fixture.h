// What the macro suites share: the interpreter's messages and the host's last error, and a
// design opened for runs through the engine's own entry points.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_log.h"
#include "tests/support/recording_host.h"
#include "tests/tools/tools_fixture.h"

namespace krt::test {

// Whether the process's interpreter reported a message holding the text, among those it keeps.
inline bool MacroSaid(const std::string& text) {
  for (const MacroMessage& m : Engine().macro.interpreter->Messages())
    if (m.text.find(text) != std::string::npos) return true;
  return false;
}

// The last error text the host was shown, "" when none.
inline std::string LastErrorShown(const RecordingHost& host) {
  const auto t = host.Texts("error");
  return t.empty() ? "" : t.back();
}

// Runs through the engine's own entry points on a copy of smalltest.dgn.
class MacroProgramTest : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    SetMacroLogEcho(false);
    const std::string path = CopyOf(kSmallTest, "macro_runs.dgn");
    if (path.empty()) GTEST_SKIP() << "shared test data absent";
    Open(path, kFileModeReadWrite);
    dir_ = ScratchDir() + "/macro_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    SetMacroLogEcho(true);
    ToolsTest::TearDown();
  }
  MacroInterpreter& M() { return *Engine().macro.interpreter; }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string p = dir_ + "/" + name;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return p;
  }
  int Keyin(const std::string& text) { return MacroInterpreter::RunKeyin(instance_, text); }
  // A scalar's value, read by its type: names outside i-n are reals.
  int32_t I(const char* name) {
    const int s = M().FindSymbol(name);
    if (s < 0) return -12345;
    return M().Symbol(s).type == 'f' ? static_cast<int32_t>(M().RealOf(s)) : M().IntegerOf(s);
  }
  std::string S(const char* name) { return M().StringOf(M().FindSymbol(name)); }
  bool Said(const std::string& text) { return MacroSaid(text); }
  std::string LastShown() { return LastErrorShown(host_); }
  // A path of exactly length characters under the test's folder, its folders made.
  std::string LongPath(char fill, size_t length, const std::string& ext) {
    std::string p = dir_;
    while (p.size() + 1 + 100 + ext.size() < length) {
      p += "/" + std::string(99, fill);
      std::filesystem::create_directories(p);
    }
    return p + "/" + std::string(length - p.size() - 1 - ext.size(), fill) + ext;
  }
  std::string dir_;
};

}  // namespace krt::test
