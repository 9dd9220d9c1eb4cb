// A drawing's layers, linetypes and text styles as the engine's levels, line styles and fonts,
// and the fixed palette its colour indices name.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "engine/elements/builder_support.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/kit_host_services.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"

namespace krt {

namespace dk = platform::dwgkit;

namespace {

// Reads and edits the drawing's symbol tables (layers, linetypes, text styles) in place and keeps
// the colour palette and pens that go with them. An entry is addressed by its position in its
// table, purged ones included, so positions from the Find methods can be passed to the Get and Set
// methods. New entries start in NewEntry, get their groups, and join the table when the index from
// Finish is pushed onto its entries; edits to the drawing set modified. The palette sits in
// engine-wide state shared by all documents, and whatever changes it must rebuild the current
// document's pens, which hold colours copied from it.
KitServicesState& Kit() { return Engine().core.kit; }

// Each entry is packed as 0xRRGGBB, the form InitPalette takes apart: entry 20, 0xFF4000, becomes
// the bytes 255, 64, 0.
constexpr uint32_t kPalette[256] = {
    0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFFFF, 0x989898, 0xC0C0C0,
    0xFF0000, 0xFF8080, 0xA60000, 0xA65353, 0x800000, 0x804040, 0x4C0000, 0x4C2626, 0x260000, 0x261313,
    0xFF4000, 0xFF9F80, 0xA62900, 0xA66853, 0x802000, 0x805040, 0x4C1300, 0x4C3026, 0x260A00, 0x261813,
    0xFF8000, 0xFFBF80, 0xA65300, 0xA67C53, 0x804000, 0x806040, 0x4C2600, 0x4C3926, 0x261300, 0x261D13,
    0xFFBF00, 0xFFDF80, 0xA67C00, 0xA69153, 0x806000, 0x807040, 0x4C3900, 0x4C4326, 0x261D00, 0x262113,
    0xFFFF00, 0xFFFF80, 0xA6A600, 0xA6A653, 0x808000, 0x808040, 0x4C4C00, 0x4C4C26, 0x262600, 0x262613,
    0xBFFF00, 0xDFFF80, 0x7CA600, 0x91A653, 0x608000, 0x708040, 0x394C00, 0x434C26, 0x1D2600, 0x212613,
    0x80FF00, 0xBFFF80, 0x53A600, 0x7CA653, 0x408000, 0x608040, 0x264C00, 0x394C26, 0x132600, 0x1D2613,
    0x40FF00, 0x9FFF80, 0x29A600, 0x68A653, 0x208000, 0x508040, 0x134C00, 0x304C26, 0x0A2600, 0x182613,
    0x00FF00, 0x80FF80, 0x00A600, 0x53A653, 0x008000, 0x408040, 0x004C00, 0x264C26, 0x002600, 0x132613,
    0x00FF40, 0x80FF9F, 0x00A629, 0x53A668, 0x008020, 0x408050, 0x004C13, 0x264C30, 0x00260A, 0x132618,
    0x00FF80, 0x80FFBF, 0x00A653, 0x53A67C, 0x008040, 0x408060, 0x004C26, 0x264C39, 0x002613, 0x13261D,
    0x00FFBF, 0x80FFDF, 0x00A67C, 0x53A691, 0x008060, 0x408070, 0x004C39, 0x264C43, 0x00261D, 0x132621,
    0x00FFFF, 0x80FFFF, 0x00A6A6, 0x53A6A6, 0x008080, 0x408080, 0x004C4C, 0x264C4C, 0x002626, 0x132626,
    0x00BFFF, 0x80DFFF, 0x007CA6, 0x5391A6, 0x006080, 0x407080, 0x00394C, 0x26434C, 0x001D26, 0x132126,
    0x0080FF, 0x80BFFF, 0x0053A6, 0x537CA6, 0x004080, 0x406080, 0x00264C, 0x26394C, 0x001326, 0x131D26,
    0x0040FF, 0x809FFF, 0x0029A6, 0x5368A6, 0x002080, 0x405080, 0x00134C, 0x26304C, 0x000A26, 0x131826,
    0x0000FF, 0x8080FF, 0x0000A6, 0x5353A6, 0x000080, 0x404080, 0x00004C, 0x26264C, 0x000026, 0x131326,
    0x4000FF, 0x9F80FF, 0x2900A6, 0x6853A6, 0x200080, 0x504080, 0x13004C, 0x30264C, 0x0A0026, 0x181326,
    0x8000FF, 0xBF80FF, 0x5300A6, 0x7C53A6, 0x400080, 0x604080, 0x26004C, 0x39264C, 0x130026, 0x1D1326,
    0xBF00FF, 0xDF80FF, 0x7C00A6, 0x9153A6, 0x600080, 0x704080, 0x39004C, 0x43264C, 0x1D0026, 0x211326,
    0xFF00FF, 0xFF80FF, 0xA600A6, 0xA653A6, 0x800080, 0x804080, 0x4C004C, 0x4C264C, 0x260026, 0x261326,
    0xFF00BF, 0xFF80DF, 0xA6007C, 0xA65391, 0x800060, 0x804070, 0x4C0039, 0x4C2643, 0x26001D, 0x261321,
    0xFF0080, 0xFF80BF, 0xA60053, 0xA6537C, 0x800040, 0x804060, 0x4C0026, 0x4C2639, 0x260013, 0x26131D,
    0xFF0040, 0xFF809F, 0xA60029, 0xA65368, 0x800020, 0x804050, 0x4C0013, 0x4C2630, 0x26000A, 0x261318,
    0x545454, 0x767676, 0x989898, 0xBBBBBB, 0xDDDDDD, 0xFFFFFF,
};

// Layer states in the entry's 70 group.
constexpr int kLayerFrozen = 1, kLayerFrozenInNew = 2, kLayerLocked = 4;

// Strips spaces and tabs from both ends and nothing else; text made up of them alone comes back
// empty rather than reaching substr with a bad position.
std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// The cast to unsigned char matters: toupper is undefined for negative values, which bytes above
// 127 would be where char is signed.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The sizes are compared first because the views need not end in a null, so strncasecmp must be
// held to a length both sides have.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Fills a fixed field, cutting the text to N - 1 bytes so that the closing null fits: a field of 4
// given "WALLS" holds "WAL". The text must not lie inside the field itself, as memcpy does not
// allow overlap.
template <size_t N>
void Copy(char (&field)[N], std::string_view text) {
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Empty pieces are kept and the result has at least one piece: "a,,b" gives three and "" gives one
// empty string. SetActiveFont relies on this when it takes items[0] unchecked.
std::vector<std::string> Split(std::string_view text, char at) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(at, start);
    out.emplace_back(text.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) return out;
    start = p + 1;
  }
}

// Follows atoi: text after the digits is ignored and text without leading digits gives 0, so "25X"
// is 25 and "RED" is 0.
int LeadingNumber(const std::string& s) { return std::atoi(s.c_str()); }

// A state field taken as one byte: set when nonzero and not 255.
bool StateSet(int32_t field) {
  // Just the low byte counts, so -1 becomes 255 and reads as not set. AddLayerFromDefinition uses
  // that -1 to leave a state off.
  uint8_t b = static_cast<uint8_t>(field);
  return b != 0 && b != 255;
}

}  // namespace

