// A V8 design file: a compound file whose design data lies in zlib streams. The object opens
// the file read-only, inflates the streams it knows into memory and answers the engine's
// questions about the design: kind, working units, levels, saved views, attachments and the
// preview picture. The system never writes a V8 file.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/system_layer.h"
#include "engine/display/display_state.h"
#include "engine/elements/element_attributes.h"
#include "engine/geometry/geometry_types.h"
#include "platform/gdi/gdi.h"

namespace platform {
class CompoundFile;
struct StorageEntry;
}  // namespace platform

namespace krt {

class SharedCellDefinitionList;
class StreamStore;
struct AttachedFileNode;
struct ElementChain;
struct InstanceRecord;
struct WorkingUnits;
class PointList;
struct V8Record;

inline constexpr int kV8ModeFull = 0;
inline constexpr int kV8ModePreview = 1;
inline constexpr int kV8ModeAttachments = 2;

inline constexpr int kV8OpenFailed = -1;
inline constexpr int kV8NoModelHeader = -1;
inline constexpr int kV8BadLevel = -119;
inline constexpr int kV8BadView = -159;
// A built record that has no memory, or does not fit its buffer.
inline constexpr int kV8NoMemory = -117;

// Levels 1 to 320 come from the views' level masks; slot 0 is never a level.
inline constexpr int kV8MaskLevels = 320;
inline constexpr int kV8LevelFlags = kV8MaskLevels + 1;
inline constexpr size_t kV8LevelNameChars = 255;
inline constexpr size_t kV8DesignHeaderBytes = 12944;
inline constexpr size_t kV8WorkCopyBytes = 100000;

struct V8Level {
  int32_t Number = 0;  // 0: slot undefined
  char Name[kV8LevelNameChars + 1] = {};
  int32_t Style = 0, Weight = 0, Colour = 0;
  int32_t StyleOverride = 0, WeightOverride = 0, ColourOverride = 0;
};

struct V8SavedView {
  int32_t ViewNumber = 0;  // the file's number + 1
  std::array<uint8_t, kV8LevelFlags> LevelDisplay{};
  double Origin[3] = {};
  double Delta[3] = {};
  RotationMatrix Rotation;
  uint32_t Flags[3] = {};
};

// What GetLevel hands out.
struct V8LevelInfo {
  char Name[kV8LevelNameChars + 1] = {};
  int32_t Number = 0;
  int32_t Display = 0;
};

// One of the inflated streams that records are walked in.
struct V8Buffer {
  uint8_t* Data = nullptr;  // malloc'd: capacity beyond what is used is never touched
  size_t Used = 0;
  size_t WritePosition = 0;
  size_t Capacity = 0;
  V8Buffer() = default;
  V8Buffer(const V8Buffer&) = delete;
  V8Buffer& operator=(const V8Buffer&) = delete;
  ~V8Buffer();
  void Clear();
};

inline double FloorDouble(double value) { return std::floor(value); }

// What a file's streams may inflate to: all of them together at most FileLimit bytes, or Ratio
// times the file's size when that is less; the name table and the model header each at most
// TableLimit. Tests lower them.
struct V8InflationBounds {
  uint64_t FileLimit = 1ull << 30;
  uint64_t Ratio = 1000;
  uint64_t TableLimit = 256ull << 20;
};
V8InflationBounds& V8InflationLimits();

// The record a chain link holds after its nesting word, bounded by the link's buffer.
bool V8LinkRecord(const ElementChain* link, V8Record* out);

class V8File {
 public:
  // Preview (mode 1) or package form (mode 2 with the store that builds a package).
  V8File(const char* path, int mode, StreamStore* packager = nullptr);
  // Instance form: the design or reference shown by the node.
  V8File(int instance, const char* path, AttachedFileNode* node, int want_attachments);
  ~V8File();
  V8File(const V8File&) = delete;
  V8File& operator=(const V8File&) = delete;

  int Open();
  int MarkDesignPrepared(int instance);

