// The active-setting members: the level, symbology, text settings, angles, scales, hatch,
// group, locks and grid of the open design's shared FileSettings, and the instance's grid
// colour and last error code. Without a file getters give -11 and setters change nothing.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "engine/formats/dwg_document.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/display/line_style_manager.h"
#include "engine/elements/current_element.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/settings_services.h"

namespace krt::control {

namespace {

using platform::Invocation;
using platform::Variant;

// ActiveFontName gives this sentence back as its value when the file is no drawing, so a caller
// must not take every answer for a font name.
constexpr char kOnlyDrawingsText[] = "property only valid for dwg files";
constexpr int kNotDrawing = -133;
constexpr int kFormatPlain = 2;

}  // namespace

// Each factory here returns the bodies of one member, and Find picks the factory by name. The
// bodies hold the control by reference and look the settings up afresh at each call, so bodies
// made before a file is opened or closed still act on what is open when they run. They must not
// run after the control is gone.
struct ActiveSettingMembers {
  // The file's settings after binding; null without a file.
  static FileSettings* Settings(KrtcustomCtrl& c, InstanceRecord** record = nullptr) {
    c.BindInstance();
    InstanceRecord* r = c.IsFileOpen(c.instance_index_) ? GetInstanceRecord(c.instance_index_) : nullptr;
    // The record is handed out even when it is null, so a caller's pointer tells by itself whether
    // a file is open. The getters of GridColor and LastError use it and ignore the settings
    // returned.
    if (record) *record = r;
    return r ? r->Settings : nullptr;
  }

  // A long setting that an engine setter changes.
  static MemberBodies Long(KrtcustomCtrl& c, int32_t FileSettings::*field, int (*set)(int, int)) {
    MemberBodies b;
    b.method_or_get = [&c, field](Invocation&) {
      FileSettings* s = Settings(c);
      return Variant::I4(s ? s->*field : kNoFileOpen);
    };
    b.put = [&c, set](Invocation& call) {
      // A value that is no long is passed on as 0, not skipped. What the setter returns is
      // dropped, so the script is not told from here whether the value was taken.
      if (Settings(c)) set(c.instance_index_, call.value().i4().value_or(0));
      return Variant();
    };
    return b;
  }

  // A double setting, through an engine setter or stored as it is when there is none.
  static MemberBodies Double(KrtcustomCtrl& c, double FileSettings::*field, int (*set)(int, double)) {
    MemberBodies b;
    b.method_or_get = [&c, field](Invocation&) {
      FileSettings* s = Settings(c);
      return Variant::R8(s ? s->*field : static_cast<double>(kNoFileOpen));
    };
    b.put = [&c, field, set](Invocation& call) {
      const double value = call.value().r8().value_or(0.0);
      // ActiveHatchAngle, for one, comes with a null setter, so its value goes into the field
      // unchecked. The casts to void drop the setter's result and give both branches one type.
      if (FileSettings* s = Settings(c)) set ? (void)set(c.instance_index_, value) : (void)(s->*field = value);
      return Variant();
    };
    return b;
  }

  // A switch: 0 without a file.
  static MemberBodies Switch(KrtcustomCtrl& c, int32_t FileSettings::*field) {
    MemberBodies b;
    b.method_or_get = [&c, field](Invocation&) {
      FileSettings* s = Settings(c);
      return Variant::Bool(s && s->*field != 0);
    };
    b.put = [&c, field](Invocation& call) {
      // Stores only 1 or 0, though the get takes any nonzero number as on: a field holding 4 reads
      // as true, and putting true back makes it 1. A value that is no boolean switches off.
      if (FileSettings* s = Settings(c)) s->*field = call.value().boolean().value_or(false) ? 1 : 0;
      return Variant();
    };
    return b;
  }

  // Pairs a getter with a put that returns nothing, and supplies the empty Variant a put body has
  // to answer. Both functions are kept by value inside the bodies.
  static MemberBodies Get(std::function<Variant(Invocation&)> get, std::function<void(Invocation&)> put) {
    MemberBodies b;
    b.method_or_get = std::move(get);
    b.put = [put](Invocation& call) {
      put(call);
      return Variant();
    };
    return b;
  }

