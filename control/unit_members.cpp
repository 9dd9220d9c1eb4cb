// The working-unit members: the file's unit definition, texts of working units to and from UORs,
// a window pixel as a design point, the coordinate and angle readouts, and the small conversions
// (design-file doubles, the parts of an RGB value) that need neither binding nor a file.
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
#include "engine/core/dgn_format.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/working_units.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/active_settings.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// Taken from the field itself, so a name can fill it to the last byte and leave no room for a
// terminating null. The sub-unit field must have the same size, as both are passed as one
// member-pointer type.
constexpr size_t kUnitNameChars = sizeof(FileSettings::MasterUnitName);
// Index into HeaderBlock, which starts at the settings block; the header constants count from the
// start of the header, hence the subtraction.
constexpr size_t kReadoutWord = header_word::kCoordinateReadout - header_word::kSettingsBlock;
// Two bits wide, already shifted into place; the rest of the word must survive a change of format.
constexpr int kReadoutFormMask = 3 << kReadoutFormShift;
// This limit and the three below are the largest values a put accepts; Readout drops anything
// above them without an error.
constexpr int kMaxCoordinateAccuracy = 12;
constexpr int kMaxAngleAccuracy = 4;
constexpr int kMaxAngleFormat = 1;
constexpr int kMaxAngleMode = 2;

// The property's readout format as the form bits store it: 0 master units only, 1 master and
// decimal sub-units, 2 master, sub and positional units.
constexpr int kFormBitsOfFormat[3] = {kReadoutMuOnly, kReadoutMuSubDecimal, kReadoutMuSuPu};

// A design double travels as 8 bytes in an array of one of these element types.
struct ArrayShape {
  platform::VarType type;
  // Fewest elements that make 8 bytes. A longer array is accepted, and only this many of its
  // elements are read or written.
  size_t needed;
};
constexpr ArrayShape kDoubleShapes[] = {
    {platform::VT_UI1, 8}, {platform::VT_I2, 4}, {platform::VT_I4, 2}, {platform::VT_R8, 1}};

// Null for any other element type. The read and write loops use the result unchecked, which holds
// only because CheckDoubleArray has returned 0 before them.
const ArrayShape* ShapeOf(const platform::SafeArray& a) {
  for (const ArrayShape& s : kDoubleShapes)
    if (s.type == a.element_type()) return &s;
  return nullptr;
}

// 0 when the array can carry 8 bytes, else the conversion code.
int CheckDoubleArray(const platform::SafeArray& a) {
  // The order decides which code a caller gets: a two-dimensional array of a wrong type reports
  // its dimensions, not its type.
  if (a.dimensions() != 1) return platform::kConvertNotOneDimensional;
  const ArrayShape* shape = ShapeOf(a);
  if (!shape) return platform::kConvertArrayWrongType;
  if (a.size() < shape->needed) return platform::kConvertArrayTooSmall;
  return 0;
}

// The index counts elements of T, not bytes: for an int16_t, i = 3 takes bytes 6 and 7. Copying
// with memcpy avoids the alignment and aliasing trouble of a pointer cast.
template <typename T>
void CopyOut(const uint8_t bytes[8], size_t i, T* value) {
  std::memcpy(value, bytes + i * sizeof(T), sizeof(T));
}
// The mirror of CopyOut, with the same element index; it keeps the machine's byte order, so an
// array and a plain double give the same 8 bytes for the same memory.
template <typename T>
void CopyIn(uint8_t bytes[8], size_t i, T value) {
  std::memcpy(bytes + i * sizeof(T), &value, sizeof(T));
}

