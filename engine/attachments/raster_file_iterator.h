// The cursor over one instance's raster attachments that the raster members and dialogs build
// for each call: select by index or name, read and change display state, colours, placement
// and names, detach.
#pragma once

#include <cstdint>

namespace krt {

struct InstanceRecord;
struct AttachedFileNode;
struct RasterAttachment;
struct FileBlock;
struct Point3d;

inline constexpr int kRasterNoSelection = -5;
inline constexpr int kRasterBadColour = -6;
inline constexpr int kRasterBadIndex = -63;
inline constexpr int kRasterNoBuffer = -4;
inline constexpr int kRasterNoElementFile = -200;
inline constexpr int kRasterNoElement = -201;
inline constexpr int kRasterWriteDisabled = -3;
inline constexpr int kRasterElementUnreadable = -765;
inline constexpr int kRasterReasonTextChars = 256;

// Where a released raster was recorded.
struct ReleasedRaster {
  int32_t HeaderPosition = 0;
  int32_t ComponentPosition = 0;
  FileBlock* ElementFile = nullptr;
};

class RasterFileIterator {
 public:
  explicit RasterFileIterator(int instance);

  int Select(int index);
  int FindByName(const char* name);
  int Recount();
  int GetCount() { return Recount(); }
  // The selected index, with the name in the buffer (kMaxPath characters); 0 and "" without a
  // selection.
  int GetFileName(char* buffer);

  int GetOnOff();
  int SetOnOff(int value);
  int GetInvert();
  int SetInvert(int value);
  int GetTransparent();
  int SetTransparent(int value);
  int GetForeground();
  int SetForeground(int colour);
  int GetBackground();
  int SetBackground(int colour);
  // The reason text, cut to fit a buffer of kRasterReasonTextChars.
  int GetReasonText(char* buffer);

  int Detach(int index, int delete_elements);
  int Release(ReleasedRaster* out);
  int SetOrigin(int index, const double point[3]);
  int SetOriginAndSize(int index, const double point[3], double width, double height);
  int UpdatePlacementInElement(const double* point, double width, double height);
  int Rename(const char* file_name, const char* logical_name, const char* description);
  int RewriteElement(const double* point, double width, double height, const char* file_name,
                     const char* logical_name, const char* description);

  int SelectedIndex() const { return selected_index_; }
  RasterAttachment* SelectedRaster() const { return raster_; }

 private:
  int SelectForChange(int index);

  int instance_;
  int selected_index_ = -1;
  InstanceRecord* record_;
  AttachedFileNode* node_ = nullptr;
  RasterAttachment* raster_ = nullptr;
  int count_ = 0;
};

}  // namespace krt
