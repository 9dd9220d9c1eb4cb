// Windows, procedures, painting, input routing, scroll bars, menus, clipboard and message boxes
// on the headless backend.
#include <gtest/gtest.h>

#include "tests/window/window_fixture.h"

using namespace platform;
using krt::test::CountReceived;
using krt::test::PaintLog;
using krt::test::ReceivedLog;
using krt::test::WindowLayer;

namespace {

std::vector<std::string>* g_order = nullptr;

LRESULT OrderOriginal(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 1) {
    g_order->push_back("original");
    return 10;
  }
  return DefWindowProc(w, m, wp, lp);
}

WindowProc g_previous = nullptr;
LRESULT OrderReplacement(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 1) {
    g_order->push_back("replacement");
    return CallWindowProc(g_previous, w, m, wp, lp) + 1;
  }
  return CallWindowProc(g_previous, w, m, wp, lp);
}

LRESULT RefuseCreate(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_CREATE) return -1;
  return DefWindowProc(w, m, wp, lp);
}

}  // namespace

TEST(Window, CreationMessagesAndStaleHandles) {
  WindowLayer layer;
  Window w = CreateWindowEx(0, "REC", "title", WS_OVERLAPPEDWINDOW, 10, 20, 200, 100, Window(), Menu());
  ASSERT_TRUE(w);  // class names ignore case
  ASSERT_GE(ReceivedLog().size(), 4u);
  EXPECT_EQ(ReceivedLog()[0].message, WM_NCCREATE);
  EXPECT_EQ(ReceivedLog()[1].message, WM_CREATE);
  EXPECT_EQ(ReceivedLog()[2].message, WM_SIZE);
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(GetWindowText(w), "title");

  // Extra window bytes hold values; indices outside them change nothing.
  EXPECT_EQ(SetWindowLong(w, 0, 1234), 0);
  EXPECT_EQ(SetWindowLong(w, sizeof(LPARAM), 99), 0);
  EXPECT_EQ(GetWindowLong(w, 0), 1234);
  EXPECT_EQ(SetWindowLong(w, 2 * sizeof(LPARAM), 5), 0);
  EXPECT_EQ(GetWindowLong(w, 2 * sizeof(LPARAM)), 0);

  Window child = CreateWindowEx(0, "rec", "", WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, w, Menu(), nullptr, 7);
  ASSERT_TRUE(child);
  EXPECT_EQ(GetWindowLong(child, GWL_ID), 7);
  EXPECT_FALSE(UnregisterWindowClass("rec"));  // windows of it still exist

  ReceivedLog().clear();
  EXPECT_TRUE(DestroyWindow(w));
  // WM_DESTROY parent first, WM_NCDESTROY child first.
  std::vector<std::pair<Window, uint32_t>> seen;
  for (auto& r : ReceivedLog())
    if (r.message == WM_DESTROY || r.message == WM_NCDESTROY) seen.push_back({r.window, r.message});
  std::vector<std::pair<Window, uint32_t>> want{
      {w, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {w, WM_NCDESTROY}};
  EXPECT_EQ(seen, want);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(IsWindow(child));
  // A stale id is refused everywhere; a new window never reuses it.
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
  EXPECT_FALSE(SetProp(w, "this ptr", &layer));
  EXPECT_FALSE(DestroyWindow(w));
  Window again = WindowLayer::Popup(0, 0, 10, 10);
  EXPECT_FALSE(again == w);
  EXPECT_FALSE(IsWindow(w));

  // A window whose WM_CREATE refuses is not made.
  WindowClass refuse;
  refuse.className = "refuse";
  refuse.proc = RefuseCreate;
  ASSERT_NE(RegisterWindowClass(refuse), 0);
  EXPECT_EQ(RegisterWindowClass(refuse), 0);
  EXPECT_FALSE(CreateWindowEx(0, "refuse", "", WS_POPUP, 0, 0, 10, 10, Window(), Menu()));
  EXPECT_FALSE(CreateWindowEx(0, "nosuch", "", WS_POPUP, 0, 0, 10, 10, Window(), Menu()));
  EXPECT_FALSE(CreateWindowEx(0, "rec", "", WS_CHILD, 0, 0, 10, 10, Window(), Menu()));
}

TEST(Window, GeometryConversionAndHitTesting) {
  WindowLayer layer;
  // Frame 3 + caption 20 at the top, frame 3 around: a 200 x 100 window has a 194 x 74 client.
  Window top = CreateWindowEx(0, "rec", "", WS_CAPTION | WS_VISIBLE, 100, 50, 200, 100, Window(), Menu());
  Rect client, outer;
  ASSERT_TRUE(GetClientRect(top, &client));
  EXPECT_EQ(client, (Rect{0, 0, 194, 74}));
  ASSERT_TRUE(GetWindowRect(top, &outer));
  EXPECT_EQ(outer, (Rect{100, 50, 300, 150}));
  Window child = CreateWindowEx(0, "rec", "", WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, top, Menu());
  ASSERT_TRUE(GetWindowRect(child, &outer));
  EXPECT_EQ(outer, (Rect{113, 93, 143, 133}));

  Point p{1, 2};
  ASSERT_TRUE(ClientToScreen(child, &p));
  EXPECT_EQ(p, (Point{114, 95}));
  ASSERT_TRUE(ScreenToClient(top, &p));
  EXPECT_EQ(p, (Point{11, 22}));

  EXPECT_EQ(WindowFromPoint(Point{114, 95}), child);
  EXPECT_EQ(WindowFromPoint(Point{200, 140}), top);
  EXPECT_FALSE(WindowFromPoint(Point{99, 50}));
  // A later popup over the same place is on top.
  Window over = WindowLayer::Popup(110, 90, 50, 50);
  EXPECT_EQ(WindowFromPoint(Point{114, 95}), over);
  ShowWindow(over, SW_HIDE);
  EXPECT_EQ(WindowFromPoint(Point{114, 95}), child);

  ReceivedLog().clear();
  ASSERT_TRUE(MoveWindow(top, 0, 0, 300, 200, true));
  EXPECT_EQ(CountReceived(WM_SIZE), 1);
  EXPECT_EQ(CountReceived(WM_MOVE), 1);
  ASSERT_TRUE(GetClientRect(top, &client));
  EXPECT_EQ(client, (Rect{0, 0, 294, 174}));
  Rect update;
  EXPECT_TRUE(GetUpdateRect(top, &update));
}

TEST(Window, SubclassingChainsAndRestores) {
  WindowLayer layer;
  WindowClass c;
  c.className = "order";
  c.proc = OrderOriginal;
  ASSERT_NE(RegisterWindowClass(c), 0);
  Window w = CreateWindowEx(0, "order", "", WS_POPUP, 0, 0, 10, 10, Window(), Menu());
  std::vector<std::string> order;
  g_order = &order;

  g_previous = SetWindowProc(w, OrderReplacement);
  EXPECT_EQ(g_previous, &OrderOriginal);
  EXPECT_EQ(SendMessage(w, WM_USER + 1, 0, 0), 11);
  EXPECT_EQ(order, (std::vector<std::string>{"replacement", "original"}));

  // The owner of a subclass keeps itself in a property, as the plug-in does.
  int owner = 0;
  ASSERT_TRUE(SetProp(w, "this ptr", &owner));
  EXPECT_EQ(GetProp(w, "this ptr"), &owner);
  EXPECT_EQ(GetProp(w, "other"), nullptr);

  order.clear();
  EXPECT_EQ(SetWindowProc(w, g_previous), &OrderReplacement);
  EXPECT_EQ(RemoveProp(w, "this ptr"), &owner);
  EXPECT_EQ(GetProp(w, "this ptr"), nullptr);
  EXPECT_EQ(SendMessage(w, WM_USER + 1, 0, 0), 10);
  EXPECT_EQ(order, (std::vector<std::string>{"original"}));
  EXPECT_EQ(SetWindowProc(w, nullptr), nullptr);
  EXPECT_EQ(GetWindowProc(w), &OrderOriginal);
  g_order = nullptr;
}

TEST(Window, InvalidateThenUpdatePaintsOnceWithTheInvalidRectangle) {
  WindowLayer layer;
  Window w = WindowLayer::Popup(0, 0, 100, 80);
  UpdateWindow(w);  // the first paint of a shown window
  PaintLog().clear();
  ReceivedLog().clear();

  Rect r{10, 20, 30, 40};
  ASSERT_TRUE(InvalidateRect(w, &r, false));
  ASSERT_TRUE(UpdateWindow(w));
  ASSERT_EQ(PaintLog().size(), 1u);
  EXPECT_EQ(PaintLog()[0], r);
  ASSERT_TRUE(UpdateWindow(w));
  EXPECT_EQ(PaintLog().size(), 1u);
  EXPECT_EQ(PumpMessages(), 0);  // nothing left for the queue either

  // Two rectangles paint once with their box; rectangles outside the client are cut.
  Rect a{0, 0, 5, 5}, b{90, 70, 200, 200};
  InvalidateRect(w, &a, false);
  InvalidateRect(w, &b, false);
  EXPECT_EQ(PumpMessages(), 1);
  ASSERT_EQ(PaintLog().size(), 2u);
  EXPECT_EQ(PaintLog()[1], (Rect{0, 0, 100, 80}));

  // A hidden window keeps its invalid region and gets no paint until shown.
  ShowWindow(w, SW_HIDE);
  InvalidateRect(w, &r, false);
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_TRUE(GetUpdateRect(w, nullptr));
}

LRESULT FillRedProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    PaintStruct ps;
    DcHandle dc = BeginPaint(w, &ps);
    BrushHandle red = CreateSolidBrush(RgbColor(255, 0, 0));
    FillRect(dc, Rect{0, 0, 1000, 1000}, red);  // the context keeps it to the invalid region
    DeleteObject(red);
    EndPaint(w, ps);
    return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

TEST(Window, PaintContextIsClippedAndBackgroundErased) {
  WindowLayer layer;
  WindowClass c;
  c.className = "red";
  c.proc = FillRedProc;
  c.background = COLOR_BTNFACE + 1;
  ASSERT_NE(RegisterWindowClass(c), 0);
  Window w = CreateWindowEx(0, "red", "", WS_POPUP, 0, 0, 40, 30, Window(), Menu());
  // Before any paint the back buffer shows the class background.
  EXPECT_EQ(GetWindowPixel(w, 5, 5), RgbColor(192, 192, 192));
  EXPECT_EQ(GetWindowPixel(w, 40, 0), CLR_INVALID);
  EXPECT_EQ(GetWindowPixel(w, -1, 0), CLR_INVALID);
  ShowWindow(w, SW_SHOWNA);
  PumpMessages();
  EXPECT_EQ(GetWindowPixel(w, 39, 29), RgbColor(255, 0, 0));

  // A fresh white back buffer region, then a paint of one rectangle changes only it.
  DcHandle dc = GetDC(w);
  BrushHandle white = CreateSolidBrush(RgbColor(255, 255, 255));
  FillRect(dc, Rect{0, 0, 40, 30}, white);
  DeleteObject(white);
  ReleaseDC(w, dc);
  Rect r{10, 10, 20, 15};
  InvalidateRect(w, &r, true);
  PumpMessages();
  EXPECT_EQ(GetWindowPixel(w, 10, 10), RgbColor(255, 0, 0));
  EXPECT_EQ(GetWindowPixel(w, 19, 14), RgbColor(255, 0, 0));
  EXPECT_EQ(GetWindowPixel(w, 20, 14), RgbColor(255, 255, 255));
  EXPECT_EQ(GetWindowPixel(w, 9, 10), RgbColor(255, 255, 255));
  EXPECT_EQ(GetWindowPixel(w, 15, 15), RgbColor(255, 255, 255));
}

TEST(Window, EraseBackgroundFollowsTheProcedure) {
  WindowLayer layer;
  Window w = WindowLayer::Popup(0, 0, 20, 20);
  PumpMessages();
  ReceivedLog().clear();
  InvalidateRect(w, nullptr, true);
  UpdateWindow(w);
  EXPECT_EQ(CountReceived(WM_ERASEBKGND), 1);
  InvalidateRect(w, nullptr, false);
  UpdateWindow(w);
  EXPECT_EQ(CountReceived(WM_ERASEBKGND), 1);  // no erase was asked for
}

TEST(Window, ScrollWindowShiftsPixelsAndInvalidatesTheStrip) {
  WindowLayer layer;
  Window w = WindowLayer::Popup(0, 0, 10, 10);
  PumpMessages();
  DcHandle dc = GetDC(w);
  SetPixel(dc, 2, 2, RgbColor(0, 0, 255));
  ReleaseDC(w, dc);
  ASSERT_TRUE(ScrollWindow(w, 3, 0, nullptr, nullptr));
  EXPECT_EQ(GetWindowPixel(w, 5, 2), RgbColor(0, 0, 255));
  Rect update;
  ASSERT_TRUE(GetUpdateRect(w, &update));
  EXPECT_EQ(update, (Rect{0, 0, 3, 10}));
  ASSERT_TRUE(ScrollWindow(w, 0, -20, nullptr, nullptr));  // more than the window: all uncovered
  ASSERT_TRUE(GetUpdateRect(w, &update));
  EXPECT_EQ(update, (Rect{0, 0, 10, 10}));
}

TEST(Window, MouseRoutingCaptureAndDoubleClicks) {
  WindowLayer layer;
  uint64_t now = 1000;
  SetMessageClock([&] { return now; });
  Window a = WindowLayer::Popup(0, 0, 50, 50);
  Window b = WindowLayer::Popup(100, 0, 50, 50);
  PumpMessages();
  ReceivedLog().clear();

  ASSERT_TRUE(InjectMouseMove(Point{110, 20}));
  ASSERT_TRUE(InjectMouseButton(1, true, Point{110, 20}));
  PumpMessages();
  ASSERT_EQ(ReceivedLog().size(), 2u);
  EXPECT_EQ(ReceivedLog()[0].window, b);
  EXPECT_EQ(ReceivedLog()[0].message, WM_MOUSEMOVE);
  EXPECT_EQ(ReceivedLog()[1].message, WM_LBUTTONDOWN);
  EXPECT_EQ(ReceivedLog()[1].wParam, MK_LBUTTON);
  EXPECT_EQ(LParamX(ReceivedLog()[1].lParam), 10);
  EXPECT_EQ(LParamY(ReceivedLog()[1].lParam), 20);
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);

  // With capture, a point over another window (or none) still goes to the capture window, in
  // its client coordinates, which may be negative.
  SetCapture(b);
  ReceivedLog().clear();
  InjectMouseMove(Point{10, 10});
  InjectMouseButton(1, false, Point{10, 10});
  PumpMessages();
  ASSERT_EQ(ReceivedLog().size(), 2u);
  EXPECT_EQ(ReceivedLog()[0].window, b);
  EXPECT_EQ(LParamX(ReceivedLog()[0].lParam), -90);
  EXPECT_EQ(ReceivedLog()[1].message, WM_LBUTTONUP);
  EXPECT_EQ(GetKeyState(VK_LBUTTON), 0);
  ReleaseCapture();
  EXPECT_FALSE(GetCapture());
  EXPECT_FALSE(InjectMouseMove(Point{300, 300}));  // over no window
  Point pos;
  GetCursorPos(&pos);
  EXPECT_EQ(pos, (Point{300, 300}));

  // Double clicks: same place within the time, for a class that asks for them; a third press
  // starts over; a late second press is a plain press.
  struct Case { uint64_t gap; int dx; uint32_t second; };
  for (Case c : {Case{200, 0, WM_LBUTTONDBLCLK}, Case{200, 1, WM_LBUTTONDBLCLK}, Case{600, 0, WM_LBUTTONDOWN},
                 Case{200, 5, WM_LBUTTONDOWN}}) {
    now += 10000;
    ReceivedLog().clear();
    InjectMouseButton(1, true, Point{20, 20});
    InjectMouseButton(1, false, Point{20, 20});
    now += c.gap;
    InjectMouseButton(1, true, Point{20 + c.dx, 20});
    InjectMouseButton(1, false, Point{20 + c.dx, 20});
    PumpMessages();
    ASSERT_EQ(ReceivedLog().size(), 4u);
    EXPECT_EQ(ReceivedLog()[0].window, a);
    EXPECT_EQ(ReceivedLog()[2].message, c.second) << "gap " << c.gap << " dx " << c.dx;
  }
}

