/*
 * Checks plot output from segment calls to the bytes of the finished file, and the on-screen print
 * preview. A plot runs from BeginPlotOutput through the drawing calls to EndPlotOutput; in
 * between, the segments go to a temporary file beside the target, which takes the target's place
 * at the end. Plot wraps that sequence and returns the file's text, which the tests compare with
 * the header, the expected pen moves and the trailer. Output mode, line style and thickness are
 * engine state that outlives a single plot, so the fixture puts style and thickness back after
 * each test.
 */
#include "engine/geometry/hpgl_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>

#include "engine/core/instance_table.h"
#include "engine/dialogs/segment_batch.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/geometry_state.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/trig_tables.h"
#include "platform/gdi/gdi.h"
#include "platform/system/files.h"
#include "platform/system/temp_files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// The pen moves follow the header directly, and a plot without any is just header and trailer.
const std::string kHeader = "\033.(;\033.@1024;1:;IN;SC;SP1;PA-16255,-16255";
const std::string kTrailer = "SPPU0,0;\033.)";

class HpglWriter : public test::EngineTest {
 protected:
  void TearDown() override {
    // Closes a plot that a failed test left open; with none open the call does nothing and returns
    // 0.
    EndPlotOutput();
    SetPlotLineStyle(0);
    SetPlotLineThickness(0);
    test::EngineTest::TearDown();
  }
  std::string PathOf(const std::string& name) { return test::ScratchDir() + "/" + name; }
  // Plots the segments into a new file and gives the file's bytes.
  template <typename Draw>
  std::string Plot(const std::string& name, Draw draw) {
    const std::string path = PathOf(name);
    // The checks here are EXPECT because ASSERT returns without a value, which a function
    // returning a string does not allow.
    EXPECT_EQ(BeginPlotOutput(kOutputPlotFile, path.c_str()), 0);
    draw();
    // The plot must be ended before the file is read, since the target gets its contents at that
    // point.
    EXPECT_EQ(EndPlotOutput(), 0);
    return test::ReadWholeFile(path);
  }
  // Every file, the hidden temporaries beside a target included.
  size_t FilesInScratch() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(test::ScratchDir())) ++n;
    return n;
  }
};

TEST_F(HpglWriter, ConnectedSegmentsContinueOnePolylineAndEveryPlotStartsAfresh) {
  auto two = [] {
    WritePlotSegment(10, 20, 30, 40);
    WritePlotSegment(30, 40, 50, 60);
  };
  // Plot y is the negated input y. The second segment starts where the pen already is, so just its
  // end point is appended to the open PD list.
  const std::string expected = kHeader + "PU10,-20PD30,-40,50,-60" + kTrailer;
  EXPECT_EQ(Plot("first.plt", two), expected);
  EXPECT_EQ(GetOutputMode(), kOutputScreen);
  EXPECT_EQ(GetStrokeResolution(), 4);
  // The previous plot ended at (50, 60); a new file still begins with a pen-up move there.
  EXPECT_EQ(Plot("second.plt", [] { WritePlotSegment(50, 60, 70, 80); }),
            kHeader + "PU50,-60PD70,-80" + kTrailer);
  EXPECT_EQ(Plot("third.plt", two), expected);
}

TEST_F(HpglWriter, PlotUnitsAreTruncatedAndZeroLengthSegmentsAreKept) {
  // Truncation is toward zero and comes with the change of sign: 10.9 gives 10 and -20.9 gives 20.
  // The zero-length segment at (5, 5) starts at the pen position and adds one more point; the one
  // at (7, 7) needs a move first.
  EXPECT_EQ(Plot("units.plt", [] {
              WritePlotSegment(10.9, -20.9, 5, 5);
              WritePlotSegment(5, 5, 5, 5);
              WritePlotSegment(7, 7, 7, 7);
            }),
            kHeader + "PU10,20PD5,-5,5,-5PU7,-7PD7,-7" + kTrailer);
}

