// The document of a DWG or DXF drawing: an attached file of kind 4 whose reading goes through
// the drawing kit. It opens the drawing, takes its header into the active settings, keeps the
// layout list, the view block and the per-drawing state the display, locate, tables and entity
// carriers share.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/elements/element_chain.h"
#include "engine/geometry/geometry_types.h"
#include "platform/dwgkit/data_stream.h"
#include "platform/dwgkit/drawing.h"
#include "platform/window/window.h"

namespace platform::dwgkit {
class XrefCache;
struct KitPicture;
}  // namespace platform::dwgkit

namespace krt {

struct AttachedFileNode;
struct DisplayParams;
struct DwgAttributeTexts;
struct DwgEntityHeader;
struct ElementAttributes;
struct FileBlock;
struct LocatedElementRef;
class PointList;
struct InstanceRecord;
struct ReferenceAttachment;

using platform::dwgkit::KitHandle;

// Results of the drawing's document.
inline constexpr int kDwgFileNotInList = 33;      // the open-file list cannot open the name
inline constexpr int kDwgCannotOpen = -3;         // the kit refuses the drawing
inline constexpr int kDwgAlreadyLoaded = -2000;
inline constexpr int kDwgNoSpaceBlock = -100;
inline constexpr int kDwgNoEntityList = -101;
inline constexpr int kDwgListNotStarted = -102;
inline constexpr int kDwgLayoutNoMemory = -117;
inline constexpr int kDwgLayerIndexBad = -119;    // or the drawing is not loaded
inline constexpr int kDwgLayerNotFound = -120;    // or the entry is purged
inline constexpr int kDwgLinetypeNotFound = -122;
inline constexpr int kDwgLinetypeIndexBad = -123;
inline constexpr int kDwgNoDrawingToLocate = -124;
inline constexpr int kDwgNoStyleForFont = -160;
inline constexpr int kDwgBadLayoutIndex = -162;
inline constexpr int kDwgBadLayerName = -163;
inline constexpr int kDwgBadLinetypeItem = -164;
inline constexpr int kDwgBadColourItem = -165;
inline constexpr int kDwgBadLineWeightItem = -166;
inline constexpr int kDwgLayerExists = -167;
inline constexpr int kDwgKitRefusedLayer = -44;
inline constexpr int kDwgPaletteIndexBad = -37;
inline constexpr int kDwgNullDevice = 8888;       // the proxy FileBlock's handle
inline constexpr int kDwgNoSuchView = -121;       // no view entry of that index
inline constexpr int kDwgNoSelectedBlock = -135;  // the drawing has no block of the selected name
inline constexpr int kDwgCannotReadComponent = -137;
inline constexpr int kDwgWriteRefused = -50;     // the kit refused to write an entity back
inline constexpr int kDwgEraseRefused = -50;
inline constexpr int kDwgCannotSave = -134;      // no drawing, a type not written, or the write failed
// The chain's transform flags the edits read (the head's flags word).
inline constexpr uint16_t kTransformActiveColour = 0x01;
inline constexpr uint16_t kTransformRotateScale = 0x04;
inline constexpr uint16_t kTransformActiveLevel = 0x20;
inline constexpr uint16_t kTransformActiveColourToo = 0x40;
// At most this many entities of a block are listed for stepping through.
inline constexpr int kDwgMaxComponents = 2000;
// Area fills, external references and linkages.
inline constexpr char kDwgApplicationName[] = "Morvane Works";
inline constexpr int kDwgNoApplication = -1;         // the drawing has no entry of the engine
inline constexpr int kDwgApplicationRefused = -667;  // the kit refused the entry
inline constexpr int kDwgEntityUnreadable = -2;
inline constexpr int kDwgNoExtendedData = -15;       // the active linkage was emptied
inline constexpr int kDwgNoForeignLinkage = -138;
inline constexpr int kDwgXrefRefused = -140;
inline constexpr int kDwgExtendedDataFull = -117;    // past the 16 KB an entity's extended data holds
// An entity's extended data holds at most this many bytes, and a binary group of a DXF file 127.
inline constexpr size_t kDwgMaxExtendedData = 16383;
inline constexpr size_t kDwgBinaryChunk = 127;
// Other applications' linkages collected from one entity, at most.
inline constexpr size_t kDwgMaxForeignLinkages = 1024;
// An external reference inside an external reference is followed this deep, no further.
inline constexpr int kDwgMaxXrefDepth = 8;

// Open modes of a document.
inline constexpr int kDwgMaster = 0;
inline constexpr int kDwgOverlay = 1;
inline constexpr int kDwgReference = 2;

// The kit's viewing parameters of a view. A negative width: the drawing has no view yet.
struct DwgViewBlock {
  Point3d direction{0, 0, 1};
  Point3d target;
  Point3d up{0, 1, 0};
  Point3d centre;  // the view's middle in drawing units
  double width = -1, height = -1;
};

// A layer as callers see it.
struct DwgLayerInfo {
  char name[64] = {};
  int32_t on = 0;
  int32_t colour = 0;
  int32_t frozen = 0;
  int32_t frozen_in_new_viewports = 0;
  int32_t locked = 0;
  int32_t line_weight = 0;  // hundredths of a millimetre
  char linetype[64] = {};
};

// A table name and MSLINK value another application stored in an entity's extended data.
struct DwgForeignLinkage {
  char table[256] = {};
  int32_t mslink = 0;
};
// What the database-linkage members are given of one.
struct DwgLinkageRecord {
  int32_t mslink = 0;
  char table[256] = {};
};
// Where and how an external reference is placed.
struct DwgXrefPlacement {
  Point3d origin;
  double scale_x = 1, scale_y = 1, scale_z = 1;
  double rotation = 0;  // degrees
  int32_t overlay = 0;  // handed to the kit with the block
};

struct DwgLayout {
  std::string name;
  KitHandle block_record = 0;
  uint32_t block = UINT32_MAX;  // index in the drawing's blocks
};

// Sizes of the kit's entity header and record, and of the element buffer that carries both.
inline constexpr int kDwgHeaderSize = 128;
inline constexpr int kDwgRecordSize = 2664;
inline constexpr int kDwgNodeSize = kDwgHeaderSize + kDwgRecordSize + 8;
inline constexpr int kDwgLocateFlags = 600;
inline constexpr int kDwgLwPolylineFlag = 500;  // the locate flag standing for LWPOLYLINEs
inline constexpr int kDwgMaxPoints = 101;

// What the drawing callbacks do with the kit's vectors.
inline constexpr int kDwgDrawNormal = 0;
inline constexpr int kDwgDrawLocate = 1;
inline constexpr int kDwgDrawHighlight = 2;
// A segment closer to the locate point than this many pixels hits.
inline constexpr double kDwgLocateReach = 5.0;
// A highlight whose channels differ from the entity's own colour by less than this in sum is
// mixed with the background instead.
inline constexpr int kDwgHighlightContrast = 70;

// The pens the callbacks draw with: slots 0-7 the fixed pens of colours 0-7 (width 0), 8-15
// reused in turn by colour and width.
inline constexpr int kDwgPenSlots = 16;
inline constexpr int kDwgFirstSharedPen = 8;
struct DwgPenSlot {
  platform::PenHandle pen;
  platform::BrushHandle brush;
  int colour = -1, width = -1;
};
struct DwgPenCache {
  std::array<DwgPenSlot, kDwgPenSlots> slots{};
  int next = kDwgFirstSharedPen;
  int selected = -1;
  DwgPenCache() = default;
  DwgPenCache(const DwgPenCache&) = delete;
  DwgPenCache& operator=(const DwgPenCache&) = delete;
  ~DwgPenCache();
  void Release();
};

class DwgDocument {
 public:
  DwgDocument(int instance, const char* name, int open_mode, int access_mode,
              AttachedFileNode* node);
  ~DwgDocument();
  DwgDocument(const DwgDocument&) = delete;
  DwgDocument& operator=(const DwgDocument&) = delete;

