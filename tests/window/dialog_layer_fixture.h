// A dialog template with one control of every class, and a procedure that records what its
// controls tell it.
#pragma once

#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"

namespace krt::test {

// Supplies a template of standard controls and a dialog procedure that writes what it hears into
// static logs. A test creates a dialog from the two, sends it input, and then counts log entries
// by message, control id and code. The logs outlive the dialogs, so they have to be cleared before
// a test that counts from zero. The ids join the parts: they name the controls in the template and
// come back in the log entries.
enum DialogTestIds {
  kIdEdit = 10, kIdLabel = 11, kIdOk = 1, kIdCancel = 2, kIdCheck = 12, kIdRadio1 = 13, kIdRadio2 = 14,
  kIdRadio3 = 15, kIdGroup = 16, kIdList = 17, kIdCombo = 18, kIdMulti = 19, kIdOwner = 20, kIdTree = 21,
  kIdProgress = 22, kIdFrame = 23, kIdHidden = 24, kIdDisabled = 25
};

inline platform::DialogItem TestItem(const char* cls, uint32_t style, int id, int x, int y, int cx, int cy,
                                     const char* text = "") {
  return platform::MakeDialogItem(cls, style, id, x, y, cx, cy, text);
}

// The order of the items is also the tab order, so adding or moving one with WS_TABSTOP changes
// what the focus tests expect. WS_GROUP on the first and third radio buttons splits them into the
// groups {One, Two} and {Three}.
inline platform::DialogTemplate EveryControlTemplate() {
  using namespace platform;
  constexpr uint32_t V = WS_VISIBLE, T = WS_TABSTOP;
  DialogTemplate t;
  t.name = "EveryControl";
  t.caption = "Every Control";
  t.cx = 300;
  t.cy = 200;
  t.items = {
      TestItem(kEditClass, V | T | ES_AUTOHSCROLL, kIdEdit, 5, 5, 120, 12, "abcdef"),
      TestItem(kStaticClass, V | SS_LEFT, kIdLabel, 130, 5, 60, 10, "Label"),
      TestItem(kButtonClass, V | T | BS_AUTOCHECKBOX, kIdCheck, 5, 22, 60, 10, "Check"),
      TestItem(kButtonClass, V | T | WS_GROUP | BS_AUTORADIOBUTTON, kIdRadio1, 70, 22, 40, 10, "One"),
      TestItem(kButtonClass, V | BS_AUTORADIOBUTTON, kIdRadio2, 110, 22, 40, 10, "Two"),
      TestItem(kButtonClass, V | WS_GROUP | BS_AUTORADIOBUTTON, kIdRadio3, 150, 22, 40, 10, "Three"),
      TestItem(kButtonClass, V | BS_GROUPBOX, kIdGroup, 200, 18, 95, 30, "Group"),
      TestItem(kListBoxClass, V | T | LBS_NOTIFY, kIdList, 5, 38, 80, 50),
      TestItem(kComboBoxClass, V | T | CBS_DROPDOWNLIST, kIdCombo, 90, 38, 80, 60),
      TestItem(kEditClass, V | T | ES_MULTILINE | ES_WANTRETURN, kIdMulti, 175, 52, 120, 36, "one\ntwo\nthree"),
      TestItem(kButtonClass, V | T | BS_OWNERDRAW, kIdOwner, 5, 92, 40, 14),
      TestItem(kTreeViewClass, V | T, kIdTree, 50, 92, 100, 60),
      TestItem(kProgressClass, V, kIdProgress, 155, 92, 100, 10),
      TestItem(kStaticClass, V | SS_BLACKFRAME, kIdFrame, 260, 92, 30, 30),
      TestItem(kStaticClass, SS_LEFT, kIdHidden, 260, 130, 30, 10, "hidden"),
      TestItem(kButtonClass, V | T | WS_DISABLED | BS_PUSHBUTTON, kIdDisabled, 155, 110, 50, 14, "Off"),
      TestItem(kButtonClass, V | T | BS_DEFPUSHBUTTON, kIdOk, 190, 180, 50, 14, "OK"),
      TestItem(kButtonClass, V | T | BS_PUSHBUTTON, kIdCancel, 245, 180, 50, 14, "Cancel"),
  };
  return t;
}

// For a command, id and code are the low and high words of wParam; for a notification they come
// from its header.
struct Heard {
  uint32_t message = 0;
  int id = 0;
  int code = 0;
};

// The static inside an inline function is one object for the whole program, so sources that
// include this header share the log.
inline std::vector<Heard>& HeardLog() {
  static std::vector<Heard> log;
  return log;
}
// The entries are copies that outlast the message. Their hDC is of use just while WM_DRAWITEM is
// being handled, so tests read the other fields.
inline std::vector<platform::DrawItemStruct>& DrawLog() {
  static std::vector<platform::DrawItemStruct> log;
  return log;
}

// Records commands, notifications and owner draws; OK and Cancel end the dialog (a modeless
// one goes).
inline platform::LRESULT RecordingDialogProc(platform::Window w, uint32_t m, platform::WPARAM wp, platform::LPARAM lp) {
  using namespace platform;
  switch (m) {
    // Answering 1 leaves the first focus to the dialog manager.
    case WM_INITDIALOG: return 1;
    case WM_COMMAND:
      HeardLog().push_back(Heard{m, LowWord(wp), HighWord(wp)});
      // The command is logged first, so its record stands although the dialog ends here. The
      // button's id becomes the result of a modal call.
      if (LowWord(wp) == IDOK || LowWord(wp) == IDCANCEL) EndDialog(w, LowWord(wp));
      return 1;
    case WM_NOTIFY: {
      const auto* h = reinterpret_cast<const NotifyHeader*>(lp);
      HeardLog().push_back(Heard{m, static_cast<int>(h->idFrom), h->code});
      return 1;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DrawItemStruct*>(lp);
      DrawLog().push_back(*item);
      const BrushHandle brush = CreateSolidBrush(RgbColor(200, 0, 0));
      FillRect(item->hDC, item->rcItem, brush);
      // A new brush is made for each draw, so it must be released here or repeated painting would
      // pile them up.
      DeleteObject(brush);
      return 1;
    }
  }
  return 0;
}

// All three values must match: a list's LBN_DBLCLK is not counted under LBN_SELCHANGE.
inline int CountHeard(uint32_t message, int id, int code) {
  int n = 0;
  for (const Heard& h : HeardLog()) n += h.message == message && h.id == id && h.code == code;
  return n;
}

}  // namespace krt::test
