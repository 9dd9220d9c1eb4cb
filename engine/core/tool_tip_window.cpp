// The tool tip window of graphic objects.
#include "engine/core/tool_tip_window.h"

#include "engine/core/core_state.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"

namespace krt {
namespace {

// Show fills this shared state; placing and painting read it, as the window procedure has no
// ToolTipWindow object at hand.
ToolTipState& Tip() { return Engine().core.tool_tip; }

platform::Window CurrentViewWindow(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  // The index is checked before it is used. A missing record, an index out of range or an empty
  // view slot all give an empty window.
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return platform::Window();
  const auto& view = r->Views[static_cast<size_t>(r->CurrentView)];
  return view ? view->Window : platform::Window();
}

// The stock variable font made a little smaller; the caller deletes it.
platform::FontHandle TipFont() {
  platform::LogFont font;
  platform::GetFontDescription(platform::GetStockObject(platform::ANSI_VAR_FONT), &font);
  // The test keeps the height above zero: 16 becomes 13, 4 becomes 1, and 3 stays as it is.
  if (font.height > 3) font.height -= 3;
  font.width = 0;
  return platform::CreateFontIndirect(font);
}

// One blank on each side. PlaceTip measures both, while PaintTip draws only the leading one and
// leaves the other as free space at the right.
std::string Padded() { return " " + Tip().text + " "; }

// The tip ends at its point when starting there would cross the view's right edge.
void PlaceTip(platform::Window window) {
  platform::DcHandle dc = platform::GetDC(window);
  const platform::FontHandle font = TipFont();
  // Measuring needs the same font that PaintTip draws with, or the width would not fit the text.
  const platform::FontHandle old = platform::SelectObject(dc, font);
  platform::Size extent;
  platform::GetTextExtentPoint(dc, Padded(), &extent);
  // The old font goes back in before the tip font is deleted, so the device context never holds a
  // deleted font.
  platform::SelectObject(dc, old);
  platform::DeleteObject(font);
  platform::ReleaseDC(window, dc);
  const int w = extent.cx;
  int x = Tip().position.x;
  platform::Rect view;
  // With the view's right edge at 100, width 30 and x = 80, the tip would reach 110, so it moves
  // to 51 and covers columns 51 to 80. If the view has no rectangle, x stays.
  if (platform::GetWindowRect(Tip().view, &view) && view.right < x + w) x = x - w + 1;
  platform::SetWindowPos(window, platform::HWND_TOP, x, Tip().position.y, w, kToolTipHeight,
                         platform::SWP_NOACTIVATE | platform::SWP_NOZORDER);
}

void PaintTip(platform::Window window) {
  platform::PaintStruct paint;
  platform::DcHandle dc = platform::BeginPaint(window, &paint);
  platform::Rect client;
  platform::GetClientRect(window, &client);
  const platform::BrushHandle brush = platform::CreateSolidBrush(kToolTipColor);
  // The fill comes first and the text is drawn transparently, so the yellow shows between the
  // letters.
  platform::FillRect(dc, client, brush);
  platform::DeleteObject(brush);
  const platform::FontHandle font = TipFont();
  const platform::FontHandle old = platform::SelectObject(dc, font);
  platform::SetBkMode(dc, platform::TRANSPARENT);
  platform::TextOut(dc, 0, 0, " " + Tip().text);
  platform::SelectObject(dc, old);
  platform::DeleteObject(font);
  platform::EndPaint(window, paint);
}

}  // namespace

platform::LRESULT ToolTipWindowProc(platform::Window window, uint32_t message, platform::WPARAM wParam,
                                    platform::LPARAM lParam) {
  switch (message) {
    case platform::WM_SIZE:
      // The size set here comes back as WM_SIZE once, then changes nothing more.
      PlaceTip(window);
      return 0;
    case platform::WM_PAINT:
      PaintTip(window);
      return 0;
    default:
      return platform::DefWindowProc(window, message, wParam, lParam);
  }
}

ToolTipWindow::ToolTipWindow(int instance) : instance_(instance) {
  platform::WindowClass existing;
  // The window class is shared by all tips, so only the first one constructed registers it.
  if (platform::GetWindowClassInfo(kToolTipClass, &existing)) return;
  platform::WindowClass tip;
  tip.style = platform::CS_SAVEBITS | platform::CS_HREDRAW;
  tip.proc = ToolTipWindowProc;
  tip.cursor = platform::LoadCursor(platform::IDC_ARROW);
  tip.background = platform::COLOR_BTNFACE + 1;
  tip.className = kToolTipClass;
  platform::RegisterWindowClass(tip);
}

ToolTipWindow::~ToolTipWindow() { Hide(); }

int ToolTipWindow::Show(int x, int y, const char* text) {
  ToolTipState& tip = Tip();
  // View, text and position must be set before the window is created, because its size message
  // makes PlaceTip read them.
  tip.view = CurrentViewWindow(instance_);
  // A null text shows as an empty tip.
  tip.text = text ? std::string(text).substr(0, kToolTipTextChars) : std::string();
  x_ = x;
  y_ = y;
  platform::Point screen{x, y};
  platform::ClientToScreen(tip.view, &screen);
  tip.position = screen;
  // A tip already shown paints the new text at its next paint.
  if (window_) return 0;
  // The 40 by 20 size is provisional; PlaceTip replaces it with the measured width and the fixed
  // height.
  window_ = platform::CreateWindowEx(0, kToolTipClass, "", platform::WS_POPUP | platform::WS_BORDER,
                                     screen.x, screen.y, 40, 20, tip.view, platform::Menu());
  if (!window_) return -1;
  // Shown without activation, so the keyboard focus stays where it was.
  platform::ShowWindow(window_, platform::SW_SHOWNOACTIVATE);
  platform::UpdateWindow(window_);
  return 0;
}

void ToolTipWindow::Hide() {
  if (window_) platform::DestroyWindow(window_);
  // The cleared handle makes a second Hide harmless and lets the next Show create a new window.
  window_ = platform::Window();
}

void ToolTipWindow::Move(int x, int y) {
  if (!window_) return;
  // The zero width and height are ignored because of SWP_NOSIZE.
  platform::SetWindowPos(window_, platform::HWND_TOP, x, y, 0, 0,
                         platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
}

}  // namespace krt