TEST_F(HpglWriter, ThickSegmentsAreParallelStrokesAcrossTheirDirection) {
  GetInstanceRecord(kDefaultInstance)->PlotOffsetX = 1000;
  // Thickness 2 makes three strokes, at offsets -1, 0 and 1. A mostly horizontal segment is
  // shifted in y and a mostly vertical one in x, so the strokes lie side by side. PlotOffsetX adds
  // 1000 to each x.
  SetPlotLineThickness(2);
  EXPECT_EQ(Plot("flat.plt", [] { PlotThickSegment(kDefaultInstance, 0, 0, 100, 10); }),
            kHeader + "PU1000,1PD1100,-9PU1000,0PD1100,-10PU1000,-1PD1100,-11" + kTrailer);
  EXPECT_EQ(Plot("steep.plt", [] { PlotThickSegment(kDefaultInstance, 0, 0, 10, 100); }),
            kHeader + "PU999,0PD1009,-100PU1000,0PD1010,-100PU1001,0PD1011,-100" + kTrailer);
  // Thickness 0 still draws the segment once.
  SetPlotLineThickness(0);
  EXPECT_EQ(Plot("thin.plt", [] { PlotThickSegment(kDefaultInstance, 0, 0, 10, 0); }),
            kHeader + "PU1000,0PD1010,0" + kTrailer);
}

TEST_F(HpglWriter, DashPatternsRestartOnEachSegmentAndCutTheirLastDash) {
  SetPlotLineStyle(4);  // dash 100, gap 40, dash 20, gap 40
  // The first dash ends at 100 and the gap at 140; the next dash would reach 160 but is cut at the
  // segment's end, 150.
  EXPECT_EQ(Plot("dashed.plt", [] { PlotStyledSegment(0, 0, 150, 0); }),
            kHeader + "PU0,0PD100,0PU140,0PD150,0" + kTrailer);
  SetPlotLineStyle(1);  // dash 10, gap 40
  // The dashes are 0 to 10 and 50 to 60. The zero-length segment writes nothing here, although
  // WritePlotSegment keeps such segments.
  EXPECT_EQ(Plot("dotted.plt", [] {
              PlotStyledSegment(0, 0, 0, 60);
              PlotStyledSegment(0, 0, 0, 0);
            }),
            kHeader + "PU0,0PD0,-10PU0,-50PD0,-60" + kTrailer);
  SetPlotLineStyle(9);  // no such pattern
  EXPECT_EQ(Plot("none.plt", [] { PlotStyledSegment(0, 0, 150, 0); }), kHeader + kTrailer);
}

TEST_F(HpglWriter, DrawnSegmentsReachThePlotInPixels) {
  ViewRecord& v = *GetInstanceRecord(kDefaultInstance)->Views[0];
  // With a window and pixel height of 100 at scale 1, x is unchanged and y is flipped: 20 becomes
  // 80 and 40 becomes 60, which the plot then writes negated.
  v.WindowArea[3] = v.WindowArea[4] = 100;
  v.PixelHeight = 100;
  v.XScale = v.YScale = 1;
  EXPECT_EQ(Plot("view.plt", [] {
              GetCurrentSegment() = {{10, 20, 0}, {30, 40, 0}};
              DrawCurrentSegment(kDefaultInstance);
            }),
            kHeader + "PU10,-80PD30,-60" + kTrailer);
}

TEST_F(HpglWriter, APlotThatCannotBeCreatedChangesNothing) {
  const std::string path = PathOf("missing-folder/x.plt");
  EXPECT_EQ(BeginPlotOutput(kOutputPlotFile, path.c_str()), kPlotFileNotCreated);
  EXPECT_EQ(GetOutputMode(), kOutputScreen);
  EXPECT_EQ(BeginPlotOutput(kOutputPlotFile, ""), kPlotFileNotCreated);
  // The path itself would do, so the refusal comes from the mode, and it must come before a file
  // is created, as the last check shows.
  EXPECT_EQ(BeginPlotOutput(3, PathOf("y.plt").c_str()), kPlotModeRefused);
  EXPECT_EQ(EndPlotOutput(), 0);
  EXPECT_FALSE(platform::FileExists(PathOf("y.plt")));
}

