#include "engine/tools/status_strip.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/view_tools.h"
#include "resources/module_resources.h"

namespace krt {

namespace {

using platform::BitmapHandle;
using platform::DcHandle;
using platform::Window;

constexpr int kSeparatorWidth = 10;
constexpr int kLeftEnd = 5;                       // columns 0-4 of the picture, copied
constexpr int kFaceColumn = 6, kFaceWidth = 20;   // columns 6-25, stretched
constexpr int kRightEnd = 59;                     // columns 59-63, copied
constexpr int kMenuBarHotZone = 40;               // the menu bar shows within this of the top
constexpr platform::ColorRef kStripTextBackground = platform::RgbColor(192, 192, 192);
constexpr platform::ColorRef kErrorTextColour = platform::RgbColor(0, 0, 0);

ToolState& Tools() { return Engine().tools; }

Window CurrentViewWindowOf(const InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return Window();
  const auto& view = r->Views[static_cast<size_t>(r->CurrentView)];
  return view ? view->Window : Window();
}

const char* StatusText(const InstanceRecord& r, int slot) {
  return r.ToolStatus.Texts[static_cast<size_t>(slot)].data();
}

// Bitmap 1050 of the module in a bitmap compatible with the context; none when it is missing.
BitmapHandle LoadStripPicture(DcHandle like) {
  const BitmapResource* picture = FindBitmapResource(kStatusStripBitmap);
  if (!picture) return BitmapHandle();
  const BitmapHandle bitmap = platform::CreateCompatibleBitmap(like, picture->width, picture->height);
  const DcHandle dc = platform::CreateCompatibleDC(like);
  if (!bitmap || !dc) {
    if (bitmap) platform::DeleteObject(bitmap);
    if (dc) platform::DeleteDC(dc);
    return BitmapHandle();
  }
  const BitmapHandle old = platform::SelectObject(dc, bitmap);
  for (int y = 0; y < picture->height; ++y)
    for (int x = 0; x < picture->width; ++x) {
      const uint8_t* p = picture->pixels + (y * picture->width + x) * 3;
      platform::SetPixel(dc, x, y, platform::RgbColor(p[0], p[1], p[2]));
    }
  platform::SelectObject(dc, old);
  platform::DeleteDC(dc);
  return bitmap;
}

// The status texts' font: the system's variable-pitch font, a little smaller.
platform::FontHandle StripFont() {
  platform::LogFont font;
  platform::GetFontDescription(platform::GetStockObject(platform::ANSI_VAR_FONT), &font);
  if (font.height > 3) font.height -= 3;
  font.width = 0;
  return platform::CreateFontIndirect(font);
}

// A memory context with the strip bitmap selected, given back on every way out.
class StripSource {
 public:
  StripSource(DcHandle like, BitmapHandle strip) : dc_(platform::CreateCompatibleDC(like)) {
    if (dc_) old_ = platform::SelectObject(dc_, strip);
  }
  ~StripSource() {
    if (!dc_) return;
    platform::SelectObject(dc_, old_);
    platform::DeleteDC(dc_);
  }
  StripSource(const StripSource&) = delete;
  StripSource& operator=(const StripSource&) = delete;
  DcHandle dc() const { return dc_; }

 private:
  DcHandle dc_;
  BitmapHandle old_;
};

// Draws texts in the strip's font and colours while it lives.
class StripText {
 public:
  explicit StripText(DcHandle dc) : dc_(dc), font_(StripFont()) {
    old_font_ = platform::SelectObject(dc_, font_);
    old_background_ = platform::SetBkColor(dc_, kStripTextBackground);
  }
  ~StripText() {
    platform::SetBkColor(dc_, old_background_);
    platform::SelectObject(dc_, old_font_);
    platform::DeleteObject(font_);
  }
  StripText(const StripText&) = delete;
  StripText& operator=(const StripText&) = delete;

  // The text's top in a window whose client area ends at bottom: centred in the strip, by the
  // height of one character of the prompt.
  int Top(int bottom, const char* prompt) const {
    platform::Size size;
    const std::string_view one(*prompt ? prompt : " ", 1);
    if (!platform::GetTextExtentPoint(dc_, one, &size)) size.cy = 0;
    return bottom - kStatusStripHeight + (kStatusStripHeight - size.cy) / 2;
  }
  void Draw(int x, int y, const char* text, bool error) const {
    if (!*text) return;
    platform::ColorRef before = 0;
    if (error) before = platform::SetTextColor(dc_, kErrorTextColour);
    platform::TextOut(dc_, x, y, text);
    if (error) platform::SetTextColor(dc_, before);
  }