// An index outside 0 to 255 gives 0, the same value as a black entry, so a caller cannot tell the
// two apart by the result.
uint32_t DwgPaletteEntry(int index) {
  const auto& p = Kit().palette;
  return index >= 0 && index < 256 ? p[static_cast<size_t>(index)] : 0;
}

// ---- Layers ------------------------------------------------------------------------------------

namespace {

const dk::Table* TableOf(const DwgDocument& doc, const char* name) {
  return doc.drawing ? doc.drawing->FindTable(name) : nullptr;
}

// Purged entries are counted too: this is the upper bound for positions, not the number of usable
// entries, and a loop over it must expect some positions to be refused.
int EntryCount(const DwgDocument& doc, const char* name) {
  const dk::Table* t = TableOf(doc, name);
  return t ? static_cast<int>(t->entries.size()) : 0;
}

// Compares group 2, the entry's name, without regard to case. Purged entries do not count, so
// their names can be taken again.
bool HasEntry(const dk::Drawing& d, const dk::Table& t, std::string_view name) {
  for (uint32_t e : t.entries)
    if (e < d.records.size() && !(d.records[e].flags & dk::kPurged) &&
        EqualNoCase(dk::RecordView(d, d.records[e]).Text(2), name))
      return true;
  return false;
}

// The name when the table has no entry of it, else the name followed by the smallest number
// from 1 that no entry has: a second entry of one name would be read as the first by some
// readers and the last by others.
std::string UniqueEntryName(const dk::Drawing& d, const dk::Table& t, const std::string& name) {
  if (!HasEntry(d, t, name)) return name;
  // With k entries, k + 1 candidates are tried, and one entry can match at most one of them, so a
  // free name turns up before the loop ends. If "Standard" and "Standard1" exist, the result is
  // "Standard2".
  for (size_t n = 1; n <= t.entries.size() + 1; ++n) {
    std::string candidate = name + std::to_string(n);
    if (!HasEntry(d, t, candidate)) return candidate;
  }
  return name + std::to_string(t.entries.size() + 2);
}

// A new entry starts as the file's others do: from R13 on with its owner, the table, and its
// subclass markers.
dk::RecordBuilder NewEntry(dk::Drawing& d, const char* table, const char* subclass) {
  // The owner is the handle of the table's own record, written as upper-case hexadecimal without a
  // prefix: handle 31 becomes "1F". When the table has no valid record the owner is 0 and the 330
  // group is left out, while the subclass markers are still written.
  dk::Table& t = dk::TableFor(d, table);
  const KitHandle owner = t.record < d.records.size() ? d.records[t.record].handle : 0;
  dk::RecordBuilder b(d, table);
  if (d.version >= dk::kVersionR13) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(owner));
    if (owner != 0) b.Text(330, hex);
    b.Text(100, "AcDbSymbolTableRecord").Text(100, subclass);
  }
  return b;
}

