// The members the control answers itself: the stock ones, the coordinate buffer, Zoom, the
// file test and the properties it keeps. Every other member of the catalog raises that it is not
// built yet until its road into the engine exists.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "control/current_element_members.h"
#include "control/font_members.h"
#include "control/identifiers.h"
#include "control/krtcustom_ctrl.h"
#include "control/level_colour_members.h"
#include "control/linkage_members.h"
#include "control/placement_members.h"
#include "control/raster_members.h"
#include "control/reference_members.h"
#include "control/setting_members.h"
#include "control/view_members.h"
#include "engine/core/engine_state.h"
#include "platform/automation/errors.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

// Each entry of the table pairs a member's name with a Maker, a function that builds the member's
// bodies for one control. The table is shared by all controls, so an entry may hold field pointers
// and rules but no state of a control. The control comes in only when BodiesFor runs the Maker,
// and the bodies then capture it by reference: they must not be called after the control is gone.
// As a struct with static functions it also gives the bodies one place from which they reach the
// control's own fields.
struct CoreMembers {
  using Maker = std::function<MemberBodies(KrtcustomCtrl&)>;

  static Variant Of(int16_t v) { return Variant::I2(v); }
  static Variant Of(int32_t v) { return Variant::I4(v); }
  static Variant Of(bool v) { return Variant::Bool(v); }
  static Variant Of(double v) { return Variant::R8(v); }
  static Variant Of(const std::string& v) { return Variant::Str(v); }

  // The Read overloads never fail: a value that does not yield the asked type becomes 0, false,
  // 0.0 or an empty text. A setter therefore cannot tell an unreadable value from a real zero, and
  // only a test such as FitZoomFactor's v > 0 keeps the 0.0 from being stored.
  static void Read(Variant& v, int16_t* out) { *out = v.i2().value_or(0); }
  static void Read(Variant& v, int32_t* out) { *out = v.i4().value_or(0); }
  static void Read(Variant& v, bool* out) { *out = v.boolean().value_or(false); }
  static void Read(Variant& v, double* out) { *out = v.r8().value_or(0.0); }
  static void Read(Variant& v, std::string* out) { *out = v.str() ? v.str()->ToUtf8() : ""; }

  // A property the control keeps: the getter returns it, the setter stores a value the test
  // accepts and then, when asked, marks the control modified (for accepted values only, or for
  // every value when the member's rule says so).
  enum class Modify { kNever, kWhenStored, kAlways };
  template <class T>
  static Maker Kept(T PersistedProperties::*field, Modify modify,
                    std::function<bool(const T&)> accept = nullptr,
                    std::function<void(KrtcustomCtrl&)> after = nullptr) {
    // The field, the rules and the callbacks are captured by copy because the Maker stays in the
    // static table long after Kept has returned.
    return [=](KrtcustomCtrl& c) {
      MemberBodies b;
      b.method_or_get = [&c, field](Invocation&) { return Of(c.props_.*field); };
      b.put = [&c, field, modify, accept, after](Invocation& call) {
        T value{};
        Read(call.value(), &value);
        const bool stored = !accept || accept(value);
        // A refused value is dropped without an error: the field keeps its old value and the
        // script is told nothing. The callback gets only the control, not the value, so it has to
        // run after the assignment to find the new setting in props_.
        if (stored) {
          c.props_.*field = value;
          if (after) after(c);
        }
        // With kWhenStored, MouseOverEvent = 3 fails its 0 to 2 test and leaves the flag alone.
        // With kAlways, RightButtonDoubleClickAction = 2 is refused as well, yet the control is
        // still marked modified.
        if (modify == Modify::kAlways || (stored && modify == Modify::kWhenStored)) c.SetModifiedFlag();
        return Variant();
      };
      return b;
    };
  }

