// The cursor over the references of one instance that the automation members and the reference
// dialogs use: select a reference by its position, then read or change it. Changes that must
// last are written back into its attachment element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/attachments/reference_attachment.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct InstanceRecord;
struct AttachedFileNode;
struct FileBlock;

// Results of the iterator.
inline constexpr int kRefNothingSelected = -1;
inline constexpr int kRefLevelsUndefined = -2;
inline constexpr int kRefWriteRefused = -3;  // writing disabled, read-only master, or no element
inline constexpr int kRefElementElsewhere = -200;
inline constexpr int kRefMasterCannotOpen = 6;
inline constexpr int kRefBadMaskIndex = -130;
inline constexpr int kRefNoMaskPoints = -131;
inline constexpr int kRefTooManyVertices = -132;
inline constexpr int kRefLevelBound = 72;

struct V8ReferenceLevel {
  std::string name;
  int position = 0;
  int display = 0;
};

class ReferenceFileIterator {
 public:
  explicit ReferenceFileIterator(int instance);

  int Select(int n);
  int GetCount();
  int FindByLogical(const std::string& name);
  int FindByName(const std::string& name);
  int GetFileName(std::string* dst) const;
  int GetLogical(std::string* dst) const;
  int GetDescription(std::string* dst) const;
  int GetXrefType() const;
  int GetFoundStatus() const;
  int GetErrorText(std::string* dst) const;
  int GetNestDepth() const;
  int GetNoClipFlag() const;
  int GetOnOffStatus() const;
  int SetOnOff(int v);
  int GetLocateOnOffStatus() const;
  int SetLocateOnOff(int v);
  int GetReferenceFilesOn() const;
  int SetReferenceFilesOn(int v);
  int GetDisplayReferenceFilesFirst() const;
  int SetDisplayReferenceFilesFirst(int v);
  int GetLevelOnOff(int level) const;
  // One past the last level the selected reference has.
  int LevelLimit() const;
  int SetLevelOnOff(int level, int v);
  int SetLevelOnOffQuiet(int level, int v);
  int GetLevels(std::string* dst) const;
  int SetLevels(const std::string& text);
  int CheckLevelsDefined() const;
  int GetLevelCount() const;
  int FindLevelByName(const std::string& name) const;
  int GetLevelInfo(int n, std::string* out) const;
  // The n-th defined V8 level: its name, table position and the reference's own display flag at
  // that position; -1 when the reference has no V8 file.
  int GetV8Level(int n, V8ReferenceLevel* out) const;
  // The table position of the named V8 level; 0 when the reference has no V8 file.
  int FindV8Level(const std::string& name) const;
  int SetV8LevelDisplay(int position, int on);
  // -2 when a level the reference displays has no elements in the view's picture yet (it was
  // off when the picture was recorded), else 0.
  int HasUnloadedDisplayedLevel() const;
  // Points of three doubles each, in master coordinates.
  int GetClipBoundary(std::vector<Point3d>* points) const;
  int GetClipMaskCount() const;
  int GetClipMask(std::vector<Point3d>* points, int n) const;
  int AddClipMask(const Point3d* points, int count);
  int DeleteClipMask(int n);
  int SetClipBoundary(const Point3d* points, int count);
  int Fit();
  int Scale(const Point3d& point, double scale);
  int Move(const Point3d& from, const Point3d& to);
  int Redraw();
  int Erase();
  int Reload();
  // Hands back the attachment element's position and the master's file.
  int Detach(int32_t* element_position, FileBlock** file);
  int SaveAttachment();
  // Every argument may be null (or 0) for "unchanged".
  int RewriteAttachment(const char* name, const char* logical, const char* description,
                        const int32_t* master_origin, const double* scale, const IntPoint2d* clip,
                        int clip_count, int refresh, int ignored, int rebuild);

  ReferenceAttachment* attachment() const { return attachment_; }
  AttachedFileNode* node() const { return node_; }
  int changed() const { return changed_; }

 private:
  bool Selected() const { return attachment_ != nullptr; }
  int DrawNode(int mode);
  int RewriteIfStored(const int32_t* origin, const double* scale, const IntPoint2d* clip, int count, int rebuild);
  // The stored vertices become the clip boundary (no master origin is subtracted again).
  int StoreClipVertices(const IntPoint2d* vertices, int count);

  int changed_ = 0;
  int instance_ = 0;
  int selected_ = -1;
  int count_ = 0;
  InstanceRecord* record_ = nullptr;
  AttachedFileNode* node_ = nullptr;
  ReferenceAttachment* attachment_ = nullptr;
  int level_bound_ = kRefLevelBound;
};

}  // namespace krt
