// Services of the V8 and DWG documents that later work fills in.
#include "engine/formats/formats.h"

namespace krt {

// Nothing creates a V8 stream before the V8 reader exists, so there is never one to free.
void ReleaseV8Stream(V8Stream*) {}

}  // namespace krt

#include "engine/formats/format_documents.h"

#include "engine/core/file_kind.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/elements/element_chain.h"

namespace krt {

// V8 designs build through their own makers; no DWG element maker yet: nothing is built and the
// chain holds no element.
int MakeDocumentElement(int instance, int file_kind, DocumentElement what, const Point3d* points, int count,
                        const ElementAttributes& attributes, const char*, ElementChain* chain) {
  if (file_kind == kKindV8_2d || file_kind == kKindV8_3d)
    return MakeV8DocumentElement(instance, file_kind, what, points, count, attributes, chain);
  if (chain) chain->Count = 0;
  return kServiceNotBuilt;
}
// No DWG document yet: no entity is read, the chain stays empty and nothing is at the position.
int ReadDwgEntityNodes(FileBlock*, ElementChain* chain) {
  if (chain) chain->Count = 0;
  return kNoElementAtPosition;
}
// No DWG document yet: nothing is deleted, and the kind is reported as not handled (-23).
int DeleteDwgEntity(int, ElementChain*) { return -23; }
// No drawing is scanned in place of the element scan yet.
int ScanDwgDocument(DwgDocument*) { return kServiceNotBuilt; }
// The kit's vectors arrive already through every block's transform: the segment stays as it is.
void ApplyBlockNestingToSegment() {}
// No DWG document yet: no entity is transformed or edited.
int TransformDwgEntities(ElementChain*, const double*, const double*) { return kServiceNotBuilt; }
int SetDwgEntityVertex(ElementChain*, const Point3d&, int) { return kServiceNotBuilt; }

// No DWG or V8 reader yet, so no document exists to ask: nothing is selected, decoded, listed
// or stored.
int DwgSelectEntityByHandle(DwgDocument*, const uint8_t*) { return kServiceNotBuilt; }
int DwgDecodeEntity(DwgDocument*, const ElementChain*, int, ElementAttributes*, DwgAttributeTexts*,
                    int*) {
  return kServiceNotBuilt;
}
int DwgListNestedEntities(DwgDocument*, uint8_t (*)[8], int) { return kServiceNotBuilt; }
int DwgSelectNestedEntity(DwgDocument*, int) { return kServiceNotBuilt; }
int DwgStoreExtendedData(DwgDocument*, const uint16_t*, int, int) { return kServiceNotBuilt; }
int DwgGetBlockName(DwgDocument*, char* out, int size) {
  if (out && size > 0) out[0] = 0;
  return kServiceNotBuilt;
}
int DwgSelectBlock(DwgDocument*, const char*) { return NotBuiltResult("DwgDocument::SelectBlock"); }

// No DWG reader yet, so a drawing has no blocks: none is selected, built or inserted.
int DwgLoadSelectedBlock(DwgDocument*) { return NotBuiltResult("DwgDocument::LoadSelectedBlock"); }
int DwgBuildSelectedBlockInsert(DwgDocument*, const Point3d&, const ElementAttributes&,
                                ElementChain* chain) {
  if (chain) chain->Count = 0;
  return NotBuiltResult("DwgDocument::BuildSelectedBlockInsert");
}
int DwgInsertSelectedBlockAt(DwgDocument*, const Point3d&) {
  return NotBuiltResult("DwgDocument::InsertSelectedBlockAt");
}

}  // namespace krt
