// Printer margins as CUPS gives them: a queue made from a PPD whose Letter page can be printed
// only inside 18 to 594 by 36 to 756 points has that printable area, and every sheet printed on it
// keeps its ink, cut lines included, inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/print/print.h"
#include "tests/hosts/krtview_printing.h"

namespace {

using krt::test::GreyPage;
using krt::test::KrtviewPrinting;

// A raw Letter printer at 300 dpi that takes PDF as it is.
constexpr char kMarginPpd[] =
    "*PPD-Adobe: \"4.3\"\n"
    "*FormatVersion: \"4.3\"\n"
    "*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n"
    "*PCFileName: \"KRTMARG.PPD\"\n"
    "*Manufacturer: \"Krt\"\n"
    "*Product: \"(Margin)\"\n"
    "*ModelName: \"Krt Margin\"\n"
    "*ShortNickName: \"Krt Margin\"\n"
    "*NickName: \"Krt Margin\"\n"
    "*PSVersion: \"(3010.000) 0\"\n"
    "*LanguageLevel: \"3\"\n"
    "*ColorDevice: False\n"
    "*DefaultColorSpace: Gray\n"
    "*FileSystem: False\n"
    "*Throughput: \"1\"\n"
    "*LandscapeOrientation: Plus90\n"
    "*TTRasterizer: Type42\n"
    "*OpenUI *PageSize/Media Size: PickOne\n"
    "*OrderDependency: 10 AnySetup *PageSize\n"
    "*DefaultPageSize: Letter\n"
    "*PageSize Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
    "*CloseUI: *PageSize\n"
    "*OpenUI *PageRegion: PickOne\n"
    "*OrderDependency: 10 AnySetup *PageRegion\n"
    "*DefaultPageRegion: Letter\n"
    "*PageRegion Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
    "*CloseUI: *PageRegion\n"
    "*DefaultImageableArea: Letter\n"
    "*ImageableArea Letter/Letter: \"18 36 594 756\"\n"
    "*DefaultPaperDimension: Letter\n"
    "*PaperDimension Letter/Letter: \"612 792\"\n"
    "*DefaultResolution: 300dpi\n"
    "*cupsFilter: \"application/pdf 0 -\"\n"
    "*cupsFilter: \"application/vnd.cups-command 0 -\"\n";

// Adds a queue with real margins to the print server of the base fixture, so that the tests can
// set it against the borderless KrtTest and print on it.
class PrinterMarginsCups : public KrtviewPrinting {
 protected:
  void SetUp() override {
    KrtviewPrinting::SetUp();
    // A skip in the base SetUp returns from that function only, so it has to be checked here
    // before the server is used.
    if (IsSkipped()) return;
    const std::string ppd = (folder_ / "margin.ppd").string();
    // The temporary stream closes at the end of this statement, so the whole PPD is on disk before
    // the queue is made from it.
    std::ofstream(ppd, std::ios::binary) << kMarginPpd;
    ASSERT_TRUE(server_->AddQueueFromPpd("KrtMargin", ppd));
  }
};

TEST_F(PrinterMarginsCups, TheQueuesMarginsAreTheSizesAndResolutionOfItsPrintableArea) {
  struct Case {
    const char* queue;
    // Sizes are in millimetres, the rest in dots at 300 dpi. For KrtMargin, 594 - 18 = 576 points
    // are 8 inches: 203 mm and 2400 dots. 756 - 36 = 720 points are 10 inches: 254 mm and 3000
    // dots. The offsets are 18 points, 75 dots, from the left and 792 - 756 = 36 points, 150 dots,
    // from the top.
    int horzsize, vertsize, horzres, vertres, offset_x, offset_y;
  } cases[] = {
      {"KrtMargin", 203, 254, 2400, 3000, 75, 150},
      {"KrtTest", 216, 279, 2550, 3300, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    const platform::DcHandle dc = platform::CreatePrinterDC(c.queue);
    ASSERT_TRUE(dc);
    EXPECT_EQ(platform::GetDeviceCaps(dc, platform::HORZSIZE), c.horzsize);
    EXPECT_EQ(platform::GetDeviceCaps(dc, platform::VERTSIZE), c.vertsize);
    EXPECT_EQ(platform::GetDeviceCaps(dc, platform::HORZRES), c.horzres);
    EXPECT_EQ(platform::GetDeviceCaps(dc, platform::VERTRES), c.vertres);
    // 8.5 inches at 300 dpi for both queues: margins shrink the printable area and not the sheet.
    EXPECT_EQ(platform::GetDeviceCaps(dc, platform::PHYSICALWIDTH), 2550) << "the sheet stays Letter";
    EXPECT_EQ(platform::GetDeviceCaps(dc, platform::PHYSICALOFFSETX), c.offset_x);
    EXPECT_EQ(platform::GetDeviceCaps(dc, platform::PHYSICALOFFSETY), c.offset_y);
    platform::DeletePrinterDC(dc);

    const std::string design = Copy("dgn-v7/smalltest.dgn");
    if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
    // The printer is chosen first, because the width and height read at the end are expected to be
    // the printable size of that queue in whole millimetres.
    const Outcome o = Krtview(design, "PrintSetDefaultPrinter \"" + std::string(c.queue) +
                                          "\"\nPrintGetMaxSizeInMillimeters\nPrintWidth\nPrintHeight\n");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(HasLine(o.out, "PrintWidth -> " + std::to_string(c.horzsize))) << o.out;
    EXPECT_TRUE(HasLine(o.out, "PrintHeight -> " + std::to_string(c.vertsize))) << o.out;
  }
}

TEST_F(PrinterMarginsCups, EverySheetKeepsItsInkInsideThePrintableArea) {
  const std::string design = Copy("dgn-v7/smalltest.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
  // The server keeps earlier documents, so the count taken here lets SpooledSince pick out the
  // sheets of this run.
  const size_t before = server_->SpooledDocuments().size();
  // A width of 300 mm is more than the 203 mm the queue can print across, so the drawing has to be
  // split over sheets, with cut lines on them.
  const Outcome o = Krtview(design, "PrintSetDefaultPrinter \"KrtMargin\"\nPrintCutLines = 1\nPrintWidth = 300\nPrintView\n");
  ASSERT_EQ(o.status, 0) << o.err;
  const auto sheets = SpooledSince(before);
  ASSERT_EQ(sheets.size(), 2u) << o.out;
  // At 144 dpi the printable area is x 36 to 1188 and y 72 to 1512; poppler's edge pixels may
  // take a trace of the last column and row of the page image.
  for (const std::string& sheet : sheets) {
    EXPECT_NE(PdfInfo(sheet).find("Page size: 612 x 792 pts"), std::string::npos);
    const GreyPage page = Raster(sheet, 144);
    // 612 points at two pixels a point; the limits below hold only at this scale.
    ASSERT_EQ(page.width, 1224);
    // The bounds start inside out, so the first inked pixel sets all four, and a blank page leaves
    // high_x at -1 for the check after the loop.
    int low_x = page.width, low_y = page.height, high_x = -1, high_y = -1;
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x)
        if (page.at(x, y) < 255) {
          low_x = std::min(low_x, x), high_x = std::max(high_x, x);
          low_y = std::min(low_y, y), high_y = std::max(high_y, y);
        }
    ASSERT_GE(high_x, 0) << "the sheet carries ink";
    EXPECT_GE(low_x, 36);
    // The area's last full column is 1187; 1188 is the one edge pixel allowed beyond it, as 1512
    // is for the rows.
    EXPECT_LE(high_x, 1188);
    // The top and bottom margins are both 36 points, so 72 is the limit whichever end the rows are
    // counted from.
    EXPECT_GE(low_y, 72);
    EXPECT_LE(high_y, 1512);
    // The cut lines run along the area's edges.
    EXPECT_LE(low_x, 38);
    // Without an upper limit on the low bounds, ink well inside the area would pass even if no cut
    // line had been drawn at its edge.
    EXPECT_LE(low_y, 74);
  }
}

}  // namespace
