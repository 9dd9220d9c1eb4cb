// Services of the element model that later work fills in.
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/result_codes.h"
#include "engine/elements/current_element.h"

namespace krt {

// No attribute decoding yet: a deleted element or the end word empties the element, any other
// element stays bound with nothing decoded.
int CurrentElement::Decode() {
  if (CheckFor() != 0) return kNoValidCurrentElement;
  const uint16_t* e = ReadElementAtWord(position_, file_);
  if (!e) return kNoValidCurrentElement;
  if (e[0] & 0x8000) {
    position_ = -1;
    return kDeletedElement;
  }
  return kServiceNotBuilt;
}

}  // namespace krt