  // A property the control keeps whose setter does the control's own work with the value.
  template <class T>
  static Maker Routed(T PersistedProperties::*field, std::function<void(KrtcustomCtrl&, T)> set) {
    return [=](KrtcustomCtrl& c) {
      MemberBodies b;
      b.method_or_get = [&c, field](Invocation&) { return Of(c.props_.*field); };
      // Nothing is stored or marked modified here. The setter passed in has to write the field
      // itself, since the getter above reads that field and would otherwise go on giving the old
      // value.
      b.put = [&c, set](Invocation& call) {
        T value{};
        Read(call.value(), &value);
        set(c, value);
        return Variant();
      };
      return b;
    };
  }

  // A kept property whose getter answers from the process's user options, which every control's
  // setter writes: the last control to set it wins for all.
  static Maker ReadFromOptions(Maker kept, std::function<Variant()> get) {
    return [=](KrtcustomCtrl& c) {
      // The kept bodies are built first and only their getter is replaced. The setter still stores
      // into this control's properties and runs its callback, so the two can differ: after another
      // control has set the option, this control's field holds its own value while the getter
      // gives the shared one.
      MemberBodies b = kept(c);
      b.method_or_get = [get](Invocation&) { return get(); };
      return b;
    };
  }

  // A setting of the input handlers and the timer, kept by the control and not persisted.
  static Maker InputSetting(int32_t InputState::*field) {
    return [=](KrtcustomCtrl& c) {
      MemberBodies b;
      b.method_or_get = [&c, field](Invocation&) { return Variant::I4(c.input_.*field); };
      b.put = [&c, field](Invocation& call) {
        // There is no range test, so a negative time is stored as it comes, and a value that
        // yields no long is stored as 0.
        c.input_.*field = call.value().i4().value_or(0);
        c.SetModifiedFlag();
        return Variant();
      };
      return b;
    };
  }

  // For members that are called or only read: no put body is set. Methods and property getters
  // share the one slot method_or_get, which is also the slot BodiesFor looks at to see whether a
  // member was found.
  static Maker Method(std::function<Variant(KrtcustomCtrl&, Invocation&)> body) {
    return [=](KrtcustomCtrl& c) {
      MemberBodies b;
      b.method_or_get = [&c, body](Invocation& call) { return body(c, call); };
      return b;
    };
  }

