// Stand-in for a container: opens a design file through the engine and shows its view, in an X11
// window or painted headless into a PNG file. It opens and fits the design through the engine
// calls the control makes, with the command line the control's host will keep.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/display/design_viewing.h"
#include "engine/core/view_switches.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_record.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"
#include "hosts/container/control_host.h"

namespace {

constexpr long kMaxPan = 1000000;
constexpr const char* kUsage =
    "usage: krtview DESIGN-FILE [--png OUT.png] [--size WIDTHxHEIGHT] [--view N]\n"
    "               [--area X0,Y0,X1,Y1] [--pan DX,DY] [--zoom F]\n";
constexpr const char* kWindowClass = "krtview";

struct Options {
  std::string file;
  std::string png;
  int width = 1024, height = 768;
  int view = -1;  // the design's first open view
  // The rectangle of the view's frame the window shows, in place of the design's extents.
  bool has_area = false;
  double area[4] = {};
  // After the first paint: the picture moved left by pan_x and up by pan_y pixels, and the
  // window made zoom times narrower about its centre (0 = neither).
  bool has_pan = false;
  int pan_x = 0, pan_y = 0;
  double zoom = 0;
};

struct Viewer {
  int instance = 0;
  platform::Window window;
  const Options* options = nullptr;
  // The rectangle the first fit chose: a resize fits it again instead of measuring the design.
  bool fitted = false;
  double fitted_area[4] = {};
};
Viewer* g_viewer = nullptr;

// Four numbers separated by commas, a rectangle of some width and height.
bool ParseArea(const char* text, double area[4]) {
  char* end = nullptr;
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    area[i] = std::strtod(p, &end);
    if (end == p || !std::isfinite(area[i])) return false;
    if (i < 3 && *end != ',') return false;
    p = end + 1;
  }
  return *end == 0 && area[2] > area[0] && area[3] > area[1];
}

// "DX,DY", two whole numbers of pixels.
bool ParsePan(const char* text, int* dx, int* dy) {
  char* end = nullptr;
  errno = 0;
  long x = std::strtol(text, &end, 10);
  if (end == text || *end != ',' || errno || x < -kMaxPan || x > kMaxPan) return false;
  const char* second = end + 1;
  long y = std::strtol(second, &end, 10);
  if (end == second || *end || errno || y < -kMaxPan || y > kMaxPan) return false;
  *dx = static_cast<int>(x);
  *dy = static_cast<int>(y);
  return true;
}

constexpr long kMaxSide = 16384;

// "WIDTHxHEIGHT", each side 1 to kMaxSide pixels, nothing before or after.
bool ParseSize(const char* text, int* w, int* h) {
  auto side = [](const char* from, char** end) {
    if (*from < '0' || *from > '9') return -1L;
    errno = 0;
    long n = std::strtol(from, end, 10);
    return errno || n < 1 || n > kMaxSide ? -1L : n;
  };
  char* end = nullptr;
  long width = side(text, &end);
  if (width < 0 || (*end != 'x' && *end != 'X')) return false;
  long height = side(end + 1, &end);
  if (height < 0 || *end) return false;
  *w = static_cast<int>(width);
  *h = static_cast<int>(height);
  return true;
}

// One line on stderr saying what is wrong with the command line, the usage after it; exit 2.
int UsageError(const std::string& what) {
  std::string usage = kUsage;
  // The usage in one line: its continuation's indent becomes one blank.
  for (size_t at; (at = usage.find("\n ")) != std::string::npos;) {
    size_t end = usage.find_first_not_of(' ', at + 1);
    usage.replace(at, end - at, " ");
  }
  std::fprintf(stderr, "krtview: %s; %s", what.c_str(), usage.c_str());
  return 2;
}

