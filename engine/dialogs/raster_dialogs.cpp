/*
 * Runs three modeless dialogs for raster attachments: the list of rasters, the instance-wide
 * raster options and the image choice. Each dialog procedure copies the instance and parent window
 * from the request at WM_INITDIALOG into its own static state, which later messages read, so a
 * dialog has room for one open copy at a time. The list leaves attach parameters in the instance
 * record's DialogTexts and then sends the control window a message; detach and scale go by message
 * too. Display and invert flags travel between the check boxes and the raster through an iterator
 * that lives from WM_INITDIALOG to WM_DESTROY. FillRasterFileList rebuilds the list and may be
 * called from outside with no dialog named.
 */
#include "engine/dialogs/raster_dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_file_iterator.h"
#include "engine/core/attached_files.h"
#include "engine/core/element_access.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_services.h"
#include "engine/dialogs/open_file_dialog.h"
#include "engine/dialogs/precision_input.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

constexpr int kUpdate = 128;
constexpr int kRasterSubclassGroup = 1;
constexpr int kAttachTitle = 11127;

// The window the attach and detach requests go to: the instance's view (the control's window),
// else the window that asked for the dialog.
p::Window ControlWindowOf(int instance, p::Window parent) {
  // The record can still hold a handle whose window has been destroyed, hence the IsWindow test
  // before it is used.
  const InstanceRecord* r = GetInstanceRecord(instance);
  if (r && r->ViewWindow && p::IsWindow(r->ViewWindow)) return r->ViewWindow;
  return parent;
}

void UpdateView(int instance, p::Window view) {
  RequestViewUpdate(instance, kUpdate);
  if (view && p::IsWindow(view)) p::InvalidateRect(view, nullptr, true);
}

// The slot is a reference into shared state. It is emptied before DestroyWindow, so code that runs
// during the destruction no longer finds this dialog there, and only if it still names this
// dialog.
void CloseSlot(p::Window dialog, ModelessSlot slot) {
  p::Window& w = ModelessSlotWindow(slot);
  if (w == dialog) w = p::Window();
  p::DestroyWindow(dialog);
}

bool Checked(p::Window dialog, int id) { return p::IsDlgButtonChecked(dialog, id) == p::BST_CHECKED; }
void Check(p::Window dialog, int id, bool on) { p::CheckDlgButton(dialog, id, on ? p::BST_CHECKED : p::BST_UNCHECKED); }

// The description stored in the raster's attachment element, when it has one.
std::string DescriptionOf(const RasterAttachment& a) {
  if (!a.ElementFile || a.HeaderElementPosition < 1) return "";
  int status = 0;
  const uint16_t* e = ReadElementAtWord(a.HeaderElementPosition, a.ElementFile, &status);
  if (!e || status != kReadElement) return "";
  // Words to follow in word 1: an element too short to hold the field has no description.
  const int words = e[1] + 2;
  // The size is compared in bytes, two to a word, and the whole fixed-width field has to lie
  // inside the element before any of it is read.
  if (words * 2 < kRasterDescriptionByte + kRasterDescriptionChars) return "";
  const auto* bytes = reinterpret_cast<const char*>(e) + kRasterDescriptionByte;
  // A description that fills the field has no terminating zero, so the length is bounded by the
  // field's width.
  return std::string(bytes, strnlen(bytes, kRasterDescriptionChars));
}

// The list's words: the request, the instance's iterator (owned here, freed on every way the
// dialog closes) and the row selected until now (-1 none).
struct RasterListState {
  int instance = 0;
  p::Window parent;
  // Held in place, not on the heap: a module let go with the dialog still open leaks nothing.
  std::optional<RasterFileIterator> rasters;
  int selected = -1;
};
// One state serves the whole process, so the WM_INITDIALOG of a new list replaces whatever an
// earlier one left.
RasterListState& RasterList() {
  static RasterListState state;
  return state;
}

int ListSelection(p::Window dialog) {
  return static_cast<int>(p::SendDlgItemMessage(dialog, kRasterList, p::LB_GETCURSEL, 0, 0));
}

