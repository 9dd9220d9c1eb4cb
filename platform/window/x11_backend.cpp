// The X11 backend: every window is an X window covering its client area, and a top-level
// window's menu row above it; the back buffer is put on it after painting, and X events become
// the messages the headless backend would post.
// (Our headers come first: Xlib's macros would otherwise rename things in them.)
#include "platform/window/window_internal.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>
#include <map>
#include <vector>

namespace platform::window_detail {

namespace {

// Gives each WindowRecord one X window and keeps the two in step in both directions. Outward,
// Create, Place and Show shape the X window, Present copies the changed part of the back buffer to
// it, and PresentMenuBar paints the menu row, which the back buffer does not hold. Inward, Pump
// drains the X event queue and turns events into posted messages, invalid areas and deferred
// resize work. Calls rely on the state's mutex being held, since they read the shared State
// without locking. X coordinates start at the menu row and client coordinates below it, so most
// methods add or subtract MenuRowHeight.
class X11Backend final : public NativeBackend {
 public:
  X11Backend(Display* display) : display_(display) {
    screen_ = DefaultScreen(display_);
    root_ = RootWindow(display_, screen_);
    visual_ = DefaultVisual(display_, screen_);
    depth_ = DefaultDepth(display_, screen_);
    // The default GC belongs to the screen, so the destructor leaves it alone.
    gc_ = DefaultGC(display_, screen_);
    deleteAtom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  }
  // Everything is freed while the connection is still open, because each of these calls needs the
  // display.
  ~X11Backend() override {
    if (invertGc_) XFreeGC(display_, invertGc_);
    for (auto& [id, cursor] : cursors_) XFreeCursor(display_, cursor);
    for (auto& [id, cursor] : created_) XFreeCursor(display_, cursor);
    XCloseDisplay(display_);
  }

  Backend kind() const override { return Backend::kX11; }
  // Events reach the message queues only through Pump, which returns once nothing is pending, so
  // it has to be called again and again.
  bool WantsPolling() const override { return true; }

  void Create(WindowRecord& w) override {
    State& s = S();
    ::Window parent = root_;
    // A child whose parent is unknown or has no X window is created under the root window instead.
    if (w.style & WS_CHILD) {
      WindowRecord* p = Find(s, w.parent);
      if (p && p->native) parent = static_cast<::Window>(p->native);
    }
    // The size is read from surfaceSize, so that must hold the client size before this call. X
    // rejects a zero width or height, hence the minimum of 1 for both.
    Point pos = NativePosition(w);
    XSetWindowAttributes attrs{};
    attrs.background_pixmap = None;  // our back buffer covers the window; no clearing flicker
    attrs.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                       PointerMotionMask | KeyPressMask | KeyReleaseMask;
    // Popups (menus, tips) are placed exactly and never take the focus from the window manager.
    attrs.override_redirect = (w.style & WS_POPUP) && (w.style & WS_CAPTION) != WS_CAPTION;
    ::Window xw = XCreateWindow(display_, parent, pos.x, pos.y, std::max(w.surfaceSize.cx, 1), NativeHeight(w), 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixmap | CWEventMask | CWOverrideRedirect, &attrs);
    w.native = xw;
    // Asks the window manager to announce a close as a ClientMessage, which Pump posts as
    // WM_CLOSE. Without it, closing the window would usually cut the program's whole X connection.
    if (!(w.style & WS_CHILD)) {
      Atom protocols[1] = {deleteAtom_};
      XSetWMProtocols(display_, xw, protocols, 1);
    }
    // Comes after native is set, since SetTitle does nothing while it is 0.
    SetTitle(w);
    XFlush(display_);
  }

  void Destroy(WindowRecord& w) override {
    if (!w.native) return;
    XDestroyWindow(display_, static_cast<::Window>(w.native));
    XFlush(display_);
    // A zero here makes the other methods skip this window and a second Destroy harmless.
    w.native = 0;
  }

  void Show(WindowRecord& w, bool show) override {
    if (!w.native) return;
    if (show) {
      XMapRaised(display_, static_cast<::Window>(w.native));
      PresentMenuBar(w);
    } else
      XUnmapWindow(display_, static_cast<::Window>(w.native));
    XFlush(display_);
  }

  // Uses the same position and size rules as Create, then repaints the menu row, whose width may
  // have changed with the window.
  void Place(WindowRecord& w) override {
    if (!w.native) return;
    Point pos = NativePosition(w);
    XMoveResizeWindow(display_, static_cast<::Window>(w.native), pos.x, pos.y, std::max(w.surfaceSize.cx, 1),
                      NativeHeight(w));
    PresentMenuBar(w);
    XFlush(display_);
  }

