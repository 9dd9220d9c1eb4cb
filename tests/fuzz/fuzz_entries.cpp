/*
 * Feeds arbitrary bytes to the engine's readers, parsers, drawers and writers, one entry function
 * for each area. An entry usually makes an EngineRun first, which starts the engine or finds it
 * running and, on leaving, closes what the input opened and deletes its files; whatever uses the
 * engine must therefore be declared after it. The bytes then reach the engine as a work file from
 * WorkFile, as a buffer in memory or as a text, and a leading byte often picks the route. Helpers
 * such as WriteRasterMaster, OpenUnitView and DrawAndLocate supply a small design, a view and a
 * bitmap to work in. Results are mostly dropped, since the runs look for crashes, but the NMEA,
 * redline name and LZSS entries also test rules on the output and abort when one is broken.
 */
#include "tests/fuzz/fuzz_entries.h"

#include <sys/stat.h>

#include <span>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/gps_reader.h"
#include "control/krtcustom_ctrl.h"
#include "platform/window/cursors.h"
#include "engine/attachments/dib_toolkit.h"
#include "engine/attachments/file_probe.h"
#include "engine/attachments/jpeg_exports.h"
#include "engine/attachments/pcx_reader.h"
#include "engine/attachments/raster_adapters.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_file_iterator.h"
#include "engine/attachments/raster_image.h"
#include "engine/attachments/attachment_requests.h"
#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_iterator.h"
#include "hosts/container/control_script.h"
#include "engine/core/design_writer.h"
#include "engine/core/design_file_image.h"
#include "engine/core/design_preparation.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_search.h"
#include "engine/core/directories.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/kit_host_services.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/dwg_writer.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_dump.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/tools/redline_names.h"
#include "engine/core/locate_pass.h"
#include "engine/core/lzss.h"
#include "platform/dwgkit/regen_letters.h"
#include "platform/dwgkit/regen_shapes.h"
#include "platform/dwgkit/regen_text.h"
#include "platform/dwgkit/shape_font.h"
#include "engine/core/menu_definition.h"
#include "engine/core/stream_sink.h"
#include "engine/core/scoped_field.h"
#include "engine/core/stream_store.h"
#include "engine/display/text_strings.h"
#include "engine/core/string_table.h"
#include "engine/core/text_util.h"
#include "engine/core/translation_table.h"
#include "engine/core/view_switches.h"
#include "engine/core/working_units.h"
#include "engine/formats/v8_file.h"
#include "engine/formats/v8_records.h"
#include "engine/elements/element_chain.h"
#include "tests/support/compound_file_writer.h"
#include "tests/support/v8_design_writer.h"
#include "platform/gdi/metafile.h"
#include "platform/storage/compound_file.h"
#include "engine/display/element_display.h"
#include "engine/display/cell_font.h"
#include "engine/display/display_services.h"
#include "engine/display/font_table.h"
#include "engine/display/line_style_manager.h"
#include "engine/display/resource_file.h"
#include "engine/display/text_drawing.h"
#include "engine/display/text_metrics.h"
#include "engine/core/attached_files.h"
#include "engine/dialogs/options_file.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/database_links.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/tools/edit_linkage_dialog.h"
#include "platform/dialogs/dialogs.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/settings_services.h"
#include "engine/tools/element_keys.h"
#include "engine/tools/element_information.h"
#include "engine/tools/place_line.h"
#include "engine/tools/url_parameters.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/current_element.h"
#include "engine/elements/current_element_linkages.h"
#include "engine/elements/element_list.h"
#include "engine/elements/element_transforms.h"
#include "engine/elements/graphic_object.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/dimensions/tag_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/line_builders.h"
#include "engine/elements/locate_criteria.h"
#include "engine/geometry/bspline_renderer.h"
#include "engine/geometry/cone_stroker.h"
#include "engine/geometry/multi_line.h"
#include "engine/geometry/curve_stroking.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/rotations.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/tools/view_operations.h"
#include "platform/gdi/gdi.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_log.h"
#include "engine/tools/content_trust.h"
#include "platform/plugin_api/plugin_api.h"
#include "platform/registry/registry_store.h"
#include "platform/system/files.h"
#include "platform/system/temp_files.h"
#include "plugin/plugin_calls.h"
#include "engine/dimensions/dimension_elements.h"

namespace krt::fuzz {
namespace {

// The engine starts once per process, as a host starts it once: starting it anew for every
// input would cost the fuzzer nine tenths of its speed. What an input opened is closed after
// it, every file block with it, and the files it left in the private work directory go, so no
// input sees what an earlier one left behind.
class EngineRun {
 public:
  // An engine that already exists is kept as it is, so the macro echo and the exit handler are
  // dealt with only on a run that really starts one. The static in the body is initialised once,
  // so a restart after a plug-in run adds no second handler.
  EngineRun() {
    // The plug-in's own shutdown ends the engine, so a later input may find it gone.
    if (EngineStateExists()) return;
    InitializeEngine();
    // Set after the start and again at each new start, because the early return above skips it
    // only while the engine that received the setting is still alive.
    SetMacroLogEcho(false);
    // Registered only once the engine has started, so the shutdown runs before the statics the
    // start made are destroyed.
    static const bool registered = [] {
      // The handler asks again whether an engine exists, as the last input may have been a plug-in
      // run that ended it; shutting down a second time is thereby avoided.
      std::atexit([] {
        if (EngineStateExists()) ShutdownEngine();
      });
      return true;
    }();
    (void)registered;
  }
  // Entries may return from the middle of their work without closing their instance, and this
  // destructor makes up for that. The order matters: instances go first, then the files of every
  // slot, slot 0 included, then the open file list, and only when nothing should hold them any
  // more are the files themselves deleted.
  ~EngineRun() {
    CloseAllInstances();
    for (int i = 0; i < kInstanceSlots; ++i) CloseInstanceFiles(i, "", -2);
    FreeOpenFileList();
    std::string work = GetWorkDirectory();
    if (!work.empty()) {
      // The first pattern covers what the entries here write, since WorkFile is called with the
      // prefix "fuzz" throughout and the fixed names, fuzz-compiled.fon and fuzz_out.pkg, start
      // with it too. A new entry that writes under another prefix must add its pattern here, or
      // its files stay for later inputs.
      for (const char* pattern : {"fuzz*", "krt*.tmp", "p~f*.tmp"})
        DeleteMatchingFiles(work.c_str(), pattern);
    }
  }
  // A copy would run the closing and deleting twice, the first time while the other object's input
  // is still at work.
  EngineRun(const EngineRun&) = delete;
  EngineRun& operator=(const EngineRun&) = delete;
};

// The bytes as a file of the engine's private work directory: the only place a fuzz input is
// ever written.
std::string WorkFile(const char* prefix, const char* suffix, const uint8_t* data, size_t size) {
  std::string directory = GetWorkDirectory();
  // An empty result tells the caller that there is no file, whether for want of a work directory
  // or because the write failed; the callers test for it and give up the input.
  if (directory.empty()) return "";
  return platform::WriteUniqueFile(directory, prefix, suffix, data, size);
}

// Serves both as the bitmap's side and as the pixel size of the views drawn into it. OpenUnitView
// makes its design window equally large, so there 64 units fall on 64 pixels, one unit to a pixel.
constexpr int kBitmapSide = 64;

// Owns a 32-bit bitmap and the device context that draws on it. A view given dc() only borrows it,
// so its Dc has to be emptied before this object goes out of scope.
class SmallBitmap {
 public:
  SmallBitmap() {
    surface_ = platform::CreateBitmap(kBitmapSide, kBitmapSide, 1, 32);
    dc_ = platform::CreateDeviceContext(surface_, {});
  }
  // The context goes before the bitmap, as it still draws on that surface; a bitmap in use by a
  // context is not to be deleted first.
  ~SmallBitmap() {
    platform::DeleteDC(dc_);
    platform::DeleteObject(surface_);
  }
  SmallBitmap(const SmallBitmap&) = delete;
  SmallBitmap& operator=(const SmallBitmap&) = delete;
  platform::DcHandle dc() const { return dc_; }

 private:
  platform::BitmapHandle surface_;
  platform::DcHandle dc_;
};

// Gives null for an instance without a record, for a view index outside the table and for a slot
// that holds no view, so callers need this one test only. The record owns the view: the pointer is
// of no use once the instance is closed.
ViewRecord* CurrentView(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[r->CurrentView].get();
}

// Paints the current view twice, in the window the file asks for and in one fitted to its
// contents, then locates at the middle pixel, (32, 32). The design must have been opened and
// prepared; without a current view nothing happens. The view's pixel sizes are overwritten, since
// values from the file need not match the bitmap.
void DrawAndLocate(int instance) {
  ViewRecord* view = CurrentView(instance);
  if (!view) return;
  view->PixelRect[0] = view->PixelRect[1] = 0;
  view->PixelRect[2] = view->PixelRect[3] = kBitmapSide;
  view->PixelWidth = view->PixelHeight = kBitmapSide;
  // The switches whose drawing reads the view's own values: the grid from its window, the text
  // nodes and construction elements from the file's elements.
  view->Flags1 |= view_flag::kGrid | view_flag::kTextNodes | view_flag::kConstruction;
  SmallBitmap bitmap;
  const platform::Rect whole{0, 0, kBitmapSide, kBitmapSide};
  // First in the window the file's own view gave, then fitted to the design.
  UpdateViewScale(GetInstanceRecord(instance));
  RequestViewUpdate(instance, kUpdateFullRedraw);
  PaintView(instance, bitmap.dc(), whole, nullptr);
  // The range starts turned inside out, low 1 and high -1. If no extents are written into it, the
  // test 1 <= -1 fails and the fit is skipped, so the view is never fitted to a made-up box.
  double range[6] = {1, 1, 1, -1, -1, -1};
  if (ComputeFileExtents(instance, 0, range, 0, nullptr) >= 0 && range[0] <= range[3] &&
      range[1] <= range[4])
    FitViewToRange(instance, range);
  // Asked for anew because the fit has changed the window since the first painting, and the second
  // one is meant to draw the whole design again.
  RequestViewUpdate(instance, kUpdateFullRedraw);
  PaintView(instance, bitmap.dc(), whole, nullptr);
  SetAllLocateTypes(instance, kLocateInMaster);
  LocateNearestElement(instance, 1, kBitmapSide / 2, kBitmapSide / 2, 0);
}

// Splits off the first byte as a selector; the rest is the input proper.
struct Selected {
  // Stays 0 for an empty input, so an entry that switches on it takes its first branch with
  // nothing to read.
  uint8_t selector = 0;
  std::string_view rest;
};
// The bytes 05 41 42 give selector 5 and the rest "AB". The rest is a view into the caller's
// buffer, not a copy, and has no terminating zero. For an empty input its pointer is null, which
// is why entries that copy from it test for emptiness or a least length first.
Selected Select(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  return {data[0], std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

// Takes up to four bytes off the front, lowest first: 01 02 00 00 gives 0x0201, which is 513. When
// fewer are left, the missing high bytes count as zero, so a lone FF gives 255 and leaves the text
// empty. The view is passed by reference so that successive calls read on from each other.
uint32_t TakeLe32(std::string_view& text) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && !text.empty(); ++i) {
    v |= uint32_t{static_cast<uint8_t>(text[0])} << (8 * i);
    text.remove_prefix(1);
  }
  return v;
}

// Working units as a design header stores them (two longs, any value the file holds), then the
// typed text parsed and the result written back as the readouts do.
void FuzzWorkingUnits(std::string_view text) {
  // The first twelve bytes fill the three unit fields and the text to parse starts after them.
  // With a shorter input the later fields become zero, so zero units, which a division would
  // stumble on, are among the cases tried.
  WorkingUnits units;
  units.SubUnitsPerMaster = static_cast<int32_t>(TakeLe32(text));
  units.UorsPerSubUnit = static_cast<int32_t>(TakeLe32(text));
  // Four bytes are used up here as well, though only the low two reach the field.
  units.CoordinateReadout = static_cast<uint16_t>(TakeLe32(text));
  double uors = ParseWorkingUnits(units, text);
  ParsePointText(units, text);
  ParseFractionText(text);
  ParseHexNumber(text);
  // The distance just parsed is what gets written back, so whatever odd number the units produced,
  // infinite or not a number included, also passes through the formatter.
  for (int form : {kDistanceLabelled, kDistanceColon, kDistanceArea}) FormatDistance(units, uors, form);
  FormatPointInWorkingUnits(units, Point3d{uors, -uors, uors / 3}, kDistanceColon);
  int accuracy = 0;
  std::string out;
  ApplyCoordinateAccuracy(units, &accuracy, uors, &out, kReadAccuracy);
  GetWorkingUnitInfo(units);
}

// A key-in split into its tokens with a delimiter of the input's choosing, then every token
// read, case-folded and cut as the key-in handlers do.
void FuzzKeyinTokens(std::string_view text) {
  // Up to two leading bytes become the delimiter and the remainder the text: ",;a,b" splits "a,b"
  // with the delimiter ",;". The delimiter can be empty only when the whole input is.
  size_t cut = std::min<size_t>(text.size(), 2);
  std::string delimiter(text.substr(0, cut));
  text.remove_prefix(cut);
  TokenList tokens;
  tokens.Split(text, delimiter);
  // The indices begin below zero and include kTokenSlots itself, so GetToken has to answer for the
  // places just outside the table as well as for those in it.
  for (int i = -1; i <= kTokenSlots; ++i) {
    std::string token;
    tokens.GetToken(i, token);
    tokens.MakeUpper(token);
    tokens.MakeLower(token);
    tokens.RemoveText(token, delimiter);
  }
  std::vector<std::string> fields;
  SplitString(text, fields, delimiter.empty() ? " " : delimiter, 0);
  size_t nul = text.find('\0');
  // The first zero byte divides the text in two for the comparison, the part behind it being
  // passed first. Without one there is nothing to compare and the call is left out.
  if (nul != std::string_view::npos) WildcardCompare(text.substr(nul + 1), text.substr(0, nul));
  std::string line(text);
  StripBangComment(line);
  RemoveAngleBrackets(line);
  ExpandTabs(line, 8);
  ExpandLogicalName(nullptr, line);
}

// A translation file read in place of the table, then texts translated through it, some of
// them the file's own lines.
void FuzzTranslationTable(std::string_view text) {
  std::string path = WorkFile("fuzz", ".txt", reinterpret_cast<const uint8_t*>(text.data()),
                              text.size());
  if (path.empty()) return;
  LoadTranslationFile(path);
  // Three fixed texts come first: the empty one, a phrase, and one of 300 letters, longer than an
  // ordinary message. They are tried even if the file holds no usable line.
  std::vector<std::string> probes = {"", "Compress Failed", std::string(300, 'a')};
  // Adds up to eight of the file's own lines, cut before their first equals sign: "Yes=Ja" is
  // looked up as "Yes", and a line without the sign is looked up whole. The last line may lack its
  // newline; the position then jumps to the end of the text and the loop stops.
  for (size_t at = 0, n = 0; at < text.size() && n < 8; ++n) {
    size_t eol = text.find('\n', at);
    std::string line(text.substr(at, eol == std::string_view::npos ? eol : eol - at));
    probes.push_back(line.substr(0, line.find('=')));
    at = eol == std::string_view::npos ? text.size() : eol + 1;
  }
  for (std::string& probe : probes) TranslateText(probe);
  // The table belongs to the engine, which lives on after this input, so it must be dropped here
  // or the next input's texts would be translated through it.
  FreeTranslationTable();
  platform::RemoveFile(path);
}

// Reads a key's values and then goes down into its subkeys, closing a child only after its whole
// subtree has been walked. Both lists stop at 16 and the descent at depth 4, because the store is
// the input itself: even so the walk can reach 1 + 16 + 256 + 4096 + 65536 keys. A child is opened
// by its full path from the root, not relative to its parent.
void WalkRegistryKey(platform::RegistryKeyHandle* key, platform::RegistryRoot root,
                     const std::string& path, int depth) {
  std::string name, data;
  uint32_t type = 0;
  for (uint32_t i = 0; i < 16 && platform::EnumRegistryValue(key, i, &name, &type, &data) == 0;
       ++i) {
    platform::QueryRegistryValue(key, name, 4, &type, &data);
  }
  if (depth >= 4) return;
  for (uint32_t i = 0; i < 16 && platform::EnumRegistrySubkey(key, i, &name) == 0; ++i) {
    std::string child_path = path.empty() ? name : path + "\\" + name;
    platform::RegistryKeyHandle* child = nullptr;
    int32_t disposition = 0;
    // A child that cannot be opened costs only its own subtree; the walk goes on with the next
    // sibling.
    if (platform::CreateRegistryKey(root, child_path, "", &child, &disposition) != 0) continue;
    WalkRegistryKey(child, root, child_path, depth + 1);
    platform::CloseRegistryKey(child);
  }
}

// Keeps the registry's folder pointed at the work directory for one input, and gives back the
// folder the caller had.
class RegistryFolder {
 public:
  // The old value is copied into a string at once, as the pointer getenv returns may no longer
  // hold once setenv has replaced the variable.
  explicit RegistryFolder(const std::string& folder) {
    const char* old = std::getenv("KRT_CONFIG_HOME");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("KRT_CONFIG_HOME", folder.c_str(), 1);
  }
  // A variable that was unset is removed again, not set to an empty text, since a reader of the
  // environment can tell the two apart.
  ~RegistryFolder() {
    if (had_) ::setenv("KRT_CONFIG_HOME", old_.c_str(), 1);
    else ::unsetenv("KRT_CONFIG_HOME");
  }
  RegistryFolder(const RegistryFolder&) = delete;
  RegistryFolder& operator=(const RegistryFolder&) = delete;

