// "Layer Manager": the layer table of a drawing in a property grid, with room for new layers;
// OK writes every row back into the drawing, Cancel leaves it alone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/engine_host.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/colour_dialogs.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/hosted_grid.h"
#include "engine/dialogs/level_dialogs.h"
#include "engine/dialogs/property_grid.h"
#include "engine/core/view_switches.h"
#include "engine/formats/dwg_document.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

struct LayerManagerState {
  int instance = 0;
  int layers = 0;  // the rows the drawing had when the dialog opened
  HostedGrid hosted;
};
LayerManagerState& State() {
  static LayerManagerState state;
  return state;
}

void Redraw(const LayerManagerState& st) { RedrawHostedGrid(st.hosted); }

// Copies a grid text into a layer's fixed field, cut to the field.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

void Initialize(p::Window dialog, const DialogRequest* request) {
  LayerManagerState& st = State();
  st.instance = request ? request->Instance : 0;
  DwgDocument* drawing = MasterDrawing(st.instance);
  st.layers = drawing ? std::max(drawing->GetLayerCount(), 0) : 0;
  st.hosted.grid = std::make_unique<PropWindow>(st.instance, st.layers + kLayerManagerSpareRows, kLayerManagerColumns);
  st.hosted.grid->SetFixedArea(1, 0);
  static const char* const headers[kLayerManagerColumns] = {"Name       ", "On        ", "Freeze",
                                                            "Locked",      "Color             ", "LineType",
                                                            "LineWeight"};
  for (int c = 0; c < kLayerManagerColumns; ++c) st.hosted.grid->SetTextCell(0, c, headers[c]);
  for (int n = 0; n < st.layers; ++n) {
    DwgLayerInfo info;
    if (drawing->GetLayer(n, &info) == 0) FillLayerRow(n, info);
  }
  HostGrid(dialog, kLayerManagerGrid, st.hosted);
  TranslateDialogTexts(dialog);
}

void Add(LayerManagerState& st) {
  if (!st.hosted.grid) return;
  const int row = st.hosted.grid->GetRowCount();
  // The grid holds the layers and 29 rows more: past them nothing is written.
  if (st.hosted.grid->CheckCell(row, 0) != 0) return;
  DwgLayerInfo info;
  CopyField(info.name, "Untitled");
  CopyField(info.linetype, "CONTINUOUS");
  FillLayerRow(row - 1, info);
  Redraw(st);
  st.hosted.grid->SetCurrentCell(row, 0);
  Redraw(st);
  if (st.hosted.control) p::SetFocus(st.hosted.control);
}

// Writes are what the drawing accepts: a refused one (a name in use, a bad row) is left out.
void WriteBack(LayerManagerState& st) {
  DwgDocument* drawing = MasterDrawing(st.instance);
  if (!drawing || !st.hosted.grid) return;
  for (int n = 0; n < st.layers; ++n) {
    DwgLayerInfo info;
    ReadLayerRow(n, &info);
    drawing->SetLayer(n, &info);
  }
  for (int n = st.layers; n + 1 < st.hosted.grid->GetRowCount(); ++n) {
    DwgLayerInfo info;
    ReadLayerRow(n, &info);
    drawing->AddLayer(info);
  }
}

void Close(p::Window dialog, LayerManagerState& st) {
  UnhostGrid(st.hosted);
  ColorPickerNotifyWindow(st.instance) = p::Window();
  p::Window& slot = ModelessSlotWindow(kSlotLayerManager);
  if (slot == dialog) slot = p::Window();
  p::DestroyWindow(dialog);
}

void Command(p::Window dialog, LayerManagerState& st, int id) {
  switch (id) {
    case kLayerManagerAdd: Add(st); break;
    case p::IDOK:
      WriteBack(st);
      RequestViewUpdate(st.instance, kLevelDialogUpdate);
      if (const InstanceRecord* r = GetInstanceRecord(st.instance); r && r->ViewWindow && p::IsWindow(r->ViewWindow))
        p::InvalidateRect(r->ViewWindow, nullptr, true);
      Close(dialog, st);
      break;
    case p::IDCANCEL: Close(dialog, st); break;
    default: break;
  }
}

}  // namespace