  static MemberBodies Style(KrtcustomCtrl& c) {
    return Get(
        [&c](Invocation&) {
          FileSettings* s = Settings(c);
          if (!s) return Variant::Str("");
          // The number as text is the answer unless a custom style is on and a manager is there to
          // replace it: style 3 with CustomLineStyle 0 reads as "3".
          std::string name = std::to_string(s->ActiveStyle);
          if (s->CustomLineStyle)
            if (LineStyleManager* m = MasterLineStyleManager(c.instance_index_)) m->GetActiveStyleName(&name);
          return Variant::Str(name);
        },
        [&c](Invocation& call) {
          InstanceRecord* r = nullptr;
          if (!Settings(c, &r)) return;
          const platform::Bstr* text = call.value().str();
          // The put answers nothing, so a failure is left in LastError; success leaves an older
          // code standing. A value that is no text is passed on as an empty name.
          if (int rc = SetActiveLineStyleByName(c.instance_index_, text ? text->ToUtf8() : ""); rc != 0) r->LastError = rc;
        });
  }

  static MemberBodies FontName(KrtcustomCtrl& c) {
    return Get(
        [&c](Invocation&) {
          InstanceRecord* r = nullptr;
          if (!Settings(c, &r)) return Variant::Str("");
          if (r->MasterKind != kKindDwg) return Variant::Str(kOnlyDrawingsText);
          DwgDocument* d = MasterDrawing(c.instance_index_);
          // Zeroed first, so that the name is an empty text when there is no drawing object or
          // nothing is written into the buffer.
          char name[256] = {};
          if (d) d->GetActiveFontName(name, sizeof name);
          return Variant::Str(name);
        },
        [&c](Invocation& call) {
          InstanceRecord* r = nullptr;
          if (!Settings(c, &r)) return;
          if (r->MasterKind != kKindDwg) {
            r->LastError = kNotDrawing;
            return;
          }
          const platform::Bstr* text = call.value().str();
          std::string font = text ? text->ToUtf8() : "";
          DwgDocument* d = MasterDrawing(c.instance_index_);
          // A file of drawing kind may still have no drawing object; that is recorded as
          // kDwgNoStyleForFont rather than passed over in silence.
          int rc = d ? d->SetActiveFont(font.c_str()) : kDwgNoStyleForFont;
          if (rc != 0) r->LastError = rc;
        });
  }

  static MemberBodies HatchSpacing(KrtcustomCtrl& c) {
    return Get(
        [&c](Invocation&) {
          FileSettings* s = Settings(c);
          return Variant::R8(s ? s->ActiveHatchSpacing : static_cast<double>(kNoFileOpen));
        },
        [&c](Invocation& call) {
          // Unlike the members built by Double, this one passes the value through TruncateToLong
          // before storing it, so a spacing with a fraction does not read back as it was put.
          if (FileSettings* s = Settings(c)) s->ActiveHatchSpacing = platform::TruncateToLong(call.value().r8().value_or(0.0));
        });
  }

  // The settings hold the grid distance as a number, while the script sees text in working units.
  // Both directions take the units from WorkingUnitsOfFile with the same kind, so a text is parsed
  // by the units it was formatted with.
  static MemberBodies GridUnits(KrtcustomCtrl& c) {
    return Get(
        [&c](Invocation&) {
          InstanceRecord* r = nullptr;
          FileSettings* s = Settings(c, &r);
          if (!s) return Variant::Str("");
          return Variant::Str(FormatDistance(WorkingUnitsOfFile(*s, r->MasterKind), s->GridMasterUnits, kFormatPlain));
        },
        [&c](Invocation& call) {
          InstanceRecord* r = nullptr;
          FileSettings* s = Settings(c, &r);
          const platform::Bstr* text = call.value().str();
          if (!s || !text) return;
          const double uors = ParseWorkingUnits(WorkingUnitsOfFile(*s, r->MasterKind), text->ToUtf8());
          s->GridMasterUnits = platform::TruncateToLong(uors);
        });
  }

