/*
 * Checks engine services behind the tool dialogs: reading the options file, the fatal message box,
 * the text dialogs and the pixel box of design points. The tests call the engine directly and look
 * at what it leaves in the shared Engine() state, in the default instance or in the host's list of
 * calls. Text dialogs take their input from queued answer objects, which must be alive while a
 * dialog is shown. An exhausted queue counts as Cancel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/options_file.h"
#include "engine/dialogs/precision_input.h"
#include "engine/dialogs/tool_dialogs.h"
#include "engine/display/view_record.h"
#include "tests/support/design_builder.h"
#include "engine/tools/tool_engine.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/text_edit_answers.h"
#include "tests/support/text_node_answers.h"

namespace krt {
namespace {

class ToolDialogServices : public test::EngineTest {};

TEST_F(ToolDialogServices, OptionsFileKeysOfTheToolsAndTheirDefaults) {
  UserOptions& o = Engine().dialogs.options;
  // An empty file sets no key, so what is read back are the defaults.
  o.OptionsFilePath = test::WriteScratchFile("empty.ctr", "");
  ASSERT_EQ(ReadOptionsFile(0, o), 0);
  EXPECT_EQ(o.UndoCount, "64");
  EXPECT_TRUE(o.ScrollBars && o.CoordinateReadout && o.AskRedline && o.RedlineSameDirectory &&
              o.RedlineReadTcb);
  EXPECT_FALSE(o.ConserveMemory || o.RedlineUseView);
  EXPECT_EQ(o.RedlinePath, "");

  // Mixed case, leading blanks, a tab and both line endings must not matter. The second
  // REDLINEUSEVIEW, with several equals signs, and the line without one leave the earlier yes
  // standing.
  o.OptionsFilePath = test::WriteScratchFile(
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

  // The previous read left ScrollBars false, so true below means the defaults were put back even
  // though no file could be opened.
  o.OptionsFilePath = test::ScratchDir() + "/missing.ctr";
  EXPECT_EQ(ReadOptionsFile(0, o), 0);
  EXPECT_TRUE(o.ScrollBars) << "a missing file gives the defaults";
}

TEST_F(ToolDialogServices, FatalBoxGoesThroughTheHostCutAndReturns) {
  // Longer than the box takes: 127 of the 300 characters remain, and the reason follows on its own
  // line.
  const std::string long_text(300, 'x');
  ShowFatalDialog(platform::Window(), long_text, "out of memory");
  ASSERT_EQ(host_.calls().size(), 1u);
  const test::HostCall& box = host_.calls()[0];
  EXPECT_EQ(box.op, "box");
  EXPECT_EQ(box.caption, "Fatal Morvane Error");
  EXPECT_EQ(box.text, std::string(127, 'x') + "\nout of memory");
  EXPECT_EQ(box.text.find("terminate"), std::string::npos);
}

TEST_F(ToolDialogServices, TextDialogsAreTheEnginesOwn) {
  const DialogRequest request{0, &GetInstanceTable(), platform::Window()};
  TextDialogRecord& d = Engine().dialogs.text_dialog;
  {
    // Four lines come back: the empty one becomes a blank, the 300 characters are cut to 256, and
    // the final line feed adds no fifth line.
    test::TextNodeAnswers answers({"first\n\n" + std::string(300, 'w') + "\nlast\n", "node"});
    EXPECT_EQ(ShowTextDialog(request), 4);
    EXPECT_EQ(d.RequestedType, 17);
    EXPECT_EQ(d.Lines, (std::vector<std::string>{"first", " ", std::string(256, 'w'), "last"}));
    EXPECT_EQ(ShowTextNodeDialog(request), 1);
    EXPECT_EQ(d.RequestedType, 7);
    EXPECT_EQ(ShowTextNodeDialog(request), -1) << "no answer left: Cancel";
    EXPECT_EQ(test::TextNodeAnswers::Captions(),
              (std::vector<std::string>{"Place Text", "Place TextNode", "Place TextNode"}));
  }
  d.Text = "old";
  {
    test::TextEditAnswers answers({"old and new"});
    EXPECT_EQ(ShowTextEditDialog(request), 0);
    EXPECT_EQ(d.Text, "old and new");
    EXPECT_EQ(ShowTextEditDialog(request), -1) << "no answer left: Cancel";
    EXPECT_EQ(d.Text, "old and new");
  }
  for (const auto& c : host_.calls()) EXPECT_NE(c.op, "dialog") << "the host is asked for none: " << c.text;
}

// The default instance's view 0 showing design (0, 0)-(100, 100) one pixel a unit.
TEST_F(ToolDialogServices, PixelBoundingBoxOfDesignPoints) {
  InstanceRecord* r = GetInstanceRecord(kDefaultInstance);
  ASSERT_TRUE(r && r->Views[0]);
  r->CurrentView = 0;
  r->ActiveKind = kKindDgn2d;
  ViewRecord* v = r->Views[0].get();
  v->WindowArea[3] = v->WindowArea[4] = 100;
  v->PixelWidth = v->PixelHeight = 100;
  v->XScale = v->YScale = 1;
  // Pixels are rounded to the nearest, so x runs from 0.4 to 99.6 and gives 0 to 100. The extreme
  // y values 10.4 and 89.6 mirror each other about 50, so 10 to 90 results whichever way y runs.
  const Point3d points[3] = {{50, 10.4, 0}, {0.4, 89.6, 0}, {99.6, 40, 0}};
  platform::Rect box;
  ASSERT_EQ(GetPixelBoundingBox(kDefaultInstance, points, 3, &box), 0);
  EXPECT_EQ(box, (platform::Rect{0, 10, 100, 90}));
  ASSERT_EQ(GetPixelBoundingBox(kDefaultInstance, points, 1, &box), 0);
  EXPECT_EQ(box.left, box.right);
  EXPECT_EQ(box.top, box.bottom);

  const platform::Rect untouched{1, 2, 3, 4};
  // Both failures, no points and an instance number that is not valid, must leave the caller's box
  // alone.
  box = untouched;
  EXPECT_EQ(GetPixelBoundingBox(kDefaultInstance, points, 0, &box), -1);
  EXPECT_EQ(GetPixelBoundingBox(300, points, 3, &box), -1);
  EXPECT_EQ(box, untouched);
}

}  // namespace
}  // namespace krt