TEST(Window, KeysGoToTheFocusAndPopupsShowWithoutTakingIt) {
  WindowLayer layer;
  Window main = CreateWindowEx(0, "rec", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, Window(), Menu());
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), main);
  // The tool-tip pattern: a bordered popup owned by the view, shown without activation.
  Window tip = CreateWindowEx(0, "rec", "", WS_POPUP | WS_BORDER, 10, 10, 40, 20, main, Menu());
  ShowWindow(tip, SW_SHOWNOACTIVATE);
  EXPECT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(GetFocus(), main);
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(WindowFromPoint(Point{12, 12}), tip);
  EXPECT_EQ(GetParent(tip), main);

  PumpMessages();
  ReceivedLog().clear();
  InjectKey(VK_SHIFT, true);
  InjectKey(VK_UP, true);
  InjectKey(VK_UP, false);
  InjectChar(' ');
  PumpMessages();
  ASSERT_EQ(ReceivedLog().size(), 4u);
  EXPECT_EQ(ReceivedLog()[1].window, main);
  EXPECT_EQ(ReceivedLog()[1].message, WM_KEYDOWN);
  EXPECT_EQ(ReceivedLog()[1].wParam, static_cast<WPARAM>(VK_UP));
  EXPECT_EQ(ReceivedLog()[2].message, WM_KEYUP);
  EXPECT_EQ(ReceivedLog()[3].message, WM_CHAR);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);

  // The owner takes its owned popup with it.
  DestroyWindow(main);
  EXPECT_FALSE(IsWindow(tip));
}

