// Handles, selection, stock objects, contexts, device capabilities and PNG output.

#include <cstdio>
#include <unistd.h>

#include "tests/gdi/gdi_fixture.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace krt::test {
namespace {

using namespace platform;

TEST(GdiObjects, SelectReturnsThePreviousObject) {
  // Taken before the Canvas exists and compared after its scope ends, so the fixture's own bitmap,
  // context and brushes must be gone too.
  size_t before = LiveGdiObjectCount();
  {
    Canvas c(4, 4);
    PenHandle a = CreatePen(PS_SOLID, 0, kRed), b = CreatePen(PS_DASH, 0, kBlue);
    PenHandle first = SelectObject(c.dc, a);
    // A new context starts with the stock black pen. Keeping that handle lets the test put it back
    // later, which frees both a and b for deletion.
    EXPECT_EQ(first, PenHandle::From(GetStockObject(BLACK_PEN)));
    EXPECT_EQ(SelectObject(c.dc, b), a);
    EXPECT_EQ(GdiObject(SelectObject(c.dc, first)), GdiObject(b));
    EXPECT_EQ(GetCurrentObject(c.dc, GdiKind::kPen), GdiObject(first));
    BrushHandle br = CreateSolidBrush(kRed);
    // The untyped handle is sorted by its kind: it replaces the brush and returns the previous
    // brush.
    EXPECT_EQ(SelectObject(c.dc, GdiObject(br)), GetStockObject(WHITE_BRUSH));
    // Deleting a selected object waits until it is deselected.
    EXPECT_TRUE(DeleteObject(br));
    EXPECT_TRUE(IsValidObject(br));
    // Selecting another brush completes the pending deletion, so br turns invalid here without a
    // second DeleteObject.
    SelectObject(c.dc, BrushHandle::From(GetStockObject(WHITE_BRUSH)));
    EXPECT_FALSE(IsValidObject(br));
    DeleteObject(a);
    DeleteObject(b);
    EXPECT_FALSE(IsValidObject(a));
    EXPECT_FALSE(DeleteObject(a));  // stale
    // A stale handle is refused with an empty result.
    EXPECT_EQ(SelectObject(c.dc, a), PenHandle());
  }
  EXPECT_EQ(LiveGdiObjectCount(), before);
}

TEST(GdiObjects, StockObjectsAreNeverDeleted) {
  GdiObject white = GetStockObject(WHITE_BRUSH);
  EXPECT_EQ(white.kind(), GdiKind::kBrush);
  // Deleting a stock object reports success but has no effect.
  EXPECT_TRUE(DeleteObject(white));
  EXPECT_TRUE(IsValidObject(white));
  EXPECT_EQ(GetStockObject(NULL_PEN).kind(), GdiKind::kPen);
  EXPECT_EQ(GetStockObject(SYSTEM_FONT).kind(), GdiKind::kFont);
  EXPECT_EQ(GetStockObject(DEFAULT_PALETTE).kind(), GdiKind::kPalette);
  EXPECT_FALSE(GetStockObject(9));
}

TEST(GdiObjects, HandlesOfTheWrongKindAreRefused) {
  Canvas c(4, 4);
  BrushHandle b = CreateSolidBrush(kRed);
  // From checks the kind and gives an empty handle. The DcHandle built from a raw value below
  // skips that check, so DeleteDC and LineTo have to refuse it themselves.
  EXPECT_FALSE(PenHandle::From(b));
  EXPECT_FALSE(DeleteDC(DcHandle(b.raw())));
  EXPECT_FALSE(LineTo(DcHandle(b.raw()), 1, 1));
  DeleteObject(b);
}

TEST(GdiObjects, ABitmapLivesInOneMemoryContextAtATime) {
  DcHandle a = CreateCompatibleDC(DcHandle()), b = CreateCompatibleDC(DcHandle());
  BitmapHandle bm = CreateCompatibleBitmap(a, 4, 4);  // a fresh memory context is monochrome
  BitmapDescription d;
  GetBitmapDescription(bm, &d);
  EXPECT_TRUE(d.monochrome);
  BitmapHandle old = SelectObject(a, bm);
  EXPECT_TRUE(old);
  // Refused while context a still holds the bitmap; once a takes its old one back, the same call
  // succeeds.
  EXPECT_FALSE(SelectObject(b, bm));
  SelectObject(a, old);
  EXPECT_TRUE(SelectObject(b, bm));
  DeleteDC(a);
  DeleteDC(b);  // releases the bitmap's selection
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_FALSE(IsValidObject(bm));
}

TEST(GdiObjects, SaveAndRestoreTheWholeState) {
  Canvas c(4, 4);
  // SaveDC returns the number of saved states, so the first call gives 1.
  int depth = SaveDC(c.dc);
  EXPECT_EQ(depth, 1);
  SetROP2(c.dc, R2_XORPEN);
  SetBkMode(c.dc, TRANSPARENT);
  SetViewportOrg(c.dc, 7, 8);
  IntersectClipRect(c.dc, 0, 0, 1, 1);
  PenHandle p = CreatePen(PS_SOLID, 3, kRed);
  SelectObject(c.dc, p);
  // The pen is still selected, so its deletion waits. RestoreDC brings the earlier pen back, which
  // finishes the deletion checked further down.
  DeleteObject(p);
  // -1 means the most recently saved state. Restoring uses it up, so the same call at the end of
  // the test fails.
  EXPECT_TRUE(RestoreDC(c.dc, -1));
  EXPECT_EQ(GetROP2(c.dc), R2_COPYPEN);
  EXPECT_EQ(GetBkMode(c.dc), OPAQUE);
  EXPECT_EQ(GetViewportOrg(c.dc), (Point{0, 0}));
  EXPECT_FALSE(IsValidObject(p));
  Rect box;
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  // The one-pixel clip is gone and the box is the whole 4 x 4 bitmap again.
  EXPECT_EQ(box, (Rect{0, 0, 4, 4}));
  EXPECT_FALSE(RestoreDC(c.dc, -1));
}

TEST(GdiObjects, PrinterContextsAnswerTheirOwnCapabilities) {
  DeviceCapabilities printer;
  printer.technology = DT_RASPRINTER;
  printer.dpiX = printer.dpiY = 600;
  printer.widthPixels = 4960;
  printer.heightPixels = 7016;
  printer.physicalWidth = 5100;
  printer.physicalOffsetX = 70;
  // The page is far smaller than the 4960 x 7016 pixels claimed, so the answers must come from the
  // capabilities and not from the bitmap.
  BitmapHandle page = CreateBitmap(100, 100, 1, 32);
  DcHandle pdc = CreateDeviceContext(page, printer);
  EXPECT_EQ(GetDeviceCaps(pdc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(pdc, LOGPIXELSX), 600);
  EXPECT_EQ(GetDeviceCaps(pdc, HORZRES), 4960);
  // Derived, not set above: 4960 pixels / 600 dpi * 25.4 is 209.97 mm, rounded to 210.
  EXPECT_EQ(GetDeviceCaps(pdc, HORZSIZE), 210);
  EXPECT_EQ(GetDeviceCaps(pdc, PHYSICALWIDTH), 5100);
  EXPECT_EQ(GetDeviceCaps(pdc, PHYSICALOFFSETX), 70);
  EXPECT_EQ(GetDeviceCaps(pdc, NUMCOLORS), -1);
  // A memory context made from it answers the same; a display one does not.
  DcHandle mem = CreateCompatibleDC(pdc);
  EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSX), 600);
  // An empty handle asks for a context like the display, with 96 dpi in place of the printer's
  // 600.
  DcHandle screen = CreateCompatibleDC(DcHandle());
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  // The surface of a device context stays put.
  BitmapHandle other = CreateBitmap(2, 2, 1, 32);
  EXPECT_FALSE(SelectObject(pdc, other));
  EXPECT_TRUE(LineTo(pdc, 50, 0));
  // The contexts go first, because pdc still holds page as its surface.
  for (DcHandle d : {pdc, mem, screen}) DeleteDC(d);
  DeleteObject(page);
  DeleteObject(other);
}