// The characters a layer name may not hold.
constexpr std::string_view kBadLayerNameCharacters = "<>/\\\":;?*=`";

}  // namespace

int DwgDocument::GetLayerCount() const { return EntryCount(*this, "LAYER"); }

// Also serves as the validity check for the other layer methods, which pass a null handle. A
// position out of range and a purged entry give different codes. Once it returns 0, the drawing,
// its LAYER table and the position are known to exist, so callers index them without further
// tests.
int DwgDocument::GetLayerHandle(int n, KitHandle* handle) const {
  const dk::Table* t = TableOf(*this, "LAYER");
  if (!t || n < 0 || n >= static_cast<int>(t->entries.size())) return kDwgLayerIndexBad;
  const dk::Record& r = drawing->records[t->entries[static_cast<size_t>(n)]];
  if (r.flags & dk::kPurged) return kDwgLayerNotFound;
  if (handle) *handle = r.handle;
  return 0;
}

// Returns the table position, which GetLayer and SetLayer take as n. Failure is a negative code,
// so test the sign before using the result as an index.
int DwgDocument::FindLayerByHandle(KitHandle handle) const {
  const dk::Table* t = TableOf(*this, "LAYER");
  if (!t) return kDwgLayerNotFound;
  for (size_t i = 0; i < t->entries.size(); ++i) {
    const dk::Record& r = drawing->records[t->entries[i]];
    if (!(r.flags & dk::kPurged) && r.handle == handle) return static_cast<int>(i);
  }
  return kDwgLayerNotFound;
}