// Accepts an empty variant, a double or an array of one of the four shapes, and returns 0 or a
// conversion code. The bytes mean something only after 0.
int ReadDoubleBytes(const Variant& given, uint8_t bytes[8]) {
  Variant value = given;
  // Only a by-reference scalar is followed here; a by-reference array keeps its variant, as
  // array_target finds the array further down.
  if (given.is_byref() && !given.is_array() && !platform::Dereference(given, &value))
    return platform::kConvertArrayWrongType;
  std::memset(bytes, 0, 8);
  // An empty variant counts as eight zero bytes, which is why the buffer is cleared first.
  if (value.is_empty()) return 0;
  // The double is only a carrier of bytes at this point: before a conversion it may hold a pattern
  // that is no sensible number in the machine's own format.
  if (std::optional<double> d = value.r8()) {
    CopyIn(bytes, 0, *d);
    return 0;
  }
  const platform::SafeArray* a = value.array_target();
  if (!a) return platform::kConvertArrayWrongType;
  // Must come before ShapeOf is dereferenced on the next line, as that gives null for an unlisted
  // type.
  if (int rc = CheckDoubleArray(*a); rc != 0) return rc;
  const size_t n = ShapeOf(*a)->needed;
  // With 16-bit elements n is 4, and elements 0 to 3 fill bytes 0-1, 2-3, 4-5 and 6-7. An element
  // that cannot be read counts as zero.
  for (size_t i = 0; i < n; ++i) {
    switch (a->element_type()) {
      case platform::VT_UI1: bytes[i] = a->GetUI1(i).value_or(0); break;
      case platform::VT_I2: CopyIn(bytes, i, a->GetI2(i).value_or(0)); break;
      case platform::VT_I4: CopyIn(bytes, i, a->GetI4(i).value_or(0)); break;
      // Only VT_R8 can arrive here, since the check above has refused every type outside the
      // table.
      default: CopyIn(bytes, i, a->GetR8(i).value_or(0.0)); break;
    }
  }
  return 0;
}

// The const covers the variant, not the array it refers to: the elements written are those of the
// array behind it. A target without an array is refused, even if it could hold a double.
int WriteDoubleBytes(const Variant& target, const uint8_t bytes[8]) {
  platform::SafeArray* a = target.array_target();
  if (!a) {
    // A by-reference variant may hold the caller's array.
    if (Variant* inner = target.ref_variant()) a = inner->array_target();
    if (!a) return platform::kConvertArrayWrongType;
  }
  if (int rc = CheckDoubleArray(*a); rc != 0) return rc;
  const size_t n = ShapeOf(*a)->needed;
  // Elements past n keep what the caller had in them.
  for (size_t i = 0; i < n; ++i) {
    switch (a->element_type()) {
      case platform::VT_UI1: a->PutUI1(i, bytes[i]); break;
      case platform::VT_I2: { int16_t v; CopyOut(bytes, i, &v); a->PutI2(i, v); break; }
      case platform::VT_I4: { int32_t v; CopyOut(bytes, i, &v); a->PutI4(i, v); break; }
      default: { double v; CopyOut(bytes, i, &v); a->PutR8(i, v); break; }
    }
  }
  return 0;
}

// The source is read whole into a local buffer before anything is written, so one array may serve
// as both source and target. The converter works on that buffer in place.
Variant ConvertDouble(Invocation& call, void (*convert)(uint8_t[8])) {
  uint8_t bytes[8];
  if (int rc = ReadDoubleBytes(ArgumentAt(call, 0), bytes); rc != 0) return Variant::I4(rc);
  convert(bytes);
  // Checked only after the read, so a bad source is reported ahead of a missing target; it also
  // guards the access to argument 1 below.
  if (call.arg_count() < 2) return Variant::I4(platform::kConvertArrayWrongType);
  return Variant::I4(WriteDoubleBytes(call.arg(1), bytes));
}

std::string TextArgument(Invocation& call, size_t index) {
  std::string text;
  StringArgument(ArgumentAt(call, index), &text);
  return text;
}

// Bounded by the field size, since a name that fills the field has no null to stop at.
std::string UnitName(const char (&name)[kUnitNameChars]) { return std::string(name, strnlen(name, kUnitNameChars)); }

}  // namespace

struct UnitMembers {
  // The open file's settings after binding; null without a file.
  static FileSettings* Settings(KrtcustomCtrl& c) {
    // Binding comes first; the record is then looked up by the control's index on each call, so no
    // settings pointer is kept between calls.
    if (!BindWithFile(c)) return nullptr;
    InstanceRecord* r = GetInstanceRecord(c.instance_index_);
    return r ? r->Settings : nullptr;
  }

  // A reference into the header block: assigning to it changes the open file's settings directly.
  static uint16_t& ReadoutWord(FileSettings& s) { return s.HeaderBlock[kReadoutWord]; }

