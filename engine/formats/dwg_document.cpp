/*
 * Connects a drawing read by the drawing kit with an engine instance, so that layers, units, view,
 * layouts and located entities of the drawing appear as engine settings and elements. Construction
 * enters the document in the instance's file records; Prepare starts the kit, registers the
 * callbacks and reads the file; Load then goes through Open and copies header values into the
 * settings and the view. A reference skips Prepare, and its Load does the reading itself. The
 * state behind Kit() is shared by the documents, so the current document and the screen and view
 * sizes there belong to whichever document set them last. Code that walks entities relies on the
 * type codes taken at each read.
 */
#include "engine/formats/dwg_document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "engine/attachments/v8_attachments.h"
#include "engine/core/attached_files.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/locate_hit.h"
#include "engine/core/result_codes.h"
#include "engine/display/view_record.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "engine/formats/kit_host_services.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/dialog_requests.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_errors.h"
#include "platform/dwgkit/kit_host.h"
#include "platform/dwgkit/regenerator.h"

namespace krt {

namespace dk = platform::dwgkit;

namespace {

KitServicesState& Kit() { return Engine().core.kit; }

constexpr uint32_t kListBoxAddString = 0x0180;
constexpr int kMaxName = 259;

// The size of the current view's window in pixels; the view's own pixel size without a window.
void WindowSize(int instance, int* width, int* height) {
  *width = *height = 0;
  // Both sizes are zero by now, so an instance without a current view reports 0 by 0 and callers
  // must not divide by the width untested.
  ViewRecord* v = builder::CurrentView(instance);
  if (!v) return;
  platform::Rect r;
  if (v->Window && platform::GetClientRect(v->Window, &r)) {
    *width = r.right - r.left;
    *height = r.bottom - r.top;
  } else {
    *width = v->PixelRect[2] - v->PixelRect[0];
    *height = v->PixelRect[3] - v->PixelRect[1];
  }
}

// The lengths are compared first because a string_view need not end in a zero byte: the comparison
// then stays within both texts, and "Model" does not match "Model2".
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The view block of the drawing's active viewport: its middle, height and aspect, view
// direction and target. A drawing without one has a negative width.
DwgViewBlock ActiveViewport(const dk::Drawing& d) {
  DwgViewBlock v;
  const dk::Table* t = d.FindTable("VPORT");
  if (!t) return v;
  for (uint32_t r : t->entries) {
    dk::RecordView e(d, d.records[r]);
    // The first entry with this name wins; a tiled screen can store several under it.
    if (!EqualNoCase(e.Text(2), "*ACTIVE")) continue;
    v.centre = {e.Real(12), e.Real(22), 0};
    v.height = e.Real(40, 0);
    // The table stores the height and the ratio of width to height, so the width is derived:
    // height 10 with ratio 1.5 gives 15. A missing ratio counts as 1.
    v.width = v.height * e.Real(41, 1);
    if (e.Find(16)) {
      dk::Point3 dir = e.Point(16);
      // A zero vector gives no direction to look along, so the default direction is kept in that
      // case.
      if (dir.x != 0 || dir.y != 0 || dir.z != 0) v.direction = {dir.x, dir.y, dir.z};
    }
    if (e.Find(17)) v.target = {e.Real(17), e.Real(27), e.Real(37)};
    // A height of zero or less is turned into the same negative mark as a missing viewport, so
    // Load has a single test for both.
    if (v.height <= 0) v.width = v.height = -1;
    return v;
  }
  return v;
}

}  // namespace

// ---- Construction and the kit's start ---------------------------------------------------------

DwgDocument::DwgDocument(int index, const char* name, int mode, int access_mode,
                         AttachedFileNode* file_node)
    : instance(index),
      open_mode(mode),
      attributes_(std::make_unique<ElementAttributes>()),
      attribute_texts_(std::make_unique<DwgAttributeTexts>()) {
  // A null name becomes an empty string, and a longer one is cut to 259 bytes.
  file_name = name ? std::string(name).substr(0, kMaxName) : std::string();
  instance_record = GetInstanceRecord(index);
  Kit().reference_drawing = 0;
  // The role decides later whether Load may write the active settings of the instance and whether
  // it reads the drawing itself.
  is_reference = mode == kDwgReference ? 1 : 0;
  node = file_node;
  InitPalette();
  std::fill(locate_flags.begin(), locate_flags.end(), 0);
  if (ViewRecord* v = builder::CurrentView(index)) {
    v->Rotation.at(0, 0) = v->Rotation.at(1, 1) = v->Rotation.at(2, 2) = 1.0;
  }
  char path[kMaxPath];
  std::snprintf(path, sizeof path, "%s", file_name.c_str());
  FileBlock* record = nullptr;
  // Results up to kOpenNew count as success. On any other result file_block is not set here, which
  // is why Open and the destructor test it before use.
  if (OpenFileAndGetRecord(index, path, access_mode, 0, 1, &record) <= kOpenNew && record) {
    const AttachedFileNode* master = instance_record ? instance_record->AttachedFiles : nullptr;
    // The access follows the first attached file of the instance, not the access_mode argument:
    // the record is writable only where that file was opened for reading and writing.
    record->Access = static_cast<int16_t>(master && master->OpenMode == kFileModeReadWrite
                                              ? kFileModeReadWrite
                                              : kFileModeReadOnly);
    // The record points back to this document without owning it; the destructor takes the pointer
    // out again.
    record->Dwg = this;
    // All reading goes through the kit, which opens the file itself: the record keeps no
    // descriptor of its own (a package stream stays with its store).
    if (record->Handle != 0 && record->Handle != kInvalidHandle &&
        record->Handle != kNullDeviceHandle && !IsStreamHandle(record->Handle))
      CloseFileHandle(record->Handle);
    record->Handle = kNullDeviceHandle;
    record->Kind = kKindDwg;
    file_block = record;
  }
  node = file_node;
}

DwgDocument::~DwgDocument() {
  // Saving a changed drawing on close belongs to the drawing writer; nothing is written here.
  if (Kit().current_document == this) Kit().current_document = nullptr;
  // The record is cleared only while it still names this document, so a document that has since
  // taken the record over keeps its entry.
  if (file_block && file_block->Dwg == this) file_block->Dwg = nullptr;
  FreeElementChain(&scratch);
  drawing.reset();
  loaded = 0;
}

void StartDwgKit() {
  KitServicesState& k = Kit();
  // The mark is set before the work starts, so the kit is started from here once and a failed
  // start is not tried again for the next drawing.
  if (k.first_prepare_done) return;
  k.first_prepare_done = 1;
  // The engine's host table carries the critical-error handler and the initialisation-data
  // readers that serve the module's "ADATA" resource.
  InstallEngineKitHost();
  ++k.kit_starts;
  if (!dk::StartKit()) {
    ShowKitError("ad init failed");
    std::string why = "error is: " + dk::KitErrorText(dk::KitLastError());
    ShowKitError(why.c_str());
  }
  k.kit_started = 1;
}

void RegisterDwgCallbacks() {
  KitServicesState& k = Kit();
  // The callbacks serve all documents and find theirs through shared state, so one registration is
  // enough and later calls do nothing.
  if (k.callbacks_registered) return;
  ++k.callback_registrations;
  DwgDocument::ResetColourMap();
  InstallDwgDrawingCallbacks();
  k.callbacks_registered = 1;
  dk::SetTextStyleNotification(KitTextStyleNotification);
}

DwgDocument* CurrentDwgDocument() { return Kit().current_document; }

// ---- Open and load -----------------------------------------------------------------------------

int DwgDocument::OpenDrawing() {
  // The file is read into a separate object, which replaces the old drawing only after success. On
  // failure the old drawing is dropped too, so afterwards the member is either the file as just
  // read or null.
  auto d = std::make_unique<dk::Drawing>();
  dk::KitStatus status;
  if (!dk::ReadDrawingFile(file_name.c_str(), d.get(), &status)) {
    // The reason is kept as the kit's last error because Open, which may run later, fetches its
    // message text from there.
    dk::SetKitLastError(status);
    drawing.reset();
    return kDwgCannotOpen;
  }
  drawing = std::move(d);
  layer_names_entries_ = SIZE_MAX;
  KeepDrawingCodes();
  return 0;
}

void DwgDocument::KeepDrawingCodes() {
  // Entity classes such as LWPOLYLINE have no fixed number; each drawing assigns its own. The
  // codes are looked up by name after every read, as image, layout and polyline tests compare
  // record types with them.
  version = static_cast<int16_t>(drawing->version);
  polyline_type = drawing->TypeCode("LWPOLYLINE");
  hatch_type = drawing->TypeCode("HATCH");
  image_type = drawing->TypeCode("IMAGE");
  layout_type = drawing->TypeCode("LAYOUT");
}

int DwgDocument::Prepare() {
  SetCurrentDwgInstance(instance);
  // Instance and current document are set ahead of the early return, so calling this again for a
  // prepared document still switches the shared state to it.
  Kit().current_document = this;
  if (prepared_) return 0;
  // Set before the steps that can fail, so the file is read from here at most once.
  prepared_ = 1;
  char path[kMaxPath];
  std::snprintf(path, sizeof path, "%s", file_name.c_str());
  const AttachedFileNode* master = instance_record ? instance_record->AttachedFiles : nullptr;
  if (OpenFileByName(instance, path, master ? master->OpenMode : kFileModeReadOnly, 0, 1) > kOpenNew)
    return kDwgFileNotInList;
  StartDwgKit();
  RegisterDwgCallbacks();
  if (OpenDrawing() != 0) return kDwgCannotOpen;
  // Must follow OpenDrawing, since it needs both the drawing and the image type code of that
  // drawing.
  AttachRasterImages();
  return 0;
}

int DwgDocument::Reopen() {
  if (OpenDrawing() != 0) return kDwgCannotOpen;
  // The test before the question mark covers both conditions: model space is shown if $TILEMODE is
  // 1 or missing, and for versions before R12 whatever the header says. A newer drawing with
  // $TILEMODE 0 shows paper space.
  model_shown = dk::HeaderInteger(*drawing, "$TILEMODE", 1) == 1 || version < dk::kVersionR12 ? 1 : 0;
  int layer = FindLayerByName(dk::HeaderText(*drawing, "$CLAYER", "0").c_str());
  // A layer name that is not in the table falls back to layer 0. View, units and the loaded mark
  // stay as they were, since only the drawing is read anew.
  current_layer = layer < 0 ? 0 : layer;
  opened_for_writing = 1;
  return 0;
}

int DwgDocument::Open(const char* path) {
  if (file_block && path) std::snprintf(file_block->Name, sizeof file_block->Name, "%s", path);
  int w = 0, h = 0;
  WindowSize(instance, &w, &h);
  KitServicesState& k = Kit();
  k.screen_width = static_cast<int16_t>(w);
  k.screen_height = static_cast<int16_t>(h);
  // The output rectangle names the last pixel, the window rectangle the size: a window of 800 by
  // 600 gives 0, 0, 799, 599 here and 0, 0, 800, 600 below. Load later replaces the output
  // rectangle with the full size.
  k.output_rect = output_rect = {0, 0, w - 1, h - 1};
  window_rect = {0, 0, w, h};
  kit_view_created = 1;
  // The missing drawing is reported here rather than where reading failed, so a reference whose
  // read failed inside Load gives the user the same two messages.
  if (!drawing) {
    char text[kMaxPath + 32];
    std::snprintf(text, sizeof text, "Error opening file %s", path ? path : "");
    ShowKitError(text);
    const dk::KitStatus& s = dk::KitLastError();
    std::string why = "error is " + std::to_string(s.error) + ": " + dk::KitErrorText(s);
    ShowKitError(why.c_str());
    return kDwgCannotOpen;
  }
  version = static_cast<int16_t>(drawing->version);
  k.view_width = view.width;
  k.view_height = view.height;
  FileSettings* s = instance_record ? instance_record->Settings : nullptr;
  // The settings belong to the instance, which a reference shares with its master, so a reference
  // must not overwrite the active text size and scales.
  if (!is_reference && s) {
    // The kit's default TEXT entity takes the drawing's text size.
    double text = dk::HeaderReal(*drawing, "$TEXTSIZE", 2.5);
    s->ActiveHeight = s->ActiveWidth = text;
    // The spacing is a third of the text height: 2.5 gives about 0.83.
    s->DwgLineSpacing = text / 3;
    s->ActiveXScale = s->ActiveYScale = s->ActiveZScale = 1.0;
    s->DwgSecondScales = {1.0, 1.0, 1.0, 0.0};
    // One drawing unit is one unit of resolution.
    s->SubUnitsPerMaster = s->UorsPerSubUnit = 1.0;
  }
  HostSettingsChanged(instance);
  return 0;
}

int DwgDocument::Load() {
  if (loaded) return kDwgAlreadyLoaded;
  // A reference is not prepared as a master is: its drawing is read when it is first shown.
  if (!drawing && is_reference) {
    SetCurrentDwgInstance(instance);
    StartDwgKit();
    RegisterDwgCallbacks();
    // The result can be ignored because Open checks for the drawing and returns the error.
    OpenDrawing();
  }
  if (int rc = Open(file_name.c_str()); rc != 0) return rc;
  // Open has returned 0, which it does only with a drawing present, so the pointer can be followed
  // without a further test.
  const dk::Drawing& d = *drawing;
  model_shown = dk::HeaderInteger(d, "$TILEMODE", 1) == 1 || version < dk::kVersionR12 ? 1 : 0;
  int layer = FindLayerByName(dk::HeaderText(d, "$CLAYER", "0").c_str());
  current_layer = layer < 0 ? 0 : layer;
  current_colour = static_cast<int32_t>(dk::HeaderInteger(d, "$CECOLOR", 256));
  current_weight = LineWeightToDgnWeight(static_cast<int>(dk::HeaderInteger(d, "$CELWEIGHT", -1)));
  FileSettings* s = instance_record ? instance_record->Settings : nullptr;
  ViewRecord* v = builder::CurrentView(instance);
  if (!is_reference && s) {
    s->ActiveLevel = current_layer;
    s->ActiveColor = current_colour;
    s->ActiveWeight = current_weight;
    if (v) v->ReplayZoomX = v->ReplayZoomY = 1.0;
    // In drawing colour numbers 0 means by block and 256 by layer. A plain colour such as 7 leaves
    // both marks at 0.
    s->DwgColorByBlock = current_colour == 0 ? 1 : 0;
    s->DwgColorByLayer = current_colour == 256 ? 1 : 0;
  }
  if (s) {
    // The second value in these calls applies when the header lacks the variable; a drawing
    // without $LUNITS thus gets mode 2 with 4 places.
    s->LinearUnitsMode = static_cast<int32_t>(dk::HeaderInteger(d, "$LUNITS", 2));
    s->LinearUnitsPrecision = static_cast<int32_t>(dk::HeaderInteger(d, "$LUPREC", 4));
    s->DwgAngularUnitsMode = static_cast<int32_t>(dk::HeaderInteger(d, "$AUNITS", 0));
    s->DwgAngularUnitsPrecision = static_cast<int32_t>(dk::HeaderInteger(d, "$AUPREC", 0));
    s->DwgAngleDirection = static_cast<int32_t>(dk::HeaderInteger(d, "$ANGDIR", 0));
    s->LinearUnitsZeroSuppression = static_cast<int32_t>(dk::HeaderInteger(d, "$DIMZIN", 0));
    s->LinearUnitsUnitMode = static_cast<int32_t>(dk::HeaderInteger(d, "$UNITMODE", 0));
    s->ActiveAxisStartAngle = 0;
    s->ActiveAxisIncrementAngle = 90;
    s->ActiveStreamDelta = 1.0;
    s->StreamSettings = {2.0, 0, 0};
  }
  // The two flags run opposite ways: model_shown 1 becomes space 0 for the model, and 0 becomes
  // space 1 for paper.
  entity_space = 1 - model_shown;
  KitServicesState& k = Kit();
  view = ActiveViewport(d);
  // Without a usable active viewport the view takes the window's pixel size, one unit per pixel.
  if (view.width < 0) {
    view.width = k.screen_width;
    view.height = k.screen_height;
  }
  k.view_width = view.width;
  k.view_height = view.height;
  loaded = 1;
  k.output_rect = output_rect = {0, 0, k.screen_width, k.screen_height};
  // The sizes stored in the drawing are kept before the fit to the window below changes them, so
  // these lines must stay ahead of it.
  initial_view_width = initial_width_copy = view.width;
  initial_view_height = view.height;
  kit_extents = {view.width, view.height};
  // The window's aspect: the view grows in one direction, never shrinks.
  if (k.screen_width > 0 && view.width > 0) {
    // For a window of 800 by 600 the ratio is 0.75. A view 10 by 10 is too tall for it and widens
    // to 13.33; a view 20 by 10 is too flat and grows to a height of 15. The guard above keeps a
    // missing window or an empty view from causing a division by zero.
    double a = static_cast<double>(k.screen_height) / k.screen_width;
    if (view.height / view.width >= a) view.width = view.height / a;
    else view.height = view.width * a;
  }
  k.view_width = view.width;
  k.view_height = view.height;
  if (!is_reference && s) {
    if (s->DwgColorByLayer) {
      DwgLayerInfo info;
      // The active colour held the marker 256 until now and gets the layer's real colour. The sign
      // is dropped because a layer that is switched off stores its colour as a negative number.
      if (GetLayer(current_layer, &info) == 0) s->ActiveColor = std::abs(info.colour);
    }
    if (v && dk::HeaderInteger(d, "$LWDISPLAY", 0) != 0) v->Flags1 |= 8;
    InitPalette();
  }
  HostSettingsChanged(instance);
  return 0;
}

int DwgDocument::AttachRasterImages() {
  if (!drawing) return kDwgNoSpaceBlock;
  const dk::Drawing& d = *drawing;
  // Only entities placed directly in model space are visited; images in paper space or inside
  // other blocks are not attached here.
  const dk::Block* model = d.FindBlock("*MODEL_SPACE");
  if (!model) return kDwgNoSpaceBlock;
  for (uint32_t e : model->entities) {
    const dk::Record& r = d.records[e];
    if (r.type != image_type) continue;
    dk::ImageFields image = dk::ViewImage(dk::RecordView(d, r));
    // The entity holds just a handle; file name and size are in the definition record it points
    // to. An entity whose definition is absent is passed over and the others still get attached.
    uint32_t def = dk::FindRecordByHandle(d, image.definition);
    if (def == UINT32_MAX) continue;
    dk::RecordView v(d, d.records[def]);
    std::string name(v.Text(1).substr(0, 511));
    if (name.empty()) continue;
    AttachRasterImage(instance, name.c_str(), "", "", Point3d{}, v.Real(10), v.Real(20));
  }
  return 0;
}

int DwgDocument::LoadOverlay(DwgDocument* o) {
  // A null argument detaches the overlay, as the pointer is stored before the test.
  overlay = o;
  if (!o) return 0;
  o->Load();
  // The view is copied after Load because Load fills it from the overlay's own viewport; in the
  // other order the two drawings would not line up.
  o->view = view;
  o->parent = this;
  return 0;
}

void DwgDocument::SetReferenceAttachment(ReferenceAttachment* attachment) {
  // Must be called before Load to have effect there, as Load decides by this flag which settings
  // it may write.
  is_reference = 1;
  reference = attachment;
}

// ---- Layouts -----------------------------------------------------------------------------------

int DwgDocument::BuildLayoutList() {
  layouts.clear();
  // The selection index refers to the old list and is dropped with it, so every rebuild needs a
  // new SelectLayout; layout_handle keeps its value.
  layout_index = -1;
  if (!drawing) return 0;
  const dk::Drawing& d = *drawing;
  // Versions after R14 are accepted in either file form, those between R12 and R14 only from a DWG
  // file. Anything else leaves the list empty.
  if (!(version > dk::kVersionR14 || (version > dk::kVersionR12 && d.kind == dk::kKindDwg))) return 0;
  // Entry 0 is reserved for the model layout, so paper layouts start at index 1 wherever the
  // model's record comes in the file.
  std::vector<DwgLayout> list(1);
  int count = 0;
  for (const dk::Section& section : d.sections)
    for (uint32_t r : section.records) {
      const dk::Record& rec = d.records[r];
      if (rec.type != layout_type) continue;
      dk::LayoutFields f = dk::ViewLayout(dk::RecordView(d, rec));
      uint32_t block_record = dk::FindRecordByHandle(d, f.block_record);
      if (block_record == UINT32_MAX) continue;
      std::string_view block_name = dk::RecordView(d, d.records[block_record]).Text(2);
      const dk::Block* block = d.FindBlock(block_name);
      DwgLayout layout{f.name, f.block_record,
                       block ? static_cast<uint32_t>(block - d.blocks.data()) : UINT32_MAX};
      if (EqualNoCase(f.name, "Model")) {
        list[0] = layout;
        continue;
      }
      bool has_viewport = false;
      if (block)
        for (uint32_t e : block->entities) has_viewport |= d.records[e].type == dk::kTypeViewport;
      // A paper layout whose block holds no viewport entity is left out of the list.
      if (!has_viewport) continue;
      ++count;
      list.push_back(layout);
    }
  // With no paper layout the list stays empty, even if the model layout was found. Otherwise the
  // result counts the model too: two paper layouts return 3, with valid indices 0 to 2.
  if (count == 0) return 0;
  layouts = std::move(list);
  return count + 1;
}

int DwgDocument::GetLayoutName(int index, char* text, int size) const {
  // The index is checked before the buffer, so a caller can pass a null text to test an index.
  // DwgLayoutNames depends on the non-zero result to end its loop.
  if (index < 0 || index >= static_cast<int>(layouts.size())) return kDwgBadLayoutIndex;
  if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", layouts[index].name.c_str());
  return 0;
}

int DwgDocument::SelectLayout(int index) {
  // The index refers to the list of the last BuildLayoutList; before that call the list is empty
  // and every index is refused.
  if (index < 0 || index >= static_cast<int>(layouts.size())) return kDwgBadLayoutIndex;
  layout_handle = layouts[index].block_record;
  layout_index = index;
  // The kit's view is made anew for the layout's block; the picture recorded for the old one
  // no longer holds.
  kit_view_created = 1;
  if (ViewRecord* v = builder::CurrentView(instance)) v->ClearDisplayList();
  return 0;
}

// Gives null unless the instance's master file is itself a drawing, so callers can use it as the
// test for that.
DwgDocument* MasterDrawing(int index) {
  InstanceRecord* r = GetInstanceRecord(index);
  AttachedFileNode* master = r ? r->AttachedFiles : nullptr;
  return r && r->MasterKind == kKindDwg && master ? master->Dwg : nullptr;
}

int RunDwgDialogAction(int action, int index) {
  DwgDocument* d = MasterDrawing(index);
  // The dialog's action number is used directly as layout index. An instance whose master is no
  // drawing returns 0, as if the action had succeeded.
  return d ? d->SelectLayout(action) : 0;
}

int DwgDocument::FillBlockList(platform::Window dialog, int control) const {
  if (!drawing) return 0;
  platform::Window list = platform::GetDlgItem(dialog, control);
  for (const dk::Block& b : drawing->blocks) {
    // A leading '*' marks the model and paper space blocks and unnamed blocks made by programs,
    // which users do not place by name.
    if (b.name.empty() || b.name[0] == '*') continue;
    // Older writers spell the two space blocks with a '$'; they are no blocks to place.
    if (::strcasecmp(b.name.c_str(), "$MODEL_SPACE") == 0 || ::strcasecmp(b.name.c_str(), "$PAPER_SPACE") == 0) continue;
    // Any flag excludes the block, and that covers external references as well as blocks with
    // attribute definitions.
    if (b.begin != UINT32_MAX && dk::ViewBlock(dk::RecordView(*drawing, drawing->records[b.begin])).flags != 0)
      continue;
    platform::SendMessage(list, kListBoxAddString, 0, reinterpret_cast<platform::LPARAM>(b.name.c_str()));
  }
  return 0;
}

// ---- Entity space, locate and streams ----------------------------------------------------------

int DwgDocument::OpenEntitySpace(int wanted) {
  bool paper;
  // With -1 the space now shown is chosen and remembered; any other value reads the space already
  // held in entity_space.
  if (wanted == -1) {
    paper = !model_shown;
    entity_space = paper ? 1 : 0;
  } else {
    paper = entity_space != 0;
  }
  // Cleared first, so a failed call leaves no list from an earlier space behind.
  entity_list = nullptr;
  if (!drawing) return kDwgNoSpaceBlock;
  const dk::Block* b = drawing->FindBlock(paper ? "*PAPER_SPACE" : "*MODEL_SPACE");
  if (!b) return kDwgNoSpaceBlock;
  space_block = b->begin != UINT32_MAX ? drawing->records[b->begin].handle : 0;
  // The list is borrowed from the drawing, not copied, so it must be opened again once OpenDrawing
  // has replaced the drawing.
  entity_list = &b->entities;
  entity_list_position = 0;
  return 0;
}

int DwgDocument::LocateInDrawing(int x, int y, const Point3d& point, double tolerance,
                                 AttachedFileNode* drawn) {
  Kit().current_document = this;
  locate_point = {x, y};
  found = 0;
  hit_count = 0;
  FileSettings* s = instance_record ? instance_record->Settings : nullptr;
  if (s) {
    // A pass of 0 starts a new search and forgets the last hit. Each call then asks for one hit
    // further: 1 on the first call, 2 on the second, so repeated calls step through entities lying
    // on top of each other.
    if (s->DwgLocate.pass == 0) previous_hit_handle = 0;
    wanted_hit = ++s->DwgLocate.pass;
  }
  if (!drawing) return kDwgNoDrawingToLocate;
  if (!loaded && Load() != 0) return kDwgNoDrawingToLocate;
  // The hits come from regenerating the drawing through the callbacks in locate mode.
  const int32_t kept = draw_mode;
  // The mode is switched only around the regeneration and put back before any return, so the next
  // normal display does not run in locate mode.
  draw_mode = kDwgDrawLocate;
  RegenerateInto(output_rect, model_shown ? dk::kRegenModel : dk::kRegenPaper, 0);
  draw_mode = kept;
  if (!found) return -1;
  // The hit read back by its handle becomes the locate result and the file's current element.
  OpenEntitySpace(entity_space);
  // This has to come before the point list and the type lookup, which work on the entity that was
  // read last.
  if (SetCurrentFromHandle(found_handle) != 0) return -1;
  if (LocatedElementRef* located_entity = LocateEntity(found_handle, drawn)) {
    LocatedElementRef& located = *located_entity;
    located.HitPoint[0] = point.x, located.HitPoint[1] = point.y, located.HitPoint[2] = point.z;
    PointList list;
    GetEntityPointList(&list);
    int hits = 0;
    NearestPointOnElement(instance_record, &located, &list, GetElementTypeOfEntity(entity_type), point,
                          std::trunc(tolerance), &hits, located.Node);
  }
  previous_hit_handle = found_handle;
  return 0;
}

platform::dwgkit::DataStream* DwgDocument::Stream(int32_t id) {
  // Stream numbers start at 1, so number 1 is slot 0. Zero, negative and too large numbers give
  // null, and so does the number of a freed stream.
  if (id <= 0 || id > static_cast<int32_t>(streams_.size())) return nullptr;
  return streams_[static_cast<size_t>(id - 1)].get();
}

int32_t DwgDocument::NewStream() {
  // The first free slot is used again: after freeing 2 out of 3 streams numbered 1 to 3, the next
  // new one is 2. A number kept after FreeStream may therefore come to mean another stream.
  for (size_t i = 0; i < streams_.size(); ++i)
    if (!streams_[i]) {
      streams_[i] = std::make_unique<dk::DataStream>();
      return static_cast<int32_t>(i + 1);
    }
  streams_.push_back(std::make_unique<dk::DataStream>());
  return static_cast<int32_t>(streams_.size());
}

void DwgDocument::FreeStream(int32_t id) {
  if (dk::DataStream* s = Stream(id)) {
    s->Free();
    // The slot is emptied but not removed from the list, since removing it would shift the numbers
    // of the later streams.
    streams_[static_cast<size_t>(id - 1)].reset();
  }
}

// ---- Type codes and locate flags ---------------------------------------------------------------

int DwgDocument::GetElementTypeOfEntity(int code) const {
  // The results are the engine's element type numbers; 0 means that the entity has no counterpart.
  switch (code) {
    case dk::kTypeLine: return 3;
    case dk::kTypeCircle: case dk::kTypeEllipse: return 15;
    case dk::kTypeSpline: return 11;
    case dk::kTypeText: return 17;
    case dk::kTypeArc: return 16;
    case dk::kTypePolyline: return 4;
    case dk::kTypeMText: return 7;
    default:
      // The light polyline's number differs between drawings, so it is compared with the code
      // looked up at reading. The test for a positive polyline_type keeps code 0 from matching in
      // a drawing without that class.
      if ((code == 0 || code == 18 || code >= dk::kFirstDrawingType) && polyline_type > 0 &&
          code == polyline_type)
        return decoded_closed ? 6 : 4;
      return 0;
  }
}

void DwgDocument::EnableLocateType(int dgn_type) {
  // Flags are only switched on here, so calls for several types add up.
  auto on = [this](int i) { locate_flags[static_cast<size_t>(i)] = 1; };
  switch (dgn_type) {
    case 3: on(dk::kTypeLine), on(21); break;
    // A light polyline can be open or closed, so its flag is switched on for both type 4 and type
    // 6.
    case 4: on(dk::kTypePolyline), on(kDwgLwPolylineFlag); break;
    case 6: on(kDwgLwPolylineFlag); break;
    case 15: on(dk::kTypeCircle), on(dk::kTypeEllipse); break;
    case 16: on(dk::kTypeArc); break;
    default: break;
  }
}

// ---- The services other subsystems call --------------------------------------------------------

DwgDocument* CreateDwgDocument(int index, const char* name, int mode, AttachedFileNode* file_node) {
  // A document without a file node counts as a master. The constructor's mode is this role, while
  // the mode passed in here becomes its access mode. The caller owns the result and gives it back
  // through FreeDwgDocument.
  int role = file_node && !file_node->IsMaster ? kDwgReference : kDwgMaster;
  return new DwgDocument(index, name, role, mode, file_node);
}
// The kit holds no view or file of its own between calls: closing keeps the document whole.
// A drawing opened for editing and changed is saved as it closes (DwgDocument::Save decides).
void CloseDwgDocument(DwgDocument* document) {
  if (document) document->Save();
}
void FreeDwgDocument(DwgDocument* document) { delete document; }
// The display loads a drawing each time it shows it; until the drawing's display is there, the
// first preparation loads it, so its header, tables and units are in force once it is open.
int PrepareDwgDocument(DwgDocument* document) {
  if (!document) return kDwgCannotOpen;
  int rc = document->Prepare();
  // The result of Load is not passed on: the return value tells only whether preparation
  // succeeded, and the loaded member whether the settings were taken over.
  if (rc == 0 && document->drawing && !document->loaded) document->Load();
  return rc;
}
int DwgGetElementTypeOfEntity(DwgDocument* document, int kind) {
  return document ? document->GetElementTypeOfEntity(kind) : 0;
}

void ShutdownDwgKit() {
  KitServicesState& k = Kit();
  // Makes a second call, or one without a started kit, do nothing.
  if (!k.kit_started) return;
  dk::StopKit();
  dk::SetTextStyleNotification(nullptr);
  dk::InstallKitHost(nullptr);
  k.kit_started = 0;
}

std::vector<std::string> DwgLayoutNames(int instance) {
  std::vector<std::string> names;
  if (DwgDocument* doc = MasterDrawing(instance)) {
    // The list is rebuilt on each request, which also resets the selected layout index of the
    // document.
    doc->BuildLayoutList();
    char name[256];
    // The loop ends at the first index GetLayoutName refuses. Names longer than 255 bytes are cut
    // by the buffer.
    for (int i = 0; doc->GetLayoutName(i, name, sizeof name) == 0; ++i) names.emplace_back(name);
  }
  // Every drawing has its model space, also one whose layouts were not listed.
  if (names.empty()) names.emplace_back("Model");
  return names;
}

}  // namespace krt