TEST(Window, ScrollBarsKeepPositionInRangeAndResizeTheClient) {
  WindowLayer layer;
  Window w = CreateWindowEx(0, "rec", "", WS_POPUP | WS_VSCROLL | WS_HSCROLL, 0, 0, 200, 100, Window(), Menu());
  Rect client;
  GetClientRect(w, &client);
  EXPECT_EQ(client, (Rect{0, 0, 200, 100}));  // empty ranges: no bars
  ReceivedLog().clear();
  ASSERT_TRUE(SetScrollRange(w, SB_VERT, 0, 500, true));
  EXPECT_EQ(CountReceived(WM_SIZE), 1);
  GetClientRect(w, &client);
  EXPECT_EQ(client, (Rect{0, 0, 184, 100}));
  EXPECT_TRUE(IsScrollBarVisible(w, SB_VERT));

  struct Case { int set; int got; };
  for (Case c : {Case{250, 250}, Case{-3, 0}, Case{500, 500}, Case{501, 500}}) {
    SetScrollPos(w, SB_VERT, c.set, true);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), c.got) << c.set;
  }
  // A page of 100 keeps the position at most max - page + 1.
  ScrollInfo info;
  info.mask = SIF_PAGE;
  info.page = 100;
  EXPECT_EQ(SetScrollInfo(w, SB_VERT, info, true), 401);
  EXPECT_EQ(SetScrollPos(w, SB_VERT, 20, true), 401);  // returns the previous position
  ScrollInfo got;
  ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &got));
  EXPECT_EQ(got.min, 0);
  EXPECT_EQ(got.max, 500);
  EXPECT_EQ(got.page, 100u);
  EXPECT_EQ(got.pos, 20);

  SetScrollRange(w, SB_VERT, 0, 0, true);
  EXPECT_FALSE(IsScrollBarVisible(w, SB_VERT));
  EXPECT_EQ(GetScrollPos(w, SB_VERT), 0);
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_FALSE(SetScrollRange(w, 7, 0, 10, true));
}