 private:
  // Records whether the variable existed, which old_ alone cannot tell: it is empty both for an
  // unset variable and for one set to nothing.
  bool had_ = false;
  std::string old_;
};

// The store's file as the input, read by walking every key and value, then one change that
// makes the store write itself back.
void FuzzRegistryStore(std::string_view text) {
  std::string work = GetWorkDirectory();
  if (work.empty()) return;
  // Must stand before RegistryStorePath is asked, so that the store used is the one below the work
  // directory and not the caller's own. It stays in force until the function returns, past the
  // last write of the store.
  RegistryFolder folder(work);
  std::string store = platform::RegistryStorePath();
  std::string directory = store.substr(0, store.rfind('/'));
  // The directory may be left from an earlier input, as the clean-up deletes files by pattern and
  // not folders, so EEXIST is as good as success. Other errors end the input.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return;
  platform::RegistryKeyHandle* key = nullptr;
  int32_t disposition = 0;
  std::string written = platform::WriteUniqueFile(directory, "fuzz", ".reg", text.data(), text.size());
  // The bytes go to a unique name beside the store and are then renamed over it, so the store's
  // file changes in one step and is not met half written.
  if (written.empty() || !platform::RenameFile(written, store)) return;
  // The same subkey is opened below both roots. If one cannot be opened the other is still tried,
  // and the key is closed before the next round reuses the pointer.
  for (auto root : {platform::RegistryRoot::kCurrentUser, platform::RegistryRoot::kLocalMachine}) {
    if (platform::CreateRegistryKey(root, "Software", "", &key, &disposition) != 0) continue;
    WalkRegistryKey(key, root, "Software", 0);
    platform::SetRegistryValue(key, "fuzz", platform::kRegistryString, "value");
    platform::CloseRegistryKey(key);
  }
}

// Reads every entry the store can hand out, through each way the readers use.
void ReadEveryEntry(StreamStore& store) {
  // Goes through a store by listing, by position, by name and by kind. It may be called while a
  // package is still arriving, so it takes missing entries as normal and has to leave the store
  // usable for the next block.
  char line[64];
  uint8_t block[512];
  // Save As copies what the listing names: every byte of it must lie in the store.
  uint32_t sum = 0;
  // Adding up the bytes makes the program really read each one, so a listing whose size runs
  // beyond its data shows up as a bad read.
  for (const StreamStore::EntryListing& e : store.ListEntries())
    for (int32_t i = 0; i < e.size; ++i) sum += e.data[i];
  (void)sum;
  for (int position = 0; position < kPackageEntryPositions; ++position) {
    FileHandle h = store.GetEntryHandle(position);
    if (h == kInvalidHandle) continue;
    std::string name;
    store.GetEntryName(h, name);
    store.GetEntryKind(h);
    store.IsEntryExtracted(h);
    const uint8_t* data = nullptr;
    int32_t size = 0;
    store.GetEntryDataByHandle(h, &data, &size);
    // Opens the entry a second time by the name just read, while the first handle is still in use.
    // Names in a package may repeat, so it need not be the same entry; the handle is rewound at
    // the end only if it is a valid one.
    FileHandle by_name = store.OpenStream(name.c_str());
    while (store.ReadStream(block, 1, sizeof block, h) > 0) {
    }
    // Seven bytes back from the end, counting the origin as fseek does, also for entries shorter
    // than seven bytes. The single character read and put back then happens close to the end,
    // where the end test and the position are most easily wrong.
    store.SeekStream(h, -7, 2);
    store.ReadStreamChar(h);
    store.UngetStream(h);
    store.AtStreamEnd(h);
    store.TellStream(h);
    store.RewindStream(h);
    int lines = 0;
    // Sixty-four lines are enough to cross several refills of the line buffer and keep a large
    // entry of short lines from taking the time of the whole input.
    while (lines++ < 64 && store.ReadStreamLine(line, sizeof line, h)) {
    }
    store.GetStreamSize(h);
    if (by_name != kInvalidHandle) store.RewindStream(by_name);
  }
  for (int kind : {int{kKindDgn2d}, int{kKindDgn3d}, kEntryV8Design, kEntryFont, kEntryResource,
                   kEntryReference})
    store.OpenStreamByKind(kind);
}

constexpr int kStoreSlot = 1;

// Every key the load pass entered, resolved by each kind of association record against the
// file's own elements, and the tags of each tag's target listed.
void ResolveEveryKey(int instance) {
  // Needs a prepared design, since the keys are entered while it is loaded. Without a record, an
  // attached file or a key tree there is nothing to resolve.
  InstanceRecord* r = GetInstanceRecord(instance);
  AttachedFileNode* node = r ? r->AttachedFiles : nullptr;
  const ElementKeyTree* tree = node ? FileKeyTree(node->File) : nullptr;
  if (!tree) return;
  static constexpr int32_t kKinds[] = {0x01000004, 0x01000000, 0x02000000, 0x05000000, 0x06000003,
                                       0x03000001, 0x03000002, 0x00000000, 0x0000F081};
  std::vector<TagElementRef> tags;
  // Nodes are numbered from 1 to Count(), not from 0. Stopping at 64 bounds the work, as each node
  // is tried with all the kinds in the table.
  for (int i = 1; i <= tree->Count() && i <= 64; ++i) {
    const ElementKeyNode* n = tree->GetNode(i);
    // Picks the following node and wraps round at the end: with three nodes, 1, 2 and 3 are paired
    // with 2, 3 and 1. A tree of one node pairs it with itself, so the index stays within 1 to
    // Count().
    const ElementKeyNode* other = tree->GetNode(i % tree->Count() + 1);
    for (int32_t kind : kKinds) {
      Point3d p{};
      // For this one kind the value is another element's key, so that the lookup can succeed in
      // this file; the others get a fixed value.
      const int32_t value = kind == 0x02000000 ? other->Key : 0x00010002;
      ResolveAssociationPoint(instance, node, &p, nullptr, {n->Key, value, kind});
    }
    if (n->Marker == kTagKeyMarker) FindTagElementsByTarget(instance, node, &tags, n->TargetKey);
  }
}

// The current element's linkages as the linkage tools read them: the identify requests, and the
// Edit Linkage dialog showing each linkage and removing one.
// The dialog is built for the first few elements that hold linkages only: one dialog costs far
// more than the element's reading, and a design of thousands would outrun the unit's time.
void ReadLinkagesAsTools(int instance, bool with_dialog) {
  // Expects the element to be bound as the current one already, as ReadEveryElement does. The
  // identify requests run for every such element, the dialog only when asked for.
  RunLinkageIdentify(instance, kLinkageIdentifyRaw, 1);
  for (int number : {0, 1, 2, 3}) RunLinkageIdentify(instance, kLinkageIdentifyFollow, number);
  if (!with_dialog) return;
  namespace p = platform;
  namespace lc = linkage_control;
  const p::DialogTemplate* t = FindDialogTemplate(kLinkDialogName);
  const p::Window d = t ? p::CreateDialogIndirectParam(p::Window(), *t, EditLinkageDialogProc, instance) : p::Window();
  if (!d) return;
  // Sends the command a control would send its dialog. The call returns only when the dialog
  // procedure has handled it, so the steps below take place in the order written.
  auto command = [d](int id, uint16_t code) {
    p::SendMessage(d, p::WM_COMMAND, p::MakeWParam(static_cast<uint16_t>(id), code), 0);
  };
  // Tries the first three rows of both lists, also where a list is shorter and the selection has
  // to fail. Under Windows LB_SETCURSEL does not notify the dialog, so the LBN_SELCHANGE is sent
  // by hand; without it the word list would still show the former linkage.
  for (int n = 0; n < 3; ++n) {
    p::SendDlgItemMessage(d, lc::kLinkageList, p::LB_SETCURSEL, static_cast<p::WPARAM>(n), 0);
    command(lc::kLinkageList, p::LBN_SELCHANGE);
    p::SendDlgItemMessage(d, lc::kWordList, p::LB_SETCURSEL, static_cast<p::WPARAM>(n), 0);
    p::SetDlgItemText(d, lc::kWordEdit, "ffff");
    command(lc::kEnter, p::BN_CLICKED);
  }
  // Removal comes last, because the rows chosen above would otherwise shift or be gone.
  command(lc::kRemoveLink, p::BN_CLICKED);
  p::DestroyWindow(d);
}

// Binds every element of the file as the current element and reads it through the getters that
// take the element's own words and through the analysis.
void ReadEveryElement(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  CurrentElement* c = FileCurrentElement(r);
  if (!c || !r->AttachedFiles || !r->AttachedFiles->File) return;
  FileBlock* file = r->AttachedFiles->File;
  char text[64];
  uint16_t words[kMaxAttributeLinkageWords];
  int dialogs = 0;
  // Steps from element to element by their own lengths until the end word, an unreadable position
  // or 2000 elements. The step at the foot of the loop is taken even when binding failed, so one
  // bad element does not end the walk or hold it in place.
  for (int at = kFirstElementWord, n = 0; n < 2000; ++n) {
    ElementView e = LoadElementView(at, file);
    if (!e || e[0] == kEndWord) break;
    if (c->SetFromFilePosition(file, at, r->AttachedFiles) == 0) {
      int count = 0;
      c->GetLinkageWords(words, &count);
      c->GetCellName(text, sizeof text);
      c->GetCellDescription(text, sizeof text);
      c->GetStyleText(text, sizeof text);
      c->GetTagTextCount();
      if (c->GetComponentCount() > 1) c->SelectComponent(1);
      // The analysis reads the element's texts and linkages, to the container and the dialog.
      AnalyzeCurrentToHost(instance);
      // The component steps take their element from the located element's file, so it is set for
      // them and cleared again right after; a later search must not take it for a match to go on
      // from.
      r->Settings->LocatedElement.File = file;
      StepAnalyzeComponent(0, instance);
      StepAnalyzeComponent(1, instance);
      r->Settings->LocatedElement.File = nullptr;
      // The test for linkages comes first, so only elements that have some use up the eight
      // dialogs; a thousand plain lines before them do not count.
      ReadLinkagesAsTools(instance, count > 0 && dialogs++ < 8);
    }
    at += ElementLength(e.words);
  }
}

// Walks the file with a text search and a link search until each finds no further match, as
// SearchAgain does, with and without the components unnested.
void SearchEveryMatch(int instance) {
  // A search that succeeds leaves its match in the located element and the next call goes on from
  // there, so repeating one call walks the file. The limit of 200 ends the walk in a design with
  // very many matches.
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  TextCriteria text;
  text.Pattern = "a*";
  text.Wildcard = 1;
  LinkCriteria link;
  link.Mslink = 1;
  link.CompareMslink = 1;
  for (int pass = 0; pass < 2; ++pass) {
    LocatedElementRef* at = &r->Settings->LocatedElement;
    // The second pass sets Unnest, so the same two searches run once more over the components one
    // by one.
    at->Unnest = pass;
    at->File = nullptr;
    at->Position = 0;
    for (int n = 0; n < 200 && SearchElements(instance, {}, nullptr, &text, at, nullptr) == 0; ++n) {}
    // Clearing file and position starts the link search at the beginning; otherwise it would go on
    // from where the text search stopped.
    at->File = nullptr;
    at->Position = 0;
    for (int n = 0; n < 200 && SearchElements(instance, {}, &link, nullptr, at, nullptr) == 0; ++n) {}
  }
}

}  // namespace

// Takes the bytes through the whole life of a design: probed, opened, prepared, drawn, read
// element by element, searched and compressed. Bytes not recognised as a design end at the probe,
// which leaves them to the entries for other kinds.
void FuzzDesign(const uint8_t* data, size_t size) {
  EngineRun engine;
  std::string path = WorkFile("fuzz", ".dgn", data, size);
  if (path.empty()) return;
  FileTypeInfo info;
  int kind = ProbeFileType(0, path.c_str(), &info);
  if (!IsDgnKind(kind)) return;
  int instance = AllocateInstance();
  if (instance <= 0) return;
  if (OpenInstance(instance, path.c_str(), kind, -1, kFileModeReadOnly, nullptr) == instance &&
      PrepareActiveDesign(instance) == 0) {
    DrawAndLocate(instance);
    ReadEveryElement(instance);
    ResolveEveryKey(instance);
    SearchEveryMatch(instance);
    // Both compress walks over the same words: the memory copy's, then the file's.
    if (InstanceRecord* r = GetInstanceRecord(instance)) {
      // Set before CompressDesign so that it works on the copy in memory and leaves the file
      // alone; the file's own walk follows below on the words as they were written.
      r->DisableWrite = 1;
      CompressDesign(instance);
    }
  }
  // Runs even when the design could not be opened or prepared, so this walk also meets files the
  // loader refuses.
  CompressFileInPlace(path.c_str(), 0, nullptr, nullptr, nullptr);
}

// Loads the same bytes in two ways, as a package file on disk and as a download received in
// blocks. The inner scope ends the first store before the second is made in the same slot.
void FuzzPackage(const uint8_t* data, size_t size) {
  EngineRun engine;
  {
    std::string path = WorkFile("fuzz", ".pkg", data, size);
    StreamStore store(kStoreSlot);
    if (!path.empty() && store.LoadPackageFile(path.c_str()) == 0) ReadEveryEntry(store);
  }
  if (size == 0) return;
  // Blocks of 1 to 4096 bytes, as a browser hands a download over.
  size_t block = size_t{data[0]} * 16 + 1;
  StreamStore store(kStoreSlot);
  if (store.BeginReceive("fuzz.pkg", static_cast<int32_t>(size)) != 0) return;
  // The first byte sets the block size and is also part of the package. A value of 2 gives blocks
  // of 33 bytes, so a package of 100 bytes arrives as 33, 33, 33 and 1, and its entries are read
  // after the first block and after the last.
  for (size_t at = 0; at < size; at += block) {
    store.AppendData(data + at, static_cast<int32_t>(std::min(block, size - at)));
    // Readers may ask for entries before the whole package has arrived.
    if (at == 0 || at + block >= size) ReadEveryEntry(store);
  }
  store.IsComplete();
  // Extraction comes after the last block, and the entries are read once more behind it, as being
  // extracted may change how the store hands them out.
  store.ExtractDesignFiles();
  ReadEveryEntry(store);
}

// The selector's remainder by four sends the text to one of the larger parsers. After that the
// same text goes through the small converters whatever the selector was, so these see all inputs.
void FuzzTextInputs(const uint8_t* data, size_t size) {
  EngineRun engine;
  Selected input = Select(data, size);
  switch (input.selector % 4) {
    case 0: FuzzWorkingUnits(input.rest); break;
    case 1: FuzzKeyinTokens(input.rest); break;
    case 2: FuzzTranslationTable(input.rest); break;
    case 3: FuzzRegistryStore(input.rest); break;
  }
  // Every text also goes through the point-argument reader and the link cutter, both pure.
  const std::string text(input.rest);
  // Sized for two numbers to a point, the form that gives the most points; with three numbers a
  // point the same count of numbers fills fewer places.
  Point3d points[kMaxPointNumbers / 2];
  for (int kind : {kKindDgn2d, kKindDgn3d}) ParsePointsText(kind, text.c_str(), points);
  FindUrlInText(text);
  BuildUrlKeyins(0, text);
  // The stored text forms: exact output sizes so a write past them is caught.
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.rest.data());
  // Only the sizes are bounded here. The encoders still receive the text up to its first zero
  // byte, so a text of 600 letters meets an output of 515 bytes and must stop at the size it is
  // told.
  const int length = static_cast<int>(std::min<size_t>(input.rest.size(), 512));
  std::vector<uint8_t> wide(static_cast<size_t>(length) + 3);
  EncodeWideText(text.c_str(), wide.data(), static_cast<int>(wide.size()));
  // Two bytes in make one character out, plus a place for the end: ten bytes give six places. A
  // decoder writing one character too many leaves the allocation.
  std::vector<char> decoded(static_cast<size_t>(length / 2 + 1));
  DecodeWideText(bytes, length, decoded.data(), static_cast<int>(decoded.size()));
  DecodeWidePairs(bytes, length, decoded.data(), static_cast<int>(decoded.size()));
  EscapeDoubleByteText(text.c_str(), decoded.data(), static_cast<int>(decoded.size()));
  // Works on a copy, as the text is changed in place and the next call needs it unchanged.
  std::string fractions = text;
  EncodeStackedFractions(fractions);
  FractionTextToCode(text);
}