  // Life cycle.
  int Prepare();
  int Reopen();
  int Open(const char* path);
  int Load();
  int AttachRasterImages();
  int LoadOverlay(DwgDocument* overlay);
  void ClearOverlay() { overlay = nullptr; }
  void SetReferenceAttachment(ReferenceAttachment* attachment);
  int SetMonochrome(int flag) {
    monochrome = flag;
    return 0;
  }
  int CreateEmptyDrawing(const char* path);
  int BuildLayoutList();
  int GetLayoutName(int index, char* text, int size) const;
  int SelectLayout(int index);
  int FillBlockList(platform::Window dialog, int control) const;

  // Layers, linetypes, text styles and the palette.
  int GetLayerCount() const;
  int GetLayerHandle(int n, KitHandle* handle) const;
  int FindLayerByHandle(KitHandle handle) const;
  int FindLayerByName(const char* name) const;
  int GetLayer(int n, DwgLayerInfo* info) const;
  int SetLayer(int n, DwgLayerInfo* info);
  int SetLayerOnOff(int n, int on);
  int AddLayerFromDefinition(const char* definition);
  int AddLayer(const DwgLayerInfo& info);
  int SetActiveLayer(const char* name);
  int GetLinetypeCount() const;
  int GetLinetypeHandle(int n, KitHandle* handle) const;
  int FindLinetypeByHandle(KitHandle handle, DwgLayerInfo* info) const;
  int SetActiveLinetype(const char* name);
  int SetActiveFont(const char* text);
  int SelectTextStyle(const char* font, const char* big_font);
  int AddTextStyle(const char* font, const char* big_font);
  int FindGulimStyle(KitHandle* handle) const;
  int GetActiveFontName(char* text, int size) const;
  int InitPalette();
  static int SetPaletteEntry(int n, uint32_t rgb);
  static void RebuildViewPens();
  static void ResetColourMap();