  int CountLevels();
  int GetLevelNumber(int n) const;
  int GetLevel(int n, V8LevelInfo* out) const;
  int SetLevelDisplay(int n, uint8_t flag);
  int FindLevelByName(const char* name) const;
  int GetActiveView() const;
  int SelectView(int index);
  void DrawPreview(platform::DcHandle dc, const platform::Rect& target) const;
  // The system never writes a V8 file: an appended chain's records are kept after the file's
  // own in the in-memory graphics buffer only, so that redraws, fits and locates find them as
  // long as the design is open. Always 0.
  int AppendChain(ElementChain* chain);
  // Where the last AppendChain kept its first record, or -1 when it kept none.
  int32_t KeptAt() const { return kept_at_; }
  // Element builders: one record in the reader's layout, into the chain's head (marked with
  // the V8 kind, this file and a length of 1) or the given buffer. Nothing reaches the file.
  static void FillHeader(uint8_t* record, size_t length, const ElementAttributes* attributes,
                         const double* range);
  int MakeLine2d(const Point3d segment[2], const ElementAttributes& attributes, ElementChain* chain);
  int MakeLine3d(const Point3d segment[2], const ElementAttributes& attributes, ElementChain* chain);
  int MakeLineString2d(const Point3d* points, int count, const ElementAttributes& attributes,
                       ElementChain* chain);
  int MakeLineString3d(const Point3d* points, int count, const ElementAttributes& attributes,
                       ElementChain* chain);
  // The array has room for one more point: a shape of more than two points is closed in it.
  int MakeShape2d(Point3d* points, int count, const ElementAttributes& attributes, ElementChain* chain);
  int MakeShape3d(Point3d* points, int count, const ElementAttributes& attributes, ElementChain* chain);
  int MakePolyRecord2d(int type, const Point3d* points, int count, const ElementAttributes& attributes,
                       ElementChain* chain);
  int MakePolyRecord3d(int type, const Point3d* points, int count, const ElementAttributes& attributes,
                       ElementChain* chain);
  // Without attributes the active ones; always 0.
  int MakeBlock2d(const Point3d corners[2], const ElementAttributes* attributes, ElementChain* chain);
  // The 3D line string of the same points; 0, or -117 when it does not fit.
  int MakeBlock3d(const Point3d corners[2], const ElementAttributes* attributes, ElementChain* chain);
  // The ellipse block is filled in the attributes; -117 for a zero radius.
  int MakeArcByRadius2d(const Point3d& start, const Point3d& centre, const Point3d& end, uint8_t* buffer,
                        size_t room, ElementAttributes* attributes);
  int MakeArcByRadius3d(const Point3d& start, const Point3d& centre, const Point3d& end, uint8_t* buffer,
                        size_t room, ElementAttributes* attributes);
  int MakeArc2d(uint8_t* buffer, size_t room, const ElementAttributes& attributes);
  int MakeArc3d(uint8_t* buffer, size_t room, const ElementAttributes& attributes);
  // The arc of the attributes' ellipse block into the chain's head, the chain marked.
  int MakeArcIntoChain(const ElementAttributes& attributes, ElementChain* chain, bool three_d);
  // The arc by radius into the chain's head, the chain marked; the ellipse block is filled in.
  int MakeArcByRadiusIntoChain(const Point3d& start, const Point3d& centre, const Point3d& end,
                               ElementAttributes* attributes, ElementChain* chain, bool three_d);

  // Distances in the working units' own terms: 1 labelled, 2 colon form, 3 area; other modes
  // give an empty text.
  static int FormatDistance(const WorkingUnits& units, double uors, std::string* out, int mode);