namespace {

// Declared here because OpenUnitView needs a master to open and the body stands further down, next
// to the raster entries.
std::string WriteRasterMaster();

// Texts of the font drawn into a small view in every form the drawers take: byte and 16-bit
// codes, control codes, slant, vertical, spacing, underline, fills, justification, 2D and 3D.
// A fresh instance on the raster master whose current view draws design (0, 0) upward one pixel
// a unit into the bitmap; 0 (and no instance) when it does not open.
int OpenUnitView(const SmallBitmap& bitmap, ViewRecord** out) {
  // Shared by the entries that draw something of their own and not the design's contents. The
  // caller closes the instance when the result is not 0; on failure the out pointer is left
  // untouched.
  const std::string master = WriteRasterMaster();
  if (master.empty()) return 0;
  const int instance = AllocateInstance();
  if (instance <= 0) return 0;
  ViewRecord* view = nullptr;
  // The view stays null both when opening fails and when the design has no usable current view,
  // and in either case the instance just taken is given back.
  if (OpenInstance(instance, master.c_str(), kKindDgn2d, -1, kFileModeReadOnly, nullptr) == instance)
    view = CurrentView(instance);
  if (!view) {
    CloseInstance(instance);
    return 0;
  }
  // Wipes what the file's view brought along before the few values needed are set, so the scale
  // and window do not depend on the master's contents. Extents, pixel sizes and scale must agree
  // to give one pixel a unit.
  view->State() = ViewState{};
  view->WindowArea[3] = view->WindowArea[4] = kBitmapSide;
  view->PixelWidth = view->PixelHeight = kBitmapSide;
  view->XScale = view->YScale = 1;
  // The context is lent, not handed over: the caller empties Dc again before its bitmap is
  // destroyed.
  view->Dc = bitmap.dc();
  *out = view;
  return instance;
}

// Opens its own instance and view, so the font must already be loaded in the engine, either in its
// slot or as part of a resource file.
void DrawFuzzTexts(int font) {
  SmallBitmap bitmap;
  ViewRecord* view = nullptr;
  const int instance = OpenUnitView(bitmap, &view);
  if (!instance) return;
  static const char kBytes[] = "Ab_\x01W\x02\x03x\x04y\x05z\x08 _";
  // The literal is written in two pieces because a hexadecimal escape takes in all the hex digits
  // that follow: joined, the letter A would become part of the escape before it.
  static const char kWide[] = "\xFF\xFD" "A\0\x01\0b\0\x41\x01";
  GetInstanceRecord(instance)->TextShift = 127;
  // The bits of the form number combine the settings. Form 5, for example, has bits 0 and 2: area
  // fill, underline and 16-bit codes, no slant, a spacing of 3 and an angle of 150.25 degrees.
  // Forms 6 and 7 try a height of 1 and a width of 0.
  for (int form = 0; form < 8; ++form) {
    view->Flags1 = form & 1 ? view_flag::kAreaFill : 0;
    TextParams p;
    p.Width = form == 7 ? 0 : 30;
    p.Height = form == 6 ? 1 : 20;
    p.Origin = {5, 20, 0};
    p.Font = font;
    p.Angle = form * 30.05;
    p.Slant = form & 2 ? 15 : 0;
    p.Vertical = form == 4;
    p.Underline = form & 1;
    p.Spacing = form == 5 ? 3 : 0;
    p.underscoreAdvance = form & 1;
    p.Justification = form == 3 ? 7 : 2;
    const char* text = form & 4 ? kWide : kBytes;
    // Taken from the array's size, less its closing zero. A length found by searching for a zero
    // would end the 16-bit text at the first zero byte inside it.
    const int length = static_cast<int>((form & 4 ? sizeof kWide : sizeof kBytes) - 1);
    DrawText2D(instance, text, length, &p, nullptr);
    DrawText3D(instance, text, length, &p, nullptr);
    DrawResourceFontText(instance, text, length, &p, nullptr);
  }
  // Taken back before the instance is closed, since the context belongs to the bitmap in this
  // function and closing should not find it in the view.
  view->Dc = {};
  CloseInstance(instance);
}

}  // namespace

// An even selector loads the bytes as a single font image, an odd one as a resource file that may
// hold many fonts. Both are measured and then drawn, and both are removed from the engine at the
// end, as it keeps its fonts from one input to the next.
void FuzzFonts(const uint8_t* data, size_t size) {
  EngineRun engine;
  Selected input = Select(data, size);
  const auto* image = reinterpret_cast<const uint8_t*>(input.rest.data());
  static const char kText[] = "AB 1/2 xyz\xFF\xFD";
  constexpr int kFont = 200;
  if (input.selector % 2 == 0) {
    if (LoadFontFromImage(kFont, image, input.rest.size()) == 0) {
      ComputeTextWidth(0, kFont, 6.0, kText, static_cast<int>(sizeof kText - 1));
      DrawFuzzTexts(kFont);
    }
    // Freed also when loading failed, so a slot filled in part is not left for the next input.
    FreeFontSlot(kFont);
    return;
  }
  // Until AddResourceFile takes it over, the file belongs to this function, so one that does not
  // parse is destroyed on the way out.
  auto file = std::make_unique<ResourceFile>(image, input.rest.size());
  if (file->Parse() != 0) return;
  if (AddResourceFile(std::move(file)) < 0) return;
  // Steps of 37 touch seven numbers from 0 to 222. Most need not be in the file, so the answer for
  // an unknown font is tried as well.
  for (int font = 0; font < 256; font += 37)
    ComputeResourceTextWidth(0, font, 6.0, kText, static_cast<int>(sizeof kText - 1));
  // The file just added is the last in the list. The fonts are held by reference, so the resource
  // files may be freed only after the loop.
  const std::vector<ResourceFont>& fonts = GetResourceFile(GetResourceFileCount() - 1)->Fonts();
  for (size_t i = 0; i < fonts.size() && i < 4; ++i) DrawFuzzTexts(fonts[i].fontNumber);
  FreeResourceFiles();
}