  void SetTitle(WindowRecord& w) override {
    if (w.native) XStoreName(display_, static_cast<::Window>(w.native), w.title.c_str());
  }

  void Present(WindowRecord& w, const Rect& client) override {
    BitmapDescription d;
    if (!w.native || !w.surface || !GetBitmapDescription(w.surface, &d) || depth_ < 24) return;
    // Clips the request to both the bitmap and the client area. With a 200 by 150 surface, a
    // request of left -5, top 10, right 300, bottom 400 becomes 0, 10, 200, 150.
    int left = std::max(client.left, 0), top = std::max(client.top, 0);
    int right = std::min(client.right, std::min(d.width, w.surfaceSize.cx));
    int bottom = std::min(client.bottom, std::min(d.height, w.surfaceSize.cy));
    // Nothing is left to draw. Going on would turn a negative width or height into a huge unsigned
    // one below.
    if (left >= right || top >= bottom) return;
    // The 32-bit top-down DIB is exactly a 24-bit-deep ZPixmap in LSB-first byte order.
    XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                                 reinterpret_cast<char*>(d.bits), static_cast<unsigned>(d.width),
                                 static_cast<unsigned>(d.height), 32, d.stride);
    if (!image) return;
    // XCreateImage assumes the server's byte order; this states how the pixels lie in memory, and
    // Xlib swaps them if the server differs.
    image->byte_order = LSBFirst;
    const int row = MenuRowHeight(w);
    XPutImage(display_, static_cast<::Window>(w.native), gc_, image, left, top, left, top + row,
              static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
    image->data = nullptr;  // the pixels are the window's
    XDestroyImage(image);
    // The caret inverts what it covers on the screen, never the back buffer.
    State& s = S();
    if (s.caretShown && s.caretWindow == w.self) {
      // Only the part of the caret inside the area just redrawn is inverted. Inverting outside it
      // would hit pixels that already show the caret and switch them back.
      const int cl = std::max(left, s.caretRect.left), ct = std::max(top, s.caretRect.top);
      const int cr = std::min(right, s.caretRect.right), cb = std::min(bottom, s.caretRect.bottom);
      if (cl < cr && ct < cb) {
        // Made at the first caret and then used for every window, which works because they share
        // one screen and depth. XOR with 0xFFFFFF flips all 24 colour bits: 0x123456 shows as
        // 0xEDCBA9.
        if (!invertGc_) {
          XGCValues values{};
          values.function = GXxor;
          values.foreground = 0xFFFFFF;
          invertGc_ = XCreateGC(display_, static_cast<::Window>(w.native), GCFunction | GCForeground, &values);
        }
        XFillRectangle(display_, static_cast<::Window>(w.native), invertGc_, cl, ct + row,
                       static_cast<unsigned>(cr - cl), static_cast<unsigned>(cb - ct));
      }
    }
    XFlush(display_);
  }

  void SetCursorShape(WindowRecord* w, Cursor cursor) override {
    if (!w || !w->native) return;
    XDefineCursor(display_, static_cast<::Window>(w->native), XCursorFor(cursor));
    XFlush(display_);
  }

