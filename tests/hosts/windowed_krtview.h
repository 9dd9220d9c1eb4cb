// krtview in a window of its own under a real X server, for the window suites: the process with
// its stdout read line by line, and the pixels of an X window read back.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace krt::test {

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

// krtview FILE --size WxH --events, its output kept as it comes.
class WindowedKrtview {
 public:
  // Extra arguments come after the ones above.
  WindowedKrtview(const std::string& file, const std::string& size, const std::vector<std::string>& extra = {}) {
    int out[2];
    if (::pipe(out) != 0) return;
    std::vector<std::string> args = {"krtview", file, "--size", size, "--events"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execv(KRTVIEW_PATH, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  // krtview with these arguments, run in that folder.
  WindowedKrtview(const std::vector<std::string>& args, const std::string& folder) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      std::vector<char*> argv{const_cast<char*>("krtview")};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(KRTVIEW_PATH, argv.data());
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
  WindowedKrtview(const WindowedKrtview&) = delete;
  WindowedKrtview& operator=(const WindowedKrtview&) = delete;

  // The first whole line after the ones already taken that starts with the prefix; the lines
  // before it are passed over. "" when none comes within the time.
  std::string WaitForLine(const std::string& prefix, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (size_t end; (end = text_.find('\n', taken_)) != std::string::npos;) {
        std::string line = text_.substr(taken_, end - taken_);
        taken_ = end + 1;
        if (line.rfind(prefix, 0) == 0) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 100))) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return "";
      text_.append(buffer, static_cast<size_t>(n));
    }
  }

  // The X window of the control, from the line "window 0xID", once the server shows it; 0 when
  // it does not come in 20 s.
  unsigned long ControlWindow();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
  size_t taken_ = 0;
};

// The numbers after an event line's name ("event NAME 1 2 ...").
inline std::vector<double> EventArguments(const std::string& line) {
  std::vector<double> out;
  std::istringstream in(line);
  std::string word;
  in >> word >> word;
  while (in >> word) out.push_back(std::strtod(word.c_str(), nullptr));
  return out;
}

// The test command's X server, when there is one that offers XTest; else null and the reason
// to skip.
inline Display* OpenXTestDisplay(std::string* why) {
  if (!std::getenv("DISPLAY")) {
    *why = "no X display";
    return nullptr;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    *why = "the X display cannot be opened";
    return nullptr;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    *why = "the server has no XTest";
    return nullptr;
  }
  return display;
}

// Real input through the server's XTest: the pointer moved onto a pixel of the window, a button
// pressed or released, a key pressed and released.
inline void FakePointerAt(Display* display, unsigned long window, int x, int y) {
  int sx = 0, sy = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &sx, &sy, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), sx, sy, CurrentTime);
  XFlush(display);
}
inline void FakeButton(Display* display, unsigned button, bool down) {
  XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
  XFlush(display);
}
inline void FakeKey(Display* display, KeySym key) {
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XFlush(display);
}

// Whether the server shows the window within the time: input sent to a window not yet mapped
// falls on whatever lies beneath it.
inline bool WaitViewable(Display* display, unsigned long window, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, static_cast<::Window>(window), &a) && a.map_state == IsViewable) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    ::usleep(20000);
  }
}

inline unsigned long WindowedKrtview::ControlWindow() {
  const std::string line = WaitForLine("window 0x", std::chrono::seconds(20));
  if (line.empty()) return 0;
  const unsigned long window = std::strtoul(line.c_str() + 9, nullptr, 16);
  // The line comes when the window is asked to show; input sent before the server maps it
  // would fall on the root. A connection of its own, so the caller's queue is left alone.
  if (Display* display = XOpenDisplay(nullptr)) {
    WaitViewable(display, window, std::chrono::seconds(10));
    XCloseDisplay(display);
  }
  return window;
}

inline Picture Grab(Display* display, unsigned long window, int w, int h) {
  Picture p{w, h, {}};
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                            ZPixmap);
  if (!image) return Picture{};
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

}  // namespace krt::test
