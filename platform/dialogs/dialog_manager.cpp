// Dialogs made from templates: the dialog window class, its controls, the keyboard interface
// (tab stops, the default button, Escape), modal and modeless runs, the dialog item helpers and
// the picture of a dialog as a user sees it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/drawing.h"

namespace platform {

// Builds dialog windows from templates and runs them. Both creation functions go through
// MakeDialog, which passes a DialogData record to the new window; the window keeps it as a
// property, and DataOf finds it there for the window procedure, for EndTemplateDialog and for the
// queries. Messages go to the caller's procedure first, and those it answers with zero fall
// through to the built-in keyboard, focus and paint handling. A modal run keeps the record on its
// own stack and loops until its done flag is set or the window goes, while a modeless record lives
// on the heap until WM_NCDESTROY. The shown observer is shared by all dialogs and guarded by a
// lock.
bool RegisterListControls();

namespace dialog_detail {
bool EndTemplateDialog(Window dialog, int result);
}

namespace {

// The property's presence is also the test for a dialog: a window without it is treated as an
// ordinary one everywhere below.
constexpr char kDialogProp[] = "krt.templatedialog";
// Posted to a dialog when it first shows, so that whoever watches sees it after its launcher
// has finished with it.
constexpr uint32_t kShownMessage = 0x83F0;

// One record per dialog. The window holds only a raw pointer to it, so the record must outlive the
// window, whoever owns it.
struct DialogData {
  DialogProc proc = nullptr;
  DialogTemplate source;
  std::vector<Window> controls;  // template order
  int defaultId = IDOK;
  // done is set by EndTemplateDialog and ends the modal loop; announced keeps the observer from
  // hearing of the same dialog twice.
  bool modal = false, done = false, announced = false;
  int result = 0;
  FontHandle font;
};

std::mutex gObserverLock;
DialogShownObserver gShownObserver;

DialogData* DataOf(Window w) { return static_cast<DialogData*>(GetProp(w, kDialogProp)); }

uint32_t StyleOf(Window w) { return static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)); }

bool IsTabStop(Window w) {
  const uint32_t style = StyleOf(w);
  // The control's own visibility: a dialog is still hidden while WM_INITDIALOG places the focus.
  return (style & WS_TABSTOP) && !(style & WS_DISABLED) && (style & WS_VISIBLE);
}

// The control of the dialog that holds the focus or contains the focus window.
Window FocusedControl(const DialogData& d) {
  Window focus = GetFocus();
  // Climbs from the focus window, so a field inside a combo box counts as the combo box. The limit
  // of 64 levels guarantees that the walk ends.
  for (int depth = 0; focus && depth < 64; ++depth) {
    if (std::find(d.controls.begin(), d.controls.end(), focus) != d.controls.end()) return focus;
    focus = GetParent(focus);
  }
  return Window();
}

void MoveFocus(Window dialog, DialogData& d, bool backwards) {
  const size_t n = d.controls.size();
  if (n == 0) return;
  const auto at = std::find(d.controls.begin(), d.controls.end(), FocusedControl(d));
  // With no control focused, the start lies one step before the wanted end. With three controls,
  // forwards starts at 2 and steps to 0; backwards starts at 0 and steps to 2.
  size_t i = at == d.controls.end() ? (backwards ? 0 : n - 1) : static_cast<size_t>(at - d.controls.begin());
  for (size_t step = 0; step < n; ++step) {
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: i = 0, n = 3
    // gives 2. The n-th step comes back to the starting control, so a lone tab stop keeps the
    // focus, and with no tab stop the focus stays where it is.
    i = backwards ? (i + n - 1) % n : (i + 1) % n;
    if (IsTabStop(d.controls[i])) {
      SetFocus(d.controls[i]);
      return;
    }
  }
  (void)dialog;
}

Window FirstTabStop(const DialogData& d) {
  for (Window c : d.controls)
    if (IsTabStop(c)) return c;
  return Window();
}

