// The animations of a design file's elements: flash, throb, blink, highlight and an arrow that
// flows along the element, each advanced one step on every tick of the host's timer.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct FileBlock;
struct AttachedFileNode;

// Results of the list's operations.
inline constexpr int kNotAnimated = 3;
inline constexpr int kNoAnimationData = 3;
inline constexpr int kMalformedLinkage = 6;
inline constexpr int kNoAnimationLinkage = 8;
// The user id of the linkage that stores an element's animation bits.
inline constexpr uint16_t kAnimationLinkageId = 32494;

// What a flow along the element is given: ticks for one run (0: 10) and the length of each barb
// of its arrow (0: a twentieth of the element's length).
struct FlowParameters {
  int32_t Steps = 0;
  double ArrowSize = 0;
};

// One animated element. Nodes stay linked while the list lives; one that stops animating is
// marked free and taken again by the next Add.
struct AnimationNode {
  std::unique_ptr<AnimationNode> Next;
  int32_t InUse = 0;
  FileBlock* File = nullptr;
  int32_t Position = 0;
  int32_t Bits = 0;  // animation_kind bits
  int32_t Phase = 0;  // shared by all bits of the node
  // Flow: the element's length (0 = not measured yet), where the next arrow goes, how far it
  // moves each tick, the barb length, and where and which way the last arrow was drawn.
  double Length = 0;
  double Distance = 0;
  double Step = 0;
  double ArrowSize = 0;
  double DrawnDistance = 0;
  double DrawnDirection = 0;
  int32_t Steps = 0;
  Point3d DrawnPoint{};
  AttachedFileNode* Node = nullptr;  // the reference the element was located in, or null
};

// One list per file settings record, so the instances that show a file share its animations.
class ElementAnimationList {
 public:
  explicit ElementAnimationList(int instance) : instance_(instance) {}
  ~ElementAnimationList();
  ElementAnimationList(const ElementAnimationList&) = delete;
  ElementAnimationList& operator=(const ElementAnimationList&) = delete;

  void SetInstance(int instance) { instance_ = instance; }
  int Instance() const { return instance_; }

  // The element's node gains the bits; a free node met before it is taken instead. 0.
  int Add(int bits, FileBlock* file, int32_t position, AttachedFileNode* node,
          const FlowParameters* parameters);
  // 0, or kNotAnimated when no node animates the element. A node left without bits is freed
  // and its element drawn as it is.
  int Remove(int bits, FileBlock* file, int32_t position, AttachedFileNode* node);
  // The bits of the element's first node in use, 0 when none.
  int GetBits(FileBlock* file, int32_t position) const;
  // Registers the animation stored in the element's linkage; count is the number of words
  // present. 0, kNoAnimationData, kMalformedLinkage or kNoAnimationLinkage.
  int AddFromLinkage(FileBlock* file, const uint16_t* words, int count, int32_t position,
                     AttachedFileNode* node);
  // Frees every node; nothing is redrawn.
  void ClearAll();
  // After a repaint every element shows its normal state.
  void ResetPhases();
  // One tick of every node in use.
  void Step();

  const AnimationNode* First() const { return head_.get(); }

 private:
  int instance_;
  std::unique_ptr<AnimationNode> head_;
};

}  // namespace krt
