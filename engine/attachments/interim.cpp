// Services of the attachments that later work fills in.
#include <string>

#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_drawers.h"

namespace krt {

// Plug-in loading is not there yet, so no plug-in file can be drawn: nothing to draw.
int DrawPluginFile(RasterAttachment*, InstanceRecord*) { return kRasterNothingToDraw; }

// Plug-in loading is not there yet: no plug-in is loaded.
void LoadFormatPlugins(const std::string&) {}
// Nothing was loaded.
void UnloadFormatPlugins() {}
// No plug-in is loaded, so the table is empty.
int GetPluginCount() { return 0; }
// The table is empty: every n is outside it.
int GetPluginInfo(int, std::string*, std::string*) { return -1; }
// No plug-in can open the file: no extents.
int GetPluginRasterSize(int, const char*, int, int32_t*, int32_t*) { return -1; }
// No format plug-in is loaded yet, so no plug-in file object exists to free.
void FreePluginRasterFile(PluginRasterFile*) {}

}  // namespace krt

#include "engine/attachments/attachment_loading.h"
#include "engine/core/result_codes.h"

namespace krt {

// No reference reader yet: nothing is attached.
int AttachReferenceFile(InstanceRecord*, const uint16_t*, int, int32_t, FileBlock*) {
  return kServiceNotBuilt;
}

}  // namespace krt

#include "engine/attachments/attached_file_lookup.h"
#include "engine/core/attached_files.h"
#include "engine/core/instance_table.h"

namespace krt {

// For now a plain walk of the instance's node list in order, skipping deleted nodes.
AttachedFileNode* GetAttachedFileNode(int instance, int number, int mode) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || number < 1) return nullptr;
  for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next) {
    if (n->Deleted) continue;
    bool match = mode == kLookupRasters ? n->Raster != nullptr : n->Reference != nullptr;
    if (match && --number == 0) return n;
  }
  return nullptr;
}

}  // namespace krt

#include "engine/attachments/attachment_requests.h"
#include "engine/core/not_built.h"

namespace krt {

// No reference reader yet, so there is no reference to detach: marks its road.
int DetachReferenceByIndex(int, int, int) { return NotBuiltResult("DetachReferenceByIndex"); }

}  // namespace krt
