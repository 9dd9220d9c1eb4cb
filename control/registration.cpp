/*
 * Writes and removes the registry entries through which a container finds the control, its two
 * property pages and its type library, all under the classes root. RegisterServer runs the steps
 * in order: type library, classes through the callback it is given, file extensions, then the two
 * safety categories. The classes must come before the extensions, which look for the control's
 * class key. A failure in any step but the extensions ends the run, and keys already written stay.
 * UnregisterServer takes the same route with deletes, whose results are not looked at.
 */
#include "control/registration.h"

#include <cstdio>

#include "control/identifiers.h"
#include "platform/registry/registry_store.h"
#include "platform/window/window.h"

namespace krt::control {

namespace {

using platform::HResult;
using platform::RegistryKeyHandle;
using platform::RegistryRoot;

// One key for the content type, holding one extension and one class id; RegisterExtension writes
// it for .dgn alone, though both extensions are given a content type.
constexpr char kMimeKey[] = "MIME\\DataBase\\Content Type\\application/x-morvaneworks";
constexpr const char* kExtensions[] = {".dgn", ".dwg"};
// Locale ids are written in hexadecimal here: 4 x 256 + 9 = 1033. It serves as the name of the
// value that holds a category's description.
constexpr char kEnglishLocale[] = "409";  // locale 1033
constexpr size_t kMaxCategoryDescription = 127;

std::string ClassKey(const char* class_id) { return std::string("CLSID\\") + class_id; }

// Creates or opens the key and sets its string values; false when any step fails.
bool WriteKey(const std::string& path,
              std::initializer_list<std::pair<const char*, std::string>> values) {
  // An empty list of values is allowed and just makes the key, which is enough where the key's
  // presence is the whole message.
  RegistryKeyHandle* key = nullptr;
  int32_t disposition = 0;
  if (platform::CreateRegistryKey(RegistryRoot::kClassesRoot, path, "", &key, &disposition) !=
      platform::kRegistryOk)
    return false;
  // After the first failure the remaining values are skipped, but the code still reaches the
  // close, so the handle is never left open.
  bool ok = true;
  for (const auto& [name, data] : values)
    ok = ok && platform::SetRegistryValue(key, name, platform::kRegistryString, data) == platform::kRegistryOk;
  platform::CloseRegistryKey(key);
  return ok;
}

// The result is dropped on purpose of the callers' flow: a key that is already gone does not stop
// the rest of an unregistration.
void DeleteKey(const std::string& path) { platform::DeleteRegistryKey(RegistryRoot::kClassesRoot, path); }

// The largest 32-bit value, 4294967295, takes 10 digits and a terminator, well within the 16
// characters.
std::string DecimalText(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", value);
  return text;
}

HResult RegisterTypeLibrary(const std::string& module_path) {
  // The layout is library id, version, locale, platform; the 0 below stands for any locale. The
  // version in this path must match the "Version" value written under each interface.
  const std::string lib = std::string("TypeLib\\") + kTypeLibraryId + "\\1.0";
  bool ok = WriteKey(lib, {{"", "KRTCUSTOM"}}) && WriteKey(lib + "\\0\\linux", {{"", module_path}});
  for (const auto& [iid, name] : {std::pair{kDispatchInterfaceId, "_DKrtcustom"},
                                  std::pair{kEventInterfaceId, "_DKrtcustomEvents"}}) {
    const std::string key = std::string("Interface\\") + iid;
    // Each interface points back to the library by id and version. Once ok is false, nothing more
    // is written.
    ok = ok && WriteKey(key, {{"", name}}) &&
         WriteKey(key + "\\TypeLib", {{"", kTypeLibraryId}, {"Version", "1.0"}});
  }
  return ok ? platform::S_OK : platform::SELFREG_E_TYPELIB;
}

// Answers S_OK whatever the deletes report, so it never ends UnregisterServer early.
HResult UnregisterTypeLibrary() {
  DeleteKey(std::string("TypeLib\\") + kTypeLibraryId);
  DeleteKey(std::string("Interface\\") + kDispatchInterfaceId);
  DeleteKey(std::string("Interface\\") + kEventInterfaceId);
  return platform::S_OK;
}

// Step 3 for one extension; true when its full-page key was made.
bool RegisterExtension(const char* extension) {
  // The content type key comes first for .dgn; if it cannot be written, the extension gets no keys
  // of its own.
  if (std::string(extension) == ".dgn" &&
      !WriteKey(kMimeKey, {{"Extension", ".dgn"}, {"CLSID", kControlClassId}}))
    return false;
  if (!WriteKey(extension, {{"Content Type", kMimeType}})) return false;
  RegistryKeyHandle* control = nullptr;
  // Opened only to learn whether the class is registered, and closed again at once. WriteKey
  // creates what it does not find, so without this test a full-page key could appear under a class
  // that was never registered.
  if (platform::OpenRegistryKey(RegistryRoot::kClassesRoot, ClassKey(kControlClassId), &control) !=
      platform::kRegistryOk)
    return false;
  platform::CloseRegistryKey(control);
  return WriteKey(ClassKey(kControlClassId) + "\\EnableFullPage\\" + extension, {});
}

// First the category with its description, then the class's membership in it. The description is
// taken by value so that it can be cut to the limit here.
HResult RegisterCategory(const char* category, std::string description) {
  if (description.size() > kMaxCategoryDescription) description.resize(kMaxCategoryDescription);
  if (!WriteKey(std::string("Component Categories\\") + category, {{kEnglishLocale, description}}))
    return platform::E_FAIL;
  if (!WriteKey(ClassKey(kControlClassId) + "\\Implemented Categories\\" + category, {}))
    return platform::E_FAIL;
  return platform::S_OK;
}

}  // namespace

// One function for both directions, so that it fits the callback RegisterServer and
// UnregisterServer take: they call it with true and with false.
HResult RegisterModuleClasses(const std::string& module_path, bool add) {
  const std::string control = ClassKey(kControlClassId);
  if (!add) {
    // The class's own entries go; what others put under its key (the full-page extensions) stays.
    for (const char* sub : {"InprocServer32", "ProgID", "Control", "MiscStatus", "ToolboxBitmap32",
                            "TypeLib", "Version"})
      DeleteKey(control + "\\" + sub);
    DeleteKey(kControlProgId);
    DeleteKey(ClassKey(kPropertyPageClassId));
    DeleteKey(kPropertyPageProgId);
    DeleteKey(ClassKey(kViewPageClassId));
    DeleteKey(kViewPageProgId);
    return platform::S_OK;
  }
  // The chain stops at the first key that fails and leaves the earlier ones in place. The
  // control's class names its program id and the program id names the class, so either leads to
  // the other. Under MiscStatus, "0" is the general value and the subkey 1 holds the flags for the
  // content aspect, as a decimal text.
  const bool ok =
      WriteKey(control, {{"", kUserTypeName}}) &&
      WriteKey(control + "\\InprocServer32", {{"", module_path}}) &&
      WriteKey(control + "\\ProgID", {{"", kControlProgId}}) && WriteKey(control + "\\Control", {}) &&
      WriteKey(control + "\\MiscStatus", {{"", "0"}}) &&
      WriteKey(control + "\\MiscStatus\\1", {{"", DecimalText(kMiscStatus)}}) &&
      WriteKey(control + "\\ToolboxBitmap32", {{"", module_path + ", 1"}}) &&
      WriteKey(control + "\\TypeLib", {{"", kTypeLibraryId}}) &&
      WriteKey(control + "\\Version", {{"", "1.0"}}) &&
      WriteKey(kControlProgId, {{"", kUserTypeName}}) &&
      WriteKey(std::string(kControlProgId) + "\\CLSID", {{"", kControlClassId}}) &&
      WriteKey(ClassKey(kPropertyPageClassId), {{"", kPropertyPageName}}) &&
      WriteKey(ClassKey(kPropertyPageClassId) + "\\InprocServer32", {{"", module_path}}) &&
      WriteKey(std::string(kPropertyPageProgId) + "\\CLSID", {{"", kPropertyPageClassId}}) &&
      WriteKey(ClassKey(kViewPageClassId), {{"", kViewPageName}}) &&
      WriteKey(ClassKey(kViewPageClassId) + "\\InprocServer32", {{"", module_path}}) &&
      WriteKey(std::string(kViewPageProgId) + "\\CLSID", {{"", kViewPageClassId}});
  return ok ? platform::S_OK : platform::SELFREG_E_CLASS;
}

HResult RegisterServer(const std::string& module_path, const ClassRegistration& classes) {
  if (RegisterTypeLibrary(module_path) != platform::S_OK) return platform::SELFREG_E_TYPELIB;
  if (classes(module_path, true) != platform::S_OK) return platform::SELFREG_E_CLASS;
  // A failing extension skips the rest of its own steps only.
  bool full_page = false;
  // The call stands left of the || so that it runs for every extension; the other way round, a
  // success with .dgn would skip .dwg.
  for (const char* extension : kExtensions) full_page = RegisterExtension(extension) || full_page;
  // Shown only when no extension got its full-page key. Registration goes on all the same, since
  // the control can still be created without it.
  if (!full_page)
    platform::MessageBox(platform::Window(), kCannotRegisterText, kRegistrationErrorCaption, platform::MB_OK);
  if (HResult hr = RegisterCategory(kSafeForInitializingCategory,
                                    "Controls safely initializable from persistent data!");
      hr != platform::S_OK)
    return hr;
  if (HResult hr = RegisterCategory(kSafeForScriptingCategory, "Controls safely scriptable!");
      hr != platform::S_OK)
    return hr;
  return platform::S_OK;
}

HResult UnregisterServer(const std::string& module_path, const ClassRegistration& classes) {
  if (UnregisterTypeLibrary() != platform::S_OK) return platform::SELFREG_E_TYPELIB;
  if (classes(module_path, false) != platform::S_OK) return platform::SELFREG_E_CLASS;
  // Only the class's membership goes; the category keys themselves are shared with other controls
  // and stay.
  DeleteKey(ClassKey(kControlClassId) + "\\Implemented Categories\\" + kSafeForInitializingCategory);
  DeleteKey(ClassKey(kControlClassId) + "\\Implemented Categories\\" + kSafeForScriptingCategory);
  DeleteKey(kMimeKey);
  return platform::S_OK;
}

}  // namespace krt::control
