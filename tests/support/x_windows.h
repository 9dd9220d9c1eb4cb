// Windows of a real X server as the tests find them.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace krt::test {

// The viewable top-level window of that title among the root's children; 0 when none is.
inline unsigned long FindTopLevel(Display* display, const char* title) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  unsigned long found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      XWindowAttributes a{};
      if (std::string(name) == title && XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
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

// How many top-level windows the server shows: a drawn menu column is one of its own.
inline int ShownTopLevels(Display* display) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  int shown = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable) ++shown;
  }
  if (children) XFree(children);
  return shown;
}

// Whether the server comes to show that many top-level windows within the time.
inline bool WaitShownTopLevels(Display* display, int count, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ShownTopLevels(display) == count) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    ::usleep(20000);
  }
}

}  // namespace krt::test
