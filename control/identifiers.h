// Class ids, names and the texts the control module shows.
#pragma once

namespace krt::control {

// COM clients look the control up by this id, and the constructor hands it to ControlBase, so a
// changed value cuts off containers and documents that hold the old one.
inline constexpr char kControlClassId[] = "{6D2A0F4E-93B1-4C57-A8E2-1F0B7C5D3A96}";
inline constexpr char kControlProgId[] = "KRTCUSTOM.KrtcustomCtrl.1";
inline constexpr char kTypeLibraryId[] = "{6D2A0F53-93B1-4C57-A8E2-1F0B7C5D3A96}";
inline constexpr char kDispatchInterfaceId[] = "{6D2A0F54-93B1-4C57-A8E2-1F0B7C5D3A96}";
inline constexpr char kEventInterfaceId[] = "{6D2A0F55-93B1-4C57-A8E2-1F0B7C5D3A96}";
inline constexpr char kPropertyPageClassId[] = "{6D2A0F56-93B1-4C57-A8E2-1F0B7C5D3A96}";
inline constexpr char kPropertyPageProgId[] = "KRTCUSTOM.KrtcustomPropPage.1";
inline constexpr char kViewPageClassId[] = "{3E71C9A2-5B04-4D8F-9C13-A6E20B7D4F51}";
inline constexpr char kViewPageProgId[] = "krtcustom.CViewPage";
// This id and the next are the standard Windows component categories for controls safe for
// initializing and safe for scripting. They are fixed by the platform, unlike the ids above, and
// must stay as they are.
inline constexpr char kSafeForInitializingCategory[] = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
inline constexpr char kSafeForScriptingCategory[] = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";

inline constexpr char kMimeType[] = "application/x-morvaneworks";
inline constexpr unsigned kMiscStatus = 0x20191;

// String table of the module.
inline constexpr char kUserTypeName[] = "Krtcustom Control";            // string 1
inline constexpr char kPropertyPageName[] = "Krtcustom Property Page";  // string 2
inline constexpr char kViewPageName[] = "View";                         // string 3
inline constexpr char kViewPageCaption[] = "View";                      // string 4
inline constexpr char kGeneralPageCaption[] = "General";                // string 100

// Caption of the box DownloadSource shows with kCannotDownloadText.
inline constexpr char kMessageCaption[] = "KRTCUSTOM";
inline constexpr char kCannotDownloadText[] = "Cannot download file";
// Stands in cache_file_name_ after a failed download. It is a marker and not a path, so code that
// reads the cache name must not try to open it.
inline constexpr char kNotFoundCacheName[] = "Not Found";
inline constexpr char kCannotRegisterText[] = "Cannot register player for mime type";
inline constexpr char kRegistrationErrorCaption[] = "Registration Error";

}  // namespace krt::control
