#include "engine/core/attached_files.h"

#include <cctype>
#include <cstdio>
#include <new>

#include "engine/attachments/raster_attachment.h"
#include "engine/core/instance_table.h"
#include "engine/formats/format_documents.h"

namespace krt {
namespace {

void SetNodeName(AttachedFileNode* node, const char* name) {
  std::snprintf(node->Name, sizeof node->Name, "%s", name ? name : "");
  for (char* c = node->Name; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
}

void FreeNode(AttachedFileNode* node) {
  delete node->Raster;
  FreeDwgDocument(node->Dwg);
  FreeV8File(node->V8);
  delete node;
}

}  // namespace

AttachedFileNode* AddAttachedFileNode(int kind, InstanceRecord* record, const char* name,
                                      int open_mode) {
  if (!record) return nullptr;
  AttachedFileNode* node = nullptr;
  if (!record->AttachedFiles) {
    node = new (std::nothrow) AttachedFileNode{};
    if (!node) return nullptr;
    record->AttachedFiles = record->WriteNode = record->ActiveNode = node;
  } else {
    // The head is the master and is never reused.
    AttachedFileNode* tail = record->AttachedFiles;
    AttachedFileNode* before_reused = nullptr;
    for (AttachedFileNode* prev = record->AttachedFiles; prev->Next; prev = prev->Next) {
      if (!before_reused && prev->Next->Deleted) before_reused = prev;
    }
    while (tail->Next) tail = tail->Next;
    if (before_reused) {
      AttachedFileNode* reused = before_reused->Next;
      if (reused != tail) {
        before_reused->Next = reused->Next;
        tail->Next = reused;
      }
      RasterAttachment* raster = reused->Raster;
      DwgDocument* dwg = reused->Dwg;
      V8File* v8 = reused->V8;
      delete raster;
      FreeDwgDocument(dwg);
      FreeV8File(v8);
      *reused = AttachedFileNode{};
      node = reused;
    } else {
      node = new (std::nothrow) AttachedFileNode{};
      if (!node) return nullptr;
      tail->Next = node;
    }
  }
  node->OpenMode = open_mode;
  SetNodeName(node, name);
  node->Kind = kind;
  return node;
}

void FreeAttachedFileNodes(InstanceRecord* record) {
  if (!record) return;
  for (AttachedFileNode* node = record->AttachedFiles; node;) {
    AttachedFileNode* next = node->Next;
    FreeNode(node);
    node = next;
  }
  record->AttachedFiles = record->WriteNode = record->ActiveNode = nullptr;
}

}  // namespace krt
