// Engine start-up and shut-down.
#include <cstdio>
#include <string>

#include "engine/attachments/raster_attachment.h"
#include "engine/core/element_search.h"
#include "engine/core/directories.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/message_ids.h"
#include "engine/core/string_table.h"
#include "engine/core/text_util.h"
#include "engine/core/translation_table.h"
#include "engine/core/voice_commands.h"
#include "engine/dialogs/print_job.h"
#include "engine/display/display_services.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/element_words.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/trig_tables.h"
#include "engine/tools/status_strip.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/undo_journal.h"

namespace krt {
namespace {

constexpr int kMacroInstance = 1;
constexpr int kRubberBandFlags = 1;
constexpr int kRubberBandColor = 3;
// The instance given to the version box, which is shown before InitializeEngine creates the
// default instance.
constexpr int kNoOwner = -1;

// A mismatch is only announced: start-up goes on with the module it found, whatever the answer.
// The box goes through the host table, so a host must be installed before InitializeEngine for
// anyone to see it.
void CheckDialogModuleVersion() {
  int found = GetDialogModuleVersion();
  if (found == kExpectedDialogModuleVersion) return;
  char versions[128];
  // The resource string is itself the format, so its placeholders must take the expected version
  // first and the found one second.
  std::snprintf(versions, sizeof versions, ResourceText(kStrExpectedFoundVersion).c_str(),
                kExpectedDialogModuleVersion, found);
  std::string text = LoadResourceString(kStrDialogModuleWrongVersion);
  text += '\n';
  text += versions;
  HostMessageBox(kNoOwner, LoadResourceString(kStrVersionMismatchCaption), text,
                 kBoxOk | kBoxIconInformation);
}

// Creates only the arrays that are missing, so a repeated InitializeEngine keeps the existing
// ones. Capacity is the number of int32_t values in each array, not a byte count.
void AllocateDevicePoints(DevicePointList& points) {
  if (!points.Points) points.Points = std::make_unique<int32_t[]>(kDevicePointCapacity);
  if (!points.Scratch) points.Scratch = std::make_unique<int32_t[]>(kDevicePointCapacity);
  points.Capacity = kDevicePointCapacity;
}

// Buffers already present are left alone, so pointers into them survive a second InitializeEngine.
void AllocateScratchBuffers(CoreState& core) {
  for (ElementBuffer& b : core.element_buffers) {
    if (b.Bytes) continue;
    b.Bytes = std::make_unique<uint8_t[]>(kElementBufferBytes);
    b.Capacity = kElementBufferBytes;
  }
  for (auto& t : core.token_buffers)
    if (!t) t = std::make_unique<char[]>(kTokenBufferBytes);  // value-initialised: zeroed
}

// Mode -2 makes CloseInstanceFiles ignore names and close KeepOpen files too. Visiting every slot
// removes the last user of a shared file, which is what closes it.
void CloseEveryFileBlock() {
  for (int i = 0; i < kInstanceSlots; ++i) CloseInstanceFiles(i, "", -2);
}

}  // namespace

// The state must be built first: while its pointer is null, Engine() goes to Unstarted, which
// calls back into this function.
void InitializeEngine() {
  BuildEngineState();
  EngineState& engine = Engine();
  CoreState& core = engine.core;
  DisplayState& display = engine.display;

  // Unlike the guarded steps below, this reset and the rubber-band loop run on every call and put
  // the defaults back.
  core.os = OsVersionFlags{};
  for (DisplayParams& p : display.rubber_band) {
    p.Flags = kRubberBandFlags;
    p.ColorIndex = kRubberBandColor;
  }
  if (!display.fonts) display.fonts = std::make_unique<TrueTypeFontMap>();
  AllocateDevicePoints(display.device_points);
  CreateSharedPointLists();
  BuildTrigTables();
  CheckDialogModuleVersion();
  AllocateScratchBuffers(core);
  AllocateScratchChains();
  InitElementTypeTables();
  if (!core.instances[kDefaultInstance]) CreateDefaultInstance();
  // Read once per process: a second control object must not add the entries again.
  LoadTranslationTable();
  if (!engine.macro.interpreter)
    engine.macro.interpreter = std::make_unique<MacroInterpreter>(kMacroInstance);
  std::string module = GetModuleDirectory();
  LoadFormatPlugins(module);
  if (!core.resource_files_read) {
    // The flag lives in the engine state, so the files are read once per state: a start after
    // ShutdownEngine reads them again.
    core.resource_files_read = true;
    LoadResourceFiles(module, "*.rsc");
  }
}

// The existence test comes before Engine(), which would otherwise start the engine just to tear it
// down. It also makes a second shutdown return at once.
void ShutdownEngine() {
  if (!EngineStateExists()) return;
  EngineState& engine = Engine();
  CoreState& core = engine.core;

  // The listening thread reads instance records: it ends before any record goes.
  StopVoiceListening();
  // Instances first: closing them still uses the files and the shared buffers.
  CloseAllInstances();
  FreeDefaultInstance();
  // This closes the files but leaves their records in the list; FreeOpenFileList deletes those
  // further down.
  CloseEveryFileBlock();
  SearchElements(kFreeSearchBuffer, SearchOptions{}, nullptr, nullptr, nullptr, nullptr);

  FreeTranslationTable();
  FreeNameList(engine.dialogs.options.NameList);
  engine.display.fonts.reset();
  engine.display.device_points = DevicePointList{};
  for (ElementBuffer& b : core.element_buffers) b = ElementBuffer{};
  engine.macro.interpreter.reset();
  FreeSharedPointLists();

  // The journal goes before the file list, yet ReleaseOpenFile still calls ForgetUndoRecordsOfFile
  // for each record, so that call has to cope with a freed journal.
  FreeUndoJournal();
  FreeOpenFileList();
  FreeAllFontSlots();
  UnloadFormatPlugins();
  FreeResourceFiles();
  ShutdownDwgKit();
  CleanupJpegAdapter();
  CleanupTiffAdapter();
  for (auto& t : core.token_buffers) t.reset();
  UnregisterMenuBarClass();
  RemovePrivateWorkDirectory();
  // This must stay last: the steps above reach the state through Engine(), and the engine and core
  // references dangle once it is gone.
  DiscardEngineState();
}

}  // namespace krt