  // The bound file's working units, with its kind's own formatting.
  static WorkingUnits Units(KrtcustomCtrl& c) {
    // Does not bind, so callers go through Settings first; without a record it falls back to
    // default units.
    InstanceRecord* r = GetInstanceRecord(c.instance_index_);
    return r && r->Settings ? WorkingUnitsOfFile(*r->Settings, r->MasterKind) : WorkingUnits{};
  }
  // The member pointer selects the master or sub-unit name, so one pair of bodies serves both
  // properties.
  static MemberBodies UnitNameProperty(KrtcustomCtrl& c, char (FileSettings::*field)[kUnitNameChars]) {
    MemberBodies b;
    b.method_or_get = [&c, field](Invocation&) {
      FileSettings* s = Settings(c);
      return Variant::Str(s ? UnitName(s->*field) : "");
    };
    b.put = [&c, field](Invocation& call) {
      // However long the text, the name keeps its first three characters.
      const platform::Bstr* text = call.value().str();
      // A value that is not a string gives an empty name, which clears the stored one.
      const std::string name = text ? text->ToUtf8() : "";
      if (FileSettings* s = Settings(c)) {
        char* stored = s->*field;
        // Clearing the whole field first leaves no tail of a longer old name: without it, a
        // one-letter name over a three-letter one would keep the last two letters.
        std::memset(stored, 0, kUnitNameChars);
        std::memcpy(stored, name.data(), std::min(name.size(), kUnitNameChars));
      }
      // Set even when no file is open and nothing was stored.
      c.SetModifiedFlag();
      return Variant();
    };
    return b;
  }

  // A unit double: its value without a file, stored as given (or kept) when set.
  static MemberBodies UnitValue(KrtcustomCtrl& c, double FileSettings::*field, double without_file, bool settable) {
    MemberBodies b;
    // The value without a file differs by property: kNoFileOpen for WorkSubPerMaster, 0.0 for the
    // other two.
    b.method_or_get = [&c, field, without_file](Invocation&) {
      FileSettings* s = Settings(c);
      return Variant::R8(s ? s->*field : without_file);
    };
    // A property that is not settable still gets a put: the assignment binds the control, drops
    // the value and raises nothing here.
    b.put = [&c, field, settable](Invocation& call) {
      FileSettings* s = Settings(c);
      if (s && settable) s->*field = call.value().r8().value_or(0.0);
      return Variant();
    };
    return b;
  }

  // A short readout setting: -11 without a file; values outside 0..max are ignored.
  static MemberBodies Readout(KrtcustomCtrl& c, int max, std::function<int(FileSettings&)> get,
                              std::function<void(FileSettings&, int)> set) {
    MemberBodies b;
    b.method_or_get = [&c, get](Invocation&) {
      FileSettings* s = Settings(c);
      return Variant::I2(static_cast<int16_t>(s ? get(*s) : kNoFileOpen));
    };
    b.put = [&c, max, set](Invocation& call) {
      // A value that does not read as a short becomes -1, which the range test below rejects, so
      // the setting stays as it was.
      const int value = call.value().i2().value_or(-1);
      FileSettings* s = Settings(c);
      // The setters rely on this test: SetCoordinateFormat uses the value as an index into a table
      // of three.
      if (s && value >= 0 && value <= max) set(*s, value);
      return Variant();
    };
    return b;
  }

  // Undoes kFormBitsOfFormat for formats 0 and 1; any other bit pattern is returned as it is
  // stored.
  static int CoordinateFormat(FileSettings& s) {
    const int bits = (ReadoutWord(s) & kReadoutFormMask) >> kReadoutFormShift;
    if (bits == kReadoutMuSubDecimal) return 1;
    if (bits == kReadoutMuOnly) return 0;
    return bits;
  }
  static void SetCoordinateFormat(FileSettings& s, int format) {
    // Clears the two form bits and puts in the new ones; the accuracy is read from this same word
    // and must not be disturbed. The shift binds tighter than the or.
    ReadoutWord(s) = static_cast<uint16_t>((ReadoutWord(s) & ~kReadoutFormMask) |
                                           kFormBitsOfFormat[format] << kReadoutFormShift);
  }
  // A scratch record carries the word to the engine's routine, and kReadAccuracy asks for the
  // present accuracy instead of setting one, so the file's settings are not touched.
  static int CoordinateAccuracy(FileSettings& s) {
    WorkingUnits u;
    u.CoordinateReadout = ReadoutWord(s);
    return ApplyCoordinateAccuracy(u, nullptr, 0, nullptr, kReadAccuracy);
  }
  static void SetCoordinateAccuracy(FileSettings& s, int accuracy) {
    WorkingUnits u;
    u.CoordinateReadout = ReadoutWord(s);
    // The scratch starts from the file's word, so its other bits travel along, and a negative
    // result leaves the file's word unchanged.
    if (ApplyCoordinateAccuracy(u, nullptr, 0, nullptr, accuracy) >= 0) ReadoutWord(s) = u.CoordinateReadout;
  }
  static int AngleAccuracy(FileSettings& s) {
    WorkingUnits u;
    u.AngleAccuracy = s.AngleAccuracy;
    return ApplyAngleAccuracy(u, nullptr, 0, nullptr, kReadAccuracy);
  }
  static void SetAngleAccuracy(FileSettings& s, int decimals) {
    WorkingUnits u;
    ApplyAngleAccuracy(u, nullptr, 0, nullptr, decimals);
    // The accuracy has a field of its own here, so no shared bits need preserving.
    s.AngleAccuracy = static_cast<int16_t>(u.AngleAccuracy);
  }