void Announce(Window dialog) {
  DialogData* d = DataOf(dialog);
  if (!d || d->announced) return;
  // Set before the observer runs, because the observer may pump messages and another kShownMessage
  // could arrive meanwhile.
  d->announced = true;
  // The observer is copied under the lock and called outside it, so it may itself call
  // SetDialogShownObserver without deadlocking on the non-recursive mutex.
  DialogShownObserver observer;
  {
    std::lock_guard<std::mutex> guard(gObserverLock);
    observer = gShownObserver;
  }
  if (observer) observer(dialog);
}

LRESULT DialogWindowProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    // The record arrives as the last argument of CreateWindowEx in MakeDialog. Messages before
    // this point find no record and get the default handling.
    SetProp(w, kDialogProp, reinterpret_cast<CreateStruct*>(lp)->param);
    return 1;
  }
  DialogData* d = DataOf(w);
  if (!d) return DefWindowProc(w, m, wp, lp);
  if (m == WM_NCDESTROY) {
    // The property goes first, so a procedure that calls back into the dialog functions from this
    // message finds no dialog any more. After the delete nothing may touch d; a modal record
    // stays, since DialogBoxIndirectParam still reads its result.
    RemoveProp(w, kDialogProp);
    if (d->proc) d->proc(w, m, wp, lp);
    if (!d->modal) delete d;
    return 0;
  }
  if (m == kShownMessage) {
    Announce(w);
    return 0;
  }
  // MakeDialog calls the procedure directly for WM_INITDIALOG, so that message is not passed on
  // from here.
  if (m != WM_INITDIALOG && d->proc) {
    const LRESULT handled = d->proc(w, m, wp, lp);
    if (handled) return handled;
  }
  switch (m) {
    // Claims the erasing as done, because WM_PAINT fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PaintStruct ps;
      if (DcHandle dc = BeginPaint(w, &ps)) {
        Rect client;
        GetClientRect(w, &client);
        dialog_detail::FillSysColor(dc, client, COLOR_BTNFACE);
        EndPaint(w, ps);
      }
      return 0;
    }
    case WM_SHOWWINDOW:
      // Showing a window repeatedly may post this several times; Announce ignores all but the
      // first. Modal dialogs are announced directly by DialogBoxIndirectParam.
      if (wp && !d->announced && !d->modal) PostMessage(w, kShownMessage, 0, 0);
      return DefWindowProc(w, m, wp, lp);
    case WM_NEXTDLGCTL:
      if (lp) {
        SetFocus(Window(static_cast<uint32_t>(wp)));
      } else {
        MoveFocus(w, *d, wp != 0);
      }
      return 0;
    case DM_GETDEFID: return MakeLParam(d->defaultId, DC_HASDEFID);
    // Changes only the id that Enter sends; the styles of the buttons are left as they are.
    case DM_SETDEFID: d->defaultId = static_cast<int>(wp); return 1;
    case WM_SETFONT: d->font = FontHandle(static_cast<uint32_t>(wp)); return 0;
    case WM_GETFONT: return static_cast<LRESULT>(d->font.raw());
    case WM_SETFOCUS:
      // The dialog itself keeps no focus: it goes on to the first tab stop.
      if (const Window first = FirstTabStop(*d)) SetFocus(first);
      return 0;
    // Escape and Enter become the WM_COMMAND a button click would give, with lParam 0 because no
    // control sent it. They go through this procedure again, so the caller's procedure hears them.
    // A negative key state means that Shift is down, which makes Tab go backwards.
    case WM_CHAR:
      if (wp == 0x1B)
        SendMessage(w, WM_COMMAND, MakeWParam(static_cast<uint16_t>(IDCANCEL), BN_CLICKED), 0);
      else if (wp == '\r')
        SendMessage(w, WM_COMMAND, MakeWParam(static_cast<uint16_t>(d->defaultId), BN_CLICKED), 0);
      else if (wp == '\t')
        MoveFocus(w, *d, GetKeyState(VK_SHIFT) < 0);
      return 0;
    case WM_CLOSE:
      // The frame's close box is Cancel, as the procedure hears it.
      SendMessage(w, WM_COMMAND, MakeWParam(static_cast<uint16_t>(IDCANCEL), BN_CLICKED), 0);
      return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

