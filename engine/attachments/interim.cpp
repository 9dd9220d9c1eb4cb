// Services of the attachments that later work fills in.
#include "engine/attachments/file_probe.h"

namespace krt {

// The BMP reader is not there yet: its sizes stay 0.
int ProbeBmpDetails(int, const char*, FileTypeInfo*) { return -1; }
// The PCX reader is not there yet: its sizes stay 0.
int ProbePcxDetails(int, const char*, FileTypeInfo*) { return -1; }

}  // namespace krt

#include "engine/attachments/raster_attachment.h"

namespace krt {

// No raster decoder exists yet, so an attachment holds nothing to release.
void ReleaseRasterAttachments(int) {}
// Plug-in loading is not there yet: no plug-in is loaded, so no plug-in kind is ever probed.
void LoadFormatPlugins(const std::string&) {}
// Nothing was loaded.
void UnloadFormatPlugins() {}

}  // namespace krt

namespace krt {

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
// No raster reader yet: nothing is attached and there is no node.
AttachedFileNode* AttachRasterFile(int, const uint16_t*, int32_t, FileBlock*) { return nullptr; }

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