  static Variant WorkingUnitString(KrtcustomCtrl& c) {
    // Called for its binding as well as its test: Units on the next line relies on it.
    if (!Settings(c)) return Variant::Str("");
    const WorkingUnitInfo info = GetWorkingUnitInfo(Units(c));
    // Five parts in a fixed order, joined by bare commas.
    return Variant::Str(info.MasterName + "," + info.SubName + "," + info.SubPerMaster + "," + info.UorsPerSub +
                        "," + info.WorkArea);
  }

  static Variant ToUors(KrtcustomCtrl& c, Invocation& call) {
    // The code goes out as a double because the member's result is a double in either case.
    if (!Settings(c)) return Variant::R8(kNoFileOpen);
    return Variant::R8(ParseWorkingUnits(Units(c), TextArgument(call, 0)));
  }

  static Variant ToUorPoint(KrtcustomCtrl& c, Invocation& call) {
    if (!Settings(c)) return Variant::I4(kNoFileOpen);
    const Point3d point = ParsePointText(Units(c), TextArgument(call, 0));
    // The parsed point leaves through argument 1; the return value carries only the status.
    WritePointArgument(c, call, 1, {&point, 1});
    return Variant::I4(0);
  }

  static Variant ToWorkingUnits(KrtcustomCtrl& c, Invocation& call) {
    if (!Settings(c)) return Variant::Str("");
    // An argument that gives no double is formatted as a distance of 0.
    const double uors = ArgumentAt(call, 0).r8().value_or(0.0);
    return Variant::Str(FormatDistance(Units(c), uors, kDistanceColon));
  }

  static Variant ToWorkingUnitPoint(KrtcustomCtrl& c, Invocation& call) {
    if (!Settings(c)) return Variant::Str("");
    Point3d point;
    // Any read failure gives the same empty text as having no file, so the caller gets no error
    // number.
    if (ReadPointArgument(c, call, 0, DesignPointDimension(c), {&point, 1}) != 0) return Variant::Str("");
    return Variant::Str(FormatPointInWorkingUnits(Units(c), point, kDistanceColon));
  }

  // Without the coordinate readout the engine gives no point: the array gets 0, 0, 0, as the
  // control's own mouse events do.
  static Variant ScreenToUor(KrtcustomCtrl& c, Invocation& call) {
    if (!Settings(c)) return Variant::I4(kNoFileOpen);
    // The pixel reaches CursorDesignPoint through the control's event state, so this call must
    // come first.
    c.FillEvent(platform::VariantToLong(ArgumentAt(call, 0)), platform::VariantToLong(ArgumentAt(call, 1)), 0);
    const Point3d at = c.CursorDesignPoint(nullptr);
    return Variant::I4(WritePointArgument(c, call, 2, {&at, 1}));
  }

  // The body is copied into the closure while the control is held by reference.
  static MemberBodies Method(KrtcustomCtrl& c, std::function<Variant(KrtcustomCtrl&, Invocation&)> body) {
    MemberBodies b;
    b.method_or_get = [&c, body](Invocation& call) { return body(c, call); };
    return b;
  }