  // Built once, on the first call, and only read after that. The keys must match the catalog's
  // names exactly, since the lookup compares them case by case. Entries written out as lambdas are
  // those whose value lies outside PersistedProperties, needs a setter with its own fallback, or
  // must be marked read-only.
  static const std::map<std::string, Maker>& Table() {
    using P = PersistedProperties;
    constexpr Modify always = Modify::kAlways, stored = Modify::kWhenStored;
    static const std::map<std::string, Maker> table = {
        {"IsFileOpen",
         [](KrtcustomCtrl& c) {
           MemberBodies b;
           b.method_or_get = [&c](Invocation&) {
             // The binding comes before the index is read, so that the question is put for the
             // instance the control is bound to now.
             c.BindInstance();
             return Variant::I4(c.IsFileOpen(c.instance_index_));
           };
           b.read_only = true;
           return b;
         }},
        {"GetDoubleArrayElementCount",
         Method([](KrtcustomCtrl& c, Invocation&) { return Variant::I4(c.double_array_count()); })},
        {"GetDoubleArrayElement",
         Method([](KrtcustomCtrl& c, Invocation& call) {
           // An index that yields no long is passed on as -1, not 0, so that it is not taken for a
           // request for element 0.
           return Variant::R8(c.DoubleArrayElement(call.arg(0).i4().value_or(-1)));
         })},
        {"Zoom",
         [](KrtcustomCtrl& c) {
           MemberBodies b;
           b.method_or_get = [&c](Invocation&) { return Variant::I2(c.props_.Zoom); };
           b.put = [&c](Invocation& call) {
             // An unreadable value reaches SetZoom as -1 rather than 0. As with the Routed
             // members, storing the value and marking the control are left to the setter.
             c.SetZoom(call.value().i2().value_or(-1));
             return Variant();
           };
           return b;
         }},
        {"DesignFile", Routed<std::string>(&P::DesignFile, [](KrtcustomCtrl& c, std::string v) { c.SetDesignFile(v); })},
        {"DesignFileFunction",
         Routed<int16_t>(&P::DesignFileFunction, [](KrtcustomCtrl& c, int16_t v) { c.ApplyFileVerb(v); })},
        {"ViewNum", Routed<int16_t>(&P::ViewNum, [](KrtcustomCtrl& c, int16_t v) { c.SetViewNum(v); })},
        {"ScrollBars", Routed<bool>(&P::ScrollBars, [](KrtcustomCtrl& c, bool v) { c.SetScrollBars(v); })},
        {"VirtualEraseBuffer",
         Method([](KrtcustomCtrl& c, Invocation&) { return Variant::I4(c.VirtualEraseBuffer()); })},
        {"AboutBox", Method([](KrtcustomCtrl& c, Invocation&) {
           c.ShowAboutBox();
           return Variant();
         })},
        {"BackColor",
         [](KrtcustomCtrl& c) {
           MemberBodies b;
           b.method_or_get = [&c](Invocation&) { return Variant::Colour(c.back_color()); };
           b.put = [&c](Invocation& call) {
             // A value that yields no colour is set as 0, which is black in the colour format of
             // Automation.
             c.set_back_color(call.value().colour().value_or(0));
             return Variant();
           };
           return b;
         }},
        {"hWnd",
         [](KrtcustomCtrl& c) {
           MemberBodies b;
           b.method_or_get = [&c](Invocation&) {
             // Automation hands the handle out as a signed long. Windows keeps only 32 significant
             // bits in a window handle, so the narrowing loses nothing even in a 64-bit process,
             // though the number may come out negative.
             return Variant::I4(static_cast<int32_t>(c.window().raw()));
           };
           b.read_only = true;
           return b;
         }},
        {"ViewPattern",
         [](KrtcustomCtrl& c) {
           MemberBodies b;
           b.method_or_get = [&c](Invocation&) { return Variant::Bool(c.view_pattern_); };
           b.put = [&c](Invocation& call) {
             // The flag lives in the control itself and not in props_, which is why this entry
             // cannot be made with Kept. Each put marks the control modified, even when the value
             // stays the same.
             c.view_pattern_ = call.value().boolean().value_or(false);
             c.SetModifiedFlag();
             return Variant();
           };
           return b;
         }},
        {"ScrollLine", Kept(&P::ScrollLine, always)},
        {"ScrollPage", Kept(&P::ScrollPage, always)},
        {"All3D", Kept(&P::All3D, always)},
        {"MouseOverDisableOnLocate", Kept(&P::MouseOverDisableOnLocate, always)},
        {"MouseDownTime", Kept(&P::MouseDownTime, always)},
        {"MouseOverTimeToBorn", InputSetting(&InputState::MouseOverTimeToBorn)},
        {"MouseOverTimeToLive", InputSetting(&InputState::MouseOverTimeToLive)},
        {"FenceOperation", Kept(&P::FenceOperation, always)},
        {"PrintLabel", Kept(&P::PrintLabel, always)},
        {"PrintLabelFont", PrintLabelFont},
        {"SearchReferenceFiles", Kept(&P::SearchReferenceFiles, always)},
        {"ReferenceFileClipDisable",
         Kept<bool>(&P::ReferenceFileClipDisable, always, nullptr, [](KrtcustomCtrl& c) { ApplyReferenceClipDisable(c); })},
        {"SearchFitElement", Kept(&P::SearchFitElement, always)},
        {"SearchCaseSensitive", Kept(&P::SearchCaseSensitive, always)},
        {"SearchTextWildCard", Kept(&P::SearchTextWildCard, always)},
        {"SearchZoomFactor", Kept(&P::SearchZoomFactor, always)},
        {"RightButtonDoubleClickAction",
         Kept<int16_t>(&P::RightButtonDoubleClickAction, always,
                       [](const int16_t& v) { return v == 0 || v == 1; })},
        {"MouseOverEvent",
         Kept<int16_t>(&P::MouseOverEvent, stored, [](const int16_t& v) { return v >= 0 && v <= 2; })},
        {"FitZoomFactor", Kept<double>(&P::FitZoomFactor, stored, [](const double& v) { return v > 0; },
                                       [](KrtcustomCtrl& c) { c.CopySettingsIntoEngine(); })},
        {"RasterPixelFactor",
         Kept<double>(&P::RasterPixelFactor, stored, [](const double& v) { return v >= 0.1; },
                      [](KrtcustomCtrl& c) { c.CopySettingsIntoEngine(); })},
        {"CellUseShared", Kept<bool>(&P::CellUseShared, always, nullptr,
                                     [](KrtcustomCtrl& c) { c.CopySettingsIntoEngine(); })},
        {"PlaceRepeatMode", Kept<bool>(&P::PlaceRepeatMode, always, nullptr,
                                       [](KrtcustomCtrl& c) { c.CopySettingsIntoEngine(); })},
        {"DisablePopUpErrorMessages",
         Kept<bool>(&P::DisablePopUpErrorMessages, always, nullptr,
                    [](KrtcustomCtrl& c) { c.CopySettingsIntoEngine(); })},
        {"PrintAlwaysBlack", Kept<bool>(&P::PrintAlwaysBlack, always, nullptr,
                                        [](KrtcustomCtrl& c) { c.CopySettingsIntoEngine(); })},
        {"PrintWhiteAsBlack",
         ReadFromOptions(Kept<bool>(&P::PrintWhiteAsBlack, always, nullptr,
                                    [](KrtcustomCtrl& c) { c.CopySettingsIntoEngine(); }),
                         [] { return Variant::Bool(Engine().dialogs.options.PrintWhiteAsBlack); })},
        {"PrintCutLines", Kept<bool>(&P::PrintCutLines, always, nullptr,
                                     [](KrtcustomCtrl& c) { c.CopySettingsIntoEngine(); })},
        {"PrintPageNumbers", Kept<bool>(&P::PrintPageNumbers, always, nullptr,
                                        [](KrtcustomCtrl& c) { c.CopySettingsIntoEngine(); })},
        {"PrintPosition",
         ReadFromOptions(Kept<int16_t>(&P::PrintPosition, stored, [](const int16_t& v) { return v >= 0 && v <= 4; },
                                       [](KrtcustomCtrl& c) { c.CopySettingsIntoEngine(); }),
                         [] { return Variant::I2(static_cast<int16_t>(Engine().dialogs.options.PrintPosition)); })},
        {"PrintHeight", PrintSide(true)},
        {"PrintWidth", PrintSide(false)},
    };
    return table;
  }

