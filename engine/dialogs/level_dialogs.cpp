/*
 * Runs the dialogs that show and switch what a view displays: a grid of levels, a grid of levels
 * in use, boxes for element types, and a tree of drawing layers or V8 levels. Each keeps its
 * instance and view in a static record filled by WM_INITDIALOG, which has to come first. Both
 * grids fill and draw the one array behind LevelGridState(). The level grid and the type boxes
 * reach the file only on Apply, whereas a double click in the tree takes effect at once. Changes
 * made to the file end in UpdateView.
 */
#include "engine/dialogs/level_dialogs.h"

#include <string>

#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/grid_pickers.h"
#include "engine/dialogs/precision_input.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/v8_file.h"
#include "resources/module_resources.h"

namespace krt {

namespace p = platform;

namespace {

// The grid dialogs' words: the request's instance and view window and the grid.
struct LevelsState {
  // The grid member holds the measured cell sizes and the drag in progress. The cells' on and off
  // states are not here but in LevelGridState().
  int instance = 0;
  p::Window view;
  LevelGridDrag grid;
};
LevelsState& Levels() {
  static LevelsState state;
  return state;
}
// A record apart from Levels(), so that opening this dialog does not replace the instance, view
// and grid placement of the other.
LevelsState& LevelsUsed() {
  static LevelsState state;
  return state;
}

// Copies what is needed, so the request may go once the init message is done. Without a request
// the view is empty, and UpdateView then repaints no window.
void TakeRequest(LevelsState& st, p::LPARAM lParam) {
  const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
  st.instance = request ? request->Instance : 0;
  st.view = request ? request->Parent : p::Window();
}

// What a switch of these dialogs ends with: the view asked for a redraw and its window repainted.
void UpdateView(int instance, p::Window view) {
  RequestViewUpdate(instance, kLevelDialogUpdate);
  // The dialogs are modeless, so the view may have been closed since the request was taken.
  if (view && p::IsWindow(view)) p::InvalidateRect(view, nullptr, true);
}

void CloseModeless(p::Window dialog, ModelessSlot slot) {
  p::Window& w = ModelessSlotWindow(slot);
  if (w == dialog) w = p::Window();
  // Closing in the middle of a drag would otherwise leave the mouse captured by a window about to
  // be destroyed.
  if (p::GetCapture() == dialog) p::ReleaseCapture();
  p::DestroyWindow(dialog);
}

// A press toggles the cell under it; while the button stays down every cell newly entered
// toggles once, so that a drag across a row switches each of its levels one time.
void ToggleUnderPointer(p::Window dialog, LevelGridDrag& g, p::LPARAM lParam) {
  const int cell = HitTestLevelGrid(p::LParamX(lParam), p::LParamY(lParam), g.cell_width, g.cell_height, g.left,
                                    g.top);
  // A result below 1 is no cell of the grid. Only the last cell is remembered: a drag over 5, 6
  // and 5 again toggles 5 twice and leaves it as it was, while leaving 5 for empty ground and
  // coming back toggles it once.
  if (cell < 1 || cell == g.last_cell) return;
  ToggleLevelCell(dialog, cell, g.cell_width, g.cell_height, g.left, g.top);
  g.last_cell = cell;
}

}  // namespace

// Measures the grid from its placeholder control. The dialogs do this once on opening, and hit
// testing and drawing then share the same numbers, so a click lands on the cell that was drawn
// there.
LevelGridDrag PlaceLevelGrid(p::Window dialog) {
  LevelGridDrag g;
  GetDlgItemPlacement(dialog, &g.cell_width, &g.cell_height, &g.left, &g.top, nullptr, nullptr, 8, kLevelGridItem);
  return g;
}

bool LevelGridMouse(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam, LevelGridDrag& g) {
  switch (message) {
    case p::WM_LBUTTONDOWN:
      g.dragging = true;
      // Forgets the cell of the previous press, so that pressing the same cell again toggles it
      // back.
      g.last_cell = -1;
      // With the capture the release arrives even when the pointer has left the dialog; without it
      // the drag would seem to go on.
      p::SetCapture(dialog);
      ToggleUnderPointer(dialog, g, lParam);
      return true;
    case p::WM_MOUSEMOVE:
      // The button is checked as well as the flag, so a move without the button toggles nothing
      // even if the release never arrived.
      if (g.dragging && (wParam & p::MK_LBUTTON)) ToggleUnderPointer(dialog, g, lParam);
      return true;
    case p::WM_LBUTTONUP:
      g.dragging = false;
      g.last_cell = -1;
      if (p::GetCapture() == dialog) p::ReleaseCapture();
      return true;
    default: return false;
  }
}

void PaintLevelGrid(p::Window dialog, const LevelGridDrag& g) {
  p::PaintStruct ps;
  const p::DcHandle dc = p::BeginPaint(dialog, &ps);
  if (!dc) return;
  p::Rect client;
  p::GetClientRect(dialog, &client);
  const p::BrushHandle face = p::CreateSolidBrush(p::GetSysColor(p::COLOR_BTNFACE));
  // The whole client area is filled first, because callers invalidate without erasing and count on
  // this for the background.
  p::FillRect(dc, client, face);
  p::DeleteObject(face);
  DrawLevelGrid(dc, LevelGridState(), g.cell_width, g.cell_height, g.left, g.top);
  p::EndPaint(dialog, ps);
}

// Draws the cells straight away, outside WM_PAINT, and leaves the ground around them as it is.
void RedrawLevelGrid(p::Window dialog, const LevelGridDrag& g) {
  const p::DcHandle dc = p::GetDC(dialog);
  if (!dc) return;
  DrawLevelGrid(dc, LevelGridState(), g.cell_width, g.cell_height, g.left, g.top);
  p::ReleaseDC(dialog, dc);
}

p::LRESULT LevelsDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  LevelsState& st = Levels();
  switch (message) {
    case p::WM_INITDIALOG: {
      TakeRequest(st, lParam);
      // Needed before the first paint or click, both of which read the placement.
      st.grid = PlaceLevelGrid(dialog);
      // Level 64 (entry 0) is never shown: the grid holds 1-63.
      for (int level = 1; level < 64; ++level)
        LevelGridState()[static_cast<size_t>(level)] = GetLevelDisplay(st.instance, level) == 1 ? 1 : 0;
      TranslateDialogTexts(dialog);
      return 1;
    }
    case p::WM_PAINT: PaintLevelGrid(dialog, st.grid); return 1;
    case p::WM_LBUTTONDOWN:
    case p::WM_MOUSEMOVE:
    case p::WM_LBUTTONUP: return LevelGridMouse(dialog, message, wParam, lParam, st.grid) ? 1 : 0;
    case p::WM_COMMAND:
      switch (p::LowWord(wParam)) {
        case kLevelsAllOn:
        case kLevelsAllOff: {
          // Both buttons change just the array behind the grid. The file keeps its levels until
          // Apply.
          const int state = p::LowWord(wParam) == kLevelsAllOn ? 1 : 0;
          for (int level = 1; level < 64; ++level) LevelGridState()[static_cast<size_t>(level)] = state;
          // No erase is asked for, as PaintLevelGrid fills the background itself; UpdateWindow
          // then paints at once instead of waiting for the queue.
          p::InvalidateRect(dialog, nullptr, false);
          p::UpdateWindow(dialog);
          return 1;
        }
        case kLevelsApply:
          // Writes all 63 levels, changed or not, and leaves level 64 alone because the grid
          // cannot show it. The view is updated once after the loop, not for each level.
          for (int level = 1; level < 64; ++level)
            SetLevelDisplay(st.instance, level, LevelGridState()[static_cast<size_t>(level)] == 1 ? 1 : 0);
          UpdateView(st.instance, st.view);
          return 1;
        // Toggles not yet applied are dropped here, since nothing else carries them to the file.
        case kLevelsClose:
        case p::IDCANCEL: CloseModeless(dialog, kSlotLevels); return 1;
        default: return 0;
      }
    default: return 0;
  }
}

