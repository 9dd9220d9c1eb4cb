// The files an instance shows: the master first, then references, rasters, redline and drawings.
#pragma once

#include <cstdint>

#include "engine/core/file_settings.h"
#include "engine/core/system_layer.h"

namespace krt {

struct InstanceRecord;
struct RasterAttachment;
struct FileBlock;
class DwgDocument;
class V8File;

struct AttachedFileNode {
  int32_t Deleted = 0;
  AttachedFileNode* Next = nullptr;
  int32_t Kind = 0;
  char Name[kMaxPath] = {};  // lower-cased
  int32_t OpenMode = 0;
  int32_t IsMaster = 0;
  RasterAttachment* Raster = nullptr;
  DwgDocument* Dwg = nullptr;
  V8File* V8 = nullptr;
  ColorTable NodeColorTable{};
  int32_t HasColorTable = 0;
  int32_t Number = 0;
  FileBlock* File = nullptr;
  int32_t UpdateSequence = 0;
};

// The node for a file: the first one becomes the instance's master, write and active node; a
// deleted node other than the head is reused. Null when no memory.
AttachedFileNode* AddAttachedFileNode(int kind, InstanceRecord* record, const char* name,
                                      int open_mode);
// Frees every node of the instance with what it owns and empties the list.
void FreeAttachedFileNodes(InstanceRecord* record);

}  // namespace krt
