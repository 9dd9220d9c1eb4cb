// The stream sink: received blocks become the instance's document.
#include "engine/core/stream_sink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/attached_files.h"
#include "engine/core/design_preparation.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/menu_definition.h"
#include "engine/core/stream_store.h"
#include "engine/core/text_util.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/display_services.h"
#include "engine/display/display_state.h"
#include "engine/display/reference_clip.h"
#include "engine/display/view_geometry.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_program.h"
#include "engine/tools/redline_files.h"
#include "engine/tools/url_parameters.h"

namespace krt {
namespace {

// The view of a receiver without a window of its own still gets a screen to fit.
constexpr int kNoWindowWidth = 800, kNoWindowHeight = 600;
constexpr char kFileUrlMark[] = "file://";

uint16_t Word(const uint8_t* bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

bool OpensKind(int kind) {
  return (kind >= kKindDgn2d && kind <= kKindBmp) || (kind >= kKindJpeg && kind <= kKindPcx) ||
         kind == kKindV8_2d || kind == kKindV8_3d ||
         (kind >= kKindPluginFirst && kind <= kKindPluginLast) ||
         (kind >= kKindIngrTiled && kind <= kKindIngrType2);
}

std::string LastComponent(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void CopyName(char (&field)[kMaxPath], const std::string& text) {
  const size_t n = std::min(text.size(), sizeof field - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

// The package's first entry name, from the bytes of this block only, up to its terminator.
void TakeServedName(InstanceRecord* r, const uint8_t* block, int32_t length) {
  if (length <= kFirstEntryNameOffset) return;
  const auto* name = reinterpret_cast<const char*>(block + kFirstEntryNameOffset);
  const size_t held = std::min<size_t>(static_cast<size_t>(length - kFirstEntryNameOffset),
                                       kFirstEntryNameChars);
  CopyName(r->ServedFileName, LastComponent(std::string(name, strnlen(name, held))));
}

void TakeSourceUrl(InstanceRecord* r, const char* url) {
  // A URL that does not fit is refused whole: a cut one would name another file.
  if (std::strlen(url) >= sizeof r->SourceUrl) {
    r->SourceUrl[0] = 0;
    r->SourceIsFileUrl = 0;
    return;
  }
  std::strcpy(r->SourceUrl, url);
  if (std::strstr(url, kFileUrlMark)) r->SourceIsFileUrl = 1;
}

ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// Steps of a complete file after its open: the host window, the menus, OnLoad, the URL
// parameters.
void FinishOpenedDocument(PluginInstance* receiver, InstanceRecord* r, StreamStore* store) {
  const int instance = receiver->EngineInstance;
  const EngineHost& host = CurrentEngineHost();
  if (r->SourceIsFileUrl && !host.runs_in_plugin) {
    const std::string local(r->SourceUrl + std::strlen(kFileUrlMark));
    CopyName(r->ServedFileName, local);
    CopyName(r->MasterFileName, local);
  }
  OpenAndScanAttachedFiles(instance);
  RequestViewUpdate(instance, 2);
  if (receiver->Window) platform::InvalidateRect(receiver->Window, nullptr, true);
  if (r->MasterKind == kKindTiff || r->MasterKind == kKindJpeg) OpenView(instance, r->InitialView, 0, 0);
  const PackageHeader& header = *store->GetHeader();
  r->PackageServerVersion = header.ServerVersion;
  if (header.OptionsSetAtServer == 1) Engine().dialogs.options_at_server = true;
  if (receiver->Window)
    platform::SendMessage(receiver->Window, kDocumentOpenedMessage, 0, static_cast<platform::LPARAM>(instance));
  r = GetInstanceRecord(instance);
  if (!r) return;
  if (!r->Popup) r->Popup = std::make_unique<PopupMenu>(instance, kPopupMenuFile);
  if (!r->MainMenu) r->MainMenu = std::make_unique<MenuBar>(instance, kMainMenuFile);
  if (Engine().macro.interpreter) {
    CompileStartupProgramOnce(Engine().macro, instance);
    if (receiver->Window) platform::UpdateWindow(receiver->Window);
    if (MacroProcedureExists("OnLoad")) MacroInterpreter::RunStatement(instance, "calld \"OnLoad\"");
  }
  // The view parameters are viewing statements the engine runs itself: they apply with or
  // without the macro language.
  ApplyUrlParameters(instance);
}

int32_t CompleteStream(PluginInstance* receiver, InstanceRecord* r, int32_t length) {
  const int instance = receiver->EngineInstance;
  StreamStore* store = receiver->Store;
  r->StreamArriving = 0;
  DisplayState& display = Engine().display;
  display.DoubleBufferDraw = 1;
  display.DoubleBufferKeep = 1;
  Engine().dialogs.options.BitmapDisplay = true;
  const std::string name = kReceivedFileMark + std::to_string(instance);
  // The open starts the record afresh; what the blocks told of the file stays.
  const std::string served = r->ServedFileName, source = r->SourceUrl;
  const int32_t file_url = r->SourceIsFileUrl;
  // A package whose entries do not add up is refused whole rather than shown in part.
  const int opened = store->IsPackage() && !store->EntriesWhole()
                         ? kReceivedKindRefused
                         : OpenReceivedDesign(instance, name.c_str(), store->GetFirstEntryKind(),
                                              kReceivedOpenMode, receiver->Window, store);
  r = GetInstanceRecord(instance);
  if (r) {
    CopyName(r->ServedFileName, served);
    std::snprintf(r->SourceUrl, sizeof r->SourceUrl, "%s", source.c_str());
    r->SourceIsFileUrl = file_url;
  }
  // A file that does not open (a mismatch record, a short or unknown file) leaves the instance
  // as it was: nothing reports a document.
  if (opened != 0 || !r) {
    // An open that failed inside closed the instance, and its store with it.
    if (!r || !r->Streams) {
      receiver->Store = nullptr;
      receiver->StoreInstalled = false;
    }
    return length;
  }
  r->Streams = store;
  receiver->StoreInstalled = true;
  r->BrowserInstance = receiver->BrowserInstance;
  r->OwnsStatusBar = 1;
  receiver->DocumentOpened = 1;
  receiver->FitPending = 1;
  receiver->PluginFields[1] = 1;
  FreeReferenceClipRegions(instance);
  if (instance == kDefaultInstance) return length;
  FinishOpenedDocument(receiver, r, store);
  return length;
}

}  // namespace

PluginInstance::PluginInstance(int, int, int16_t mode, void* browser_instance, int engine_instance)
    : Mode(mode), BrowserInstance(browser_instance), EngineInstance(engine_instance) {
  if (InstanceRecord* r = GetInstanceRecord(engine_instance)) r->StreamArriving = 1;
}

PluginInstance::~PluginInstance() {
  const bool in_table = EngineInstance >= 0 && EngineInstance < kInstanceSlots;
  InstanceRecord* r = in_table ? GetInstanceTable()[static_cast<size_t>(EngineInstance)].get() : nullptr;
  // Only a receiver whose document opened lets go of that document's redline file and picture;
  // a failed download leaves whatever the instance showed before.
  if (r && EngineInstance != 0 && DocumentOpened) {
    CloseRedlineFile(EngineInstance);
    FreeBackBuffer(EngineInstance);
  }
  // Once installed the store is the instance's: it goes with the instance, or here when the
  // instance still holds it.
  if (!StoreInstalled) {
    delete Store;
  } else if (r && Store && r->Streams == Store) {
    delete r->Streams;
    r->Streams = nullptr;
  }
  Store = nullptr;
  if (PreviousProc && Window) {
    platform::SetWindowProc(Window, PreviousProc);
    platform::RemoveProp(Window, "this ptr");
  }
}

void PluginInstance::AttachWindow(platform::Window window, platform::WindowProc proc) {
  if (!window || !proc) return;
  Window = window;
  PreviousProc = platform::SetWindowProc(window, proc);
  platform::SetProp(window, "this ptr", this);
}

int32_t ReceiveDesignStream(PluginInstance* receiver, int32_t total, const char* url, int32_t offset,
                            int32_t length, const void* data) {
  if (!receiver || total < 0 || length < 0 || (length > 0 && !data)) return length;
  const int instance = receiver->EngineInstance;
  InstanceRecord* r = GetInstanceRecord(instance);
  // The document is open: later bytes cannot change it.
  if (!r || receiver->DocumentOpened) return length;
  if (url) TakeSourceUrl(r, url);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (offset != 0) {
    if (receiver->Store) receiver->Store->AppendData(bytes, length);
  } else {
    receiver->IsPackage = 0;
    const bool mismatch = length >= 4 && Word(bytes, 0) == kMismatchWord0 && Word(bytes, 2) == kMismatchWord1;
    receiver->HeaderCopy.fill(0);
    std::copy_n(bytes, std::min<size_t>(static_cast<size_t>(length), receiver->HeaderCopy.size()),
                receiver->HeaderCopy.begin());
    receiver->StreamState = 0;
    const bool package = length >= 4 && std::memcmp(bytes, kPackageFileMagic, 4) == 0;
    if (package) TakeServedName(r, bytes, length);
    if (!receiver->Store) {
      receiver->Store = new StreamStore(instance);
      // An instance that shows a document keeps its own store until the new file opens.
      if (!r->Streams) {
        r->Streams = receiver->Store;
        receiver->StoreInstalled = true;
      }
      const std::string name = kReceivedFileMark + std::to_string(instance);
      receiver->Store->BeginReceive(name.c_str(), total);
      if (package) receiver->IsPackage = 1;
    }
    receiver->Store->AppendData(bytes, length);
    if (mismatch)
      HostMessageBox(instance, kMismatchCaption, kMismatchText, platform::MB_OK | platform::MB_ICONINFORMATION);
  }
  if (!receiver->Store || !receiver->Store->IsComplete()) return length;
  return CompleteStream(receiver, r, length);
}

int OpenReceivedDesign(int instance, const char* name, int kind, int open_mode, platform::Window window,
                       StreamStore* store) {
  if (!name) return kReceivedNoName;
  if (!*name) return kReceivedEmptyName;
  if (!OpensKind(kind)) return kReceivedKindRefused;
  const std::string own_name = name;
  if (OpenInstance(instance, own_name.c_str(), kind, 1, open_mode, store) == 0) return kReceivedKindRefused;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kReceivedKindRefused;
  r->DisableWrite = 0;
  r->UndoOff = 0;
  r->Prepared = 0;
  r->WorkFileMark = 0;
  if (ViewRecord* v = CurrentViewOf(r)) {
    platform::Rect client{0, 0, kNoWindowWidth, kNoWindowHeight};
    if (window) platform::GetClientRect(window, &client);
    v->Window = window;
    v->PixelRect[0] = 0;
    v->PixelRect[1] = 0;
    v->PixelRect[2] = client.right;
    v->PixelRect[3] = client.bottom;
  }
  OpenView(instance, r->InitialView, 0, 0);
  r->Prepared = 0;
  PrepareActiveDesign(instance);
  if (own_name.rfind(kWorkFilePrefix, 0) == 0) r->WorkFileMark = 1;
  RequestViewUpdate(instance, 3);
  return 0;
}

const uint8_t* MakeMismatchRecord(int32_t number) {
  auto& record = Engine().core.mismatch_record;
  record.fill(0);
  record[0] = kMismatchWord0 & 0xFF;
  record[1] = kMismatchWord0 >> 8;
  record[2] = kMismatchWord1 & 0xFF;
  record[3] = kMismatchWord1 >> 8;
  const auto n = static_cast<uint32_t>(number);
  for (int i = 0; i < 4; ++i) record[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(n >> (8 * i));
  return record.data();
}

}  // namespace krt