TEST(GdiPng, WrittenBitmapReadsBackWithTheSamePixels) {
  for (int bpp : {1, 8, 24, 32}) {
    // 24 bits is the bottom-up case, so the writer must handle both row orders. The width of 37
    // leaves a 1-bit row ending inside a byte (4 * 8 + 5).
    Canvas c(37, 23, bpp, bpp != 24);
    SelectObject(c.dc, BrushHandle::From(GetStockObject(BLACK_BRUSH)));
    Ellipse(c.dc, 2, 2, 30, 20);
    // Low depths may not hold this grey exactly. That does no harm, since the file is compared
    // with what At reads back and not with the colour asked for.
    SetPixel(c.dc, 36, 22, RgbColor(128, 128, 128));
    MoveTo(c.dc, 0, 22);
    LineTo(c.dc, 36, 0);
    std::string path = ScratchDir() + "/gdi_" + std::to_string(bpp) + ".png";
    ASSERT_TRUE(WritePngFile(c.bitmap, path));
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(krt::test::ReadPng(path, &w, &h, &rgb));
    // The sizes are asserted first because the loops below index rgb by them.
    ASSERT_EQ(w, 37);
    ASSERT_EQ(h, 23);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Pixels are three bytes each with no row padding: (1, 2) starts at (2 * 37 + 1) * 3 =
        // 225.
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        ASSERT_EQ(RgbColor(p[0], p[1], p[2]), c.At(x, y)) << bpp << " " << x << "," << y;
      }
  }
  EXPECT_FALSE(WritePngFile(BitmapHandle(), ScratchDir() + "/none.png"));
  BitmapHandle one = CreateBitmap(1, 1, 1, 1);
  // A valid bitmap with a path that cannot be opened must give false as well.
  EXPECT_FALSE(WritePngFile(one, "/nonexistent-dir/x.png"));
  DeleteObject(one);
}

}  // namespace
}  // namespace krt::test
