// The block-attribute members of the current entity of a drawing, and the JPEG decompression
// member, which needs no file.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_adapters.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/elements/current_element.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/dwg_text.h"
#include "engine/tools/content_trust.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

constexpr int32_t kNotADrawing = -154;
constexpr int32_t kNotAJpegFile = -153;

// The master drawing of the control's instance, or none for a design or no file.
DwgDocument* Drawing(KrtcustomCtrl& c) {
  c.BindInstance();
  InstanceRecord* r = GetInstanceRecord(c.instance_index());
  if (!r || r->MasterKind != kKindDwg || !c.IsFileOpen(c.instance_index()) || !r->AttachedFiles) return nullptr;
  return r->AttachedFiles->Dwg;
}

using AttributeField = std::array<char, kDwgAttributeTextBytes> DwgAttributeTexts::*;

// The text the last decode left in the field, at most its characters.
std::string FieldText(const char* field, size_t chars) { return std::string(field, ::strnlen(field, chars)); }

MemberBodies Getter(KrtcustomCtrl& c, AttributeField field) {
  MemberBodies b;
  b.method_or_get = [&c, field](Invocation&) {
    DwgDocument* d = Drawing(c);
    if (!d) return Variant::Str("");
    return Variant::Str(FieldText((d->AttributeTexts().*field).data(), kDwgAttributeTextChars));
  };
  return b;
}

using Setter = int (DwgDocument::*)(const char*);

MemberBodies SetterBody(KrtcustomCtrl& c, Setter set) {
  MemberBodies b;
  b.method_or_get = [&c, set](Invocation& call) {
    DwgDocument* d = Drawing(c);
    if (!d) return Variant::I4(kNotADrawing);
    std::string text;
    StringArgument(ArgumentAt(call, 0), &text);
    return Variant::I4((d->*set)(text.c_str()));
  };
  return b;
}

// Decodes a JPEG file into palette indices followed by its palette; a file already holding such
// a decode of this image is only read for its palette. Both names are a script's, so both pass
// the access policy, and the output is written only where the work in hand may write.
Variant Decompress(KrtcustomCtrl& c, Invocation& call) {
  std::string in, out;
  StringArgument(ArgumentAt(call, 0), &in);
  StringArgument(ArgumentAt(call, 1), &out);
  if (in.empty() || !c.AllowPath(in)) return Variant::I4(kNotAJpegFile);
  FileTypeInfo info{};
  if (ProbeFileType(kDefaultInstance, in.c_str(), &info) != kKindJpeg) return Variant::I4(kNotAJpegFile);
  // A refused outfile decompresses nothing, and says so rather than answer 0.
  if (!out.empty() && (!c.AllowPath(out) || !MayWriteFile(kDefaultInstance, out, "decompressing into")))
    return Variant::I4(kNotAJpegFile);
  JpegAdapter jpeg(kDefaultInstance, in.c_str());
  jpeg.DecodeToCacheFile(out.c_str(), true);
  return Variant::I4(0);
}

}  // namespace

MemberBodies AttributeMemberBodies(KrtcustomCtrl& c, const std::string& name) {
  if (name == "AttribGetTagCurrentElement") return Getter(c, &DwgAttributeTexts::Tag);
  if (name == "AttribGetPromptCurrentElement") return Getter(c, &DwgAttributeTexts::Prompt);
  if (name == "AttribGetDefValueCurrentElement") return Getter(c, &DwgAttributeTexts::DefaultValue);
  if (name == "AttribSetValueCurrentElement") return SetterBody(c, &DwgDocument::SetAttribValue);
  if (name == "AttribSetDefValueCurrentElement") return SetterBody(c, &DwgDocument::SetAttribDefValue);
  if (name == "AttribSetPromptCurrentElement") return SetterBody(c, &DwgDocument::SetAttribPrompt);
  if (name == "AttribSetTagCurrentElement") return SetterBody(c, &DwgDocument::SetAttribTag);
  MemberBodies b;
  if (name == "AttribGetValueCurrentElement") {
    b.method_or_get = [&c](Invocation&) {
      DwgDocument* d = Drawing(c);
      if (!d) return Variant::Str("");
      return Variant::Str(FieldText(d->AttributeTexts().Value.data(), kDwgAttributeValueChars));
    };
  } else if (name == "RasterDecompress") {
    b.method_or_get = [&c](Invocation& call) { return Decompress(c, call); };
  }
  return b;
}

}  // namespace krt::control
