#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_codes.h"
#include "engine/display/element_renderer.h"
#include "engine/elements/element_chain.h"
#include "engine/tools/tool_services.h"
#include "platform/window/window.h"
#include "tests/display/render_fixture.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::HorizontalLine;

class DesignScan : public test::RenderTest {};

TEST_F(DesignScan, HeaderAndEndWordDrawNothingAndEndTheScan) {
  test::DesignBuilder b;
  b.EndWord();
  Open(b, "empty.dgn");
  EXPECT_EQ(Scan(), kScanDone);
  EXPECT_EQ(record_->ScanStatus, kScanDone);
  EXPECT_TRUE(canvas_.Inked().empty());
}

TEST_F(DesignScan, DrawsTheShownElementsAndSkipsDeletedOnesAndSwitchedOffLevels) {
  test::DesignBuilder b;
  b.Element(HorizontalLine(10, 20, 90));
  test::ElementSpec gone = HorizontalLine(10, 20, 80);
  gone.deleted = true;
  b.Element(gone);
  b.Element(HorizontalLine(10, 20, 70, 5));
  b.Element(HorizontalLine(10, 20, 60, 6));
  b.EndWord();
  Open(b, "shown.dgn");
  levels_[5] = 0;
  EXPECT_EQ(Scan(), kScanDone);
  EXPECT_FALSE(canvas_.Row(10).empty());
  EXPECT_TRUE(canvas_.Row(20).empty()) << "deleted";
  EXPECT_TRUE(canvas_.Row(30).empty()) << "level 5 is off";
  EXPECT_FALSE(canvas_.Row(40).empty());
}

TEST_F(DesignScan, ElementLengthsOutsideTheLimitsStopTheScanAndNameFileBlockAndWord) {
  struct Case {
    uint16_t words_to_follow;
    int expected;
  };
  // 766 words to follow make the longest element there is; 767 one word too many; 0xFFFE and
  // 0xFFFF lengths that wrap past 16 bits.
  const Case cases[] = {{766, kScanDone}, {767, kScanCorruptElement},
                        {0xFFFE, kScanCorruptElement}, {0xFFFF, kScanCorruptElement}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words_to_follow);
    host_.Clear();
    test::DesignBuilder b;
    b.Element(HorizontalLine(0, 10, 50));  // 26 words from word 768: the next is at 794
    test::ElementSpec big;
    big.type = 66;
    big.level = 2;
    big.body.assign(750, 0);
    big.words_to_follow = c.words_to_follow;
    b.Element(big);
    b.Raw(std::vector<uint16_t>(20, 0));
    b.EndWord();
    Open(b, "length" + std::to_string(n++) + ".dgn");
    EXPECT_EQ(Scan(), c.expected);
    EXPECT_EQ(record_->ScanStatus, c.expected);
    std::vector<std::string> messages = host_.Texts("message");
    if (c.expected == kScanCorruptElement) {
      // Word 794 is word 27 of block 4, both counted from 1.
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], "corrupted file " + std::string(Master()->File->Name) +
                                 " at bl 4 wd 27");
    } else {
      EXPECT_TRUE(messages.empty());
    }
    Close();
  }
}

TEST_F(DesignScan, WordsEndingInsideAnElementOrWithoutAnEndWordGiveMinusOneSilently) {
  for (bool truncated : {true, false}) {
    SCOPED_TRACE(truncated);
    host_.Clear();
    test::DesignBuilder b;
    b.Element(HorizontalLine(10, 20, 90));
    if (truncated) b.Raw({0x0301, 40, 0, 0});  // 42 words claimed, 4 present
    Open(b, truncated ? "cut.dgn" : "open_end.dgn");
    EXPECT_EQ(Scan(), kScanOutOfWords);
    EXPECT_FALSE(canvas_.Row(10).empty());
    // The fonts these files name are not on this machine: each is reported once, and nothing else.
    for (const std::string& m : host_.Texts("message"))
      EXPECT_EQ(m.rfind("cannot open Fontfile ", 0), 0u) << m;
    Close();
  }
}

TEST_F(DesignScan, AFileStillArrivingResumesWhereTheLastScanStoppedAndReportsNothing) {
  test::DesignBuilder b;
  b.Element(HorizontalLine(10, 20, 90));
  const int cut = b.Raw({0x0301, 40, 0, 0});  // not all here yet
  Open(b, "arriving.dgn");
  record_->StreamArriving = 1;
  EXPECT_EQ(Scan(), kScanOutOfWords);
  EXPECT_EQ(record_->Renderer->ResumePosition(), cut);
  EXPECT_FALSE(canvas_.Row(10).empty());
  // The next scan starts at the element that was cut: what came before is not drawn again.
  canvas_.Clear();
  EXPECT_EQ(Scan(), kScanOutOfWords);
  EXPECT_TRUE(canvas_.Inked().empty());
  Close();

  test::DesignBuilder bad;
  test::ElementSpec corrupt = HorizontalLine(10, 20, 90);
  corrupt.words_to_follow = 0xFFFE;
  bad.Element(corrupt);
  bad.EndWord();
  Open(bad, "arriving_bad.dgn");
  record_->StreamArriving = 1;
  EXPECT_EQ(Scan(), kScanCorruptElement);
  EXPECT_TRUE(host_.Texts("message").empty());
}