int DwgDocument::FindLayerByName(const char* name) const {
  const dk::Table* t = TableOf(*this, "LAYER");
  if (!t || !name) return kDwgLayerNotFound;
  // The name map is rebuilt when the entry count or the drawing object differs from those of the
  // last build. A layer pushed by AddLayer changes the count and is therefore found at the next
  // call.
  if (layer_names_entries_ != t->entries.size() || layer_names_drawing_ != drawing.get()) {
    layer_names_.clear();
    for (size_t i = 0; i < t->entries.size(); ++i) {
      const dk::Record& r = drawing->records[t->entries[i]];
      // Purged entries are left out but still use up a position: with entry 1 purged, the third
      // entry is stored as 2, not 1.
      if (!(r.flags & dk::kPurged))
        layer_names_.emplace(Upper(dk::RecordView(*drawing, r).Text(2)), static_cast<int>(i));
    }
    layer_names_entries_ = t->entries.size();
    layer_names_drawing_ = drawing.get();
  }
  // The name is cut to 511 bytes, trimmed and put in upper case, matching the case of the keys: "
  // walls " finds a layer stored as "Walls".
  auto found = layer_names_.find(Upper(Trim(std::string_view(name).substr(0, 511))));
  return found == layer_names_.end() ? kDwgLayerNotFound : found->second;
}

// The record is reset before the position is checked, so after a failure it holds defaults rather
// than an earlier layer's values.
int DwgDocument::GetLayer(int n, DwgLayerInfo* info) const {
  if (info) *info = DwgLayerInfo{};
  if (int rc = GetLayerHandle(n, nullptr); rc != 0) return rc;
  const dk::Record& r = drawing->records[drawing->FindTable("LAYER")->entries[static_cast<size_t>(n)]];
  dk::RecordView v(*drawing, r);
  if (!info) return 0;
  Copy(info->name, v.Text(2));
  // The sign of group 62 carries the on state, and the colour is handed out with it: -3 gives
  // colour -3 and on 0. An entry without the group reads as colour 7, on.
  info->colour = static_cast<int32_t>(v.Integer(62, 7));
  info->on = info->colour >= 0 ? 1 : 0;
  int flags = static_cast<int>(v.Integer(70, 0));
  info->frozen = (flags & kLayerFrozen) ? 1 : 0;
  info->frozen_in_new_viewports = (flags & kLayerFrozenInNew) ? 1 : 0;
  info->locked = (flags & kLayerLocked) ? 1 : 0;
  info->line_weight = static_cast<int32_t>(v.Integer(370, -3));
  // The linetype's own spelling, from its table; the layer's when the table lacks it.
  std::string_view linetype = v.Text(6, "Continuous");
  Copy(info->linetype, linetype);
  if (const dk::Table* t = drawing->FindTable("LTYPE"))
    for (uint32_t e : t->entries) {
      std::string_view name = dk::RecordView(*drawing, drawing->records[e]).Text(2);
      if (EqualNoCase(name, linetype)) {
        Copy(info->linetype, name);
        break;
      }
    }
  return 0;
}

// Stores the on state and the frozen, frozen-in-new-viewports and locked flags. Name and colour
// travel the other way: the caller's values are overwritten with the drawing's. Linetype and line
// weight in the record are ignored.
int DwgDocument::SetLayer(int n, DwgLayerInfo* info) {
  if (int rc = GetLayerHandle(n, nullptr); rc != 0) return rc;
  uint32_t record = drawing->FindTable("LAYER")->entries[static_cast<size_t>(n)];
  dk::RecordView v(*drawing, drawing->records[record]);
  if (info) {
    Copy(info->name, v.Text(2));
    info->colour = static_cast<int32_t>(v.Integer(62, 7));
  }
  if (!info) return 0;
  int colour = static_cast<int>(std::abs(v.Integer(62, 7)));
  // Clears the three state bits and keeps the rest of group 70: a stored 68 (64 + 4, locked)
  // becomes 64, and 65 if the caller asks for frozen alone.
  int flags = static_cast<int>(v.Integer(70, 0)) & ~(kLayerFrozen | kLayerFrozenInNew | kLayerLocked);
  if (StateSet(info->frozen)) flags |= kLayerFrozen;
  if (StateSet(info->frozen_in_new_viewports)) flags |= kLayerFrozenInNew;
  if (StateSet(info->locked)) flags |= kLayerLocked;
  // Colour and flags were both read before this first write. The magnitude stays and the sign
  // tells the state, so colour 5 is stored as -5 when off and 5 when on again.
  dk::SetRecordInteger(*drawing, record, 62, static_cast<uint8_t>(info->on) ? colour : -colour);
  dk::SetRecordInteger(*drawing, record, 70, flags);
  modified = 1;
  return 0;
}