  int Kind() const { return kind_; }
  int Mode() const { return mode_; }
  int OpenResult() const { return open_result_; }
  int GraphicsStreams() const { return graphics_streams_; }
  int ControlStreams() const { return control_streams_; }
  const V8Buffer& Graphics() const { return graphics_; }
  const V8Buffer& Control() const { return control_; }
  const std::vector<uint8_t>& Header() const { return header_; }
  const std::vector<uint8_t>& NameTable() const { return name_table_; }
  const std::vector<uint8_t>& ModelHeader() const { return model_header_; }
  // The shared-cell definitions of this design's name table, by their offsets in it.
  SharedCellDefinitionList* SharedCellDefinitions() const { return shared_cells_.get(); }
  // Multi-lines of more than one point this drawing left undrawn.
  int UndrawnMultiLines() const { return undrawn_multi_lines_; }
  int PreviewWidth() const { return preview_width_; }
  int PreviewHeight() const { return preview_height_; }
  int PreviewBitCount() const { return preview_bits_; }
  int PreviewColours() const { return preview_colours_; }
  double UnitsScale() const { return units_scale_; }
  const double* GlobalOrigin() const { return global_origin_; }
  double SubUnitsPerMaster() const { return sub_per_master_; }
  double UorsPerSubUnit() const { return uors_per_sub_; }
  const std::string& MasterUnitLabel() const { return master_label_; }
  const std::string& SubUnitLabel() const { return sub_label_; }
  int ActiveLevel() const { return active_level_; }
  size_t LevelCapacity() const { return levels_.size(); }
  const std::vector<V8Level>& Levels() const { return levels_; }
  const std::vector<V8SavedView>& Views() const { return views_; }
  const std::vector<uint8_t>& DesignHeaderBlock() const { return design_header_; }
  const char* Path() const { return path_; }
  int Instance() const { return instance_; }

  // The element records of the graphics buffer, each addressed by the offset of its prefix.
  // Sets the instance's design range from the records and fits the current view to it.
  int ComputeExtents();
  // The range of the top-level graphic records; false when there is none.
  bool MeasureRecords(double range[6]) const;
  // The chain's record, or without one the record at the found offset; 0, or -1 when there is
  // no record to decode (the attributes then stay as they were).
  int DecodeElement(const ElementChain* chain);
  int CopyAttributes(ElementAttributes* out) const;
  // The text of the record decoded last (empty for one that is no text).
  const std::string& DecodedText() const { return decoded_text_; }
  // Whether it held the origin and axes or sizes of an ellipse, arc or text.
  bool DecodedGeometry() const { return decoded_geometry_; }
  int GetVertices(PointList* list, const ElementChain* chain);
  void AppendVertices(int type, PointList* list, const V8Record& record);
  int CollectComplexVertices(PointList* list);
  void StrokeArc2d(const V8Record& record, int n, PointList* list) const;
  void StrokeArc3d(const V8Record& record, PointList* list) const;
  // The record under the view pixel, through the view's display list: 0 and the record made
  // the current element, else the replay's not-found result.
  int Locate(int x, int y, AttachedFileNode* node);
  int LocateOther() const { return -1; }
  int Highlight() const { return 0; }
  void SetFoundRecord(int32_t offset) { found_record_ = offset; }
  int32_t FoundRecord() const { return found_record_; }
  int32_t CurrentRecord() const { return current_record_; }

  int DrawAll(AttachedFileNode* node);
  int DrawChain(ElementChain* chain, DisplayParams* params);
  int DrawRecord(const V8Record& record, DisplayParams* params, int kind);
  int DrawPoints2d(const uint8_t* vertices, int count, DisplayParams* params);
  int DrawPointList2d(const Point3d* vertices, int count, DisplayParams* params);
  int DrawPoints3d(const Point3d* vertices, int count, DisplayParams* params);
  // The symbology the last drawn record was drawn with (after level symbology and clamping).
  int LastColour() const { return colour_; }
  int LastWeight() const { return weight_; }
  int LastStyle() const { return style_; }
  int LastLevel() const { return level_; }
  // Whether records on the level show: a reference's own level flags, else those of the
  // design's first saved view (every level without one). A replay of the records asks the same.
  bool LevelShown(int level, const AttachedFileNode* node) const;

