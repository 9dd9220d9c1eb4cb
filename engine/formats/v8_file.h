// A V8 design file: a compound file whose design data lies in zlib streams. The object opens
// the file read-only, inflates the streams it knows into memory and answers the engine's
// questions about the design: kind, working units, levels, saved views, attachments and the
// preview picture. The system never writes a V8 file.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/system_layer.h"
#include "engine/geometry/geometry_types.h"
#include "platform/gdi/gdi.h"

namespace platform {
class CompoundFile;
struct StorageEntry;
}  // namespace platform

namespace krt {

class StreamStore;
struct AttachedFileNode;
struct ElementChain;
struct InstanceRecord;
struct WorkingUnits;

inline constexpr int kV8ModeFull = 0;
inline constexpr int kV8ModePreview = 1;
inline constexpr int kV8ModeAttachments = 2;

inline constexpr int kV8OpenFailed = -1;
inline constexpr int kV8NoModelHeader = -1;
inline constexpr int kV8BadLevel = -119;
inline constexpr int kV8BadView = -159;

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
  // Appending elements to a V8 file does nothing: the system never writes one.
  int AppendChain(ElementChain*) { return 0; }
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

 private:
  void Init();
  void MapStoredEntry();
  int ReadNameTables();
  int ReadModelHeader();
  int LoadAttachments();
  void ReadViewLevelMask(uint32_t attachment_id, uint8_t* levels) const;
  void ReadPreview(const std::vector<uint8_t>& stream);
  void AddLevel(const uint8_t* record, size_t size);
  void AddView(const uint8_t* record, size_t size);
  void ApplyLevelMask(const uint8_t* record, size_t size);
  bool InflateInto(V8Buffer& buffer, platform::CompoundFile& file, const platform::StorageEntry& entry, size_t skip,
                   size_t first_capacity);
  bool InflateWhole(std::vector<uint8_t>& out, const std::vector<uint8_t>& stream, size_t skip, size_t first_size,
                    bool retry);
  void ReportTooLarge();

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
  std::string current_stream_;
};

}  // namespace krt