// Shows only: the grid takes no clicks.
p::LRESULT LevelsUsedDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  LevelsState& st = LevelsUsed();
  switch (message) {
    case p::WM_INITDIALOG:
      TakeRequest(st, lParam);
      st.grid = PlaceLevelGrid(dialog);
      // Any answer other than 1 is shown as not in use.
      for (int level = 1; level < 64; ++level)
        LevelGridState()[static_cast<size_t>(level)] = GetLevelUsed(st.instance, level) == 1 ? 1 : 0;
      TranslateDialogTexts(dialog);
      return 1;
    case p::WM_PAINT: PaintLevelGrid(dialog, st.grid); return 1;
    case p::WM_COMMAND:
      if (p::LowWord(wParam) == p::IDOK || p::LowWord(wParam) == p::IDCANCEL) {
        // This dialog ends through EndDialog, as a modal one does, so it has no slot to empty.
        // Either button gives the same result.
        p::EndDialog(dialog, p::IDOK);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

// ---- Element types ---------------------------------------------------------------------------

namespace {

struct ElementTypesState {
  int instance = 0;
  p::Window view;
};
ElementTypesState& ElementTypes() {
  static ElementTypesState state;
  return state;
}

}  // namespace

p::LRESULT ElementTypesDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  ElementTypesState& st = ElementTypes();
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      st.instance = request ? request->Instance : 0;
      st.view = request ? request->Parent : p::Window();
      // A box can stand for several types, but its first type alone decides whether it opens
      // checked. If the first is on and the others are off, Apply with no click in between turns
      // them all on.
      for (const ElementTypeBox& box : kElementTypeBoxes)
        p::CheckDlgButton(dialog, box.control,
                          GetElementTypeDisplay(st.instance, box.types[0]) == 1 ? p::BST_CHECKED : p::BST_UNCHECKED);
      TranslateDialogTexts(dialog);
      return 1;
    }
    case p::WM_COMMAND:
      switch (p::LowWord(wParam)) {
        case kElementTypesApply:
          for (const ElementTypeBox& box : kElementTypeBoxes) {
            const int on = p::IsDlgButtonChecked(dialog, box.control) == p::BST_CHECKED ? 1 : 0;
            // A 0 in the list stands for no type and is passed over.
            for (int type : box.types)
              if (type) SetElementTypeDisplay(st.instance, type, on);
          }
          UpdateView(st.instance, st.view);
          return 1;
        case kElementTypesClose:
        case p::IDCANCEL: CloseModeless(dialog, kSlotElementTypes); return 1;
        default: return 0;
      }
    default: return 0;
  }
}