  static MemberBodies GridReference(KrtcustomCtrl& c) {
    return Get(
        [&c](Invocation&) {
          FileSettings* s = Settings(c);
          return Variant::I4(s ? s->GridReference : kNoFileOpen);
        },
        [&c](Invocation& call) {
          // A negative number is raised to 0 before it is narrowed to 16 bits: -5 is stored as 0,
          // as is a value that is no long.
          if (FileSettings* s = Settings(c))
            s->GridReference = static_cast<int16_t>(std::max(call.value().i4().value_or(0), 0));
        });
  }

  static MemberBodies GridColor(KrtcustomCtrl& c) {
    return Get(
        [&c](Invocation&) {
          InstanceRecord* r = nullptr;
          // Only the record is needed here. Without a file the answer is 0 and not -11; 0 is a
          // colour too, so it does not tell that no file is open.
          Settings(c, &r);
          return Variant::Colour(r ? r->GridColor : 0);
        },
        [&c](Invocation& call) {
          c.SetModifiedFlag();
          InstanceRecord* r = nullptr;
          if (!Settings(c, &r)) return;
          // The colour is kept twice, in the control's properties and in the instance's record.
          // The get reads the record, so both must be set together.
          c.props_.GridColor = call.value().colour().value_or(0);
          r->GridColor = c.props_.GridColor;
        });
  }

  // Reading does not clear the code. The puts of ActiveStyle and ActiveFontName write failures
  // only, so a script that wants the outcome of one put sets 0 first and reads afterwards.
  static MemberBodies LastError(KrtcustomCtrl& c) {
    return Get(
        [&c](Invocation&) {
          InstanceRecord* r = nullptr;
          Settings(c, &r);
          return Variant::I4(r ? r->LastError : kNoFileOpen);
        },
        [&c](Invocation& call) {
          InstanceRecord* r = nullptr;
          if (Settings(c, &r)) r->LastError = call.value().i4().value_or(0);
        });
  }

  static MemberBodies Method(KrtcustomCtrl& c, std::function<Variant(KrtcustomCtrl&, Invocation&)> body) {
    MemberBodies b;
    b.method_or_get = [&c, body](Invocation& call) { return body(c, call); };
    return b;
  }

  static Variant ApplyParameters(KrtcustomCtrl& c, Invocation& call) {
    if (!Settings(c)) return Variant::I4(kNoFileOpen);
    const platform::Bstr* text = call.arg(0).str();
    // The answer is 0 whatever the list held; an argument that is no text is applied as an empty
    // list.
    ApplyActiveParameterList(c.instance_index_, text ? text->ToUtf8() : "");
    return Variant::I4(0);
  }

