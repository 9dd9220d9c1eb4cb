// The engine's requests to the control window: WM_USER + n sent by its dialogs, its menus, the
// host bridge and the reader threads. Each handler runs the engine operation with the control's
// instance bound; texts arrive as pointers that stay valid while the handler runs, since the
// senders send rather than post.
#include <string>

#include "control/identifiers.h"
#include "control/krtcustom_ctrl.h"
#include "control/redline_name.h"
#include "engine/attachments/attachment_requests.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_file_iterator.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/stream_store.h"
#include "engine/core/text_util.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/dialog_services.h"
#include "engine/dialogs/open_file_dialog.h"
#include "engine/dimensions/cell_dialog.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/geometry/standard_views.h"
#include "engine/tools/redline_files.h"
#include "engine/tools/dialog_requests.h"
#include "engine/tools/host_requests.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_services.h"

namespace krt::control {

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// The menu command the control answers itself with its about box instead of passing it to
// DispatchMenuCommand.
constexpr uint32_t kAboutCommand = 106;
constexpr char kRedlinePathVariable[] = "QUILLAREDLINEPATH";

// A null pointer reads as an empty text, so the handlers need no test of their own. The text is
// not copied here.
const char* TextOf(LPARAM l) { return l ? reinterpret_cast<const char*>(l) : ""; }
// Goes through the signed pointer-sized type so that a negative number sent in the unsigned
// wParam, such as -1, comes out negative again.
int IntOf(WPARAM w) { return static_cast<int>(static_cast<intptr_t>(w)); }
int IntOf(LPARAM l) { return static_cast<int>(l); }

// A 2D design turns view 0 to the rotation dialog's angle; in any other the current view learns
// whether view 0's rotation is a standard one.
void ApplyViewRotation(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  // Only this branch turns a view; the rest of the function just records a kind and leaves the
  // rotations as they are.
  if (r->MasterKind == kKindDgn2d) {
    RotateFirstViewToDialogAngle(instance);
    return;
  }
  // View 0 may be missing and the current view may be out of range, so both are checked before the
  // array is indexed with it.
  const ViewRecord* first = r->Views[0].get();
  if (!first || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return;
  if (ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get())
    v->StandardViewKind = GetStandardViewName(first->Rotation, nullptr);
}

}  // namespace

// Returns whether the code is one of the requests below. The result starts at 0, so a handler that
// does not call give answers 0. Which of w and l carries the instance depends on the code, and
// most handlers act on the instance sent in l, not on the control's own.
bool KrtcustomCtrl::OnRequest(uint32_t code, WPARAM w, LPARAM l, LRESULT* result) {
  *result = 0;
  const auto give = [result](int value) { *result = value; };
  switch (code) {
    // The status texts and the readers' sentences become events.
    case kMessageEvent: FireText(kKrtMessage, TextOf(l)); return true;
    case kNmeaEvent: FireNmeaSentence(TextOf(l)); return true;
    case kCommandEvent: FireText(kKrtCommand, TextOf(l)); return true;
    case kPromptEvent: FireText(kKrtPrompt, TextOf(l)); return true;
    case kVoiceEvent: FireVoiceSentence(TextOf(l)); return true;
    // The code travels in wParam and is cut to 16 bits for the event.
    case kErrorEvent: FireCodeAndText(kKrtError, static_cast<int16_t>(w), TextOf(l)); return true;
    case kCommandDoneEvent: FireCodeAndText(kKrtCommandDone, static_cast<int16_t>(w), TextOf(l)); return true;

    case kOpenFileName:
      // The open dialog's read-only box (wParam 2) keeps even an open for writing read-only.
      SetDesignFile(TextOf(l));
      // The name is set first because the verb is given none. Opening for write takes both
      // conditions: the flag KrtDialogs sets for value 28, and a wParam that does not ask for
      // read-only.
      ApplyFileVerb(open_for_write_ && w != kOpenAsReadOnly ? kVerbOpenForWrite : kVerbOpen);
      return true;
    case kDetachReference: give(DetachReferenceByIndex(IntOf(w), IntOf(l), 0)); return true;
    // Differs from the plain detach in the last argument alone; the raster pair below makes the
    // same distinction.
    case kDetachDeleteReference: give(DetachReferenceByIndex(IntOf(w), IntOf(l), 1)); return true;
    case kAttachReferenceFromDialog: give(AttachReferenceFromDialogArea(IntOf(l), 0)); return true;
    case kAttachReferenceLocally: give(AttachReferenceFromDialogArea(IntOf(l), 1)); return true;
    // The instance in l goes first here and w second, the reverse of the detach calls above.
    case kApplySavedView: give(OpenView(IntOf(l), IntOf(w), 1, 0)); return true;
    case kViewRotationChanged: ApplyViewRotation(IntOf(l)); return true;
    case kMotion: {
      // The motion handler gets an empty event, not event_, so it must not expect a cursor
      // position or window in it. The instance is passed separately.
      ToolEvent none{};
      CallToolHandler(instance_index_, ToolSlot::Motion, none);
      return true;
    }
    case kWeightPreview:
      // The preview's window and weight are read from the default instance's record, not from this
      // control's; without that record nothing is drawn.
      if (const InstanceRecord* first = GetInstanceTable()[kDefaultInstance].get())
        DrawLineWeightPreview(first->ActiveDialogWindow, first->PreviewWeight);
      return true;
    case kFillCellList: give(ListCellsForDialog(IntOf(l))); return true;
    case kCellDialogAction: give(CellDialogAction(IntOf(w), IntOf(l))); return true;
    case kAttachCellLibrary: give(AttachCellLibraryForDialog(IntOf(l))); return true;
    case kScaleRaster: give(StartScaleRaster(IntOf(w), IntOf(l))); return true;
    case kAttachRasterWrite: give(AttachActiveRasterFile(IntOf(l), 1)); return true;
    case kReviewSetting: give(ApplyReviewSetting(instance_index_, IntOf(w), IntOf(l))); return true;
    case kPlaceFence: give(StartFencePlacement(IntOf(w), IntOf(l))); return true;
    case kFenceOperation: give(PerformDialogFenceOperation(IntOf(w), IntOf(l))); return true;
    case kShowError:
      // A null text shows no error, but the request still counts as handled.
      if (l) HostShowError(0, TextOf(l));
      return true;
    case kCompileFonts: give(RunFontCompiler(kDefaultInstance)); return true;
    case kAttachRaster: give(AttachActiveRasterFile(IntOf(l), 0)); return true;
    case kDetachRaster:
    case kDetachDeleteRaster: {
      RasterFileIterator rasters(IntOf(l));
      give(rasters.Detach(IntOf(w), code == kDetachDeleteRaster ? 1 : 0));
      return true;
    }
    case kAnalyzeStep: give(StepAnalyzeComponent(IntOf(w), IntOf(l))); return true;
    case kOpenRedline: give(OpenRedlineRequest()); return true;
    case kCloseRedline: give(CloseRedlineRequest()); return true;
    case kMenuCommand:
      if (static_cast<uint32_t>(w) == kAboutCommand) {
        ShowAboutBox();
      } else {
        DispatchMenuCommand(instance_index_, static_cast<uint32_t>(w), IntOf(l));
      }
      return true;
    case kTagTexts: give(FillTagTextDialog(IntOf(w), IntOf(l))); return true;
    case kDwgDialogAction: give(RunDwgDialogAction(IntOf(w), IntOf(l))); return true;
    default:
      // Tells the caller that the code is not one of these requests.
      return false;
  }
}

// Finds a name for the redline file, asks the user if need be, and opens it. 0 is returned for an
// opened file, a cancelled choice and a failed open alike; RedlineOpen tells them apart.
int32_t KrtcustomCtrl::OpenRedlineRequest() {
  BindInstance();
  if (!IsFileOpen(instance_index_)) return kNoFileOpen;
  instance_->AccessMode = 2;
  // An open redline file ends the request here, before a name is worked out or the user is asked.
  if (instance_->RedlineOpen) return 0;

  RedlineNameSources sources;
  const StreamStore* streams = instance_->Streams;
  // Stays null unless the design came from a package, and the tests below rely on that to skip the
  // package's fields.
  const PackageHeader* package = streams && streams->IsPackage() ? streams->GetHeader() : nullptr;
  // The first source that has a name wins: the package's master name, then the master file name,
  // then the address the browser shows. If none has one, the design name stays empty.
  if (package && package->MasterName[0]) {
    sources.design_name = package->MasterName;
  } else if (instance_->MasterFileName[0]) {
    sources.design_name = instance_->MasterFileName;
  } else if (site() != nullptr && site()->HasBrowser()) {
    sources.design_name = site()->LocationUrl();
  }
  sources.temp_directory = GetTempDirectory();
  // Goes in as the variable's name and, when the call succeeds, comes out holding its value, hence
  // the local copy of the constant.
  std::string variable = kRedlinePathVariable;
  if (GetEnvironmentValue(variable)) sources.environment_directory = variable;
  if (package) {
    sources.from_package = true;
    sources.package_directory = package->RedlineDirectory;
    sources.package_mode = package->RedlinePrompt;
  }
  const UserOptions& options = Engine().dialogs.options;
  sources.same_directory = options.RedlineSameDirectory;
  sources.redline_path = options.RedlinePath;

  RedlineNameChoice choice = ChooseRedlineName(sources);
  if (choice.ask_user) {
    std::string chosen;
    // Any result but 0 leaves without opening a file, and RedlineOpen stays 0, so a later request
    // asks again.
    if (ChooseRedlineFile(window(), 2, choice.name, choice.directory, &chosen) != 0) return 0;
    choice.name = chosen;
  }
  // 0 means the file was opened. RedlineOpen is set in that case alone, which keeps
  // CloseRedlineRequest from closing a file that never opened.
  if (OpenRedlineFile(instance_index_, options, choice.name.c_str()) == 0) {
    RedrawCurrentView(instance_index_);
    instance_->RedlineOpen = 1;
  }
  return 0;
}

int32_t KrtcustomCtrl::CloseRedlineRequest() {
  BindInstance();
  if (!IsFileOpen(instance_index_)) return kNoFileOpen;
  // With no redline file open this does nothing and still returns 0, so closing twice is harmless.
  if (instance_->RedlineOpen == 1) {
    CloseRedlineFile(instance_index_);
    instance_->RedlineOpen = 0;
    // Comes after the close so that the view is drawn without the redline file.
    RedrawCurrentView(instance_index_);
  }
  return 0;
}

// Serves both menu command 106 and dialog value 1. It uses the default instance, so it needs
// neither a bind nor an open file.
void KrtcustomCtrl::ShowAboutBox() {
  ShowAboutCustomDlgBox(DialogRequest{kDefaultInstance, &GetInstanceTable(), window()});
}

}  // namespace krt::control