TEST(Window, PopupMenuChoiceArrivesAsItsCommand) {
  WindowLayer layer;
  Window w = WindowLayer::Popup(0, 0, 100, 100);
  PumpMessages();
  Menu top = CreatePopupMenu();
  Menu view = CreatePopupMenu();
  ASSERT_TRUE(AppendMenu(view, MF_STRING, 200, "zoom in       "));
  ASSERT_TRUE(AppendMenu(view, MF_SEPARATOR, 0, ""));
  ASSERT_TRUE(AppendMenu(view, MF_STRING | MF_GRAYED, 203, "fit"));
  ASSERT_TRUE(AppendMenu(top, MF_POPUP, view.raw(), "View"));
  ASSERT_TRUE(AppendMenu(top, MF_STRING, 106, "About"));
  EXPECT_FALSE(AppendMenu(top, MF_POPUP, view.raw(), "again"));  // one parent only
  EXPECT_FALSE(AppendMenu(view, MF_POPUP, top.raw(), "loop"));
  EXPECT_EQ(GetMenuItemCount(top), 2);
  EXPECT_EQ(GetSubMenu(top, 0), view);
  EXPECT_EQ(GetMenuItemID(top, 0), kMenuFailed);
  EXPECT_EQ(GetMenuItemID(view, 1), 0u);
  EXPECT_EQ(GetMenuString(top, 200, MF_BYCOMMAND), "zoom in       ");
  EXPECT_EQ(CheckMenuItem(top, 200, MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(GetMenuState(view, 0, MF_BYPOSITION), MF_CHECKED);
  EXPECT_EQ(CheckMenuItem(top, 999, MF_CHECKED), kMenuFailed);

  uint32_t answer = 200;
  Point at;
  SetMenuResponder([&](Menu m, Point p, Window owner) {
    EXPECT_EQ(m, top);
    EXPECT_EQ(owner, w);
    at = p;
    return answer;
  });
  ReceivedLog().clear();
  EXPECT_EQ(TrackPopupMenu(top, TPM_RIGHTBUTTON, 30, 40, w), 1u);
  EXPECT_EQ(at, (Point{30, 40}));
  PumpMessages();
  ASSERT_EQ(CountReceived(WM_COMMAND), 1);
  EXPECT_EQ(ReceivedLog().back().wParam, 200u);

  // Return-value form; a greyed item, an unknown id and a dismissal choose nothing.
  EXPECT_EQ(TrackPopupMenu(top, TPM_RETURNCMD, 0, 0, w), 200u);
  for (uint32_t bad : {203u, 4242u, 0u}) {
    answer = bad;
    EXPECT_EQ(TrackPopupMenu(top, TPM_RETURNCMD, 0, 0, w), 0u) << bad;
    EXPECT_EQ(TrackPopupMenu(top, 0, 0, 0, w), 0u) << bad;
  }
  EnableMenuItem(top, 203, MF_ENABLED);
  answer = 203;
  EXPECT_EQ(TrackPopupMenu(top, TPM_RETURNCMD, 0, 0, w), 203u);
  PumpMessages();
  EXPECT_EQ(CountReceived(WM_COMMAND), 1);

  // Without a responder a headless menu is dismissed.
  SetMenuResponder(nullptr);
  EXPECT_EQ(TrackPopupMenu(top, TPM_RETURNCMD, 0, 0, w), 0u);

  ASSERT_TRUE(DestroyMenu(top));
  EXPECT_FALSE(IsMenu(view));  // sub-menus go with their menu
}

TEST(Window, MenuBarTakesARowAndPostsItsChoice) {
  WindowLayer layer;
  Menu bar = CreateMenu();
  Menu file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, 3001, "Print            ");
  AppendMenu(bar, MF_POPUP, file.raw(), "File");
  Window w = CreateWindowEx(0, "rec", "", WS_POPUP, 0, 0, 100, 100, Window(), bar);
  Rect client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.bottom, 80);
  EXPECT_EQ(GetMenu(w), bar);
  ReceivedLog().clear();
  EXPECT_TRUE(ChooseMenuBarItem(w, 3001));
  EXPECT_FALSE(ChooseMenuBarItem(w, 3002));
  PumpMessages();
  ASSERT_EQ(CountReceived(WM_COMMAND), 1);
  EXPECT_EQ(ReceivedLog().back().wParam, 3001u);
  // Destroying the window destroys its menu bar; taking it off first keeps it.
  ASSERT_TRUE(SetMenu(w, Menu()));
  GetClientRect(w, &client);
  EXPECT_EQ(client.bottom, 100);
  DestroyWindow(w);
  EXPECT_TRUE(IsMenu(bar));
  DestroyMenu(bar);
}

