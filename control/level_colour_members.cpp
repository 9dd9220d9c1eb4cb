// The level, element-type, colour-table and layer members. Each binds the control's instance;
// without a file the numbers are -11 and the texts empty. Levels and element types are the
// instance's own switches, the colour table is the file's and is shared by its instances.
#include "control/level_colour_members.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/view_switches.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_codes.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/v8_file.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/settings_services.h"
#include "platform/automation/converters.h"
#include "platform/system/files.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// The level tables of the record have 64 slots, but slot 0 is never reached from here: each member
// that takes a level number turns it away through ShownLevel before indexing.
constexpr int kFirstShownLevel = 1, kLastLevel = 63;
constexpr int kComponents = 3;
// An external colour table is exactly 256 triples; its first triple is the background.
constexpr int64_t kColorTableFileBytes = kColorEntries * kComponents;

int32_t Argument(Invocation& call, size_t index) { return platform::VariantToLong(ArgumentAt(call, index)); }

// The record after binding; null without a file.
InstanceRecord* Bound(KrtcustomCtrl& c) {
  // The record is fetched anew on each call and only once binding has succeeded, so a null result
  // stands for both "not bound" and "no file". Callers test it before touching any field, and
  // nothing here keeps the pointer between calls.
  return BindWithFile(c) ? GetInstanceRecord(c.instance_index()) : nullptr;
}

bool IsDrawing(const InstanceRecord* r) { return r->MasterKind == kKindDwg; }

// Packs component 0 into the low byte, 1 into the next and 2 into the third, the top byte staying
// 0. {255, 128, 0} gives 0x0080FF, which is 33023.
uint32_t ColourOf(const std::array<uint8_t, 3>& rgb) {
  return uint32_t{rgb[0]} | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16;
}

// Wraps a body as a method or getter with no put. The capture of c refers to the control itself,
// not to the parameter, so the result stays usable after this returns but must not outlive the
// control. The body is copied in.
MemberBodies Method(std::function<Variant(KrtcustomCtrl&, Invocation&)> body, KrtcustomCtrl& c) {
  MemberBodies b;
  b.method_or_get = [&c, body](Invocation& call) { return body(c, call); };
  return b;
}

// ---- Levels and element types ----------------------------------------------------------------

// A list setter: the argument must be text (-11 otherwise, as without a file); 0.
Variant ApplyList(KrtcustomCtrl& c, Invocation& call, void (*apply)(int, const std::string&)) {
  if (!Bound(c)) return Variant::I4(kNoFileOpen);
  std::string text;
  // The text is converted before apply runs, so an argument that is no text leaves the instance's
  // switches as they were.
  if (platform::VariantToString(ArgumentAt(call, 0), &text) != 0) return Variant::I4(kNoFileOpen);
  apply(c.instance_index(), text);
  return Variant::I4(0);
}

// There is no error code here: a container sees the same empty text without a file as for a list
// that formats to nothing.
Variant FormatList(KrtcustomCtrl& c, void (*format)(int, std::string&)) {
  std::string text;
  if (Bound(c)) format(c.instance_index(), text);
  return Variant::Str(text);
}

bool ShownLevel(int32_t level) { return level >= kFirstShownLevel && level <= kLastLevel; }

MemberBodies LevelDisplay(KrtcustomCtrl& c) {
  MemberBodies b;
  b.method_or_get = [&c](Invocation& call) {
    const int32_t level = Argument(call, 0);
    // A level outside 1-63 answers like a missing file: 0 and 64 both give -11, so the caller
    // cannot tell the two cases apart.
    if (!Bound(c) || !ShownLevel(level)) return Variant::I4(kNoFileOpen);
    return Variant::I4(GetLevelDisplay(c.instance_index(), level));
  };
  // No repaint is asked for: a container switches many levels and then updates once.
  b.put = [&c](Invocation& call) {
    const int32_t level = Argument(call, 0);
    // Nonzero values are folded to 1, so an automation True, which arrives as -1, switches the
    // level on. Without a file, or for a level outside the range, the put does nothing and reports
    // nothing.
    if (Bound(c) && ShownLevel(level))
      SetLevelDisplay(c.instance_index(), level, platform::VariantToLong(call.value()) != 0 ? 1 : 0);
    return Variant();
  };
  return b;
}