TEST_F(HpglWriter, AFailedPlotLeavesTheOldFileWholeAndNoTemporary) {
  const std::string path = test::WriteScratchFile("kept.plt", "old plot");
  const size_t files = FilesInScratch();
  for (auto fault : {platform::FaultKind::kWrite, platform::FaultKind::kRename}) {
    ASSERT_EQ(BeginPlotOutput(kOutputPlotFile, path.c_str()), 0);
    // The existing target is not touched while plotting; one extra file shows that the output goes
    // to a temporary.
    EXPECT_EQ(FilesInScratch(), files + 1);  // the temporary beside it
    WritePlotSegment(1, 2, 3, 4);
    // The fault is set after the segment is written, so it strikes inside EndPlotOutput: once when
    // the contents are written and once when the temporary is renamed onto the target.
    platform::FailNthCall(fault, 1);
    EXPECT_EQ(EndPlotOutput(), kPlotFileNotWritten);
    // Faults are cleared before the file is read back and before the next round begins its own
    // plot.
    platform::ClearInjectedFaults();
    EXPECT_EQ(test::ReadWholeFile(path), "old plot");
    EXPECT_EQ(FilesInScratch(), files);
    EXPECT_EQ(GetOutputMode(), kOutputScreen);
  }
}

TEST_F(HpglWriter, APlotLeftOpenAtShutDownLeavesNoTemporary) {
  const size_t files = FilesInScratch();
  ASSERT_EQ(BeginPlotOutput(kOutputPlotFile, PathOf("open.plt").c_str()), 0);
  ShutdownEngine();
  EXPECT_EQ(FilesInScratch(), files);
  // The fixture's TearDown still calls into the engine, so it has to be running again.
  InitializeEngine();
}

TEST_F(HpglWriter, PreviewJoinsRunsSkipsRepeatsAndDrawsTheLastRunAtTheEnd) {
  platform::DcHandle dc = platform::CreateCompatibleDC({});
  platform::BitmapHandle bitmap = platform::CreateBitmap(20, 20, 1, 32);
  platform::BitmapHandle old = platform::SelectObject(dc, bitmap);
  // The bitmap starts out white, so a pixel of another colour must have been drawn by the preview.
  platform::PatBlt(dc, 0, 0, 20, 20, platform::WHITENESS);
  SetSegmentBatchDc(dc);

  ASSERT_EQ(BeginPlotOutput(kOutputPrint, nullptr), 0);
  WritePlotSegment(2, 2, 6, 2);
  WritePlotSegment(2, 2, 6, 2);  // the same segment again
  WritePlotSegment(6, 2, 6, 6);
  WritePlotSegment(9, 9, 9, 9);  // no length
  // The batch holds the joined run (2,2), (6,2), (6,6). The repeat adds no point, and the
  // zero-length segment neither adds one nor ends the run.
  EXPECT_EQ(Engine().dialogs.segment_batch.Count, 3);
  // Ending the output draws the run still held in the batch, so the pixels can be read only after
  // this call.
  ASSERT_EQ(EndPlotOutput(), 0);

  int inked = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) inked += platform::GetPixel(dc, x, y) != 0xFFFFFF;
  }
  EXPECT_EQ(inked, 8);  // (2..5, 2) and (6, 2..5): the run's last point is not set
  EXPECT_EQ(platform::GetPixel(dc, 9, 9), 0xFFFFFFu);
  // The batch lets go of the context before it is deleted, and the old bitmap is selected back
  // first because GDI does not delete a bitmap that is still selected.
  SetSegmentBatchDc({});
  platform::SelectObject(dc, old);
  platform::DeleteObject(bitmap);
  platform::DeleteDC(dc);
}

}  // namespace
}  // namespace krt