 private:
  DcHandle dc_;
  platform::FontHandle font_;
  platform::FontHandle old_font_;
  platform::ColorRef old_background_ = 0;
};

int BitmapWidth(BitmapHandle bitmap) {
  platform::BitmapDescription d;
  return bitmap && platform::GetBitmapDescription(bitmap, &d) ? d.width : 0;
}

int ClientBottom(Window window) {
  platform::Rect client;
  return platform::GetClientRect(window, &client) ? client.bottom : 0;
}

}  // namespace

void BuildStatusBarBitmap(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  const Window window = Tools().StatusWindow;
  platform::Rect client;
  if (!r || !window || !platform::GetClientRect(window, &client)) return;
  const int w = client.right - client.left;
  const DcHandle window_dc = platform::GetDC(window);
  if (!window_dc) return;
  const BitmapHandle picture = LoadStripPicture(window_dc);
  if (r->StatusBarBitmap) platform::DeleteObject(r->StatusBarBitmap);
  r->StatusBarBitmap = platform::CreateCompatibleBitmap(window_dc, w, kStatusStripHeight);
  if (picture && r->StatusBarBitmap) {
    StripSource from(window_dc, picture);
    StripSource into(window_dc, r->StatusBarBitmap);
    const DcHandle f = from.dc(), t = into.dc();
    platform::BitBlt(t, 0, 0, kLeftEnd, kStatusStripHeight, f, 0, 0, platform::SRCCOPY);
    platform::StretchBlt(t, kLeftEnd, 0, w - kLeftEnd, kStatusStripHeight, f, kFaceColumn, 0,
                         kFaceWidth, kStatusStripHeight, platform::SRCCOPY);
    platform::BitBlt(t, w - 5, 0, 5, kStatusStripHeight, f, kRightEnd, 0, platform::SRCCOPY);
  }
  if (picture) platform::DeleteObject(picture);
  platform::ReleaseDC(window, window_dc);
}

void DrawStatusBarBackground(int instance, Window window, DcHandle dc) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->StatusBarBitmap || !dc) return;
  platform::Rect client;
  if (!platform::GetClientRect(window, &client)) return;
  const int top = client.bottom - kStatusStripHeight;
  StripSource strip(dc, r->StatusBarBitmap);
  platform::BitBlt(dc, 0, top, client.right - client.left, kStatusStripHeight, strip.dc(), 0, 0,
                   platform::SRCCOPY);
  for (int x : kStatusSeparatorX)
    platform::BitBlt(dc, x, top, kSeparatorWidth, kStatusStripHeight, strip.dc(), 0, 0,
                     platform::SRCCOPY);
}

void PaintStatusBar(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  const Window window = CurrentViewWindowOf(r);
  if (!r || !window) return;
  Tools().StatusWindow = window;
  // The strip follows the window's width: a window that changed size gets a new one.
  platform::Rect client;
  if (platform::GetClientRect(window, &client) &&
      BitmapWidth(r->StatusBarBitmap) != client.right)
    BuildStatusBarBitmap(instance);
  const DcHandle dc = platform::GetDC(window);
  if (!dc) return;
  DrawStatusBarBackground(instance, window, dc);
  {
    StripText text(dc);
    const int y = text.Top(ClientBottom(window), StatusText(*r, kStatusPrompt));
    for (int slot = kStatusCommand; slot <= kStatusMessage; ++slot)
      text.Draw(kStatusFieldX[slot], y, StatusText(*r, slot), slot == kStatusError);
  }
  platform::ReleaseDC(window, dc);
}

void SetStatusBarMessage(int instance, const std::string& text) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  // The instance keeps 99 characters and the terminator: that much is compared too.
  const std::string shown = text.substr(0, kStatusTextChars - 1);
  if (shown == Tools().LastStatusMessage) return;
  Tools().LastStatusMessage = shown;
  auto& message = r->ToolStatus.Texts[kStatusMessage];
  std::memcpy(message.data(), shown.data(), shown.size());
  message[shown.size()] = '\0';
  PaintStatusBarMessage(instance);
}

void PaintStatusBarMessage(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  const Window window = Tools().StatusWindow;
  if (!r || !window || !r->StatusBarBitmap) return;
  platform::Rect client;
  if (!platform::GetClientRect(window, &client)) return;
  const DcHandle dc = platform::GetDC(window);
  if (!dc) return;
  const int field = kStatusSeparatorX[2];
  if (client.right > field) {
    StripSource strip(dc, r->StatusBarBitmap);
    platform::BitBlt(dc, field, client.bottom - kStatusStripHeight, client.right - field,
                     kStatusStripHeight, strip.dc(), field, 0, platform::SRCCOPY);
  }
  {
    StripText text(dc);
    text.Draw(kStatusFieldX[kStatusMessage], text.Top(client.bottom, StatusText(*r, kStatusPrompt)),
              StatusText(*r, kStatusMessage), false);
  }
  platform::ReleaseDC(window, dc);
}

// ---- Menu-bar window ---------------------------------------------------------------------------

