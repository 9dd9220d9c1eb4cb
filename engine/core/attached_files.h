// The files an instance shows: the master first, then references, rasters, redline and drawings.
// The members behind the host's FileHandle properties count only the nodes still attached.
#pragma once

#include <cstdint>

#include "engine/core/file_settings.h"
#include "engine/core/system_layer.h"

namespace krt {

struct InstanceRecord;
struct ReferenceAttachment;
struct RasterAttachment;
struct RedlineRecord;
struct FileBlock;
class PluginRasterFile;
class DwgDocument;
class V8File;
class ElementIndex;
class LineStyleManager;

struct AttachedFileNode {
  int32_t Deleted = 0;  // removed; stays in the list until reused
  AttachedFileNode* Next = nullptr;
  int32_t Kind = 0;
  char Name[kMaxPath] = {};  // logical name expanded, lower-cased
  int32_t OpenMode = 0;
  int32_t OpenState = 0;  // 1 opened, -1 could not be opened
  // Named outside the access policy: listed as attached, never opened by any road.
  int32_t Refused = 0;
  int32_t IsMaster = 0;
  ReferenceAttachment* Reference = nullptr;
  RasterAttachment* Raster = nullptr;
  RedlineRecord* Redline = nullptr;
  PluginRasterFile* PluginFile = nullptr;
  DwgDocument* Dwg = nullptr;
  V8File* V8 = nullptr;
  ColorTable NodeColorTable{};
  int32_t HasColorTable = 0;
  ElementIndex* PositionIndex = nullptr;
  int32_t Number = 0;  // place in the list counting every node; renumbered by the walks
  FileBlock* File = nullptr;
  LineStyleManager* LineStyles = nullptr;
  int32_t UpdateSequence = 0;
  int32_t OwnsDwg = 0;
  int32_t Handle = 0;  // the id the host holds for this node, new each time the node is taken
  int32_t NotDrawable = 0;     // only carries a drawing opened for writing elements
  int32_t Drawn = 0;           // drawn in the current redraw pass
  int32_t SecondFileLink = 0;  // the instance's second (redline) file opened beside the master
  int32_t RangeFlag = 1;       // what a recording of the file draws counts toward its file range
  int32_t ScaleByUnits = 0;    // a V8 reference scaled by the ratio of the designs' units scales
};

// The node for a file: the first one becomes the instance's master, write and active node; a
// deleted node other than the head is reused. Null when no memory.
AttachedFileNode* AddAttachedFileNode(int kind, InstanceRecord* record, const char* name,
                                      int open_mode);
// Frees every node of the instance with what it owns and empties the list.
void FreeAttachedFileNodes(InstanceRecord* record);

// The first live node whose name equals the given one without regard to case (the name is not
// expanded); null when none.
AttachedFileNode* FindAttachedFileNode(int instance, const char* name);
// As FindAttachedFileNode among references; a package name, when given, must match exactly.
AttachedFileNode* FindPackagedFileNode(int instance, const char* name, const char* package_name);
// Marks the first node of the expanded, lower-cased name deleted.
void MarkAttachedFileDeleted(InstanceRecord* record, const char* name);

// Open every attached file that is shown (or that a search may visit) and scan it.
void OpenAndScanAttachedFiles(int instance);
void OpenAttachedFilesForSearch(int instance);

// The live nodes: their count (kNoInstance without the instance), the n-th from 0 (0, or
// kNoSuchAttachedFile), a node's index among them (kNoSuchAttachedFile when not attached).
int GetAttachedFileCount(int instance);
int GetNthAttachedFile(int instance, int n, AttachedFileNode** node);
int GetAttachedFileIndex(int instance, const AttachedFileNode* node);

// The handle of the n-th live node for the host (its index in the instance's handle table);
// kNoSuchAttachedFile or kNoInstance. Each out may be null.
int GetAttachedFileInfo(int instance, int n, char* name, int name_size, int* writable,
                        int32_t* last_processed);
// The node a handle from GetAttachedFileInfo names; null when it names none.
AttachedFileNode* AttachedFileFromHandle(int instance, int handle);

// The raster of the n-th live node: kNoRasterAttachment when it has none.
int SetAttachedImageNumber(int instance, int n, int value);
int GetAttachedImageNumber(int instance, int n);
int GetAttachedImageCount(int instance, int n);
int SetAttachedUpdateSequence(int instance, int n, int value);
int GetAttachedUpdateSequence(int instance, int n);

// Element-index upkeep after writes and undo; none of them acts during a fence pass.
void NotifyElementRewritten(int instance, const FileBlock* record, int position);
void ResetElementIndexes(int instance);
void ExtendElementIndexes(int instance);

}  // namespace krt
