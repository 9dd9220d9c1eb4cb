// A multi-line element (type 36): a centre polyline with parallel profile lines and caps.
#pragma once

#include <cstdint>

#include "engine/core/dgn_format.h"

namespace krt {

class PointList;
struct AttachedFileNode;

class MultiLineElement {
 public:
  explicit MultiLineElement(int instance) : instance_(instance) {}
  MultiLineElement(const MultiLineElement&) = delete;
  MultiLineElement& operator=(const MultiLineElement&) = delete;

  // Decodes the element of a file of that kind into the object; 0 when it was loaded.
  int Load(int file_kind, ElementView element, AttachedFileNode* node);
  // Empties the list and appends the centre points.
  void GetPoints(PointList* points) const;
  int instance() const { return instance_; }

 private:
  int instance_;
};

}  // namespace krt
