// The plug-in's entry points and the functions the browser calls for each embed: start-up and
// shut-down of the engine, embeds bound to engine instances, the window, and the stream road by
// which a design file or server package reaches the stream sink.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <vector>

#include "engine/attachments/raster_attachment.h"
#include "engine/core/directories.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_sink.h"
#include "engine/core/stream_store.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/dialogs/options_file.h"
#include "engine/display/display_state.h"
#include "engine/display/paint_view.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_program.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/redline_files.h"
#include "engine/tools/undo_journal.h"
#include "plugin/plugin_calls.h"
#include "plugin/plugin_state.h"
#include "plugin/plugin_streams.h"

namespace krt::plugin {

namespace p = platform;

// The state is built on the first call, so GetEntryPoints can store the browser's table in it
// before the engine has started.
PluginState& Plugin() {
  static PluginState state;
  return state;
}

// Finds an embed by engine instance, in the map that NPP_New fills and EndEmbed empties. An
// unknown index gives null and, unlike operator[], adds no entry.
PluginInstance* EmbedOf(int instance) {
  const auto it = Plugin().embeds.find(instance);
  return it == Plugin().embeds.end() ? nullptr : it->second;
}

InPlaceTextEditor* ActiveTextEditor(int instance) {
  const InstanceRecord* r = instance == kDefaultInstance ? nullptr : GetInstanceRecord(instance);
  if (!r || r->TextEditorState != kTextEditorEditing) return nullptr;
  return r->TextEditor.get();
}

// The end of an embed, without its NPP: timer off, OnUnload, its instance closed, its object
// deleted.
void EndEmbed(PluginInstance* embed);

namespace {

constexpr uint32_t kTimerOffMessage = p::WM_USER + 5;

// The browser's side of the lookup: plugin_data is set by NPP_New and cleared by NPP_Destroy, so
// null covers a missing instance as well as an embed already destroyed.
PluginInstance* EmbedOf(Npp instance) {
  return instance ? static_cast<PluginInstance*>(instance->plugin_data) : nullptr;
}

// Case does not matter, so "TRUE" counts. A null value, "1" or "yes" does not.
bool IsTrue(const char* value) { return value && strcasecmp(value, "true") == 0; }

}  // namespace

NpError GetEntryPoints(p::PluginFunctions* functions) {
  if (!functions) return p::NPERR_INVALID_FUNCTABLE_ERROR;
  functions->version = p::kPluginTableVersion;
  functions->newp = NPP_New;
  functions->destroy = NPP_Destroy;
  functions->setwindow = NPP_SetWindow;
  functions->newstream = NPP_NewStream;
  functions->destroystream = NPP_DestroyStream;
  functions->asfile = NPP_StreamAsFile;
  functions->writeready = NPP_WriteReady;
  functions->write = NPP_Write;
  functions->print = NPP_Print;
  functions->event = nullptr;
  // Kept so that InitializePlugin can add the two entries that depend on the browser's version.
  Plugin().functions = functions;
  return p::NPERR_NO_ERROR;
}

NpError InitializePlugin(p::BrowserFunctions* functions) {
  if (!functions) return p::NPERR_INVALID_FUNCTABLE_ERROR;
  Plugin().browser = functions;
  if (p::NpMajorVersion(functions->version) > 0) return p::NPERR_INCOMPATIBLE_VERSION_ERROR;
  // A browser of minor version 9 or more hears of finished URL requests; the plug-in offers no
  // class.
  if (p::PluginFunctions* own = Plugin().functions; own && p::NpMinorVersion(functions->version) >= 9) {
    own->urlnotify = NPP_URLNotify;
    own->java_class = NPP_GetJavaClass();
  }
  return NPP_Initialize();
}

// The browser table is cleared last: ending an embed may run its OnUnload macro, and
// RequestBrowserUrl drops requests once the table is gone.
NpError ShutdownPlugin() {
  NPP_Shutdown();
  Plugin().browser = nullptr;
  return p::NPERR_NO_ERROR;
}

NpError NPP_Initialize() {
  PluginState& plugin = Plugin();
  // A repeated start succeeds without touching the running engine or reading the options again.
  if (plugin.engine_started) return p::NPERR_NO_ERROR;
  InitializeEngine();
  plugin.engine_started = true;
  InstallPluginHost();
  UserOptions& options = Engine().dialogs.options;
  options.OptionsFilePath = GetModuleDirectory() + kOptionsFileName;
  ReadOptionsFile(0, options);
  // Designs are always held as memory copies here, whatever the options file says.
  options.ConserveMemory = false;
  Engine().display.DoubleBufferDraw = 1;
  Engine().display.DoubleBufferKeep = 1;
  // Must follow ReadOptionsFile, since the journal is sized by the UndoCount in force after the
  // file is read.
  AllocateUndoJournal(options.UndoCount);
  return p::NPERR_NO_ERROR;
}

void NPP_Shutdown() {
  PluginState& plugin = Plugin();
  if (!plugin.engine_started) return;
  // An embed the browser never destroyed still holds its instance: it goes first. Its NPP
  // record may be gone with the page, so it is not touched.
  while (!plugin.embeds.empty()) EndEmbed(plugin.embeds.begin()->second);
  ForgetAllStreams();
  ShutdownEngine();
  InstallEngineHost(EngineHost{});
  plugin.engine_started = false;
  plugin.active_instance = 0;
  plugin.last_window = p::Window();
}

// Binds a browser instance to a new engine instance. Both switches start at 0 and one "true" sets
// them: with autostart given as "true" and then "false", the result stays 1.
NpError NPP_New(const char*, Npp instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                p::NpSavedData*) {
  if (!instance) return p::NPERR_INVALID_INSTANCE_ERROR;
  if (!Plugin().engine_started) return p::NPERR_GENERIC_ERROR;
  int autostart = 0, loop = 0;
  for (int i = 0; i < argc && argn && argv; ++i) {
    if (!argn[i]) continue;
    if (strcasecmp(argn[i], "autostart") == 0 && IsTrue(argv[i])) autostart = 1;
    if (strcasecmp(argn[i], "loop") == 0 && IsTrue(argv[i])) loop = 1;
  }
  const int index = AllocateInstance();
  if (index < 0) return p::NPERR_OUT_OF_MEMORY_ERROR;
  // A failed allocation must come back as an error code, not as an exception thrown into the
  // browser; the engine instance just taken is then closed again.
  auto* embed = new (std::nothrow) PluginInstance(autostart, loop, static_cast<int16_t>(mode), instance, index);
  if (!embed) {
    CloseInstance(index);
    return p::NPERR_OUT_OF_MEMORY_ERROR;
  }
  embed->PluginFlag = 1;  // the embed started
  embed->PluginFields[kScrollFactor] = kScrollWindows;
  embed->PluginFields[kScrollSetupPending] = 1;
  instance->plugin_data = embed;
  // With this the embed can be found both ways: by plugin_data from the browser's calls and by
  // index from the engine's.
  Plugin().embeds[index] = embed;
  return p::NPERR_NO_ERROR;
}

NpError NPP_Destroy(Npp instance, p::NpSavedData**) {
  PluginInstance* embed = EmbedOf(instance);
  if (!embed) return p::NPERR_NO_ERROR;
  EndEmbed(embed);
  // Cleared here and not in EndEmbed, which also runs at shut-down. Later calls with this instance
  // then find no embed, and a second destroy does nothing.
  instance->plugin_data = nullptr;
  return p::NPERR_NO_ERROR;
}

// The order matters: OnUnload needs the instance and its window, the design must be looked up
// before CloseInstance, and the embed is deleted after everything that uses it.
void EndEmbed(PluginInstance* embed) {
  const int index = embed->EngineInstance;
  const p::Window window = embed->GetWindow();
  if (window) p::SendMessage(window, kTimerOffMessage, 0, static_cast<p::LPARAM>(index));
  if (InstanceRecord* r = GetInstanceRecord(index)) {
    // The text editor goes before OnUnload runs, and with the state at 0 ActiveTextEditor gives
    // null from here on.
    r->TextEditor.reset();
    r->TextEditorState = 0;
  }
  if (Engine().macro.interpreter) {
    if (window) p::UpdateWindow(window);
    // What the page's start-up macro does at the end is the page's work, not the user's.
    OutsideContentScope page;
    if (MacroProcedureExists("OnUnload")) MacroInterpreter::RunStatement(index, "calld \"OnUnload\"");
  }
  CloseRedlineFile(index);
  FreeBackBuffer(index);
  ReleaseRasterAttachments(index);
  FileBlock* design = nullptr;
  p::Window menu_bar;
  // The record is looked up again because the macro and the releases have run since the first
  // lookup.
  if (InstanceRecord* r = GetInstanceRecord(index)) {
    if (r->MasterFileName[0]) {
      char name[kMaxPath];
      std::snprintf(name, sizeof name, "%s", r->MasterFileName);
      OpenFileAndGetRecord(index, name, kFileModeFind, 0, 0, &design);
    }
    menu_bar = r->MenuBarWindow;
    // The handle is taken out of the record before the instance closes, and the window is
    // destroyed only afterwards.
    r->MenuBarWindow = p::Window();
  }
  CloseInstance(index);
  if (menu_bar) p::DestroyWindow(menu_bar);
  // The block may have gone with the instance: only one still listed is marked.
  for (FileBlock* b = FirstFileBlock(); b && design; b = b->Next) {
    // Only addresses are compared, so a block that is already gone is never read through the
    // design pointer.
    if (b != design) continue;
    b->InUse = 0;
    break;
  }
  ForgetStreamsOf(embed);
  // Erased before the delete, so that the lookup by index cannot return a dead embed.
  Plugin().embeds.erase(index);
  delete embed;
}

NpError NPP_SetWindow(Npp instance, p::NpWindow* window) {
  if (!window) return p::NPERR_GENERIC_ERROR;
  if (!instance) return p::NPERR_INVALID_INSTANCE_ERROR;
  PluginInstance* embed = EmbedOf(instance);
  if (!embed) return p::NPERR_GENERIC_ERROR;
  const p::Window given(window->window);
  if (!given) return p::NPERR_NO_ERROR;
  // A recorded previous procedure means the window is already attached, so later calls, such as
  // after a resize, only repaint it.
  if (!embed->GetPreviousWindowProc()) embed->AttachWindow(given, PluginWindowProc);
  const p::Window shown = embed->GetWindow();
  p::InvalidateRect(shown, nullptr, true);
  p::UpdateWindow(shown);
  return p::NPERR_NO_ERROR;
}

// The stream type is left as the browser set it, and an instance without an embed still reports
// success.
NpError NPP_NewStream(Npp instance, const char*, p::NpStream* stream, bool, uint16_t*) {
  if (!instance) return p::NPERR_INVALID_INSTANCE_ERROR;
  if (PluginInstance* embed = EmbedOf(instance)) OpenStream(embed, stream);
  return p::NPERR_NO_ERROR;
}

// The same allowance every time, whatever the stream has already received.
int32_t NPP_WriteReady(Npp, p::NpStream*) { return kWriteReadyBytes; }

int32_t NPP_Write(Npp instance, p::NpStream* stream, int32_t offset, int32_t length, void* buffer) {
  if (!stream) return 0;
  PluginInstance* embed = EmbedOf(instance);
  if (!embed) return 0;
  return WriteStream(embed, stream, offset, length, buffer);
}

NpError NPP_DestroyStream(Npp instance, p::NpStream* stream, p::NpReason reason) {
  if (!instance) return p::NPERR_INVALID_INSTANCE_ERROR;
  PluginInstance* embed = EmbedOf(instance);
  if (embed && stream) EndStream(embed, stream, reason);
  return p::NPERR_NO_ERROR;
}

void NPP_StreamAsFile(Npp, p::NpStream*, const char*) {}

// Nothing to do: the answer to a URL request arrives as a new stream.
void NPP_URLNotify(Npp, const char*, p::NpReason, void*) {}

void* NPP_GetJavaClass() { return nullptr; }

}  // namespace krt::plugin