  bool QueryPointer(Point* screen) override {
    ::Window rootReturn, child;
    int rx, ry, wx, wy;
    unsigned mask;
    // Fails when the pointer is on another X screen, and then the caller's point is left
    // unchanged.
    if (!XQueryPointer(display_, root_, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    *screen = Point{rx, ry};
    return true;
  }

  void WarpPointer(Point screen) override {
    // With the root as destination the coordinates are absolute; the four zeros describe a source
    // area that is ignored without a source window.
    XWarpPointer(display_, None, root_, 0, 0, 0, 0, screen.x, screen.y);
    XFlush(display_);
  }

  // Handles all pending events in arrival order. Nothing here may call a window procedure, as the
  // mutex is held: input goes through the Deliver functions, and resize work is handed back in
  // `after`.
  void Pump(std::vector<std::function<void()>>* after) override {
    State& s = S();
    // XPending also sends buffered requests, and checking it first keeps XNextEvent from blocking
    // with the mutex held.
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
      WindowRecord* w = FindByNative(s, e.xany.window);
      // Events can still be queued for a window that has since been destroyed; they are dropped.
      if (!w) continue;
      switch (e.type) {
        case Expose: {
          const int row = MenuRowHeight(*w);
          if (e.xexpose.y < row) PresentMenuBar(*w);
          // Shifts the exposed area into client coordinates. With a row of 20, an exposure at y 5
          // of height 40 gives top -15 and bottom 25, so both the menu row and the client area are
          // refreshed. One at y 0 of height 20 gives bottom 0 and touches the menu row alone.
          Rect r{e.xexpose.x, e.xexpose.y - row, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height - row};
          if (r.bottom > 0) InvalidateLocked(s, *w, &r, false);
          break;
        }
        case ConfigureNotify: {
          // The X height includes the menu row, so it is taken off before the client size is
          // reported; a window shorter than the row counts as height 0.
          const int client = std::max(e.xconfigure.height - MenuRowHeight(*w), 0);
          // The returned function is empty when the resize leaves nothing to run.
          if (auto f = NativeResizedLocked(s, *w, e.xconfigure.width, client)) after->push_back(f);
          break;
        }
        case MotionNotify:
          // Button 0 with action 0 stands for a plain move; presses below use action 1 and
          // releases action 2.
          DeliverMouseLocked(s, 0, 0, Point{e.xmotion.x_root, e.xmotion.y_root}, w->self);
          break;
        case ButtonPress:
        case ButtonRelease: {
          // X numbers the middle button 2 and the right one 3, while the window layer takes 2 for
          // right and 3 for middle.
          int button = e.xbutton.button == Button1 ? 1 : e.xbutton.button == Button3 ? 2
                     : e.xbutton.button == Button2 ? 3 : 0;
          // X reports wheel steps as buttons 4 (up) and 5 (down). Higher button numbers match
          // neither test and are ignored.
          const bool wheel = e.xbutton.button == Button4 || e.xbutton.button == Button5;
          if (!button && !wheel) break;
          Point screen{e.xbutton.x_root, e.xbutton.y_root};
          if (e.xbutton.send_event && screen.x == 0 && screen.y == 0) {
            // A sent event may leave the root position out: take it from the window position.
            Point o = ClientOriginOnScreen(s, *w);
            screen = Point{o.x + e.xbutton.x, o.y + e.xbutton.y};
          }
          if (wheel) {
            // A wheel step is a press and a release of one button: the press is the step.
            if (e.type == ButtonPress)
              DeliverWheelLocked(s, e.xbutton.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA, screen, w->self);
            break;
          }
          DeliverMouseLocked(s, button, e.type == ButtonPress ? 1 : 2, screen, w->self);
          break;
        }
        case KeyPress:
        case KeyRelease: {
          char text[8] = {};
          KeySym sym = 0;
          // Applies the modifiers held at the time of the event, so the text is already shifted; n
          // is the number of bytes written.
          int n = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
          int vk = VirtualKeyOf(sym);
          // Shift+Tab arrives as its own keysym, with no text: it is Tab with Shift down.
          if (sym == XK_ISO_Left_Tab) {
            vk = VK_TAB;
            text[0] = '\t';
            n = 1;
          }
          // The key goes out before its character. A key with no virtual code here, such as the
          // full stop, delivers just the character.
          if (vk) DeliverKeyLocked(s, vk, e.type == KeyPress, w->self);
          // The cast keeps Latin-1 characters above 127 positive where char is signed: 0xE9
          // arrives as 233.
          if (e.type == KeyPress && n == 1) DeliverCharLocked(s, static_cast<unsigned char>(text[0]), w->self);
          break;
        }
        case ClientMessage:
          if (static_cast<Atom>(e.xclient.data.l[0]) == deleteAtom_) PostLocked(s, w->self, WM_CLOSE, 0, 0);
          break;
        default:
          break;
      }
    }
  }

 private:
  // Where the X window lies within its X parent: a child's client area within the parent's X
  // window (below the parent's menu row), a top-level window's menu row and client area on the
  // screen.
  Point NativePosition(const WindowRecord& w) {
    State& s = S();
    if (w.style & WS_CHILD) {
      // The child's rectangle is in the parent's client coordinates, but X counts from the
      // parent's menu row. A child at 10, 30 with its client area inset by 2, 2, under a parent
      // row of 20, lands at 12, 52.
      Rect c = ClientAreaInWindow(s, w);
      const WindowRecord* parent = Find(s, w.parent);
      return Point{w.rect.left + c.left, w.rect.top + c.top + (parent ? MenuRowHeight(*parent) : 0)};
    }
    const Point origin = ClientOriginOnScreen(s, w);
    // Starts above the client area by the height of the menu row, the same amount NativeHeight
    // adds.
    return Point{origin.x, origin.y - MenuRowHeight(w)};
  }

  static unsigned NativeHeight(const WindowRecord& w) {
    return static_cast<unsigned>(std::max(w.surfaceSize.cy + MenuRowHeight(w), 1));
  }

  void PresentMenuBar(WindowRecord& w) {
    if (!w.native || !MenuRowHeight(w) || depth_ < 24) return;
    // The bitmap is painted afresh on each call and is ours to delete, so every path from here on
    // must release it.
    const BitmapHandle bar = PaintMenuBarLocked(S(), w);
    BitmapDescription d;
    if (!bar || !GetBitmapDescription(bar, &d)) {
      if (bar) DeleteObject(bar);
      return;
    }
    XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                                 reinterpret_cast<char*>(d.bits), static_cast<unsigned>(d.width),
                                 static_cast<unsigned>(d.height), 32, d.stride);
    if (image) {
      image->byte_order = LSBFirst;
      XPutImage(display_, static_cast<::Window>(w.native), gc_, image, 0, 0, 0, 0, static_cast<unsigned>(d.width),
                static_cast<unsigned>(d.height));
      // XDestroyImage would otherwise free the pixels, which belong to the bar bitmap deleted
      // below.
      image->data = nullptr;
      XDestroyImage(image);
      XFlush(display_);
    }
    DeleteObject(bar);
  }

