#include "tests/support/cell_library.h"

#include <cstdio>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/line_builders.h"
#include "tests/support/design_builder.h"

namespace krt::test {

std::string WriteCellLibrary(int instance, const std::string& file_name,
                             const std::vector<std::string>& cell_names) {
  ElementAttributes active;
  GetActiveElementAttributes(GetInstanceRecord(instance), &active);
  DesignBuilder library;
  for (const std::string& name : cell_names) {
    ElementChain c;
    char n[8], d[] = "cell";
    std::snprintf(n, sizeof n, "%s", name.c_str());
    if (CreateLibraryCellHeader(instance, n, d, nullptr, &c) != 0) return "";
    ElementChain* link = AppendChainLink(&c);
    Engine().elements.PendingComplexBit = kComplexBit;
    const int rc = BuildLine2d(instance, {0, 0, 0}, {100, 0, 0}, BufferWords(link), active);
    Engine().elements.PendingComplexBit = 0;
    if (rc != 0) return "";
    // The header's word count covers its component.
    LinkElement(&c)[18] = static_cast<uint16_t>(LinkElement(&c)[18] + LinkElement(link)[1] + 2);
    for (const ElementChain* l : {static_cast<const ElementChain*>(&c), static_cast<const ElementChain*>(link)}) {
      const uint16_t* e = LinkElement(l);
      library.Raw({e, e + e[1] + 2});
    }
  }
  library.EndWord();
  return library.WriteTo(file_name);
}

}  // namespace krt::test
