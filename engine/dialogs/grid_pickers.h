// The clickable grids the dialogs draw into a hidden placeholder: 16 x 16 colours of the file's
// colour table, 8 x 8 levels 1-63 and 3 x 3 text justifications, with their hit tests, the
// fixed-pitch label font and the colour sample under a colour grid.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace krt {

struct InstanceRecord;

// The placeholder of every colour grid, and the RGB text of its sample.
inline constexpr int kColorGridItem = 2313;
inline constexpr int kColorSampleText = 2317;
// ShowColorSample's two colours outside the table.
inline constexpr int kSampleWhite = 400;
inline constexpr int kSampleBlack = 401;
inline constexpr int kSampleWidth = 60, kSampleHeight = 20;

// Cell states of level and justification cells.
inline constexpr int kCellNormal = 0;
inline constexpr int kCellSelected = 1;
inline constexpr int kCellMarked = 2;

// The states every level grid shows, by level (entry 0 is never drawn).
using LevelGridStates = std::array<int32_t, 64>;
LevelGridStates& LevelGridState();

// The placeholder's top-left corner in the dialog's client area and its cell size (client size
// over divisions, whole pixels). For the colour grid the sample's corner sits right under it;
// either sample pointer may be null. False when the dialog has no such control.
bool GetDlgItemPlacement(platform::Window dialog, double* cell_width, double* cell_height, int* left, int* top,
                         int* sample_left, int* sample_top, int divisions, int control_id);

// The cell under a point, or -1: 0-255, 1-63 (level 0 never hits), 0-8.
int HitTestColorGrid(int x, int y, double cell_width, double cell_height, int left, int top);
int HitTestLevelGrid(int x, int y, double cell_width, double cell_height, int left, int top);
int HitTestJustificationGrid(int x, int y, double cell_width, double cell_height, int left, int top);

// A justification cell's text justification code, and the cell of a code (-1 for 3-5, 9-11 and
// anything else without one).
int JustificationCodeOfCell(int cell);
int JustificationCellOfCode(int code);

void DrawGridFrame(platform::DcHandle dc, int left, int top, int right, int bottom);
void DrawLevelCell(platform::DcHandle dc, int level, int state, double cell_width, double cell_height, int left,
                   int top);
void DrawLevelGrid(platform::DcHandle dc, const LevelGridStates& states, double cell_width, double cell_height,
                   int left, int top);
// A marked cell stays; a normal one becomes selected and any other normal, redrawn at once.
void ToggleLevelCell(platform::Window dialog, int level, double cell_width, double cell_height, int left, int top);
void DrawJustificationCell(platform::DcHandle dc, int cell, int state, double cell_width, double cell_height,
                           int left, int top);
void DrawJustificationGrid(platform::DcHandle dc, double cell_width, double cell_height, int left, int top);

// The stock fixed-pitch font with its width left to its height, selected for the cell labels,
// and the previous font put back with the made one deleted.
void SelectGridFont(platform::DcHandle dc);
void RestoreGridFont(platform::DcHandle dc);

// Colour cell n of a 16 x 16 grid, and the whole grid from the instance's colour table.
void DrawColorCell(platform::DcHandle dc, int n, platform::ColorRef colour, double cell_width, double cell_height,
                   int left, int top);
void DrawColorTableGrid(platform::DcHandle dc, const InstanceRecord* record, double cell_width, double cell_height,
                        int left, int top);
// The colour of a sample: white for kSampleWhite, black for kSampleBlack, else table entry n.
platform::ColorRef SampleColor(int colour, const InstanceRecord* record);
// Fills 60 x 20 pixels at (left, top) of the dialog with the colour and writes its
// "Red=%d,Green=%d,Blue=%d" into the sample text.
void ShowColorSample(int colour, platform::Window dialog, const InstanceRecord* record, int left, int top);

}  // namespace krt
