// The engine's requests to the embed's window: its dialogs and commands send WM_USER + n to the
// window they were opened for, and the plug-in runs the engine operation behind each for the
// embed. Texts arrive as pointers that stay valid while the request runs (they are sent, not
// posted). Where lParam names an instance that has no record, nothing is done.
#include "plugin/plugin_requests.h"

#include <cstring>
#include <memory>
#include <string>

#include "engine/attachments/attachment_requests.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_file_iterator.h"
#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/stream_store.h"
#include "engine/core/string_table.h"
#include "engine/core/text_util.h"
#include "engine/dialogs/dialog_services.h"
#include "engine/dimensions/cell_dialog.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/geometry/standard_views.h"
#include "engine/tools/dialog_requests.h"
#include "engine/tools/host_requests.h"
#include "engine/tools/redline_files.h"
#include "engine/tools/redline_names.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_services.h"
#include "platform/system/files.h"
#include "plugin/plugin_calls.h"
#include "plugin/plugin_state.h"

namespace krt::plugin {

namespace p = platform;

namespace {

constexpr char kRedlinePathVariable[] = "QUILLAREDLINEPATH";
constexpr char kReferenceRequest[] = "?refattach";
// The redline dialog's mode for a file the user picks or creates.
constexpr int kChooseOrCreateRedline = 2;
// The locate mode under which the locate tools also find the redline file's elements.
constexpr int32_t kLocateRedlineToo = 2;
// The frames of +0x4F by wParam 0 to 3; -1 takes the package's own.
constexpr const char* kFrames[] = {"_blank", "_self", "_parent", "_top"};
constexpr intptr_t kPackageFrame = -1;
// A package that names no link frame: the page the embed is in.
constexpr char kDefaultPackageFrame[] = "_self";

int IntOf(p::WPARAM w) { return static_cast<int>(static_cast<intptr_t>(w)); }
int IntOf(p::LPARAM l) { return static_cast<int>(l); }

// The package header the embed's stream began with; false when the stream was no package.
bool EmbedPackageHeader(const PluginInstance& embed, PackageHeader* header) {
  return embed.IsPackage && DecodePackageHeader(embed.HeaderCopy.data(), embed.HeaderCopy.size(), header);
}

template <size_t N>
std::string Bounded(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

// The reference the reference dialog named: from the package server when the instance asks it
// for references, else attached here, the embed then keeping a copy of the new attachment.
int AttachDialogReference(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (r->RequestsReferences) {
    const std::string design = r->SourceUrl[0] ? Bounded(r->SourceUrl) : Bounded(r->MasterFileName);
    return PluginRequestUrl(instance, design + kReferenceRequest);
  }
  ReferenceAttachment* attached = nullptr;
  const int result = AttachReferenceFile(r, r->RequestedReference.c_str(), r->RequestedLogical.c_str(),
                                         r->RequestedDescription.c_str(), nullptr, &attached, 0, nullptr);
  if (result == kReferenceAttached && attached)
    r->LastReference = std::make_shared<ReferenceAttachment>(*attached);
  return result;
}

// A 2D design turns view 0, whichever view is current, to the angle the rotation dialog left in
// the instance. Other designs only learn whether the current view is now a standard one.
void ApplyViewRotation(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (r->MasterKind == kKindDgn2d) {
    RotateFirstViewToDialogAngle(instance);
    return;
  }
  if (r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return;
  if (ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get())
    v->StandardViewKind = GetStandardViewName(v->Rotation, nullptr);
}

void OpenUrlInFrame(const PluginInstance& embed, int instance, p::WPARAM w, p::LPARAM l) {
  if (!l) return;
  const auto frame = static_cast<intptr_t>(w);
  std::string target;
  if (frame == kPackageFrame) {
    PackageHeader header;
    if (!EmbedPackageHeader(embed, &header)) return;
    target = Bounded(header.LinkTarget);
    if (target.empty()) target = kDefaultPackageFrame;
  } else if (frame >= 0 && frame < static_cast<intptr_t>(std::size(kFrames))) {
    target = kFrames[frame];
  } else {
    return;
  }
  // The browser request refuses what is neither http, https nor a relative address.
  RequestBrowserUrl(instance, reinterpret_cast<const char*>(l), target);
}

// Where the design's redline file lies: the package's choice, QUILLAREDLINEPATH, the temporary
// directory or REDLINEPATH, with the name taken from the package or the URL.
RedlineNameChoice ChooseEmbedRedlineName(const PluginInstance& embed, const InstanceRecord& r) {
  RedlineNameSources sources;
  PackageHeader header;
  const bool package = EmbedPackageHeader(embed, &header);
  if (package && header.MasterName[0]) {
    sources.design_name = Bounded(header.MasterName);
  } else {
    sources.design_name = Bounded(r.SourceUrl);
  }
  sources.temp_directory = GetTempDirectory();
  std::string variable = kRedlinePathVariable;
  if (GetEnvironmentValue(variable)) sources.environment_directory = variable;
  sources.package_root = sources.environment_directory;
  if (package) {
    sources.from_package = true;
    sources.package_directory = Bounded(header.RedlineDirectory);
    sources.package_mode = header.RedlinePrompt;
  }
  const UserOptions& options = Engine().dialogs.options;
  sources.same_directory = options.RedlineSameDirectory;
  sources.redline_path = options.RedlinePath;
  return ChooseRedlineName(sources);
}

void OpenEmbedRedline(const PluginInstance& embed, int instance, p::Window window) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  r->EditLocateMode = kLocateRedlineToo;
  if (r->RedlineOpen) return;
  RedlineNameChoice choice = ChooseEmbedRedlineName(embed, *r);
  if (choice.name.empty()) {
    HostShowError(instance, LoadResourceString(kStrCannotOpenRedline));
    return;
  }
  if (choice.ask_user) {
    std::string chosen;
    if (ChooseRedlineFile(window, kChooseOrCreateRedline, choice.name, choice.directory, &chosen) != 0) return;
    choice.name = chosen;
  }
  // A page's redline file is never reached through a link: whoever could write the folder could
  // point it at any file of the user's.
  if (p::IsSymbolicLink(choice.name)) {
    HostShowError(instance, LoadResourceString(kStrCannotOpenRedline));
    return;
  }
  if (OpenRedlineFile(instance, Engine().dialogs.options, choice.name.c_str()) != 0) return;
  RedrawCurrentView(instance);
  if ((r = GetInstanceRecord(instance))) r->RedlineOpen = 1;
}

void CloseEmbedRedline(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->RedlineOpen != 1) return;
  CloseRedlineFile(instance);
  r->RedlineOpen = 0;
  RedrawCurrentView(instance);
}

// The requests whose lParam is the instance they are about.
bool NamesInstance(uint32_t request) {
  switch (request) {
    case kDetachReference: case kDetachDeleteReference: case kAttachReferenceFromDialog:
    case kApplySavedView: case kViewRotationChanged: case kFillCellList:
    case kCellDialogAction: case kAttachCellLibrary: case kScaleRaster:
    case kAttachRasterWrite: case kPlaceFence: case kFenceOperation: case kAttachRaster:
    case kDetachRaster: case kDetachDeleteRaster: case kAnalyzeStep: case kTagTexts:
      return true;
    default:
      return false;
  }
}

// The requests that answer with their operation's result rather than 0.
bool GivesResult(uint32_t request) {
  return request == kAttachReferenceFromDialog || request == kAttachRasterWrite || request == kAttachRaster ||
         request == kDetachRaster || request == kDetachDeleteRaster;
}

}  // namespace

std::optional<p::LRESULT> HandlePluginRequest(PluginInstance& embed, p::Window window, uint32_t message,
                                              p::WPARAM w, p::LPARAM l) {
  if (message < p::WM_USER) return std::nullopt;
  const uint32_t request = message - p::WM_USER;
  // The window's own instance, for the requests that do not name one.
  const int own = embed.EngineInstance;
  const int named = IntOf(l);
  if (NamesInstance(request) && !GetInstanceRecord(named)) return GivesResult(request) ? kNoInstance : 0;
  switch (request) {
    case kStartAnimationTimer: p::SetTimer(window, kAnimationTimer, kAnimationPeriodMs); return std::nullopt;
    case kStopAnimationTimer: p::KillTimer(window, kAnimationTimer); return std::nullopt;
    case kDetachReference:
    case kDetachDeleteReference:
      DetachReferenceByIndex(IntOf(w), named, request == kDetachDeleteReference ? 1 : 0);
      return 0;
    case kAttachReferenceFromDialog: return AttachDialogReference(named);
    // The reference dialog's second attach button has nothing to do in a page.
    case kAttachReferenceLocally: return 0;
    case kApplySavedView: OpenView(named, IntOf(w), 1, 0); return 0;
    case kViewRotationChanged: ApplyViewRotation(named); return 0;
    case kMotion:
      if (HasToolHandler(own, ToolSlot::Motion)) {
        ToolEvent event = Plugin().last_motion;
        CallToolHandler(own, ToolSlot::Motion, event);
      }
      return 0;
    case kWeightPreview:
      if (const InstanceRecord* first = GetInstanceTable()[kDefaultInstance].get())
        DrawLineWeightPreview(first->ActiveDialogWindow, first->PreviewWeight);
      return 0;
    case kFillCellList: ListCellsForDialog(named); return 0;
    // The preview of the cell now selected; the plug-in places nothing from the list.
    case kCellDialogAction: CellDialogAction(0, named); return 0;
    case kAttachCellLibrary: AttachCellLibraryForDialog(named); return 0;
    case kScaleRaster: StartScaleRaster(IntOf(w), named); return 0;
    case kAttachRasterWrite: return AttachActiveRasterFile(named, 1);
    case kAttachRaster: return AttachActiveRasterFile(named, 0);
    case kReviewSetting: ApplyReviewSetting(own, IntOf(w), named); return 0;
    case kPlaceFence: StartFencePlacement(IntOf(w), named); return 0;
    case kFenceOperation: PerformDialogFenceOperation(IntOf(w), named); return 0;
    case kShowError:
      if (l) HostShowError(own, reinterpret_cast<const char*>(l));
      return 0;
    // The compiler works on the default instance's cell library and dialog texts.
    case kCompileFonts: RunFontCompiler(kDefaultInstance); return 0;
    case kDetachRaster:
    case kDetachDeleteRaster: {
      RasterFileIterator rasters(named);
      return rasters.Detach(IntOf(w), request == kDetachDeleteRaster ? 1 : 0);
    }
    case kAnalyzeStep: StepAnalyzeComponent(IntOf(w), named); return 0;
    case kOpenUrlInFrame: OpenUrlInFrame(embed, own, w, l); return 0;
    case kOpenRedline: OpenEmbedRedline(embed, own, window); return std::nullopt;
    case kCloseRedline: CloseEmbedRedline(own); return std::nullopt;
    case kTagTexts: FillTagTextDialog(IntOf(w), named); return 0;
    default: return std::nullopt;
  }
}

}  // namespace krt::plugin