// ---- Layers and V8 levels --------------------------------------------------------------------

p::TreeItem InsertTreeItem(p::TreeItem parent, const char* text, p::TreeItem after, int image, p::Window tree,
                           p::LPARAM param) {
  // The structure may live on the stack because SendMessage returns only after the tree has taken
  // the item and copied its text.
  p::TreeViewInsert insert;
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = p::TVIF_TEXT | p::TVIF_IMAGE | p::TVIF_SELECTEDIMAGE | p::TVIF_PARAM;
  insert.item.text = text ? text : "";
  // The same picture serves the selected and the unselected item, so selecting a layer does not
  // make it look switched.
  insert.item.iImage = image;
  insert.item.iSelectedImage = image;
  insert.item.lParam = param;
  return static_cast<p::TreeItem>(p::SendMessage(tree, p::TVM_INSERTITEM, 0, reinterpret_cast<p::LPARAM>(&insert)));
}

// Gives back the number stored at insertion: a layer's index, a V8 level's number, or -1 for the
// root.
p::LPARAM GetTreeItemParam(p::Window tree, p::TreeItem item) {
  p::TreeViewItem read;
  read.mask = p::TVIF_PARAM;
  read.hItem = item;
  p::SendMessage(tree, p::TVM_GETITEM, 0, reinterpret_cast<p::LPARAM>(&read));
  return read.lParam;
}

int GetTreeItemImage(p::Window tree, p::TreeItem item, int* image, int* selected_image) {
  p::TreeViewItem read;
  read.mask = p::TVIF_IMAGE | p::TVIF_SELECTEDIMAGE;
  read.hItem = item;
  // The result is nonzero when the tree knew the item. Either output pointer may be null when the
  // caller does not want that picture.
  const int ok = static_cast<int>(p::SendMessage(tree, p::TVM_GETITEM, 0, reinterpret_cast<p::LPARAM>(&read)));
  if (image) *image = read.iImage;
  if (selected_image) *selected_image = read.iSelectedImage;
  return ok;
}

void SetTreeItemImage(p::Window tree, p::TreeItem item, int image, int selected_image) {
  p::TreeViewItem write;
  // The tree changes only what the mask names, so the item's text and stored number survive.
  write.mask = p::TVIF_IMAGE | p::TVIF_SELECTEDIMAGE;
  write.hItem = item;
  write.iImage = image;
  write.iSelectedImage = selected_image;
  p::SendMessage(tree, p::TVM_SETITEM, 0, reinterpret_cast<p::LPARAM>(&write));
}

