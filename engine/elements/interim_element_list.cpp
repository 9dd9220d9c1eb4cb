// Services of the element model that later work fills in.
#include "engine/core/not_built.h"
#include "engine/elements/element_list.h"

namespace krt {

// No element lists yet: the match is not taken and the road is marked.
void AddToElementList(ElementList*, FileBlock*, int32_t, int32_t) {
  ReportNotBuilt("ElementList::Add");
}

}  // namespace krt
