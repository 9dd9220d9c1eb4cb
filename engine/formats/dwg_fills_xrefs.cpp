// Area fills and external references of a drawing: a filled closed entity gains a solid HATCH
// of its outline; a reference attached to a drawing master becomes an external-reference block
// with its insertion, which the regenerator draws through the lookup below.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/engine_state.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/ref_locator.h"
#include "engine/core/text_util.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/dwg_edit.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/point_list.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/regenerator.h"

namespace krt {

namespace dk = platform::dwgkit;

int DwgDocument::AreaFillCurrentEntity() {
  if (!drawing) return kDwgEntityUnreadable;
  PointList* boundary = SharedPointList(0);
  if (!boundary) return kDwgEntityUnreadable;
  boundary->Clear();
  if (SetCurrentFromHandle(current_handle) != 0) return kDwgEntityUnreadable;
  GetEntityPointList(boundary);
  ElementChain fill;
  // The active colour: a fill colour the member was given does not reach a drawing.
  MakeSolidHatch(*boundary, nullptr, &fill);
  const KitHandle filled = current_handle;
  const size_t records = drawing->records.size();
  AppendChainToActiveFile(instance, &fill, 1);
  ReleaseEntityStreams(*this, &fill);
  // The filled entity stays the one the next operation works on.
  current_handle = filled;
  return drawing->records.size() > records ? 0 : kDwgWriteRefused;
}

int DwgDocument::MakeXrefInsert(KitHandle block_record, const DwgXrefPlacement& placement, int32_t first_word) {
  if (!drawing) return kDwgXrefRefused;
  const uint32_t br = dk::FindRecordByHandle(*drawing, block_record);
  if (br == UINT32_MAX) return kDwgXrefRefused;
  ElementChain link;
  PrepareEntityNode(&link);
  if (!link.Buffer.Bytes) return kDwgXrefRefused;
  uint16_t* w = BufferWords(&link);
  w[0] = static_cast<uint16_t>(dk::kTypeInsert);
  w[1] = kDwgCarrierMark;
  link.Count = 1;
  DwgEntityHeader h;
  h.type = static_cast<int16_t>(dk::kTypeInsert);
  if (!model_shown) h.flags |= kEntityInPaperSpace;
  DwgEntityRecord r;
  DwgInsertRecord& i = r.insert;
  const std::string_view name = dk::RecordView(*drawing, drawing->records[br]).Text(2);
  const size_t n = std::min(name.size(), sizeof i.block - 1);
  std::memcpy(i.block, name.data(), n);
  i.insert = {placement.origin.x, placement.origin.y, placement.origin.z};
  i.scale_x = placement.scale_x, i.scale_y = placement.scale_y, i.scale_z = placement.scale_z;
  i.rotation = placement.rotation;
  i.column_spacing = i.row_spacing = 0;
  i.columns = i.rows = 1;
  // The carried record has no field for the first word; the attach gives 0, no attributes.
  (void)first_word;
  i.has_attributes = 0;
  PackEntity(&link, h, r);
  link.EntityFlags |= entity_flag::kCarriesEntity;
  OpenEntitySpace(-1);
  const uint32_t added = AddEntityToDrawing(*this, &link);
  if (added == UINT32_MAX) return kDwgXrefRefused;
  modified = 1;
  extents_known = 0;
  regenerate_next = 1;
  return 0;
}

int DwgDocument::AttachXref(const char* file_name, const DwgXrefPlacement& placement) {
  if (!drawing || !file_name || !*file_name) return kDwgXrefRefused;
  std::string name = ExtractBaseName(file_name);
  MakeUpperCase(name);
  const KitHandle block = dk::AddXrefBlock(*drawing, name, file_name, placement.overlay != 0);
  if (!block) return kDwgXrefRefused;
  modified = 1;
  ClearViewDisplayList();
  return MakeXrefInsert(block, placement, 0);
}

int DwgDocument::DetachXref(const ReferenceAttachment& attachment) {
  if (drawing && attachment.XrefBlockHandle && dk::RemoveXrefBlock(*drawing, attachment.XrefBlockHandle)) {
    modified = 1;
    extents_known = 0;
    regenerate_next = 1;
    BuildLayoutList();
  }
  ClearViewDisplayList();
  return 0;
}

// The lookup of an external reference's file while the drawing regenerates: a package serves
// the name as stored; otherwise it is resolved as any stored reference name is, within the
// access policy (a name that does not resolve is given beside the master, where the kit's file
// access still holds it to the policy). The reference gets an attachment node of its own the
// first time, whose display switch decides whether it is drawn.
void DwgXrefLookup(DwgDocument& d, const char* stored, char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = '\0';
  InstanceRecord* r = GetInstanceRecord(d.instance);
  if (!r || !stored || !*stored) return;
  std::string path = stored;
  if (!r->Streams) {
    const UserOptions& options = Engine().dialogs.options;
    std::string resolved, reason;
    if (FindReferenceFile(d.instance, r->MasterFileName, stored, &resolved, options.ReferenceSearchPath, nullptr,
                          options.NameList, reason, nullptr, nullptr) == kFileFound) {
      path = resolved;
    } else {
      path = ExtractFileName(stored);
      PrefixDirectory(GetDirectoryPart(r->MasterFileName), path);
    }
  }
  AttachedFileNode* node = FindPackagedFileNode(d.instance, path.c_str(), nullptr);
  if (!node) {
    node = AddAttachedFileNode(kKindDwg, r, path.c_str(), kFileModeReadOnly);
    auto* a = node ? new (std::nothrow) ReferenceAttachment : nullptr;
    if (!a) return;
    std::snprintf(node->Name, sizeof node->Name, "%s", path.c_str());
    // The master's regeneration draws it; the node only holds the attachment.
    node->NotDrawable = 1;
    node->Reference = a;
    a->Node = node;
    a->Kind = kKindDwg;
    std::snprintf(a->FileName, sizeof a->FileName, "%s", path.c_str());
    a->DisplayFlag = 1;
    a->LocateFlag = 1;
    a->Found = a->FoundStatus = 1;
    a->IdentityFlag = 1;
    a->XrefBlockHandle = d.xref_insert_block;
    const uint32_t br = dk::FindRecordByHandle(*d.drawing, d.xref_insert_block);
    if (br != UINT32_MAX) {
      const dk::Block* b = d.drawing->FindBlock(dk::RecordView(*d.drawing, d.drawing->records[br]).Text(2));
      if (b && b->begin < d.drawing->records.size())
        a->XrefType = (dk::ViewBlock(dk::RecordView(*d.drawing, d.drawing->records[b->begin])).flags & 8) ? 1 : 0;
    }
  }
  if (!node->Reference || !node->Reference->DisplayFlag) return;
  std::snprintf(out, static_cast<size_t>(size), "%s", path.c_str());
}

dk::XrefCache* DwgDocument::Xrefs() {
  if (!xref_cache_) xref_cache_ = std::make_unique<dk::XrefCache>();
  return xref_cache_.get();
}

int DwgAttachXref(DwgDocument* document, const char* file_name, const DwgXrefPlacement& placement) {
  return document ? document->AttachXref(file_name, placement) : kDwgXrefRefused;
}

int DwgDetachXref(DwgDocument* document, const ReferenceAttachment& attachment) {
  return document ? document->DetachXref(attachment) : 0;
}

int DwgAreaFillCurrentEntity(DwgDocument* document) {
  return document ? document->AreaFillCurrentEntity() : kDwgEntityUnreadable;
}

}  // namespace krt