// A press on a label of the bar opens its items below the label, a label without items is
// chosen at once, and a greyed label, a press right of the labels and a press in the client
// area open nothing; the observer hears of the bar when the window shows.
TEST(Window, APressOnTheMenuBarOpensItsLabel) {
  WindowLayer layer;
  Menu bar = CreateMenu();
  Menu file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, 3001, "Print");
  AppendMenu(bar, MF_POPUP, file.raw(), "&File");
  AppendMenu(bar, MF_STRING, 106, "About");
  AppendMenu(bar, MF_STRING | MF_GRAYED, 107, "Off");
  std::vector<ShownMenu> shown;
  SetMenuShownObserver([&](const ShownMenu& m) { shown.push_back(m); });
  Window w = CreateWindowEx(0, "rec", "", WS_POPUP, 50, 60, 300, 100, Window(), bar);
  EXPECT_TRUE(shown.empty()) << "hidden";
  ShowWindow(w, SW_SHOW);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].bar);
  EXPECT_EQ(shown[0].window, w);
  std::vector<ShownMenuItem> items;
  ASSERT_TRUE(GetMenuBarItems(w, &items));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].label, "File");
  EXPECT_EQ(items[0].id, 0u);
  EXPECT_EQ(items[1].id, 106u);
  // Side by side along the row above the client area, which begins at y 80.
  EXPECT_EQ(items[0].screen.left, 50);
  EXPECT_EQ(items[1].screen.left, items[0].screen.right);
  for (const ShownMenuItem& i : items) {
    EXPECT_EQ(i.screen.top, 60);
    EXPECT_EQ(i.screen.bottom, 80);
    EXPECT_GT(i.screen.right - i.screen.left, 12) << i.label;
  }
  EXPECT_EQ(shown[0].items[2].screen.right, items[2].screen.right);

  int opened = 0;
  Point at;
  SetMenuResponder([&](Menu m, Point p, Window owner) {
    ++opened;
    EXPECT_EQ(m, file);
    EXPECT_EQ(owner, w);
    at = p;
    return 3001u;
  });
  auto press = [](const Rect& r) {
    const Point p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    InjectMouseButton(1, true, p);
    InjectMouseButton(1, false, p);
    PumpMessages();
  };
  ReceivedLog().clear();
  press(items[0].screen);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(at, (Point{items[0].screen.left, 80}));
  press(items[1].screen);
  press(items[2].screen);
  press(Rect{280, 62, 290, 78});
  press(Rect{100, 90, 110, 100});
  EXPECT_EQ(opened, 1);
  std::vector<WPARAM> commands;
  for (const krt::test::Received& r : ReceivedLog())
    if (r.message == WM_COMMAND) commands.push_back(r.wParam);
  EXPECT_EQ(commands, (std::vector<WPARAM>{3001, 106}));
  SetMenuResponder(nullptr);
  SetMenuShownObserver(nullptr);
  DestroyWindow(w);
}