int CreateMenuBarWindow(int instance, Window view) {
  if (GetOutputMode() == kOutputPlotFile) return kNoMenuBarWindow;
  platform::WindowClass existing;
  if (!platform::GetWindowClassInfo(kMenuBarClass, &existing)) {
    platform::WindowClass bar;
    bar.style = platform::CS_GLOBALCLASS | platform::CS_DBLCLKS;
    bar.proc = MenuBarWindowProc;
    bar.windowExtraBytes = 2 * sizeof(platform::LPARAM);
    bar.cursor = platform::LoadCursor(platform::IDC_ARROW);
    bar.background = platform::COLOR_BTNFACE + 1;
    bar.className = kMenuBarClass;
    if (platform::RegisterWindowClass(bar)) Tools().MenuBarClassRegistered = true;
  }
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->MainMenu) return kNoMenuBarWindow;
  const platform::Menu menu = r->MainMenu->GetMenu();
  platform::Point origin{0, 0};
  platform::Rect client;
  platform::ClientToScreen(view, &origin);
  platform::GetClientRect(view, &client);
  const int width = client.right - platform::GetSystemMetrics(platform::SM_CYHSCROLL);
  const Window bar = platform::CreateWindowEx(platform::WS_EX_TOOLWINDOW, kMenuBarClass, "",
                                              platform::WS_POPUP, origin.x, origin.y, width,
                                              kMenuBarHeight, view, menu);
  if (!bar) return kNoMenuBarWindow;
  platform::SetWindowLong(bar, 0, static_cast<platform::LPARAM>(view.raw()));
  platform::SetWindowLong(bar, sizeof(platform::LPARAM), instance);
  r->MenuBarWindow = bar;
  platform::ShowWindow(bar, platform::SW_SHOW);
  return 0;
}

void PositionMenuBarWindow(int instance, Window view) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->MenuBarWindow) return;
  platform::Point origin{0, 0};
  platform::Rect client, bar;
  if (!platform::ClientToScreen(view, &origin) || !platform::GetClientRect(view, &client) ||
      !platform::GetWindowRect(r->MenuBarWindow, &bar))
    return;
  const int width = client.right - client.left;
  if (bar.left != origin.x || bar.top != origin.y || bar.right - bar.left != width) {
    platform::SetWindowPos(r->MenuBarWindow, Window(), origin.x, origin.y, width, kMenuBarHeight,
                           platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
    return;
  }
  platform::Point cursor;
  if (!platform::GetCursorPos(&cursor)) return;
  platform::Rect screen;
  platform::GetWindowRect(view, &screen);
  const bool inside = cursor.x >= screen.left && cursor.x < screen.right && cursor.y >= screen.top &&
                      cursor.y < screen.bottom;
  if (!inside || cursor.y >= origin.y + kMenuBarHotZone) return;
  platform::SetWindowPos(r->MenuBarWindow, platform::HWND_TOP, 0, 0, 0, 0,
                         platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
  if (!platform::IsWindowVisible(r->MenuBarWindow)) platform::ShowWindow(r->MenuBarWindow, platform::SW_SHOW);
}

platform::LRESULT MenuBarWindowProc(Window window, uint32_t message, platform::WPARAM wParam,
                                    platform::LPARAM lParam) {
  const int instance = static_cast<int>(platform::GetWindowLong(window, sizeof(platform::LPARAM)));
  InstanceRecord* r = instance > 0 ? GetInstanceRecord(instance) : nullptr;
  if (!r) return platform::DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case platform::WM_COMMAND: {
      const uint32_t id = platform::LowWord(wParam);
      // A fit draws the whole view: the menu bar must not stand over it.
      if ((id == kCommandFit || id == kCommandFitAll) && r->MenuBarWindow &&
          platform::IsWindowVisible(r->MenuBarWindow))
        platform::ShowWindow(r->MenuBarWindow, platform::SW_HIDE);
      const Window view(static_cast<uint32_t>(platform::GetWindowLong(window, 0)));
      platform::SendMessage(view, platform::WM_USER + kMenuCommandRequest, id, 0);
      return 0;
    }
    case platform::WM_CREATE:
    case platform::WM_DESTROY:
      return 0;
    default:
      return platform::DefWindowProc(window, message, wParam, lParam);
  }
}

void UnregisterMenuBarClass() {
  if (!Tools().MenuBarClassRegistered) return;
  // While a window of the class stands it stays registered, and ours to unregister later.
  if (platform::UnregisterWindowClass(kMenuBarClass)) Tools().MenuBarClassRegistered = false;
}

// ---- Dialog item texts -------------------------------------------------------------------------

std::string GetDialogItemText(Window dialog, int id, int max_chars) {
  const Window item = platform::GetDlgItem(dialog, id);
  if (!item || max_chars <= 0) return std::string();
  std::string text = platform::GetWindowText(item);
  if (text.size() > static_cast<size_t>(max_chars - 1)) text.resize(static_cast<size_t>(max_chars - 1));
  return text;
}

bool SetDialogItemText(Window dialog, int id, const std::string& text) {
  const Window item = platform::GetDlgItem(dialog, id);
  return item && platform::SetWindowText(item, text);
}

}  // namespace krt
