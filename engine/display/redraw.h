// The redraw of a view: the attached files put in display order and drawn one by one, each by
// its kind, and the extents of the displayed files.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"

namespace krt {

struct InstanceRecord;
struct AttachedFileNode;

// DrawAttachedFile modes.
inline constexpr int kDrawFile = 1;
inline constexpr int kEraseFile = 2;  // every element in the view's background colour

// Display-order keys: rasters from this key upward lie beneath the master and the references.
inline constexpr int32_t kFirstRasterKey = -1000000;
// Slot numbers of nodes that are not references: rasters never match a slot of the table.
inline constexpr int kRasterSlot = -1;
inline constexpr int kNonReferenceSlot = 0;
inline constexpr int kDisplayOrderSlots = 255;

// UpdateView without a file on the instance.
inline constexpr int kRedrawNoFile = -3;

// What the host hears when an update is complete.
inline constexpr int kUpdateCompleteCode = 8000;

// Draws the instance's current view from the master and every attached file in display order.
// The result of opening the master (0 or 1), kRedrawNoFile without a file, or the non-zero
// result of preparing the design (33 the master cannot be opened, 99 the user aborted a first
// load). The rectangle is accepted for the caller's convenience and not used.
int UpdateView(int instance, const platform::Rect* rectangle);
// Draws (kDrawFile) or erases (kEraseFile) one attached file by its kind; 0.
int DrawAttachedFile(AttachedFileNode* node, InstanceRecord* record, int mode);

// The live nodes in the order a redraw draws them: keys by default, or by the design's
// display-order table, unless the host gave the keys; their drawn flags cleared.
std::vector<AttachedFileNode*> SortFilesForRedraw(InstanceRecord* record);

// Sequence numbers for every node; keys for the live ones: rasters from kFirstRasterKey, then
// the master and the other documents from 0, then the references continuing that count.
void AssignDefaultDisplayOrder(InstanceRecord* record);
// Every live node whose slot number is the slot gets the key.
void SetDisplayOrderForSlot(InstanceRecord* record, int slot, int key);
// Draws, in list order, each live node of the slot and each raster node; 0.
int DrawFilesOfSlot(InstanceRecord* record, int slot);
// Sequence numbers 0, 1, 2 ... for the live nodes of the list, their drawn flags cleared; 0.
int NumberAttachedFiles(AttachedFileNode* list);
// The slot number the display-order table orders a node by.
int SlotNumberOfNode(const AttachedFileNode& node);

// A package's notice in white on black at the top left of the view, on screen only.
void DrawServerNotice(int instance, const char* text);

}  // namespace krt