namespace {

// The dialog's words: the instance, its view, its file kind, the image list the tree draws from
// (its bitmaps owned here) and the item selected last.
struct LayersState {
  int instance = 0;
  p::Window view;
  int kind = 0;
  p::ImageList images;
  p::TreeItem selected = 0;
};
LayersState& Layers() {
  static LayersState state;
  return state;
}

// The module's picture in a bitmap like the dialog's own; none when it is missing.
p::BitmapHandle LoadModuleBitmap(p::Window dialog, uint32_t id) {
  const BitmapResource* picture = FindBitmapResource(id);
  if (!picture) return p::BitmapHandle();
  const p::DcHandle like = p::GetDC(dialog);
  if (!like) return p::BitmapHandle();
  // Made to match the window's context and not the memory one: a new memory context holds a
  // monochrome bitmap, and a match for that would lose the colours.
  const p::BitmapHandle bitmap = p::CreateCompatibleBitmap(like, picture->width, picture->height);
  const p::DcHandle dc = p::CreateCompatibleDC(like);
  p::ReleaseDC(dialog, like);
  if (!bitmap || !dc) {
    if (bitmap) p::DeleteObject(bitmap);
    if (dc) p::DeleteDC(dc);
    return p::BitmapHandle();
  }
  const p::BitmapHandle old = p::SelectObject(dc, bitmap);
  for (int y = 0; y < picture->height; ++y)
    for (int x = 0; x < picture->width; ++x) {
      // Three bytes a pixel, rows following each other without padding. In a picture 16 wide, x 2
      // and y 1 start at byte (16 + 2) * 3 = 54.
      const uint8_t* px = picture->pixels + (y * picture->width + x) * 3;
      p::SetPixel(dc, x, y, p::RgbColor(px[0], px[1], px[2]));
    }
  // Takes the bitmap out of the context before that is deleted. The caller owns the bitmap from
  // here; the tree's pictures are deleted by FreeImages.
  p::SelectObject(dc, old);
  p::DeleteDC(dc);
  return bitmap;
}

void FreeImages(LayersState& st) {
  for (p::BitmapHandle b : st.images.images) p::DeleteObject(b);
  // Emptied after the deletion, so that a later call, on closing or reopening, does not delete the
  // same handles again.
  st.images.images.clear();
}

DwgDocument* DrawingOf(int instance) { return MasterDrawing(instance); }
V8File* V8Of(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  // Null for every other file kind and for an instance without attached files, so callers can use
  // the result as their test for a V8 file.
  if (!r || (r->MasterKind != kKindV8_2d && r->MasterKind != kKindV8_3d) || !r->AttachedFiles) return nullptr;
  return r->AttachedFiles->V8;
}

void FillLayerTree(LayersState& st, p::Window tree) {
  // The root carries -1, which is no layer's index, and a picture of its own by which
  // FlipSelectedLayer knows to leave it alone.
  const p::TreeItem root = InsertTreeItem(p::TVI_ROOT, st.kind == kKindDwg ? "Layers" : "Levels", p::TVI_LAST,
                                          kLayerImageRoot, tree, -1);
  if (DwgDocument* d = st.kind == kKindDwg ? DrawingOf(st.instance) : nullptr) {
    const int count = d->GetLayerCount();
    for (int n = 0; n < count; ++n) {
      DwgLayerInfo info;
      // A layer that cannot be read is left out, but the others keep their own index: if layer 1
      // fails, the items carry 0 and 2, and a flip still reaches the right one.
      if (d->GetLayer(n, &info) != 0) continue;
      // The sign of the colour tells the state: -3 gets the off picture, 3 the on picture.
      InsertTreeItem(root, info.name, p::TVI_LAST, info.colour < 0 ? kLayerImageOff : kLayerImageOn, tree, n);
    }
  } else if (V8File* v8 = V8Of(st.instance)) {
    // V8 levels are named by their numbers, not by their places in the count.
    const int count = v8->CountLevels();
    for (int n = 0; n < count; ++n) {
      const int number = v8->GetLevelNumber(n);
      V8LevelInfo info;
      if (v8->GetLevel(number, &info) != 0) continue;
      InsertTreeItem(root, info.Name, p::TVI_LAST, info.Display ? kLayerImageOn : kLayerImageOff, tree, number);
    }
  }
  // Comes last, because an item without children has nothing to expand.
  p::SendMessage(tree, p::TVM_EXPAND, p::TVE_EXPAND, static_cast<p::LPARAM>(root));
}

// A double click on a layer flips its pictures and its display; the root (selected image 0)
// stays as it is.
void FlipSelectedLayer(LayersState& st, p::Window tree) {
  if (!st.selected) return;
  const int n = static_cast<int>(GetTreeItemParam(tree, st.selected));
  int image = 0, selected_image = 0;
  GetTreeItemImage(tree, st.selected, &image, &selected_image);
  if (selected_image == 0) return;
  // The picture, not the file, decides which way to flip. Picture and file therefore have to be
  // changed together, as below.
  const bool was_on = image == kLayerImageOn;
  const int now = was_on ? kLayerImageOff : kLayerImageOn;
  SetTreeItemImage(tree, st.selected, now, now);
  if (st.kind == kKindDwg) {
    if (DwgDocument* d = DrawingOf(st.instance)) d->SetLayerOnOff(n, was_on ? 0 : 1);
  } else if (V8File* v8 = V8Of(st.instance)) {
    v8->SetLevelDisplay(n, was_on ? 0 : 1);
  }
  UpdateView(st.instance, st.view);
}

void CloseLayers(p::Window dialog) {
  // The tree draws from a list whose bitmaps are deleted during WM_DESTROY, so it has to let go of
  // them before the dialog is destroyed.
  if (const p::Window tree = p::GetDlgItem(dialog, kLayerTree))
    p::SendMessage(tree, p::TVM_SETIMAGELIST, 0, 0);
  // The same slot as the level grid's, so the two dialogs share one place among the modeless
  // windows.
  CloseModeless(dialog, kSlotLevels);
}

}  // namespace

