// What the control module writes into and removes from the classes root when it registers.
#pragma once

#include <functional>
#include <string>

#include "platform/automation/control.h"

namespace krt::control {

// Registers (true) or unregisters the classes of the module: the control with its attributes and
// ProgID, and the two property pages.
using ClassRegistration = std::function<platform::HResult(const std::string& module_path, bool add)>;
platform::HResult RegisterModuleClasses(const std::string& module_path, bool add);

// The type library, the classes, the MIME type and extension keys, the component categories.
platform::HResult RegisterServer(const std::string& module_path,
                                 const ClassRegistration& classes = RegisterModuleClasses);
// Removes the type library, the classes, their categories and the MIME key; the extension keys
// stay, as other players may have been registered for them since.
platform::HResult UnregisterServer(const std::string& module_path,
                                   const ClassRegistration& classes = RegisterModuleClasses);

}  // namespace krt::control
