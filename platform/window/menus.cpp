// Menus and menu bars, popup tracking, the clipboard and message boxes.
#include <atomic>
#include <algorithm>

#include "platform/window/window_internal.h"

namespace platform {
namespace window_detail {

// Keeps menus as records that refer to each other by handle, and serves the clipboard and message
// boxes from the same locked State. A menu hangs either under one parent or on one window's bar;
// AppendMenu and SetMenu check this, so the recursive destroy meets a sub-menu once, and it
// detaches a bar from its window on the way. A choice from a popup or a bar passes IsChoosable and
// ends as a posted WM_COMMAND, or as a returned id. Responders are copied under the lock and
// called after its release, so they can call back into these functions.
void DestroyMenuLocked(State& s, Menu m) {
  MenuRecord* r = FindMenu(s, m);
  if (!r) return;
  for (const MenuItem& item : r->items)
    if (item.sub) DestroyMenuLocked(s, item.sub);
  if (WindowRecord* w = Find(s, r->barOf); w && w->menuBar == m) w->menuBar = Menu();
  s.menus.Remove(m.raw());
}

namespace {

// Bounds the recursion of FindItem; counting the first menu as depth 0, 65 levels are searched.
constexpr int kMaxMenuDepth = 64;

Menu NewMenu(bool popup) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  auto r = std::make_unique<MenuRecord>();
  r->popup = popup;
  return Menu(s.menus.Add(std::move(r)));
}

// The item by position, or by command id searched through the sub-menus.
MenuItem* FindItem(State& s, Menu m, uint32_t item, uint32_t flags, int depth = 0) {
  MenuRecord* r = FindMenu(s, m);
  if (!r || depth > kMaxMenuDepth) return nullptr;
  // A position is looked up in this menu alone. The returned pointer leads into the items vector,
  // so it holds while the lock is kept and no item is added or removed.
  if (flags & MF_BYPOSITION) return item < r->items.size() ? &r->items[item] : nullptr;
  for (MenuItem& i : r->items) {
    // Popups and separators have no command to match, though a popup's sub-menu is still searched.
    // The walk is depth first, so of duplicate ids the first in menu order wins.
    if (!(i.flags & (MF_POPUP | MF_SEPARATOR)) && i.id == item) return &i;
    if (i.sub)
      if (MenuItem* found = FindItem(s, i.sub, item, flags, depth + 1)) return found;
  }
  return nullptr;
}

bool IsChoosable(State& s, Menu m, uint32_t id) {
  // Zero stands for no choice, so an item with id 0 cannot be chosen.
  if (id == 0) return false;
  MenuItem* i = FindItem(s, m, id, MF_BYCOMMAND);
  return i && !(i->flags & (MF_GRAYED | MF_DISABLED));
}

}  // namespace
}  // namespace window_detail

using namespace window_detail;

Menu CreateMenu() { return NewMenu(false); }
Menu CreatePopupMenu() { return NewMenu(true); }

bool DestroyMenu(Menu menu) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  MenuRecord* r = FindMenu(s, menu);
  if (!r) return false;
  // The parent's entry is removed here and not in DestroyMenuLocked, which is looping over a
  // parent's items when it recurses.
  if (MenuRecord* parent = FindMenu(s, r->parent)) {
    auto& items = parent->items;
    items.erase(std::remove_if(items.begin(), items.end(), [&](const MenuItem& i) { return i.sub == menu; }),
                items.end());
  }
  DestroyMenuLocked(s, menu);
  return true;
}

bool IsMenu(Menu menu) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return FindMenu(s, menu) != nullptr;
}

bool AppendMenu(Menu menu, uint32_t flags, uintptr_t idOrSubmenu, std::string_view text) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  MenuRecord* r = FindMenu(s, menu);
  if (!r) return false;
  MenuItem item;
  item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
  item.text = (flags & MF_SEPARATOR) ? std::string() : std::string(text);
  if (flags & MF_POPUP) {
    Menu sub(static_cast<uint32_t>(idOrSubmenu));
    MenuRecord* sr = FindMenu(s, sub);
    // A sub-menu has one parent, and a menu never contains itself.
    if (!sr || sr->parent || sub == menu || sr->barOf) return false;
    // If A holds B, appending A to B meets A on the way up and fails; a cycle would send
    // DestroyMenuLocked round without end.
    for (Menu up = r->parent; up; up = FindMenu(s, up) ? FindMenu(s, up)->parent : Menu())
      if (up == sub) return false;
    sr->parent = menu;
    item.sub = sub;
  } else {
    item.id = static_cast<uint32_t>(idOrSubmenu);
  }
  r->items.push_back(std::move(item));
  return true;
}