  // Display and the view.
  int Display(AttachedFileNode* drawn);
  int SetScreenSize(int left, int top, int width, int height);
  // The screen size from the current view's window, after it changed size.
  int RefreshScreenSize();
  // A reference or overlay: its view made the master's window through its placement.
  void PlaceOverDesign();
  int ScreenToDrawing(double x, double y, Point3d* p) const;
  int DrawingToScreen(const Point3d& p, double* x, double* y) const;
  int Pan(int dx, int dy);
  int Fit();
  int ShowRange(const double range[6], int mode);
  // 1 when the view's recorded picture was thrown away.
  int UpdateDisplayListValidity();
  // The view window of a block (low x, y, z, high x, y, z).
  void ViewWindow(const DwgViewBlock& block, double range[6]) const;
  // The shown space's drawn extents; -1 when it draws nothing.
  int Extents(double range[6]);
  // Regenerates the shown space (or one record) into the rectangle through the callbacks.
  int RegenerateInto(const std::array<int32_t, 4>& rect, int what, uint32_t record);
  void SelectPenByColour(int colour);
  // Under print output: the page's pen for the colour, and its fill brush.
  void SelectPrintPen(int colour);
  // Deletes the callbacks' pens and brushes, none left selected.
  void ReleasePens();
  void BeginEntityMarker(KitHandle handle, int colour, int weight, int type, int paper);
  int TestLocateSegment(int x, int y);
  // One entity: drawn from a chain, highlighted, found and marked erased in the recording.
  int DrawEntities(ElementChain* chain, const DisplayParams* params);
  // A built INSERT node drawn into the current view's context, its block fitted to a width x
  // height rectangle and zoomed out by the factor; 0, -1 when nothing of it could be drawn.
  int DrawNodeInDC(const ElementChain* node, int width, int height, double zoom);
  int HighlightEntities(const DisplayParams* params, int32_t value);
  int FindEntityRange(int32_t range[2], int mark);
  int ReplayEntity();
  int MarkEntityErased();
  // The view again for the screen's size and aspect, without reopening.
  int Reload();
  // The print slot (print dialog, print at size, view to bitmap) and the page slot.
  int SaveViewState();
  int RestoreViewState();
  int SavePageViewState();
  int RestorePageViewState();
  int GetWindowRect(int32_t rect[4]) const;
  // Drawing points p[2], p[3] where design points p[0], p[1] appear; 1 when p[0], p[1] share x.
  int ZoomToRange(const Point3d p[4]);
  int SyncView();
  // The drawing's view table.
  int GetViewCount() const;
  int GetViewName(int n, char* text, int size) const;
  int ApplyView(int n);