  // A created cursor gets an X cursor only once it has been used, so an id missing from the map
  // needs no work. The X server keeps a freed cursor alive for windows that still show it.
  void ForgetCursor(Cursor cursor) override {
    auto it = created_.find(cursor.id());
    if (it == created_.end()) return;
    XFreeCursor(display_, it->second);
    created_.erase(it);
  }

  // A created cursor as an X pixmap cursor: X bitmaps run least significant bit first in rows of
  // whole bytes. X has no inverting pixels, so those show black.
  ::Cursor XCursorFromImage(const CursorImage& image) {
    // Input rows are padded to 16 bits, output rows to 8. A width of 20 gives 4 bytes in and 3
    // bytes out.
    int rowIn = (image.width + 15) / 16 * 2, rowOut = (image.width + 7) / 8;
    std::vector<char> source(static_cast<size_t>(rowOut * image.height)), mask(source.size());
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        size_t in = static_cast<size_t>(y * rowIn + x / 8);
        // The leftmost pixel is the high bit on input and the low bit on output. Pixel 10 is read
        // from byte 1 with 0x20 and written to byte 1 with 0x04.
        int bit = 0x80 >> (x % 8);
        bool andBit = image.andPlane[in] & bit, xorBit = image.xorPlane[in] & bit;
        // AND set with XOR clear means transparent: the mask bit stays 0 and X draws nothing
        // there.
        if (andBit && !xorBit) continue;
        size_t out = static_cast<size_t>(y * rowOut + x / 8);
        mask[out] = static_cast<char>(mask[out] | (1 << (x % 8)));
        // A set source bit takes the foreground, black. AND 0 with XOR 0 is black, AND 0 with XOR
        // 1 stays clear and shows white, and both set is the inverting case.
        if (!xorBit || andBit) source[out] = static_cast<char>(source[out] | (1 << (x % 8)));
      }
    auto w = static_cast<unsigned>(image.width), h = static_cast<unsigned>(image.height);
    Pixmap src = XCreateBitmapFromData(display_, root_, source.data(), w, h);
    Pixmap msk = XCreateBitmapFromData(display_, root_, mask.data(), w, h);
    XColor black{}, white{};
    white.red = white.green = white.blue = 0xFFFF;
    black.flags = white.flags = DoRed | DoGreen | DoBlue;
    ::Cursor c = XCreatePixmapCursor(display_, src, msk, &black, &white, static_cast<unsigned>(image.hotX),
                                     static_cast<unsigned>(image.hotY));
    // The cursor does not need the pixmaps once it has been created.
    XFreePixmap(display_, src);
    XFreePixmap(display_, msk);
    return c;
  }