// Compiles the bytes, taken as a cell library, into a font and draws with it. Bit 0 of the
// selector sets the fill, bit 1 the origins and bit 2 the goal: selector 5 compiles in memory with
// fill and without origins, selector 1 does the same into a file.
void FuzzCellFonts(const uint8_t* data, size_t size) {
  EngineRun engine;
  Selected input = Select(data, size);
  const std::string library =
      WorkFile("fuzz", ".cel", reinterpret_cast<const uint8_t*>(input.rest.data()), input.rest.size());
  if (library.empty()) return;
  constexpr int kFont = 201;
  const int fill = input.selector & 1, origins = (input.selector >> 1) & 1;
  std::string message;
  if (input.selector & 4) {
    FontSlot record;
    CompileCellFont(0, library.c_str(), nullptr, std::to_string(kFont).c_str(), fill, origins, &message, kFont,
                    &record);
    FreeFontSlot(kFont);
    return;
  }
  std::string font = GetWorkDirectory();
  // The directory may come with or without its closing separator, and the file name is simply
  // appended, so one is added where it is missing.
  if (!font.empty() && font.back() != '/') font += '/';
  font += "fuzz-compiled.fon";
  if (CompileCellFont(0, library.c_str(), font.c_str(), "201", fill, origins, &message, -1, nullptr) != 0) return;
  std::ifstream in(font, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The font file written by the compiler is read back through the ordinary loader, so what the
  // one puts out is checked against what the other accepts.
  if (LoadFontFromImage(kFont, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) == 0)
    DrawFuzzTexts(kFont);
  FreeFontSlot(kFont);
}

namespace {

// A 2D design of one header element and the end word, to attach rasters to.
std::string WriteRasterMaster() {
  // Room for a header of 768 words and the end word behind it; all words not set below are zero.
  std::vector<uint16_t> words(768 + 1, 0);
  words[0] = 0x0908;
  // An element's second word counts the words after the first two, so 766 stands for the 768 of
  // the whole header and leads a reader straight to the end word.
  words[1] = 766;
  words[768] = 0xFFFF;
  return WorkFile("fuzz", ".dgn", reinterpret_cast<const uint8_t*>(words.data()),
                  words.size() * 2);
}

// Attaches the raster to a design with its elements written, then moves, resizes, renames and
// detaches it through the iterator.
void AttachAndChange(const std::string& raster) {
  // Opened for reading and writing, as attaching and changing here put elements into the file. The
  // returns below leave the instance open for EngineRun to close.
  std::string master = WriteRasterMaster();
  if (master.empty()) return;
  int instance = AllocateInstance();
  if (instance <= 0) return;
  if (OpenInstance(instance, master.c_str(), kKindDgn2d, -1, kFileModeReadWrite, nullptr) !=
          instance ||
      PrepareActiveDesign(instance) != 0)
    return;
  // Switched on before the first attachment, so that the changes are carried into the design's
  // elements and not only into the list in memory.
  GetInstanceRecord(instance)->AttachmentWriteEnabled = 1;
  // The same raster is attached twice, first with defaults and then with a place and a width,
  // which gives the iterator below two entries to work on, at 0 and 1.
  AttachRasterFromString(instance, ("FILE=" + raster).c_str(), 1, nullptr, 0);
  AttachRasterFromString(instance, ("FILE=" + raster + ",XY=7 9,WIDTH=300").c_str(), 1, nullptr,
                         0);
  double extents[6];
  GetRasterExtents(instance, 1, extents);
  const double rect[6] = {0, 0, 0, 100, 100, 0};
  ScaleRasterToFence(instance, 2, rect, 1);
  RasterFileIterator it(instance);
  const double point[3] = {10, 20, 0};
  it.SetOriginAndSize(0, point, 300, 0);
  it.SetOrigin(1, point);
  if (it.Select(0) == 0) it.Rename(raster.c_str(), "fuzz", "fuzz");
  // The second goes before the first, so that the removal does not shift the position of the one
  // still to be detached.
  it.Detach(1, 1);
  it.Detach(0, 1);
}

// Every entry of the table read back by index, number and name, each selected in turn.
void ReadStyleTable(LineStyleManager& m) {
  // Goes round in a circle: index to number, number to name, name back to number, then selection
  // by that number. With duplicate names or numbers the circle may end on another entry than it
  // began with, which the lookups must stand.
  for (int i = 0; i < m.GetStyleCount(); ++i) {
    std::string name;
    int32_t number = 0;
    m.GetStyleNameByIndex(i, &name);
    m.GetStyleNumberByIndex(i, &number);
    m.GetStyleNameByNumber(number, &name);
    m.FindStyleNumber(name, &number);
    if (m.SelectStyle(number) == 0) m.GetSelectedStyleName(&name);
  }
}

// The selected entry's definition walked as the stroker will walk it.
void WalkDefinition(LineStyleManager& m) {
  // Null before a style is selected or when the style has a name but no definition; both are
  // ordinary states. The sum is there only to make the walk read every vertex and text.
  const LineStyleEntry* e = m.SelectedEntry();
  if (!e || !e->Definition) return;
  double sum = e->Definition->RepeatLength;
  for (const LineStyleComponent& c : e->Definition->Components) {
    for (const ComponentVertex& v : c.Vertices) sum += v.x + v.y;
    sum += static_cast<double>(c.Text.size()) + c.Kind();
  }
  (void)sum;
}

}  // namespace

// Decodes of larger images only repeat the same rows; the fuzzer's unit of work stays short.
constexpr int64_t kFuzzJpegPixels = 1 << 16;

// The first byte chooses just the file's suffix; the contents are whatever the input holds, so
// suffix and contents disagree most of the time. After the probes the bytes go straight to the
// TIFF and JPEG readers and in the end to a design as an attachment.
void FuzzRaster(const uint8_t* data, size_t size) {
  EngineRun engine;
  if (size == 0) return;
  static const char* const kSuffixes[] = {".tif", ".jpg", ".bmp", ".pcx",
                                          ".cit", ".cot", ".rst", ".dxf"};
  const uint8_t* bytes = data + 1;
  const size_t count = size - 1;
  // The readers take signed 32-bit sizes, so a larger count is cut down to the largest of these
  // and does not turn negative.
  const int32_t count32 = static_cast<int32_t>(std::min<size_t>(count, INT32_MAX));
  std::string path = WorkFile("fuzz", kSuffixes[data[0] % 8], bytes, count);
  if (path.empty()) return;
  FileTypeInfo info;
  ProbeFileType(0, path.c_str(), &info);
  ProbeFileType(0, path.c_str(), nullptr);
  // The buffer probe is handed exactly the bytes there are.
  std::vector<uint8_t> exact(bytes, bytes + count);
  FileTypeInfo buffer_info;
  ProbeFileBuffer(0, exact.data(), &buffer_info, count32);
  {
    // Built over the exact copy, whose allocation ends with the last byte, so a read past the data
    // is noticed at once. The block ends the adapter before the JPEG one is made on the same
    // bytes.
    TiffAdapter tiff(exact.data(), count32);
    tiff.GetNumImages();
    tiff.GetWidth();
    tiff.GetBitsPerSample();
    uint8_t geotiff[kGeoTiffInfoBytes];
    tiff.GetGeoTiff(geotiff);
  }
  {
    JpegAdapter jpeg(0, exact.data(), count32);
    // A small image is decoded under each colour mapping: the library's two passes (the
    // default limit) and the engine's own one pass (no room for the whole image), at full size
    // and reduced.
    const int64_t pixels = int64_t{jpeg.GetWidth()} * jpeg.GetHeight();
    // The pixel count was formed in 64 bits, as sides of 50,000 each make 2.5 billion, too many
    // for 32. The limit of 65,536 pixels admits an image of 256 by 256, and a count of zero means
    // there is no image to decode.
    if (pixels > 0 && pixels <= kFuzzJpegPixels) {
      std::vector<uint8_t> rows(static_cast<size_t>(pixels));
      for (int64_t limit : {kDefaultJpegMemoryLimit, int64_t{1}}) {
        SetMemoryLimit(limit);
        jpeg.Decompress(rows.data());
      }
      jpeg.DecodeToMemoryReduced(2);
      // The limit is a setting of the whole engine and would otherwise stay at 1 for the inputs
      // after this one.
      SetMemoryLimit(kDefaultJpegMemoryLimit);
    }
  }
  AttachAndChange(path);
}

// Hands the bytes to the raster loaders with the kind dictated from outside, so no header has to
// match. The run-length and Group 4 loaders go first and the tiles follow.
void FuzzIntergraphRaster(const uint8_t* data, size_t size) {
  EngineRun engine;
  if (size == 0) return;
  static const int kKinds[] = {kKindIngrType24, kKindIngrType9, kKindIngrTiled,
                               kKindIngrTiledSub2, kKindIngrType2};
  RasterAttachment attachment;
  attachment.Kind = kKinds[data[0] % 5];
  // One byte serves for both fields: 17 gives kind 17 % 5 = 2, the tiled one, and image number 17
  // / 5 % 4 = 3. The 20 combinations therefore all occur among the byte's values.
  attachment.ImageNumber = data[0] / 5 % 4;
  std::vector<uint8_t> exact(data + 1, data + size);
  const auto count = static_cast<int32_t>(std::min<size_t>(exact.size(), INT32_MAX));
  for (int pass = 0; pass < 2; ++pass) {
    // A new image for each pass, so the second loader does not start from what the first has set
    // up.
    RasterImage image(0, &attachment, kInvalidHandle, exact.data(), count);
    int32_t w = 0, h = 0;
    image.GetRotatedSize(&w, &h);
    if (pass == 0) {
      image.LoadRunLengthImage();
    } else if (image.BeginGroup4Load() == kRasterLoadDone) {
      image.DecodeGroup4Image();
      image.FinishGroup4Load();
    }
    const RunPositionView runs = image.RunPositions();
    // Asks for at most 64 lines, though a header may name far more than the data could fill; the
    // line count comes from the loaded image and may be zero.
    for (int32_t line = 0; line < std::min(runs.Lines(), 64); ++line) runs.Line(line);
  }
  RasterImage tiled(0, &attachment, kInvalidHandle, exact.data(), count);
  for (double scale : {1.0, 0.25}) {
    // A scale that cannot be set up is passed over and the other one still tried. The second
    // set-up works on the same image and so has to replace the tiles of the first.
    if (tiled.SetUpTiles(scale) != kRasterLoadDone) continue;
    tiled.ApplyLevelScale();
    tiled.RefreshTileLimit();
    const auto tiles = static_cast<int32_t>(std::min<size_t>(tiled.Tiles().size(), 8));
    for (int32_t t = 0; t < tiles; ++t) tiled.TileRows(t);
  }
  // Rows are read from the tiled image whether or not its tiles were set up, so an image without
  // any has to give a proper answer too.
  for (int32_t line = 0; line < std::min(tiled.Lines(), 64); ++line) tiled.ByteRow(line);
}

void FuzzRasterDisplay(const uint8_t* data, size_t size) {
  EngineRun engine;
  // Three bytes of settings are needed before the raster begins; the raster itself may be empty.
  if (size < 3) return;
  InstanceRecord* r = GetInstanceRecord(0);
  if (!r) return;
  // The first byte: the kind and whether it is placed; the second: the raster options; the
  // third: the view's scale. The rest is the raster (or a converted TIFF page).
  static const int kKinds[] = {kKindIngrType24, kKindIngrType9, kKindIngrTiled, kKindIngrTiledSub2,
                               kKindIngrType2, kKindTiff, kKindTiff};
  // The attachment is made by hand and belongs to this function, not to the record's list, so
  // nothing but the pointer left in the record has to be undone.
  auto a = std::make_unique<RasterAttachment>();
  a->Kind = kKinds[data[0] % 7];
  a->Attached = (data[0] >> 3) & 1;
  a->ForegroundColor = 3;
  a->Transparent = (data[0] >> 4) & 1;
  std::vector<uint8_t> rest(data + 3, data + size);
  if (a->Kind == kKindTiff) {
    // TIFF stands twice in the table so that remainder 5 can mean a depth of 1 and remainder 6 a
    // depth of 8. Its data is taken as already decoded, while the other kinds are still to be read
    // from their package bytes.
    a->DecodedDepth = data[0] % 7 == 5 ? 1 : 8;
    a->DecodedImage = std::move(rest);
  } else {
    a->PackageData = std::move(rest);
  }
  const uint8_t options = data[1];
  r->DisplayOptions[kOptionRotate90] = options & 1;
  r->DisplayOptions[kOptionMirrorVertical] = (options >> 1) & 1;
  r->DisplayOptions[kOptionMirrorHorizontal] = (options >> 2) & 1;
  r->DisplayOptions[4] = (options >> 3) & 1;
  // The upper four bits give 0 to 15 steps of 22.5 degrees, up to 337.5, so right angles and
  // slanted ones both occur.
  r->RasterRotateAngle = (options >> 4) * 22.5;
  r->DisplayOptions[kOptionRasterOn] = 1;
  auto& slot = r->Views[static_cast<size_t>(r->CurrentView)];
  const bool made_view = !slot;
  // Instance 0 may have no view in this slot. One is made for the drawing then and taken away at
  // the end, which is why the choice is remembered in made_view.
  if (made_view) slot = std::make_unique<ViewRecord>(0, 1);
  ViewRecord* v = slot.get();
  platform::DcHandle dc = platform::CreateCompatibleDC({});
  platform::BitmapHandle bitmap = platform::CreateBitmap(64, 64, 1, 32);
  platform::BitmapHandle old = platform::SelectObject(dc, bitmap);
  v->Dc = dc;
  v->PixelWidth = v->PixelHeight = 64;
  // Gives scales from 0.05 for a byte of 0 to 12.8 for 255, so the raster is both shrunk and
  // enlarged.
  v->XScale = v->YScale = 0.05 * (1 + data[2]);
  v->WindowArea[0] = v->WindowArea[1] = 0;
  // Drawn twice on purpose: the second call meets the working DIB and the owner that the first one
  // may have left in the record.
  DrawRasterAttachment(a.get(), r);
  DrawRasterAttachment(a.get(), r);
  v->Dc = {};
  // GDI does not delete a bitmap that is still selected into a context, so the former one is
  // selected back first.
  platform::SelectObject(dc, old);
  platform::DeleteObject(bitmap);
  platform::DeleteDC(dc);
  a.reset();
  r->WorkDib = {};
  // The record of instance 0 outlives this input, so its note of the DIB's owner must not go on
  // pointing at the attachment just destroyed.
  r->WorkDibOwner = nullptr;
  if (made_view) slot.reset();
}

// An odd selector parses the text as a control script, an even one as the saved properties of a
// control, which are loaded and saved again.
void FuzzControlInputs(const uint8_t* data, size_t size) {
  EngineRun engine;
  Selected input = Select(data, size);
  if (input.selector % 2 == 1) {
    std::vector<krtview::ScriptLine> lines;
    int bad = 0;
    std::string why;
    if (krtview::ParseScript(std::string(input.rest), &lines, &bad, &why))
      for (const krtview::ScriptLine& line : lines)
        for (const platform::Variant& v : line.args) krtview::FormatValue(v);
    return;
  }
  platform::PropertyBag page;
  std::string_view rest = input.rest;
  // Takes one name and value from each line, divided at the first equals sign: "A=1=2" writes
  // "1=2" under "A". Lines without the sign are skipped, and a last line without a newline empties
  // the rest.
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    page.Write(line.substr(0, eq), platform::Variant::Str(line.substr(eq + 1)));
  }
  // Declared before the control, which keeps its address, so it is destroyed after it.
  platform::ModuleLock lock;
  control::KrtcustomCtrl c(&lock);
  c.Load(page);
  platform::PropertyBag saved;
  c.Save(saved);
}

// The selector's remainder by eight picks the element type, bit 7 the 3D functions and bit 6 an
// argument of the strokers. The remaining bytes are the element's words, with only the type
// forced.
void FuzzCurveStrokers(const uint8_t* data, size_t size) {
  EngineRun engine;
  Selected input = Select(data, size);
  static constexpr uint8_t kTypes[] = {16, 15, 11, 23, 4, 6, 17, 2};
  const int type = kTypes[input.selector % sizeof kTypes];
  const bool three_d = (input.selector & 0x80) != 0;
  size_t words = input.rest.size() / 2;
  if (words < 2 || words > 768) return;
  // An element buffer as chains hold it: word 0 the nesting marker, the element after it.
  std::vector<uint16_t> buffer(1400);
  std::memcpy(buffer.data() + 1, input.rest.data(), words * 2);
  uint16_t* e = buffer.data() + 1;
  // Puts the chosen type into the high byte and keeps the input's low byte, so most inputs reach a
  // stroker and are not refused for their type.
  e[0] = static_cast<uint16_t>(type << 8 | (e[0] & 0x00FF));
  // The length in the element has to fit into the words given: with 20 words the second may be at
  // most 18. The functions below rely on that word and not on the buffer's size.
  if (static_cast<int16_t>(e[1]) + 2 > static_cast<int>(words)) return;
  PointList points(64);
  if (three_d) {
    StrokeElement3d(0, e, &points, input.selector & 0x40 ? 1 : 0, 0);
    StrokeCurve3d(e, &points);
    ConeStroker cone(0);
    if (cone.Load(e, nullptr) == 0) {
      double range[6];
      cone.ComputeRange(range);
    }
  } else {
    StrokeElement2d(0, e, &points, input.selector & 0x40 ? 1 : 0, 0);
    StrokeCurve2d(e, &points);
  }
  // Scales by a half, turns and then shifts by 1000, so coordinates and range both change. The
  // transform functions take the buffer from its nesting word on, unlike the strokers, which take
  // the element behind it.
  Transform t;
  BuildScaleRotateTransform(2, 0.5, 1, 30, &t);
  t.matrix[3][0] = 1000;
  if (three_d)
    TransformElementWithRange3d(0, buffer.data(), t);
  else
    TransformElementWithRange2d(0, buffer.data(), t);
}

void FuzzBsplines(const uint8_t* data, size_t size) {
  EngineRun engine;
  Selected input = Select(data, size);
  static constexpr uint8_t kTypes[] = {27, 24, 21, 26, 28, 25, 36};
  const int kind = input.selector & 1 ? kKindDgn3d : kKindDgn2d;
  const int draw = input.selector & 2 ? 1 : 0;
  InstanceRecord* r = GetInstanceRecord(0);
  if (!r) return;
  // Puts the mode back when the function returns. Instance 0 stays in use for later inputs, which
  // must not inherit this one's setting.
  ScopedField<int32_t> secondary(r->SecondaryMode);
  r->SecondaryMode = input.selector & 4 ? 1 : 0;
  // The words as the element reader hands them on: each element whole, or the run ends.
  std::vector<uint16_t> words(input.rest.size() / 2);
  if (!words.empty()) std::memcpy(words.data(), input.rest.data(), words.size() * 2);
  BsplineRenderer renderer(0);
  renderer.SetFileKind(kind);
  MultiLineElement multi_line(0);
  PointList points(16);
  // One renderer sees the whole run, so a later component meets what the earlier ones loaded, in
  // any order the input likes. The step is at least two words, since the length is a count plus 2,
  // so the loop moves on with each element.
  for (size_t at = 0; at + 2 <= words.size();) {
    uint16_t* e = words.data() + at;
    const size_t length = static_cast<size_t>(e[1]) + 2;
    // An element that says it is longer than what is left, or than the largest element allowed,
    // ends the run, as nothing behind it could be found reliably.
    if (length > words.size() - at || length > kMaxElementWords) break;
    const int type = kTypes[(e[0] >> 8) % sizeof kTypes];
    // The mask keeps bit 15 and the low byte and clears only the seven type bits. The new type
    // depends on the old one: a high byte of 05 is index 5 in the table and becomes type 25.
    e[0] = static_cast<uint16_t>(type << 8 | (e[0] & 0x80FF));
    const ElementView view{e, static_cast<int>(length)};
    if (type == element_type::kMultiLine) {
      if (multi_line.Load(kind, view, nullptr) == 0) {
        multi_line.Stroke(r, view, 0);
        multi_line.GetPoints(&points);
        Point3d p;
        multi_line.ProfilePoint(0, 1, &p);
      }
    } else {
      renderer.LoadComponent(view, draw);
      Point3d p;
      renderer.EvaluateNormalizedPoint(0.5, 0.5, &p);
      points.Clear();
      renderer.StrokeCurveToList(&points);
    }
    at += length;
  }
}

// The style of number -1 that `load` gives the manager, drawn along a line string and as the
// path of an arc into a small view, at a few scales.
static void StrokeFuzzStyle(const std::function<void(LineStyleManager&)>& load) {
  // The bitmap is declared first so that it outlasts the view that draws into it. The manager sits
  // in a block of its own and is gone before the instance it works for is closed.
  SmallBitmap bitmap;
  ViewRecord* view = nullptr;
  const int instance = OpenUnitView(bitmap, &view);
  if (!instance) return;
  {
    LineStyleManager m(instance);
    // The name must exist before load runs, since both callers' functions fill or rename the entry
    // numbered -1.
    m.AddStyleName(-1, "fuzz");
    load(m);
    // The point (30, 5) stands twice, which makes a segment of length zero, a case in which a
    // direction cannot be had by dividing by the length.
    static const Point3d kPath[] = {{2, 2, 0}, {30, 5, 0}, {30, 5, 0}, {30, 40, 0}, {5, 60, 0}};
    for (int type : {element_type::kLineString, element_type::kArc}) {
      ElementAttributes a{};
      a.Type = type;
      a.Colour = 1;
      for (double scale : {1.0, 0.01, 37.5}) m.DrawStyledElement(-1, scale, kPath, 5, a, {});
    }
  }
  // The pen goes while the view still has its context; after that the context is taken out and the
  // instance closed.
  ReleaseViewPen(instance);
  view->Dc = {};
  CloseInstance(instance);
}