  // Entities in element chains.
  int GetElementTypeOfEntity(int code) const;
  void EnableLocateType(int dgn_type);
  void EnableAllLocateTypes() { locate_flags.fill(1); }
  void DisableAllLocateTypes() { locate_flags.fill(0); }
  int GetEntityType() const { return entity_type; }
  int IsLightweightPolylineType(int code) const { return polyline_type > 0 && code == polyline_type ? 1 : 0; }
  int IsDecodedPolylineClosed() const { return decoded_closed; }
  int OpenEntitySpace(int space);
  int LocateInDrawing(int x, int y, const Point3d& point, double tolerance, AttachedFileNode* node);
  // The stream of an id; null for an id the document does not hold.
  platform::dwgkit::DataStream* Stream(int32_t id);
  int32_t NewStream();
  void FreeStream(int32_t id);
  size_t StreamCount() const { return streams_.size(); }

  // Entities built into carrier nodes, not yet part of the drawing (dwg_builders.cpp). Without
  // attributes a builder takes the active ones; each answers 0.
  int MakeLineEntity(const Point3d& start, const Point3d& end, const ElementAttributes* attributes,
                     ElementChain* node);
  int MakeArcEntity(const ElementAttributes* attributes, ElementChain* node);
  int MakeCircleEntity(const ElementAttributes* attributes, ElementChain* node);
  int MakeEllipseEntity(const ElementAttributes& attributes, ElementChain* node);
  int MakePolylineEntity(const Point3d* points, int count, const ElementAttributes* attributes, ElementChain* head);
  int MakeClosedPolylineEntity(const Point3d* points, int count, const ElementAttributes* attributes,
                               ElementChain* node);
  int MakeRectangleEntity(const Point3d& first, const Point3d& second, const ElementAttributes* attributes,
                          ElementChain* node);
  int MakeLwPolylineEntity(const Point3d* points, int count, const ElementAttributes* attributes, ElementChain* node);
  int MakeLwShapeEntity(const Point3d* points, int count, const ElementAttributes* attributes, ElementChain* node);
  int MakeSplineEntity(const Point3d* points, int count, const ElementAttributes& attributes, ElementChain* node);
  int MakeTextEntity(const ElementAttributes& attributes, const Point3d& point, const char* text, ElementChain* node);
  int MakeMTextEntity(const Point3d& origin, const ElementAttributes& attributes,
                      const std::vector<std::string>& lines, ElementChain* node);
  int MakeInsertEntity(const Point3d& origin, const ElementAttributes* attributes, ElementChain* node);
  // Blocks: selected by name (-135 when the drawing has none), the entities of the selected one
  // listed (their count, 0 without the block) and read one by one (-137), placed and previewed.
  int SelectBlock(const char* name);
  int LoadSelectedBlock();
  int GetInsertBlockName(char* text, int size) const;
  int GetComponentHandles(uint8_t (*handles)[8], int capacity);
  int ReadComponent(KitHandle handle);
  int PlaceBlock(const Point3d& origin);
  int DrawBlockPreview(platform::Window dialog);
  // The selected block's entity list as GetComponentHandles opened it, and the handles it gave.
  const std::vector<uint32_t>* component_list = nullptr;
  std::vector<KitHandle> component_handles;

