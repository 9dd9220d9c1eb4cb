// The engine's start-up program beside the plug-in: an embed's stream runs its OnLoad as outside
// content, so what it shows becomes the embed's error text and a file it reads outside the roots
// is refused unread.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/core/directories.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/tools/tool_engine.h"
#include "tests/plugin/plugin_fixture.h"

namespace krt {
namespace {

namespace fs = std::filesystem;
namespace p = platform;

class PluginStartupProgram : public test::PluginTest {
 protected:
  void SetUp() override {
    char outside[] = "/tmp/krtstartXXXXXX";
    ASSERT_NE(::mkdtemp(outside), nullptr);
    outside_ = outside;
    program_ = GetModuleDirectory() + "morvane.qsm";
    ASSERT_FALSE(fs::exists(program_)) << program_ << " already lies beside the tests";
    test::PluginTest::SetUp();
  }
  void TearDown() override {
    test::PluginTest::TearDown();
    fs::remove(program_);
    fs::remove_all(outside_);
  }
  static void Write(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  std::string outside_, program_;
};

TEST_F(PluginStartupProgram, AnEmbedRunsOnLoadAsOutsideContent) {
  const std::string secret = outside_ + "/secret.txt";
  Write(secret, "not for pages\n");
  Write(program_, "goto skip\nOnLoad:\nopenr #1, \"" + secret + "\"\nread #1, got$\np \"OnLoad ran\"\nreturn\nskip:\n");
  p::Npp npp = NewEmbed();
  Show(npp, NewWindow());
  ASSERT_GT(Stream(npp, test::SmallDesign(), 700, true), 0);
  const int instance = InstanceOf(npp);
  EXPECT_STREQ(GetInstanceRecord(instance)->ToolStatus.Texts[static_cast<size_t>(kStatusError)].data(),
               "OnLoad ran");
  // The refused open left its code and nothing was read.
  MacroInterpreter::RunStatement(instance, "p lasterrorcode, got$");
  EXPECT_STREQ(GetInstanceRecord(instance)->ToolStatus.Texts[static_cast<size_t>(kStatusError)].data(), "30 ")
      << "the read of a file outside the roots was refused";
}

}  // namespace
}  // namespace krt