// The selected raster's display and invert flags into the two boxes.
void ShowFlags(p::Window dialog, RasterFileIterator& it, int row) {
  // Select returns 0 on success, and the getters below speak for the raster selected last; a row
  // of -1 leaves the boxes as they are.
  if (row < 0 || it.Select(row) != 0) return;
  Check(dialog, kRasterDisplay, it.GetOnOff() != 0);
  Check(dialog, kRasterInvert, it.GetInvert() != 0);
}

// The reverse of ShowFlags. The row is passed in because on a selection change it is the row being
// left, not the one the list now shows.
void StoreFlags(p::Window dialog, RasterFileIterator& it, int row) {
  if (row < 0 || it.Select(row) != 0) return;
  it.SetOnOff(Checked(dialog, kRasterDisplay) ? 1 : 0);
  it.SetInvert(Checked(dialog, kRasterInvert) ? 1 : 0);
}

// Bytes 0-2 of the exchange area's first slot and the file name in its second, then the request.
void RequestAttach(p::Window dialog, RasterListState& st, int command) {
  InstanceRecord* r = GetInstanceRecord(st.instance);
  if (!r) return;
  auto& exchange = r->DialogTexts;
  exchange[0][0] = Checked(dialog, kRasterAllowShear) ? 1 : 0;
  exchange[0][1] = Checked(dialog, kRasterDefinePlacement) ? 1 : 0;
  // Both attach ids are above 127 (209 and 210), so where char is signed this byte reads back
  // negative unless it is taken as unsigned.
  exchange[0][2] = static_cast<char>(command & 0xFF);
  const std::string name = p::GetDlgItemText(dialog, kRasterFileName, kDialogTextChars);
  // A name longer than the slot is cut to fit and still ends in a zero.
  std::snprintf(exchange[1].data(), exchange[1].size(), "%s", name.c_str());
  // SendMessage returns only after the receiver has handled the message, so the slots must be
  // filled before this call. With no row selected, wParam carries -1 converted to an unsigned
  // value.
  p::SendMessage(ControlWindowOf(st.instance, st.parent),
                 command == kRasterAttach ? kMsgRasterAttach : kMsgRasterAttachSession,
                 static_cast<p::WPARAM>(st.selected), st.instance);
}

// Serves both WM_COMMAND and kMsgButtonEnter. Attach, detach, shear and scale return from the
// switch; the other ids go on to the list, OK, Apply and Cancel handling below it.
void RasterCommand(p::Window dialog, RasterListState& st, int id, int code) {
  InstanceRecord* r = GetInstanceRecord(st.instance);
  const p::Window control = ControlWindowOf(st.instance, st.parent);
  switch (id) {
    case kRasterFileAssist: {
      std::string chosen;
      if (ChooseFileWithPlugins(dialog, LoadResourceString(kAttachTitle), &chosen, kRasterFileFilter,
                                nullptr) == kOpenChosen)
        p::SetDlgItemText(dialog, kRasterFileName, chosen);
      break;
    }
    case kRasterAttach:
    case kRasterAttachSession:
      st.selected = ListSelection(dialog);
      RequestAttach(dialog, st, id);
      return;
    case kRasterDetach:
    case kRasterDetachSession:
      st.selected = ListSelection(dialog);
      p::SendMessage(control, id == kRasterDetach ? kMsgRasterDetach : kMsgRasterDetachSession,
                     static_cast<p::WPARAM>(st.selected), st.instance);
      // The refill puts the selection back on the first row, so st.selected does not keep pointing
      // at the raster that was detached.
      FillRasterFileList(st.instance, dialog);
      UpdateView(st.instance, st.parent);
      return;
    case kRasterAllowShear:
      // This is the same byte that brought the edit-mode flag in, so WM_INITDIALOG has to read the
      // flag before any command can overwrite it.
      if (r) r->DialogTexts[0][0] = Checked(dialog, kRasterAllowShear) ? 1 : 0;
      return;
    case kRasterScale:
      if (r) r->DialogTexts[0][0] = Checked(dialog, kRasterAllowShear) ? 1 : 0;
      st.selected = ListSelection(dialog);
      // Scale counts rasters from 1 while attach and detach pass the row from 0: row 2 goes out as
      // 3, and no selection as 0.
      p::SendMessage(control, kMsgRasterScale, static_cast<p::WPARAM>(st.selected + 1), st.instance);
      return;
    default: break;
  }
  if (id == kRasterList && st.rasters) {
    // A new selection takes the boxes into the raster selected until then; a double click
    // only shows the flags of the one under it.
    if (code == p::LBN_SELCHANGE) StoreFlags(dialog, *st.rasters, st.selected);
    if (code == p::LBN_SELCHANGE || code == p::LBN_DBLCLK) {
      // Updated only after StoreFlags has used the old value; the other way round, the boxes would
      // be written into the newly selected raster.
      st.selected = ListSelection(dialog);
      ShowFlags(dialog, *st.rasters, st.selected);
    }
  }
  // The two instance-wide options are written together with the row's flags, so with nothing
  // selected OK only closes the dialog.
  const int row = ListSelection(dialog);
  if (row >= 0 && st.rasters && (id == kRasterOk || id == kRasterApply)) {
    SetDisplayOption(st.instance, kOptionRasterOn, Checked(dialog, kRasterFilesOn) ? 1 : 0);
    SetDisplayOption(st.instance, kOptionRasterFirst, Checked(dialog, kRasterFilesFirst) ? 1 : 0);
    StoreFlags(dialog, *st.rasters, row);
    if (id == kRasterApply) UpdateView(st.instance, st.parent);
  }
  if (id == kRasterOk || id == p::IDCANCEL) {
    // Done while the controls still exist, before CloseSlot destroys the dialog and its children.
    RestoreSubclassedControls(kRasterSubclassGroup);
    CloseSlot(dialog, kSlotRasterDisplay);
  }
}

}  // namespace