p::LRESULT LayersDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  LayersState& st = Layers();
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      st.instance = request ? request->Instance : 0;
      st.view = request ? request->Parent : p::Window();
      const InstanceRecord* r = GetInstanceRecord(st.instance);
      st.kind = r ? r->MasterKind : 0;
      // A handle from an earlier opening belongs to a tree that is gone.
      st.selected = 0;
      if (st.kind != kKindDwg) p::SetWindowText(dialog, "Levels");
      FreeImages(st);
      // The tree picks a picture by its place in this list, so one that failed to load would shift
      // those after it.
      for (uint32_t id : kLayerTreeBitmaps)
        if (const p::BitmapHandle b = LoadModuleBitmap(dialog, id)) st.images.images.push_back(b);
      // Without its four pictures the tree could not tell a layer's state: the dialog stays empty.
      if (st.images.images.size() <= 3) return 1;
      const p::Window tree = p::GetDlgItem(dialog, kLayerTree);
      // Hands over the address of the static record's list, which stays valid for as long as the
      // tree uses it.
      p::SendMessage(tree, p::TVM_SETIMAGELIST, 0, reinterpret_cast<p::LPARAM>(&st.images));
      FillLayerTree(st, tree);
      TranslateDialogTexts(dialog);
      return 1;
    }
    // Every road out (OK, Cancel, the instance closing its dialogs) gives the pictures back.
    case p::WM_DESTROY:
      FreeImages(st);
      st.selected = 0;
      return 0;
    case p::WM_NOTIFY: {
      const auto* header = reinterpret_cast<const p::NotifyHeader*>(lParam);
      if (!header) return 0;
      if (header->code == p::TVN_SELCHANGED) {
        // The longer structure is read only once the code has shown that this is a selection
        // change. The item is kept here because the double click below acts on it.
        st.selected = reinterpret_cast<const p::TreeViewNotify*>(lParam)->itemNew.hItem;
        return 1;
      }
      if (header->code == p::NM_DBLCLK) {
        FlipSelectedLayer(st, p::GetDlgItem(dialog, kLayerTree));
        return 1;
      }
      return 0;
    }
    case p::WM_COMMAND: {
      const int id = p::LowWord(wParam);
      const p::Window from = p::GetDlgItem(dialog, id);
      if (id == p::IDCANCEL || (from && p::GetWindowText(from) == "OK")) {
        CloseLayers(dialog);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

}  // namespace krt