// The level name table's name or description of a level 1-63.
template <size_t N>
Variant LevelText(KrtcustomCtrl& c, Invocation& call, std::array<std::array<char, N>, 64> InstanceRecord::*table) {
  const int32_t level = Argument(call, 0);
  InstanceRecord* r = Bound(c);
  if (!r || !ShownLevel(level)) return Variant::Str("");
  // The table is picked by a member pointer, so names and descriptions share this code although
  // their lengths N may differ. strnlen stops at N because a text that fills its slot has no
  // terminator.
  const std::array<char, N>& text = (r->*table)[static_cast<size_t>(level)];
  return Variant::Str(std::string(text.data(), ::strnlen(text.data(), N)));
}

// An entry of the level-name list by index from 0; null outside the list or without a file.
// A V8 master lists its own level table: the defined levels in number order.
const V8File* MasterV8(InstanceRecord* r) {
  // Accepts null so that the result of Bound can be passed straight in. A null answer sends the
  // callers to the record's own LevelNameList.
  return r && r->AttachedFiles ? r->AttachedFiles->V8 : nullptr;
}

bool V8ListEntry(KrtcustomCtrl& c, Invocation& call, V8LevelInfo* out) {
  InstanceRecord* r = Bound(c);
  const V8File* v8 = MasterV8(r);
  const int32_t index = Argument(call, 0);
  // Two steps: the list index gives a level number, and the number gives the level's data. With
  // levels 3 and 7 defined, index 1 leads to number 7. out may be read only when this returns
  // true.
  return v8 && index >= 0 && v8->GetLevel(v8->GetLevelNumber(index), out) == 0;
}

const LevelNameEntry* ListEntry(KrtcustomCtrl& c, Invocation& call) {
  const int32_t index = Argument(call, 0);
  InstanceRecord* r = Bound(c);
  if (!r || index < 0 || static_cast<size_t>(index) >= r->LevelNameList.size()) return nullptr;
  // Points into the list's own storage, so the entry must be used at once and not held across a
  // change of the list.
  return &r->LevelNameList[static_cast<size_t>(index)];
}

// ---- Colour table ----------------------------------------------------------------------------

bool ColourIndex(int32_t index) { return index >= 0 && index < kColorEntries; }

// The 768 bytes of an external colour table, or the member's code.
int ReadColourTableFile(const std::string& path, std::array<uint8_t, kColorTableFileBytes>* bytes) {
  const platform::OsHandle h = platform::OpenFile(path, platform::OpenMode::kRead);
  if (h == platform::kBadOsHandle) return kCannotOpenColorTable;
  const int64_t size = platform::FileSize(h);
  // The size is checked before reading, so a file one byte too long or too short is refused
  // unread. From here on failures are kept in rc instead of returned, since the handle still has
  // to be closed.
  int rc = size == kColorTableFileBytes ? 0 : kColorTableNot768Bytes;
  if (rc == 0 && platform::ReadFile(h, bytes->data(), bytes->size()) != kColorTableFileBytes)
    rc = kCannotOpenColorTable;
  platform::CloseFile(h);
  return rc;
}