int GetMenuItemCount(Menu menu) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  MenuRecord* r = FindMenu(s, menu);
  return r ? static_cast<int>(r->items.size()) : -1;
}

uint32_t GetMenuItemID(Menu menu, int position) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  MenuRecord* r = FindMenu(s, menu);
  if (!r || position < 0 || static_cast<size_t>(position) >= r->items.size()) return kMenuFailed;
  const MenuItem& i = r->items[static_cast<size_t>(position)];
  // A popup has no id and reports kMenuFailed, like a bad position; a separator reports 0.
  if (i.flags & MF_POPUP) return kMenuFailed;
  return (i.flags & MF_SEPARATOR) ? 0 : i.id;
}

Menu GetSubMenu(Menu menu, int position) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  MenuRecord* r = FindMenu(s, menu);
  if (!r || position < 0 || static_cast<size_t>(position) >= r->items.size()) return Menu();
  return r->items[static_cast<size_t>(position)].sub;
}

uint32_t CheckMenuItem(Menu menu, uint32_t item, uint32_t flags) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  MenuItem* i = FindItem(s, menu, item, flags);
  if (!i) return kMenuFailed;
  uint32_t previous = i->flags & MF_CHECKED;
  // The check bit is replaced and the item's other flags stay; the bits of flags that choose the
  // lookup are masked away.
  i->flags = (i->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

uint32_t EnableMenuItem(Menu menu, uint32_t item, uint32_t flags) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  MenuItem* i = FindItem(s, menu, item, flags);
  if (!i) return kMenuFailed;
  uint32_t previous = i->flags & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together, so flags with neither of them enables the item again.
  i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

uint32_t GetMenuState(Menu menu, uint32_t item, uint32_t flags) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  MenuItem* i = FindItem(s, menu, item, flags);
  return i ? i->flags : kMenuFailed;
}

std::string GetMenuString(Menu menu, uint32_t item, uint32_t flags) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  MenuItem* i = FindItem(s, menu, item, flags);
  return i ? i->text : std::string();
}

bool SetMenu(Window window, Menu menu) {
  Size size;
  bool resized, barShown;
  ShownMenu bar;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* w = Find(s, window);
    if (!w || (w->style & WS_CHILD)) return false;
    MenuRecord* m = FindMenu(s, menu);
    // An empty menu removes the bar. Otherwise it must be live, not a sub-menu, and not on another
    // window; setting this window's own menu again is allowed.
    if (menu && (!m || m->parent || (m->barOf && m->barOf != window))) return false;
    // Comes before barOf is set below, so setting the same menu again does not end with it
    // cleared. The old menu is released, not destroyed.
    if (MenuRecord* old = FindMenu(s, w->menuBar)) old->barOf = Window();
    w->menuBar = menu;
    if (m) m->barOf = window;
    resized = SyncSurfaceLocked(s, *w);
    if (resized) InvalidateLocked(s, *w, nullptr, true);
    // Placed whatever the size did: the row comes or goes, or shows other labels.
    if (s.native) s.native->Place(*w);
    barShown = ShownMenuBarLocked(s, *w, &bar);
    size = w->surfaceSize;
  }
  if (resized) SendMessage(window, WM_SIZE, SIZE_RESTORED, MakeLParam(size.cx, size.cy));
  if (barShown) ReportMenuShown(bar);
  return true;
}

Menu GetMenu(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* w = Find(s, window);
  return w ? w->menuBar : Menu();
}

void SetMenuResponder(MenuResponder responder) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.menuResponder = std::move(responder);
}

uint32_t TrackPopupMenu(Menu menu, uint32_t flags, int x, int y, Window owner) {
  MenuResponder responder;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!FindMenu(s, menu) || !Find(s, owner)) return 0;
    responder = s.menuResponder;
  }
  uint32_t chosen = responder ? responder(menu, Point{x, y}, owner) : 0;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // The lock was free while the responder ran, so the menu may have changed or gone; the choice
    // is checked against what exists now.
    if (!IsChoosable(s, menu, chosen)) chosen = 0;
    // For a chosen id 40, TPM_RETURNCMD returns 40 and posts nothing; without it WM_COMMAND with
    // 40 is posted and 1 returned.
    if (flags & TPM_RETURNCMD) return chosen;
    if (!chosen) return 0;
    PostLocked(s, owner, WM_COMMAND, chosen, 0);
    return 1;
  }
}