// Four routes by the selector: a definition's text, a definition file, an element's name table and
// a resource file. The first two fill the entry made here and end in WalkDefinition; the other two
// return on their own.
void FuzzLineStyles(const uint8_t* data, size_t size) {
  EngineRun engine;
  Selected input = Select(data, size);
  LineStyleManager m(0);
  m.AddStyleName(-1, "fuzz");
  m.SelectStyle(-1);
  switch (input.selector % 4) {
    case 0:
      m.ParseDefinitionText(input.rest.data(), static_cast<int>(input.rest.size()));
      StrokeFuzzStyle([&input](LineStyleManager& styled) {
        styled.SelectStyle(-1);
        styled.ParseDefinitionText(input.rest.data(), static_cast<int>(input.rest.size()));
      });
      break;
    case 1: {
      std::string path = WorkFile("fuzz", ".ls", reinterpret_cast<const uint8_t*>(input.rest.data()),
                                  input.rest.size());
      if (path.empty()) return;
      // Parts the path into what the reader wants: "/w/fuzz1.ls" gives the folder "/w/" with its
      // separator and the name "fuzz1" without the three characters of the suffix.
      std::string name = path.substr(path.rfind('/') + 1);
      SetLineStylePath(path.substr(0, path.rfind('/') + 1));
      m.ReadDefinitionFile(name.substr(0, name.size() - 3));
      // The path is kept by the engine beyond this call, so it is emptied again before the file in
      // that folder is removed.
      SetLineStylePath("");
      platform::RemoveFile(path);
      break;
    }
    case 2: {
      const auto* bytes = reinterpret_cast<const uint8_t*>(input.rest.data());
      int n = static_cast<int>(std::min<size_t>(input.rest.size(), 2 * kMaxElementWords));
      m.LoadNameTable(nullptr, 0, bytes, n);
      ReadStyleTable(m);
      // The numbers are cleared before the same table is merged in, so the merge meets entries
      // whose names it already has but whose numbers are gone.
      m.ClearStyleNumbers();
      m.MergeNameTable(nullptr, 0, bytes, n);
      ReadStyleTable(m);
      return;
    }
    case 3: {
      // A resource file of line-style records: each of its first styles drawn by its name.
      const auto* image = reinterpret_cast<const uint8_t*>(input.rest.data());
      if (AddResourceFile(std::make_unique<ResourceFile>(image, input.rest.size())) == 0) {
        // A copy of the list, so that the names stay put while each drawing opens and closes an
        // instance of its own.
        const auto names = Engine().display.resource_files.names;
        for (size_t i = 0; i < names.size() && i < 4; ++i)
          StrokeFuzzStyle([&](LineStyleManager& styled) { styled.AddStyleName(-1, names[i].name); });
      }
      FreeResourceFiles();
      return;
    }
  }
  WalkDefinition(m);
}

// Puts the text into the control's members by name, as a page's script would. The selector chooses
// the group, and the design is opened first so that the members have something to act on.
void FuzzMemberTexts(const uint8_t* data, size_t size) {
  EngineRun engine;
  Selected input = Select(data, size);
  const std::string design = WriteRasterMaster();
  platform::ModuleLock lock;
  {
    // The block destroys the control, and with it whatever it has open, before the module lock and
    // the engine run that it depends on.
    control::KrtcustomCtrl c(&lock);
    auto put = [&c](const char* name, platform::Variant value) {
      std::vector<platform::Variant> args{std::move(value)};
      c.InvokeByName(name, platform::DISPATCH_PROPERTYPUT, args);
    };
    auto call = [&c](const char* name, std::vector<platform::Variant> args) {
      // Both flags are passed because a caller by name often cannot say whether a member is a
      // method or a property that is read.
      c.InvokeByName(name, platform::DISPATCH_METHOD | platform::DISPATCH_PROPERTYGET, args);
    };
    put("DesignFile", platform::Variant::Str(design));
    put("DesignFileFunction", platform::Variant::I2(1));
    const platform::Variant text = platform::Variant::Str(input.rest);
    switch (input.selector % 8) {
      // The order within the group matters: the repeated search needs the first one to go on from,
      // and the next element is located by the criteria set just before it.
      case 6:
        call("TextSearch", {text});
        call("SearchAgain", {});
        call("LinkSearch", {text});
        call("LocateSetSearchCriteria", {text});
        call("LocateNextElement", {});
        break;
      case 7:
        call("SendDataPoint", {text});
        call("PlaceLineByUors", {text});
        call("PlaceTextNodeByUors", {text, text});
        call("WindowAreaByUors", {text});
        break;
      case 4:
        call("ZoomByUors", {text});
        call("ViewActivateSaved", {text});
        break;
      case 5:
        put("TextString", text);
        call("SendKeyin", {text});
        break;
      case 0: call("SetActiveParameter", {text}); break;
      case 1: call("GetKrtEnvironmentVariable", {text}); break;
      case 2: {
        auto strings = platform::SafeArray::Create1D(platform::VT_BSTR, 0, 1);
        call("GetFileInfo", {text, platform::Variant::Array(std::move(*strings))});
        call("CompressDesignFile", {text});
        break;
      }
      case 3:
        put("ActiveStyle", text);
        put("GridMasterUnits", text);
        call("GridMasterUnits", {});
        break;
    }
  }
}

// Decodes the bytes as a cursor straight from memory, whatever the selector, and then has the
// control load the same bytes from a file as mouse icon, text or colour table.
void FuzzControlFiles(const uint8_t* data, size_t size) {
  EngineRun engine;
  Selected input = Select(data, size);
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.rest.data());
  platform::DecodeCursorFile(std::span<const uint8_t>(bytes, input.rest.size()));
  const std::string design = WriteRasterMaster();
  const std::string file = WorkFile("fuzz", ".in", bytes, input.rest.size());
  if (file.empty()) return;
  platform::ModuleLock lock;
  {
    control::KrtcustomCtrl c(&lock);
    auto invoke = [&c](const char* name, uint16_t flags, std::vector<platform::Variant> args) {
      c.InvokeByName(name, flags, args);
    };
    constexpr uint16_t kPut = platform::DISPATCH_PROPERTYPUT;
    constexpr uint16_t kCall = platform::DISPATCH_METHOD | platform::DISPATCH_PROPERTYGET;
    invoke("DesignFile", kPut, {platform::Variant::Str(design)});
    invoke("DesignFileFunction", kPut, {platform::Variant::I2(1)});
    switch (input.selector % 3) {
      case 0:
        invoke("MouseIcon", kPut, {platform::Variant::Str(file)});
        invoke("MousePointer", kPut, {platform::Variant::I2(99)});
        invoke("MousePointer", kPut, {platform::Variant::I2(1)});
        break;
      case 1: {
        platform::Variant lines = platform::Variant::Array(*platform::SafeArray::Create1D(platform::VT_BSTR, 0, 1));
        invoke("UtilityGetFile", kCall, {lines, platform::Variant::Str(file)});
        break;
      }
      case 2:
        invoke("ColorTableLoadExternal", kCall, {platform::Variant::Str(file)});
        // Asks for an entry after the load, so the table is also read in the state a refused or
        // short file has left it in.
        invoke("ColorTableRGB", kCall, {platform::Variant::I4(255)});
        break;
    }
  }
}

namespace {

// The DIB stretched whole into a small bitmap, as a view draws it.
void DrawDib(const PackedDib& dib) {
  // An empty DIB, which the readers give for input they refuse, has no header to read and is
  // passed over. The height is negative for a DIB stored from the top down and is turned positive
  // for the size of the source.
  if (dib.empty()) return;
  SmallBitmap bitmap;
  const platform::BitmapInfoHeader h = DibHeader(dib);
  StretchDibToDc(bitmap.dc(), 0, 0, kBitmapSide, kBitmapSide, dib, 0, 0, h.width,
                 h.height < 0 ? -h.height : h.height, platform::SRCCOPY);
}

}  // namespace

void FuzzBmp(const uint8_t* data, size_t size) {
  EngineRun engine;
  std::string path = WorkFile("fuzz", ".bmp", data, size);
  if (path.empty()) return;
  // The sizes begin at zero, so a header that yields none passes the limit below and still reaches
  // the reader, which has to refuse it. The limit is 262,144 pixels: 512 by 512 goes through and
  // 512 by 513 does not.
  int32_t width = 0, height = 0;
  GetBmpSize(path.c_str(), &width, &height);
  // A header may honestly name an image of up to 2 GB, which the reader allocates and stretching
  // takes seconds: that tells the fuzzer nothing the header checks have not already shown.
  if (int64_t{width} * int64_t{height} > (int64_t{1} << 18)) return;
  PackedDib dib = ReadDibFile(path.c_str());
  // Read from memory, the reader is handed exactly the bytes there are.
  std::vector<uint8_t> exact(data, data + size);
  ReadDibBytes(exact.data(), exact.size());
  platform::BitmapInfoHeader info;
  GetDibInfo(dib, &info);
  // The palette and the bitmap are made only to see them made, and are deleted on the spot;
  // neither is needed by DrawDib, which works from the DIB.
  platform::DeleteObject(CreateDibPalette(dib));
  platform::DeleteObject(CreateBitmapFromDib(dib, {}));
  DrawDib(dib);
}

void FuzzPcx(const uint8_t* data, size_t size) {
  EngineRun engine;
  std::string path = WorkFile("fuzz", ".pcx", data, size);
  if (path.empty()) return;
  int32_t width = 0, height = 0;
  GetPcxSize(path.c_str(), &width, &height);
  // As for BMP: a header may honestly name an image of gigabytes, which the decoder allocates.
  if (int64_t{width} * int64_t{height} > (int64_t{1} << 18)) return;
  FileHandle f = OpenFileForRead(path.c_str());
  if (f == kInvalidHandle) return;
  // The decoder keeps state between calls, so it is set back first and the result depends on this
  // input alone.
  ResetPcxDecoder();
  // Reads through the open handle, which therefore is closed only after the decoding; the header,
  // the palette and the rows come from it in turn.
  PcxInput in(f);
  PcxHeader header;
  uint8_t palette[kPcxPaletteBytes];
  bool has_palette = false;
  // Stays empty when the header is refused, and DrawDib then does nothing, so the handle is closed
  // on a single path.
  PackedDib dib;
  if (ReadPcxHeader(&header, in, palette, &has_palette))
    dib = DecodePcxImage(0, in, header, palette, has_palette);
  CloseFileHandle(f);
  DrawDib(dib);
}

void FuzzOptionsFile(const uint8_t* data, size_t size) {
  EngineRun engine;
  std::string path = WorkFile("fuzz", ".ctr", data, size);
  if (path.empty()) return;
  UserOptions options;
  options.OptionsFilePath = path;
  // Read twice into the same options: the second time the fields are already filled, and any lists
  // have to be replaced or extended properly.
  ReadOptionsFile(0, options);
  ReadOptionsFile(0, options);
}

// Uses the bytes first as a design image in memory, whose elements are indexed and asked for their
// properties, and then as the master from which a whole package is built.
void FuzzPackageBuilder(const uint8_t* data, size_t size) {
  EngineRun engine;
  DesignFileImage wrapped(0, data, static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)));
  RotationMatrix rotation;
  bool rotated = wrapped.ReadViewRotation(&rotation) == 0;
  // A rotation that could not be read is not passed on, as its matrix would hold nothing of use;
  // the index is then made without one.
  int count = wrapped.IndexElements(rotated ? &rotation : nullptr, true);
  for (int i = 0; i < count; ++i) {
    wrapped.GetElementType(i);
    wrapped.GetElementLevel(i);
    wrapped.GetTextFont(i);
    wrapped.Get24BitAtWord19(i);
  }
  std::string master = WorkFile("fuzz", ".dgn", data, size);
  std::string directory = GetWorkDirectory();
  if (master.empty() || directory.empty()) return;
  StreamStore store(kStoreSlot);
  if (store.CreatePackageFile((directory + "fuzz_out.pkg").c_str()) != 0) return;
  int counter = 0;
  // The builder takes the master's real path and, separately, the name it gets inside the package.
  // The directories all point to the work directory, so what it looks up or leaves lies there.
  store.BuildPackage(master.c_str(), "fuzz.dgn", directory.c_str(), directory.c_str(), nullptr, 1,
                     1, &counter, nullptr, directory.c_str(), directory.c_str(), 0);
}

void FuzzLocateCriteria(const uint8_t* data, size_t size) {
  EngineRun engine;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int16_t shorts[8];
  int32_t longs[8];
  double doubles[8];
  int n = 0;
  // Each list is told there is room for eight, just what the arrays hold. Ranges are expanded
  // beforehand, so a short text such as "1-500" can ask for far more numbers than fit.
  ParseShortList(ExpandRangeDashes(text), shorts, &n, 8);
  ParseLongList(text, longs, &n, 8);
  ParseDoubleList(text, doubles, &n, 8);
  std::string master = WriteRasterMaster();
  if (master.empty()) return;
  int instance = AllocateInstance();
  if (instance <= 0) return;
  if (OpenInstance(instance, master.c_str(), kKindDgn2d, -1, kFileModeReadOnly, nullptr) ==
      instance)
    ParseLocateCriteria(instance, text);
  CloseInstance(instance);
}

// Uses the bytes twice: as a cell library behind a plain master, from which cells are placed, and
// then as a design whose elements are gathered and joined.
void FuzzElementModel(const uint8_t* data, size_t size) {
  EngineRun engine;
  std::string bytes = WorkFile("fuzz", ".dgn", data, size);
  std::string master = WriteRasterMaster();
  if (bytes.empty() || master.empty()) return;
  int instance = AllocateInstance();
  if (instance <= 0) return;
  if (OpenInstance(instance, master.c_str(), kKindDgn2d, -1, kFileModeReadOnly, nullptr) ==
          instance &&
      GetInstanceRecord(instance)->Settings->Cells) {
    GetInstanceRecord(instance)->Settings->Cells->SetFileName(bytes);
    // Two names a library may hold and the empty one. Each cell gets an object of its own, so a
    // failed one leaves nothing for the next.
    for (const char* name : {"DOOR", "A", ""}) {
      GraphicObject cell(instance);
      if (cell.CreateFromCellName(name) == 0) {
        cell.TrackToPoint({100, 50, 0});
        cell.SetAngle(30);
      }
    }
  }
  CloseInstance(instance);

  instance = AllocateInstance();
  if (instance <= 0) return;
  if (OpenInstance(instance, bytes.c_str(), kKindDgn2d, -1, kFileModeReadOnly, nullptr) == instance) {
    // The criteria decide what the scan accepts, so they are set before the list is filled.
    ParseLocateCriteria(instance, "TYPE=2,3,4,6,12,17");
    ElementList list(instance);
    list.Scan();
    list.SetTolerance(1e6);
    std::unique_ptr<ElementList> near = list.ScanForEndPoint({0, 0, 0});
    std::unique_ptr<ElementList> along = list.ScanForSegment({0, 0, 0});
    // Joining takes two elements at least; the call spans the whole list, from the first to the
    // last.
    if (list.GetCount() > 1) list.CreateComplexString(0, list.GetCount() - 1, 1);
    if (list.GetCount() > 0) {
      list.MakeCurrentElement(0);
      GraphicObject copy(instance);
      if (copy.CreateFromCurrentElement() == 0) copy.TrackToPoint({1, 1, 0});
    }
  }
  CloseInstance(instance);
}

