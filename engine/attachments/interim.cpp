// Services of the attachments that later work fills in.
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