 private:
  void Init();
  void MapStoredEntry();
  int ReadNameTables();
  int ReadModelHeader();
  int LoadAttachments();
  // Levels below limit take the attachment's mask words.
  void ReadViewLevelMask(uint32_t attachment_id, uint8_t* levels, size_t limit) const;
  void ReadPreview(const std::vector<uint8_t>& stream);
  void AddLevel(const uint8_t* record, size_t size);
  void AddView(const uint8_t* record, size_t size);
  void ApplyLevelMask(const uint8_t* record, size_t size);
  enum class InflateEnd { kWhole, kBound, kDamaged };
  InflateEnd InflateStream(platform::CompoundFile& file, const platform::StorageEntry& entry, size_t skip,
                           uint64_t limit, uint8_t*& data, size_t& capacity, size_t base, size_t* produced,
                           bool framed);
  bool InflateHeader(const std::vector<uint8_t>& stream);
  void ReportDamaged(size_t produced);
  void ReportTooLarge();
  void MarkChain(ElementChain* chain, int kind);
  int MakeLine(const Point3d segment[2], const ElementAttributes& attributes, ElementChain* chain, bool three_d);
  int MakeBlock(const Point3d corners[2], const ElementAttributes* attributes, ElementChain* chain, bool three_d);
  int MakePolyRecord(int type, const Point3d* points, int count, const ElementAttributes& attributes,
                     ElementChain* chain, bool three_d);

  int graphics_streams_ = 0;
  int control_streams_ = 0;
  int32_t current_record_ = 0;
  V8Buffer graphics_;
  V8Buffer control_;
  std::vector<uint8_t> header_;
  std::vector<uint8_t> name_table_;
  bool name_table_read_ = false;
  std::vector<uint8_t> model_header_;
  platform::BitmapHandle preview_;
  int preview_width_ = 0, preview_height_ = 0, preview_bits_ = 0, preview_colours_ = 0;
  int kind_ = 0;
  int mode_ = 0;
  int open_result_ = 0;
  double units_scale_ = 0;
  double sub_per_master_ = 0, uors_per_sub_ = 0;
  std::string master_label_, sub_label_;
  int want_attachments_ = 0;
  int instance_ = 0;
  StreamStore* packager_ = nullptr;
  InstanceRecord* owner_ = nullptr;
  AttachedFileNode* node_ = nullptr;
  std::vector<V8Level> levels_;
  int defined_levels_ = 0;
  int active_level_ = 0;
  std::vector<V8SavedView> views_;
  int delete_at_close_ = 0;
  char path_[kMaxPath] = {};
  std::vector<uint8_t> design_header_;
  double global_origin_[3] = {};
  bool too_large_reported_ = false;
  bool damage_reported_ = false;
  uint64_t budget_ = 0;  // bytes the file's streams may still inflate to
  std::string current_stream_;

  // What the element queries and the drawing keep between calls.
  int32_t found_record_ = -1;
  int32_t last_appended_ = -1;  // offset of the first record of the chain appended last
  int32_t kept_at_ = -1;
  ElementAttributes decoded_{};
  std::string decoded_text_;
  bool decoded_geometry_ = false;
  int colour_ = 0, weight_ = 0, style_ = 0, level_ = 1;
  bool font_reported_ = false;
  DisplayParams params_{};
  std::vector<uint8_t> work_block_;
  size_t work_used_ = 0;
  std::vector<std::string> not_built_;  // the handlers met without a V8 form, this drawing
  std::unique_ptr<SharedCellDefinitionList> shared_cells_;
  int undrawn_multi_lines_ = 0;
  void DrawMultiLine(const V8Record& record, DisplayParams* params);
  void DrawText(const V8Record& record, bool layout3d, DisplayParams* params);
  void DecodeText(const V8Record& record, bool layout3d, ElementAttributes* attributes, std::string* text) const;
  void DrawBspline(const V8Record& record, bool layout3d, bool file3d);
  void DrawHandled(const V8Record& record, DisplayParams* params, int kind);
  int LevelOf(const V8Record& record) const;
};

}  // namespace krt