void FuzzNmeaSentences(const uint8_t* data, size_t size) {
  if (size == 0) return;
  // The first byte sets the size of the reads, 1 to 256 bytes: a byte of 4 delivers the sentences
  // in pieces of five. The reader has to keep a sentence begun in one piece until the next brings
  // its end.
  const size_t read = static_cast<size_t>(data[0]) + 1;
  control::NmeaSentenceReader reader;
  // The rules for a sentence handed out: not empty, starting with a dollar sign, free of carriage
  // returns and shorter than the sentence buffer. A breach aborts, so that it counts as a finding.
  const control::NmeaSentenceReader::Sink check = [](const std::string& sentence) {
    if (sentence.empty() || sentence[0] != '$' || sentence.find('\r') != std::string::npos ||
        sentence.size() >= control::kSentenceBufferBytes)
      std::abort();
  };
  for (size_t at = 1; at < size; at += read) reader.Put(data + at, std::min(read, size - at), check);
}

void FuzzMenuText(const uint8_t* data, size_t size) {
  EngineRun engine;
  const char* text = reinterpret_cast<const char*>(data);
  // The text has no terminating zero, so both menu parsers must keep to this length.
  const int length = static_cast<int>(std::min<size_t>(size, INT32_MAX));
  PopupMenu::PopupMenuFromText(1, text, length);
  MenuBar::MenuBarFromText(1, text, length);
}

void FuzzLzss(const uint8_t* data, size_t size) {
  EngineRun engine;
  Selected input = Select(data, size);
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.rest.data());
  // At most 1 MiB, which also keeps the buffer sizes worked out below well within 32 bits.
  const auto n = static_cast<int32_t>(std::min<size_t>(input.rest.size(), 1 << 20));
  // The bytes as a compressed stream: whole, in pieces, into a small output.
  std::vector<uint8_t> out(1 << 16);
  LzssCodec codec;
  int status = 0;
  codec.ExpandBuffer(bytes, n, n, out.data(), static_cast<int32_t>(out.size()), &status);
  const int32_t piece = input.selector + 1;
  status = kLzssNeedsInput;
  // Starts the expansion anew with a little more input each time, as a download grows: with
  // selector 9 the codec holds 10 bytes, then 20, and so on up to n. As the total is passed too,
  // it can tell data still to come from data that ends early, and the loop relies on another
  // status than kLzssNeedsInput once all is there.
  for (int32_t held = 0; status == kLzssNeedsInput;) {
    held = std::min(n, held + piece);
    codec.ExpandBuffer(bytes, held, n, out.data(), 64, &status);
  }
  // The bytes as data: compressed and expanded again they come back whole.
  std::vector<uint8_t> packed(static_cast<size_t>(n) * 9 / 8 + 8);
  const int32_t packed_length =
      codec.CompressBuffer(bytes, n, packed.data(), static_cast<int32_t>(packed.size()), &status);
  // One byte longer than the original, so an expansion that yields too much shows in its length
  // and is not cut to the right size.
  std::vector<uint8_t> back(static_cast<size_t>(n) + 1);
  const int32_t back_length = codec.ExpandBuffer(packed.data(), packed_length, packed_length, back.data(),
                                                 static_cast<int32_t>(back.size()), &status);
  // The rule of the round trip: the same length and the same bytes. It holds for any input, the
  // empty one included, so a difference is a fault of the codec and not of the data.
  if (back_length != n || !std::equal(bytes, bytes + n, back.begin())) std::abort();
  // And as a compressed file.
  std::string in = WorkFile("fuzz", ".lz", bytes, static_cast<size_t>(n));
  if (in.empty()) return;
  const std::string expanded = in + ".out";
  codec.ExpandFile(in.c_str(), expanded.c_str());
  platform::RemoveFile(expanded);
  platform::RemoveFile(in);
}

void FuzzStreamSink(const uint8_t* data, size_t size) {
  EngineRun engine;
  Selected input = Select(data, size);
  const int instance = AllocateInstance();
  if (instance <= 0) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.rest.data());
  const size_t total = input.rest.size();
  {
    // Lives in a block of its own so that it is destroyed before the instance it receives for is
    // closed.
    PluginInstance receiver(1, 1, 0, nullptr, instance);
    // Blocks of 1 to 4096 bytes; an odd selector adds a local URL.
    const size_t block = size_t{input.selector} * 16 + 1;
    const char* url = (input.selector & 1) ? "file:///fuzz/received.dgn" : nullptr;
    // Runs once even for an empty input, because a stream of no bytes has to be handled too; the
    // break inside then ends it. Selector 3 sends blocks of 49 bytes together with the URL.
    for (size_t at = 0; at < total || at == 0; at += block) {
      const auto length = static_cast<int32_t>(std::min(block, total - at));
      ReceiveDesignStream(&receiver, static_cast<int32_t>(total), url, static_cast<int32_t>(at), length,
                          bytes + at);
      if (total == 0) break;
    }
  }
  CloseInstance(instance);
}

namespace {
// The browser's side of a request for a URL, which refuses them all, so the plug-in gets no
// further data and has to cope with the failure.
platform::NpError RefuseUrl(platform::Npp, const char*, const char*) { return platform::NPERR_GENERIC_ERROR; }
}  // namespace

void FuzzPluginStreams(const uint8_t* data, size_t size) {
  namespace p = platform;
  // There is no EngineRun here, as the plug-in starts and ends the engine itself, in the way a
  // browser drives it: entry points, initialisation, instance, stream, printing, destruction,
  // shutdown.
  Selected input = Select(data, size);
  p::PluginFunctions functions;
  p::BrowserFunctions browser;
  browser.version = 9;
  browser.geturl = RefuseUrl;
  plugin::GetEntryPoints(&functions);
  if (plugin::InitializePlugin(&browser) != p::NPERR_NO_ERROR) return;
  p::NppRecord npp;
  if (plugin::NPP_New("image/x-dgn", &npp, p::NP_EMBED, 0, nullptr, nullptr, nullptr) == p::NPERR_NO_ERROR) {
    // Blocks of 1 to 2,048 bytes; bit 0 announces the length, the selector's rest picks the end.
    const size_t block = static_cast<size_t>(input.selector >> 1) * 16 + 1;
    std::string bytes(input.rest);
    p::NpStream stream;
    stream.url = "http://127.0.0.1/fuzz.dgn";
    // Zero is how the plug-in interface says that the length is unknown. Selector 7, for example,
    // announces the length, writes blocks of 49 bytes and ends the stream with reason 1.
    stream.end = (input.selector & 1) ? static_cast<uint32_t>(bytes.size()) : 0;
    uint16_t type = p::NP_NORMAL;
    plugin::NPP_NewStream(&npp, "image/x-dgn", &stream, false, &type);
    for (size_t at = 0; at < bytes.size(); at += block) {
      const auto length = static_cast<int32_t>(std::min(block, bytes.size() - at));
      plugin::NPP_Write(&npp, &stream, static_cast<int32_t>(at), length, bytes.data() + at);
    }
    plugin::NPP_DestroyStream(&npp, &stream, static_cast<p::NpReason>(input.selector % 3));
    p::BitmapInfoHeader info;
    info.width = 64;
    // A negative height asks for rows from the top down. The print window below is one less on
    // each side, 63 by 47, and so stays within the page.
    info.height = -48;
    info.bitCount = 32;
    void* bits = nullptr;
    const p::BitmapHandle page = p::CreateDIBSection(p::DcHandle(), &info, p::DIB_RGB_COLORS, &bits);
    const p::DcHandle dc = p::CreateDeviceContext(page, p::DisplayCapabilities());
    p::NpPrint print;
    print.embed_print.window.width = 63;
    print.embed_print.window.height = 47;
    print.embed_print.platform_print = dc.raw();
    plugin::NPP_Print(&npp, &print);
    // After the printing, which draws through the raw context, the context goes first and the page
    // second; the instance is destroyed last.
    p::DeleteDC(dc);
    p::DeleteObject(page);
    plugin::NPP_Destroy(&npp, nullptr);
  }
  plugin::ShutdownPlugin();
}

// A master of one reference attachment element made of the bytes, read by the load pass; every
// reference it makes drawn, read and changed through the iterator, then detached.
void FuzzReferences(const uint8_t* data, size_t size) {
  EngineRun engine;
  if (size < 2) return;
  // Sized as the words that follow plus the two leading ones, the same sum that a reader forms
  // from the second word to find the next element.
  std::vector<uint16_t> words(kDesignHeaderWordsToFollow + 2, 0);
  words[0] = 0x0908;
  words[1] = kDesignHeaderWordsToFollow;
  // Rounds up, so an odd last byte gets a word of its own whose other half stays zero. One byte
  // alone makes one word and is stretched to two below, as an element needs its length word.
  std::vector<uint16_t> element((size - 1 + 1) / 2, 0);
  std::memcpy(element.data(), data + 1, size - 1);
  if (element.size() < 2) element.resize(2);
  // Makes the element an attachment whatever the input began with. When the length is set to fit,
  // an element of 10 words gets 8 in its second word.
  element[0] = 0x0509;
  // Half the inputs keep the length they give, the others the one their words hold.
  if (data[0] & 1) element[1] = static_cast<uint16_t>(std::min<size_t>(element.size() - 2, 0xFFFF));
  words.insert(words.end(), element.begin(), element.end());
  words.push_back(kEndWord);
  const std::string master =
      WorkFile("fuzz", ".dgn", reinterpret_cast<const uint8_t*>(words.data()), words.size() * 2);
  if (master.empty()) return;
  const int instance = AllocateInstance();
  if (instance <= 0) return;
  if (OpenInstance(instance, master.c_str(), kKindDgn2d, -1, kFileModeReadWrite, nullptr) == instance &&
      PrepareActiveDesign(instance) == 0) {
    DrawAndLocate(instance);
    ReferenceFileIterator it(instance);
    const Point3d square[5] = {{0, 0, 0}, {50, 0, 0}, {50, 50, 0}, {0, 50, 0}, {0, 0, 0}};
    std::vector<Point3d> points;
    std::string text;
    // Ends at the first position that cannot be selected. A mask is added and the first one
    // deleted in the same round, so the number of masks stays bounded and both paths run for a
    // reference with none.
    for (int n = 0; it.Select(n) == 0; ++n) {
      it.GetLevels(&text);
      it.GetClipBoundary(&points);
      for (int m = 0; m < it.GetClipMaskCount(); ++m) it.GetClipMask(&points, m);
      it.AddClipMask(square, 5);
      it.DeleteClipMask(0);
      it.SetLevelOnOff(data[0] % 80, 1);
      it.Scale(square[2], 2);
      it.Move(square[0], square[2]);
      // Five points form a closed square; a count of 0 tries the boundary without any.
      it.SetClipBoundary(square, data[0] & 2 ? 5 : 0);
    }
    // Drawn once more with the changed scale, place and clipping, before the references are
    // detached.
    DrawAndLocate(instance);
    FindReferenceIndex(instance, "index=1");
    // Detaches number 1 again and again, since the ones behind it move up. The count is taken from
    // a new iterator each time, and a detachment that fails ends the loop, which could otherwise
    // go on for ever.
    while (ReferenceFileIterator(instance).GetCount() > 0 && DetachReferenceByIndex(1, instance, data[0] & 4) == 0) {
    }
  }
  CloseInstance(instance);
}

namespace {

// Compares whole components between separators of either kind: "/a/../b" and "a\.." climb, while
// "/a..b" does not. The loop also looks at the piece after the last separator, even when it is
// empty.
bool HasClimbingComponent(const std::string& path) {
  size_t at = 0;
  while (at <= path.size()) {
    const size_t end = path.find_first_of("/\\", at);
    if (path.compare(at, end == std::string::npos ? std::string::npos : end - at, "..") == 0) return true;
    if (end == std::string::npos) return false;
    at = end + 1;
  }
  return false;
}

}  // namespace

// The first byte holds three flags; the next three lines are the design's name, the package
// directory and the environment directory. Missing lines stay empty and what follows the third is
// ignored. The function only works on texts, so no engine is needed.
void FuzzRedlineNames(const uint8_t* data, size_t size) {
  if (size < 1) return;
  std::vector<std::string> lines(3);
  size_t line = 0;
  for (size_t i = 1; i < size && line < lines.size(); ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n') {
      ++line;
    } else {
      lines[line].push_back(c);
    }
  }
  RedlineNameSources s;
  s.design_name = lines[0];
  s.package_directory = lines[1];
  s.environment_directory = lines[2];
  s.package_root = lines[2];
  s.temp_directory = "/scratch/tmp/";
  s.from_package = data[0] & 1;
  s.package_mode = (data[0] >> 1) & 1;
  s.same_directory = (data[0] >> 2) & 1;
  s.redline_path = "/opt/marks";
  const RedlineNameChoice choice = ChooseRedlineName(s);
  // An empty name means that no place was chosen, which is a valid answer, and there is nothing
  // more to test.
  if (choice.name.empty()) return;
  const std::string base = RedlineBaseName(s.design_name);
  // Starts with the separator, so the tests below cover the name and the character before it. For
  // the base "plan" this is "/plan.rdl", 9 characters, and "/scratch/tmp/plan.rdl" leaves the
  // folder "/scratch/tmp".
  const std::string file = "/" + base + ".rdl";
  if (base.empty() || base.size() > kRedlineBaseNameChars || base.find_first_of("/\\") != std::string::npos)
    std::abort();
  // The name ends in the base name after a separator of either kind, as a folder may be given
  // with its own closing one.
  if (choice.name.size() < file.size() ||
      choice.name.compare(choice.name.size() - file.size() + 1, file.size() - 1, file, 1) != 0 ||
      (choice.name[choice.name.size() - file.size()] != '/' && choice.name[choice.name.size() - file.size()] != '\\'))
    std::abort();
  // The folder is one of the roots, and whatever a package added below it climbs nowhere.
  const std::string folder = choice.name.substr(0, choice.name.size() - file.size());
  // The temporary root is written without the closing separator it has in the sources, since the
  // folder was cut off before its separator.
  const std::string roots[] = {"/scratch/tmp", s.environment_directory, s.redline_path};
  bool rooted = false;
  for (std::string root : roots) {
    if (root.empty()) continue;
    // A root given with its closing separator names the same folder ("/" the empty prefix).
    while (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    if (folder.compare(0, root.size(), root) != 0) continue;
    // Looks only at what follows the root, because a root given by the environment may itself
    // contain dots that climb; that is the user's choice and not the package's. One fitting root
    // is enough.
    if (!HasClimbingComponent(folder.substr(root.size()))) rooted = true;
  }
  if (!rooted) std::abort();
}

void FuzzLinkageText(const uint8_t* data, size_t size) {
  EngineRun engine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The active linkage belongs to the engine and is emptied here and again at the end, so this
  // input starts from nothing and leaves nothing.
  SetActiveLinkage(nullptr, 0);
  ParseActiveLinkageText(text, 0);
  // Appended until the buffer is full, past which nothing may be written.
  for (int i = 0; i <= kActiveLinkageWords / 4; ++i) ParseActiveLinkageText(text, 1);
  std::array<uint16_t, kActiveLinkageWords> words{};
  int count = 0;
  GetActiveLinkage(words.data(), &count);
  const int linkages = CountActiveLinkages();
  LinkageInfo information;
  // Linkages are numbered from 1. The count comes from the buffer's own words, so the decoder is
  // asked for each one that the counter believes in.
  for (int n = 1; n <= linkages; ++n) DecodeActiveLinkage(n, &information);
  // Works on the local copy, shrinking the words and the count together; the active linkage itself
  // is not touched.
  for (int id : {0, 65, 24721, 31225}) RemoveLinkagesWithId(words.data(), &count, id);
  // The same bytes as the raw words of a linkage.
  std::array<int16_t, kActiveLinkageWords> raw{};
  ParseShortList(text, raw.data(), &count, kActiveLinkageWords);
  // Only the numbers really read are copied, the rest keep the words from above. Negative ones
  // turn into the same bits unsigned: -1 becomes 65535.
  std::copy_n(raw.begin(), count, words.begin());
  SetActiveLinkage(words.data(), count);
  CountActiveLinkages();
  RemoveLinkagesWithId(words.data(), &count, data && size ? data[0] : 0);
  SetActiveLinkage(nullptr, 0);
}

