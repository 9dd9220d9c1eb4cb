// The paint cycle: each window's client area is a 32-bit back buffer; invalidation collects a
// region, BeginPaint hands out a context clipped to it, and the backend shows what was painted.
#include <algorithm>
#include <cstring>

#include "platform/window/window_internal.h"

namespace platform {
namespace window_detail {

namespace {

// Sorts the class background into three cases: 0 clears *has, 1 to 31 is a system colour index
// plus one, and anything above is a brush handle, reported as CLR_INVALID with *has set. A
// background of 6, for example, looks up index 5, COLOR_WINDOW, and gives white.
ColorRef ClassBackgroundColor(const WindowRecord& w, bool* has) {
  uint32_t bg = w.cls ? w.cls->info.background : 0;
  *has = bg != 0;
  if (bg == 0) return 0;
  if (bg <= 31) return GetSysColor(static_cast<int>(bg) - 1);
  return CLR_INVALID;  // a brush
}

// Paints nothing when the class has no background. The solid brush made for a system colour is
// deleted here, while a class brush is left alone because it belongs to whoever registered the
// class.
void FillBackground(const WindowRecord& w, DcHandle dc, const Rect& rect) {
  bool has = false;
  ColorRef color = ClassBackgroundColor(w, &has);
  if (!has) return;
  if (color != CLR_INVALID) {
    BrushHandle brush = CreateSolidBrush(color);
    FillRect(dc, rect, brush);
    DeleteObject(brush);
  } else {
    FillRect(dc, rect, BrushHandle::From(GdiObject(w.cls->info.background)));
  }
}

// Makes a 32-bit bitmap that the caller must delete. Sizes are raised to at least 1, so a window
// with an empty client area still has a surface to draw on.
BitmapHandle NewSurface(int width, int height, uint8_t** bits) {
  BitmapInfoHeader header;
  header.width = std::max(width, 1);
  // A negative DIB height means top-down rows, so row y starts at y * stride; the row copies in
  // SyncSurfaceLocked and ScrollWindow depend on that.
  header.height = -std::max(height, 1);
  header.bitCount = 32;
  void* raw = nullptr;
  BitmapHandle b = CreateDIBSection(DcHandle(), &header, DIB_RGB_COLORS, &raw);
  *bits = static_cast<uint8_t*>(raw);
  return b;
}

}  // namespace

// Replaces the back buffer when the client size no longer matches it, carrying over the
// overlapping pixels. Call with the state lock held. Returns true when the size changed or the
// window is not yet created; it does not touch the invalid region itself.
bool SyncSurfaceLocked(State& s, WindowRecord& w) {
  Rect c = ClientAreaInWindow(s, w);
  Size size{c.right - c.left, c.bottom - c.top};
  if (w.surface && size == w.surfaceSize) return false;
  uint8_t* bits = nullptr;
  BitmapHandle fresh = NewSurface(size.cx, size.cy, &bits);
  if (!fresh) return false;  // keeps the old picture; the client size is then unchanged for us
  DcHandle dc = CreateDeviceContext(fresh, DisplayCapabilities());
  // The background goes in before the old picture is copied over it, so strips gained by growing
  // show the class background.
  FillBackground(w, dc, Rect{0, 0, std::max(size.cx, 1), std::max(size.cy, 1)});
  DeleteDC(dc);
  BitmapDescription oldDesc, newDesc;
  if (w.surface && GetBitmapDescription(w.surface, &oldDesc) && GetBitmapDescription(fresh, &newDesc)) {
    // The old client size is a limit too, because a surface can be larger than its client area: a
    // client 0 wide has a 1-pixel-wide bitmap, and cols then comes out as 0.
    int rows = std::min(std::min(oldDesc.height, newDesc.height), std::max(w.surfaceSize.cy, 0));
    int cols = std::min(std::min(oldDesc.width, newDesc.width), std::max(w.surfaceSize.cx, 0));
    for (int y = 0; y < rows; ++y)
      std::memcpy(newDesc.bits + static_cast<size_t>(y) * newDesc.stride,
                  oldDesc.bits + static_cast<size_t>(y) * oldDesc.stride, static_cast<size_t>(cols) * 4);
  }
  // The old bitmap can go only now, since the copy above read straight from its pixels.
  if (w.surface) DeleteObject(w.surface);
  // Must be worked out before surfaceSize is overwritten below, or the sizes would always compare
  // equal.
  bool changed = !(size == w.surfaceSize) || !w.created;
  w.surface = fresh;
  w.surfaceSize = size;
  return changed;
}

// Adds a rectangle, or the whole client area for null, to the invalid region; the caller holds the
// state lock. The rectangle is clamped first: {-5, 10, 50, 400} in a 100 by 80 client becomes {0,
// 10, 50, 80}.
void InvalidateLocked(State& s, WindowRecord& w, const Rect* rect, bool erase) {
  (void)s;
  Rect all{0, 0, w.surfaceSize.cx, w.surfaceSize.cy};
  Rect r = rect ? *rect : all;
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, all.right);
  r.bottom = std::min(r.bottom, all.bottom);
  // A rectangle wholly outside the client area changes nothing, not even the erase flag.
  if (r.left >= r.right || r.top >= r.bottom) return;
  RegionHandle add = CreateRectRgnIndirect(r);
  CombineRgn(w.invalid, w.invalid, add, RGN_OR);
  DeleteObject(add);
  // The flag is only ever raised here, so a later call with erase false does not cancel an earlier
  // request.
  if (erase) w.erasePending = true;
  // Paint messages come from the invalid region rather than from a posted entry, so a thread
  // waiting on its queue has to be woken to notice it.
  if (w.queue) w.queue->wake.notify_all();
}

}  // namespace window_detail

