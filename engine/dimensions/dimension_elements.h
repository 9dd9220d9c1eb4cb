// The decoder and drawer of dimension elements (type 33) that the element renderer of each
// instance owns.
#pragma once

#include <cstdint>

namespace krt {

struct AttachedFileNode;
struct DisplayParams;
struct ElementAttributes;
struct ElementChain;
struct FlaggedDataPoint;

class DimensionElement {
 public:
  explicit DimensionElement(int instance) : instance_(instance) {}
  DimensionElement(const DimensionElement&) = delete;
  DimensionElement& operator=(const DimensionElement&) = delete;

  // Decodes the element of a file of that dimension (2 or 3); 0 when it was decoded.
  int Parse(int dimension, const uint16_t* element, AttachedFileNode* node);
  // The caller's symbology override for the next Draw.
  void SetDisplayOverride(const DisplayParams* params);
  // Draws the decoded dimension; 0 when it drew it.
  int Draw();
  // The parsed dimension's association id.
  int32_t GetAssocId() const;
  // Build a new dimension element into the chain from the data points and their extension-line
  // flags, with the attributes and the placement mode (0 automatic, 1 semi-automatic, 2 manual):
  // linear kinds 1-4, angular kinds 5 and 6. 0, or -1 when writing is refused.
  int CreateLinear(const FlaggedDataPoint* points, int count, const ElementAttributes& attributes,
                   ElementChain* chain, int placement_mode);
  int CreateAngular(const FlaggedDataPoint* points, int count, const ElementAttributes& attributes,
                    ElementChain* chain, int placement_mode);
  int instance() const { return instance_; }

 private:
  int instance_;
};

}  // namespace krt