int DwgDocument::SetLayerOnOff(int n, int on) {
  if (!loaded) return kDwgLayerIndexBad;
  if (int rc = GetLayerHandle(n, nullptr); rc != 0) return rc;
  uint32_t record = drawing->FindTable("LAYER")->entries[static_cast<size_t>(n)];
  dk::RecordView v(*drawing, drawing->records[record]);
  int colour = static_cast<int>(std::abs(v.Integer(62, 7)));
  // Switching a layer either way also thaws and unlocks it: the three state bits are cleared and
  // not set again. Use SetLayer when they have to be kept or chosen.
  int flags = static_cast<int>(v.Integer(70, 0)) & ~(kLayerFrozen | kLayerFrozenInNew | kLayerLocked);
  dk::SetRecordInteger(*drawing, record, 62, on ? colour : -colour);
  dk::SetRecordInteger(*drawing, record, 70, flags);
  modified = 1;
  // The view's recorded display still shows the layer as it was, so it is dropped after the
  // change.
  if (ViewRecord* view_record = builder::CurrentView(instance)) view_record->ClearDisplayList();
  return 0;
}

int DwgDocument::AddLayerFromDefinition(const char* definition) {
  // A null definition is treated as empty text. It splits into one empty item that matches no
  // keyword, and the missing name then ends the call with kDwgBadLayerName.
  std::string text = Trim(std::string_view(definition ? definition : "").substr(0, 511));
  std::vector<std::string> items = Split(text, ',');
  // More items than a definition holds is no definition: nothing is added.
  if (items.size() > 6) return kDwgBadLayerName;
  DwgLayerInfo info;
  info.on = 1;
  info.frozen_in_new_viewports = -1;
  bool named = false;
  // Items are recognised by how they begin, and one that fits no keyword is passed over.
  // "NAME=Walls,COLOR=3,OFF" gives the name "WALLS", colour 3 and on 0, which AddLayer stores as
  // colour -3.
  for (const std::string& raw : items) {
    std::string item = Upper(raw);
    // An item must hold exactly one "=": "COLOR" splits into one part and "COLOR=1=2" into three,
    // and both return the caller's error code. The value may still be empty, which the NAME branch
    // tests for itself.
    auto value = [&](int error, std::string* out) {
      std::vector<std::string> parts = Split(item, '=');
      if (parts.size() != 2) return error;
      *out = parts[1];
      return 0;
    };
    std::string v;
    if (item.rfind("NAME", 0) == 0) {
      if (value(kDwgBadLayerName, &v) != 0 || v.empty()) return kDwgBadLayerName;
      Copy(info.name, v);
      named = true;
    } else if (item.rfind("LINEWEIGHT", 0) == 0) {
      if (value(kDwgBadLineWeightItem, &v) != 0) return kDwgBadLineWeightItem;
      info.line_weight = LeadingNumber(v);
    } else if (item.rfind("COLOR", 0) == 0) {
      if (value(kDwgBadColourItem, &v) != 0) return kDwgBadColourItem;
      info.colour = LeadingNumber(v);
    } else if (item.rfind("LINETYPE", 0) == 0) {
      if (value(kDwgBadLinetypeItem, &v) != 0) return kDwgBadLinetypeItem;
      // The value is in upper case here because the whole item was; AddLayer restores the table's
      // spelling when it finds the linetype.
      Copy(info.linetype, v);
    } else if (item.rfind("ON", 0) == 0) {
      info.on = 1;
    } else if (item.rfind("OFF", 0) == 0) {
      info.on = 0;
    } else if (item.rfind("FREEZE", 0) == 0) {
      info.frozen = 1;
    } else if (item.rfind("LOCK", 0) == 0) {
      info.locked = 1;
    }
  }
  if (!named) return kDwgBadLayerName;
  return AddLayer(info);
}

