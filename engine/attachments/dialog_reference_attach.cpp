// The control's part of the reference dialogs' Attach and AttachSessionOnly: what the dialog left
// in the instance's exchange area is attached, and a copy of the new reference kept.
#include <cstring>
#include <memory>
#include <string>

#include "engine/attachments/attachment_requests.h"
#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/instance_table.h"

namespace krt {

namespace {

std::string SlotText(const InstanceRecord& r, size_t slot) {
  const auto& text = r.DialogTexts[slot];
  return std::string(text.data(), strnlen(text.data(), text.size()));
}

}  // namespace

int AttachReferenceFromDialogArea(int instance, int write) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kReferenceCannotRead;
  const std::string name = SlotText(*r, 0), logical = SlotText(*r, 1), description = SlotText(*r, 2);
  // A session attach of a package's reference is asked of its server.
  if (!write && r->DialogUrlFlag) return StreamReferenceUrl(instance, (name + kReferenceRequestSuffix).c_str());
  ReferenceAttachment* attached = nullptr;
  // Only an instance in edit mode writes the attachment element into its file.
  const int stored = write && r->AttachmentWriteEnabled == 1 ? 1 : 0;
  const int result = AttachReferenceFile(r, name.c_str(), logical.c_str(), description.c_str(),
                                         r->DialogLevelMask.data(), &attached, stored, nullptr);
  if (result == 0 && attached) r->LastReference = std::make_shared<ReferenceAttachment>(*attached);
  return result;
}

}  // namespace krt
