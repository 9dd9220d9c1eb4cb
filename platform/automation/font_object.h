// The font object a control hands its container for a font property: Name, Size (points), Bold,
// Italic, Underline, Strikethrough, Weight and Charset, as containers' scripts know them.
//
// The control keeps one object per font property as the property's holder. A script that reads
// the property and changes a field of the object changes the control's font, so the object tells
// its owner through the change notification; once the owner is gone (Detach) it is a plain font.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/automation/property_bag.h"
#include "platform/automation/variant.h"

namespace platform {

class FontObject : public AutomationObject {
 public:
  explicit FontObject(FontDescription font) : font_(std::move(font)) {}
  static std::shared_ptr<FontObject> Create(FontDescription font) {
    return std::make_shared<FontObject>(std::move(font));
  }

  const FontDescription& font() const { return font_; }
  // Sets the whole font without a notification: the owner's own change.
  void set_font(const FontDescription& font) { font_ = font; }
  void OnChange(std::function<void(const FontDescription&)> notify) { notify_ = std::move(notify); }
  void Detach() { notify_ = nullptr; }

  HResult GetProperty(std::string_view name, Variant* value) const override;
  HResult PutProperty(std::string_view name, const Variant& value) override;

 private:
  FontDescription font_;
  std::function<void(const FontDescription&)> notify_;
};

// The font of a font object, or nothing for any other value (a reference is followed once).
std::optional<FontDescription> FontOfObject(const Variant& value);

}  // namespace platform
