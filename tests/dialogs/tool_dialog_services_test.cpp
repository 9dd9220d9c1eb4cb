#include <gtest/gtest.h>

#include <string>

#include "engine/core/engine_state.h"
#include "engine/dialogs/options_file.h"
#include "engine/tools/tool_engine.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

class ToolDialogServices : public test::EngineTest {};

TEST_F(ToolDialogServices, OptionsFileKeysOfTheToolsAndTheirDefaults) {
  OptionsRecord& o = Engine().dialogs.options;
  o.OptionsFileName = test::WriteScratchFile("empty.ctr", "");
  ASSERT_EQ(ReadOptionsFile(0, o), 0);
  EXPECT_EQ(o.UndoCount, "64");
  EXPECT_TRUE(o.ScrollBars && o.CoordinateReadout && o.AskRedline && o.RedlineSameDirectory &&
              o.RedlineReadTcb);
  EXPECT_FALSE(o.ConserveMemory || o.RedlineUseView);
  EXPECT_EQ(o.RedlinePath, "");

  o.OptionsFileName = test::WriteScratchFile(
      "tools.ctr",
      "Scrollbars=no\r\n  COORREADOUT = NO\t\nASKRED=no\nREDLINESAMEDIR=NO\nREDLINEREADTCB=No\n"
      "REDLINEUSEVIEW=yes\nCONSERVEMEMORY=YES\nREDLINEPATH=/red/lines\nUNDONUM=123456789\n"
      "REDLINEUSEVIEW=a=b=c=d\nx\n");
  ASSERT_EQ(ReadOptionsFile(0, o), 0);
  EXPECT_FALSE(o.ScrollBars || o.CoordinateReadout || o.AskRedline || o.RedlineSameDirectory ||
               o.RedlineReadTcb);
  EXPECT_TRUE(o.RedlineUseView);
  EXPECT_FALSE(o.ConserveMemory) << "never kept";
  EXPECT_EQ(o.RedlinePath, "/red/lines");
  EXPECT_EQ(o.UndoCount, "1234567") << "seven characters at most";

  o.OptionsFileName = test::ScratchDir() + "/missing.ctr";
  EXPECT_EQ(ReadOptionsFile(0, o), 0);
  EXPECT_TRUE(o.ScrollBars) << "a missing file gives the defaults";
}

TEST_F(ToolDialogServices, FatalBoxGoesThroughTheHostCutAndReturns) {
  const std::string long_text(300, 'x');
  ShowFatalDialog(platform::Window(), long_text, "out of memory");
  ASSERT_EQ(host_.calls().size(), 1u);
  const test::HostCall& box = host_.calls()[0];
  EXPECT_EQ(box.op, "box");
  EXPECT_EQ(box.caption, "Fatal Morvane Error");
  EXPECT_EQ(box.text, std::string(127, 'x') + "\nout of memory");
  EXPECT_EQ(box.text.find("terminate"), std::string::npos);
}

}  // namespace
}  // namespace krt