  // For conversions that use no control, so they work unbound and without a file. The RGB members
  // take one byte each: 0xC08040 gives red 0x40, green 0x80 and blue 0xC0.
  static MemberBodies Plain(std::function<Variant(Invocation&)> body) {
    MemberBodies b;
    b.method_or_get = std::move(body);
    return b;
  }

  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    using F = FileSettings;
    // Built once and shared by all controls. Each entry therefore takes the control as a
    // parameter; capturing it would tie every later control to the first one that asked.
    static const std::map<std::string, std::function<MemberBodies(KrtcustomCtrl&)>> table = {
        {"GetWorkingUnitString", [](KrtcustomCtrl& c) { return Method(c, [](KrtcustomCtrl& c, Invocation&) { return WorkingUnitString(c); }); }},
        {"WorkMasterUnitsName", [](KrtcustomCtrl& c) { return UnitNameProperty(c, &F::MasterUnitName); }},
        {"WorkSubUnitsName", [](KrtcustomCtrl& c) { return UnitNameProperty(c, &F::SubUnitName); }},
        {"WorkSubPerMaster", [](KrtcustomCtrl& c) { return UnitValue(c, &F::SubUnitsPerMaster, kNoFileOpen, true); }},
        {"WorkPosPerSub", [](KrtcustomCtrl& c) { return UnitValue(c, &F::UorsPerSubUnit, 0.0, true); }},
        {"WorkArea", [](KrtcustomCtrl& c) { return UnitValue(c, &F::WorkArea, 0.0, false); }},
        {"ConvertWorkingUnitsToUors", [](KrtcustomCtrl& c) { return Method(c, ToUors); }},
        {"ConvertWorkingUnitsToUorsEx", [](KrtcustomCtrl& c) { return Method(c, ToUorPoint); }},
        {"ConvertUorsToWorkingUnits", [](KrtcustomCtrl& c) { return Method(c, ToWorkingUnits); }},
        {"ConvertUorsToWorkingUnitsEx", [](KrtcustomCtrl& c) { return Method(c, ToWorkingUnitPoint); }},
        {"ConvertScreenToUor", [](KrtcustomCtrl& c) { return Method(c, ScreenToUor); }},
        {"ReadOutCoordinateFormat",
         [](KrtcustomCtrl& c) { return Readout(c, 2, CoordinateFormat, SetCoordinateFormat); }},
        {"ReadOutCoordinateAccuracy",
         [](KrtcustomCtrl& c) { return Readout(c, kMaxCoordinateAccuracy, CoordinateAccuracy, SetCoordinateAccuracy); }},
        {"ReadOutAngleFormat",
         [](KrtcustomCtrl& c) {
           // The angle format and mode are stored as given, with no bit coding, so plain accessors
           // are enough.
           return Readout(c, kMaxAngleFormat, [](F& s) { return s.ReadOutAngleFormat; },
                          [](F& s, int v) { s.ReadOutAngleFormat = v; });
         }},
        {"ReadOutAngleMode",
         [](KrtcustomCtrl& c) {
           return Readout(c, kMaxAngleMode, [](F& s) { return s.ReadOutAngleMode; },
                          [](F& s, int v) { s.ReadOutAngleMode = v; });
         }},
        {"ReadOutAngleAccuracy",
         [](KrtcustomCtrl& c) { return Readout(c, kMaxAngleAccuracy, AngleAccuracy, SetAngleAccuracy); }},
        {"ConvertPDPToIEEE", [](KrtcustomCtrl&) { return Plain([](Invocation& call) { return ConvertDouble(call, VaxToIeeeDouble); }); }},
        {"ConvertIEEEToPDP", [](KrtcustomCtrl&) { return Plain([](Invocation& call) { return ConvertDouble(call, IeeeToVaxDouble); }); }},
        {"RGBGetRed", [](KrtcustomCtrl&) { return Plain([](Invocation& call) { return Variant::I4(platform::VariantToLong(ArgumentAt(call, 0)) & 0xFF); }); }},
        {"RGBGetGreen", [](KrtcustomCtrl&) { return Plain([](Invocation& call) { return Variant::I4(platform::VariantToLong(ArgumentAt(call, 0)) >> 8 & 0xFF); }); }},
        {"RGBGetBlue", [](KrtcustomCtrl&) { return Plain([](Invocation& call) { return Variant::I4(platform::VariantToLong(ArgumentAt(call, 0)) >> 16 & 0xFF); }); }},
    };
    // Names match exactly, case included; an unknown one yields empty bodies.
    const auto it = table.find(name);
    return it == table.end() ? MemberBodies{} : it->second(c);
  }
};

// The returned bodies refer to this control, so they must not outlive it or be used for another.
MemberBodies UnitMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return UnitMembers::Find(control, name);
}

}  // namespace krt::control