TEST(Window, ClipboardHoldsOneBitmapAndText) {
  WindowLayer layer;
  Window w = WindowLayer::Popup(0, 0, 10, 10);
  BitmapHandle first = CreateBitmap(4, 4, 1, 32);
  EXPECT_FALSE(SetClipboardBitmap(first));  // not open
  ASSERT_TRUE(OpenClipboard(w));
  EXPECT_FALSE(OpenClipboard(w));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(SetClipboardBitmap(first));
  ASSERT_TRUE(SetClipboardText("Copy to Clipboard"));
  ASSERT_TRUE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));

  ASSERT_TRUE(OpenClipboard(Window()));
  EXPECT_EQ(GetClipboardBitmap(), first);
  std::string text;
  ASSERT_TRUE(GetClipboardText(&text));
  EXPECT_EQ(text, "Copy to Clipboard");
  // Emptying frees the bitmap the clipboard took over.
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsValidObject(first));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_FALSE(SetClipboardBitmap(first));  // a stale handle is refused
  // A bitmap left on the clipboard is freed at shutdown (the layer checks for leaks).
  ASSERT_TRUE(SetClipboardBitmap(CreateBitmap(2, 2, 1, 32)));
  CloseClipboard();
}

TEST(Window, MessageBoxAnswersComeFromTheResponder) {
  WindowLayer layer;
  EXPECT_EQ(MessageBox(Window(), "text", "caption", MB_OK), 0);  // nothing to show it
  std::vector<MessageBoxRequest> asked;
  int answer = IDOK;
  SetMessageBoxResponder([&](const MessageBoxRequest& r) {
    asked.push_back(r);
    return answer;
  });
  EXPECT_EQ(MessageBox(Window(), "Client/Server Software mismatch", "Requires Quilla Version 60 or greater",
                       MB_OK | MB_ICONINFORMATION),
            IDOK);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Client/Server Software mismatch");
  EXPECT_EQ(asked[0].caption, "Requires Quilla Version 60 or greater");
  EXPECT_EQ(asked[0].type & MB_ICONMASK, MB_ICONINFORMATION);
  // An answer the box does not offer is no answer.
  struct Case { uint32_t type; int answer; int result; };
  for (Case c : {Case{MB_YESNO, IDYES, IDYES}, Case{MB_YESNO, IDOK, 0}, Case{MB_OKCANCEL, IDCANCEL, IDCANCEL},
                 Case{MB_YESNOCANCEL, IDNO, IDNO}, Case{MB_OK, IDCANCEL, 0}, Case{0xE, IDOK, 0}}) {
    answer = c.answer;
    EXPECT_EQ(MessageBox(Window(), "t", "c", c.type), c.result) << c.type << " " << c.answer;
  }
}