  ::Cursor XCursorFor(Cursor cursor) {
    State& s = S();
    // Created cursors are looked up first. Each is converted at first use and kept by id until
    // ForgetCursor drops it.
    if (auto image = s.createdCursors.find(cursor.id()); image != s.createdCursors.end()) {
      auto it = created_.find(cursor.id());
      if (it != created_.end()) return it->second;
      ::Cursor c = XCursorFromImage(image->second);
      created_[cursor.id()] = c;
      return c;
    }
    // Ids without a case below, IDC_ARROW among them, show the arrow.
    unsigned shape = XC_left_ptr;
    switch (cursor.id()) {
      case IDC_IBEAM: shape = XC_xterm; break;
      case IDC_WAIT: shape = XC_watch; break;
      case IDC_CROSS: shape = XC_crosshair; break;
      case IDC_UPARROW: shape = XC_sb_up_arrow; break;
      case IDC_SIZEALL: shape = XC_fleur; break;
      case IDC_NO: shape = XC_pirate; break;
      case IDC_HAND: shape = XC_hand2; break;
      default: break;
    }
    // The cache is keyed by shape rather than cursor id, so all ids that fall back to the arrow
    // share one X cursor.
    auto it = cursors_.find(shape);
    if (it != cursors_.end()) return it->second;
    ::Cursor c = XCreateFontCursor(display_, shape);
    cursors_[shape] = c;
    return c;
  }

  // Returns 0 for a key without a mapping, which Pump takes as no key message. Both letter cases
  // give the capital's code: XK_c is 2 past XK_a, so it yields 'C'. Left and right modifier keys
  // are not told apart.
  static int VirtualKeyOf(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return static_cast<int>(sym - XK_a) + 'A';
    if (sym >= XK_A && sym <= XK_Z) return static_cast<int>(sym - XK_A) + 'A';
    if (sym >= XK_0 && sym <= XK_9) return static_cast<int>(sym - XK_0) + '0';
    if (sym >= XK_F1 && sym <= XK_F12) return static_cast<int>(sym - XK_F1) + VK_F1;
    switch (sym) {
      case XK_BackSpace: return VK_BACK;
      case XK_Tab: return VK_TAB;
      case XK_Return: return VK_RETURN;
      case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
      case XK_Control_L: case XK_Control_R: return VK_CONTROL;
      case XK_Alt_L: case XK_Alt_R: return VK_MENU;
      case XK_Escape: return VK_ESCAPE;
      case XK_space: return VK_SPACE;
      case XK_Prior: return VK_PRIOR;
      case XK_Next: return VK_NEXT;
      case XK_End: return VK_END;
      case XK_Home: return VK_HOME;
      case XK_Left: return VK_LEFT;
      case XK_Up: return VK_UP;
      case XK_Right: return VK_RIGHT;
      case XK_Down: return VK_DOWN;
      case XK_Delete: return VK_DELETE;
      default: return 0;
    }
  }

  Display* display_;
  int screen_ = 0;
  ::Window root_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  // Null until Present first draws a caret.
  GC invertGc_ = nullptr;
  Atom deleteAtom_ = 0;
  // Font cursors by shape number.
  std::map<unsigned, ::Cursor> cursors_;
  std::map<uint32_t, ::Cursor> created_;  // by created cursor id
};

}  // namespace

// Opens the display and returns a backend for it, or null with the reason in `error` when the
// caller passed one.
std::unique_ptr<NativeBackend> CreateX11Backend(std::string* error) {
  // XInitThreads has to run before other Xlib calls; the static makes it run once, however often a
  // backend is created.
  static bool threads = XInitThreads() != 0;
  (void)threads;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    if (error) *error = "cannot open the X display (DISPLAY is not set or no X server answers)";
    return nullptr;
  }
  // Present and PresentMenuBar hand their pixels to X without conversion, so the visual must use
  // exactly this channel layout.
  Visual* visual = DefaultVisual(display, DefaultScreen(display));
  if (DefaultDepth(display, DefaultScreen(display)) < 24 || visual->red_mask != 0xFF0000 ||
      visual->green_mask != 0x00FF00 || visual->blue_mask != 0x0000FF) {
    if (error) *error = "the X display is not a 24-bit true-colour display";
    XCloseDisplay(display);
    return nullptr;
  }
  // Only the pixel size is replaced; the other capabilities keep their current values. This
  // happens after the checks, so a rejected display changes nothing.
  DeviceCapabilities caps = DisplayCapabilities();
  caps.widthPixels = DisplayWidth(display, DefaultScreen(display));
  caps.heightPixels = DisplayHeight(display, DefaultScreen(display));
  SetDisplayCapabilities(caps);
  // The backend takes over the connection and closes it in its destructor.
  return std::make_unique<X11Backend>(display);
}

}  // namespace platform::window_detail

namespace platform {

// Returns 0 for an unknown window and for one without a native window, as when running headless.
// It takes the state's mutex itself, which is not recursive, so it must not be called with the
// lock held.
uint64_t GetNativeWindow(Window window) {
  using namespace window_detail;
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* w = Find(s, window);
  return w ? w->native : 0;
}

}  // namespace platform
