// The font-import request: the cell dialog leaves the library, the font number and the two
// switches in the default instance's dialog fields, and the compiler's answer goes back there.
#include <cstdio>
#include <string>

#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/dimensions/cell_dialog.h"
#include "engine/display/cell_font.h"

namespace krt {

int RunFontCompiler(int) {
  int instance = kDefaultInstance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) r = GetInstanceRecord(instance = 1);
  if (!r) return kNoInstance;
  const std::string library(r->DialogTexts[0].data());
  const std::string number(r->DialogTexts[1].data());
  std::string message;
  const int result = CompileCellFont(instance, library.c_str(), nullptr, number.c_str(),
                                     r->DialogWords[0] != 0, r->DialogWords[1] != 0, &message, -1,
                                     nullptr);
  std::snprintf(r->DialogTexts[0].data(), r->DialogTexts[0].size(), "%s", message.c_str());
  return result;
}

}  // namespace krt
