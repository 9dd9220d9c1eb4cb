/*
 * Lets the user choose a colour by clicking a cell of a painted grid, in one modal dialog and two
 * modeless pickers. WM_INITDIALOG must come first in each: it stores the instance and measures the
 * grid, and painting and hit testing then work from those stored values. The palette keeps its
 * state apart from the pickers, which share one state and pass their common messages through
 * PickerCommon before their own switch. A picker stores the colour first, then tells the notify
 * window registered for the instance, and closes last. Cancel puts back what was saved at opening,
 * or undoes the palette's inversions.
 */
#include "engine/dialogs/colour_dialogs.h"

#include <cstdio>
#include <map>

#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/grid_pickers.h"
#include "engine/dialogs/precision_input.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

// The By Layer and By Block zones of dialog 131, in client pixels.
constexpr int kZoneTop = 166, kZoneBottom = 179;
constexpr int kByLayerRight = 62, kByBlockLeft = 118;

// Measured once when a dialog opens and kept in its state, so that drawing and hit testing use the
// same cell sizes and origin.
struct GridPlace {
  double cell_width = 0, cell_height = 0;
  int left = 0, top = 0, sample_left = 0, sample_top = 0;
};

GridPlace PlaceGrid(p::Window dialog) {
  GridPlace g;
  GetDlgItemPlacement(dialog, &g.cell_width, &g.cell_height, &g.left, &g.top, &g.sample_left, &g.sample_top, 16,
                      kColorGridItem);
  return g;
}

int Hit(const GridPlace& g, p::LPARAM lParam) {
  return HitTestColorGrid(p::LParamX(lParam), p::LParamY(lParam), g.cell_width, g.cell_height, g.left, g.top);
}

// Paints the dialog's face and its colour grid; the sample follows.
void PaintGrid(p::Window dialog, const GridPlace& g, const InstanceRecord* r) {
  p::PaintStruct ps;
  const p::DcHandle dc = p::BeginPaint(dialog, &ps);
  if (!dc) return;
  p::Rect client;
  p::GetClientRect(dialog, &client);
  const p::BrushHandle face = p::CreateSolidBrush(p::GetSysColor(p::COLOR_BTNFACE));
  // The face goes down before the grid, which it would otherwise cover. The brush is made for each
  // paint and must be deleted once used.
  p::FillRect(dc, client, face);
  p::DeleteObject(face);
  DrawColorTableGrid(dc, r, g.cell_width, g.cell_height, g.left, g.top);
  p::EndPaint(dialog, ps);
}

void ShowCellNumber(p::Window dialog, int id, int cell) {
  // The single space is what a negative cell leaves, so moving off the grid blanks the label; cell
  // 17 gives "Color # 17".
  char text[32] = " ";
  if (cell >= 0) std::snprintf(text, sizeof text, "Color # %d", cell);
  p::SetDlgItemText(dialog, id, text);
}

InstanceRecord* RecordOf(int instance) { return GetInstanceRecord(instance); }
// Null when the instance has no record or the record has no settings; callers test for it.
FileSettings* SettingsOf(int instance) {
  InstanceRecord* r = RecordOf(instance);
  return r ? r->Settings : nullptr;
}

// Inverting is its own reverse: a byte of 200 becomes 55, and a second pass makes it 200 again.
// The palette's Cancel relies on this and keeps no copy of the table.
void InvertTable(FileSettings* s) {
  if (!s) return;
  for (auto& entry : s->ColorTables[kDrawingColors])
    for (uint8_t& byte : entry) byte = static_cast<uint8_t>(255 - byte);
}

// Rebuilds the value from its red, green and blue parts, so that anything else the sample colour
// carries does not reach the stored background.
p::ColorRef PlainRgb(p::ColorRef c) { return p::RgbColor(p::RedOf(c), p::GreenOf(c), p::BlueOf(c)); }

// The state is static and outlives the dialog, so each opening must reset the selection and the
// count. Only whether the count is odd or even matters, because two inversions cancel out.
struct PaletteState {
  int instance = 0;
  int selection = 255;
  int inversions = 0;
  GridPlace grid;
};
PaletteState& Palette() {
  static PaletteState state;
  return state;
}

// One picker is open at a time (they share a slot): its instance, the colour Cancel puts back
// and its grid.
struct PickerState {
  int instance = 0;
  int32_t saved = 0;
  GridPlace grid;
};
PickerState& Picker() {
  static PickerState state;
  return state;
}

// The slot is cleared before the window goes, and only if it is this picker's own. Mouse capture
// is given up only when this dialog holds it.
void ClosePicker(p::Window dialog) {
  p::Window& slot = ModelessSlotWindow(kSlotColorPicker);
  if (slot == dialog) slot = p::Window();
  if (p::GetCapture() == dialog) p::ReleaseCapture();
  p::DestroyWindow(dialog);
}