  // The label font is handed out as the control's font object: a script that changes a field of
  // it changes the label font. A new font is copied from a font object, or read from its text
  // "face,points,weight,charset,italic,underline,strikeout" (what the property bag keeps, and
  // what a script without objects can give); anything else changes nothing and says so.
  static MemberBodies PrintLabelFont(KrtcustomCtrl& c) {
    MemberBodies b;
    b.method_or_get = [&c](Invocation&) {
      // The font object is made on the first read and then kept, so that all readers share one
      // object and a change made through any of them arrives in the same callback.
      if (!c.label_font_) {
        c.label_font_ = platform::FontObject::Create(c.props_.PrintLabelFont);
        c.label_font_->OnChange([&c](const platform::FontDescription& font) {
          // The property is written before LabelFontChanged, so that whatever the control does
          // there already finds the new font in props_.
          c.props_.PrintLabelFont = font;
          c.LabelFontChanged();
          c.SetModifiedFlag();
        });
      }
      // The properties may have been loaded or reset since the holder was handed out.
      c.label_font_->set_font(c.props_.PrintLabelFont);
      return Variant::Object(c.label_font_);
    };
    b.put = [&c](Invocation& call) {
      Variant given;
      std::optional<platform::FontDescription> font = platform::FontOfObject(call.value());
      // The text form is tried only when the value was no font object. The dereference is needed
      // because a script may pass its variable by reference, in which case the text lies one step
      // behind the value.
      if (!font && platform::Dereference(call.value(), &given) && given.str())
        font = platform::FontFromText(given.str()->ToUtf8());
      // A font needs a face and a positive size. The text "Arial,0,400,0,0,0,0" is refused for its
      // 0 points, and a text that begins with a comma for its empty face. The test stands before
      // the first assignment, so a refused font leaves the property, the holder and the modified
      // flag as they were.
      if (!font || font->points <= 0 || font->face.empty()) {
        call.errors().Raise(platform::kBadArgumentError, "PrintLabelFont is no font");
        return Variant();
      }
      c.props_.PrintLabelFont = *font;
      // The existing holder is updated in place rather than replaced, so a script that fetched the
      // font object earlier sees the new font in it.
      if (c.label_font_) c.label_font_->set_font(*font);
      c.LabelFontChanged();
      c.SetModifiedFlag();
      return Variant();
    };
    return b;
  }

