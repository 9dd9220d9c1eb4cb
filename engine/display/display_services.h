// Services of the display that the engine core calls.
#pragma once

#include <cstdint>
#include <string>

#include "engine/display/display_state.h"
#include "engine/display/font_table.h"
#include "engine/display/resource_file.h"
#include "engine/display/shared_cell_element.h"
#include "engine/display/text_strings.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct AttachedFileNode;

// Makes the views showing the instance's file draw from scratch at their next update.
void InvalidateFileViews(int instance);
// The half size in pixels of the square a replay draws at each point-string node, for every
// instance (none below 1 or above 9999); the instance's views are drawn afresh when it has a file
// open. The previous size.
int32_t SetPointStringNodeSize(int instance, int32_t size);
void FreePalette(platform::Palette* palette);

// Frees the current view's back buffer and clears its four back-buffer handles.
void FreeBackBuffer(int instance);

// The extents of the displayed files (only the node's when one is given) into range (may be
// null), fitting the current view to them with fit 1; every level counts with no_level_filter 1.
// The result of opening the master, or 0 when no file gave extents.
int ComputeFileExtents(int instance, int fit, double range[6], int no_level_filter,
                       AttachedFileNode* node);
// The range a display list recorded, selector 1 or the other of its two; 0 when it has one.
int GetDisplayListRange(DisplayList* list, int selector, double range[6]);
// Frees the user-defined line styles read from an attached file; null is ignored.
void FreeLineStyleManager(LineStyleManager* manager);

// The eight-word fill-colour linkage of the colour: 0x1007, 0x0041, 0x0802, 1, colour, 0, 0, 0;
// the count 8.
void BuildFillLinkage(uint16_t* words, int* count, int colour);
// The linkage words (at most kLineStyleLinkageWords) of the active user-defined line style of
// the instance's master file; their count, 0 when there is none.
inline constexpr int kLineStyleLinkageWords = 8;
int GetActiveLineStyleLinkage(int instance, uint16_t* words);

// Ends a primitive: outputs the collected device points and empties the list.
int FlushDevicePoints(int instance, int weight, int style, const DisplayParams* params);

// The nesting of the shared cells being drawn in the instance's file, outermost first, and its
// count; 0 when none is being drawn.
int GetSharedCellNesting(int instance, const SharedCellTransform** entries);

}  // namespace krt
