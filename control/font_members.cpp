// TrueTypeMapFontNumber: it neither binds the instance nor needs a file, since the font map
// serves every instance of the process.
#include "control/font_members.h"

#include <optional>
#include <string>

#include <strings.h>

#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_state.h"
#include "engine/display/display_state.h"
#include "platform/automation/converters.h"
#include "platform/gdi/gdi.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// As many characters as the name's UTF-16 form keeps.
constexpr size_t kFaceNameChars = 512;
constexpr double kMappedScale = 1.0;

// The description of the installed family of that name (compared without case), none when the
// system has no such family.
std::optional<platform::LogFont> InstalledFamily(const std::string& name) {
  for (const platform::LogFont& family : platform::EnumerateFontFamilies())
    if (::strcasecmp(family.faceName, name.c_str()) == 0) return family;
  return std::nullopt;
}

Variant MapFontNumber(Invocation& call) {
  const int32_t font = call.arg_count() > 0 ? platform::VariantToLong(call.arg(0)) : 0;
  std::string name;
  if (call.arg_count() > 1) platform::VariantToString(call.arg(1), &name);
  if (name.size() > kFaceNameChars) name.resize(kFaceNameChars);
  const std::optional<platform::LogFont> family = InstalledFamily(name);
  TrueTypeFontMap* map = Engine().display.fonts.get();
  if (!family || !map) return Variant::I4(kNoSuchFontFamily);
  return Variant::I4(map->SetMapping(font, name.c_str(), *family, kMappedScale));
}

}  // namespace

MemberBodies FontMemberBodies(KrtcustomCtrl&, const std::string& name) {
  MemberBodies b;
  if (name == "TrueTypeMapFontNumber") b.method_or_get = [](Invocation& call) { return MapFontNumber(call); };
  return b;
}

}  // namespace krt::control