void FillRasterFileList(int instance, p::Window dialog) {
  // Rebuilds the whole list, the count text and the button states, then selects the first row. It
  // does nothing when no live dialog can be found.
  InstanceRecord* r = GetInstanceRecord(instance);
  // The attach and the placement tool name no dialog: the open list registered itself.
  if (!dialog && r && r->DialogWindow && p::IsWindow(r->DialogWindow) &&
      r->DialogWindow == ModelessSlotWindow(kSlotRasterDisplay))
    dialog = r->DialogWindow;
  if (!dialog || !p::IsWindow(dialog)) return;
  const p::Window list = p::GetDlgItem(dialog, kRasterList);
  p::SendMessage(list, p::LB_SETHORIZONTALEXTENT, kRasterListExtent, 0);
  p::SendMessage(list, p::LB_RESETCONTENT, 0, 0);
  // A separate iterator counts afresh, so the fill does not depend on the dialog's own iterator or
  // disturb which raster that one has selected.
  RasterFileIterator it(instance);
  const int count = it.Recount();
  for (int n = 0; n < count; ++n) {
    if (it.Select(n) != 0 || !it.SelectedRaster()) continue;
    std::string line = it.SelectedRaster()->FileName;
    line += "   ";
    line += DescriptionOf(*it.SelectedRaster()).substr(0, 256);
    p::SendMessage(list, p::LB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(line.c_str()));
  }
  char text[64];
  if (count == 0)
    std::snprintf(text, sizeof text, "No Raster files attached");
  else if (count == 1)
    std::snprintf(text, sizeof text, "1 Raster File");
  else
    std::snprintf(text, sizeof text, "%d Raster Files", count);
  p::SetDlgItemText(dialog, kRasterCount, text);
  p::EnableWindow(p::GetDlgItem(dialog, kRasterScale), count > 0);
  p::EnableWindow(p::GetDlgItem(dialog, kRasterDetach), count > 0);
  if (count == 0) return;
  // LB_SETCURSEL sends the dialog no LBN_SELCHANGE, so the first raster's flags are put into the
  // boxes by hand below.
  p::SendMessage(list, p::LB_SETCURSEL, 0, 0);
  if (it.Select(0) == 0) {
    Check(dialog, kRasterDisplay, it.GetOnOff() != 0);
    Check(dialog, kRasterInvert, it.GetInvert() != 0);
  }
  // Keeps the remembered row in step with the selection just made, so the next selection change
  // stores the boxes into raster 0. Another dialog's fill leaves the state alone.
  if (dialog == ModelessSlotWindow(kSlotRasterDisplay) || (r && dialog == r->DialogWindow)) RasterList().selected = 0;
}

