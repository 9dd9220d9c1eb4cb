/*
 * Keeps the table of instances, each a slot with its own views, renderer, attached files and
 * dialogs, and the settings records that instances showing the same file share. A slot goes from
 * empty or free to reserved, then open, and back to free; closing leaves the record allocated for
 * reuse. SetUpInstance fills a record step by step and sends its failures after the first argument
 * checks through CloseInstance, so the teardown must cope with half-built records. Settings are
 * found by file name and released when the last open instance using them closes.
 */
#include "engine/core/instance_table.h"
#include "engine/display/element_display.h"
#include "engine/elements/element_chain.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/attachments/format_plugins.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/default_colors.h"
#include "engine/core/dgn_format.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/message_ids.h"
#include "engine/core/result_codes.h"
#include "engine/core/saved_views.h"
#include "engine/core/stream_store.h"
#include "engine/core/string_table.h"
#include "engine/core/view_switches.h"
#include "engine/core/voice_commands.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/display/display_services.h"
#include "engine/elements/current_element.h"
#include "engine/elements/graphic_object.h"
#include "engine/elements/locate_criteria.h"
#include "engine/elements/selection_set.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/undo_journal.h"

namespace krt {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

bool InTable(int index) { return index >= 0 && index < kInstanceSlots; }

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void CopyPath(char* dest, const char* src) {
  // A longer path is cut to kMaxPath - 1 characters and still terminated; null becomes an empty
  // string.
  std::snprintf(dest, kMaxPath, "%s", src ? src : "");
}

// The types a new instance shows; 27 and 87 bring their companion types with them.
constexpr int kShownTypes[] = {2,  3,  4,  6,  7,  11, 12, 14, 15, 16, 17, 18,
                               19, 22, 23, 27, 33, 35, 36, 37, 87};

bool IsRasterKind(int kind) {
  return (kind >= kKindIngrType24 && kind <= kKindPcx) ||
         (kind >= kKindIngrTiled && kind <= kKindIngrType2);
}
bool IsPluginKind(int kind) { return kind >= kKindPluginFirst && kind <= kKindPluginFirst + 9; }
int32_t WholeUnits(double units) {
  if (!std::isfinite(units)) return 0;
  return static_cast<int32_t>(std::clamp(units, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// What the settings own beyond plain values, released when the last instance lets go.
void ReleaseSettingsObjects(FileSettings* s) {
  // Clearing this lets GetFileSettings hand the record to another file. The cell library is reset
  // but not freed, and the shared-cell list is left alone, since a reused record takes both
  // objects over.
  s->InUse = 0;
  FreePalette(s->Palette);
  s->Palette = nullptr;
  s->Animations.reset();
  s->Element = nullptr;  // the element model frees its current element
  if (s->Cells) s->Cells->Reset();
  s->TagSets.reset();
  s->SavedViews.clear();
  s->Bsplines.reset();
}

// Gives the master node the object that fits its kind: a raster attachment, a DWG document or a V8
// file. Other kinds, such as the two DGN ones, get nothing here because they are read through the
// file block.
void AttachMasterObjects(InstanceRecord* r, AttachedFileNode* master, int index, int kind,
                         const char* name) {
  if (IsRasterKind(kind) || IsPluginKind(kind)) {
    RasterAttachment* raster = NewRasterAttachment();
    if (raster) {
      CopyPath(raster->FileName, name);
      raster->Kind = kind;
    }
    master->Raster = raster;
    // A plug-in file is measured by its plug-in: the picture lies where its world extents say.
    if (IsPluginKind(kind) && !master->PluginFile) master->PluginFile = CreatePluginRasterFile(index, name, kind);
    // The raster may be missing after a failed allocation and the plug-in file after a failed
    // creation; the extents are copied only when both are there.
    if (raster && master->PluginFile) {
      raster->Origin[0] = WholeUnits(master->PluginFile->Extents()[0]);
      raster->Origin[1] = WholeUnits(master->PluginFile->Extents()[1]);
      raster->Width = WholeUnits(master->PluginFile->GetWorldWidth());
      raster->Height = WholeUnits(master->PluginFile->GetWorldHeight());
    }
  } else if (kind == kKindDwg) {
    master->Dwg = CreateDwgDocument(index, name, r->OpenMode, master);
  } else if (kind == kKindV8_2d || kind == kKindV8_3d) {
    if (r->Streams) {
      // SetUpInstance has already opened the master by now, so its own block is in this list too,
      // and its stream is rewound before the extraction if it has one.
      for (FileBlock* b = FirstFileBlock(); b; b = b->Next)
        if (b->InUse && IsStreamHandle(b->Handle)) r->Streams->RewindStream(b->Handle);
      // The V8 reader opens packaged design files and their resources from the work directory.
      r->Streams->ExtractDesignFiles();
      r->Streams->ExtractResourceFiles();
    }
    master->V8 = CreateV8File(index, name, r->OpenMode, master);
  }
}

// The open failed: tell the host what the system said, captioned with the file name.
void ReportOpenFailure(int index, const char* name, int error) {
  // An error of 0 means the system reported nothing, so the failure is put down to the file's
  // format.
  std::string text = error ? std::strerror(error) : LoadResourceString(kStrUnknownFileFormat);
  ShowInformationBox(index, name, text);
}

}  // namespace

InstanceTable& GetInstanceTable() { return Engine().core.instances; }

// Looking a record up also makes its index the current instance, even when the slot is empty and
// null is returned. An index outside the table changes nothing. Code that must not disturb the
// current instance reads the table directly, as InstanceExists does.
InstanceRecord* GetInstanceRecord(int index) {
  if (!InTable(index)) return nullptr;
  CoreState& core = Engine().core;
  core.current_instance = index;
  return core.instances[index].get();
}

int CurrentInstanceIndex() { return Engine().core.current_instance; }

// The default instance does not count as existing here, and a reserved slot does, although no file
// is open in it yet.
int InstanceExists(int index) {
  if (index <= kDefaultInstance || index >= kInstanceSlots) return 0;
  const InstanceRecord* r = GetInstanceTable()[static_cast<size_t>(index)].get();
  return r && r->State != kInstanceFree ? 1 : 0;
}

int IsInstanceFileOpen(int index) {
  if (!InstanceExists(index)) return 0;
  return GetInstanceTable()[static_cast<size_t>(index)]->State == kInstanceOpen ? 1 : 0;
}

// Prefers a closed record over a new allocation. If the first host slot is open, the second empty
// and the third free, the first loop takes the third; only when no free record is found does the
// second loop fill an empty slot. Returns -1 when the table is full or memory runs out.
int AllocateInstance() {
  InstanceTable& table = GetInstanceTable();
  int taken = -1;
  for (int i = kFirstHostSlot; i < kInstanceSlots && taken < 0; ++i)
    if (table[i] && table[i]->State == kInstanceFree) taken = i;
  for (int i = kFirstHostSlot; i < kInstanceSlots && taken < 0; ++i) {
    if (!table[i]) {
      table[i].reset(new (std::nothrow) InstanceRecord{});
      if (!table[i]) return -1;
      table[i]->Index = i;
      taken = i;
    }
  }
  if (taken < 0) return -1;
  // Reserving the slot keeps the next call from handing out the same index before a file is opened
  // in it.
  table[taken]->State = kInstanceReserved;
  return taken;
}

// Does nothing when the default instance is already there. Its settings are kept outside the table
// GetFileSettings searches, so they are not shared by file name, and CloseInstance recognises them
// and does not release them.
void CreateDefaultInstance() {
  CoreState& core = Engine().core;
  auto& slot = core.instances[kDefaultInstance];
  if (slot) return;
  slot = std::make_unique<InstanceRecord>();
  core.default_settings = std::make_unique<FileSettings>();
  slot->Settings = core.default_settings.get();
  // The default instance reads a built-in 2D design until a file is opened into it.
  core.built_in_block.Kind = kKindDgn2d;
  SetCurrentFileBlock(&core.built_in_block);
  if (!slot->Views[0]) slot->Views[0] = std::make_unique<ViewRecord>(kDefaultInstance, 0);
  slot->Views[0]->Flags1 |= view_flag::kWeights;
  GetDefaultColorTable(kDefaultInstance, slot->Settings->ColorTables[kDrawingColors]);
  slot->Renderer = std::make_unique<ElementRenderer>(kDefaultInstance);
}

// Finds the settings in use for this name, ignoring case, or prepares a record for it. An instance
// opening a file that is already shown therefore gets the same record, with its present values
// untouched. Otherwise the last free record found is reused, and a new one is allocated only when
// none is free. Returns null once kInstanceSlots records exist and all are in use.
FileSettings* GetFileSettings(const char* file_name, int instance) {
  CoreState& core = Engine().core;
  FileSettings* free_record = nullptr;
  for (int i = 0; i < core.settings_count; ++i) {
    FileSettings* s = core.settings[i].get();
    if (!s) continue;
    if (s->InUse == 1 && SameName(s->FileName, file_name)) return s;
    if (!s->InUse) free_record = s;
  }
  FileSettings* s = free_record;
  if (s) {
    // A reused record keeps the objects that are costly to build for the next file.
    auto animations = std::move(s->Animations);
    // Moved out first, because assigning a fresh FileSettings below would destroy it.
    auto cells = std::move(s->Cells);
    auto shared_cells = std::move(s->SharedCells);
    CurrentElement* element = s->Element;
    *s = FileSettings{};
    s->Animations = std::move(animations);
    s->Cells = std::move(cells);
    s->SharedCells = std::move(shared_cells);
    // The definitions were the last file's.
    if (s->SharedCells) s->SharedCells->Clear();
    s->Element = element;
    if (!s->Animations) s->Animations = std::make_unique<ElementAnimationList>(instance);
    // A list carried over from the record's last use may still name another instance.
    s->Animations->SetInstance(instance);
  } else {
    if (core.settings_count >= kInstanceSlots) return nullptr;
    auto fresh = std::make_unique<FileSettings>();
    fresh->Animations = std::make_unique<ElementAnimationList>(instance);
    fresh->SharedCells = std::make_unique<SharedCellDefinitionList>(instance);
    // The raw pointer stays valid after the move, which transfers ownership but not the object.
    s = fresh.get();
    core.settings[core.settings_count++] = std::move(fresh);
  }
  CopyPath(s->FileName, file_name);
  s->InUse = 1;
  return s;
}

// Opens a file in the given slot, closing whatever the slot held. Returns the index on success and
// 0 on failure.
int OpenInstance(int index, const char* file_name, int kind, int initial_view, int open_mode,
                 StreamStore* streams) {
  if (!InTable(index) || !file_name) return 0;
  auto& slot = GetInstanceTable()[index];
  if (!slot) {
    slot.reset(new (std::nothrow) InstanceRecord{});
    if (!slot) return 0;
  }
  if (streams && slot->Streams == streams) slot->Streams = nullptr;  // not freed by the close
  CloseInstance(index);
  *slot = InstanceRecord{};
  slot->NoFillColor = -1;
  // From here the record owns the store: CloseInstance deletes it, also when the set-up below
  // fails.
  slot->Streams = streams;
  return SetUpInstance(index, slot.get(), file_name, kind, initial_view, open_mode);
}

int SetUpInstance(int index, InstanceRecord* r, const char* file_name, int kind,
                  int initial_view, int open_mode) {
  if (!InTable(index) || !r || !file_name) return 0;
  CoreState& core = Engine().core;
  // Set before the file is really open; CloseInstance sets it back to free if a later step fails.
  r->State = kInstanceOpen;
  r->Index = index;
  // A file opened in any instance empties the whole journal.
  ClearUndoJournal(index);
  if (!r->Views[0]) r->Views[0] = std::make_unique<ViewRecord>(index, 0);
  r->Printing = std::make_unique<PrintJob>(index);
  r->Print = PrintSettings{};
  // Selection is a raw pointer, so the old set has to be deleted by hand before it is replaced.
  delete r->Selection;
  r->Selection = new SelectionSet(index);
  // The table takes ownership of a record made by the caller. The test matters: resetting the slot
  // with the pointer it already holds would delete the record in use. It also has to be in the
  // table before the first failure exit, since CloseInstance finds it by index.
  if (core.instances[index].get() != r) core.instances[index].reset(r);
  r->Renderer = std::make_unique<ElementRenderer>(index);
  r->Options = &Engine().dialogs.options;
  r->OpenMode = open_mode;
  r->Settings = GetFileSettings(file_name, index);
  AttachedFileNode* master = r->Settings ? AddAttachedFileNode(kind, r, file_name, open_mode)
                                         : nullptr;
  // Reached when either the settings or the node could not be had; both are reported as lack of
  // memory.
  if (!master) {
    ShowInformationBox(index, file_name, std::strerror(ENOMEM));
    CloseInstance(index);
    return 0;
  }
  master->IsMaster = 1;
  CopyPath(r->MasterFileName, file_name);

  // Cleared so that a value left by an earlier call is not reported as the reason this open
  // failed.
  errno = 0;
  int opened = OpenFileByName(index, r->MasterFileName, open_mode, 0, 1);
  // Results up to kOpenNew are successes. A failed read-write open is tried once more read-only,
  // and if that works the user is told and the node's mode is changed.
  if (opened > kOpenNew && open_mode == kFileModeReadWrite) {
    opened = OpenFileByName(index, r->MasterFileName, kFileModeReadOnly, 0, 1);
    if (opened <= kOpenNew) {
      const char* text = LoadResourceString(kStrFileIsReadOnly);
      HostShowError(index, text);
      HostShowPrompt(index, text);
      HostShowMessage(index, text);
      master->OpenMode = kFileModeReadOnly;
    }
  }
  if (opened > kOpenNew) {
    // Saved at once, as the calls made for the report may change errno.
    int error = errno;
    ReportOpenFailure(index, file_name, error);
    // A slot without its file is closed, not left looking open.
    CloseInstance(index);
    return 0;
  }
  // Relies on the open above having made the file's block the current one.
  FileBlock* block = GetCurrentFileBlock();
  if (block) block->Kind = kind;
  master->File = block;
  r->MasterKind = kind;
  r->ActiveKind = kind;

  AttachMasterObjects(r, master, index, kind, file_name);

  r->InitialView = initial_view;
  for (int type : kShownTypes) SetElementTypeDisplay(index, type, 1);
  SetAllVisibleCriteria(index);

  r->ReferenceOptions[1] = 1;
  r->ReferenceOptions[2] = 0;
  r->DisplayOptions[7] = 1;
  r->DisplayOptions[6] = 1;
  r->DisplayOptions[5] = Engine().dialogs.options.InvertRaster ? 1 : 0;
  r->DisplayOptions[1] = 0;
  // Called for its side effect of making this instance current; the record is already at hand.
  GetInstanceRecord(index);
  SetViewAreaFill(index, 1);

  // The settings record is shared by file name, so the colours and locate position set here also
  // apply to other instances showing this file.
  for (auto& table : r->Settings->ColorTables) GetDefaultColorTable(index, table);
  r->Settings->LocatedElement.Position = 0;
  r->GridColor = kWhite;
  return index;
}

// Takes an instance apart and leaves its record in the table, marked free. It may meet a
// half-built record or one closed before, so pointers are tested or set to null after release, and
// an empty slot is simply skipped.
void CloseInstance(int index) {
  if (!InTable(index)) return;
  InstanceRecord* r = GetInstanceTable()[index].get();
  if (!r) return;
  // The modeless dialogs are the process's, not the instance's: closing any instance closes them.
  DestroyModelessDialogs();
  // The listening thread reads this record: it ends first.
  if (VoiceListeningInstance() == index) StopVoiceListening();
  // The download's receiver lets go of the store it filled, while the views still stand.
  r->DownloadReceiver.reset();
  // The menu-bar window shows the menu bar's menu: it goes first.
  if (r->MenuBarWindow) platform::DestroyWindow(r->MenuBarWindow);
  r->MenuBarWindow = platform::Window();
  if (r->StatusBarBitmap) platform::DeleteObject(r->StatusBarBitmap);
  r->StatusBarBitmap = platform::BitmapHandle();
  r->Popup.reset();
  r->MainMenu.reset();
  r->TextEditor.reset();
  r->TextEditorState = 0;
  r->LastReference.reset();
  ReleaseRasterAttachments(index);
  // Its records name nodes that go with it.
  ForgetUndoRecordsOfInstance(index);
  // From here on the walks over open instances, such as CollectOpenViews, pass this record by.
  r->State = kInstanceFree;
  r->PendingRasterAttachment = nullptr;
  // Done while the settings are still attached, as they hold the saved-view list.
  if (r->Settings) FreeSavedViews(index);
  for (auto& view : r->Views) view.reset();
  r->Printing.reset();
  r->Review.reset();
  r->Renderer.reset();
  delete r->Selection;
  r->Selection = nullptr;
  // The next user of the slot must not find this instance's objects under its handles.
  ReleaseInstanceObjects(r);
  delete r->FenceChain;
  r->FenceChain = nullptr;
  r->LevelNameList.clear();
  r->LevelNameList.shrink_to_fit();
  delete r->Streams;
  r->Streams = nullptr;
  // The documents are closed while the nodes that lead to them still exist; the nodes themselves
  // are freed further down.
  for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next) CloseDwgDocument(n->Dwg);
  // The file's current element outlives this instance when another shows the file.
  if (r->Settings && r->Settings->Element)
    for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next) r->Settings->Element->ForgetNode(n);
  // The nodes may go only now that their documents are closed and the file's current element has
  // been told to forget them.
  FreeAttachedFileNodes(r);
  // The instance lets go of its files; another instance reading one keeps it open.
  CloseInstanceFiles(index, "", -1);

  // Kept in a local because the record's own pointer is replaced before the test for other users.
  FileSettings* s = r->Settings;
  FileSettings* own_default = Engine().core.default_settings.get();
  // A closed record points at no settings: they may serve another file by the time it is
  // opened again.
  r->Settings = index == kDefaultInstance ? own_default : nullptr;
  if (!s || s == own_default) return;
  // With two open instances on one file, closing the first finds the second here and leaves the
  // settings alone; closing the second finds none and releases them.
  for (const auto& other : GetInstanceTable()) {
    if (other && other.get() != r && other->State == kInstanceOpen && other->Settings == s)
      return;
  }
  ReleaseSettingsObjects(s);
}

// Closes each instance before any settings are freed, since CloseInstance still works on them. The
// default instance's record stays and can be used again; the others are deleted.
void CloseAllInstances() {
  CoreState& core = Engine().core;
  for (int i = 0; i < kInstanceSlots; ++i) {
    if (!core.instances[i]) continue;
    CloseInstance(i);
    if (i != kDefaultInstance) core.instances[i].reset();
  }
  // Every settings record goes, also those no instance points at any more.
  for (auto& s : core.settings) s.reset();
  // GetFileSettings adds new records at this index, so the table fills from the start again.
  core.settings_count = 0;
  if (core.instances[kDefaultInstance])
    core.instances[kDefaultInstance]->Settings = core.default_settings.get();
}

// The instance is closed before its settings are freed, because the close reads them.
void FreeDefaultInstance() {
  CoreState& core = Engine().core;
  if (core.instances[kDefaultInstance]) CloseInstance(kDefaultInstance);
  core.instances[kDefaultInstance].reset();
  core.default_settings.reset();
  // CreateDefaultInstance makes the built-in block current without marking it in use, so a block
  // like that must not stay current once the default instance is gone.
  if (GetCurrentFileBlock() && !GetCurrentFileBlock()->InUse) SetCurrentFileBlock(nullptr);
}

// Counts the views of open instances and, when views is not null, stores them. The array's size is
// not checked, so it must have room for each match; a call with null gives the number first.
// Filter 0 takes all instances, and a null or empty name all files.
int CollectOpenViews(int instance_filter, const char* file_name, ViewRecord** views, int* count) {
  int n = 0;
  for (const auto& r : GetInstanceTable()) {
    if (!r || r->State != kInstanceOpen) continue;
    if (instance_filter != 0 && r->Index != instance_filter) continue;
    if (file_name && *file_name && !SameName(r->MasterFileName, file_name)) continue;
    for (const auto& v : r->Views) {
      if (!v) continue;
      if (views) views[n] = v.get();
      ++n;
    }
  }
  if (count) *count = n;
  return n;
}

// Matches on the name of the first attached node, not on MasterFileName as CollectOpenViews does;
// an instance without nodes matches only when no name is given. The array needs room for each
// match here too.
int FindInstancesShowingFile(const char* file_name, InstanceRecord** records, int* count) {
  int n = 0;
  for (const auto& r : GetInstanceTable()) {
    if (!r || r->State != kInstanceOpen) continue;
    if (file_name && *file_name &&
        (!r->AttachedFiles || !SameName(r->AttachedFiles->Name, file_name)))
      continue;
    if (records) records[n] = r.get();
    ++n;
  }
  if (count) *count = n;
  return n;
}

void HideAllDynamicElements() {
  for (const auto& r : GetInstanceTable())
    if (r && r->State == kInstanceOpen && r->Settings && r->FenceChain)
      HideDynamicElement(r->FenceChain);
}

void StepAnimations() {
  for (const auto& r : GetInstanceTable())
    if (r && r->State == kInstanceOpen && r->Settings && r->Settings->Animations)
      r->Settings->Animations->Step();
}

void ClearLevelNames(InstanceRecord* record) {
  if (!record) return;
  record->LevelNameList.clear();
  // Filled with zeros throughout, so nothing of an old name is left behind a shorter one.
  for (auto& name : record->LevelNames) name.fill('\0');
  for (auto& text : record->LevelDescriptions) text.fill('\0');
}

// Records a level both in the growing list and in the fixed tables indexed by level. Adding the
// same level twice leaves two list entries, while the tables keep the later texts.
void AddLevelName(InstanceRecord* record, const char* name, const char* description, int level) {
  if (!record) return;
  record->LevelNameList.push_back({name ? name : "", description ? description : "", level});
  // A level outside 0 to kLevels - 1 has no table row and stays in the list alone.
  if (level < 0 || level >= kLevels) return;
  // A name too long for its row is cut and still terminated.
  std::snprintf(record->LevelNames[level].data(), kLevelNameChars, "%s", name ? name : "");
  std::snprintf(record->LevelDescriptions[level].data(), kLevelDescriptionChars, "%s",
                description ? description : "");
}

}  // namespace krt