TEST(Window, CursorsByIdAndClassCursor) {
  WindowLayer layer;
  Window w = WindowLayer::Popup(0, 0, 50, 50);
  EXPECT_EQ(GetCursor(), LoadCursor(IDC_ARROW));
  EXPECT_EQ(SetCursor(LoadCursor(IDC_WAIT)), LoadCursor(IDC_ARROW));
  EXPECT_EQ(GetCursor().id(), IDC_WAIT);
  // A tool's cursor becomes the class cursor; the pointer over the window shows it.
  SetClassCursor(w, LoadCursor(0x22));
  EXPECT_EQ(GetClassCursor(w).id(), 0x22u);
  InjectMouseMove(Point{10, 10});
  EXPECT_EQ(GetCursor().id(), 0x22u);
}

TEST(Window, CreatedCursorsKeepTheirImages) {
  WindowLayer layer;
  uint8_t andPlane[2 * 16] = {}, xorPlane[2 * 16] = {};
  andPlane[0] = 0x80;  // the top left pixel transparent, the rest black
  xorPlane[31] = 0x01;  // the bottom right pixel white
  struct Case { int hotX, hotY, width, height; bool made; };
  for (Case c : {Case{0, 0, 16, 16, true}, Case{15, 15, 16, 16, true}, Case{16, 0, 16, 16, false},
                 Case{0, -1, 16, 16, false}, Case{0, 0, 0, 16, false}, Case{0, 0, 257, 1, false}}) {
    SCOPED_TRACE(testing::Message() << c.hotX << "," << c.hotY << " " << c.width << "x" << c.height);
    // Every case that is refused is refused before the planes are read.
    Cursor made = CreateCursor(c.hotX, c.hotY, c.width, c.height, andPlane, xorPlane);
    EXPECT_EQ(static_cast<bool>(made), c.made);
    if (made) EXPECT_TRUE(DestroyCursor(made));
  }
  EXPECT_FALSE(CreateCursor(0, 0, 16, 16, nullptr, xorPlane));

  const int before = CreatedCursorCount();
  Cursor a = CreateCursor(3, 4, 16, 16, andPlane, xorPlane);
  Cursor b = CreateCursor(3, 4, 16, 16, andPlane, xorPlane);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_NE(a, LoadCursor(IDC_ARROW));
  CursorImage image;
  ASSERT_TRUE(GetCursorImage(a, &image));
  EXPECT_EQ(image.hotX, 3);
  EXPECT_EQ(image.hotY, 4);
  EXPECT_EQ(image.width, 16);
  EXPECT_EQ(image.andPlane, std::vector<uint8_t>(andPlane, andPlane + 32));
  EXPECT_EQ(image.xorPlane, std::vector<uint8_t>(xorPlane, xorPlane + 32));
  EXPECT_FALSE(GetCursorImage(LoadCursor(IDC_ARROW), &image)) << "a system cursor has no image here";
  Window w = WindowLayer::Popup(0, 0, 50, 50);
  SetClassCursor(w, a);
  InjectMouseMove(Point{10, 10});
  EXPECT_EQ(GetCursor(), a);
  SetCursor(LoadCursor(IDC_ARROW));
  EXPECT_TRUE(DestroyCursor(a));
  EXPECT_FALSE(DestroyCursor(a));
  EXPECT_FALSE(DestroyCursor(LoadCursor(IDC_ARROW)));
  EXPECT_TRUE(DestroyCursor(b));
  EXPECT_EQ(CreatedCursorCount(), before);
}

