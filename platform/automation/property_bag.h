// Persisted properties: a bag of named values, and the exchange that loads or saves a control's
// properties through it in one pass.
//
// Containers hand properties over in whatever type they keep (a web page gives every value as
// text), so a read names the type it wants and the stored value is coerced to it. Names compare
// without regard to case. One exchange routine serves loading, saving and resetting: loading from
// an empty bag gives every property its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/variant.h"

namespace platform {

// A font as a control persists it.
struct FontDescription {
  std::string face;
  int points = 0;
  int weight = 400;
  int charset = 0;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  bool operator==(const FontDescription&) const = default;
};
// "face,points,weight,charset,italic,underline,strikeout"; the face may hold commas.
std::string FontToText(const FontDescription& font);
std::optional<FontDescription> FontFromText(std::string_view text);

class PropertyBag {
 public:
  // Replaces a value of the same name; false for an empty name, an array or a reference.
  bool Write(std::string_view name, Variant value);
  // S_OK with the value coerced to type; E_INVALIDARG when the bag has no such name; the
  // coercion's code when the value cannot be read as that type.
  HResult Read(std::string_view name, VarType type, Variant* out) const;
  bool Contains(std::string_view name) const;
  size_t size() const { return entries_.size(); }
  // Names in the order first written.
  std::vector<std::string> names() const;

 private:
  const Variant* Lookup(std::string_view name) const;
  std::vector<std::pair<std::string, Variant>> entries_;
};

class PropertyExchange {
 public:
  static PropertyExchange Loading(const PropertyBag& bag) { return PropertyExchange(&bag, nullptr); }
  static PropertyExchange Saving(PropertyBag& bag) { return PropertyExchange(&bag, &bag); }
  bool is_loading() const { return target_ == nullptr; }

  // Property sets of other versions load as well; the version read is reported.
  void Version(uint32_t* version, uint32_t default_version);
  // Loading: the stored value when there is one that reads as the type, else the default.
  // Saving: the current value.
  void Short(std::string_view name, int16_t* value, int16_t default_value);
  void Long(std::string_view name, int32_t* value, int32_t default_value);
  void Bool(std::string_view name, bool* value, bool default_value);
  void Double(std::string_view name, double* value, double default_value);
  void String(std::string_view name, std::string* value, std::string_view default_value);
  void Colour(std::string_view name, uint32_t* value, uint32_t default_value);
  // Kept as its text (FontToText).
  void Font(std::string_view name, FontDescription* value, const FontDescription& default_value);

 private:
  PropertyExchange(const PropertyBag* source, PropertyBag* target) : source_(source), target_(target) {}
  // The stored value as type, or nothing.
  bool Load(std::string_view name, VarType type, Variant* out) const;

  const PropertyBag* source_;
  PropertyBag* target_;
};

// Name under which the property set's version is kept.
inline constexpr const char* kPropertyVersionName = "_Version";

}  // namespace platform