std::map<int, p::Window>& NotifyWindows() {
  static std::map<int, p::Window> windows;
  return windows;
}
std::map<int, int32_t>& PickedColors() {
  static std::map<int, int32_t> colours;
  return colours;
}

// What both pickers answer alike: paint, the cell under the pointer, and the messages they
// swallow so that they stay up without taking the activation.
bool PickerCommon(p::Window dialog, uint32_t message, p::LPARAM lParam, p::LRESULT* result) {
  PickerState& ps = Picker();
  switch (message) {
    case p::WM_PAINT: PaintGrid(dialog, ps.grid, RecordOf(ps.instance)); *result = 1; return true;
    case p::WM_MOUSEMOVE: ShowCellNumber(dialog, kPickerColorText, Hit(ps.grid, lParam)); *result = 1; return true;
    case p::WM_ACTIVATE:
    case p::WM_USER + 51: *result = 1; return true;
    default: return false;
  }
}

}  // namespace

// Asking for an instance not seen before adds an empty window for it. The reference stays good
// when other instances are added, since std::map does not move its entries.
p::Window& ColorPickerNotifyWindow(int instance) { return NotifyWindows()[instance]; }
int32_t& PickedColor(int instance) { return PickedColors()[instance]; }

p::LRESULT ColorPaletteDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  PaletteState& st = Palette();
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      st.instance = request ? request->Instance : 0;
      st.grid = PlaceGrid(dialog);
      if (FileSettings* s = SettingsOf(st.instance)) {
        if (s->ColorTableLoaded) p::SetDlgItemText(dialog, kPaletteTableNote, LoadResourceString(kColorTableAttachedString));
        // Copied before the first paint so that the grid shows these colours. Inversions then
        // change the drawing table and leave the alternate one as it was.
        if (s->UseAlternateColors) s->ColorTables[kDrawingColors] = s->AlternateColorTable;
      }
      st.selection = 255;
      st.inversions = 0;
      TranslateDialogTexts(dialog);
      return 1;
    }
    case p::WM_PAINT:
      PaintGrid(dialog, st.grid, RecordOf(st.instance));
      // A repaint shows the choice made, which is entry 255 until a click.
      ShowColorSample(st.selection, dialog, RecordOf(st.instance), st.grid.sample_left, st.grid.sample_top);
      return 1;
    case p::WM_MOUSEMOVE: ShowCellNumber(dialog, kPaletteColorText, Hit(st.grid, lParam)); return 1;
    case p::WM_LBUTTONDOWN: {
      const int cell = Hit(st.grid, lParam);
      // A click off the grid keeps the earlier selection and is reported as not handled.
      if (cell < 0) return 0;
      ShowColorSample(cell, dialog, RecordOf(st.instance), st.grid.sample_left, st.grid.sample_top);
      st.selection = cell;
      return 1;
    }
    case p::WM_COMMAND: {
      InstanceRecord* r = RecordOf(st.instance);
      switch (p::LowWord(wParam)) {
        case kPaletteInvert:
          ++st.inversions;
          InvertTable(SettingsOf(st.instance));
          st.selection = 255;
          // No erase is needed, as the paint fills the whole face itself. UpdateWindow then paints
          // at once, which redraws both the inverted grid and the sample for entry 255.
          p::InvalidateRect(dialog, nullptr, false);
          p::UpdateWindow(dialog);
          return 1;
        case kPaletteWhite:
        case kPaletteBlack:
          st.selection = p::LowWord(wParam) == kPaletteWhite ? kSampleWhite : kSampleBlack;
          // The two buttons set the background at once, whereas a click on the grid only changes
          // the selection and waits for OK.
          if (r) r->BackgroundColor = PlainRgb(SampleColor(st.selection, r));
          ShowColorSample(st.selection, dialog, r, st.grid.sample_left, st.grid.sample_top);
          return 1;
        case p::IDOK:
          if (r) r->BackgroundColor = PlainRgb(SampleColor(st.selection, r));
          p::EndDialog(dialog, p::IDOK);
          return 1;
        case p::IDCANCEL:
          // After one or three inversions the table is still inverted and one more pass restores
          // it; after two it is already back.
          if (st.inversions % 2) InvertTable(SettingsOf(st.instance));
          p::EndDialog(dialog, p::IDCANCEL);
          return 1;
        default: return 0;
      }
    }
    default: return 0;
  }
}

