// Stand-in for a container: embeds the control, has it open a design file and fit it, and shows
// the control window in an X11 window that follows resizes, or writes its pixels to a PNG file.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/automation/control.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"
#include "hosts/container/control_host.h"

namespace {

constexpr const char* kUsage =
    "usage: krtview DESIGN-FILE [--png OUT.png] [--size WIDTHxHEIGHT] [--view N]\n"
    "               [--area X0,Y0,X1,Y1] [--pan DX,DY] [--zoom F] [--events] [--allow DIR]...\n"
    "               [--answer BUTTON]... [--save-as PATH]... [--reference TEXT]...\n"
    "               [--truetype N=FACE]...\n"
    "       krtview [DESIGN-FILE] --script FILE [--view N] [--events] [--allow DIR]...\n"
    "               [--answer BUTTON]... [--save-as PATH]... [--dialog STEPS] [--window]\n"
    "       krtview --members\n"
    "       krtview --help\n";
constexpr int16_t kZoomFitAll = 7;
constexpr platform::DispId kMessageEventId = 4;  // KrtMessage
constexpr platform::DispId kErrorEventId = 5;  // KrtError
constexpr platform::DispId kOnCharEventId = 16;  // KrtOnChar
// The key that fits the view again, and the page's own request to do it once the key's
// handling has returned.
constexpr int32_t kFitKey = 'f';
constexpr uint32_t kFitRequest = platform::WM_USER + 1;
// The navigation a key or a drag asks for, run by the page once the event's handling has
// returned: a pan by (wParam, lParam) pixels, a zoom about the window's middle (wParam 1 in, 0 out).
constexpr uint32_t kPanRequest = platform::WM_USER + 2;
constexpr uint32_t kZoomRequest = platform::WM_USER + 3;
constexpr platform::DispId kMouseUpEventId = 12;    // KrtMouseUp
constexpr platform::DispId kMouseDownEventId = 13;  // KrtMouseDown
constexpr platform::DispId kKeyDownEventId = 17;    // KrtOnKeyDown
constexpr int32_t kLeftArrow = 0x25, kUpArrow = 0x26, kRightArrow = 0x27, kDownArrow = 0x28;
// The arrow keys pan by this part of the window.
constexpr int kArrowPanDivisor = 10;

struct Options {
  std::string file;
  std::string png;
  int width = 1024, height = 768;
  int view = -1;  // the design's first open view
  bool events = false;  // print the control's events and its window
  // The rectangle of the view's frame the window shows, in place of the design's extents.
  bool has_area = false;
  double area[4] = {};
  std::vector<std::string> allowed;  // folders the control's scripts may name
  krtview::DialogAnswers answers;     // what the control's boxes and save dialogs are answered
  // Attached for the session before the first paint: a file name or keys (FILE=, LOGICAL=, ...).
  std::vector<std::string> references;
  // Font numbers drawn with installed TrueType faces, mapped before the design is drawn.
  std::vector<std::pair<int, std::string>> truetype;
  // After the first paint: the content moved left by pan_x and up by pan_y pixels, and the
  // window made `zoom` times narrower about its centre (1/zoom times wider below 1).
  bool has_pan = false;
  int pan_x = 0, pan_y = 0;
  double zoom = 0;  // 0 = none
};

// Two whole numbers separated by a comma, each within the largest window side.
bool ParsePan(const char* text, int* dx, int* dy) {
  char* end = nullptr;
  errno = 0;
  const long x = std::strtol(text, &end, 10);
  if (end == text || *end != ',' || errno) return false;
  const char* second = end + 1;
  const long y = std::strtol(second, &end, 10);
  if (end == second || *end || errno) return false;
  constexpr long kLimit = 1L << 20;
  if (x < -kLimit || x > kLimit || y < -kLimit || y > kLimit) return false;
  *dx = static_cast<int>(x);
  *dy = static_cast<int>(y);
  return true;
}

// A zoom the control zooms by in whole steps: a whole number from 1 to 100000, or its inverse.
bool ParseZoom(const char* text, double* zoom) {
  char* end = nullptr;
  const double f = std::strtod(text, &end);
  if (end == text || *end || !std::isfinite(f) || f <= 0) return false;
  const double whole = f >= 1 ? f : 1 / f;
  if (whole > 100000 || std::fabs(whole - std::round(whole)) > 1e-9) return false;
  *zoom = f;
  return true;
}


// "N=FACE": a font number 0 to 255 and a face name that is not empty.
bool ParseTrueType(const char* text, std::pair<int, std::string>* mapping) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '=' || errno || n < 0 || n > 255 || !end[1]) return false;
  *mapping = {static_cast<int>(n), end + 1};
  return true;
}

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
    bool takes_value = a == "--png" || a == "--size" || a == "--view" || a == "--area" || a == "--allow" ||
                       a == "--pan" || a == "--zoom" || a == "--answer" || a == "--save-as" ||
                       a == "--reference" || a == "--truetype";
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
        std::fprintf(stderr, "krtview: bad pan %s (want DX,DY in whole pixels)\n", argv[i]);
        return 2;
      }
      o->has_pan = true;
    } else if (a == "--zoom") {
      if (!ParseZoom(argv[++i], &o->zoom)) {
        std::fprintf(stderr, "krtview: bad zoom %s (want a whole number from 1 to 100000, or 1 over one)\n",
                     argv[i]);
        return 2;
      }
    } else if (a == "--view") {
      char* end = nullptr;
      errno = 0;
      long n = std::strtol(argv[++i], &end, 10);
      if (!*argv[i] || *end || errno || n < 1 || n > 8) {
        std::fprintf(stderr, "krtview: bad view %s (want 1 to 8)\n", argv[i]);
        return 2;
      }
      o->view = static_cast<int>(n);
    } else if (a == "--allow") {
      o->allowed.push_back(argv[++i]);
    } else if (a == "--answer") {
      // RunControlCommand has refused a name that is no button.
      o->answers.buttons.push_back(krtview::ButtonOfName(argv[++i]));
    } else if (a == "--save-as") {
      o->answers.save_paths.push_back(argv[++i]);
    } else if (a == "--reference") {
      o->references.push_back(argv[++i]);
    } else if (a == "--truetype") {
      std::pair<int, std::string> mapping;
      if (!ParseTrueType(argv[++i], &mapping)) {
        std::fprintf(stderr, "krtview: bad font mapping %s (want N=FACE with N from 0 to 255)\n", argv[i]);
        return 2;
      }
      o->truetype.push_back(mapping);
    } else if (a == "--events") {
      o->events = true;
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

// A design named by URL is downloaded by the control through the site, not read here.
bool IsUrl(const std::string& file) {
  std::string scheme = file.substr(0, file.find("://"));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return file.find("://") != std::string::npos && (scheme == "http" || scheme == "https");
}

// The reason the design file cannot be read, or "" when it can.
std::string CheckDesignFile(const std::string& file) {
  if (IsUrl(file)) return "";
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a directory";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "";
}

using Area = std::array<double, 4>;

// `fitted` (x0, y0, x1, y1) about its middle, one side widened to the aspect of a width x height
// window, so that all of it stays in view.
Area WidenToAspect(const Area& fitted, int width, int height) {
  const double mx = (fitted[0] + fitted[2]) / 2, my = (fitted[1] + fitted[3]) / 2;
  double ex = fitted[2] - fitted[0], ey = fitted[3] - fitted[1];
  if (ex * height < ey * width) ex = ey * width / height;
  else ey = ex * height / width;
  return {mx - ex / 2, my - ey / 2, mx + ex / 2, my + ey / 2};
}

// What krtview answers as the control's container: the area a fit shows, when one was asked for,
// and while the window follows a resize, the area the first fit showed, kept in view.
class ViewerSite : public platform::ControlSite {
 public:
  explicit ViewerSite(const Options& o) : options_(o) {}
  std::optional<Area> AmbientFitArea() override {
    if (options_.has_area) return Area{options_.area[0], options_.area[1], options_.area[2], options_.area[3]};
    return resize_area_;
  }
  std::vector<std::string> GrantedRoots() override { return krtview::GrantedFolders(options_.allowed); }
  std::optional<std::string> DownloadToCacheFile(std::string_view url) override {
    return krtview::DownloadToCache(url);
  }
  // krtview's calls come from its user's command line and keys.
  bool AmbientTrustedContent() override { return true; }

  // The first fit measured the design: what it showed is what every resize keeps in view.
  void KeepFirstFit(const Area& area) { first_fit_ = area; }
  // The area the fit of a window of that size shows; none when no first fit is kept.
  void BeginResize(int width, int height) {
    if (first_fit_) resize_area_ = WidenToAspect(*first_fit_, width, height);
  }
  void EndResize() { resize_area_.reset(); }

 private:
  const Options& options_;
  std::optional<Area> first_fit_, resize_area_;
};

struct Viewer {
  krtview::Embedding embedding;
  ViewerSite* site = nullptr;
  platform::Control* control = nullptr;
  std::vector<std::string> errors;  // the KrtError texts, in order
  bool print_events = false;
  // A drawing's coordinates go to the control as they are; a design's are whole units.
  bool drawing = false;
  // Where the left button went down, for the drag that pans.
  bool left_down = false;
  int down_x = 0, down_y = 0;
};
Viewer* g_viewer = nullptr;

platform::InvokeResult Put(platform::Control& control, const char* name, platform::Variant value) {
  std::vector<platform::Variant> args{std::move(value)};
  return control.InvokeByName(name, platform::DISPATCH_PROPERTYPUT, args);
}

platform::InvokeResult Call(platform::Control& control, const char* name, std::vector<platform::Variant> args) {
  return control.InvokeByName(name, platform::DISPATCH_METHOD, args);
}

// The view's window as x0, y0, x1, y1.
Area ViewRange(platform::Control& control) {
  Area range{};
  const int index[4] = {0, 1, 3, 4};
  for (int k = 0; k < 4; ++k)
    range[k] = Call(control, "ViewGetRange", {platform::Variant::I4(index[k])}).value.r8().value_or(0);
  return range;
}

bool DrawingFile(const std::string& file) {
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = file.substr(dot + 1);
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext == "dwg" || ext == "dxf";
}

// ZoomByUors's text: a design's point in whole units, a drawing's as it is.
std::string ZoomText(double x, double y, long step, bool drawing) {
  char text[128];
  if (drawing) std::snprintf(text, sizeof text, "%.17g,%.17g,%ld", x, y, step);
  else std::snprintf(text, sizeof text, "%.0f,%.0f,%ld", x, y, step);
  return text;
}

// The pan and the zoom asked for, each painted as the control paints it.
void MoveView(const Options& o, platform::Control& control) {
  using platform::Variant;
  if (o.has_pan) {
    Call(control, "ViewPan", {Variant::I4(o.pan_x), Variant::I4(o.pan_y), Variant::I4(0)});
    platform::UpdateWindow(control.window());
    platform::PumpMessages();
  }
  if (o.zoom > 0) {
    const Area range = ViewRange(control);
    // A zoom in by F is the third number -F, a zoom out by N the number N.
    const long step = o.zoom >= 1 ? -std::lround(o.zoom) : std::lround(1 / o.zoom);
    const bool drawing = DrawingFile(o.file);
    const double x = (range[0] + range[2]) / 2, y = (range[1] + range[3]) / 2;
    Call(control, "ZoomByUors",
         {Variant::Str(ZoomText(drawing ? x : std::trunc(x), drawing ? y : std::trunc(y), step, drawing))});
    Call(control, "UpdateNoErase", {});
    platform::PumpMessages();
  }
}

// The pixel's design point stays where it is while the view zooms two times in or out about it:
// the new centre is where the pixel's point lies from the middle, at the new size.
void ZoomAtPixel(platform::Control& control, int px, int py, bool in, bool drawing) {
  platform::Rect client{};
  if (!platform::GetClientRect(control.window(), &client) || client.right <= 0 || client.bottom <= 0) return;
  const Area r = ViewRange(control);
  const double w = r[2] - r[0], h = r[3] - r[1];
  const double fx = static_cast<double>(px) / client.right, fy = static_cast<double>(py) / client.bottom;
  const double dx = r[0] + fx * w, dy = r[3] - fy * h;
  const double size = in ? 0.5 : 2.0;
  const double x = dx - (fx - 0.5) * w * size, y = dy + (fy - 0.5) * h * size;
  Call(control, "ZoomByUors",
       {platform::Variant::Str(ZoomText(drawing ? x : std::round(x), drawing ? y : std::round(y), in ? -2 : 2, drawing))});
  Call(control, "UpdateNoErase", {});
}

// With the events printed, the view's window after each navigation step as "view X0 Y0 X1 Y1".
void PrintRange(const Viewer& viewer) {
  if (!viewer.print_events) return;
  const Area r = ViewRange(*viewer.control);
  std::printf("view %.6f %.6f %.6f %.6f\n", r[0], r[1], r[2], r[3]);
  std::fflush(stdout);
}

// The control's input events that navigate: a left drag pans, +, - and the arrows zoom and pan
// (f fits). Each posts its request, so that the control's members run after the event returned.
void Navigate(Viewer* viewer, platform::DispId dispid, std::span<platform::Variant> args) {
  using namespace platform;
  const Window page = viewer->embedding.page;
  if ((dispid == kMouseDownEventId || dispid == kMouseUpEventId) && args.size() >= 4 && args[0].ref_i2() &&
      *args[0].ref_i2() == 1 && args[2].ref_i2() && args[3].ref_i2()) {
    const int x = *args[2].ref_i2(), y = *args[3].ref_i2();
    if (dispid == kMouseDownEventId) {
      viewer->left_down = true;
      viewer->down_x = x;
      viewer->down_y = y;
    } else if (viewer->left_down) {
      viewer->left_down = false;
      // The pixel under the press goes where the button was let go.
      if (x != viewer->down_x || y != viewer->down_y)
        PostMessage(page, kPanRequest, static_cast<WPARAM>(viewer->down_x - x), static_cast<LPARAM>(viewer->down_y - y));
    }
    return;
  }
  const int32_t* code = args.empty() ? nullptr : args[0].ref_i4();
  if (!code) return;
  if (dispid == kOnCharEventId && *code == kFitKey) PostMessage(page, kFitRequest, 0, 0);
  if (dispid == kOnCharEventId && (*code == '+' || *code == '=')) PostMessage(page, kZoomRequest, 1, 0);
  if (dispid == kOnCharEventId && *code == '-') PostMessage(page, kZoomRequest, 0, 0);
  if (dispid != kKeyDownEventId || *code < kLeftArrow || *code > kDownArrow) return;
  Rect client{};
  GetClientRect(viewer->control->window(), &client);
  const int stepx = client.right / kArrowPanDivisor, stepy = client.bottom / kArrowPanDivisor;
  const int dx = *code == kLeftArrow ? -stepx : *code == kRightArrow ? stepx : 0;
  const int dy = *code == kUpArrow ? -stepy : *code == kDownArrow ? stepy : 0;
  PostMessage(page, kPanRequest, static_cast<WPARAM>(dx), static_cast<LPARAM>(dy));
}

bool FileIsOpen(platform::Control& control) {
  std::vector<platform::Variant> none;
  const platform::InvokeResult r =
      control.InvokeByName("IsFileOpen", platform::DISPATCH_PROPERTYGET | platform::DISPATCH_METHOD, none);
  return r.hr == platform::S_OK && r.value.i4().value_or(0) == 1;
}

// The page follows the window: the control covers its client area and keeps the design fitted,
// with the extents the first fit measured; the control replays its recorded picture onto it.
platform::LRESULT PageProc(platform::Window window, uint32_t message, platform::WPARAM w, platform::LPARAM l) {
  using namespace platform;
  switch (message) {
    case WM_SIZE: {
      const int width = LowWord(static_cast<uintptr_t>(l)), height = HighWord(static_cast<uintptr_t>(l));
      if (g_viewer && g_viewer->control && g_viewer->control->window() && width > 0 && height > 0) {
        MoveWindow(g_viewer->control->window(), 0, 0, width, height, true);
        if (g_viewer->site) g_viewer->site->BeginResize(width, height);
        Put(*g_viewer->control, "Zoom", Variant::I2(kZoomFitAll));
        if (g_viewer->site) g_viewer->site->EndResize();
      }
      return 0;
    }
    case kFitRequest:
      if (g_viewer && g_viewer->control) {
        Put(*g_viewer->control, "Zoom", Variant::I2(kZoomFitAll));
        PrintRange(*g_viewer);
      }
      return 0;
    case kPanRequest:
      if (g_viewer && g_viewer->control) {
        Control& control = *g_viewer->control;
        Call(control, "ViewPan", {Variant::I4(static_cast<int32_t>(w)), Variant::I4(static_cast<int32_t>(l)), Variant::I4(0)});
        UpdateWindow(control.window());
        PrintRange(*g_viewer);
      }
      return 0;
    case kZoomRequest:
      if (g_viewer && g_viewer->control) {
        Control& control = *g_viewer->control;
        Rect client{};
        GetClientRect(control.window(), &client);
        ZoomAtPixel(control, client.right / 2, client.bottom / 2, w == 1, g_viewer->drawing);
        PrintRange(*g_viewer);
      }
      return 0;
    case WM_MOUSEWHEEL:
      // The control leaves the wheel to its container: each step zooms two times about the pointer.
      if (g_viewer && g_viewer->control) {
        Control& control = *g_viewer->control;
        Point at{static_cast<int16_t>(LowWord(static_cast<uintptr_t>(l))), static_cast<int16_t>(HighWord(static_cast<uintptr_t>(l)))};
        ScreenToClient(control.window(), &at);
        const int delta = static_cast<int16_t>(HighWord(static_cast<uintptr_t>(w)));
        for (int steps = delta / WHEEL_DELTA; steps != 0; steps += steps > 0 ? -1 : 1)
          ZoomAtPixel(control, at.x, at.y, steps > 0, g_viewer->drawing);
        PrintRange(*g_viewer);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(window, message, w, l);
  }
}

// The control, active in a page window of the asked client size, showing the design fitted to it.
bool ShowDesign(const Options& o, Viewer* viewer, std::string* why) {
  using namespace platform;
  // Installed once the backend is chosen: starting one forgets the responders.
  krtview::AnswerDialogs(o.answers, platform::CurrentBackend() == platform::Backend::kX11);
  if (!viewer->embedding.Start(why, PageProc, "krtview - " + o.file)) return false;
  viewer->control = viewer->embedding.control;
  Control& control = *viewer->control;
  control.connection().Advise([viewer, &control](DispId dispid, std::span<Variant> args) {
    if (dispid == kErrorEventId && args.size() == 2 && args[1].str())
      viewer->errors.push_back(args[1].str()->ToUtf8());
    // Every message the engine shows is one line, so that a run's messages can be read back.
    if (dispid == kMessageEventId && args.size() == 1 && args[0].str())
      std::fprintf(stderr, "krtview: %s\n", args[0].str()->ToUtf8().c_str());
    if (viewer->print_events) krtview::PrintEvent(control, dispid, args);
    Navigate(viewer, dispid, args);
  });
  Window page = viewer->embedding.page;
  // The client area is what the view draws into: the frame is added around the size asked for.
  Rect client, frame;
  GetClientRect(page, &client);
  GetWindowRect(page, &frame);
  MoveWindow(page, frame.left, frame.top, o.width + (frame.right - frame.left) - client.right,
             o.height + (frame.bottom - frame.top) - client.bottom, false);
  if (control.InPlaceActivate(page, Rect{0, 0, o.width, o.height}) != S_OK) {
    *why = "the control cannot be activated";
    return false;
  }
  Put(control, "ScrollBars", Variant::Bool(false));
  // Printing the input events includes the mouse-over of the element under a resting pointer.
  if (viewer->print_events) Put(control, "MouseOverEvent", Variant::I2(1));
  // A face the control cannot map is said on stderr; its texts keep their vector font.
  for (const auto& [font, face] : o.truetype) {
    const InvokeResult mapped = Call(control, "TrueTypeMapFontNumber", {Variant::I4(font), Variant::Str(face)});
    const int32_t code = mapped.value.i4().value_or(-1);
    if (mapped.hr != S_OK || code != 0)
      std::fprintf(stderr, "krtview: font %d was not mapped to %s (%d)\n", font, face.c_str(), code);
  }
  Put(control, "DesignFile", Variant::Str(o.file));
  Put(control, "DesignFileFunction", Variant::I2(1));
  if (!FileIsOpen(control)) {
    *why = viewer->errors.empty() ? "the control cannot open it" : "";
    for (const std::string& e : viewer->errors) *why += (why->empty() ? "" : "; ") + e;
    return false;
  }
  // A reference that cannot be attached is said on stderr; the design shows without it.
  for (const std::string& reference : o.references) {
    const InvokeResult attached = Call(control, "ReferenceFileAttachSession", {Variant::Str(reference)});
    const int32_t code = attached.value.i4().value_or(-1);
    if (attached.hr != S_OK || code != 0)
      std::fprintf(stderr, "krtview: reference %s was not attached (%d)\n", reference.c_str(), code);
  }
  if (o.view > 0) Put(control, "ViewNum", Variant::I2(static_cast<int16_t>(o.view - 1)));
  Put(control, "Zoom", Variant::I2(kZoomFitAll));
  if (viewer->site) viewer->site->KeepFirstFit(ViewRange(control));
  ShowWindow(page, SW_SHOW);
  // Keys go to the control, as a container gives it the focus once it is active.
  SetFocus(control.window());
  UpdateWindow(control.window());
  PumpMessages();
  MoveView(o, control);
  return true;
}

int RenderPng(const Options& o, Viewer* viewer) {
  std::string why;
  if (!ShowDesign(o, viewer, &why)) {
    std::fprintf(stderr, "krtview: cannot show %s: %s\n", o.file.c_str(), why.c_str());
    return 1;
  }
  if (!platform::WritePngFile(platform::GetWindowSurface(viewer->control->window()), o.png)) {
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
  if (!ShowDesign(o, viewer, &why)) {
    std::fprintf(stderr, "krtview: cannot show %s: %s\n", o.file.c_str(), why.c_str());
    return 1;
  }
  if (viewer->print_events) {
    std::printf("window 0x%llx\n", static_cast<unsigned long long>(GetNativeWindow(viewer->control->window())));
    std::fflush(stdout);
  }
  Message m;
  while (GetMessage(&m, Window{}, 0, 0)) {
    if (viewer->control->PreTranslateMessage(m)) continue;
    DispatchMessage(m);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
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

  int rc = 1;
  {
    Viewer viewer;
    viewer.print_events = o.events;
    viewer.drawing = DrawingFile(o.file);
    auto site = std::make_unique<ViewerSite>(o);
    viewer.site = site.get();
    viewer.embedding.site = std::move(site);
    g_viewer = &viewer;
    rc = o.png.empty() ? ShowWindowed(o, &viewer) : RenderPng(o, &viewer);
    g_viewer = nullptr;
  }
  platform::ShutdownWindowing();
  return rc;
}
