// The font and shape files a drawing names: a name it stores is outside input, so only its base
// name is used, found without regard to case beside the drawing and then in the font folder;
// nothing elsewhere is opened.
#include <cstdio>
#include <string>

#include "engine/core/directories.h"
#include "engine/core/instance_table.h"
#include "engine/core/text_util.h"
#include "engine/formats/dwg_document.h"
#include "engine/tools/content_trust.h"
#include "platform/system/files.h"

namespace krt {

void DwgFontLookup(DwgDocument& d, const char* stored, char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = '\0';
  InstanceRecord* r = GetInstanceRecord(d.instance);
  if (!r || !stored) return;
  std::string name = stored;
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return;
  const std::string fonts = GetFontDirectory();
  const std::string beside = r->Streams ? std::string() : GetDirectoryPart(r->MasterFileName);
  for (const std::string& folder : {beside, fonts}) {
    if (folder.empty()) continue;
    std::string candidate = name;
    PrefixDirectory(folder, candidate);
    std::string spelling;
    if (!StoredNameAllowed(d.instance, candidate, name, false, "", {fonts}, &spelling)) continue;
    const std::string& path = spelling.empty() ? candidate : spelling;
    if (!platform::FileExists(path)) continue;
    std::snprintf(out, static_cast<size_t>(size), "%s", path.c_str());
    return;
  }
}

}  // namespace krt