int DwgDocument::AddLayer(const DwgLayerInfo& info) {
  if (!drawing) return kDwgKitRefusedLayer;
  // This and the checks below come before NewEntry, so a refused layer adds no entry and leaves
  // modified alone.
  if (std::string_view(info.name).find_first_of(kBadLayerNameCharacters) != std::string_view::npos)
    return kDwgBadLayerName;
  if (info.colour < -255 || info.colour > 255) return kDwgBadColourItem;
  if (FindLayerByName(info.name) >= 0) return kDwgLayerExists;
  // The layer's linetype: the one it names when the drawing has it, else Continuous (the
  // table's first entry is ByBlock from R13 on, which no layer may take).
  std::string linetype;
  if (info.linetype[0])
    if (const dk::Table* t = drawing->FindTable("LTYPE"))
      for (uint32_t e : t->entries) {
        std::string_view name = dk::RecordView(*drawing, drawing->records[e]).Text(2);
        // A purged linetype is no match, so the layer never names one. The name is taken as the
        // table spells it, not as the caller did.
        if (!(drawing->records[e].flags & dk::kPurged) && EqualNoCase(name, info.linetype)) {
          linetype = std::string(name);
          break;
        }
      }
  if (linetype.empty()) {
    // The literal remains when the drawing has no live entry of that name; otherwise the table's
    // own spelling, such as "CONTINUOUS", replaces it.
    linetype = "Continuous";
    if (const dk::Table* t = drawing->FindTable("LTYPE"))
      for (uint32_t e : t->entries) {
        std::string_view name = dk::RecordView(*drawing, drawing->records[e]).Text(2);
        if (!(drawing->records[e].flags & dk::kPurged) && EqualNoCase(name, "Continuous")) linetype = std::string(name);
      }
  }
  int flags = 0;
  if (StateSet(info.frozen)) flags |= kLayerFrozen;
  if (StateSet(info.frozen_in_new_viewports)) flags |= kLayerFrozenInNew;
  if (StateSet(info.locked)) flags |= kLayerLocked;
  int colour = static_cast<int16_t>(info.colour);
  // Zero cannot carry the minus sign that marks a layer as off, so colour 0 is stored as -7. Other
  // colours keep their magnitude: 3 and -3 both become -3.
  if (!info.on) colour = colour == 0 ? -7 : -std::abs(colour);
  dk::RecordBuilder b = NewEntry(*drawing, "LAYER", "AcDbLayerTableRecord");
  b.Text(2, info.name).Integer(70, flags).Integer(62, colour).Text(6, linetype);
  // A weight of 0 writes no group, and GetLayer then reports its default of -3 for this layer.
  if (info.line_weight != 0) b.Integer(370, info.line_weight);
  dk::TableFor(*drawing, "LAYER").entries.push_back(b.Finish());
  modified = 1;
  return 0;
}

int DwgDocument::SetActiveLayer(const char* name) {
  int n = FindLayerByName(name);
  if (n < 0) return kDwgLayerNotFound;
  // The active level is the layer's table position, not its handle. Without settings nothing is
  // stored, yet the call still succeeds, since the layer exists.
  if (instance_record && instance_record->Settings) instance_record->Settings->ActiveLevel = n;
  return 0;
}

// ---- Linetypes ---------------------------------------------------------------------------------

int DwgDocument::GetLinetypeCount() const { return EntryCount(*this, "LTYPE"); }

// Follows the same pattern as GetLayerHandle: out of range and purged give separate codes, and a
// null handle turns the call into a plain check.
int DwgDocument::GetLinetypeHandle(int n, KitHandle* handle) const {
  const dk::Table* t = TableOf(*this, "LTYPE");
  if (!t || n < 0 || n >= static_cast<int>(t->entries.size())) return kDwgLinetypeIndexBad;
  const dk::Record& r = drawing->records[t->entries[static_cast<size_t>(n)]];
  if (r.flags & dk::kPurged) return kDwgLinetypeNotFound;
  if (handle) *handle = r.handle;
  return 0;
}

int DwgDocument::FindLinetypeByHandle(KitHandle handle, DwgLayerInfo* info) const {
  const dk::Table* t = TableOf(*this, "LTYPE");
  if (!t) return kDwgLinetypeNotFound;
  for (size_t i = 0; i < t->entries.size(); ++i) {
    const dk::Record& r = drawing->records[t->entries[i]];
    if (r.flags & dk::kPurged || r.handle != handle) continue;
    // Of the caller's record just the linetype field is written, so its other fields keep what
    // they held; when nothing is found the whole record is left alone.
    if (info) Copy(info->linetype, dk::RecordView(*drawing, r).Text(2));
    return static_cast<int>(i);
  }
  return kDwgLinetypeNotFound;
}