void FuzzSettingsLists(const uint8_t* data, size_t size) {
  EngineRun engine;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string master = WriteRasterMaster();
  if (master.empty()) return;
  int instance = AllocateInstance();
  if (instance <= 0) return;
  if (OpenInstance(instance, master.c_str(), kKindDgn2d, -1, kFileModeReadOnly, nullptr) == instance) {
    // Each text is applied and the resulting state then written back as a list, so the formatters
    // also meet settings that only a strange text could produce. Results of applying are not
    // looked at, as a refused list must leave a state that can be written too.
    ApplyActiveParameterList(instance, text);
    std::string out;
    SetLevelsFromList(instance, text);
    FormatLevelsOnList(instance, out);
    FormatLevelsUsedList(instance, out);
    ApplyDisplayedTypeList(instance, text);
    FormatDisplayedTypeList(instance, out);
    SearchOptions options;
    LinkCriteria link;
    ParseLinkSearchText(text, &options, &link);
  }
  CloseInstance(instance);
}

// Every record of the design drawn, measured, decoded and stroked, alone and as a chain, and
// the design painted, fitted and located in.
void WalkV8Records(int instance, V8File* v8) {
  ViewRecord* view = CurrentView(instance);
  if (!view) return;
  SmallBitmap bitmap;
  // The bitmap's context is lent to the view for the records drawn one by one and taken back
  // before DrawAndLocate, which paints with a bitmap of its own.
  view->Dc = bitmap.dc();
  view->Flags1 |= view_flag::kLevelSymbology | view_flag::kAreaFill;
  v8->ComputeExtents();
  PointList points;
  ElementChain chain;
  int walked = 0;
  ForEachV8Record(v8->Graphics().Data, v8->Graphics().Used, [&](const V8Record& record) {
    // Tells the file which record is meant, so the DecodeElement call without a chain has one to
    // work on. The vertex calls follow in the same round, before the next record takes its place.
    v8->SetFoundRecord(static_cast<int32_t>(record.offset));
    v8->DecodeElement(nullptr);
    points.Clear();
    v8->GetVertices(&points, nullptr);
    v8->AppendVertices(record.Type(), &points, record);
    points.Clear();
    v8->StrokeArc2d(record, 7, &points);
    v8->StrokeArc3d(record, &points);
    // Only records up to 2800 bytes are also tried as a chain. The buffer has two bytes more, for
    // the nesting word in front; make_unique sets them to zero, and the record is copied in behind
    // them.
    if (record.size <= 2800) {
      chain.Buffer.Capacity = static_cast<int32_t>(record.size + 2);
      chain.Buffer.Bytes = std::make_unique<uint8_t[]>(record.size + 2);
      std::memcpy(chain.Buffer.Bytes.get() + 2, record.data, record.size);
      chain.Count = 1;
      chain.V8 = v8;
      SetChainFileKind(chain, v8->Kind());
      v8->DecodeElement(&chain);
      DisplayParams params;
      v8->DrawChain(&chain, &params);
    }
    // The return value says whether to go on: the 2000th record makes it false and ends the walk.
    return ++walked < 2000;
  });
  view->Dc = {};
  DrawAndLocate(instance);
}

// Tries the bytes as a bare compound file, then through the preview and attachment modes, and last
// as an opened design with its levels, views and records. The early returns leave the instance to
// EngineRun.
void FuzzV8Design(const uint8_t* data, size_t size) {
  EngineRun engine;
  // The reader alone, over the bytes in memory.
  if (auto file = platform::CompoundFile::OpenMemory({data, size}, nullptr)) {
    for (const platform::StorageEntry& e : file->Entries()) {
      std::vector<uint8_t> bytes;
      file->ReadStream(e, &bytes);
      uint8_t part[100];
      size_t got = 0;
      // Starts in the middle of the stream and asks for up to 100 bytes, so short streams end
      // within the request and long ones are entered without being read from the start.
      file->ReadStreamAt(e, e.Size / 2, part, sizeof part, &got);
    }
  }
  std::string path = WorkFile("fuzz", ".dgn", data, size);
  if (path.empty()) return;
  { V8File preview(path.c_str(), kV8ModePreview); }
  { V8File package(path.c_str(), kV8ModeAttachments); }
  int slot = AllocateInstance();
  if (slot <= 0) return;
  if (OpenInstance(slot, path.c_str(), kKindV8_2d, 0, kFileModeReadOnly, nullptr) != slot) return;
  InstanceRecord* r = GetInstanceRecord(slot);
  V8File* v8 = r && r->AttachedFiles ? r->AttachedFiles->V8 : nullptr;
  if (!v8) return;
  const int levels = v8->CountLevels();
  V8LevelInfo info;
  // Each level is looked up by its number, switched off and found again by its name. Names may
  // repeat, so the last lookup need not return the same level.
  for (int i = 0; i < levels && i < 400; ++i) {
    const int number = v8->GetLevelNumber(i);
    v8->GetLevel(number, &info);
    v8->SetLevelDisplay(number, 0);
    v8->FindLevelByName(info.Name);
  }
  // Goes one beyond the number of views and starts at 0, so indices outside the list are tried
  // whichever end the counting starts from. The limit of 40 applies to files with long lists.
  for (int view = 0; view <= static_cast<int>(v8->Views().size()) + 1 && view < 40; ++view) v8->SelectView(view);
  v8->GetActiveView();
  WalkV8Records(slot, v8);
}

// Puts the bytes into the graphics stream of an otherwise well-formed design. A changed byte then
// lands in the element records and is not spent on the container, which would refuse most random
// input long before a record is read.
void FuzzV8Records(const uint8_t* data, size_t size) {
  EngineRun engine;
  const Selected in = Select(data, size);
  test::V8DesignContents design;
  design.dimension = in.selector & 1;
  design.graphics = {{"$1", std::string(in.rest)}};
  const std::string bytes = test::WriteV8Design(design);
  std::string path = WorkFile("fuzz", ".dgn", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (path.empty()) return;
  int slot = AllocateInstance();
  if (slot <= 0) return;
  if (OpenInstance(slot, path.c_str(), kKindV8_2d, 0, kFileModeReadOnly, nullptr) != slot) return;
  InstanceRecord* r = GetInstanceRecord(slot);
  V8File* v8 = r && r->AttachedFiles ? r->AttachedFiles->V8 : nullptr;
  if (v8) WalkV8Records(slot, v8);
  CloseInstance(slot);
}

namespace {

// Every typed view a record's kind has, as the drawing's callers will read them.
size_t ViewEveryRecord(const platform::dwgkit::Drawing& d) {
  using namespace platform::dwgkit;
  // Sums something from each result so that the views are really made and read. The number has no
  // meaning of its own.
  size_t seen = 0;
  for (uint32_t i = 0; i < d.records.size(); ++i) {
    const Record& r = d.records[i];
    // The kind decides which typed view is right for the record. Polylines and inserts are given
    // the index as well, since their vertices and attributes are records of their own that have to
    // be found from there.
    RecordView v(d, r);
    std::string_view kind = v.Kind();
    seen += v.Layer().size() + ViewExtendedData(d, r).size();
    if (kind == "LINE") seen += ViewLine(v).end.x != 0;
    else if (kind == "CIRCLE") seen += ViewCircle(v).radius != 0;
    else if (kind == "ARC") seen += ViewArc(v).end_angle != 0;
    else if (kind == "ELLIPSE") seen += ViewEllipse(v).ratio != 0;
    else if (kind == "TEXT" || kind == "ATTRIB" || kind == "ATTDEF") seen += TextToUtf8(d, ViewText(v).text).size();
    else if (kind == "INSERT") seen += ViewInsert(v).block.size() + ViewAttributes(d, i).size();
    else if (kind == "BLOCK") seen += ViewBlock(v).name.size();
    else if (kind == "POLYLINE") seen += ViewPolyline(d, i).vertices.size();
    else if (kind == "VERTEX") seen += ViewVertex(v).flags;
    else if (kind == "LWPOLYLINE") seen += ViewLwPolyline(v).vertices.size();
    else if (kind == "SPLINE") seen += ViewSpline(v).knots.size();
    else if (kind == "MTEXT") seen += ViewMText(v).text.size();
    else if (kind == "DIMENSION") seen += ViewDimension(v).block.size();
    else if (kind == "VIEWPORT") seen += ViewViewport(v).id;
    else if (kind == "MLINE") seen += ViewMLine(v).vertices.size();
    else if (kind == "HATCH") seen += ViewHatch(v).paths.size();
    else if (kind == "IMAGE") seen += ViewImage(v).flags;
    else if (kind == "LAYOUT") seen += ViewLayout(v).name.size();
    else if (kind == "LAYER") seen += ViewLayer(v).name.size();
    else if (kind == "DICTIONARY") seen += ViewDictionary(v).size();
    seen += TextToUtf8(d, kind).size();
  }
  // The two dumps read the whole drawing once more, independently of the typed views.
  return seen + DumpDrawing(d).size() + DumpKinds(d).size();
}

}  // namespace

void FuzzDxf(const uint8_t* data, size_t size) {
  EngineRun engine;
  // The kit calls back into the host set here, so it comes before the first read. It is taken out
  // again in the last line, and the function has no return in between; one added later would have
  // to do the same.
  InstallEngineKitHost();
  platform::dwgkit::Drawing d;
  platform::dwgkit::KitStatus status;
  std::string path = WorkFile("fuzz", ".dxf", data, size);
  if (!path.empty() && platform::dwgkit::ReadDrawingFile(path.c_str(), &d, &status))
    ViewEveryRecord(d);
  if (platform::dwgkit::ReadDxf(data, size, &d, &status)) ViewEveryRecord(d);
  // The same bytes opened as a document: its header, tables, layouts and every entity carried.
  if (!path.empty()) {
    DwgDocument doc(0, path.c_str(), kDwgMaster, kFileModeReadOnly, nullptr);
    // Preparing comes before loading, and the rest is done only when both succeed.
    if (doc.Prepare() == 0 && doc.Load() == 0) {
      doc.BuildLayoutList();
      DwgLayerInfo info;
      for (int i = 0; i < doc.GetLayerCount(); ++i) doc.GetLayer(i, &info);
      // Adds a layer by the same kind of text a user gives, after the layers from the file were
      // read, so the table is changed while the document is in use.
      doc.AddLayerFromDefinition("NAME=fuzz,COLOR=3,OFF");
      doc.SetActiveFont("romans.shx");
      // Drawn through the kit's regenerator: fitted, regenerated at a small size and located.
      if (doc.SetScreenSize(0, 0, 64, 48) == 0 && doc.Fit() == 0) {
        doc.RegenerateInto(doc.output_rect, 0, 0);
        doc.EnableAllLocateTypes();
        doc.LocateInDrawing(32, 24, {}, 0, nullptr);
        doc.ReleasePens();
      }
      for (int space : {0, 1}) {
        doc.entity_space = space;
        if (doc.OpenEntitySpace(0) != 0) continue;
        // Each entity gets a new chain and has its streams released before the next one is loaded,
        // so what one entity attached does not build up over a long list.
        for (uint32_t e : *doc.entity_list) {
          ElementChain chain;
          LoadEntityCarrier(doc, e, &chain);
          ReleaseEntityStreams(doc, &chain);
        }
      }
      // Walked by the Locate scan, each entity decoded and read with what belongs to it.
      for (int space : {0, 1}) {
        doc.SetSpace(space);
        if (doc.InitScan() != 0) continue;
        // One chain serves the whole scan, each entity being read over the one before, and is
        // freed once after the loop.
        ElementChain chain;
        PointList points;
        double range[6];
        while (doc.ScanNext() == 0) {
          doc.GetEntityRange(range);
          // The scan may move between the spaces, and the nodes are read from the space set here,
          // so it follows what the scan is showing: 0 for the model, 1 for the paper.
          doc.entity_space = doc.model_shown ? 0 : 1;
          if (doc.ReadEntityNodesAt(doc.current_handle, &chain) == 0) doc.GetChainPoints(&chain, &points);
        }
        FreeElementChain(&chain);
      }
    }
  }
  platform::dwgkit::InstallKitHost(nullptr);
}

void FuzzDwg(const uint8_t* data, size_t size) {
  {
    // The inner block ends this run before FuzzDxf starts its own, so that the closing and
    // deleting are not nested.
    EngineRun engine;
    platform::dwgkit::Drawing d;
    platform::dwgkit::KitStatus status;
    if (platform::dwgkit::ReadDwg(data, size, &d, &status)) {
      ViewEveryRecord(d);
      // Written from its model alone, every kind encoded from its record (or its bytes as read):
      // what the writer gives reads back.
      std::string out;
      // No original bytes are passed, so the writer has only the model to go by. Reading the
      // result back is the test; its answer is not compared, because a strange drawing need not
      // survive unchanged.
      if (platform::dwgkit::WriteDwg(d, nullptr, 0, &out, &status)) {
        platform::dwgkit::Drawing back;
        platform::dwgkit::ReadDwg(reinterpret_cast<const uint8_t*>(out.data()), out.size(), &back, &status);
      }
      // Written again on its own bytes, the first entity erased so that a chain is mended and the
      // second changed so that it is encoded there.
      if (platform::dwgkit::Block* model = const_cast<platform::dwgkit::Block*>(d.ModelSpace());
          model && !model->entities.empty()) {
        // Marks the record as erased and leaves it in the list, so that the writer has to mend the
        // links around it.
        d.records[model->entities[0]].flags |= platform::dwgkit::kPurged;
        // Changes group 62, the colour in DXF numbering, to 3. It takes a second entity to have
        // one that is changed and not erased.
        if (model->entities.size() > 1) platform::dwgkit::SetRecordInteger(d, model->entities[1], 62, 3);
      }
      // The extents moved, so that the header is written with them.
      if (const platform::dwgkit::HeaderVariable* v = d.FindHeader("$EXTMAX"))
        for (uint32_t i = 0; i < v->count && v->first + i < d.groups.size(); ++i)
          if (d.groups[v->first + i].type == platform::dwgkit::GroupType::kReal) d.groups[v->first + i].real += 1;
      // The original bytes are passed this time, so unchanged records can be taken over from them
      // and only the changes are encoded. The data must be the very bytes that d was read from.
      if (platform::dwgkit::WriteDwg(d, data, size, &out, &status)) {
        platform::dwgkit::Drawing back;
        platform::dwgkit::ReadDwg(reinterpret_cast<const uint8_t*>(out.data()), out.size(), &back, &status);
      }
    }
  }
  // Sends the same bytes on through the file and document route, which opens, draws and scans
  // them.
  FuzzDxf(data, size);
}

void FuzzMacroCompile(const uint8_t* data, size_t size) {
  EngineRun engine;
  // The interpreter belongs to the engine and keeps its symbols and code between inputs, so what
  // an earlier input compiled may still be there.
  MacroInterpreter& m = *Engine().macro.interpreter;
  std::string_view text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 1 << 16));
  while (!text.empty()) {
    // Without a newline find gives the largest number, which is brought down to the size. For "a",
    // newline, "b" the first round removes two characters, the second the last one; the inner
    // limit stops it from removing more than is left.
    const size_t end = std::min(text.find('\n'), text.size());
    m.CompileLine(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  // Every symbol the lines made takes a value through its own kind of place.
  const MacroValue values[] = {MacroValue::Integer(3), MacroValue::String("inside")};
  // One subscript from 0 to 63, taken from the input's size, so it may lie inside an array or
  // beyond its end.
  const MacroValue subscripts[] = {MacroValue::Integer(static_cast<int32_t>(size % 64))};
  for (int s = 1; s < static_cast<int>(m.SymbolTableSize()); ++s) {
    if (m.Symbol(s).link < 0 || m.Symbol(s).internal) continue;
    const char type = m.Symbol(s).type;
    // An upper-case type letter marks an array, which needs the subscript; a plain variable gets
    // an empty list.
    const bool array = type >= 'A' && type <= 'Z';
    // A refused assignment leaves the interpreter stopped, and without this call the symbols after
    // it would not be tried properly.
    m.ClearStop();
    m.Assign(s, array ? std::span<const MacroValue>(subscripts) : std::span<const MacroValue>(),
             std::span<const MacroValue>(values, 1 + size % 2));
  }
  // Carries the variables in both directions between the interpreter and instance 1, after the
  // assignments have given them values to carry.
  m.LoadMacroVariablesFromInstance(1);
  m.StoreMacroVariablesToInstance();
}

void FuzzMacroRun(const uint8_t* data, size_t size) {
  EngineRun engine;
  // Outside content: no statement may reach a file, whatever the input says.
  OutsideContentScope outside;
  // Input can easily contain an endless loop, and the limit of 20,000 steps ends it. It is put
  // back to 0 in the last line, as it applies to the whole engine.
  SetMacroStepLimit(20000);
  MacroInterpreter& m = *Engine().macro.interpreter;
  std::string_view text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 1 << 14));
  // The code area may already hold statements, so the start is noted before compiling, and only
  // the part from here to the new end is linked and run.
  const size_t first = m.CodeEnd();
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    m.CompileLine(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  // When no line produced code the range would be empty and its last index would lie before its
  // first, so linking and running are left out.
  if (m.CodeEnd() > first) {
    // Jumps can lead to lines further down, so linking waits until all the lines are compiled. The
    // errors of lines that failed are then cleared, so that the good ones still run.
    m.LinkCode(first, m.CodeEnd() - 1);
    m.ClearCompileErrors();
    m.Execute(first, m.CodeEnd() - 1);
  }
  // The first line again, as a key-in and as an event statement.
  const std::string line(text.substr(0, std::min(text.find('\n'), text.size())));
  MacroInterpreter::RunKeyin(1, line);
  MacroInterpreter::RunStatement(1, line);
  SetMacroStepLimit(0);
}

