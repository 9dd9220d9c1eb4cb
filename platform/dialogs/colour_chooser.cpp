// The common colour chooser: a responder answers it, else a drawn dialog of the basic colours
// (the caller's colour framed) that the user or a host's script answers.
#include <mutex>

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/drawing.h"

namespace platform {

namespace {

// Guards gColourResponder alone; gOpen and gChosen are read and written without it.
std::mutex gColourLock;
ChooseColorResponder gColourResponder;

// Swatch i is the control with id kFirstSwatch + i, so ids 100 to 115; drawing and clicking both
// turn the id back into an index of kBasic.
constexpr int kFirstSwatch = 100, kSwatches = 16, kSwatchColumns = 8;
constexpr ColorRef kBasic[kSwatches] = {
    RgbColor(0, 0, 0),     RgbColor(128, 0, 0),   RgbColor(0, 128, 0),   RgbColor(128, 128, 0),
    RgbColor(0, 0, 128),   RgbColor(128, 0, 128), RgbColor(0, 128, 128), RgbColor(192, 192, 192),
    RgbColor(128, 128, 128), RgbColor(255, 0, 0), RgbColor(0, 255, 0),   RgbColor(255, 255, 0),
    RgbColor(0, 0, 255),   RgbColor(255, 0, 255), RgbColor(0, 255, 255), RgbColor(255, 255, 255)};

// The one chooser open at a time (it is modal on the UI thread).
ChooseColorRequest* gOpen = nullptr;
// The pending choice: it reaches the caller's request only when the dialog ends with IDOK.
ColorRef gChosen = 0;

LRESULT ChooserProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_INITDIALOG: return 1;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DrawItemStruct*>(lp);
      // Ids outside the swatches go unhandled: 99 gives -1 and 116 gives 16.
      const int index = static_cast<int>(item->CtlID) - kFirstSwatch;
      if (index < 0 || index >= kSwatches) return 0;
      dialog_detail::FillColor(item->hDC, item->rcItem, kBasic[index]);
      // Matched by value, so a caller's colour that is not among the basic ones frames no swatch,
      // yet OK hands it back unchanged.
      const bool chosen = kBasic[index] == gChosen;
      dialog_detail::FrameColor(item->hDC, item->rcItem, chosen ? RgbColor(0, 0, 0) : GetSysColor(COLOR_BTNSHADOW));
      if (chosen || (item->itemState & ODS_FOCUS))
        dialog_detail::FrameColor(item->hDC, dialog_detail::Inset(item->rcItem, 1), RgbColor(255, 255, 255));
      return 1;
    }
    case WM_COMMAND: {
      const int id = LowWord(wp);
      if (id >= kFirstSwatch && id < kFirstSwatch + kSwatches) {
        gChosen = kBasic[id - kFirstSwatch];
        // The old choice must lose its frame as the new one gains it, so the children are all
        // repainted.
        EnumChildWindows(w, [](Window c) {
          InvalidateRect(c, nullptr, false);
          return true;
        });
        return 1;
      }
      if (id == IDOK || id == IDCANCEL) {
        EndDialog(w, id);
        return 1;
      }
      return 0;
    }
  }
  return 0;
}

DialogTemplate ChooserTemplate() {
  DialogTemplate t;
  t.name = "ChooseColor";
  t.caption = "Color";
  t.cx = 8 + kSwatchColumns * 18;
  t.cy = 8 + 2 * 18 + 22;
  for (int i = 0; i < kSwatches; ++i) {
    DialogItem item;
    item.className = kButtonClass;
    item.style = WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
    item.id = kFirstSwatch + i;
    // Swatch 9 falls in column 1 of row 1, at x = 22 and y = 22; the step of 18 leaves a gap of 2.
    item.x = 4 + (i % kSwatchColumns) * 18;
    item.y = 4 + (i / kSwatchColumns) * 18;
    item.cx = item.cy = 16;
    t.items.push_back(item);
  }
  // Reads t.cy for the row of buttons, so the dialog's size must be set before this is called.
  auto button = [&](int id, const char* text, int x, uint32_t kind) {
    DialogItem item;
    item.className = kButtonClass;
    item.style = WS_VISIBLE | WS_TABSTOP | kind;
    item.id = id;
    item.text = text;
    item.x = x;
    item.y = t.cy - 18;
    item.cx = 50;
    item.cy = 14;
    t.items.push_back(item);
  };
  button(IDOK, "OK", t.cx - 108, BS_DEFPUSHBUTTON);
  button(IDCANCEL, "Cancel", t.cx - 54, BS_PUSHBUTTON);
  return t;
}

}  // namespace

void SetChooseColorResponder(ChooseColorResponder responder) {
  std::lock_guard<std::mutex> guard(gColourLock);
  gColourResponder = std::move(responder);
}

bool ChooseColor(ChooseColorRequest* request) {
  if (!request || gOpen) return false;
  ChooseColorResponder responder;
  {
    // Copied under the lock but called outside it, so a responder may itself call
    // SetChooseColorResponder without deadlock.
    std::lock_guard<std::mutex> guard(gColourLock);
    responder = gColourResponder;
  }
  if (responder) return responder(request);
  gOpen = request;
  // Set before the dialog opens, since the first WM_DRAWITEM already compares against it.
  gChosen = request->color;
  const int result = DialogBoxIndirectParam(request->owner, ChooserTemplate(), ChooserProc, 0);
  gOpen = nullptr;
  // On any other result the caller's colour stays as it was.
  if (result != IDOK) return false;
  request->color = gChosen;
  return true;
}

}  // namespace platform