bool RegisterDialogClass() {
  // Runs for every dialog made. The chain stops at the first failure, and MakeDialog then creates
  // nothing.
  return RegisterDialogControls() && RegisterListControls() &&
         RegisterClassOnce(kDialogClass, DialogWindowProc, IDC_ARROW);
}

Size BaseUnits() {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const Size all = dialog_detail::MeasureText(FontHandle(), kAlphabet);
  // Adding 26, half of the 52 letters, rounds the average width to the nearest pixel: a total of
  // 340 gives 366 / 52 = 7. The minimum of 1 keeps a failed measurement from collapsing every size
  // to zero.
  return Size{std::max(1, (all.cx + 26) / 52), std::max(1, dialog_detail::MeasureText(FontHandle(), "Ag").cy)};
}

// The class and style of an item given by kind only (the property pages' templates).
void ClassAndStyle(const DialogItem& item, bool firstButton, std::string* cls, uint32_t* style) {
  if (!item.className.empty()) {
    *cls = item.className;
    *style = item.style;
    return;
  }
  switch (item.kind) {
    case DialogItemKind::kLabel: *cls = kStaticClass; *style = WS_VISIBLE; break;
    case DialogItemKind::kEdit: *cls = kEditClass; *style = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL; break;
    case DialogItemKind::kDropDownList: *cls = kComboBoxClass; *style = WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST; break;
    case DialogItemKind::kCheckBox: *cls = kButtonClass; *style = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX; break;
    case DialogItemKind::kPushButton:
      *cls = kButtonClass;
      *style = WS_VISIBLE | WS_TABSTOP | (firstButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      break;
  }
}

// *made tells whether the window ever existed, which the returned handle cannot: a procedure may
// destroy the dialog during WM_INITDIALOG, and then the handle is empty although *made is true and
// a modeless record is already freed.
Window MakeDialog(Window owner, const DialogTemplate& t, DialogProc proc, LPARAM init, DialogData* d, bool* made) {
  *made = false;
  if (!RegisterDialogClass()) return Window();
  d->proc = proc;
  d->source = t;
  const Size base = BaseUnits();
  // Multiplies before dividing to keep the fraction: with a base width of 7, 50 units give 350 / 4
  // = 87 pixels.
  auto px = [&](int v) { return v * base.cx / 4; };
  auto py = [&](int v) { return v * base.cy / 8; };
  const uint32_t frame = t.style ? t.style : WS_POPUP | WS_CAPTION | WS_SYSMENU;
  // The template's height is that of the client area, so a captioned frame grows by the caption.
  // WS_CAPTION is made of more than one bit, hence the comparison with the whole mask.
  const int width = px(t.cx), height = py(t.cy) + ((frame & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0);
  Rect over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner) GetWindowRect(owner, &over);
  // Centres over the owner, or over the screen without one: an owner from 100 to 500 and a width
  // of 300 give 150. A dialog wider than an owner at the left edge would start below zero and is
  // held at 0.
  const int x = std::max(0, over.left + (over.right - over.left - width) / 2);
  const int y = std::max(0, over.top + (over.bottom - over.top - height) / 2);
  const Window w = CreateWindowEx(0, kDialogClass, t.caption, frame, x, y, width, height,
                                  owner, Menu(), d);
  if (!w) return Window();
  *made = true;
  bool firstButton = true;
  d->defaultId = IDOK;
  bool defaultSeen = false;
  for (const DialogItem& item : t.items) {
    std::string cls;
    uint32_t style = 0;
    ClassAndStyle(item, firstButton && item.kind == DialogItemKind::kPushButton, &cls, &style);
    int cy = py(item.cy);
    // A combo box's template height counts its open list; the closed box is one row.
    if (cls == kComboBoxClass) cy = std::min(cy, dialog_detail::MeasureText(FontHandle(), "Ag").cy + 8);
    const Window c = CreateWindowEx(0, cls, item.text, WS_CHILD | style, px(item.x), py(item.y), px(item.cx), cy, w,
                                    Menu(), nullptr, item.id);
    // A control that could not be made is left out and the dialog still opens, so positions in
    // d->controls need not match those in t.items.
    if (!c) continue;
    d->controls.push_back(c);
    // Only types 0 and 1 are push buttons; check boxes, radio buttons and group boxes do not
    // count. Of two items given by kind with ids 5 and 6, the first gets BS_DEFPUSHBUTTON and
    // makes 5 the default id, and the second stays plain. Without any default button, IDOK
    // remains.
    if (cls == kButtonClass && (style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) {
      firstButton = false;
      if (!defaultSeen && (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        d->defaultId = item.id;
        defaultSeen = true;
      }
    }
  }
  for (Window c : d->controls) SendMessage(c, WM_SETFONT, d->font.raw(), 0);
  // A non-zero answer leaves the focus to the code below; zero means that the procedure has placed
  // it.
  const LRESULT focus = proc ? proc(w, WM_INITDIALOG, FirstTabStop(*d).raw(), init) : 1;
  // Chosen once the procedure has enabled, disabled and hidden what it wanted.
  const Window first = IsWindow(w) ? FirstTabStop(*d) : Window();
  // IsWindow has to come first: if the procedure destroyed a modeless dialog, d is already freed
  // and must not be read.
  if (IsWindow(w) && focus && first && !d->done) SetFocus(first);
  return IsWindow(w) ? w : Window();
}

bool IsInput(uint32_t m) {
  return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST);
}

bool IsWithin(Window w, Window ancestor) {
  for (int depth = 0; w && depth < 64; ++depth, w = GetParent(w))
    if (w == ancestor) return true;
  return false;
}

void RunModalLoop(Window w, DialogData& d) {
  Message msg;
  // The flag is looked at between messages, so ending the dialog takes effect once the current
  // message has been handled.
  while (!d.done && IsWindow(w)) {
    if (!GetMessage(&msg, Window(), 0, 0)) {
      // GetMessage returned false for WM_QUIT. The dialog is cancelled, then the quit is posted
      // again with its code so that the outer loop ends too.
      SendMessage(w, WM_COMMAND, MakeWParam(static_cast<uint16_t>(IDCANCEL), BN_CLICKED), 0);
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    // Modal: input meant for any window but this dialog's (and its popups') is dropped.
    if (IsInput(msg.message) && !IsWithin(msg.window, w) && !IsWithin(GetParent(msg.window), w)) continue;
    // Messages other than input still reach every window, so the windows behind the dialog keep
    // painting.
    DispatchMessage(msg);
  }
}

}  // namespace

namespace dialog_detail {

bool EndTemplateDialog(Window dialog, int result) {
  DialogData* d = DataOf(dialog);
  if (!d) return false;
  // For a modal dialog only the record changes here; DialogBoxIndirectParam destroys the window
  // later. For a modeless one DestroyWindow frees the record, so d must not be used after it.
  d->result = result;
  d->done = true;
  // A modeless dialog has no loop to leave: ending it is closing it.
  if (!d->modal) DestroyWindow(dialog);
  return true;
}

}  // namespace dialog_detail

Window CreateDialogIndirectParam(Window owner, const DialogTemplate& dialog, DialogProc proc, LPARAM init) {
  auto* d = new DialogData;
  bool made = false;
  const Window w = MakeDialog(owner, dialog, proc, init, d, &made);
  // Once the window was made it owns the record (freed at WM_NCDESTROY); before, it is ours.
  if (!made) delete d;
  return w;
}

int DialogBoxIndirectParam(Window owner, const DialogTemplate& dialog, DialogProc proc, LPARAM init) {
  DialogData d;
  d.modal = true;
  bool made = false;
  const Window w = MakeDialog(owner, dialog, proc, init, &d, &made);
  // A procedure may end the dialog and destroy its window while still in WM_INITDIALOG; its result
  // then counts, and -1 is left for a dialog that never ran.
  if (!w) return d.done ? d.result : -1;
  const Window before = GetFocus();
  if (!d.done) {
    // Showing the window may move the focus, so a control that MakeDialog or the procedure had
    // chosen gets it back.
    const Window keep = GetFocus();
    ShowWindow(w, SW_SHOW);
    if (IsWithin(keep, w)) SetFocus(keep);
    Announce(w);
    // Tested again because the observer may already have answered the dialog. On other backends no
    // loop runs and an open dialog falls through to the cancel below.
    if (!d.done && IsWindow(w) && CurrentBackend() == Backend::kX11) RunModalLoop(w, d);
  }
  // Whatever nobody answered is cancelled, as the procedure hears it.
  if (!d.done && IsWindow(w))
    SendMessage(w, WM_COMMAND, MakeWParam(static_cast<uint16_t>(IDCANCEL), BN_CLICKED), 0);
  const int result = d.done ? d.result : 0;
  // The window must go before this function returns, since its property points at the local record
  // d.
  if (IsWindow(w)) DestroyWindow(w);
  if (IsWindow(before)) SetFocus(before);
  return result;
}

bool IsDialogWindow(Window window) { return DataOf(window) != nullptr; }

Window DialogOf(Window window) {
  for (int depth = 0; window && depth < 64; ++depth, window = GetParent(window))
    if (DataOf(window)) return window;
  return Window();
}

// Announce works on a copy, so an observer that is replaced here may still be running.
void SetDialogShownObserver(DialogShownObserver observer) {
  std::lock_guard<std::mutex> guard(gObserverLock);
  gShownObserver = std::move(observer);
}

// The pointer leads into the dialog's record and is valid only while the dialog exists.
const DialogTemplate* DialogTemplateOf(Window dialog) {
  const DialogData* d = DataOf(dialog);
  return d ? &d->source : nullptr;
}

LRESULT SendDlgItemMessage(Window dialog, int id, uint32_t message, WPARAM wParam, LPARAM lParam) {
  const Window item = GetDlgItem(dialog, id);
  // A missing control gives 0, the same as a control that answers 0; IsDlgButtonChecked therefore
  // reports a missing button as unchecked.
  return item ? SendMessage(item, message, wParam, lParam) : 0;
}

bool SetDlgItemText(Window dialog, int id, std::string_view text) {
  const Window item = GetDlgItem(dialog, id);
  if (!item) return false;
  // Edits take the path that sends no EN_CHANGE, so a procedure that sets text in answer to
  // EN_CHANGE does not trigger itself.
  if (GetClassName(item) == kEditClass) return SetEditText(item, text);
  SetWindowText(item, text);
  InvalidateRect(item, nullptr, false);
  return true;
}

std::string GetDlgItemText(Window dialog, int id, size_t maxChars) {
  const Window item = GetDlgItem(dialog, id);
  std::string text = item ? GetWindowText(item) : std::string();
  // maxChars counts the terminator of a caller's buffer: 5 cuts "dialog" to "dial". Zero is
  // answered first because maxChars - 1 would wrap to a huge number.
  if (maxChars == 0) return std::string();
  if (text.size() > maxChars - 1) text.resize(maxChars - 1);
  return text;
}

bool CheckDlgButton(Window dialog, int id, int check) {
  const Window item = GetDlgItem(dialog, id);
  if (!item) return false;
  SendMessage(item, BM_SETCHECK, static_cast<WPARAM>(check), 0);
  // True says that the control exists, not that it took the check state.
  return true;
}

int IsDlgButtonChecked(Window dialog, int id) {
  return static_cast<int>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

BitmapHandle CaptureDialogPicture(Window dialog, Point* clientAt) {
  Rect client;
  if (!IsWindow(dialog) || !GetClientRect(dialog, &client)) return BitmapHandle();
  // Everything invalid is painted first, so the picture is what the screen would show.
  PumpMessages();
  UpdateWindow(dialog);
  EnumChildWindows(dialog, [](Window c) {
    UpdateWindow(c);
    return true;
  });
  const int cw = client.right, ch = client.bottom;
  // The frame adds one pixel on each side: a client area of 200 by 100 gives a picture of 202 by
  // 120.
  const int width = cw + 2, height = ch + kDialogPictureCaption + 2;
  BitmapInfoHeader info;
  info.width = width;
  // A negative height asks for a top-down bitmap, so row y of the picture starts at y * stride in
  // the copying below.
  info.height = -height;
  info.bitCount = 32;
  void* bits = nullptr;
  const BitmapHandle picture = CreateDIBSection(DcHandle(), &info, DIB_RGB_COLORS, &bits);
  if (!picture) return BitmapHandle();
  DcHandle dc = CreateCompatibleDC(DcHandle());
  const BitmapHandle old = SelectObject(dc, picture);
  // Everything is filled black first; the caption bar and the client area then leave a one-pixel
  // black frame. Places that no window surface covers stay black.
  dialog_detail::FillColor(dc, Rect{0, 0, width, height}, RgbColor(0, 0, 0));
  const Rect bar{1, 1, width - 1, 1 + kDialogPictureCaption};
  dialog_detail::FillColor(dc, bar, RgbColor(0, 0, 128));
  dialog_detail::DrawTextAt(dc, FontHandle(), bar.left + 4,
                            bar.top + (kDialogPictureCaption - dialog_detail::MeasureText(FontHandle(), "Ag").cy) / 2,
                            GetWindowText(dialog), RgbColor(255, 255, 255));
  // The picture has to be deselected before the DC is deleted, so that it is free for the caller
  // to use.
  SelectObject(dc, old);
  DeleteDC(dc);
  const Point origin{1, 1 + kDialogPictureCaption};
  if (clientAt) *clientAt = origin;
  BitmapDescription to;
  GetBitmapDescription(picture, &to);
  Point dialogOrigin{0, 0};
  ClientToScreen(dialog, &dialogOrigin);
  auto copy = [&](Window w) {
    BitmapDescription from;
    const BitmapHandle surface = GetWindowSurface(w);
    if (!surface || !GetBitmapDescription(surface, &from) || from.bitsPerPixel != 32) return;
    Point at{0, 0};
    ClientToScreen(w, &at);
    // Screen positions give the window's offset in the dialog: a control at (130, 90) in a dialog
    // whose client area starts at (100, 50) lies at (30, 40), and its first pixel lands at (31,
    // 59) in the picture.
    const int ox = at.x - dialogOrigin.x, oy = at.y - dialogOrigin.y;
    for (int y = 0; y < from.height; ++y) {
      const int dy = oy + y;
      // Clips to the client area, so a control reaching past it neither paints over the frame nor
      // writes outside the bitmap.
      if (dy < 0 || dy >= ch) continue;
      // Surfaces stored bottom-up are read from the last row: at height 10, y = 0 reads row 9.
      const int row = from.topDown ? y : from.height - 1 - y;
      for (int x = 0; x < from.width; ++x) {
        const int dx = ox + x;
        if (dx < 0 || dx >= cw) continue;
        std::memcpy(to.bits + static_cast<size_t>(origin.y + dy) * static_cast<size_t>(to.stride) +
                        static_cast<size_t>(origin.x + dx) * 4,
                    from.bits + static_cast<size_t>(row) * static_cast<size_t>(from.stride) + static_cast<size_t>(x) * 4,
                    4);
      }
    }
  };
  // The dialog's own surface goes first, because the controls are copied over it.
  copy(dialog);
  EnumChildWindows(dialog, [&](Window c) {
    if (IsWindowVisible(c) && (static_cast<uint32_t>(GetWindowLong(c, GWL_STYLE)) & WS_CHILD)) copy(c);
    return true;
  });
  return picture;
}

}  // namespace platform
