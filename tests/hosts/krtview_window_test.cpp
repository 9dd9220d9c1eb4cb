// krtview in window mode under a real X server (the test command's Xvfb): the control window's
// pixels read back with XGetImage equal the --png picture of the same size, before and after the
// server resizes the window. Skipped without a display or the shared test data.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

// krtview FILE --size WxH --events in a window of its own, its stdout read line by line.
class WindowedKrtview {
 public:
  WindowedKrtview(const std::string& file, const std::string& size) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(KRTVIEW_PATH, "krtview", file.c_str(), "--size", size.c_str(), "--events", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~WindowedKrtview() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // The X window of the control, from the line "window 0xID"; 0 when it does not come in 20 s.
  unsigned long ControlWindow() {
    std::string text;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return 0;
      text.append(buffer, static_cast<size_t>(n));
      const size_t at = text.find("window 0x");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos)
        return std::strtoul(text.c_str() + at + 9, nullptr, 16);
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

Picture Grab(Display* display, unsigned long window, int w, int h) {
  Picture p{w, h, {}};
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                            ZPixmap);
  if (!image) return p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      p.rgb.push_back(static_cast<uint8_t>((pixel & image->red_mask) >> 16));
      p.rgb.push_back(static_cast<uint8_t>((pixel & image->green_mask) >> 8));
      p.rgb.push_back(static_cast<uint8_t>(pixel & image->blue_mask));
    }
  XDestroyImage(image);
  return p;
}

class KrtviewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    display_ = XOpenDisplay(nullptr);
    if (!display_) GTEST_SKIP() << "the X display cannot be opened";
    folder_ = fs::path(krt::test::ScratchDir()) / "krtview-window";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  Picture Rendered(const std::string& file, int w, int h) {
    const std::string png = (folder_ / ("view-" + std::to_string(w) + "x" + std::to_string(h) + ".png")).string();
    const std::string command = "env -u DISPLAY '" + std::string(KRTVIEW_PATH) + "' '" + file + "' --png '" + png +
                                "' --size " + std::to_string(w) + "x" + std::to_string(h);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Picture p;
    EXPECT_TRUE(krt::test::ReadPng(png, &p.w, &p.h, &p.rgb));
    return p;
  }

  // The window's pixels once they equal the picture, or what they last were after 10 s.
  Picture GrabWhenEqual(unsigned long window, const Picture& expected) {
    Picture got;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      got = Grab(display_, window, expected.w, expected.h);
      if (got.rgb == expected.rgb) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < limit);
    return got;
  }

  Display* display_ = nullptr;
  fs::path folder_;
};

TEST_F(KrtviewWindow, TheWindowShowsThePictureOfPngAndFollowsAResize) {
  KRT_REQUIRE_TESTDATA(file, "dgn-v7/smalltest.dgn");
  const Picture first = Rendered(file, 320, 200);
  ASSERT_EQ(first.w, 320);

  WindowedKrtview viewer(file, "320x200");
  const unsigned long control = viewer.ControlWindow();
  ASSERT_NE(control, 0u) << "krtview printed no window line";
  EXPECT_TRUE(GrabWhenEqual(control, first).rgb == first.rgb) << "the window's pixels differ from the PNG";

  // The server resizes the top-level window: the control follows and paints its new client area.
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(display_, control, &root, &parent, &children, &count));
  if (children) XFree(children);
  XResizeWindow(display_, parent, 420, 260);
  XSync(display_, False);
  XWindowAttributes attributes{};
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XGetWindowAttributes(display_, control, &attributes);
  } while (attributes.width == 320 && std::chrono::steady_clock::now() < limit);
  ASSERT_NE(attributes.width, 320) << "the control did not follow the resize";
  const Picture resized = Rendered(file, attributes.width, attributes.height);
  EXPECT_TRUE(GrabWhenEqual(control, resized).rgb == resized.rgb)
      << "the new client area " << attributes.width << "x" << attributes.height << " differs from the PNG";
}

}  // namespace
