// Dimension and tag drawing that later work fills in.
#include "engine/core/result_codes.h"
#include "engine/dimensions/dimension_elements.h"

#include "engine/core/not_built.h"
#include "engine/elements/element_chain.h"

namespace krt {

// No dimension stroker yet: nothing is drawn.
int DimensionElement::Draw() { return kServiceNotBuilt; }
// No dimension builder yet: the chain holds no element, so nothing can be shown or written.
int DimensionElement::CreateLinear(const FlaggedDataPoint*, int, const ElementAttributes&,
                                   ElementChain* chain, int) {
  if (chain) chain->Count = 0;
  return NotBuiltResult("DimensionElement::CreateLinear");
}
int DimensionElement::CreateAngular(const FlaggedDataPoint*, int, const ElementAttributes&,
                                    ElementChain* chain, int) {
  if (chain) chain->Count = 0;
  return NotBuiltResult("DimensionElement::CreateAngular");
}
// No tag decoder yet: nothing is decoded.
int TagElement::Parse(const uint16_t*, AttachedFileNode*) { return kServiceNotBuilt; }
// No reader of the V8 tag record yet: nothing is decoded, and the road says so.
int TagElement::Parse(int, const uint16_t*, AttachedFileNode*) {
  return NotBuiltResult("TagElement::Parse of a V8 tag record");
}
// No decoder yet, so nothing was parsed and no element carries an id: 0.
int32_t TagElement::GetAssocId() const { return 0; }
int32_t TagElement::GetTargetAssocId() const { return 0; }
// No tag decoder yet: no text was parsed, so the buffer is left empty.
void TagElement::CopyText(char* buffer, int n) const {
  if (buffer && n > 0) buffer[0] = 0;
}
// No tag text drawing yet: nothing is drawn.
int TagElement::Draw(const DisplayParams*) { return kServiceNotBuilt; }

}  // namespace krt
