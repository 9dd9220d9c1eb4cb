#include "resources/module_resources.h"

#include <strings.h>

#include <string>

#include "platform/dwgkit/kit_host.h"

namespace krt {

extern const unsigned char kBuiltInFontImage[];
extern const size_t kBuiltInFontImageSize;

namespace {

struct NamedResource {
  const char* name;
  ModuleResource resource;
};

// The drawing kit's initialisation data: its banner line, then the built-in stroke font the kit
// draws shape texts with.
ModuleResource KitInitData() {
  static const std::string bytes = [] {
    std::string b = std::string(platform::dwgkit::kKitDataBanner) + "\n";
    b.append(reinterpret_cast<const char*>(kBuiltInFontImage), kBuiltInFontImageSize);
    return b;
  }();
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

const ModuleResource* FindDataResource(const char* name) {
  // Built on first use: the sizes live in other units, whose start-up order is not known.
  static const NamedResource kDataResources[] = {
      {"DEFAULTFONTNEW", {kBuiltInFontImage, kBuiltInFontImageSize}},
      {"ADATA", KitInitData()},
  };
  if (!name) return nullptr;
  for (const NamedResource& r : kDataResources)
    if (::strcasecmp(r.name, name) == 0) return &r.resource;
  return nullptr;
}

}  // namespace krt
