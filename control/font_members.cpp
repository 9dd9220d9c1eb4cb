// The line-style and font members. The UDL members list and name the entries of the master
// file's line-style table; UDLSetPath, LineStyleScaleFactor's getter, TrueTypeMapFontNumber and
// ImportFont neither bind the instance nor need a file, since the line-style folder and the font
// map serve every instance of the process and a compiled font is a file of its own.
#include "control/font_members.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <strings.h>

#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_state.h"
#include "engine/display/cell_font.h"
#include "engine/display/display_state.h"
#include "engine/display/line_style_manager.h"
#include "engine/display/truetype_text.h"
#include "engine/tools/content_trust.h"
#include "engine/core/instance_table.h"
#include "control/member_arguments.h"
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

// The description of the installed family whose full name is that name (compared without case),
// none when the system has no such family.
std::optional<platform::LogFont> InstalledFamily(const std::string& name) {
  std::vector<std::string> full_names;
  const std::vector<platform::LogFont> families = platform::EnumerateFontFamilies(&full_names);
  for (size_t i = 0; i < families.size() && i < full_names.size(); ++i)
    if (::strcasecmp(full_names[i].c_str(), name.c_str()) == 0) return families[i];
  return std::nullopt;
}

Variant MapFontNumber(Invocation& call) {
  const int32_t font = call.arg_count() > 0 ? platform::VariantToLong(call.arg(0)) : 0;
  // The map has a slot for each of its numbers only: another number maps nothing.
  if (font < 0 || font >= kTrueTypeMapEntries) return Variant::I4(kFontNumberOutsideMap);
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

struct StyleFontMembers {
  // The master file's line-style table after binding, made on first use; null without a file.
  static LineStyleManager* Styles(KrtcustomCtrl& c) {
    return BindWithFile(c) ? MasterLineStyleManager(c.instance_index_) : nullptr;
  }

  static int32_t Index(Invocation& call) { return platform::VariantToLong(ArgumentAt(call, 0)); }

  static Variant StyleCount(KrtcustomCtrl& c) {
    LineStyleManager* m = Styles(c);
    return Variant::I4(m ? m->GetStyleCount() : kNoFileOpen);
  }

  static Variant StyleName(KrtcustomCtrl& c, Invocation& call) {
    std::string name;
    LineStyleManager* m = Styles(c);
    if (!m || m->GetStyleNameByIndex(Index(call), &name) != 0) name.clear();
    return Variant::Str(name);
  }

  static Variant StyleNumber(KrtcustomCtrl& c, Invocation& call) {
    LineStyleManager* m = Styles(c);
    if (!m) return Variant::I4(kNoFileOpen);
    int32_t number = 0;
    const int rc = m->GetStyleNumberByIndex(Index(call), &number);
    return Variant::I4(rc != 0 ? rc : number);
  }

  static Variant LoadStyleAs(KrtcustomCtrl& c, Invocation& call) {
    LineStyleManager* m = Styles(c);
    if (!m) return Variant::I4(kNoFileOpen);
    std::string name;
    StringArgument(ArgumentAt(call, 0), &name);
    if (name.size() > static_cast<size_t>(kStyleNameChars)) name.resize(kStyleNameChars);
    m->AddStyleName(platform::VariantToLong(ArgumentAt(call, 1)), name);
    return Variant::I4(0);
  }

  static Variant SetPath(Invocation& call) {
    std::string path;
    StringArgument(ArgumentAt(call, 0), &path);
    return Variant::I4(SetLineStylePath(path));
  }

  static MemberBodies ScaleFactor(KrtcustomCtrl& c) {
    MemberBodies b;
    b.method_or_get = [&c](Invocation&) { return Variant::R8(c.props_.LineStyleScaleFactor); };
    b.put = [&c](Invocation& call) {
      const double value = call.value().r8().value_or(0.0);
      if (!(value >= 0)) return Variant();
      c.props_.LineStyleScaleFactor = value;
      if (BindWithFile(c))
        if (InstanceRecord* r = GetInstanceRecord(c.instance_index_)) r->LineStyleScaleFactor = value;
      return Variant();
    };
    return b;
  }

  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    MemberBodies b;
    if (name == "UDLGetNumberOf") b.method_or_get = [&c](Invocation&) { return StyleCount(c); };
    if (name == "UDLGetName") b.method_or_get = [&c](Invocation& call) { return StyleName(c, call); };
    if (name == "UDLGetStyleNumber") b.method_or_get = [&c](Invocation& call) { return StyleNumber(c, call); };
    if (name == "UDLLoadStyleAs") b.method_or_get = [&c](Invocation& call) { return LoadStyleAs(c, call); };
    if (name == "UDLSetPath") b.method_or_get = [](Invocation& call) { return SetPath(call); };
    if (name == "LineStyleScaleFactor") b = ScaleFactor(c);
    if (name == "TrueTypeMapFontNumber") b.method_or_get = [](Invocation& call) { return MapFontNumber(call); };
    if (name == "ImportFont") b.method_or_get = [&c](Invocation& call) { return ImportFont(c, call); };
    return b;
  }
};

MemberBodies FontMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return StyleFontMembers::Find(control, name);
}

}  // namespace krt::control