using namespace window_detail;

bool InvalidateRect(Window window, const Rect* rect, bool erase) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r) return false;
  InvalidateLocked(s, *r, rect, erase);
  return true;
}

bool InvalidateRgn(Window window, RegionHandle region, bool erase) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r) return false;
  if (!region) {
    InvalidateLocked(s, *r, nullptr, erase);
    return true;
  }
  // The clipping is done in a temporary region, which leaves the caller's region unchanged and
  // keeps the invalid region within the client area.
  RegionHandle clipped = CreateRectRgn(0, 0, r->surfaceSize.cx, r->surfaceSize.cy);
  bool ok = CombineRgn(clipped, clipped, region, RGN_AND) != RGN_ERROR;
  if (ok) CombineRgn(r->invalid, r->invalid, clipped, RGN_OR);
  DeleteObject(clipped);
  if (ok && erase) r->erasePending = true;
  return ok;
}

// Null empties the invalid region and drops the pending erase. A rectangle is only cut out of the
// region, and the erase request stays for what remains.
bool ValidateRect(Window window, const Rect* rect) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r) return false;
  if (!rect) {
    SetRectRgn(r->invalid, 0, 0, 0, 0);
    r->erasePending = false;
    return true;
  }
  RegionHandle cut = CreateRectRgnIndirect(*rect);
  CombineRgn(r->invalid, r->invalid, cut, RGN_DIFF);
  DeleteObject(cut);
  return true;
}

bool GetUpdateRect(Window window, Rect* out) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r) return false;
  Rect box;
  // Region results are ordered error, empty, simple, complex, so anything above NULLREGION has an
  // area to paint.
  bool any = GetRgnBox(r->invalid, &box) > NULLREGION;
  if (out) *out = any ? box : Rect();
  return any;
}

