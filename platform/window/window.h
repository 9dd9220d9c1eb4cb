// Our window layer in place of the Windows user interface calls: window classes and windows,
// properties, window procedures and subclassing, one message queue per thread (post, send, a
// blocking send from another thread, peek and remove by range and window), timers, the paint
// cycle over a back buffer drawn with gdi, mouse and keyboard input, capture, scroll bars, menus,
// cursors, the clipboard and message boxes.
//
// Two backends share everything above the screen:
//  - headless (the default): nothing is shown; the test or host pumps the queue, injects input
//    (InjectMouseMove, InjectMouseButton, InjectKey, InjectChar), reads a window's pixels from its
//    back buffer, answers popup menus and message boxes through responders, and may drive the
//    clock that timers and double clicks use (SetMessageClock), so that runs are deterministic.
//  - X11: each window is an X window; the back buffer is put on it after painting, expose and
//    resize arrive as paint and size messages, pointer and keys as mouse and key messages. X
//    events are read by whichever thread pumps its queue and are posted to the owning threads.
//
// Window, menu and cursor handles are 32-bit ids into tables, checked on the way back in; a
// destroyed window's id stays invalid. Window procedures run without any lock held, so they may
// create, destroy, send and pump freely.
//
// Message numbers keep their Windows values, since the Parts speak of WM_USER + n.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi.h"

namespace platform {

// ---- Handles ---------------------------------------------------------------------------------

// A generation in the top 12 bits (never 0), the table slot in the low 20.
class Window {
 public:
  constexpr Window() = default;
  constexpr explicit Window(uint32_t raw) : raw_(raw) {}
  constexpr uint32_t raw() const { return raw_; }
  constexpr explicit operator bool() const { return raw_ != 0; }
  friend constexpr bool operator==(Window a, Window b) { return a.raw_ == b.raw_; }

 private:
  uint32_t raw_ = 0;
};

class Menu {
 public:
  constexpr Menu() = default;
  constexpr explicit Menu(uint32_t raw) : raw_(raw) {}
  constexpr uint32_t raw() const { return raw_; }
  constexpr explicit operator bool() const { return raw_ != 0; }
  friend constexpr bool operator==(Menu a, Menu b) { return a.raw_ == b.raw_; }

 private:
  uint32_t raw_ = 0;
};

// A cursor is its resource id: the system's IDC_* numbers or a module's own cursor resources.
class Cursor {
 public:
  constexpr Cursor() = default;
  constexpr explicit Cursor(uint32_t id) : id_(id) {}
  constexpr uint32_t id() const { return id_; }
  constexpr explicit operator bool() const { return id_ != 0; }
  friend constexpr bool operator==(Cursor a, Cursor b) { return a.id_ == b.id_; }

