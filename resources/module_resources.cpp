#include "resources/module_resources.h"

#include <strings.h>

namespace krt {

extern const unsigned char kBuiltInFontImage[];
extern const size_t kBuiltInFontImageSize;

namespace {

struct NamedResource {
  const char* name;
  ModuleResource resource;
};

}  // namespace

const ModuleResource* FindDataResource(const char* name) {
  // Built on first use: the sizes live in other units, whose start-up order is not known.
  static const NamedResource kDataResources[] = {
      {"DEFAULTFONTNEW", {kBuiltInFontImage, kBuiltInFontImageSize}},
  };
  if (!name) return nullptr;
  for (const NamedResource& r : kDataResources)
    if (::strcasecmp(r.name, name) == 0) return &r.resource;
  return nullptr;
}

}  // namespace krt