  // Edits of the carried entities and saving (dwg_edit.cpp). Only the writes change the drawing;
  // TransformEntities changes the chain alone.
  int ChangeEntities(int code, double value, const char* name, ElementChain* chain);
  int TransformEntities(ElementChain* chain, const double offset[3], const double pivot[3]);
  int EraseEntities(ElementChain* chain);
  int UnEraseEntities(ElementChain* chain);
  int WriteEntities(AttachedFileNode* at, ElementChain* chain, int with_undo);
  int AppendEntities(ElementChain* chain);
  int AppendEntitiesToView(AttachedFileNode* at, ElementChain* chain);
  int ClearViewDisplayList();
  int Save();
  int SaveAs(int type, const char* path);
  // While ChangeEntities turns entities, their points stay where they are.
  int32_t rotation_only = 0;
  // Undo and redo of the edits (dwg_edit.cpp). Each edit keeps the records it found and those it
  // left, for the journal to name by their ids; a step puts back one or the other, or sets or
  // clears the erased state of those an erase or an append touched.
  int32_t KeepRecordStates(const ElementChain* chain);
  int UndoDrawingStep(int kind, int32_t old_state, int32_t new_state, bool undo);
  std::vector<std::vector<std::pair<uint32_t, platform::dwgkit::Record>>> undo_states;

  // Area fills, external references and linkages (dwg_fills_xrefs.cpp, dwg_linkages.cpp).
  int AreaFillCurrentEntity();
  int MakeSolidHatch(const PointList& boundary, const ElementAttributes* attributes, ElementChain* link);
  int AttachXref(const char* file_name, const DwgXrefPlacement& placement);
  int MakeXrefInsert(KitHandle block_record, const DwgXrefPlacement& placement, int32_t first_word);
  int DetachXref(const ReferenceAttachment& attachment);
  int FindAppId(KitHandle* handle) const;
  int AddAppId(KitHandle* handle);
  int WriteLinkages(const uint16_t* words, int count, int append);
  // The engine's words of the stream (carrier form) into words; other applications' table
  // names and values into the foreign list.
  int ReadLinkages(platform::dwgkit::DataStream* stream, std::vector<uint16_t>* words);
  int ExtractLinkages();
  int GetForeignLinkage(int index, DwgLinkageRecord* record) const;
  int GetForeignLinkageCount() const { return static_cast<int>(foreign_linkages.size()); }
  std::vector<DwgForeignLinkage> foreign_linkages;
  // The block record of the last insertion the regeneration met, and of the external reference
  // it draws (for the attachment the lookup makes).
  KitHandle xref_insert_block = 0;
  // The drawings of its external references, read once (made on first use).
  platform::dwgkit::XrefCache* Xrefs();

  // Texts and block attributes (dwg_text.cpp): the text of the TEXT or MTEXT a node carries, and
  // the current entity's attribute fields written back into the drawing.
  int GetEntityText(const ElementChain* node, char* text, int size, int mode) const;
  int SetAttribPrompt(const char* text);
  int SetAttribTag(const char* text);
  int SetAttribDefValue(const char* text);
  int SetAttribValue(const char* text);
  // Entity decoding, entity chains and scans. The entity in work is the one the scratch chain
  // carries; a decode of no chain decodes it.
  int DecodeEntity(const ElementChain* chain);
  // Reads the entity of the handle from the space's entity list into the scratch chain and
  // decodes it; -1 when the drawing has no such entity.
  int SetCurrentFromHandle(KitHandle handle);
  int ReadEntityNodes(ElementChain* chain);
  int ReadEntityNodesAt(KitHandle handle, ElementChain* chain);
  void PrepareEntityNode(ElementChain* link) const;
  // The drawing's record of a handle; UINT32_MAX when it has none.
  uint32_t RecordOfHandle(KitHandle handle) const;
  int GetAttributes(ElementAttributes* out) const;
  const DwgAttributeTexts& AttributeTexts() const { return *attribute_texts_; }
  int GetChainPoints(const ElementChain* chain, PointList* list);
  int SetSpace(int value);
  int InitScan();
  int ScanNext();
  int GetScanEntityType() const { return entity_type; }
  int GetScanState() const { return scan_state; }
  int ApplyFenceOperation(AttachedFileNode* drawn);
  int ScanFile() { return 0; }
  int GetEntityPoints(Point3d* out) const;
  int GetEntityEndPoints(Point3d out[2]) const;
  int GetEntityPointList(PointList* list) const;
  int GetEntityRange(double range[6]) const;
  int SetLineEndPoint(ElementChain* link, const Point3d& point, int which);
  int SetEntitySymbology(DwgEntityHeader* header, const ElementAttributes& attributes) const;
  void EnableTextLocateTypes();
  // The decoded entity of the handle as the file's locate result and current element (its
  // drawing's node, or the one given); null without the instance's settings.
  LocatedElementRef* LocateEntity(KitHandle handle, AttachedFileNode* drawn);