 private:
  uint32_t id_ = 0;
};

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WindowProc = LRESULT (*)(Window window, uint32_t message, WPARAM wParam, LPARAM lParam);

constexpr LPARAM MakeLParam(int low, int high) {
  return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                             (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}
// Signed 16-bit halves, as mouse positions are carried.
constexpr int LParamX(LPARAM l) { return static_cast<int16_t>(static_cast<uint16_t>(l)); }
constexpr int LParamY(LPARAM l) { return static_cast<int16_t>(static_cast<uint16_t>(l >> 16)); }
constexpr uint16_t LowWord(uintptr_t v) { return static_cast<uint16_t>(v); }
constexpr uint16_t HighWord(uintptr_t v) { return static_cast<uint16_t>(v >> 16); }

// ---- Message numbers -------------------------------------------------------------------------

inline constexpr uint32_t WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
                          WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007,
                          WM_KILLFOCUS = 0x0008, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012,
                          WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_SETCURSOR = 0x0020,
                          WM_MOUSEACTIVATE = 0x0021, WM_GETMINMAXINFO = 0x0024, WM_CONTEXTMENU = 0x007B,
                          WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082, WM_NCLBUTTONDOWN = 0x00A1, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
                          WM_CHAR = 0x0102, WM_KEYFIRST = 0x0100, WM_KEYLAST = 0x0108,
                          WM_COMMAND = 0x0111, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114,
                          WM_VSCROLL = 0x0115, WM_MENUSELECT = 0x011F, WM_MOUSEFIRST = 0x0200,
                          WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                          WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                          WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
                          WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A, WM_MOUSELAST = 0x020A,
                          WM_CAPTURECHANGED = 0x0215, WM_PALETTECHANGED = 0x0311, WM_USER = 0x0400;

// One step of the wheel in the high word of WM_MOUSEWHEEL's wParam (positive: away from the
// user); its low word holds the MK_ states, its lParam the pointer's screen point.
inline constexpr int WHEEL_DELTA = 120;

// Key and button states in the wParam of mouse messages.
inline constexpr WPARAM MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                        MK_MBUTTON = 0x10;

// Virtual keys.
inline constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_BACK = 0x08,
                     VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                     VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21,
                     VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
                     VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70;

// What WM_GETMINMAXINFO's lParam points at: a window's limits, which its procedure may change.
// (The layer does not ask for them yet: sizes are the window manager's.)
struct MinMaxInfo {
  Point reserved, maxSize, maxPosition, minTrackSize, maxTrackSize;
};

// WM_SIZE types, WM_ACTIVATE states.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1;

// ---- Styles ----------------------------------------------------------------------------------

inline constexpr uint32_t CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008,
                          CS_SAVEBITS = 0x0800, CS_GLOBALCLASS = 0x4000;

inline constexpr uint32_t WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                          WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                          WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000,
                          WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
                          WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000,
                          WS_THICKFRAME = 0x00040000,
                          WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008, WS_EX_TOOLWINDOW = 0x00000080,
                          WS_EX_NOACTIVATE = 0x08000000;

inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// GetWindowLong indices; 0 and up are byte offsets into the class's extra window bytes, one
// pointer-sized value each.
inline constexpr int GWL_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20;

// ShowWindow.
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5,
                     SW_SHOWNA = 8;

// SetWindowPos.
inline constexpr uint32_t SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004,
                          SWP_NOACTIVATE = 0x0010, SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080;
inline constexpr Window HWND_TOP{0}, HWND_BOTTOM{1}, HWND_TOPMOST{0xFFFFFFFFu},
                        HWND_NOTOPMOST{0xFFFFFFFEu};

// System colours (GetSysColor; a class background of index + 1 paints with that colour).
inline constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_WINDOW = 5,
                     COLOR_WINDOWTEXT = 8, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
                     COLOR_BTNTEXT = 18, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14,
                     COLOR_INFOBK = 24;

// GetSystemMetrics.
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3,
                     SM_CYCAPTION = 4, SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CYMENU = 15,
                     SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37;

// ---- Window classes --------------------------------------------------------------------------

struct WindowClass {
  uint32_t style = 0;  // CS_*
  WindowProc proc = nullptr;
  int classExtraBytes = 0;
  int windowExtraBytes = 0;  // GetWindowLong(w, 0), (w, sizeof(LPARAM)), ...
  Cursor cursor;
  // A brush (its raw handle; the class does not own it), or a system colour index + 1; 0 = none.
  uint32_t background = 0;
  std::string className;
};

// 0 when the name is empty, the procedure missing or a class of that name exists.
uint16_t RegisterWindowClass(const WindowClass& windowClass);
// False while windows of the class exist, or when there is no such class.
bool UnregisterWindowClass(std::string_view className);
bool GetWindowClassInfo(std::string_view className, WindowClass* out);

// ---- Windows ---------------------------------------------------------------------------------

// What WM_CREATE and WM_NCCREATE carry in lParam (a pointer valid during the message).
struct CreateStruct {
  void* param = nullptr;
  Window parent;
  Menu menu;
  uint32_t style = 0, exStyle = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::string title, className;
};

// `parent` is the parent of a WS_CHILD window (position in its client coordinates) and the owner
// of any other (position in screen coordinates; destroyed with its owner). `menu` is the menu bar
// of a top-level window; a child's id goes in `childId`. WM_NCCREATE returning 0 or WM_CREATE
// returning -1 destroys the window and gives none.
Window CreateWindowEx(uint32_t exStyle, std::string_view className, std::string_view title,
                      uint32_t style, int x, int y, int width, int height, Window parent, Menu menu,
                      void* param = nullptr, int childId = 0);
// Destroys the window, its children and the windows it owns: WM_DESTROY parent first, then
// WM_NCDESTROY children first. Its timers, properties, capture and focus go with it.
bool DestroyWindow(Window window);
bool IsWindow(Window window);
// The first top-level window whose class (without regard to case) and title match; an empty
// class or title matches any. None when there is none.
Window FindWindow(std::string_view className, std::string_view title);
bool IsWindowVisible(Window window);  // the window and its ancestors are shown
Window GetParent(Window window);      // the parent of a child, the owner of any other
Window GetDlgItem(Window dialog, int childId);  // the child with that id, none when it has none
// The name the window's class was registered under; "" for a stale window.
std::string GetClassName(Window window);
// WS_DISABLED off or on; a disabled window loses the focus. Returns whether it was disabled.
bool EnableWindow(Window window, bool enable);
bool IsWindowEnabled(Window window);
// Every descendant of the window in creation order, each child before its own children, until
// visit returns false. False for a stale window.
bool EnumChildWindows(Window parent, const std::function<bool(Window child)>& visit);
// The thread that created the window and whose queue receives its messages; 0 for none.
uint64_t GetWindowThreadId(Window window);

bool ShowWindow(Window window, int command);  // returns whether it was visible before
bool MoveWindow(Window window, int x, int y, int width, int height, bool repaint);
bool SetWindowPos(Window window, Window insertAfter, int x, int y, int width, int height, uint32_t flags);
// Client area: (0, 0, width, height). Window rectangle: screen coordinates.
bool GetClientRect(Window window, Rect* out);
bool GetWindowRect(Window window, Rect* out);
bool ClientToScreen(Window window, Point* point);
bool ScreenToClient(Window window, Point* point);
// The deepest visible, enabled window containing the screen point; none outside every window.
Window WindowFromPoint(Point screen);

bool SetWindowText(Window window, std::string_view text);
std::string GetWindowText(Window window);

LPARAM GetWindowLong(Window window, int index);
// The previous value; 0 with nothing changed for an index outside the window's extra bytes.
LPARAM SetWindowLong(Window window, int index, LPARAM value);

// Named properties (a value per name); RemoveProp returns the value it removed.
bool SetProp(Window window, std::string_view name, void* value);
void* GetProp(Window window, std::string_view name);
void* RemoveProp(Window window, std::string_view name);

// Subclassing: the new procedure replaces the window's own and receives every message first;
// it passes what it does not handle to the returned previous one through CallWindowProc.
// Setting the previous procedure back restores the window. Null procedures are refused.
WindowProc SetWindowProc(Window window, WindowProc proc);
WindowProc GetWindowProc(Window window);
LRESULT CallWindowProc(WindowProc proc, Window window, uint32_t message, WPARAM wParam, LPARAM lParam);
// What the system does for a message the window does not handle (paint validates, erase fills
// with the class background, close destroys, set-cursor applies the class cursor, ...).
LRESULT DefWindowProc(Window window, uint32_t message, WPARAM wParam, LPARAM lParam);

Window SetFocus(Window window);  // the previous focus window
Window GetFocus();
Window GetActiveWindow();

// ---- Message queue ---------------------------------------------------------------------------

struct Message {
  Window window;  // none for a message posted to the thread
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint64_t time = 0;  // the message clock when it was posted
  Point point;        // the cursor (screen) when it was posted
};

inline constexpr uint32_t PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001;

// Into the queue of the window's thread (none: the calling thread's own queue). False for a
// stale window or a queue whose thread has ended.
bool PostMessage(Window window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Same thread: the procedure is called at once (re-entrant). Another thread: the message is
// handed to that thread's queue and the caller blocks until that thread has handled it (while
// waiting it still handles messages sent to itself); the result is the procedure's. A stale
// window, or one destroyed before handling it, gives 0.
LRESULT SendMessage(Window window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Blocks until done() holds, handling meanwhile the messages other threads send to this thread
// and nothing else (posted messages stay queued): for a thread that waits for another one which
// may be sending to it. done is asked with no lock of this layer held.
void WaitServingSentMessages(const std::function<bool()>& done);
void PostQuitMessage(int exitCode);

// Messages of the calling thread, filtered by window (none = any window of the thread and
// thread messages) and by the range [first, last] (0, 0 = all). Order: messages sent from other
// threads are handled first; then posted messages in the order posted; then WM_PAINT for an
// invalid visible window; then WM_TIMER for a due timer.
bool PeekMessage(Message* out, Window window, uint32_t first, uint32_t last, uint32_t remove);
// Waits for a message; false for WM_QUIT.
bool GetMessage(Message* out, Window window, uint32_t first, uint32_t last);
LRESULT DispatchMessage(const Message& message);
// Handles every message waiting now (what a test or host does between steps); returns how many.
int PumpMessages();

// The clock of timers, double clicks and message times, in milliseconds; none restores the
// steady clock. A fake clock makes the headless backend exact.
using MessageClock = std::function<uint64_t()>;
void SetMessageClock(MessageClock clock);
uint64_t MessageClockNow();
// Whether a clock was set: its readings then stand for the time of day as well.
bool MessageClockIsSet();

// ---- Timers ----------------------------------------------------------------------------------

// WM_TIMER with wParam = id, generated when the interval has passed (late timers are not
// caught up); setting an id again restarts it. Returns the id, 0 for a stale window.
uintptr_t SetTimer(Window window, uintptr_t id, uint32_t intervalMs);
bool KillTimer(Window window, uintptr_t id);
// What a timer with a callback calls when DispatchMessage gets its WM_TIMER (window, WM_TIMER,
// id, the message clock's milliseconds).
using TimerProc = void (*)(Window window, uint32_t message, uintptr_t id, uint32_t time);
// A timer whose WM_TIMER carries the callback in lParam. With no window it is a thread timer:
// it belongs to the calling thread's queue, `id` is ignored and a new id (never 0) is returned;
// KillTimer(Window(), id) stops it. With a window, as SetTimer above.
uintptr_t SetTimer(Window window, uintptr_t id, uint32_t intervalMs, TimerProc proc);

// ---- Painting --------------------------------------------------------------------------------

struct PaintStruct {
  DcHandle dc;
  bool erase = false;  // the background still needs erasing (WM_ERASEBKGND returned 0)
  Rect paint;          // the box of the invalid region, client coordinates
};

// Null rect = the whole client area. `erase` asks for WM_ERASEBKGND at the next BeginPaint.
bool InvalidateRect(Window window, const Rect* rect, bool erase);
bool InvalidateRgn(Window window, RegionHandle region, bool erase);
bool ValidateRect(Window window, const Rect* rect);
// False when nothing is invalid; the box otherwise.
bool GetUpdateRect(Window window, Rect* out);
// Sends WM_PAINT at once when the visible window has an invalid region; otherwise nothing.
bool UpdateWindow(Window window);
// A context over the window's back buffer clipped to the invalid region, which becomes valid.
DcHandle BeginPaint(Window window, PaintStruct* paint);
bool EndPaint(Window window, const PaintStruct& paint);
// A context over the whole back buffer, for drawing outside WM_PAINT; ReleaseDC shows it.
DcHandle GetDC(Window window);
bool ReleaseDC(Window window, DcHandle dc);
// Shifts the client area's pixels (within `rect`, or all) and invalidates what was uncovered.
bool ScrollWindow(Window window, int dx, int dy, const Rect* rect, const Rect* clip);
// The back buffer (client size, 32 bits per pixel, top-down); owned by the window.
BitmapHandle GetWindowSurface(Window window);
ColorRef GetWindowPixel(Window window, int x, int y);  // CLR_INVALID outside the client area

ColorRef GetSysColor(int index);
int GetSystemMetrics(int index);
uint32_t GetDoubleClickTime();

// ---- Input -----------------------------------------------------------------------------------

// Mouse messages go to the capture window when there is one, else to the window under the point.
Window SetCapture(Window window);  // the previous capture window
bool ReleaseCapture();
Window GetCapture();
bool GetCursorPos(Point* out);
bool SetCursorPos(int x, int y);
// High bit set while the key or button is down.
int16_t GetKeyState(int virtualKey);

// Headless input (also usable under X11): screen positions; buttons 1 left, 2 right, 3 middle.
// Each posts the messages the system would; false when no window receives them.
bool InjectMouseMove(Point screen);
bool InjectMouseButton(int button, bool down, Point screen);
// WM_MOUSEWHEEL with the delta (WHEEL_DELTA a step) to the window under the point.
bool InjectMouseWheel(int delta, Point screen);
// Key messages go to the focus window (the active window when none has focus).
bool InjectKey(int virtualKey, bool down);
bool InjectChar(uint32_t character);

// ---- Caret -----------------------------------------------------------------------------------

// One caret in the process, in one window: a solid block that inverts what lies under it as the
// screen shows it (the back buffer is never touched), so painting never has to hide it. It does
// not blink. A new caret is hidden; Show and Hide are not counted (one Show shows it). Width 0
// is the system's border width. It goes with its window.
bool CreateCaret(Window window, BitmapHandle bitmap, int width, int height);
bool DestroyCaret();
bool ShowCaret(Window window);  // none: the caret's own window
bool HideCaret(Window window);
bool SetCaretPos(int x, int y);  // client coordinates of the caret's window
bool GetCaretPos(Point* out);
struct CaretState {
  Window window;
  Rect rect;  // client coordinates
  bool shown = false;
};
// False when there is no caret.
bool GetCaretState(CaretState* out);

// ---- Cursors ---------------------------------------------------------------------------------

inline constexpr uint32_t IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515,
                          IDC_UPARROW = 32516, IDC_SIZEALL = 32646, IDC_NO = 32648, IDC_HAND = 32649;
// Any id names a cursor (a module's own ids show as the arrow under X11); 0 gives none.
Cursor LoadCursor(uint32_t id);
// A cursor drawn from two monochrome planes, rows of (width + 15) / 16 * 2 bytes, most significant
// bit first: AND 1 with XOR 0 is transparent, AND 0 black, AND 0 with XOR 1 white, both 1 inverts.
// Sizes 1 to 256; the hot spot lies within the image. Null when the arguments are not that.
Cursor CreateCursor(int hotX, int hotY, int width, int height, const void* andPlane, const void* xorPlane);
bool DestroyCursor(Cursor cursor);  // created cursors only
struct CursorImage {
  int hotX = 0, hotY = 0, width = 0, height = 0;
  std::vector<uint8_t> andPlane, xorPlane;
};
bool GetCursorImage(Cursor cursor, CursorImage* out);  // created cursors only
int CreatedCursorCount();
Cursor SetCursor(Cursor cursor);  // the previous one
Cursor GetCursor();
Cursor SetClassCursor(Window window, Cursor cursor);  // of the window's class; the previous one
Cursor GetClassCursor(Window window);

// ---- Scroll bars -----------------------------------------------------------------------------

inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
inline constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3,
                     SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7,
                     SB_ENDSCROLL = 8;
inline constexpr uint32_t SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_TRACKPOS = 0x10,
                          SIF_ALL = 0x17;

struct ScrollInfo {
  uint32_t mask = SIF_ALL;
  int min = 0, max = 0;
  uint32_t page = 0;
  int pos = 0, trackPos = 0;
};

// A window's own bars (SB_HORZ, SB_VERT). A bar shows while its range is not empty (or after
// ShowScrollBar); showing or hiding one changes the client area, with WM_SIZE. The position is
// kept within [min, max - max(page - 1, 0)].
int SetScrollInfo(Window window, int bar, const ScrollInfo& info, bool redraw);  // the new position
bool GetScrollInfo(Window window, int bar, ScrollInfo* out);
bool SetScrollRange(Window window, int bar, int min, int max, bool redraw);
bool GetScrollRange(Window window, int bar, int* min, int* max);
int SetScrollPos(Window window, int bar, int pos, bool redraw);  // the previous position
int GetScrollPos(Window window, int bar);
bool ShowScrollBar(Window window, int bar, bool show);
bool IsScrollBarVisible(Window window, int bar);

// ---- Menus -----------------------------------------------------------------------------------

inline constexpr uint32_t MF_STRING = 0x0000, MF_BYCOMMAND = 0x0000, MF_ENABLED = 0x0000,
                          MF_UNCHECKED = 0x0000, MF_GRAYED = 0x0001, MF_DISABLED = 0x0002,
                          MF_CHECKED = 0x0008, MF_POPUP = 0x0010, MF_BYPOSITION = 0x0400,
                          MF_SEPARATOR = 0x0800;
inline constexpr uint32_t TPM_LEFTALIGN = 0x0000, TPM_RIGHTBUTTON = 0x0002, TPM_NONOTIFY = 0x0080,
                          TPM_RETURNCMD = 0x0100;
inline constexpr uint32_t kMenuFailed = 0xFFFFFFFFu;

Menu CreateMenu();
Menu CreatePopupMenu();
// Destroys the menu and its sub-menus; a menu that is some window's menu bar is taken off it.
bool DestroyMenu(Menu menu);
bool IsMenu(Menu menu);
// MF_POPUP: `idOrSubmenu` is the sub-menu's raw handle (the parent then owns it).
bool AppendMenu(Menu menu, uint32_t flags, uintptr_t idOrSubmenu, std::string_view text);
int GetMenuItemCount(Menu menu);  // -1 for a stale menu
// The command id at a position; 0 for a separator, kMenuFailed for a sub-menu or no item.
uint32_t GetMenuItemID(Menu menu, int position);
Menu GetSubMenu(Menu menu, int position);
// Items by command id (searched through sub-menus) or by position. The previous state, or
// kMenuFailed when there is no such item.
uint32_t CheckMenuItem(Menu menu, uint32_t item, uint32_t flags);
uint32_t EnableMenuItem(Menu menu, uint32_t item, uint32_t flags);
// MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP of the item; kMenuFailed for none.
uint32_t GetMenuState(Menu menu, uint32_t item, uint32_t flags);
std::string GetMenuString(Menu menu, uint32_t item, uint32_t flags);
bool SetMenu(Window window, Menu menu);  // a top-level window's menu bar (takes a row of 20 pixels)
Menu GetMenu(Window window);

// Who chooses from a popup menu: returns the chosen command id, 0 when dismissed. Consulted by
// TrackPopupMenu in both backends when set; headless without one, menus are dismissed.
using MenuResponder = std::function<uint32_t(Menu menu, Point screen, Window owner)>;
void SetMenuResponder(MenuResponder responder);
// Shows the popup menu at the screen point until a choice. TPM_RETURNCMD: returns the chosen id
// (0 for none). Otherwise posts WM_COMMAND (wParam = id) to the owner and returns 1 when an item
// was chosen, 0 when not. A choice that is not an enabled command item of the menu counts as none.
uint32_t TrackPopupMenu(Menu menu, uint32_t flags, int x, int y, Window owner);
// What a click on a menu-bar item does: WM_COMMAND (wParam = id) posted to the window when the
// id is an enabled command of its menu bar.
bool ChooseMenuBarItem(Window window, uint32_t id);

// A top-level window's menu bar is drawn in the row above its client area: the button face with
// the top-level labels. A left press in that row reaches the window as WM_NCLBUTTONDOWN with
// HTMENU and the screen point; DefWindowProc then opens the label's items below it as a popup
// menu (TrackPopupMenu, so the menu responder draws and chooses), or chooses a label that has
// no items at once (ChooseMenuBarItem).
inline constexpr WPARAM HTMENU = 5;
// One row of a menu as the screen shows it: a top-level item of a bar, or a row of a drawn
// column (id 0 for a row that opens a sub-menu).
struct ShownMenuItem {
  uint32_t id = 0;
  std::string label;
  Rect screen;
};
struct ShownMenu {
  Window window;  // the window whose bar it is, or the drawn column's own window
  bool bar = false;
  std::vector<ShownMenuItem> items;
};
// The top-level items of the window's menu bar, in screen pixels; false without a bar.
bool GetMenuBarItems(Window window, std::vector<ShownMenuItem>* out);
// What the menu bar's DefWindowProc does with a press at the screen point in the row.
void TrackMenuBar(Window window, Point screen);
// Told, with no lock held, each time a window with a menu bar is shown or its bar moves, and
// each time a drawn menu column opens (ReportMenuShown, from whoever draws it).
using MenuShownObserver = std::function<void(const ShownMenu& menu)>;
void SetMenuShownObserver(MenuShownObserver observer);
void ReportMenuShown(const ShownMenu& menu);

// ---- Clipboard -------------------------------------------------------------------------------

inline constexpr uint32_t CF_TEXT = 1, CF_BITMAP = 2;

// One window (or thread, for none) has it open at a time.
bool OpenClipboard(Window owner);
bool CloseClipboard();
// Frees what the clipboard holds (the caller must have it open).
bool EmptyClipboard();
// The clipboard takes the bitmap over and deletes it when emptied.
bool SetClipboardBitmap(BitmapHandle bitmap);
bool SetClipboardText(std::string_view text);
bool IsClipboardFormatAvailable(uint32_t format);
// The clipboard's own bitmap (do not delete it); none when there is none or it is not open.
BitmapHandle GetClipboardBitmap();
bool GetClipboardText(std::string* out);

// ---- Message boxes ---------------------------------------------------------------------------

inline constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2,
                          MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5,
                          MB_TYPEMASK = 0xF, MB_ICONHAND = 0x10, MB_ICONERROR = 0x10,
                          MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30,
                          MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40,
                          MB_ICONINFORMATION = 0x40, MB_ICONMASK = 0xF0;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6,
                     IDNO = 7;

struct MessageBoxRequest {
  Window owner;
  std::string text, caption;
  uint32_t type = 0;  // buttons | icon
};
// The host's answer to a message box: one of the button ids the type offers.
using MessageBoxResponder = std::function<int(const MessageBoxRequest& request)>;
void SetMessageBoxResponder(MessageBoxResponder responder);
// The responder's answer; 0 (nothing shown) without a responder or for an answer that is not
// one of the box's buttons.
int MessageBox(Window owner, std::string_view text, std::string_view caption, uint32_t type);
// The warning sound of a message-box type. No backend has a speaker: each beep is counted,
// which is how a caller or test hears it.
bool MessageBeep(uint32_t type);
uint64_t MessageBeepCount();

// ---- Backends --------------------------------------------------------------------------------

enum class Backend { kHeadless, kX11 };
// Starts the window layer on a backend (headless is started on first use). X11 fails (false,
// with the reason in *error) when no display can be opened; the layer then stays as it was.
// Switching backends shuts the current one down first.
bool InitializeWindowing(Backend backend, std::string* error = nullptr);
// Destroys every window and menu, frees the clipboard and forgets the responders and clock.
void ShutdownWindowing();
Backend CurrentBackend();
// The X window id of a window under X11; 0 in headless mode.
uint64_t GetNativeWindow(Window window);
// Live windows (0 after ShutdownWindowing), for leak checks.
size_t LiveWindowCount();
size_t LiveMenuCount();

}  // namespace platform
