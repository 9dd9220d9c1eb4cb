// The small host services: the Open File dialog without a drawing, the in-place text replacement,
// the window rectangles and the pen and style of plotted segments.
#include "engine/tools/host_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/menu_commands.h"
#include "engine/tools/text_services.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/tools/view_window.h"

namespace krt {
namespace {

// The open dialog remembers its folder per user: the store lives in a scratch folder here.
class HostSmallServices : public test::EngineTest {
 protected:
  // The variable is set with overwrite 1, so a value inherited from the environment is replaced
  // too. Without it the dialogs of these tests would use whatever store that value names.
  void SetUp() override {
    test::EngineTest::SetUp();
    const std::string config = test::ScratchDir() + "/host-services-config";
    // An existing folder is no error here, so the tests of this fixture can run one after another
    // over the same scratch directory.
    std::filesystem::create_directories(config);
    ::setenv("KRT_CONFIG_HOME", config.c_str(), 1);
  }
  // The environment belongs to the whole process, so the variable is taken back before the base
  // fixture ends; tests that run later would otherwise still see the scratch folder.
  void TearDown() override {
    ::unsetenv("KRT_CONFIG_HOME");
    test::EngineTest::TearDown();
  }
};

TEST_F(HostSmallServices, OpenFileFillsTheDefaultInstancesDialogTextsAndRunsTheLauncher) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 10);
  b.EndWord();
  const int i = AllocateInstance();
  ASSERT_EQ(OpenInstance(i, b.WriteTo("open-file.dgn").c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), i);
  InstanceRecord* r = GetInstanceRecord(i);
  const platform::Window view = test::MakeViewWindow(100, 100);
  r->Views[static_cast<size_t>(r->CurrentView)]->Window = view;
  InstanceRecord* zero = GetInstanceRecord(kDefaultInstance);
  ASSERT_NE(zero, nullptr);
  // A stale character in the folder text: the empty string expected below then shows that the
  // command wrote the field and did not just find it empty.
  zero->DialogTexts[2][0] = 'x';

  // Cleared right before the command, so a service name found afterwards can only come from this
  // dispatch.
  ClearNotBuilt();
  DispatchMenuCommand(i, 3000, 0);
  EXPECT_STREQ(zero->DialogTexts[0].data(), "Open File");
  EXPECT_STREQ(zero->DialogTexts[2].data(), "") << "command 3000 names no directory";
  EXPECT_EQ(zero->DialogWords[0], 1);
  EXPECT_EQ(zero->DialogWords[1], 965);
  EXPECT_EQ(zero->DialogMode, 2);
  EXPECT_EQ(zero->ViewWindow, view);
  EXPECT_EQ(NotBuiltService(), "") << "the dialog ran (headless, nobody answered it)";

  std::string chosen = "stale";
  EXPECT_EQ(ShowHostOpenFileDialog(view, "Open File", 1, &chosen, 965, "/designs", 0, 0x12345), 1);
  EXPECT_EQ(chosen, "") << "no file was chosen";
  EXPECT_STREQ(zero->DialogTexts[2].data(), "/designs");
  // The value 0x12345 needs more than 16 bits. The dialog word keeps the low half, 0x2345, and
  // DialogExtra keeps the whole number.
  EXPECT_EQ(zero->DialogWords[2], 0x2345);
  EXPECT_EQ(zero->DialogExtra, 0x12345);
  platform::DestroyWindow(view);
}

TEST_F(HostSmallServices, InPlaceReplacementKeepsAtMost511Characters) {
  struct Case {
    std::string text, find, replacement, result;
  };
  // In the first case the match at the start becomes ":GG" and the search goes on behind the
  // inserted text, where one "G" is left, so the result is ":GGG". Searching the inserted text
  // again would find "GG" without end. An empty search text matches nothing. In the last case 300
  // letters double to 600 and are cut to 511.
  const Case cases[] = {
      {"GGG", "GG", ":GG", ":GGG"},
      {"FENCE INSIDE", "FENCE", ":FENCE", ":FENCE INSIDE"},
      {"abc", "", "x", "abc"},
      {std::string(300, 'a'), "a", "bb", std::string(511, 'b')},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    ReplaceAllSubstringsInPlace(&t, c.find, c.replacement);
    EXPECT_EQ(t, c.result) << c.text.substr(0, 20);
  }
  EXPECT_EQ(ReplaceAllSubstrings(std::string(300, 'a'), "a", "bb").size(), 600u) << "the returned form has no limit";
}

TEST_F(HostSmallServices, TheWindowRectanglesAreTheSystems) {
  const platform::Window w = test::MakeViewWindow(120, 80);
  platform::Rect client, screen;
  ASSERT_TRUE(GetClientRectangle(w, &client));
  ASSERT_TRUE(GetWindowRectangle(w, &screen));
  // The client rectangle starts at zero, so right and bottom are the size itself; the screen
  // rectangle carries the window's position, so its width is a difference.
  EXPECT_EQ(client.right, 120);
  EXPECT_EQ(client.bottom, 80);
  EXPECT_EQ(screen.right - screen.left, 120);
  platform::DestroyWindow(w);
  EXPECT_FALSE(GetClientRectangle(w, &client));
}

TEST_F(HostSmallServices, APlottedSegmentTakesThePenAndStyleLastSet) {
  const std::string path = test::ScratchDir() + "/pen.plt";
  ASSERT_EQ(BeginPlotOutput(kOutputPlotFile, path.c_str()), 0);
  WritePlotSegment(0, 0, 10, 0);
  SetPlotPenAndStyle(3, 2);
  PlotStyledSegment(0, 100, 1000, 100);
  SetPlotPenAndStyle(3, 0);
  PlotStyledSegment(0, 200, 1000, 200);
  ASSERT_EQ(EndPlotOutput(), 0);
  const std::string plot = test::ReadWholeFile(path);
  // The searched text is 15 characters long, so header + 15 is the first character of the plotted
  // part, which ends where the closing pen command begins.
  const size_t header = plot.find("PA-16255,-16255");
  ASSERT_NE(header, std::string::npos);
  const std::string body = plot.substr(header + 15, plot.find("SPPU0,0;") - header - 15);
  // Pen 1 of the header needs no selection; pen 3 is selected once, before its first dash.
  ASSERT_EQ(body.rfind("PU0,0PD10,0", 0), 0u) << body;
  const size_t pen = body.find("SP3;");
  ASSERT_NE(pen, std::string::npos) << body;
  EXPECT_EQ(body.find("SP", pen + 1), std::string::npos) << body;
  // "SP3;" takes four characters, and the dashed line ends where the solid one starts. The plot
  // file turns the y axis round: y 100 is written as -100 and y 200 as -200.
  const std::string dashed = body.substr(pen + 4, body.find("PU0,-200") - pen - 4);
  EXPECT_EQ(dashed.rfind("PU0,-100PD60,-100", 0), 0u) << dashed;
  // The letter U occurs once for each pen lift, so more than five of them along one segment mean
  // several separate strokes. The solid segment below has a single lift and a single stroke.
  EXPECT_GT(std::count(dashed.begin(), dashed.end(), 'U'), 5) << "style 2 is dashed: " << dashed;
  EXPECT_EQ(body.substr(body.find("PU0,-200")), "PU0,-200PD1000,-200") << "style 0 is solid";
}

}  // namespace
}  // namespace krt
