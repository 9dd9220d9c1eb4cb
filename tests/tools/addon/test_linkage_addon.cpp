// A linkage add-on that remembers what it was handed, for the identify tool's cases.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/tools/linkage_addon.h"

namespace {

int calls = 0;
uint32_t last_window = 0;
std::vector<uint16_t> last_words;

}  // namespace

extern "C" __attribute__((visibility("default"))) int addon1(uint32_t view_window,
                                                              const krt::LinkageAddonWords* linkages) {
  ++calls;
  last_window = view_window;
  last_words.assign(linkages->Words, linkages->Words + std::max(linkages->Count, 0));
  return 0;
}

// The calls so far, with the window and the words of the last one.
extern "C" __attribute__((visibility("default"))) int TestAddonCalls(uint32_t* window,
                                                                      std::vector<uint16_t>* words) {
  *window = last_window;
  *words = last_words;
  return calls;
}
