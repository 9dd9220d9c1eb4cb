// Opening files from the control: DesignFile names the file, DesignFileFunction applies a verb,
// and OpenDesignFile is the one routine that opens a file into the control's instance.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "control/identifiers.h"
#include "control/krtcustom_ctrl.h"
#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/core/design_header.h"
#include "engine/core/design_preparation.h"
#include "engine/core/design_writer.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_ids.h"
#include "engine/core/stream_store.h"
#include "engine/core/string_table.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/options_file.h"
#include "engine/display/design_viewing.h"
#include "engine/display/paint_view.h"
#include "engine/display/redraw.h"
#include "engine/display/view_geometry.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/redline_files.h"
#include "engine/tools/tool_services.h"

namespace krt::control {

namespace {

constexpr size_t kNameCopyChars = 259;
constexpr int kNoWindowWidth = 800, kNoWindowHeight = 600;
constexpr int kUpdateAfterLoad = 32;

// The kinds the control opens; kind 7 and every other one is refused.
bool ControlOpensKind(int kind) {
  switch (kind) {
    case 2: case 3: case 4: case 5: case 6: case 8: case 9: case 10: case 12: case 13:
    case 65: case 66: case 67:
      return true;
    default:
      return kind >= kKindPluginFirst && kind <= kKindPluginLast;
  }
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool IsUrl(const std::string& lower) {
  return lower.find("http:") != std::string::npos || lower.find("https:") != std::string::npos;
}

ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

}  // namespace

void KrtcustomCtrl::SetDesignFile(const std::string& name) {
  // The same name again changes nothing.
  if (name == props_.DesignFile) return;
  props_.DesignFile = name;
  const bool design_mode = site() != nullptr && !site()->AmbientUserMode();
  if (design_mode && props_.DesignFileFunction == kVerbOpen) ApplyFileVerb(kVerbOpen);
  SetModifiedFlag();
}

void KrtcustomCtrl::ReportOpenFailure(bool set_last_error) {
  HostShowError(instance_index_, LoadResourceString(kStrCannotOpenFile));
  if (set_last_error)
    if (InstanceRecord* r = GetInstanceRecord(instance_index_)) r->LastError = -1;
}

void KrtcustomCtrl::CloseDesign() {
  CloseRedlineFile(instance_index_);
  FreeBackBuffer(instance_index_);
  CloseInstance(instance_index_);
  CloseInstanceFiles(instance_index_, "", -1);
  ResetTool(instance_index_);
  instance_ = nullptr;
}

void KrtcustomCtrl::ApplyFileVerb(int16_t verb) {
  ClearHostHooks();
  scroll_reset_pending_ = true;
  if (IsFileOpen(instance_index_))
    if (ViewRecord* v = CurrentViewOf(instance_)) v->Window = window();
  if (verb < kVerbNone || verb > kVerbOpenVirtual) return;
  props_.DesignFileFunction = verb;
  BindInstance();
  const bool open = IsFileOpen(instance_index_) != 0;
  const auto show = [this] {
    InvalidateControl();
    if (window()) platform::UpdateWindow(window());
  };
  switch (verb) {
    case kVerbOpen:
    case kVerbOpenForWrite: {
      if (props_.DesignFile.empty()) break;
      const bool write = verb == kVerbOpenForWrite;
      if (OpenDesignFile(props_.DesignFile, write ? kFileModeReadWrite : kFileModeReadOnly, write ? 3 : 2,
                         write ? 1 : 0) != 0)
        ReportOpenFailure(true);
      else
        show();
      break;
    }
    case kVerbClose:
      if (!open) break;
      CloseDesign();
      show();
      break;
    case kVerbLoad: {
      if (OpenDesignFile(props_.DesignFile, kFileModeReadOnly, 2, 0) != 0) {
        ReportOpenFailure(false);
        break;
      }
      InstanceRecord* r = GetInstanceRecord(instance_index_);
      const int32_t saved = r->UpdatesDisabled;
      r->UpdatesDisabled = 1;
      if (IsFileOpen(instance_index_)) {
        if (ViewRecord* v = CurrentViewOf(r)) v->Window = window();
        UpdateView(instance_index_, nullptr);
      }
      RequestViewUpdate(instance_index_, kUpdateAfterLoad);
      r->UpdatesDisabled = saved;
      break;
    }
    case kVerbOpenRedline:
    case kVerbCloseRedline:
      if (open) OpenOrCloseRedlineFile(instance_index_, verb == kVerbOpenRedline ? 1 : 0, nullptr);
      if (window()) platform::UpdateWindow(window());
      break;
    case kVerbCompress:
      if (open) CompressDesign(instance_index_);
      break;
    case kVerbFileDesign:
      if (!open) break;
      FileDesign(instance_index_);
      if (window()) platform::UpdateWindow(window());
      break;
    case kVerbOpenVirtual:
      if (OpenDesignFile(kWorkFilePrefix + std::to_string(instance_index_), kFileModeReadWrite, 3, 1) != 0) {
        ReportOpenFailure(false);
        break;
      }
      CreateWorkFile(instance_index_);
      show();
      break;
    default:
      break;
  }
  SetModifiedFlag();
}

int KrtcustomCtrl::OpenDesignFile(const std::string& given, int open_mode, int access_mode,
                                  int write_enabled) {
  BindInstance();
  if (given.empty()) return kOpenEmptyName;
  const std::string name = given.substr(0, kNameCopyChars);
  // A URL is fetched as given: only the scheme is compared without regard to case.
  if (IsUrl(Lower(name))) {
    std::optional<std::string> cached;
    if (site() != nullptr) cached = site()->DownloadToCacheFile(name);
    if (!cached) {
      platform::MessageBox(window(), kCannotDownloadText, kMessageCaption, platform::MB_OK);
      cache_file_name_ = kNotFoundCacheName;
      return kOpenRefused;
    }
    cache_file_name_ = *cached;
    SetDesignFile(cache_file_name_);
    // The copy the download made is opened whoever asked for the URL.
    opening_download_ = true;
    ApplyFileVerb(kVerbOpen);
    opening_download_ = false;
    if (IsFileOpen(instance_index_)) instance_->OwnsStatusBar = 1;
    return 0;
  }

  const bool in_memory = IsWorkFileName(name.c_str());
  // Outside content opens only what the policy allows, and the folder of what it opened
  // grants nothing further.
  const bool trusted = ContentIsTrusted();
  if (!in_memory && !trusted && !opening_download_ && !AllowPath(name)) return kOpenRefused;
  FileTypeInfo info;
  const int kind = in_memory ? kKindDgn2d : ProbeFileType(0, name.c_str(), &info);
  if (!ControlOpensKind(kind)) {
    if (const std::string why = UnshownRasterReason(0, name.c_str()); !why.empty()) HostShowError(instance_index_, why);
    return kOpenRefused;
  }

  std::unique_ptr<StreamStore> package;
  if (info.package_flag) {
    // Reopening closes the instance's old store with its file, so a package always brings its own.
    package = std::make_unique<StreamStore>(instance_index_);
    if (package->LoadPackageFile(name.c_str()) != 0) return kOpenRefused;
    open_mode = kFileModeReadOnly;
  }

  if (IsFileOpen(instance_index_)) CloseDesign();
  // The load pass of the open already asks which folders the design's names may reach.
  design_folder_trusted_ = trusted;
  std::string why;
  bool opened = false;
  if (in_memory) {
    opened = OpenInstance(instance_index_, name.c_str(), kind, -1, open_mode, nullptr) == instance_index_;
  } else {
    // The store goes to the slot whatever happens: closing the slot is what frees it.
    opened = OpenDesignInInstance(instance_index_, name, kind, -1, open_mode, std::move(package), &why);
  }
  if (!opened) {
    // The slot stays the control's, without a file.
    if (GetInstanceRecord(instance_index_) && IsFileOpen(instance_index_)) CloseDesign();
    if (!why.empty()) HostShowError(instance_index_, why);
    BindInstance();
    return kOpenRefused;
  }
  BindInstance();
  ReleaseRasterAttachments(instance_index_);
  InstanceRecord* r = GetInstanceRecord(instance_index_);
  instance_ = r;
  if (r->Streams) {
    // Options carried by the package override the local ones.
    ReadOptionsFile(instance_index_, Engine().dialogs.options);
    r->PackageServerVersion = r->Streams->GetHeader()->ServerVersion;
  }

  r->AccessMode = access_mode;
  r->AttachmentWriteEnabled = write_enabled;
  r->HostDispatch = host_cookie_;
  r->MemoryDesign = 0;
  r->UpdatesDisabled = props_.DisableUpdates ? 1 : 0;
  r->DisableWrite = props_.DisableWrite ? 1 : 0;
  r->UndoOff = props_.DisableUndo ? 1 : 0;

  ViewRecord* v = CurrentViewOf(r);
  if (in_memory) {
    platform::Rect client{0, 0, kNoWindowWidth, kNoWindowHeight};
    if (window()) platform::GetClientRect(window(), &client);
    CreateSeedDesign(instance_index_, client.right, client.bottom);
    OpenView(instance_index_, -1, 0, 0);
    PrepareActiveDesign(instance_index_);
    r->MemoryDesign = 1;
    v = CurrentViewOf(r);
  }
  if (v) {
    platform::Rect client{0, 0, kNoWindowWidth, kNoWindowHeight};
    if (window()) platform::GetClientRect(window(), &client);
    v->PixelRect[0] = 0;
    v->PixelRect[1] = 0;
    v->PixelRect[2] = client.right;
    v->PixelRect[3] = client.bottom;
    v->Window = window();
    v->ReferenceClipOff = props_.ReferenceFileClipDisable ? 1 : 0;
    // Depth clipping keeps what the design's view says: the interim fit sets no depth planes,
    // so switching it on here would cut a 3D design's picture away.
    if (props_.ActiveDisplayDepthDisable) v->DisplayDepthClip = 0;
  }
  RequestViewUpdate(instance_index_, kUpdateFullRedraw);
  return 0;
}

int32_t KrtcustomCtrl::VirtualEraseBuffer() {
  BindInstance();
  if (IsFileOpen(instance_index_)) CreateWorkFile(instance_index_);
  return 0;
}

void KrtcustomCtrl::SetViewNum(int16_t value) {
  if (value < 0 || value > 7) return;
  BindInstance();
  if (!IsFileOpen(instance_index_)) return;
  props_.ViewNum = value;
  SetModifiedFlag();
  SelectViewByNumber(instance_index_, window(), value);
  BindInstance();
  InvalidateControl();
}

}  // namespace krt::control