// 0 with the options filled, else the exit code after the one line on stderr.
int ParseArguments(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool takes_value = a == "--png" || a == "--size" || a == "--view" || a == "--area" ||
                       a == "--pan" || a == "--zoom";
    if (takes_value && i + 1 >= argc) return UsageError(a + " needs a value");
    if (a == "--png") {
      o->png = argv[++i];
      if (o->png.empty()) return UsageError("--png needs a file name");
    } else if (a == "--size") {
      if (!ParseSize(argv[++i], &o->width, &o->height)) {
        std::fprintf(stderr, "krtview: bad size %s (want WIDTHxHEIGHT, each 1 to %ld)\n", argv[i],
                     kMaxSide);
        return 2;
      }
    } else if (a == "--area") {
      if (!ParseArea(argv[++i], o->area)) {
        std::fprintf(stderr, "krtview: bad area %s (want X0,Y0,X1,Y1 with X1 > X0 and Y1 > Y0)\n",
                     argv[i]);
        return 2;
      }
      o->has_area = true;
    } else if (a == "--pan") {
      if (!ParsePan(argv[++i], &o->pan_x, &o->pan_y)) {
        std::fprintf(stderr, "krtview: bad pan %s (want DX,DY in pixels)\n", argv[i]);
        return 2;
      }
      o->has_pan = true;
    } else if (a == "--zoom") {
      char* end = nullptr;
      const char* text = argv[++i];
      double f = std::strtod(text, &end);
      if (end == text || *end || !std::isfinite(f) || f <= 0) {
        std::fprintf(stderr, "krtview: bad zoom %s (want a factor above 0)\n", text);
        return 2;
      }
      o->zoom = f;
    } else if (a == "--view") {
      char* end = nullptr;
      errno = 0;
      long n = std::strtol(argv[++i], &end, 10);
      if (!*argv[i] || *end || errno || n < 1 || n > 8) {
        std::fprintf(stderr, "krtview: bad view %s (want 1 to 8)\n", argv[i]);
        return 2;
      }
      o->view = static_cast<int>(n);
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("unknown option " + a);
    } else if (!o->file.empty()) {
      return UsageError("one design file only, not " + o->file + " and " + a);
    } else {
      o->file = a;
    }
  }
  if (o->file.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return 0;
}