Variant LoadExternalColourTable(KrtcustomCtrl& c, Invocation& call) {
  InstanceRecord* r = Bound(c);
  if (!r || !r->Settings) return Variant::I4(kNoFileOpen);
  std::string name, path;
  platform::VariantToString(ArgumentAt(call, 0), &name);
  // The name comes from a script: only a file inside the access policy is read.
  if (!c.AllowPath(name, &path)) return Variant::I4(kCannotOpenColorTable);
  // The file is read whole into this local buffer first, so a failed read returns with the colour
  // table untouched.
  std::array<uint8_t, kColorTableFileBytes> bytes{};
  if (int rc = ReadColourTableFile(path, &bytes); rc != 0) return Variant::I4(rc);
  FileSettings& s = *r->Settings;
  ColorTable& table = s.ColorTables[kMasterColors];
  // The file's first triple is the background, entry 255; the rest are entries 0-254.
  for (int i = 0; i < kColorEntries; ++i) {
    // Shifts the triples by one: triple 0 goes to entry 255, triple 1 to entry 0 and triple 255 to
    // entry 254. Byte 5 of the file (i = 1, k = 2) thus becomes component 2 of entry 0.
    const size_t entry = static_cast<size_t>(i == 0 ? kColorIndexBackground : i - 1);
    for (int k = 0; k < kComponents; ++k)
      table[entry][static_cast<size_t>(k)] = bytes[static_cast<size_t>(i * kComponents + k)];
  }
  // The record holds its background as a packed value beside the table, so it is derived again
  // once the loop has filled entry 255.
  r->BackgroundColor = ColourOf(table[kColorIndexBackground]);
  // The drawing and user tables are overwritten with the same colours, which drops whatever
  // entries they held before.
  s.ColorTables[kDrawingColors] = table;
  s.ColorTables[kUserColors] = table;
  s.ColorTableChanged = 1;
  return Variant::I4(0);
}

MemberBodies ColourComponent(KrtcustomCtrl& c) {
  MemberBodies b;
  b.method_or_get = [&c](Invocation& call) {
    const int32_t index = Argument(call, 0), component = Argument(call, 1);
    InstanceRecord* r = Bound(c);
    // The checks run from file to index to component, and the first that fails decides the code.
    // The put below applies the same conditions but ignores a bad call silently.
    if (!r || !r->Settings) return Variant::I4(kNoFileOpen);
    if (!ColourIndex(index)) return Variant::I4(kColorIndexOutOfRange);
    if (component < 0 || component >= kComponents) return Variant::I4(kColorComponentOutOfRange);
    return Variant::I4(r->Settings->ColorTables[kMasterColors][static_cast<size_t>(index)][static_cast<size_t>(component)]);
  };
  b.put = [&c](Invocation& call) {
    const int32_t index = Argument(call, 0), component = Argument(call, 1);
    InstanceRecord* r = Bound(c);
    if (!r || !r->Settings || !ColourIndex(index) || component < 0 || component >= kComponents) return Variant();
    FileSettings& s = *r->Settings;
    // Only the low eight bits are kept: 256 is stored as 0 and 300 as 44.
    const uint8_t value = static_cast<uint8_t>(platform::VariantToLong(call.value()));
    s.ColorTables[kMasterColors][static_cast<size_t>(index)][static_cast<size_t>(component)] = value;
    s.ColorTables[kUserColors][static_cast<size_t>(index)][static_cast<size_t>(component)] = value;
    s.ColorTableChanged = 1;
    // SetColorTableEntry takes a whole colour, so the component is stored first and the entry then
    // packed from the table. Setting component 1 of {10, 20, 30} to 40 passes on 0x1E280A.
    SetColorTableEntry(c.instance_index(), index, ColourOf(s.ColorTables[kMasterColors][static_cast<size_t>(index)]));
    return Variant();
  };
  return b;
}

MemberBodies ColourEntry(KrtcustomCtrl& c) {
  MemberBodies b;
  b.method_or_get = [&c](Invocation& call) {
    const int32_t index = Argument(call, 0);
    InstanceRecord* r = Bound(c);
    if (!r || !r->Settings) return Variant::I4(kNoFileOpen);
    if (!ColourIndex(index)) return Variant::I4(kColorIndexOutOfRange);
    // The packed colour lies between 0 and 0xFFFFFF, so it can never be mistaken for the -11 of a
    // missing file.
    return Variant::I4(static_cast<int32_t>(ColourOf(r->Settings->ColorTables[kMasterColors][static_cast<size_t>(index)])));
  };
  b.put = [&c](Invocation& call) {
    const int32_t index = Argument(call, 0);
    if (Bound(c))
      SetColorTableEntry(c.instance_index(), index, static_cast<uint32_t>(platform::VariantToLong(call.value())));
    return Variant();
  };
  return b;
}