int DwgDocument::SetActiveLinetype(const char* name) {
  // The old choice is cleared before the search, so an unknown name leaves no active linetype,
  // with handle 0 and an empty style name, instead of the previous one.
  active_linetype = 0;
  FileSettings* s = instance_record ? instance_record->Settings : nullptr;
  if (s) s->ActiveLineStyleName[0] = '\0';
  const dk::Table* t = TableOf(*this, "LTYPE");
  if (!t || !name) return kDwgLinetypeNotFound;
  for (uint32_t e : t->entries) {
    const dk::Record& r = drawing->records[e];
    // Both names are cut to 63 bytes before comparing, so names that differ only beyond that count
    // as equal and the earlier entry wins.
    std::string_view entry = dk::RecordView(*drawing, r).Text(2).substr(0, 63);
    if (!EqualNoCase(entry, std::string_view(name).substr(0, 63))) continue;
    active_linetype = r.handle;
    if (s) Copy(s->ActiveLineStyleName, entry);
    return 0;
  }
  return kDwgLinetypeNotFound;
}

// ---- Text styles -------------------------------------------------------------------------------

int DwgDocument::SetActiveFont(const char* text) {
  // The text is "font,bigfont": the second item may be missing, later ones are ignored, and null
  // selects the empty font name.
  std::vector<std::string> items = Split(text ? text : "", ',');
  return SelectTextStyle(items[0].c_str(), items.size() > 1 ? items[1].c_str() : "");
}

int DwgDocument::SelectTextStyle(const char* font, const char* big_font) {
  if (!font) return kDwgNoStyleForFont;
  std::string wanted = std::string(font).substr(0, 255);
  // Looks for a style by its font file in group 3, not by its name, and makes the first live match
  // active. The big font plays no part in the match. It runs a second time after AddTextStyle,
  // which is how the new style's handle becomes the active one.
  auto find = [&]() {
    const dk::Table* t = TableOf(*this, "STYLE");
    if (!t) return false;
    for (uint32_t e : t->entries) {
      const dk::Record& r = drawing->records[e];
      if (r.flags & dk::kPurged) continue;
      std::string_view file = dk::RecordView(*drawing, r).Text(3).substr(0, 255);
      if (!EqualNoCase(file, wanted)) continue;
      active_font_name = std::string(file);
      active_text_style = r.handle;
      return true;
    }
    return false;
  };
  if (find()) return 0;
  // On a miss the requested names are recorded before the style is added, so they stand even if
  // the second search finds nothing.
  active_font_name = wanted;
  big_font_name = std::string(big_font ? big_font : "").substr(0, 255);
  AddTextStyle(font, big_font);
  return find() ? 0 : kDwgNoStyleForFont;
}

int DwgDocument::AddTextStyle(const char* font, const char* big_font) {
  if (!drawing || !font) return -1;
  std::string lower(font);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The name depends on the kind of font file and is then made unique: a first "txt.shx" style is
  // called "A" and the next shape font "A1", while other fonts start from "Standard".
  const std::string name = UniqueEntryName(*drawing, dk::TableFor(*drawing, "STYLE"),
                                          lower.find(".shx") != std::string::npos ? "A" : "Standard");
  dk::RecordBuilder b = NewEntry(*drawing, "STYLE", "AcDbTextStyleTableRecord");
  b.Text(2, name).Integer(70, 64).Real(40, 0).Real(41, 1.0).Real(50, 0).Integer(71, 0).Real(42, 2.5);
  b.Text(3, font).Text(4, big_font ? big_font : "");
  dk::TableFor(*drawing, "STYLE").entries.push_back(b.Finish());
  modified = 1;
  return 0;
}