p::LRESULT RasterDisplayDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  RasterListState& st = RasterList();
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      st.instance = request ? request->Instance : 0;
      st.parent = request ? request->Parent : p::Window();
      // emplace destroys an iterator left from before, then builds one for the new instance.
      st.rasters.emplace(st.instance);
      st.selected = -1;
      InstanceRecord* r = GetInstanceRecord(st.instance);
      Check(dialog, kRasterFilesOn, GetDisplayOption(st.instance, kOptionRasterOn) == 1);
      Check(dialog, kRasterFilesFirst, GetDisplayOption(st.instance, kOptionRasterFirst) == 1);
      Check(dialog, kRasterDefinePlacement, true);
      Check(dialog, kRasterAllowShear, false);
      // Registered before the fill, which compares the dialog with this field or the slot before
      // recording row 0 as selected. The slot may not be set yet while WM_INITDIALOG runs.
      if (r) r->DialogWindow = dialog;
      // Comes before the viewer check because the fill enables Detach whenever there are rasters,
      // and the check then disables it.
      FillRasterFileList(st.instance, dialog);
      // Exchange byte 0 carries the edit-mode flag in: a viewer attaches and detaches for the
      // session only.
      if (!r || r->DialogTexts[0][0] == 0) {
        p::EnableWindow(p::GetDlgItem(dialog, kRasterAttach), false);
        p::EnableWindow(p::GetDlgItem(dialog, kRasterDetach), false);
      }
      TranslateDialogTexts(dialog);
      SubclassEditsAndButtons(dialog, kRasterSubclassGroup);
      return 1;
    }
    case p::WM_COMMAND:
      RasterCommand(dialog, st, p::LowWord(wParam), p::HighWord(wParam));
      return 1;
    // This message carries the control id alone in wParam, so it passes 0 as the notification
    // code, which is neither LBN_SELCHANGE nor LBN_DBLCLK.
    case kMsgButtonEnter:
      RasterCommand(dialog, st, static_cast<int>(wParam), 0);
      return 1;
    case kMsgRasterRefresh:
      if (wParam != kRasterRefill) return 0;
      UpdateView(st.instance, st.parent);
      FillRasterFileList(st.instance, dialog);
      return 1;
    // Every road out (OK, Cancel, the instance closing its dialogs) lets the iterator go.
    case p::WM_DESTROY: {
      st.rasters.reset();
      st.selected = -1;
      InstanceRecord* r = GetInstanceRecord(st.instance);
      // Cleared only if the record still names this dialog, so a window registered since then is
      // kept.
      if (r && r->DialogWindow == dialog) r->DialogWindow = p::Window();
      return 0;
    }
    default: return 0;
  }
}

// ---- Raster options --------------------------------------------------------------------------

double RasterAngleOfText(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  // strtod stops at the first character that is not part of a number, so "45deg" gives 45, while
  // "abc" leaves end at the start and gives 0.
  const double v = std::strtod(text, &end);
  if (end == text) return 0;
  // Out-of-range values become 0 and are not wrapped: 400 gives 0, not 40. A NaN fails both
  // comparisons and also gives 0.
  return v >= 0 && v <= 360 ? v : 0;
}

namespace {

struct RasterOptionsState {
  int instance = 0;
  p::Window parent;
};
RasterOptionsState& RasterOptions() {
  static RasterOptionsState state;
  return state;
}

// Display option n belongs to the box at index n - 1, so the order here ties each box to its
// option number.
constexpr int kOptionBoxes[] = {kRotate90, kMirrorVertical, kMirrorHorizontal, kRotateByAngle, kRasterInvertOption};

}  // namespace

