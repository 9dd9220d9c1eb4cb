// The "Print" dialog in a real X window, answered with the server's own pointer and keys (XTest)
// while its modal loop runs. Skipped without a display or a private cupsd.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/dialogs/dialogs.h"
#include "platform/print/print.h"
#include "tests/support/cups_server.h"

using namespace platform;

namespace {

// Runs a modal print dialog on the test's thread while a second thread plays the user against it
// through the X server. When the dialog is shown, an observer turns control rectangles into screen
// points, stores them in the shared struct and raises an atomic flag last. The second thread waits
// for that flag before it aims, so the plain fields need no lock. It counts the radio button's
// dark pixels before and after its clicks, then confirms with Enter. The expectations are checked
// only after the join and the teardown.
struct Aim {
  Point paper, letter, landscape;
  uint64_t radio = 0;
  int radioWidth = 0, radioHeight = 0;
};

// Returns -1 when no image comes back, which a count can't be. Only the 14 leftmost columns are
// scanned, where the button's mark is drawn. The window must be viewable, since XGetImage
// otherwise raises an X error.
int DarkPixels(Display* display, uint64_t window, int width, int height) {
  XImage* image = XGetImage(display, static_cast<::Window>(window), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return -1;
  int n = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < std::min(width, 14); ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // The sum is taken before the comparison, so each pixel adds 0 or 1: 0x303030 sums to 144
      // and counts, 0x404040 sums to 192 and does not.
      n += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 150;
    }
  XDestroyImage(image);
  return n;
}

TEST(PrintDialogX11, PaperAndOrientationChosenWithTheServersPointerAndKeys) {
  std::string why;
  if (!InitializeWindowing(Backend::kX11, &why)) GTEST_SKIP() << "no X display: " << why;
  krt::test::PrivateCupsServer cups;
  if (!cups.Start(&why)) {
    // GTEST_SKIP returns from the test at once, so each early exit first undoes what was already
    // set up.
    ShutdownWindowing();
    GTEST_SKIP() << "no private cupsd: " << why;
  }
  Display* display = XOpenDisplay(nullptr);
  int event, error, major, minor;
  if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
    if (display) XCloseDisplay(display);
    ShutdownWindowing();
    GTEST_SKIP() << "the X server has no XTest";
  }

  Aim aim;
  std::atomic<bool> ready{false};
  SetDialogShownObserver([&](platform::Window d) {
    // Moves the dialog before measuring, because the screen points below depend on its position.
    SetWindowPos(d, platform::Window(), 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const platform::Window paper = GetDlgItem(d, kPrintDialogPaper), radio = GetDlgItem(d, kPrintDialogLandscape);
    Rect r, row;
    GetClientRect(paper, &r);
    aim.paper = {r.right / 2, r.bottom / 2};
    ClientToScreen(paper, &aim.paper);
    GetControlRowRect(paper, 0, &row);
    aim.letter = {row.left + 4, (row.top + row.bottom) / 2};
    ClientToScreen(paper, &aim.letter);
    GetClientRect(radio, &r);
    aim.landscape = {6, r.bottom / 2};
    ClientToScreen(radio, &aim.landscape);
    aim.radio = GetNativeWindow(radio);
    aim.radioWidth = r.right;
    aim.radioHeight = r.bottom;
    XSync(display, False);
    // What a window manager does for a window that is shown: the server's keys go to it.
    XSetInputFocus(display, static_cast<::Window>(GetNativeWindow(d)), RevertToParent, CurrentTime);
    // Waits until the server has taken the focus change, so keys sent over the other connection
    // can't overtake it.
    XSync(display, False);
    ready = true;
  });

  // The hand: its own connection to the server, working while the dialog's loop runs.
  int markBefore = -1, markAfter = -1;
  std::thread hand([&] {
    Display* own = XOpenDisplay(nullptr);
    if (!own) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
    auto click = [&](Point p) {
      XTestFakeMotionEvent(own, -1, p.x, p.y, 0);
      XTestFakeButtonEvent(own, 1, True, 0);
      XTestFakeButtonEvent(own, 1, False, 0);
      XFlush(own);
      pause();
    };
    pause();
    markBefore = DarkPixels(own, aim.radio, aim.radioWidth, aim.radioHeight);
    click(aim.paper);
    click(aim.letter);
    click(aim.landscape);
    // Must be read before Enter, which closes the dialog and takes the button's window with it.
    markAfter = DarkPixels(own, aim.radio, aim.radioWidth, aim.radioHeight);
    const KeyCode enter = XKeysymToKeycode(own, XK_Return);
    XTestFakeKeyEvent(own, enter, True, 0);
    XTestFakeKeyEvent(own, enter, False, 0);
    XFlush(own);
    pause();
    // Should the dialog still be open, Escape ends it so the test does not hang.
    const KeyCode escape = XKeysymToKeycode(own, XK_Escape);
    XTestFakeKeyEvent(own, escape, True, 0);
    XTestFakeKeyEvent(own, escape, False, 0);
    XFlush(own);
    XCloseDisplay(own);
  });
  PrintDialogAnswer answer;
  const bool chosen = RunPrintDialog(platform::Window(), false, &answer);
  hand.join();
  // The observer captures locals by reference, so it is removed before they go out of scope.
  SetDialogShownObserver(nullptr);
  XCloseDisplay(display);
  ShutdownWindowing();

  ASSERT_TRUE(ready);
  ASSERT_TRUE(chosen) << "Enter is the default button, OK";
  EXPECT_EQ(answer.printer, kPdfFilePrinter) << "it opens on the default printer";
  EXPECT_EQ(answer.paperCode, DMPAPER_LETTER);
  EXPECT_EQ(answer.orientation, DMORIENT_LANDSCAPE);
  EXPECT_GT(markAfter, markBefore) << "the server shows the radio button's dot";
}

}  // namespace