bool ChooseMenuBarItem(Window window, uint32_t id) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* w = Find(s, window);
  if (!w || !w->menuBar || !IsChoosable(s, w->menuBar, id)) return false;
  return PostLocked(s, window, WM_COMMAND, id, 0);
}

size_t LiveMenuCount() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.menus.Count();
}

// ---- Clipboard ------------------------------------------------------------------------------

namespace {
// The clipboard is held by the thread that opened it; the owner window may be empty.
bool HoldsClipboard(const State& s) {
  return s.clipboard.open && s.clipboard.ownerThread == CurrentThreadId();
}
}  // namespace

bool OpenClipboard(Window owner) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (owner && !Find(s, owner)) return false;
  // Opens do not nest: a second one fails even on the same thread.
  if (s.clipboard.open) return false;
  s.clipboard.open = true;
  s.clipboard.owner = owner;
  s.clipboard.ownerThread = CurrentThreadId();
  return true;
}

bool CloseClipboard() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!HoldsClipboard(s)) return false;
  s.clipboard.open = false;
  s.clipboard.owner = Window();
  return true;
}

bool EmptyClipboard() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!HoldsClipboard(s)) return false;
  if (s.clipboard.bitmap) DeleteObject(s.clipboard.bitmap);
  s.clipboard.bitmap = BitmapHandle();
  s.clipboard.hasText = false;
  s.clipboard.text.clear();
  return true;
}

bool SetClipboardBitmap(BitmapHandle bitmap) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!HoldsClipboard(s) || !IsValidObject(bitmap) || bitmap.kind() != GdiKind::kBitmap) return false;
  // The same handle set again must not be deleted, as it is stored just below.
  if (s.clipboard.bitmap && !(s.clipboard.bitmap == bitmap)) DeleteObject(s.clipboard.bitmap);
  // From here the clipboard owns the bitmap and deletes it when emptied or given another, so the
  // caller must not.
  s.clipboard.bitmap = bitmap;
  return true;
}

bool SetClipboardText(std::string_view text) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!HoldsClipboard(s)) return false;
  s.clipboard.text = std::string(text);
  // A separate flag lets an empty text count as present.
  s.clipboard.hasText = true;
  return true;
}

bool IsClipboardFormatAvailable(uint32_t format) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (format == CF_BITMAP) return static_cast<bool>(s.clipboard.bitmap);
  if (format == CF_TEXT) return s.clipboard.hasText;
  return false;
}

BitmapHandle GetClipboardBitmap() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // The handle stays the clipboard's; a caller that needs the picture for longer has to copy it.
  return HoldsClipboard(s) ? s.clipboard.bitmap : BitmapHandle();
}

bool GetClipboardText(std::string* out) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!HoldsClipboard(s) || !s.clipboard.hasText || !out) return false;
  *out = s.clipboard.text;
  return true;
}

// ---- Message boxes -----------------------------------------------------------------------------

void SetMessageBoxResponder(MessageBoxResponder responder) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.messageBoxResponder = std::move(responder);
}

int MessageBox(Window owner, std::string_view text, std::string_view caption, uint32_t type) {
  MessageBoxResponder responder;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    responder = s.messageBoxResponder;
  }
  // No responder gives the same 0 as an answer that fits no button.
  if (!responder) return 0;
  int answer = responder(MessageBoxRequest{owner, std::string(text), std::string(caption), type});
  std::vector<int> offered;
  // The mask strips icon and default-button bits. IDYES to an MB_OKCANCEL box is not on offer and
  // becomes 0.
  switch (type & MB_TYPEMASK) {
    case MB_OK: offered = {IDOK}; break;
    case MB_OKCANCEL: offered = {IDOK, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: offered = {IDABORT, IDRETRY, IDIGNORE}; break;
    case MB_YESNOCANCEL: offered = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: offered = {IDYES, IDNO}; break;
    case MB_RETRYCANCEL: offered = {IDRETRY, IDCANCEL}; break;
    default: return 0;
  }
  return std::find(offered.begin(), offered.end(), answer) != offered.end() ? answer : 0;
}

namespace {
// Atomic because MessageBeep and MessageBeepCount do not take the state lock.
std::atomic<uint64_t> g_beeps{0};
}  // namespace

bool MessageBeep(uint32_t) {
  ++g_beeps;
  return true;
}
uint64_t MessageBeepCount() { return g_beeps.load(); }

}  // namespace platform