// Holds no lock of its own, because the window procedure called by SendMessage will take it. A
// hidden window is not painted and keeps its invalid region for later.
bool UpdateWindow(Window window) {
  if (!IsWindowVisible(window)) return IsWindow(window);
  if (!GetUpdateRect(window, nullptr)) return true;
  SendMessage(window, WM_PAINT, 0, 0);
  // Also covers a procedure that never called BeginPaint, and clears whatever was invalidated
  // while it painted.
  ValidateRect(window, nullptr);  // as after a dispatched paint
  return true;
}

// Moves the invalid region into the new context's clip and leaves the window valid. The failure
// returns come before any change, so the region and erase request survive them. The caller passes
// the result to EndPaint, which deletes the context.
DcHandle BeginPaint(Window window, PaintStruct* paint) {
  DcHandle dc;
  bool erase;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* r = Find(s, window);
    if (!r || !paint || !r->surface) return DcHandle();
    dc = CreateDeviceContext(r->surface, DisplayCapabilities());
    if (!dc) return DcHandle();
    Rect box;
    if (GetRgnBox(r->invalid, &box) <= NULLREGION) box = Rect();
    // The clip has to be set before the next line empties the region, or the context would be
    // clipped to nothing.
    SelectClipRgn(dc, r->invalid);
    SetRectRgn(r->invalid, 0, 0, 0, 0);
    erase = r->erasePending;
    // Cleared before the erase message goes out, so a request raised during that message is kept
    // for the next BeginPaint.
    r->erasePending = false;
    *paint = PaintStruct{dc, false, box};
  }
  // Sent after the lock is released, since DefWindowProc takes the same lock to erase. It goes to
  // the window's current procedure, so a subclass sees it first; a result of 0 leaves paint->erase
  // true.
  if (erase) paint->erase = CallWindowProc(GetWindowProc(window), window, WM_ERASEBKGND, dc.raw(), 0) == 0;
  return dc;
}

bool EndPaint(Window window, const PaintStruct& paint) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (r && s.native && paint.paint.right > paint.paint.left) s.native->Present(*r, paint.paint);
  // DeleteDC stands first so that the context is freed even when the window was destroyed during
  // painting.
  return DeleteDC(paint.dc) && r;
}

// Unlike BeginPaint, this neither clips to the invalid region nor validates it. Pair it with
// ReleaseDC, which deletes the context.
DcHandle GetDC(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r || !r->surface) return DcHandle();
  return CreateDeviceContext(r->surface, DisplayCapabilities());
}

bool ReleaseDC(Window window, DcHandle dc) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  // What was drawn through the context is not tracked, so the whole client area is presented.
  if (r && s.native) s.native->Present(*r, Rect{0, 0, r->surfaceSize.cx, r->surfaceSize.cy});
  return DeleteDC(dc);
}

