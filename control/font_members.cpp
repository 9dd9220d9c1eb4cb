// TrueTypeMapFontNumber and ImportFont: neither binds the instance nor needs a file, since the
// font map serves every instance of the process and a compiled font is a file of its own.
#include "control/font_members.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <strings.h>

#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_state.h"
#include "engine/display/cell_font.h"
#include "engine/display/display_state.h"
#include "engine/tools/content_trust.h"
#include "engine/core/instance_table.h"
#include "platform/automation/converters.h"
#include "platform/automation/errors.h"
#include "platform/gdi/gdi.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// As many characters as the name's UTF-16 form keeps.
constexpr size_t kFaceNameChars = 512;
constexpr double kMappedScale = 1.0;
// ImportFont's array: library, output file, font number, fill shapes, record origins.
constexpr size_t kImportValues = 5;
constexpr char kNotArrayText[] = "Paramamter must be array";
constexpr char kOneDimensionalText[] = "Array must be one dimensional";
constexpr char kTooFewText[] = "third parameter is out of bounds";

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

// The array's element as a text: a string element, or a variant element holding one.
std::optional<std::string> TextAt(const platform::SafeArray& array, size_t i) {
  const platform::Bstr* text = array.GetStr(i);
  if (!text)
    if (const Variant* v = array.GetVariant(i)) text = v->str();
  if (!text) return std::nullopt;
  return text->ToUtf8();
}

Variant ImportFont(KrtcustomCtrl& c, Invocation& call) {
  const platform::SafeArray* array = call.arg_count() > 0 ? call.arg(0).array_target() : nullptr;
  if (!array) {
    call.errors().Raise(platform::kArrayMisuseError, kNotArrayText);
    return Variant();
  }
  if (array->dimensions() != 1) {
    call.errors().Raise(platform::kArrayMisuseError, kOneDimensionalText);
    return Variant();
  }
  if (array->size() < kImportValues) {
    call.errors().Raise(platform::kArrayMisuseError, kTooFewText);
    return Variant();
  }
  std::string values[kImportValues];
  for (size_t i = 0; i < kImportValues; ++i) {
    const std::optional<std::string> text = TextAt(*array, i);
    if (!text) return Variant::I4(kImportNotTexts);
    values[i] = *text;
  }
  // Compiling writes a file: only the user's own work may, and only where the policy allows.
  if (!ContentIsTrusted()) {
    RefuseOutsideContent(kDefaultInstance, "ImportFont");
    return Variant::I4(kCellFontOutputNotCreated);
  }
  if (!c.AllowPath(values[0])) return Variant::I4(kCellFontLibraryNotOpened);
  if (!values[1].empty() && !c.AllowPath(values[1])) return Variant::I4(kCellFontOutputNotCreated);
  std::string message;
  const int rc = CompileCellFont(kDefaultInstance, values[0].c_str(), values[1].c_str(), values[2].c_str(),
                                 std::atoi(values[3].c_str()), std::atoi(values[4].c_str()), &message, -1, nullptr);
  return Variant::I4(rc);
}

}  // namespace

MemberBodies FontMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  MemberBodies b;
  if (name == "TrueTypeMapFontNumber") b.method_or_get = [](Invocation& call) { return MapFontNumber(call); };
  if (name == "ImportFont") b.method_or_get = [&control](Invocation& call) { return ImportFont(control, call); };
  return b;
}

}  // namespace krt::control