// ---- Layers ----------------------------------------------------------------------------------

// Layers belong to drawings; a design answers kNoDwgDocument.
DwgDocument* DrawingOf(KrtcustomCtrl& c, int32_t* error) {
  InstanceRecord* r = Bound(c);
  *error = !r ? kNoFileOpen : kNoDwgDocument;
  // error is filled in before these tests and means something only when null is returned. If Dwg
  // itself is null, kNoDwgDocument is already in place.
  if (!r || !IsDrawing(r) || !r->AttachedFiles) return nullptr;
  return r->AttachedFiles->Dwg;
}

std::string TextArgument(Invocation& call, int n) {
  std::string text;
  platform::VariantToString(ArgumentAt(call, n), &text);
  return text;
}

Variant CreateLayer(KrtcustomCtrl& c, Invocation& call) {
  int32_t error = 0;
  DwgDocument* d = DrawingOf(c, &error);
  // The temporary string lives until the whole expression ends, so its characters stay valid for
  // the duration of the call but no longer.
  return Variant::I4(d ? d->AddLayerFromDefinition(TextArgument(call, 0).c_str()) : error);
}

Variant SetActiveLayer(KrtcustomCtrl& c, Invocation& call) {
  int32_t error = 0;
  DwgDocument* d = DrawingOf(c, &error);
  return Variant::I4(d ? d->SetActiveLayer(TextArgument(call, 0).c_str()) : error);
}

Variant LayerCount(KrtcustomCtrl& c, Invocation&) {
  int32_t error = 0;
  DwgDocument* d = DrawingOf(c, &error);
  return Variant::I4(d ? d->GetLayerCount() : error);
}

// The state the layer had before, or an error code; -1 only asks.
Variant LayerOnOff(KrtcustomCtrl& c, Invocation& call) {
  int32_t error = 0;
  DwgDocument* d = DrawingOf(c, &error);
  if (!d) return Variant::I4(error);
  int n = d->FindLayerByName(TextArgument(call, 0).c_str());
  // A negative search result is handed to the container unchanged as the error code.
  if (n < 0) return Variant::I4(n);
  DwgLayerInfo info;
  // The layer's state is read before any change, because the answer is the old state. Switching a
  // layer whose on is 1 to 0 therefore returns 1.
  if (int rc = d->GetLayer(n, &info); rc != 0) return Variant::I4(rc);
  int32_t on = static_cast<int32_t>(platform::VariantToLong(ArgumentAt(call, 1)));
  if (on != -1)
    if (int rc = d->SetLayerOnOff(n, on); rc != 0) return Variant::I4(rc);
  return Variant::I4(info.on);
}

Variant ChangeLayer(KrtcustomCtrl& c, Invocation& call) {
  InstanceRecord* r = Bound(c);
  if (!r) return Variant::I4(kNoFileOpen);
  if (!IsDrawing(r)) return Variant::I4(kNoDwgDocument);
  // Works on the file's current element rather than through DrawingOf. Having no current element
  // gives the same code as a file that is not a drawing.
  CurrentElement* e = FileCurrentElement(r);
  if (!e) return Variant::I4(kNoDwgDocument);
  std::string layer;
  platform::VariantToString(ArgumentAt(call, 0), &layer);
  return Variant::I4(e->ChangeLayer(layer.c_str()));
}

}  // namespace

