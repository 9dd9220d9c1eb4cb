#include "platform/automation/property_bag.h"

#include "platform/automation/coercion.h"
#include "platform/automation/dispatch.h"

namespace platform {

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

bool PropertyExchange::Load(std::string_view name, VarType type, Variant* out) const {
  return source_->Read(name, type, out) == S_OK;
}

void PropertyExchange::Version(uint32_t* version, uint32_t default_version) {
  if (!is_loading()) {
    target_->Write(kPropertyVersionName, Variant::I4(static_cast<int32_t>(*version)));
    return;
  }
  Variant v;
  *version = Load(kPropertyVersionName, VT_I4, &v) ? static_cast<uint32_t>(*v.i4()) : default_version;
}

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

}  // namespace platform