  // The drawing and what the document keeps of it.
  std::unique_ptr<platform::dwgkit::Drawing> drawing;
  DwgViewBlock view;
  int32_t loaded = 0;
  double initial_view_width = 0, initial_view_height = 0;
  int32_t instance = 0;
  int16_t colour_index = 7;
  int32_t direct_drawing = 0;
  int32_t picture_drawn = 0;
  int32_t monochrome = 0;
  int32_t pen_width = 0;
  int32_t image_type = 0;
  std::array<int32_t, 4> saved_window_rect{};
  std::array<int32_t, 4> output_rect{};
  DwgViewBlock saved_view, replay_view, regenerated_view;
  int32_t opened_for_writing = 0;
  int32_t kit_view_created = 0;
  KitHandle layout_handle = 0;
  int32_t layout_index = -1;
  std::vector<DwgLayout> layouts;
  KitHandle drawn_entity_handle = 0, previous_hit_handle = 0, selected_block_handle = 0;
  int16_t version = 0;
  std::string big_font_name, selected_block_name, active_font_name;
  KitHandle active_text_style = 0, active_linetype = 0;
  int32_t found = 0;
  KitHandle found_handle = 0;
  int32_t found_colour = 0;
  DwgDocument* overlay = nullptr;
  DwgDocument* parent = nullptr;
  int32_t modified = 0;
  int32_t space = 0;
  double initial_width_copy = 1.0;
  std::array<double, 2> kit_extents{};
  int32_t entity_space = 0;
  int32_t hit_count = 0, wanted_hit = 1;
  std::array<int32_t, 2> locate_point{};
  int32_t polyline_type = 0, hatch_type = 0, layout_type = 0;
  int32_t entity_type = 0;
  int32_t header_size = kDwgHeaderSize, record_size = kDwgRecordSize, node_size = kDwgNodeSize;
  std::array<uint8_t, kDwgLocateFlags> locate_flags{};
  std::string file_name;
  InstanceRecord* instance_record = nullptr;
  std::array<int32_t, 4> window_rect{};
  int32_t is_reference = 0;
  int32_t open_mode = 0;
  KitHandle space_block = 0;
  // The current space's entities (owners, in order) and where the walk stands in them.
  const std::vector<uint32_t>* entity_list = nullptr;
  size_t entity_list_position = 0;
  ReferenceAttachment* reference = nullptr;
  FileBlock* file_block = nullptr;
  AttachedFileNode* node = nullptr;
  std::array<Point3d, kDwgMaxPoints> points{};
  int32_t point_count = 0;
  int32_t decoded_closed = 0;
  int32_t scan_state = -1;
  KitHandle current_handle = 0;  // the entity located or decoded last: the one the setters change
  int32_t fence_selection_mode = 0;
  // The handles the last fence pass found inside the fence.
  std::vector<KitHandle> fence_selected;
  int32_t current_layer = 0, current_colour = 0;
  int32_t current_weight = 0;
  int32_t model_shown = 1;
  ElementChain scratch;
  // The callbacks' state.
  int32_t draw_mode = kDwgDrawNormal;
  DwgPenCache pens;
  std::array<int32_t, 2> last_point{}, pen_position{};
  int32_t block_depth = 0;
  int32_t drawn_colour = 0, drawn_paper = 0;
  platform::ColorRef highlight_rgb = 0;
  platform::PenHandle highlight_pen;
  // Under print output: the last print pen's colour and the fill brush made in it.
  platform::ColorRef print_rgb = 0;
  platform::BrushHandle print_brush;
  double curve_factor = 1.0;
  int32_t regenerations = 0, last_regen_entities = 0;
  int32_t extents_known = 0;  // 1 known, -1 nothing drawn
  std::array<double, 6> drawing_extents{};
  int32_t depth_said = 0;
  std::vector<std::string> not_drawn_said;
  // The found entity's items in the recording (from, to).
  std::array<int32_t, 2> entity_range{};
  int32_t highlight_value = 0;
  // The next display regenerates even when the recording would serve.
  int32_t regenerate_next = 0;

