// The decoder and drawer of shared-cell instances (type 35) that each element renderer owns.
#pragma once

#include <cstdint>

namespace krt {

struct FileBlock;
struct DisplayParams;
struct InstanceRecord;
struct LocatedElementRef;
struct AttachedFileNode;
struct Point3d;
struct Transform;
class PointList;

class SharedCellElement {
 public:
  explicit SharedCellElement(int instance) : instance_(instance) {}
  SharedCellElement(const SharedCellElement&) = delete;
  SharedCellElement& operator=(const SharedCellElement&) = delete;

  // Takes the instance element of the file and looks up its definition; 0 when found.
  int LoadInstance(FileBlock* record, const uint16_t* element);
  // Draws the loaded instance through its definition; 0 when it drew it.
  int Draw(DisplayParams* params);
  // Hit-tests the loaded instance's components, through its transform, against the cursor
  // for the locate pass; 0 on a hit that the hit counter accepts.
  int LocateInDefinition(InstanceRecord* record, LocatedElementRef* located, PointList* points,
                         int type, const Point3d& cursor, double tolerance, int* hit_counter,
                         AttachedFileNode* node);
  // Moves or turns the instance element by the transform and recomputes its own range; 0 when
  // done.
  int ApplyTransform(uint16_t* element, const Transform& t);
  int instance() const { return instance_; }

 private:
  int instance_;
};

}  // namespace krt