TEST_F(DesignScan, ComplexChainHeaderIsPassedOverAndItsComponentsDrawn) {
  test::DesignBuilder b;
  test::ElementSpec chain;
  chain.type = 12;
  chain.range = {10, 40, 0, 90, 40, 0};
  chain.body = {2 * 26 + 2, 2};
  b.Element(chain);
  b.Element(test::ComponentLine2d(10, 40, 50, 40));
  b.Element(test::ComponentLine2d(50, 40, 90, 40));
  b.EndWord();
  Open(b, "chain.dgn");
  EXPECT_EQ(Scan(), kScanDone);
  EXPECT_EQ(canvas_.Row(60).front(), 10);
  EXPECT_EQ(canvas_.Row(60).back(), 89);
}

TEST_F(DesignScan, CellOnALevelThatIsOffHidesItsComponentsAndAComponentOnOneIsHiddenAlone) {
  test::DesignBuilder b;
  test::ElementSpec hidden = test::CellHeader(26, {0, 0, 0, 100, 100, 0}, false);
  hidden.level = 7;
  b.Element(hidden);
  b.Element(test::ComponentLine2d(10, 90, 20, 90));
  b.Element(test::CellHeader(2 * 26, {0, 0, 0, 100, 100, 0}, false));
  b.Element(test::ComponentLine2d(10, 80, 20, 80));
  test::ElementSpec off = test::ComponentLine2d(10, 70, 20, 70);
  off.level = 7;
  b.Element(off);
  b.EndWord();
  Open(b, "cells.dgn");
  levels_[7] = 0;
  EXPECT_EQ(Scan(), kScanDone);
  EXPECT_TRUE(canvas_.Row(10).empty()) << "component of the hidden cell";
  EXPECT_FALSE(canvas_.Row(20).empty()) << "component on a shown level";
  EXPECT_TRUE(canvas_.Row(30).empty()) << "component on the switched-off level";
}

TEST_F(DesignScan, AnAbortQueuedBeforeTheFiftiethElementStopsTheScanThere) {
  // The header is the first element; the lines are the 2nd to the 61st, a row each.
  test::DesignBuilder b;
  for (int k = 0; k < 60; ++k) b.Element(HorizontalLine(0, 50, 99 - k));
  b.EndWord();
  Open(b, "abort.dgn");
  platform::PostMessage({}, platform::WM_RBUTTONDOWN, 0, 0);
  EXPECT_EQ(Scan(), kScanAborted);
  EXPECT_EQ(record_->ScanStatus, kScanAborted);
  EXPECT_FALSE(canvas_.Row(48).empty()) << "the 49th element";
  EXPECT_TRUE(canvas_.Row(49).empty()) << "the 50th element";
  // The press was taken: the next scan runs to the end.
  canvas_.Clear();
  EXPECT_EQ(Scan(), kScanDone);
  EXPECT_FALSE(canvas_.Row(60).empty());
}