void FuzzDimensions(const uint8_t* data, size_t size) {
  EngineRun engine;
  Selected input = Select(data, size);
  static constexpr int kKinds[] = {kKindDgn2d, kKindDgn3d, kKindV8_2d, kKindV8_3d};
  // The V8 kinds are parsed from the raw bytes, the older ones from 16-bit words; both come from
  // the same input, so one input can show how the two differ.
  const int kind = kKinds[input.selector % 4];
  // The words in a buffer of their own: exactly as many as the input holds.
  std::vector<uint16_t> words((input.rest.size() + 1) / 2, 0);
  if (!input.rest.empty()) std::memcpy(words.data(), input.rest.data(), input.rest.size());
  DimensionElement d(0);
  if (kind == kKindV8_2d || kind == kKindV8_3d)
    d.ParseV8(kind, ByteSpan{reinterpret_cast<const uint8_t*>(input.rest.data()), input.rest.size()},
              nullptr);
  else
    d.Parse(kind, words.data(), static_cast<int>(words.size()), nullptr);
  std::string name;
  d.GetKindName(&name);
  // Runs one past the last point, where DecodePoint has to refuse. The text offset comes from the
  // element and may point anywhere, which TextAreaString must bear.
  for (int i = 0; i <= d.pointCount; ++i) {
    DimensionPoint p;
    if (d.DecodePoint(i, &p)) d.TextAreaString(p.textOffset);
  }
  d.TextAreaString(0);
  std::string text = "12.500";
  DimensionElement::TrimZeros(&text, 0, d.leadingZero, d.trailingZeros);
  d.AddSymbolAffixes(&text);
  // Forced on, as few inputs would have it set and the secondary value is not written without it.
  d.dualUnits = 1;
  TextParams placement;
  placement.Width = placement.Height = 6;
  double width = 0;
  d.FormatSecondaryValue(placement, 1000.0 * d.scaleFactor, d.secondaryAccuracy,
                         d.secondaryDecimal, &text, &width);
  d.StoreBody();
  // Measured, then stroked into a small view.
  SmallBitmap bitmap;
  ViewRecord* view = nullptr;
  const int instance = OpenUnitView(bitmap, &view);
  if (!instance) return;
  {
    DimensionElement drawn(instance);
    // Measures first and draws second, parsing anew each time so that the drawing does not start
    // from fields changed by the measuring. The two fields below are set after the parse, which
    // would otherwise overwrite them.
    for (int measure = 1; measure >= 0; --measure) {
      if (kind == kKindV8_2d || kind == kKindV8_3d)
        drawn.ParseV8(kind, ByteSpan{reinterpret_cast<const uint8_t*>(input.rest.data()), input.rest.size()},
                      nullptr);
      else
        drawn.Parse(kind, words.data(), static_cast<int>(words.size()), nullptr);
      drawn.measureOnly = measure;
      drawn.requestedText = input.selector % 3;
      drawn.Draw();
    }
    // The getters, each from the decoded element.
    std::vector<double> values;
    // The lists are reused from getter to getter, so each must set the contents and not rely on an
    // empty one.
    std::vector<Point3d> points;
    drawn.GetWitnessLengths(&values);
    drawn.GetTextOffsets(&values);
    drawn.GetVertices(&points);
    drawn.GetPrimaryAccuracy();
    drawn.GetSecondaryAccuracy();
    drawn.GetWitnessDisplay();
    drawn.ReadTolerance();
    std::string got;
    drawn.GetText(&got, input.selector % 3);
    drawn.GetSecondaryText(&got, 0);
  }
  view->Dc = {};
  CloseInstance(instance);
}

void FuzzCellLibrary(const uint8_t* data, size_t size) {
  EngineRun engine;
  const std::string path = WorkFile("fuzz", ".cel", data, size);
  if (path.empty()) return;
  // Works on the instance the engine has from its start, so no design has to be opened for the
  // library.
  CellLibrary library(kDefaultInstance);
  if (library.Attach(path) != 0) return;
  std::vector<std::string> entries;
  library.FillCellList(&entries);
  // Takes each name from the list and looks it up again. With duplicate names the search may find
  // another cell than the one listed, and a name that is not found is passed over.
  for (int i = 0; i < library.GetCellCount() && i < 64; ++i) {
    std::string name, description;
    if (library.GetCellText(i, &name, &description) != 0) continue;
    int32_t at = -1;
    if (library.FindCell(name.c_str(), &at) != 0 || at < 0) continue;
    library.GetCellIndex(name.c_str());
    ElementChain cell;
    library.ReadCell(at, &cell);
  }
  std::string first;
  // The first cell is removed before a new one is appended, so the append has to find the end of a
  // library whose contents have just moved or been marked.
  if (library.GetCellText(0, &first, nullptr) == 0) library.DeleteCell(first.c_str());
  // A cell made at the end: the walk finds where the library ends before the append.
  if (library.BeginCell("NEW", Point3d{1, 2, 0}, "made") == 0) {
    // A line built from the active attributes becomes the cell's only element. FinishCell is
    // called even if the line could not be built, so a cell once begun is also ended.
    ElementChain line;
    ElementAttributes active;
    GetActiveElementAttributes(GetInstanceRecord(kDefaultInstance), &active);
    if (BuildLine2d(kDefaultInstance, {0, 0, 0}, {100, 50, 0}, BufferWords(AppendChainLink(&line)), active) == 0)
      library.AddToCell(&line);
    library.FinishCell();
  }
  // Attached a second time to read the file as the deletion and the new cell have left it.
  library.Attach(path);
  library.Detach();
}

namespace {

// A 2D or 3D design of its header, the element and the end word.
std::string WriteDesignWith(bool three_d, const std::vector<uint16_t>& element) {
  // The header fills the words before kFirstElementWord, so the element given lands exactly where
  // the engine looks for the first one. The vector is written as it stands; the caller answers for
  // the element's own length.
  std::vector<uint16_t> words(kFirstElementWord, 0);
  words[0] = three_d ? 0x09C8 : 0x0908;
  words[1] = kFirstElementWord - 2;
  words.insert(words.end(), element.begin(), element.end());
  words.push_back(kEndWord);
  return WorkFile("fuzz", ".dgn", reinterpret_cast<const uint8_t*>(words.data()), words.size() * 2);
}

}  // namespace

void FuzzTags(const uint8_t* data, size_t size) {
  EngineRun engine;
  Selected input = Select(data, size);
  const bool three_d = input.selector & 1;
  const int kind = three_d ? kKindDgn3d : kKindDgn2d;
  // At most one element's words, its header word and length made to fit what the input holds.
  std::vector<uint16_t> words(std::min<size_t>((input.rest.size() + 1) / 2, kMaxElementWords), 0);
  // An element needs its first word and its length before either can be set. The copy below takes
  // the smaller of the two sizes, so five bytes fill two and a half of three words and the last
  // half stays zero.
  if (words.size() < 2) return;
  std::memcpy(words.data(), input.rest.data(), std::min(input.rest.size(), words.size() * 2));
  const bool definition = input.selector & 2;
  constexpr int kTagSetLevel = 24;
  // Bit 1 of the selector decides whether the words are a tag set's definition or a tag. A tag
  // keeps its own low six bits, while a definition needs a fixed level to be recognised as one.
  words[0] = static_cast<uint16_t>(definition ? element_type::kApplication << 8 | kTagSetLevel
                                              : element_type::kTag << 8 | (words[0] & 0x3F));
  // The length is made to fit, so the tag parser is tested on its contents and not turned away by
  // the element reader. Twenty words give 18 here.
  words[1] = static_cast<uint16_t>(words.size() - 2);
  {
    TagElement tag(kDefaultInstance);
    if (tag.Parse(kind, {words.data(), static_cast<int>(words.size())}, nullptr) == 0) {
      char value[64];
      tag.GetValueText(value, sizeof value);
      // A buffer of one byte has room only for the closing zero, the smallest size a caller could
      // pass.
      tag.GetValueText(value, 1);
    }
  }
  const std::string path = WriteDesignWith(three_d, words);
  if (path.empty()) return;
  const int instance = AllocateInstance();
  if (instance <= 0) return;
  if (OpenInstance(instance, path.c_str(), kind, -1, kFileModeReadOnly, nullptr) != instance ||
      PrepareActiveDesign(instance) != 0)
    return;
  DrawAndLocate(instance);
  InstanceRecord* r = GetInstanceRecord(instance);
  if (CurrentElement* c = FileCurrentElement(r); c && r->AttachedFiles && r->AttachedFiles->File &&
                                                 c->SetFromFilePosition(r->AttachedFiles->File, kFirstElementWord,
                                                                        r->AttachedFiles) == 0) {
    // Reached only if the element can be bound; a definition is read through the tag getters as
    // well, which have to refuse it.
    char text[64];
    int32_t id = 0;
    c->GetTagTextCount();
    c->ExtractTagText(0, text, sizeof text);
    c->GetAssocId(&id);
    c->TagTextGetAssocId(&id);
  }
  // The table is filled while the design is prepared and exists only if sets were found. It is
  // read by set and tag index, into fields of the size the table itself uses for its texts.
  if (const TagSetTable* table = r && r->Settings ? r->Settings->TagSets.get() : nullptr) {
    char name[kTagSetTextField], prompt[kTagSetTextField], value[kTagSetTextField];
    for (int set = 0; set < table->GetSetCount(); ++set) {
      table->GetSetName(set, name);
      for (int tag = 0; tag < table->GetTagCount(set); ++tag) table->GetTag(set, tag, name, prompt, value);
    }
  }
}

void FuzzOleFrames(const uint8_t* data, size_t size) {
  if (size == 0) return;
  // Three forms of the same bytes: 0 passes them as the frame itself, 1 wraps them as a
  // presentation stream behind 40 zero bytes, and 2 as a native stream behind 4. The last two let
  // changes reach the picture's contents and not just the container.
  const uint8_t how = data[0] % 3;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string frame = rest;
  if (how != 0) {
    test::CompoundFileWriter w;
    if (how == 1) w.AddStream(std::string("\x02") + "OlePres000", std::string(40, '\0') + rest);
    else w.AddStream(std::string("\x01") + "Ole10Native", std::string(4, '\0') + rest);
    // The compound file stands behind 64 filler bytes, so the export has to find its start inside
    // the frame.
    frame = std::string(64, 'h') + w.Write();
  }
  platform::DcHandle dc = platform::CreateCompatibleDC({});
  platform::BitmapHandle bitmap = platform::CreateBitmap(64, 48, 1, 32);
  platform::BitmapHandle old = platform::SelectObject(dc, bitmap);
  const platform::Rect target{2, 3, 60, 45};
  // The bytes are also played directly as a metafile, whatever the form, so the player is tested
  // without depending on the export.
  platform::PlayMetafile(dc, std::span<const uint8_t>(data + 1, size - 1), target);
  platform::dwgkit::DataStream picture;
  if (ExportOleFrameData(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), &picture)) {
    picture.Close();
    std::vector<uint8_t> bytes(picture.Size());
    // Reading starts after the stream is closed and its size is known. The first byte tells the
    // form of the picture; with 0 the rest is played as a metafile, while others are only read.
    if (!bytes.empty() && picture.ReadBytes(bytes.data(), bytes.size()) && bytes[0] == 0)
      platform::PlayMetafile(dc, std::span<const uint8_t>(bytes.data() + 1, bytes.size() - 1), target);
  }
  // Done whether or not the export succeeded, as a failed one may have filled the stream in part.
  picture.Free();
  platform::SelectObject(dc, old);
  platform::DeleteObject(bitmap);
  platform::DeleteDC(dc);
}

void FuzzShapeFont(const uint8_t* data, size_t size) {
  platform::dwgkit::ShapeFile f;
  if (!platform::dwgkit::ReadShapeFile(data, size, &f)) return;
  // The file is passed as the big font as well, so a shape that calls another is resolved within
  // the same file and can come back to itself.
  for (const auto& [number, definition] : f.shapes) platform::dwgkit::StrokeShape(f, number, &f);
  // The file as a text's font (or big font) for a line of its own first bytes read as text.
  namespace kt = platform::dwgkit::kittext;
  // Holds pointers only, so f must outlast the drawing below. Only one of the two places is
  // filled, and the other stays without a font.
  kt::StyleFonts fonts;
  (f.kind == platform::dwgkit::ShapeFile::kBigfont ? fonts.big : fonts.shx) = &f;
  const std::string_view text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64));
  // The first 64 bytes serve as the text, so a file brings its own characters. The big font
  // decides whether two bytes are read as one code, and it is null for an ordinary shape file.
  const std::vector<int> codes = kt::TextCodes(text, {"ANSI_932", false, fonts.big});
  kt::LettersWidth(codes, fonts);
  // The strokes are thrown away; what counts is that the letters can be walked to the end with the
  // same codes that were measured before.
  kt::DrawLetters(codes, fonts, [](const std::vector<std::pair<double, double>>&) {});
  f.Find("A");
}

}  // namespace krt::fuzz
