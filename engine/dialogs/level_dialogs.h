// The dialogs that switch what an instance shows by level, by drawing layer or V8 level, and by
// element type, and the one that shows which levels hold elements.
#pragma once

#include <array>
#include <cstdint>

#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"

namespace krt {

struct DwgLayerInfo;
class PropWindow;

// "LEVELS": the 8 x 8 level grid over its placeholder and its buttons.
inline constexpr int kLevelGridItem = 2312;
inline constexpr int kLevelsAllOn = 64, kLevelsAllOff = 65, kLevelsClose = 66, kLevelsApply = 67;
// The tree of layers or V8 levels.
inline constexpr int kLayerTree = 1008;
// "Element Types".
inline constexpr int kElementTypesApply = 1000, kElementTypesClose = 1001;
// The view update every switch of these dialogs asks for.
inline constexpr int kLevelDialogUpdate = 128;
// The layer tree's pictures, in the order of its image list: root, on, off, not switchable.
inline constexpr std::array<uint32_t, 4> kLayerTreeBitmaps{207, 208, 212, 2003};
inline constexpr int kLayerImageRoot = 0, kLayerImageOn = 1, kLayerImageOff = 2;

// The element-type check boxes: control id, and the types the box switches (0 ends the list).
struct ElementTypeBox {
  int control;
  std::array<int, 6> types;
};
inline constexpr std::array<ElementTypeBox, 21> kElementTypeBoxes{{
    {102, {2}},   {103, {3}},   {104, {4}},   {106, {6}},   {107, {7}},   {111, {11}},  {112, {12}},
    {114, {14}},  {115, {15}},  {116, {16}},  {117, {17}},  {118, {18}},  {119, {19}},  {122, {22}},
    {123, {23}},  {127, {27, 21, 24, 25, 26, 28}},          {133, {33}},  {135, {35}},  {136, {36}},
    {137, {37}},  {187, {87, 88}},
}};

// The level grid's place in a dialog and the pointer's work on it: a press toggles the cell under
// it, and while the button stays down each cell newly entered toggles once.
struct LevelGridDrag {
  double cell_width = 0, cell_height = 0;
  int left = 0, top = 0;
  int last_cell = -1;
  bool dragging = false;
};
LevelGridDrag PlaceLevelGrid(platform::Window dialog);
// True when the message was the pointer's on the grid (handled).
bool LevelGridMouse(platform::Window dialog, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam,
                    LevelGridDrag& grid);
// The dialog's face and the grid with the shared level states.
void PaintLevelGrid(platform::Window dialog, const LevelGridDrag& grid);
// Redraws the grid at once, as the states now stand.
void RedrawLevelGrid(platform::Window dialog, const LevelGridDrag& grid);

platform::LRESULT LevelsDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                               platform::LPARAM lParam);
platform::LRESULT LevelsUsedDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                   platform::LPARAM lParam);
platform::LRESULT LayersDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                               platform::LPARAM lParam);
// "Layer Manager": the drawing's layers and 29 rows for new ones in a property grid hosted in
// control 1031.
inline constexpr int kLayerManagerGrid = 1031, kLayerManagerDelete = 1000, kLayerManagerAdd = 1032;
inline constexpr int kLayerManagerColumns = 7, kLayerManagerSpareRows = 30;
platform::LRESULT LayerManagerDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                     platform::LPARAM lParam);
// Grid row n + 1 of the open Layer Manager from the layer, and back.
void FillLayerRow(int n, const DwgLayerInfo& info);
void ReadLayerRow(int n, DwgLayerInfo* info);
// The open Layer Manager's grid; null when it is not open.
PropWindow* LayerManagerGrid();
platform::LRESULT ElementTypesDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                     platform::LPARAM lParam);

// Tree items of the layers dialog: the item made with text, one image for both states and the
// parameter (0 when the tree refused); its parameter; both images (the tree's success); both set.
platform::TreeItem InsertTreeItem(platform::TreeItem parent, const char* text, platform::TreeItem after, int image,
                                  platform::Window tree, platform::LPARAM param);
platform::LPARAM GetTreeItemParam(platform::Window tree, platform::TreeItem item);
int GetTreeItemImage(platform::Window tree, platform::TreeItem item, int* image, int* selected_image);
void SetTreeItemImage(platform::Window tree, platform::TreeItem item, int image, int selected_image);

}  // namespace krt
