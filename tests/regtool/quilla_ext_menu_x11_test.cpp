// quilla_ext's window under a real X server: its menu bar shows "Help" above the client area,
// and a click on the label hands the help file to the desktop opener, which here is a script
// first on PATH that writes down what it was given. Skipped without a display.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/test_files.h"
#include "tests/support/x_windows.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Xlib's default handler ends the process on a protocol error. This one swallows it, so a request
// that fails while the window is still appearing can be tried again.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

TEST(MenuBarX11, QuillaExtsHelpLabelHandsTheHelpFileToTheDesktopOpener) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Display* display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "the X display cannot be opened";
  XSetErrorHandler(IgnoreErrors);
  // The space in the folder name puts the quoting in the opener script to the test, since the
  // record's path contains it.
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "quilla menu bar";
  fs::remove_all(folder);
  fs::create_directories(folder / "bin");
  const fs::path opener = folder / "bin/xdg-open", record = folder / "opened";
  // The script writes to ".part" and then renames it within the same folder, so the loop that
  // waits for the record to exist can't catch it half written.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" << record.string() << ".part\" && mv \""
                        << record.string() << ".part\" \"" << record.string() << "\"\n";
  fs::permissions(opener, fs::perms::owner_all);

  // The old PATH stays behind the new folder because the opener itself still needs mv.
  const std::string path = (folder / "bin").string() + ":" + std::getenv("PATH");
  const pid_t pid = ::fork();
  // If the exec fails, _exit ends the child at once, so it doesn't go on to run the parent's test
  // code.
  if (pid == 0) {
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("KRT_CONFIG_HOME", folder.c_str(), 1);
    ::execl(QUILLA_EXT_PROGRAM, "quilla_ext", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  unsigned long form = 0;
  for (auto until = std::chrono::steady_clock::now() + 30s; !form && std::chrono::steady_clock::now() < until;) {
    form = krt::test::FindTopLevel(display, "Quilla Extensions 1.0");
    if (!form) std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(form, 0u) << "the form never showed";

  // The bar's row is the window's top 20 pixels: the face, with the label's ink at its left.
  auto row_ink = [&](int* face) {
    // The image is null when the window can't be read yet. The caller then gets no ink and polls
    // again.
    XImage* image = XGetImage(display, form, 0, 0, 120, 20, AllPlanes, ZPixmap);
    int ink = 0;
    *face = 0;
    if (!image) return 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 120; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        if ((p & 0xFFFFFF) == 0xC0C0C0) ++*face;
        // Ink counts only in the left 40 columns, while the face is counted over all 120 by 20
        // pixels.
        if (x < 40 && (p & 0xFFFFFF) == 0) ++ink;
      }
    XDestroyImage(image);
    return ink;
  };
  int ink = 0, face = 0;
  // A window can be found before it has painted, so the row is read until ink shows or 20 seconds
  // pass.
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    ink = row_ink(&face);
    if (ink > 10) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GT(ink, 10) << "\"Help\" drawn";
  // 120 * 20 * 3 / 4 is 1800 of the 2400 pixels read.
  EXPECT_GT(face, 120 * 20 * 3 / 4);

  int x = 0, y = 0;
  ::Window child = 0;
  // The fake pointer moves in root coordinates, so the point (12, 10) inside the form has to be
  // translated first.
  XTranslateCoordinates(display, form, DefaultRootWindow(display), 12, 10, &x, &y, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  // The wait below makes no Xlib call, so without this flush the click could sit in the client's
  // buffer.
  XFlush(display);
  for (auto until = std::chrono::steady_clock::now() + 30s;
       !fs::exists(record) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  const std::string dir = fs::path(QUILLA_EXT_PROGRAM).parent_path().string();
  EXPECT_EQ(krt::test::ReadWholeFile(record.string()), dir + "/quilla_ext.chm\n");

  ::kill(pid, SIGTERM);
  // The child is reaped before its configuration folder is removed.
  int status = 0;
  ::waitpid(pid, &status, 0);
  XCloseDisplay(display);
  fs::remove_all(folder);
}

}  // namespace
