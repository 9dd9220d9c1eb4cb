// Services of the interactive tools that the engine core calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tools/redline_gate.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/url_parameters.h"
#include "engine/tools/view_operations.h"
#include "engine/tools/view_tools.h"
#include "platform/window/window.h"

namespace krt {

struct ElementChain;
struct Point3d;
struct FileBlock;
struct AttachedFileNode;
struct InstanceRecord;
struct LocatedElementRef;
struct LinkageInformation;

// What an attached file that is the instance's redline file keeps of it.
struct RedlineRecord {
  int32_t Kind = 0;
};

// Opens view n + 1 (n 0..7) of the master file in the instance's current view, shown in window;
// 1, or 0 for instance 0.
int ShowViewNumber(int instance, platform::Window window, int n);
// The instance's current view draws into dc over second's size placed at first's top-left
// corner; 0 for instance 0, else 1.
int SetViewDrawTarget(int instance, platform::DcHandle dc, const platform::Rect& first,
                      const platform::Rect& second);
// After the window changed size: the view takes the new client rectangle and its back buffer
// goes; a view with a display list replays it at the new size, any other is drawn again. 0.
int HandleWindowResize(int instance, platform::Window window);

// Elements with animation linkages, gathered by the scans of one file.
class ElementAnimationList {
 public:
  explicit ElementAnimationList(int instance);
  void Rebind(int instance) { instance_ = instance; }
  int Instance() const { return instance_; }
  // Advances every animation by one step.
  void Step();
  // Takes up an element with attribute linkages met by a scan of its file.
  void Register(FileBlock* record, const uint16_t* element, int32_t position,
                AttachedFileNode* node);
  // An element takes part in an animation of that kind (a bit of animation_kind); the flow
  // along keeps three values with its entry.
  struct Entry {
    FileBlock* File = nullptr;
    int32_t Position = -1;
    AttachedFileNode* Node = nullptr;
    int32_t Kinds = 0;
    std::array<int32_t, 3> Values{};
  };
  void Add(FileBlock* record, int32_t position, AttachedFileNode* node, int kind,
           const int32_t values[3]);
  // 0, or kNotAnimated when the element has no entry.
  int Remove(FileBlock* record, int32_t position, AttachedFileNode* node, int kind);
  static constexpr int kNotAnimated = 3;
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  int instance_;
  std::vector<Entry> entries_;
};


// Records an element's association key in its file's key tree while the file is scanned.
void IndexElementKey(FileBlock* record, const uint16_t* element, int32_t position);

// Decodes the n-th attribute linkage of the block; -33 when there is none or it is shorter than
// four words.
int DecodeLinkage(const uint16_t* words, int count, int n, LinkageInformation* information);

void UnregisterToolWindowClass();

// Starts the interactive raster placement with the image's height / width and the stretch
// flag; 0 when it runs.
int StartRasterPlacementTool(int instance, double aspect, int stretch);
// Applies the pending fence operation to the element the located record holds.
void ApplyFenceOperationToElement(int instance, LocatedElementRef* located);

// The segment of the polyline nearest to the point (its index, -1 without points), the foot of
// the perpendicular clamped to it and the distance to the foot; one point is its own foot.
int ProjectPointOnPolyline3d(const Point3d* points, int count, const Point3d& point, Point3d* foot,
                             double* distance);

// Results of CountComplexComponents.
inline constexpr int kNothingCounted = -18;
// The positions of the element at the position and, when it is no component itself, of the
// complex components after it: at most capacity of them, so a longer element counts to the
// capacity. 0, kNoFileBlock, kNothingCounted, or kElementLength for words to follow above 766.
int CountComplexComponents(int32_t position, int* count, int32_t* positions, int capacity,
                           FileBlock* file);

// One tag element found by FindTagElementsByTarget.
struct TagElementRef {
  FileBlock* File = nullptr;
  int32_t Position = -1;
  AttachedFileNode* Node = nullptr;
};
// Lists the tag elements of the file that name the key: 0; -127 none; -1 without a key tree.
int FindTagElementsByTarget(int instance, AttachedFileNode* node, std::vector<TagElementRef>* out,
                            int32_t key);

// The design point an associative point (its three stored values) refers to: 0, or
// kAssociationNotResolved with the point left as it was when the target is not found.
inline constexpr int kAssociationNotResolved = 4;
int ResolveAssociationPoint(int instance, AttachedFileNode* node, Point3d* point,
                            const int32_t association[3]);

}  // namespace krt