// Moves pixels inside the back buffer, then rebuilds the invalid region to match. The area moved
// is `rect` cut to the client area and to `clip`; pixels neither enter it from outside nor leave
// it. An empty area counts as success.
bool ScrollWindow(Window window, int dx, int dy, const Rect* rect, const Rect* clip) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r || !r->surface) return false;
  Rect area{0, 0, r->surfaceSize.cx, r->surfaceSize.cy};
  Rect scroll = rect ? *rect : area;
  scroll.left = std::max(scroll.left, 0);
  scroll.top = std::max(scroll.top, 0);
  scroll.right = std::min(scroll.right, area.right);
  scroll.bottom = std::min(scroll.bottom, area.bottom);
  if (clip) {
    scroll.left = std::max(scroll.left, clip->left);
    scroll.top = std::max(scroll.top, clip->top);
    scroll.right = std::min(scroll.right, clip->right);
    scroll.bottom = std::min(scroll.bottom, clip->bottom);
  }
  if (scroll.left >= scroll.right || scroll.top >= scroll.bottom) return true;
  BitmapDescription d;
  if (!GetBitmapDescription(r->surface, &d)) return false;
  int w = scroll.right - scroll.left;
  // Copy rows in the order that never reads a row already overwritten.
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  // Fills destination row y from row y - dy. With columns 0 to 100 and dx = 10, x0 is 10 and x1 is
  // 100, so 90 pixels are read from column 0 on. They pass through `row` because source and
  // destination overlap when dy is 0, which memcpy does not allow.
  auto copyRow = [&](int y) {
    int sy = y - dy;
    if (sy < scroll.top || sy >= scroll.bottom) return;
    int x0 = std::max(scroll.left, scroll.left + dx), x1 = std::min(scroll.right, scroll.right + dx);
    if (x0 >= x1) return;
    const uint8_t* src = d.bits + static_cast<size_t>(sy) * d.stride + static_cast<size_t>(x0 - dx) * 4;
    std::memcpy(row.data(), src, static_cast<size_t>(x1 - x0) * 4);
    std::memcpy(d.bits + static_cast<size_t>(y) * d.stride + static_cast<size_t>(x0) * 4, row.data(),
                static_cast<size_t>(x1 - x0) * 4);
  };
  // With dy = 10 over 80 rows, row 79 reads row 69 before row 69 is itself replaced; going
  // downwards would smear the top rows.
  if (dy > 0)
    for (int y = scroll.bottom - 1; y >= scroll.top; --y) copyRow(y);
  else
    for (int y = scroll.top; y < scroll.bottom; ++y) copyRow(y);
  // What the shift uncovered must be painted again.
  RegionHandle uncovered = CreateRectRgnIndirect(scroll);
  // Where the moved pixels landed. Scrolling {0, 0, 100, 80} by dy = -20 keeps {0, 0, 100, 60},
  // leaving {0, 60, 100, 80} uncovered.
  Rect keptRect{std::max(scroll.left, scroll.left + dx), std::max(scroll.top, scroll.top + dy),
                std::min(scroll.right, scroll.right + dx), std::min(scroll.bottom, scroll.bottom + dy)};
  // A shift larger than the area turns the rectangle inside out: dx = 120 over 100 columns gives
  // left 120, right 100. Made empty, it subtracts nothing and the whole area is uncovered.
  if (keptRect.left >= keptRect.right || keptRect.top >= keptRect.bottom) keptRect = Rect();
  RegionHandle kept = CreateRectRgnIndirect(keptRect);
  CombineRgn(uncovered, uncovered, kept, RGN_DIFF);
  // Invalid parts move with the pixels.
  RegionHandle moved = CreateRectRgn(0, 0, 0, 0);
  // Works on a copy because the original region stays invalid where it was; the union covers both
  // old and new positions.
  CombineRgn(moved, r->invalid, RegionHandle(), RGN_COPY);
  OffsetRgn(moved, dx, dy);
  CombineRgn(r->invalid, r->invalid, moved, RGN_OR);
  CombineRgn(r->invalid, r->invalid, uncovered, RGN_OR);
  RegionHandle inside = CreateRectRgnIndirect(area);
  // The shifted copy may reach past the client area, so the result is cut back to it.
  CombineRgn(r->invalid, r->invalid, inside, RGN_AND);
  DeleteObject(inside);
  DeleteObject(moved);
  DeleteObject(kept);
  DeleteObject(uncovered);
  r->erasePending = true;
  if (s.native) s.native->Present(*r, scroll);
  return true;
}

// The window keeps ownership, and SyncSurfaceLocked deletes this bitmap when the client size
// changes, so the handle should not be kept across a resize.
BitmapHandle GetWindowSurface(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  return r ? r->surface : BitmapHandle();
}

ColorRef GetWindowPixel(Window window, int x, int y) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r || x < 0 || y < 0 || x >= r->surfaceSize.cx || y >= r->surfaceSize.cy) return CLR_INVALID;
  BitmapDescription d;
  if (!GetBitmapDescription(r->surface, &d) || x >= d.width || y >= d.height) return CLR_INVALID;
  // For a bottom-up bitmap the row is mirrored: in one 80 rows high, y = 0 is stored as row 79.
  // The bytes of a pixel lie in the order blue, green, red.
  const uint8_t* p = d.bits + static_cast<size_t>(d.topDown ? y : d.height - 1 - y) * d.stride + static_cast<size_t>(x) * 4;
  return RgbColor(p[2], p[1], p[0]);
}

