/*
 * Stores named values and moves a control's properties to and from them. Each PropertyExchange
 * method works in two directions: when saving it writes the current value to the target bag, when
 * loading it reads through Load and falls back to the default. Load goes through
 * PropertyBag::Read, which finds the entry and coerces it to the wanted type. Fonts take one more
 * step and travel as a line of text, built by FontToText and parsed by FontFromText.
 */
#include "platform/automation/property_bag.h"

#include <charconv>

#include "platform/automation/coercion.h"
#include "platform/automation/dispatch.h"

namespace platform {

// Searches entry by entry, which keeps the order of writing. The pointer leads into entries_, so a
// Write that appends may invalidate it.
const Variant* PropertyBag::Lookup(std::string_view name) const {
  const std::string key = LowerCaseName(name);
  for (const auto& [stored, value] : entries_) {
    if (LowerCaseName(stored) == key) return &value;
  }
  return nullptr;
}

bool PropertyBag::Write(std::string_view name, Variant value) {
  if (name.empty() || value.is_array() || value.is_byref()) return false;
  const std::string key = LowerCaseName(name);
  for (auto& [stored, existing] : entries_) {
    if (LowerCaseName(stored) == key) {
      // Only the value is replaced: the entry keeps its place and the spelling it was first
      // written with, which names() reports.
      existing = std::move(value);
      return true;
    }
  }
  entries_.emplace_back(std::string(name), std::move(value));
  return true;
}

HResult PropertyBag::Read(std::string_view name, VarType type, Variant* out) const {
  const Variant* stored = Lookup(name);
  if (stored == nullptr) return E_INVALIDARG;
  return ChangeType(*stored, type, out);
}

bool PropertyBag::Contains(std::string_view name) const { return Lookup(name) != nullptr; }

std::vector<std::string> PropertyBag::names() const {
  std::vector<std::string> out;
  for (const auto& entry : entries_) out.push_back(entry.first);
  return out;
}

// An absent name and a value that cannot be coerced both come back as false, so callers cannot
// tell them apart and use the default for either.
bool PropertyExchange::Load(std::string_view name, VarType type, Variant* out) const {
  return source_->Read(name, type, out) == S_OK;
}

void PropertyExchange::Version(uint32_t* version, uint32_t default_version) {
  if (!is_loading()) {
    // The unsigned version is kept as a signed VT_I4 and cast back on loading, so 4294967295 is
    // stored as -1 and returns unchanged.
    target_->Write(kPropertyVersionName, Variant::I4(static_cast<int32_t>(*version)));
    return;
  }
  Variant v;
  *version = Load(kPropertyVersionName, VT_I4, &v) ? static_cast<uint32_t>(*v.i4()) : default_version;
}

// The methods below follow this same pattern and differ in the variant type. A loading pass always
// assigns *value, so nothing of the earlier state survives it.
void PropertyExchange::Short(std::string_view name, int16_t* value, int16_t default_value) {
  if (!is_loading()) {
    target_->Write(name, Variant::I2(*value));
    return;
  }
  Variant v;
  *value = Load(name, VT_I2, &v) ? *v.i2() : default_value;
}

void PropertyExchange::Long(std::string_view name, int32_t* value, int32_t default_value) {
  if (!is_loading()) {
    target_->Write(name, Variant::I4(*value));
    return;
  }
  Variant v;
  *value = Load(name, VT_I4, &v) ? *v.i4() : default_value;
}

void PropertyExchange::Bool(std::string_view name, bool* value, bool default_value) {
  if (!is_loading()) {
    target_->Write(name, Variant::Bool(*value));
    return;
  }
  Variant v;
  *value = Load(name, VT_BOOL, &v) ? *v.boolean() : default_value;
}

void PropertyExchange::Double(std::string_view name, double* value, double default_value) {
  if (!is_loading()) {
    target_->Write(name, Variant::R8(*value));
    return;
  }
  Variant v;
  *value = Load(name, VT_R8, &v) ? *v.r8() : default_value;
}

void PropertyExchange::String(std::string_view name, std::string* value, std::string_view default_value) {
  if (!is_loading()) {
    target_->Write(name, Variant::Str(*value));
    return;
  }
  Variant v;
  *value = Load(name, VT_BSTR, &v) ? v.str()->ToUtf8() : std::string(default_value);
}

void PropertyExchange::Colour(std::string_view name, uint32_t* value, uint32_t default_value) {
  if (!is_loading()) {
    target_->Write(name, Variant::Colour(*value));
    return;
  }
  Variant v;
  *value = Load(name, VT_COLOR, &v) ? *v.colour() : default_value;
}

void PropertyExchange::Font(std::string_view name, FontDescription* value,
                            const FontDescription& default_value) {
  if (!is_loading()) {
    target_->Write(name, Variant::Str(FontToText(*value)));
    return;
  }
  Variant v;
  std::optional<FontDescription> font;
  // The default is used in three cases: no entry, an entry that does not read as text, and text
  // that FontFromText refuses.
  if (Load(name, VT_BSTR, &v)) font = FontFromText(v.str()->ToUtf8());
  *value = font ? *font : default_value;
}

// A bold italic font "Sans" of 10 points gives "Sans,10,700,0,1,0,0". The order of the fields must
// match the indices used in FontFromText.
std::string FontToText(const FontDescription& font) {
  return font.face + "," + std::to_string(font.points) + "," + std::to_string(font.weight) + "," +
         std::to_string(font.charset) + "," + (font.italic ? "1" : "0") + "," +
         (font.underline ? "1" : "0") + "," + (font.strikeout ? "1" : "0");
}

std::optional<FontDescription> FontFromText(std::string_view text) {
  // The six numbers are taken from the end, so that a face name may hold commas.
  int numbers[6];
  // For "A,B,10,400,0,1,0,0" the passes read 0, 0, 1, 0, 400 and 10 into numbers[5] down to
  // numbers[0], and "A,B" is left as the face.
  for (int i = 5; i >= 0; --i) {
    const size_t comma = text.rfind(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view field = text.substr(comma + 1);
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), numbers[i]);
    // from_chars stops at the first character that is no digit, so the end test is what refuses
    // "10pt". An empty field or a number too large for int sets ec.
    if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    text = text.substr(0, comma);
  }
  // Reached with nothing left when the text starts with a comma, as in ",10,400,0,0,0,0".
  if (text.empty()) return std::nullopt;
  FontDescription font;
  font.face = std::string(text);
  font.points = numbers[0];
  font.weight = numbers[1];
  font.charset = numbers[2];
  // Any number other than 0 counts as set, not only the 1 that FontToText writes.
  font.italic = numbers[3] != 0;
  font.underline = numbers[4] != 0;
  font.strikeout = numbers[5] != 0;
  return font;
}

}  // namespace platform