// Finds the first style whose font file contains "gulim" in any case, so a path or an extension
// around it does not matter. The handle is left as it was when there is none.
int DwgDocument::FindGulimStyle(KitHandle* handle) const {
  const dk::Table* t = TableOf(*this, "STYLE");
  if (!t) return -1;
  for (uint32_t e : t->entries) {
    const dk::Record& r = drawing->records[e];
    std::string file = std::string(dk::RecordView(*drawing, r).Text(3));
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (file.find("gulim") == std::string::npos) continue;
    if (handle) *handle = r.handle;
    return 0;
  }
  return -1;
}

int DwgDocument::GetActiveFontName(char* text, int size) const {
  if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", active_font_name.c_str());
  return 0;
}

// ---- The palette -------------------------------------------------------------------------------

int DwgDocument::InitPalette() {
  // Overwrites the shared palette, so entries changed through SetPaletteEntry are lost, whichever
  // document set them.
  KitServicesState& k = Kit();
  std::copy(std::begin(kPalette), std::end(kPalette), k.palette.begin());
  if (is_reference && node) {
    // Over a design the drawing keeps its own colours; the master's table and background stay.
    for (int i = 0; i < 256; ++i)
      node->NodeColorTable[static_cast<size_t>(i)] = {static_cast<uint8_t>(kPalette[i] >> 16),
                                                      static_cast<uint8_t>(kPalette[i] >> 8),
                                                      static_cast<uint8_t>(kPalette[i])};
    node->HasColorTable = 1;
  } else if (instance_record) {
    instance_record->BackgroundColor = 0;
    if (!is_reference && instance_record->Settings) {
      for (int i = 0; i < 256; ++i) {
        uint32_t c = kPalette[i];
        std::array<uint8_t, 3> rgb{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                   static_cast<uint8_t>(c)};
        instance_record->Settings->ColorTables[kDrawingColors][static_cast<size_t>(i)] = rgb;
        instance_record->Settings->ColorTables[kMasterColors][static_cast<size_t>(i)] = rgb;
      }
    }
  }
  RebuildViewPens();
  return 0;
}

int DwgDocument::SetPaletteEntry(int n, uint32_t rgb) {
  if (n < 0 || n > 255) return kDwgPaletteIndexBad;
  // Bits above the 24 colour bits are dropped: 0x12FF8000 is stored as 0xFF8000. The colour tables
  // that InitPalette filled are not updated here.
  Kit().palette[static_cast<size_t>(n)] = rgb & 0xFFFFFF;
  if (ViewRecord* v = builder::CurrentView(CurrentDwgInstance())) v->ClearDisplayList();
  RebuildViewPens();
  return 0;
}

// The current drawing's pens are made anew from the palette as it stands: slot i a solid pen of
// width 0 and a brush in palette colour i, so a changed entry shows at the next draw.
void DwgDocument::RebuildViewPens() {
  // Works on the current document rather than on this one, so a palette change made through
  // another document still refreshes the pens in use. Without a current document or a view there
  // is nothing to rebuild.
  DwgDocument* d = CurrentDwgDocument();
  if (!d || !builder::CurrentView(d->instance)) return;
  // The old pens must be released before the loop, which overwrites the slots' handles.
  d->ReleasePens();
  const bool mono = d->monochrome != 0;
  for (int i = 0; i < kDwgPenSlots; ++i) {
    // In monochrome each slot draws with palette entry 7, yet its colour field below still records
    // the slot's own index. The palette needs at least kDwgPenSlots entries for the other case.
    uint32_t c = Kit().palette[static_cast<size_t>(mono ? 7 : i)];
    platform::ColorRef rgb = platform::RgbColor(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                                static_cast<uint8_t>(c));
    DwgPenSlot& s = d->pens.slots[static_cast<size_t>(i)];
    s.pen = platform::CreatePen(platform::PS_SOLID, 0, rgb);
    s.brush = platform::CreateSolidBrush(rgb);
    s.colour = i;
    s.width = 0;
  }
  d->pens.next = kDwgFirstSharedPen;
}

void DwgDocument::ResetColourMap() {
  auto& map = Kit().colour_map;
  // Restores the identity mapping, where index i stands for itself. The pens rebuilt afterwards
  // take their colours from the palette, not from this map.
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i);
  RebuildViewPens();
}

}  // namespace krt