 private:
  int OpenDrawing();
  int32_t prepared_ = 0;
  // Layer names (upper case) to their index, made again whenever the table has grown.
  mutable std::unordered_map<std::string, int> layer_names_;
  mutable size_t layer_names_entries_ = SIZE_MAX;
  mutable const platform::dwgkit::Drawing* layer_names_drawing_ = nullptr;
  void KeepDrawingCodes();
  std::vector<std::unique_ptr<platform::dwgkit::DataStream>> streams_;  // index = id - 1
  // Handles to records, made again whenever the drawing's records have changed.
  mutable std::unordered_map<KitHandle, uint32_t> records_by_handle_;
  mutable size_t records_by_handle_size_ = SIZE_MAX;
  mutable const platform::dwgkit::Drawing* records_by_handle_drawing_ = nullptr;
  std::unique_ptr<platform::dwgkit::XrefCache> xref_cache_;
  std::unique_ptr<ElementAttributes> attributes_;
  std::unique_ptr<DwgAttributeTexts> attribute_texts_;
  void AddPoint(const Point3d& p);
  int SetErased(ElementChain* chain, bool erased);
  int AddChain(ElementChain* chain, bool make_current);
  bool GetEntityRangeOf(const ElementChain* chain, double range[6]);
  // The drawing as DXF of the form (0: DWG) at the path, through a temporary renamed over it.
  int WriteDrawingFile(const char* path, int form);
  void ReplaceStream(ElementChain* link, DwgEntityHeader& h, int32_t id);
  template <typename MovePoint>
  void RebuildSplineStream(ElementChain* link, DwgEntityHeader& h, union DwgEntityRecord& r, MovePoint point);
  template <typename MovePoint>
  void RebuildLwPolylineStream(ElementChain* link, DwgEntityHeader& h, union DwgEntityRecord& r, MovePoint point);
  void SampleEllipse(double first, double last);
  void DecodeOne(const ElementChain* link, bool first);
};

// The external-reference lookup of the regeneration for the document: the file to read the
// stored path from into out (size bytes), empty when the reference is switched off.
void DwgXrefLookup(DwgDocument& document, const char* stored, char* out, int size);
// The path of a font or shape file the drawing names, as the kit's font lookup asks for it.
void DwgFontLookup(DwgDocument& document, const char* stored, char* out, int size);
// An OLE2FRAME's data (a compound file, perhaps behind a header) into a picture record: one
// byte with the kind (0 the presentation's metafile, 1 native data), then the bytes of that
// stream after its header. False, with the picture untouched, when nothing could be taken.
bool ExportOleFrameData(const uint8_t* data, size_t size, platform::dwgkit::DataStream* picture);
// A picture record drawn into its pixel rectangle in the current view.
void DrawEmbeddedPicture(DwgDocument& document, const platform::dwgkit::KitPicture& picture);

// Starts the kit and registers the drawing callbacks, each once per engine run.
void StartDwgKit();
void RegisterDwgCallbacks();
// Hands the kit the display's drawing callbacks.
void InstallDwgDrawingCallbacks();
// The view operations on a block for a window of w x h pixels (p1, p2 pixel points).
void CentreOnPixelBox(const int p1[2], const int p2[2], int w, int h, DwgViewBlock* block);
void ZoomToPixelBox(const int p1[2], const int p2[2], int w, int h, DwgViewBlock* block);
// The drawing document made current by the last Prepare, Open or Reload; null when none.
DwgDocument* CurrentDwgDocument();
// The document of the instance's master drawing; null for a design or without one.
DwgDocument* MasterDrawing(int instance);

// The fixed 256-colour palette, as the drawing's colour indices give it (0xRRGGBB).
uint32_t DwgPaletteEntry(int index);

}  // namespace krt