namespace {

// The wheel goes to the window under the pointer; a child that leaves it to the default handling
// hands it to its parent, with the step in the high word and the screen point in lParam.
TEST(Window, WheelStepsGoUnderThePointerAndUpToTheParent) {
  WindowLayer layer;
  Window top = WindowLayer::Popup(100, 50, 200, 100);
  Window child = CreateWindowEx(0, "rec", "", WS_CHILD | WS_VISIBLE, 10, 20, 50, 40, top, Menu());
  ASSERT_TRUE(child);
  PumpMessages();
  ReceivedLog().clear();
  ASSERT_TRUE(InjectMouseWheel(WHEEL_DELTA, Point{115, 75}));
  ASSERT_TRUE(InjectMouseWheel(-2 * WHEEL_DELTA, Point{250, 120}));
  PumpMessages();
  std::vector<krt::test::Received> wheels;
  for (const krt::test::Received& r : ReceivedLog())
    if (r.message == WM_MOUSEWHEEL) wheels.push_back(r);
  ASSERT_EQ(wheels.size(), 3u);
  EXPECT_EQ(wheels[0].window, child);
  EXPECT_EQ(wheels[1].window, top) << "the child's default handling passes it on";
  EXPECT_EQ(wheels[1].wParam, wheels[0].wParam);
  EXPECT_EQ(static_cast<int16_t>(HighWord(wheels[0].wParam)), WHEEL_DELTA);
  EXPECT_EQ(LParamX(wheels[0].lParam), 115);
  EXPECT_EQ(LParamY(wheels[0].lParam), 75);
  EXPECT_EQ(wheels[2].window, top) << "outside the child";
  EXPECT_EQ(static_cast<int16_t>(HighWord(wheels[2].wParam)), -2 * WHEEL_DELTA);
  EXPECT_FALSE(InjectMouseWheel(WHEEL_DELTA, Point{5000, 5000})) << "no window there";
}

}  // namespace
