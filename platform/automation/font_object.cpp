/*
 * Exposes a font description to scripts as named properties. Both accessors turn the name into a
 * Field first and then switch on it. A put coerces the value, edits a copy of the font, and stores
 * and announces the copy only if it differs from the current font. FontOfObject goes the other way
 * and takes the description out of a variant that holds such an object.
 */
#include "platform/automation/font_object.h"

#include <cmath>

#include "platform/automation/coercion.h"
#include "platform/automation/dispatch.h"

namespace platform {

namespace {

inline constexpr int kNormalWeight = 400;
inline constexpr int kBoldWeight = 700;

// The order matters: PutProperty uses the enumerator as an index into kTypes, so a new field needs
// its type at the same position there. kNone has no entry and must stay last.
enum class Field { kName, kSize, kBold, kItalic, kUnderline, kStrikethrough, kWeight, kCharset, kNone };

Field FieldNamed(std::string_view name) {
  static constexpr std::pair<const char*, Field> kFields[] = {
      {"name", Field::kName},           {"size", Field::kSize},          {"bold", Field::kBold},
      {"italic", Field::kItalic},       {"underline", Field::kUnderline},
      {"strikethrough", Field::kStrikethrough}, {"weight", Field::kWeight},
      {"charset", Field::kCharset}};
  // The key is lower-cased before the comparison, so the texts in kFields must be lower case to
  // match at all.
  const std::string key = LowerCaseName(name);
  for (const auto& [text, field] : kFields) {
    if (key == text) return field;
  }
  return Field::kNone;
}

}  // namespace

HResult FontObject::GetProperty(std::string_view name, Variant* value) const {
  switch (FieldNamed(name)) {
    case Field::kName: *value = Variant::Str(font_.face); return S_OK;
    case Field::kSize: *value = Variant::R8(font_.points); return S_OK;
    // Bold is not stored but derived from the weight: 700 and above reads as true, 600 as false.
    case Field::kBold: *value = Variant::Bool(font_.weight >= kBoldWeight); return S_OK;
    case Field::kItalic: *value = Variant::Bool(font_.italic); return S_OK;
    case Field::kUnderline: *value = Variant::Bool(font_.underline); return S_OK;
    case Field::kStrikethrough: *value = Variant::Bool(font_.strikeout); return S_OK;
    case Field::kWeight: *value = Variant::I2(static_cast<int16_t>(font_.weight)); return S_OK;
    case Field::kCharset: *value = Variant::I2(static_cast<int16_t>(font_.charset)); return S_OK;
    case Field::kNone: break;
  }
  return DISP_E_UNKNOWNNAME;
}

HResult FontObject::PutProperty(std::string_view name, const Variant& value) {
  const Field field = FieldNamed(name);
  if (field == Field::kNone) return DISP_E_UNKNOWNNAME;
  static constexpr VarType kTypes[] = {VT_BSTR, VT_R8, VT_BOOL, VT_BOOL, VT_BOOL, VT_BOOL, VT_I2, VT_I2};
  Variant v;
  if (const HResult hr = ChangeType(value, kTypes[static_cast<int>(field)], &v); hr != S_OK) return hr;
  // Changes go into a copy, so a value refused further down leaves the font as it was and notifies
  // nobody.
  FontDescription font = font_;
  switch (field) {
    case Field::kName:
      // A face without a name would be no font at all.
      if (v.str()->empty()) return E_INVALIDARG;
      font.face = v.str()->ToUtf8();
      break;
    case Field::kSize: {
      // Whole points are what the font is kept in; a size that rounds to none is no size.
      const double points = std::round(*v.r8());
      // 0.5 rounds to 1 and is accepted, 0.4 rounds to 0 and is refused. Written as a negation,
      // the test also refuses NaN, for which both comparisons are false, before the cast to int.
      if (!(points >= 1 && points <= 32767)) return E_INVALIDARG;
      font.points = static_cast<int>(points);
      break;
    }
    // Putting Bold replaces the exact weight: a font of weight 900 becomes 700 on true and 400 on
    // false.
    case Field::kBold: font.weight = *v.boolean() ? kBoldWeight : kNormalWeight; break;
    case Field::kItalic: font.italic = *v.boolean(); break;
    case Field::kUnderline: font.underline = *v.boolean(); break;
    case Field::kStrikethrough: font.strikeout = *v.boolean(); break;
    case Field::kWeight:
      if (*v.i2() < 0 || *v.i2() > 1000) return E_INVALIDARG;
      font.weight = *v.i2();
      break;
    case Field::kCharset:
      if (*v.i2() < 0 || *v.i2() > 255) return E_INVALIDARG;
      font.charset = *v.i2();
      break;
    case Field::kNone: break;
  }
  // Putting a value that changes nothing, such as 10.2 on a 10 point font, ends here without a
  // notification.
  if (font == font_) return S_OK;
  // Stored before the notification, so an owner that calls font() from its callback already sees
  // the new font.
  font_ = font;
  if (notify_) notify_(font_);
  return S_OK;
}

std::optional<FontDescription> FontOfObject(const Variant& value) {
  Variant v;
  if (!Dereference(value, &v)) return std::nullopt;
  // dynamic_cast yields null both for a null pointer and for an object of another class, so one
  // test covers the two.
  const auto* font = dynamic_cast<const FontObject*>(v.object().get());
  if (!font) return std::nullopt;
  return font->font();
}

}  // namespace platform
