// Dimension drawing that later work fills in.
#include "engine/core/result_codes.h"
#include "engine/dimensions/dimension_elements.h"

#include "engine/core/not_built.h"
#include "engine/elements/element_chain.h"

namespace krt {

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

}  // namespace krt