TEST_F(DesignScan, RasterRowsFollowTheirHeaderWhetherShownOrHidden) {
  // A raster of one black row whose header is on a level that is off, then the same with its
  // header shown; the rows themselves are on a shown level.
  test::DesignBuilder b;
  for (int level : {9, 1}) {
    test::ElementSpec header = test::RasterHeader(9, 4, 1);
    header.level = level;
    b.Element(header);
    test::ElementSpec row = test::RasterRow(0, 0, 4, {0, 4});
    row.complex = false;  // so that only the header's fate decides the row's
    b.Element(row);
  }
  b.EndWord();
  Open(b, "rasters.dgn");
  levels_[9] = 0;
  EXPECT_EQ(Scan(), kScanDone);
  EXPECT_EQ(canvas_.Inked(), (std::vector<test::Pixel>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
}

TEST_F(DesignScan, AComplexShapeWithAFillColourIsFilledOnlyWhereTheViewShowsFills) {
  // A square of four component lines under a complex shape header with fill colour 3.
  test::DesignBuilder b;
  test::ElementSpec shape;
  shape.type = 14;
  shape.range = {20, 20, 0, 80, 80, 0};
  shape.body = {4 * 26 + 2, 4};
  shape.linkages = {0x1007, 0x0041, 0x0802, 0x0001, 3, 0, 0, 0};
  const int at = b.Element(shape);
  b.Element(test::ComponentLine2d(20, 20, 80, 20));
  b.Element(test::ComponentLine2d(80, 20, 80, 80));
  b.Element(test::ComponentLine2d(80, 80, 20, 80));
  b.Element(test::ComponentLine2d(20, 80, 20, 20));
  b.EndWord();
  Open(b, "complex_shape.dgn");
  EXPECT_EQ(Scan(), kScanDone);
  EXPECT_FALSE(canvas_.IsInked(50, 50));
  EXPECT_TRUE(canvas_.IsInked(50, 80)) << "the outline is drawn by the components";
  view_->Flags1 |= view_flag::kAreaFill;
  EXPECT_EQ(Scan(), kScanDone);
  EXPECT_TRUE(canvas_.IsInked(50, 50));
  // The same shape drawn from memory fills from its chain's components.
  canvas_.Clear();
  ASSERT_EQ(DrawChainAt(at, kKindDgn2d), 5);
  EXPECT_TRUE(canvas_.IsInked(50, 50));
}

TEST_F(DesignScan, AMouseMoveAbortsOnlyWhileTheInstanceAsksForIt) {
  test::DesignBuilder b;
  for (int k = 0; k < 60; ++k) b.Element(HorizontalLine(0, 50, 99 - k));
  b.EndWord();
  Open(b, "mouse.dgn");
  platform::PostMessage({}, platform::WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(Scan(), kScanDone);
  record_->AbortOnMouseMove = 1;
  EXPECT_EQ(Scan(), kScanAborted);
  EXPECT_EQ(Scan(), kScanDone) << "the move was taken";
  // The default instance never takes a move for an abort.
  GetInstanceRecord(kDefaultInstance)->AbortOnMouseMove = 1;
  platform::PostMessage({}, platform::WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(PollAbortInput(kDefaultInstance), 0);
  platform::Message left;
  EXPECT_TRUE(platform::PeekMessage(&left, {}, 0, 0, platform::PM_REMOVE)) << "still queued";
}

TEST_F(DesignScan, EraseModeDrawsInTheBackgroundColour) {
  test::DesignBuilder b;
  b.Element(HorizontalLine(10, 20, 50));
  b.EndWord();
  Open(b, "erase.dgn");
  record_->BackgroundColor = platform::RgbColor(10, 20, 30);
  EXPECT_EQ(Scan(kScanErase), kScanDone);
  EXPECT_EQ(canvas_.At(15, 50), platform::RgbColor(10, 20, 30));
}

TEST_F(DesignScan, NothingIsScannedWhileUpdatesAreDisabledOrForAFileThatIsNotADesign) {
  test::DesignBuilder b;
  b.Element(HorizontalLine(10, 20, 50));
  b.EndWord();
  Open(b, "disabled.dgn");
  record_->UpdatesDisabled = 1;
  EXPECT_EQ(Scan(), kScanDone);
  record_->UpdatesDisabled = 0;
  Master()->Kind = kKindBmp;
  EXPECT_EQ(Scan(), kScanDone);
  Master()->Kind = kKindDgn2d;
  EXPECT_TRUE(canvas_.Inked().empty());
}

TEST_F(DesignScan, EveryDesignWrittenElsewhereIsWalkedToItsEnd) {
  const char* files[] = {"canada.dgn", "knot_oob.dgn", "out.dgn",       "samp15.dgn",
                         "samp27.dgn", "samp4.dgn",    "samp7.dgn",     "seed3d_omni.dgn",
                         "seed_2d.dgn", "seed_3d.dgn", "smalltest.dgn", "tag.dgn",
                         "x.dgn"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    KRT_REQUIRE_TESTDATA(path, std::string("dgn-v7/") + file);
    FileTypeInfo info;
    const int kind = ProbeFileType(0, path.c_str(), &info);
    ASSERT_TRUE(IsDgnKind(kind));
    ASSERT_EQ(AllocateInstance(), kInstance);
    ASSERT_EQ(OpenInstance(kInstance, path.c_str(), kind, 0, kFileModeReadOnly, nullptr),
              kInstance);
    record_ = GetInstanceRecord(kInstance);
    record_->CurrentView = 0;
    view_ = record_->Views[0].get();
    ShowUnitWindow(view_);
    // Far out: every element is projected and clipped, whatever its coordinates.
    view_->XScale = view_->YScale = 1e-6;
    const int status = Scan();
    EXPECT_TRUE(status == kScanDone || status == kScanOutOfWords) << status;
    // The fonts these files name are not on this machine: each is reported once, and nothing else.
    for (const std::string& m : host_.Texts("message"))
      EXPECT_EQ(m.rfind("cannot open Fontfile ", 0), 0u) << m;
    Close();
  }
}

}  // namespace
}  // namespace krt