  // The symbology of the file's current element becomes the active one, unclamped.
  static Variant FromCurrentElement(KrtcustomCtrl& c, Invocation&) {
    InstanceRecord* r = nullptr;
    FileSettings* s = Settings(c, &r);
    if (!s) return Variant::I4(kNoFileOpen);
    const CurrentElement* e = FileCurrentElement(r);
    // Written straight into the settings, past SetActiveLevel and the other setters the single
    // members use. Only these four change; font, angles and scales keep their values.
    s->ActiveLevel = e->GetLevel();
    s->ActiveColor = e->GetColor();
    s->ActiveWeight = e->GetWeight();
    s->ActiveStyle = e->GetStyle();
    return Variant::I4(0);
  }

  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    using F = FileSettings;
    // Built once, at the first call, and shared by all controls. The factories therefore capture
    // nothing: their own parameter c hides the outer one and names the control asked for now.
    static const std::map<std::string, std::function<MemberBodies(KrtcustomCtrl&)>> table = {
        {"ActiveLevel", [](KrtcustomCtrl& c) { return Long(c, &F::ActiveLevel, SetActiveLevel); }},
        {"ActiveColor", [](KrtcustomCtrl& c) { return Long(c, &F::ActiveColor, SetActiveColor); }},
        {"ActiveWeight", [](KrtcustomCtrl& c) { return Long(c, &F::ActiveWeight, SetActiveWeight); }},
        {"ActiveFont", [](KrtcustomCtrl& c) { return Long(c, &F::ActiveFont, SetActiveFont); }},
        {"ActiveJustification", [](KrtcustomCtrl& c) { return Long(c, &F::ActiveJustification, SetActiveJustification); }},
        {"ActiveGraphicGroup", [](KrtcustomCtrl& c) { return Long(c, &F::ActiveGraphicGroup, SetActiveGraphicGroup); }},
        {"ActiveNodeNumber", [](KrtcustomCtrl& c) { return Long(c, &F::ActiveNodeNumber, SetActiveNodeNumber); }},
        {"ActiveSpacing", [](KrtcustomCtrl& c) { return Double(c, &F::ActiveSpacing, SetActiveSpacing); }},
        {"ActiveHeight", [](KrtcustomCtrl& c) { return Double(c, &F::ActiveHeight, SetActiveHeight); }},
        {"ActiveWidth", [](KrtcustomCtrl& c) { return Double(c, &F::ActiveWidth, SetActiveWidth); }},
        {"ActiveAngle", [](KrtcustomCtrl& c) { return Double(c, &F::ActiveAngle, SetActiveAngle); }},
        {"ActiveXAngle", [](KrtcustomCtrl& c) { return Double(c, &F::ActiveXAngle, SetActiveXAngle); }},
        {"ActiveYAngle", [](KrtcustomCtrl& c) { return Double(c, &F::ActiveYAngle, SetActiveYAngle); }},
        {"ActiveXScale", [](KrtcustomCtrl& c) { return Double(c, &F::ActiveXScale, SetActiveXScale); }},
        {"ActiveYScale", [](KrtcustomCtrl& c) { return Double(c, &F::ActiveYScale, SetActiveYScale); }},
        {"ActiveZScale", [](KrtcustomCtrl& c) { return Double(c, &F::ActiveZScale, SetActiveZScale); }},
        {"ActiveHatchAngle", [](KrtcustomCtrl& c) { return Double(c, &F::ActiveHatchAngle, nullptr); }},
        {"ActiveStreamDelta", [](KrtcustomCtrl& c) { return Double(c, &F::ActiveStreamDelta, nullptr); }},
        {"ActiveAxisStartAngle", [](KrtcustomCtrl& c) { return Double(c, &F::ActiveAxisStartAngle, nullptr); }},
        {"ActiveAxisIncrementAngle",
         [](KrtcustomCtrl& c) { return Double(c, &F::ActiveAxisIncrementAngle, nullptr); }},
        {"ActiveHatchSpacing", HatchSpacing},
        {"ActiveStyle", Style},
        {"ActiveFontName", FontName},
        {"AxisLock", [](KrtcustomCtrl& c) { return Switch(c, &F::AxisLock); }},
        {"GridLock", [](KrtcustomCtrl& c) { return Switch(c, &F::GridLock); }},
        {"GridMasterUnits", GridUnits},
        {"GridReference", GridReference},
        {"GridColor", GridColor},
        {"LastErrorCode", LastError},
        {"SetActiveParameter", [](KrtcustomCtrl& c) { return Method(c, ApplyParameters); }},
        {"GetActiveCurrentElement", [](KrtcustomCtrl& c) { return Method(c, FromCurrentElement); }},
    };
    const auto it = table.find(name);
    // A name outside the table gives bodies with neither function set.
    return it == table.end() ? MemberBodies{} : it->second(c);
  }
};

MemberBodies ActiveSettingBodies(KrtcustomCtrl& control, const std::string& name) {
  return ActiveSettingMembers::Find(control, name);
}

}  // namespace krt::control