// A fixed palette. An unlisted index gives the button-face grey, so every class background from 1
// to 31 yields a colour to fill with.
ColorRef GetSysColor(int index) {
  switch (index) {
    case COLOR_SCROLLBAR: return RgbColor(200, 200, 200);
    case COLOR_BACKGROUND: return RgbColor(0, 128, 128);
    case COLOR_WINDOW: return RgbColor(255, 255, 255);
    case COLOR_WINDOWTEXT: return RgbColor(0, 0, 0);
    case COLOR_HIGHLIGHT: return RgbColor(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT: return RgbColor(255, 255, 255);
    case COLOR_BTNFACE: return RgbColor(192, 192, 192);
    case COLOR_BTNSHADOW: return RgbColor(128, 128, 128);
    case COLOR_BTNTEXT: return RgbColor(0, 0, 0);
    case COLOR_INFOBK: return RgbColor(255, 255, 225);
    default: return RgbColor(192, 192, 192);
  }
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return DisplayCapabilities().widthPixels;
    case SM_CYSCREEN: return DisplayCapabilities().heightPixels;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 16;
    case SM_CYCAPTION: return 20;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    // Agrees with the 20-pixel row that a menu bar takes above the client area.
    case SM_CYMENU: return 20;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    default: return 0;
  }
}

uint32_t GetDoubleClickTime() { return 500; }

// Takes the lock only in the cases that read the window record; the others call functions that
// lock for themselves or run window procedures.
LRESULT DefWindowProc(Window window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Anything but 0 lets creation go on.
    case WM_NCCREATE: return 1;
    case WM_PAINT: {
      PaintStruct ps;
      // Nothing is drawn between the two calls, but they still erase the background if asked,
      // empty the invalid region and present the result. Without that the window would stay
      // invalid and keep getting WM_PAINT.
      if (BeginPaint(window, &ps)) EndPaint(window, ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      State& s = S();
      std::lock_guard<std::mutex> guard(s.lock);
      WindowRecord* r = Find(s, window);
      // The 0 reaches BeginPaint, which then reports the background as still to be erased.
      if (!r || !r->cls || !r->cls->info.background) return 0;
      DcHandle dc = DcHandle::From(GdiObject(static_cast<uint32_t>(wParam)));
      Rect box;
      // The clip box may be larger than the invalid region, but the context's own clip keeps the
      // fill inside it.
      GetClipBox(dc, &box);
      FillBackground(*r, dc, box);
      return 1;
    }
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_NCLBUTTONDOWN:
      if (wParam == HTMENU) TrackMenuBar(window, Point{LParamX(lParam), LParamY(lParam)});
      return 0;
    case WM_RBUTTONUP: {
      // The right button's release asks the window for its context menu, at the screen point.
      Point at{LParamX(lParam), LParamY(lParam)};
      // Mouse button messages carry client coordinates, whereas WM_CONTEXTMENU carries a screen
      // point.
      ClientToScreen(window, &at);
      SendMessage(window, WM_CONTEXTMENU, static_cast<WPARAM>(window.raw()), MakeLParam(at.x, at.y));
      return 0;
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL: {
      // A child that does not handle the wheel or its context menu hands it to its parent.
      Window parent;
      {
        State& s = S();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRecord* r = Find(s, window);
        // The style test ends the climb at a window that is not a child. Both messages carry
        // screen points, so lParam can be passed up unchanged.
        if (r && (r->style & WS_CHILD)) parent = r->parent;
      }
      return parent ? SendMessage(parent, message, wParam, lParam) : 0;
    }
    default: return 0;
  }
}

}  // namespace platform