p::LRESULT ActiveColorPickerDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  PickerState& ps = Picker();
  p::LRESULT result = 0;
  if (message != p::WM_INITDIALOG && PickerCommon(dialog, message, lParam, &result)) return result;
  switch (message) {
    case p::WM_INITDIALOG: {
      // Here lParam is the instance number itself, not a pointer to a DialogRequest as in the
      // palette.
      ps.instance = static_cast<int>(lParam);
      ps.grid = PlaceGrid(dialog);
      FileSettings* s = SettingsOf(ps.instance);
      ps.saved = s ? s->ActiveColor : 0;
      p::CheckDlgButton(dialog, kPickerByLayer, s && s->DwgColorByLayer ? p::BST_CHECKED : p::BST_UNCHECKED);
      p::CheckDlgButton(dialog, kPickerByBlock, s && s->DwgColorByBlock ? p::BST_CHECKED : p::BST_UNCHECKED);
      const InstanceRecord* r = RecordOf(ps.instance);
      const bool drawing = r && r->MasterKind == kKindDwg;
      p::EnableWindow(p::GetDlgItem(dialog, kPickerByLayer), drawing);
      p::EnableWindow(p::GetDlgItem(dialog, kPickerByBlock), drawing);
      TranslateDialogTexts(dialog);
      return 1;
    }
    case p::WM_LBUTTONDOWN: {
      FileSettings* s = SettingsOf(ps.instance);
      const int x = p::LParamX(lParam), y = p::LParamY(lParam);
      const int cell = Hit(ps.grid, lParam);
      const bool by_layer = p::IsDlgButtonChecked(dialog, kPickerByLayer) == p::BST_CHECKED;
      const bool by_block = p::IsDlgButtonChecked(dialog, kPickerByBlock) == p::BST_CHECKED;
      const bool in_band = y >= kZoneTop && y <= kZoneBottom;
      // The zone is the box clicked and the other is the one to clear. A click at (40, 170) falls
      // on By Layer and one at (150, 170) on By Block; x from 63 to 117 hits neither.
      int zone = 0, other = 0;
      if (in_band && x <= kByLayerRight) zone = kPickerByLayer, other = kPickerByBlock;
      if (in_band && x >= kByBlockLeft) zone = kPickerByBlock, other = kPickerByLayer;
      // A cell becomes the active colour only while both boxes are clear. With a box checked, a
      // grid click outside the zones stores no colour but still notifies and closes.
      if (cell >= 0 && !by_layer && !by_block) {
        if (s) s->ActiveColor = cell;
      } else if (zone) {
        // Checking one box clears the other, so a click cannot leave both set. Clicking a checked
        // box clears it and leaves both off.
        if (p::IsDlgButtonChecked(dialog, zone) == p::BST_CHECKED) {
          p::CheckDlgButton(dialog, zone, p::BST_UNCHECKED);
        } else {
          p::CheckDlgButton(dialog, zone, p::BST_CHECKED);
          p::CheckDlgButton(dialog, other, p::BST_UNCHECKED);
        }
        if (s) {
          s->DwgColorByLayer = p::IsDlgButtonChecked(dialog, kPickerByLayer) == p::BST_CHECKED;
          s->DwgColorByBlock = p::IsDlgButtonChecked(dialog, kPickerByBlock) == p::BST_CHECKED;
        }
        // A zone click keeps the picker open, so the user can go on to choose a cell.
        return 1;
      }
      if (const p::Window notify = ColorPickerNotifyWindow(ps.instance))
        p::SendMessage(notify, kMsgColorPicked, 0, ps.instance);
      ClosePicker(dialog);
      return 1;
    }
    case p::WM_COMMAND:
      if (p::LowWord(wParam) != p::IDCANCEL) return 0;
      // Cancel restores the colour held at opening and sends the notify window nothing.
      if (FileSettings* s = SettingsOf(ps.instance)) s->ActiveColor = ps.saved;
      ClosePicker(dialog);
      return 1;
    default: return 0;
  }
}

p::LRESULT ColorPicker2Dialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  PickerState& ps = Picker();
  p::LRESULT result = 0;
  if (message != p::WM_INITDIALOG && PickerCommon(dialog, message, lParam, &result)) return result;
  switch (message) {
    case p::WM_INITDIALOG:
      ps.instance = static_cast<int>(lParam);
      ps.grid = PlaceGrid(dialog);
      ps.saved = PickedColor(ps.instance);
      TranslateDialogTexts(dialog);
      return 1;
    case p::WM_LBUTTONDOWN:
      // A hit is 0-255 by the grid's rule: nothing else is ever stored.
      if (const int cell = Hit(ps.grid, lParam); cell >= 0) {
        PickedColor(ps.instance) = cell;
        p::Window& notify = ColorPickerNotifyWindow(ps.instance);
        if (notify) {
          // The colour is stored before this call, so the receiver can already read it through
          // PickedColor. The window is then forgotten, and a caller must register it again to hear
          // of another pick.
          p::SendMessage(notify, kMsgColorPicked, 0, cell);
          notify = p::Window();
        }
      }
      // A click that misses the grid also closes the picker, leaving the colour unchanged and the
      // notify window registered.
      ClosePicker(dialog);
      return 1;
    case p::WM_COMMAND:
      if (p::LowWord(wParam) != p::IDCANCEL) return 0;
      PickedColor(ps.instance) = ps.saved;
      ClosePicker(dialog);
      return 1;
    default: return 0;
  }
}

}  // namespace krt