  // Setting one side of the print page keeps its proportions: the other side follows by the old
  // ratio (1 when a side was 0).
  static Maker PrintSide(bool height) {
    return [height](KrtcustomCtrl& c) {
      MemberBodies b;
      // The sides are kept as longs (the ratio or a printer's page may make them larger than a
      // short): the short member reads them held to its range, never wrapped.
      b.method_or_get = [&c, height](Invocation&) {
        // A kept side of 40000 reads as 32767. A plain cast to a short would have given -25536.
        const int32_t side = height ? c.props_.PrintHeight : c.props_.PrintWidth;
        return Variant::I2(static_cast<int16_t>(std::clamp<int32_t>(side, INT16_MIN, INT16_MAX)));
      };
      b.put = [&c, height](Invocation& call) {
        PersistedProperties& p = c.props_;
        const int32_t value = call.value().i2().value_or(0);
        // The ratio is height over width and must be taken before either side is overwritten. With
        // height 200 and width 100 it is 2: setting the height to 300 makes the width 150, and
        // setting the width to 50 makes the height 100. The cast to double matters, because
        // whole-number division of 200 by 300 would give 0 and the width would then be divided by
        // it.
        const double r = (p.PrintHeight == 0 || p.PrintWidth == 0)
                             ? 1.0
                             : static_cast<double>(p.PrintHeight) / p.PrintWidth;
        if (height) {
          p.PrintHeight = value;
          // The fraction is cut off, not rounded: with sides 200 and 300, a new height of 101
          // gives 151.5 and keeps 151. Setting a side to 0 makes the other 0 too, which loses the
          // old proportions, and the next put then starts from the ratio 1.
          p.PrintWidth = static_cast<int32_t>(value / r);
        } else {
          p.PrintWidth = value;
          p.PrintHeight = static_cast<int32_t>(value * r);
        }
        return Variant();
      };
      return b;
    };
  }
};

// Finds a member's bodies by name: the control's own table first, then the groups one after
// another. A group says that a name is not its own by returning bodies with an empty
// method_or_get, so a group's member with nothing but a put body would be passed over. The first
// group that knows the name wins, which makes the order matter if two groups ever share one.
MemberBodies KrtcustomCtrl::BodiesFor(const CatalogMember& member) {
  const auto& table = CoreMembers::Table();
  const auto it = table.find(member.name);
  // The Maker runs on each lookup, so the caller gets fresh bodies tied to this control.
  if (it != table.end()) return it->second(*this);
  if (MemberBodies b = FileMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = ViewMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = DisplayMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = PrintMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = CommandMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = CurrentElementMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = GpsMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = PlacementMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = LocateMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = CoordinateMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = ReferenceMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = FenceMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = ElementListMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = LinkageMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = AnimationMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = CellLibraryMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = TagSetMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = DimensionMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = LineWidthMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = AttributeMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = ObjectMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = FontMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = UnitMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = RasterMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = LevelColourMemberBodies(*this, member.name); b.method_or_get) return b;
  if (MemberBodies b = SettingMemberBodies(*this, member.name); b.method_or_get) return b;
  // The last group's answer is returned untested. If it does not know the name either, its result
  // goes to the caller as it is.
  return ActiveSettingBodies(*this, member.name);
}

}  // namespace krt::control