// Names are matched exactly, case included, and an unknown one gets an empty MemberBodies.
// LevelDisplay, ColorTable and ColorTableRGB come with a put; the others can only be called or
// read.
MemberBodies LevelColourMemberBodies(KrtcustomCtrl& c, const std::string& name) {
  if (name == "SetLevels")
    return Method([](KrtcustomCtrl& k, Invocation& call) { return ApplyList(k, call, SetLevelsFromList); }, c);
  if (name == "GetLevelString")
    return Method([](KrtcustomCtrl& k, Invocation&) { return FormatList(k, FormatLevelsOnList); }, c);
  if (name == "GetLevelsUsedString")
    return Method([](KrtcustomCtrl& k, Invocation&) { return FormatList(k, FormatLevelsUsedList); }, c);
  if (name == "SetElementTypeString")
    return Method([](KrtcustomCtrl& k, Invocation& call) { return ApplyList(k, call, ApplyDisplayedTypeList); }, c);
  if (name == "GetElementTypeString")
    return Method([](KrtcustomCtrl& k, Invocation&) { return FormatList(k, FormatDisplayedTypeList); }, c);
  if (name == "LevelDisplay") return LevelDisplay(c);
  if (name == "GetLevelName")
    return Method([](KrtcustomCtrl& k, Invocation& call) { return LevelText(k, call, &InstanceRecord::LevelNames); }, c);
  if (name == "GetLevelDescription")
    return Method(
        [](KrtcustomCtrl& k, Invocation& call) { return LevelText(k, call, &InstanceRecord::LevelDescriptions); }, c);
  if (name == "LevelNamesGetNumberOf")
    return Method(
        [](KrtcustomCtrl& k, Invocation&) {
          InstanceRecord* r = Bound(k);
          if (V8File* v8 = r && r->AttachedFiles ? r->AttachedFiles->V8 : nullptr) return Variant::I4(v8->CountLevels());
          return Variant::I4(r ? static_cast<int32_t>(r->LevelNameList.size()) : kNoFileOpen);
        },
        c);
  if (name == "LevelNamesGetName")
    return Method(
        [](KrtcustomCtrl& k, Invocation& call) {
          // The kind of master is settled first. With a V8 file an index that finds no level gives
          // an empty text and does not fall back to LevelNameList.
          if (MasterV8(Bound(k))) {
            V8LevelInfo info;
            return Variant::Str(V8ListEntry(k, call, &info) ? info.Name : "");
          }
          const LevelNameEntry* e = ListEntry(k, call);
          return Variant::Str(e ? e->Name : "");
        },
        c);
  if (name == "LevelNamesGetDescription")
    return Method(
        [](KrtcustomCtrl& k, Invocation& call) {
          const LevelNameEntry* e = ListEntry(k, call);
          return Variant::Str(e ? e->Description : "");
        },
        c);
  if (name == "LevelNamesGetLevelNumber")
    return Method(
        [](KrtcustomCtrl& k, Invocation& call) {
          if (MasterV8(Bound(k))) {
            V8LevelInfo info;
            // The number is returned as text, so a missing entry can be an empty string instead of
            // a number that might be taken for a level.
            return Variant::Str(V8ListEntry(k, call, &info) ? std::to_string(info.Number) : "");
          }
          const LevelNameEntry* e = ListEntry(k, call);
          return Variant::Str(e ? std::to_string(e->Level) : "");
        },
        c);
  if (name == "ColorTableLoadExternal") return Method(LoadExternalColourTable, c);
  if (name == "ColorTable") return ColourComponent(c);
  if (name == "ColorTableRGB") return ColourEntry(c);
  if (name == "ChangeLayerCurrentElement") return Method(ChangeLayer, c);
  if (name == "LayerCreateNew") return Method(CreateLayer, c);
  if (name == "LayerSetActive") return Method(SetActiveLayer, c);
  if (name == "LayerGetNumberOf") return Method(LayerCount, c);
  if (name == "LayerSetOnOff") return Method(LayerOnOff, c);
  return {};
}

}  // namespace krt::control