PropWindow* LayerManagerGrid() { return State().hosted.grid.get(); }

void FillLayerRow(int n, const DwgLayerInfo& info) {
  PropWindow* grid = LayerManagerGrid();
  if (!grid) return;
  const int row = n + 1;
  grid->SetTextCell(row, 0, info.name);
  grid->SetChoiceCell(row, 1, "On|Off", info.on == 1 ? 0 : 1);
  grid->SetChoiceCell(row, 2, "Frozen|Thawed", info.frozen ? 0 : 1);
  grid->SetChoiceCell(row, 3, "Locked|Unlocked", info.locked ? 0 : 1);
  grid->SetColorCell(row, 4, std::abs(info.colour));
  grid->SetTextCell(row, 5, info.linetype);
  char weight[16];
  std::snprintf(weight, sizeof weight, "%d", info.line_weight);
  grid->SetTextCell(row, 6, weight);
}

void ReadLayerRow(int n, DwgLayerInfo* info) {
  PropWindow* grid = LayerManagerGrid();
  if (!grid || !info) return;
  const int row = n + 1;
  // Each cell is read into a buffer of the cell's own size, then cut to the layer's field.
  auto text = [&](int column) {
    char buffer[kPropCellTextChars + 1] = {};
    grid->GetCellText(row, column, buffer, sizeof buffer);
    return std::string(buffer);
  };
  CopyField(info->name, text(0).c_str());
  info->on = text(1) == "On" ? 1 : 0;
  info->frozen = text(2) == "Frozen" ? 1 : 0;
  info->locked = text(3) == "Locked" ? 1 : 0;
  info->colour = std::atoi(text(4).c_str());
  CopyField(info->linetype, text(5).c_str());
  info->line_weight = std::atoi(text(6).c_str());
  info->frozen_in_new_viewports = -1;
}

p::LRESULT LayerManagerDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  LayerManagerState& st = State();
  switch (message) {
    case p::WM_INITDIALOG: Initialize(dialog, reinterpret_cast<const DialogRequest*>(lParam)); return 1;
    case p::WM_PAINT:
      // The grid is drawn on its control's own surface, which the dialog's ordinary paint (its
      // face, left to the dialog manager) does not cover.
      Redraw(st);
      return 0;
    case p::WM_LBUTTONDOWN: {
      if (!st.hosted.grid || !st.hosted.control) return 0;
      p::Point at{static_cast<int16_t>(p::LowWord(static_cast<p::WPARAM>(lParam))),
                  static_cast<int16_t>(p::HighWord(static_cast<p::WPARAM>(lParam)))};
      p::ClientToScreen(dialog, &at);
      p::ScreenToClient(st.hosted.control, &at);
      st.hosted.grid->HandleButtonDown(st.hosted.control, at.x, at.y);
      Redraw(st);
      return 1;
    }
    case p::WM_CHAR:
      if (st.hosted.grid) st.hosted.grid->HandleKeyDown(st.hosted.control, static_cast<int>(wParam));
      return 1;
    case kMsgPropColorPicked:
      p::InvalidateRect(p::GetDlgItem(dialog, kLayerManagerDelete), nullptr, true);
      HostSettingsChanged(st.instance);
      return 1;
    case p::WM_COMMAND: Command(dialog, st, p::LowWord(wParam)); return 1;
    case kMsgButtonEnter: Command(dialog, st, static_cast<int>(wParam)); return 1;
    // A road out without OK or Cancel (the instance closing its dialogs) lets the grid go too.
    case p::WM_DESTROY:
      UnhostGrid(st.hosted);
      return 0;
    default: return 0;
  }
}

}  // namespace krt