// The reason the picture cannot be written where it was asked for, or "" when it can: checked
// before anything is drawn, so that a bad path costs nothing and writes nothing.
std::string CheckPngFolder(const std::string& png) {
  std::string folder = png.find('/') == std::string::npos ? "." : png.substr(0, png.rfind('/') + 1);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "its folder is not a directory";
  if (::access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
  if (::stat(png.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "it is a directory";
  return "";
}

// The reason the design file cannot be read, or "" when it can.
std::string CheckDesignFile(const std::string& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a directory";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "";
}

krt::ViewRecord* CurrentView(int instance) {
  krt::InstanceRecord* r = krt::GetInstanceRecord(instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= krt::kViewsPerInstance) return nullptr;
  return r->Views[r->CurrentView].get();
}

void FitToWindow(int instance, int width, int height) {
  const Options* o = g_viewer ? g_viewer->options : nullptr;
  const double* area = o && o->has_area ? o->area : nullptr;
  if (!area && g_viewer && g_viewer->fitted) area = g_viewer->fitted_area;
  krt::FitDesignToWindow(instance, width, height, area);
  krt::ViewRecord* view = CurrentView(instance);
  if (g_viewer && view && !g_viewer->fitted) {
    const double* w = view->WindowArea;
    const double fitted[4] = {w[0], w[1], w[3], w[4]};
    std::copy(fitted, fitted + 4, g_viewer->fitted_area);
    g_viewer->fitted = w[3] > w[0] && w[4] > w[1];
  }
}

// Paints what is invalid now.
void PaintNow(const Viewer& viewer) {
  platform::InvalidateRect(viewer.window, nullptr, false);
  platform::UpdateWindow(viewer.window);
  platform::PumpMessages();
}

// The command line's pan and zoom, each painted from the recorded picture after the first paint.
void PanAndZoom(const Options& o, const Viewer& viewer) {
  krt::InstanceRecord* r = krt::GetInstanceRecord(viewer.instance);
  krt::ViewRecord* view = CurrentView(viewer.instance);
  if (!r || !view) return;
  if (o.has_pan) {
    r->PendingPanX = o.pan_x;
    r->PendingPanY = o.pan_y;
    krt::RequestViewUpdate(viewer.instance, krt::kUpdateRepaint);
    PaintNow(viewer);
  }
  if (o.zoom > 0) {
    // The window F times narrower about its centre, at F times the scale.
    double* w = view->WindowArea;
    const double cx = (w[0] + w[3]) / 2, cy = (w[1] + w[4]) / 2;
    const double hx = (w[3] - w[0]) / 2 / o.zoom, hy = (w[4] - w[1]) / 2 / o.zoom;
    w[0] = cx - hx, w[3] = cx + hx, w[1] = cy - hy, w[4] = cy + hy;
    view->XScale *= o.zoom;
    view->YScale *= o.zoom;
    krt::RequestViewUpdate(viewer.instance, krt::kUpdateReplay);
    PaintNow(viewer);
  }
}

platform::LRESULT ViewerProc(platform::Window window, uint32_t message, platform::WPARAM w,
                             platform::LPARAM l) {
  using namespace platform;
  if (!g_viewer) return DefWindowProc(window, message, w, l);
  int instance = g_viewer->instance;
  switch (message) {
    case WM_PAINT: {
      PaintStruct ps;
      DcHandle dc = BeginPaint(window, &ps);
      Rect client;
      GetClientRect(window, &client);
      krt::PaintView(instance, dc, client, &ps.paint);
      EndPaint(window, ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE: {
      int width = LowWord(static_cast<uintptr_t>(l)), height = HighWord(static_cast<uintptr_t>(l));
      if (width > 0 && height > 0) FitToWindow(instance, width, height);
      InvalidateRect(window, nullptr, false);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(window, message, w, l);
  }
}

bool CreateViewerWindow(const Options& o, Viewer* viewer, std::string* why) {
  using namespace platform;
  WindowClass wc;
  wc.className = kWindowClass;
  wc.proc = ViewerProc;
  if (!RegisterWindowClass(wc)) {
    *why = "cannot register the window class";
    return false;
  }
  viewer->window = CreateWindowEx(0, kWindowClass, "krtview - " + o.file, WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, o.width, o.height, Window{}, Menu{},
                                  nullptr);
  if (!viewer->window) {
    *why = "cannot create the window";
    return false;
  }
  // The client area is what the view draws into: the frame is added around the size asked for.
  Rect client;
  GetClientRect(viewer->window, &client);
  Rect frame;
  GetWindowRect(viewer->window, &frame);
  MoveWindow(viewer->window, frame.left, frame.top, o.width + (frame.right - frame.left) - client.right,
             o.height + (frame.bottom - frame.top) - client.bottom, false);
  GetClientRect(viewer->window, &client);
  krt::InstanceRecord* r = krt::GetInstanceRecord(viewer->instance);
  r->ViewWindow = &viewer->window;
  if (krt::ViewRecord* view = CurrentView(viewer->instance)) view->Window = &viewer->window;
  FitToWindow(viewer->instance, client.right, client.bottom);
  return true;
}

int RenderPng(const Options& o, Viewer* viewer) {
  using namespace platform;
  std::string why;
  if (!CreateViewerWindow(o, viewer, &why)) {
    std::fprintf(stderr, "krtview: %s\n", why.c_str());
    return 1;
  }
  ShowWindow(viewer->window, SW_SHOW);
  PaintNow(*viewer);
  PanAndZoom(o, *viewer);
  if (!WritePngFile(GetWindowSurface(viewer->window), o.png)) {
    std::fprintf(stderr, "krtview: cannot write %s\n", o.png.c_str());
    return 1;
  }
  return 0;
}

int ShowWindowed(const Options& o, Viewer* viewer) {
  using namespace platform;
  std::string why;
  if (!InitializeWindowing(Backend::kX11, &why)) {
    std::fprintf(stderr,
                 "krtview: no display to show %s on (%s); render it with --png OUT.png instead\n",
                 o.file.c_str(), why.c_str());
    return 1;
  }
  if (!CreateViewerWindow(o, viewer, &why)) {
    std::fprintf(stderr, "krtview: %s\n", why.c_str());
    return 1;
  }
  ShowWindow(viewer->window, SW_SHOW);
  PaintNow(*viewer);
  PanAndZoom(o, *viewer);
  Message m;
  while (GetMessage(&m, Window{}, 0, 0)) DispatchMessage(m);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (int rc = krtview::RunControlCommand(argc, argv); rc >= 0) return rc;
  Options o;
  if (int rc = ParseArguments(argc, argv, &o)) return rc;
  // The cheap checks first: a file that cannot be read or a picture that cannot be written
  // costs no engine start and writes nothing.
  if (std::string why = CheckDesignFile(o.file); !why.empty()) {
    std::fprintf(stderr, "krtview: cannot show %s: %s\n", o.file.c_str(), why.c_str());
    return 1;
  }
  if (std::string why = o.png.empty() ? "" : CheckPngFolder(o.png); !why.empty()) {
    std::fprintf(stderr, "krtview: cannot write %s: %s\n", o.png.c_str(), why.c_str());
    return 1;
  }

  krt::EngineHost host;
  host.show_error = [](int, const std::string& text) {
    std::fprintf(stderr, "krtview: %s\n", text.c_str());
  };
  krt::InstallEngineHost(host);
  krt::InitializeEngine();

  int rc = 1;
  std::string why;
  Viewer viewer;
  viewer.instance = krt::OpenDesignForViewing(o.file, o.view, &why);
  if (!viewer.instance) {
    std::fprintf(stderr, "krtview: cannot show %s: %s\n", o.file.c_str(), why.c_str());
  } else {
    viewer.options = &o;
    g_viewer = &viewer;
    rc = o.png.empty() ? ShowWindowed(o, &viewer) : RenderPng(o, &viewer);
    if (platform::IsWindow(viewer.window)) platform::DestroyWindow(viewer.window);
    g_viewer = nullptr;
  }
  krt::ShutdownEngine();
  platform::ShutdownWindowing();
  return rc;
}