p::LRESULT RasterRotDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  RasterOptionsState& st = RasterOptions();
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      st.instance = request ? request->Instance : 0;
      st.parent = request ? request->Parent : p::Window();
      // Option 4, rotation by angle, is left out: its box starts clear and the angle field
      // disabled, so the two agree whatever was applied before.
      for (int option : {1, 2, 3, 5}) Check(dialog, kOptionBoxes[option - 1], GetDisplayOption(st.instance, option) == 1);
      Check(dialog, kRotateByAngle, false);
      p::EnableWindow(p::GetDlgItem(dialog, kRotateAngle), false);
      TranslateDialogTexts(dialog);
      return 1;
    }
    case p::WM_COMMAND:
      switch (p::LowWord(wParam)) {
        case kRotateByAngle: {
          // The angle field and the 90-degree box are enabled in turn, so the user can change only
          // one of the two at a time.
          const bool by_angle = Checked(dialog, kRotateByAngle);
          p::EnableWindow(p::GetDlgItem(dialog, kRotateAngle), by_angle);
          p::EnableWindow(p::GetDlgItem(dialog, kRotate90), !by_angle);
          return 1;
        }
        case kRasterOptionsApply: {
          // Read into a buffer of 15: at most 14 characters and the end.
          char text[kRotateAngleChars + 1] = {};
          const std::string typed = p::GetDlgItemText(dialog, kRotateAngle, sizeof text);
          std::snprintf(text, sizeof text, "%s", typed.c_str());
          // Stored whether or not rotation by angle is checked; option 4, written just below,
          // records that choice. It precedes UpdateView so that the repaint finds the new angle.
          if (InstanceRecord* r = GetInstanceRecord(st.instance)) r->RasterRotateAngle = RasterAngleOfText(text);
          for (int option = 1; option <= 5; ++option)
            SetDisplayOption(st.instance, option, Checked(dialog, kOptionBoxes[option - 1]) ? 1 : 0);
          UpdateView(st.instance, st.parent);
          return 1;
        }
        case p::IDCANCEL: CloseSlot(dialog, kSlotRasterRotation); return 1;
        default: return 0;
      }
    default: return 0;
  }
}

// ---- Image select ----------------------------------------------------------------------------

namespace {

struct ImageSelectState {
  int instance = 0;
  p::Window parent;
};
ImageSelectState& ImageSelect() {
  static ImageSelectState state;
  return state;
}

// Looked up afresh on each use, since the document can change while the modeless dialog stays
// open; null when there is no record, no attached files or no raster.
RasterAttachment* DocumentRaster(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r && r->AttachedFiles ? r->AttachedFiles->Raster : nullptr;
}

}  // namespace

p::LRESULT ImageSelectDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  ImageSelectState& st = ImageSelect();
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      st.instance = request ? request->Instance : 0;
      st.parent = request ? request->Parent : p::Window();
      TranslateDialogTexts(dialog);
      RasterAttachment* raster = DocumentRaster(st.instance);
      // With no raster the list stays empty, and a later pick ends at the row test because
      // LB_GETCURSEL gives -1.
      if (!raster) return 1;
      char text[64];
      std::snprintf(text, sizeof text, "%ld # of images", static_cast<long>(raster->ImageCount));
      p::SetDlgItemText(dialog, kImageCount, text);
      for (int n = 1; n <= raster->ImageCount; ++n) {
        std::snprintf(text, sizeof text, "image %d", n);
        p::SendDlgItemMessage(dialog, kImageList, p::LB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(text));
      }
      p::SendDlgItemMessage(dialog, kImageList, p::LB_SETCURSEL, static_cast<p::WPARAM>(raster->CurrentImage), 0);
      return 1;
    }
    case p::WM_COMMAND: {
      const int id = p::LowWord(wParam);
      // A double click in the list and the attach button do the same. The notification code is
      // checked for the list only, so a single click there merely moves the selection.
      const bool pick = (id == kImageList && p::HighWord(wParam) == p::LBN_DBLCLK) || id == kImageAttach;
      if (pick) {
        const int row = static_cast<int>(p::SendDlgItemMessage(dialog, kImageList, p::LB_GETCURSEL, 0, 0));
        RasterAttachment* raster = DocumentRaster(st.instance);
        if (row < 0 || !raster) return 1;
        // Shown from 1, stored from 0.
        raster->ImageNumber = row;
        UpdateView(st.instance, st.parent);
        return 1;
      }
      if (id == p::IDCANCEL) {
        CloseSlot(dialog, kSlotImageSelect);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

}  // namespace krt
