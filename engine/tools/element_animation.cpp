#include "engine/tools/element_animation.h"

#include <algorithm>
#include <cmath>

#include "engine/display/element_display.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/graphic_object.h"
#include "engine/geometry/plane_points.h"

namespace krt {

namespace {

// Where step 3 of the linkage walk looks: word 15 counts the words from word 16 to the
// attribute data, word 16 holds the properties.
constexpr int kAttributeOffsetWord = 15;
constexpr int kPropertiesWord = 16;
constexpr uint16_t kAttributesPresent = 0x0800;
constexpr uint16_t kUserLinkageBit = 0x1000;
// An arrow starts again once it has run this far past the element's end.
constexpr double kFlowOvershoot = 1.001;
constexpr int kDefaultFlowSteps = 10;
constexpr int kThrobLimit = 20;

bool Animates(const AnimationNode& n, FileBlock* file, int32_t position) {
  return n.InUse && n.File == file && n.Position == position;
}

void Free(AnimationNode* n) {
  n->InUse = 0;
  n->Bits = 0;
  n->Phase = 0;
  n->Length = 0;
}

void Take(AnimationNode* n, int bits, FileBlock* file, int32_t position, AttachedFileNode* node,
          const FlowParameters* parameters) {
  n->InUse = 1;
  n->File = file;
  n->Position = position;
  n->Bits = bits;
  n->Node = node;
  if (parameters) {
    n->Steps = parameters->Steps;
    n->ArrowSize = parameters->ArrowSize;
  }
}

// The two barbs behind the point, XOR-drawn in the element's colour and weight: drawing the
// same arrow twice leaves the views as they were.
void DrawFlowArrow(int instance, const CurrentElement& element, const AnimationNode& n) {
  Point3d left{}, right{};
  double a = n.DrawnDirection + 135;
  NormalizeAngle360(&a);
  PolarPoint2d(n.DrawnPoint, &left, a, n.ArrowSize);
  a = n.DrawnDirection + 225;
  NormalizeAngle360(&a);
  PolarPoint2d(n.DrawnPoint, &right, a, n.ArrowSize);
  ElementAttributes attributes = element.Attributes();
  attributes.Style = 0;
  const Point3d tip{n.DrawnPoint.x, n.DrawnPoint.y, 0};
  InvalidatePenCache();
  for (const Point3d& barb : {left, right}) {
    GraphicObject line(instance);
    if (line.CreateLine(tip, barb, &attributes) == 0) line.Display();
  }
  InvalidatePenCache();
}

// Step 6 of a tick for one node: false when the arrow's point cannot be found.
bool StepFlow(int instance, CurrentElement& element, AnimationNode& n) {
  if (n.Length == 0) {
    element.GetLength(&n.Length);
    if (n.Steps == 0) n.Steps = kDefaultFlowSteps;
    n.Step = n.Length / n.Steps;
    n.Distance = 0;
    if (n.ArrowSize == 0) n.ArrowSize = n.Length / 20;
  }
  element.BeginReferenceTransform();
  if (n.Phase != 0) {
    DrawFlowArrow(instance, element, n);
    n.DrawnDistance = n.Distance;
    n.Phase = 0;
  }
  n.Phase += 1;
  if (n.Distance > n.Length + kFlowOvershoot) n.Distance = 0;
  Point3d point{};
  double direction = 0;
  if (element.GetPointAtDistance(n.Distance, &point, &direction) != 0) {
    // Nothing is drawn now, so the next tick must not take an arrow away.
    n.Phase = 0;
    return false;
  }
  n.DrawnPoint = point;
  n.DrawnDirection = direction;
  DrawFlowArrow(instance, element, n);
  n.DrawnDistance = n.Distance;
  n.Distance += n.Step;
  return true;
}

void StepNode(int instance, CurrentElement& element, AnimationNode& n) {
  if (n.Bits & animation_kind::kFlash) {
    if (n.Phase == 0) {
      n.Phase = 1;
      element.HighlightAt(n.File, n.Position);
    } else {
      n.Phase = 0;
      element.UnHighlightAt(n.File, n.Position);
    }
  }
  if (n.Bits & animation_kind::kThrob) {
    element.ShowWithWeight(n.Phase);
    n.Phase += 2;
    if (n.Phase > kThrobLimit) {
      RedrawScratchNode();
      n.Phase = 0;
      element.ShowWithWeight(0);
    }
  }
  if (n.Bits & animation_kind::kBlink) {
    if (n.Phase == 0) {
      n.Phase = 1;
      element.Erase();
    } else {
      n.Phase = 0;
      element.Draw();
    }
  }
  if (n.Bits & animation_kind::kHighlight) {
    if (n.Phase == 0) {
      n.Phase = 1;
      element.HighlightAt(n.File, n.Position);
    } else {
      n.Phase = 0;
    }
  }
  // An element whose arrow point cannot be found (it changed) only misses its own arrow.
  if (n.Bits & animation_kind::kFlowAlong) StepFlow(instance, element, n);
}

}  // namespace

ElementAnimationList::~ElementAnimationList() {
  // Unlinked one by one: a long list would otherwise free itself recursively.
  while (head_) head_ = std::move(head_->Next);
}

int ElementAnimationList::Add(int bits, FileBlock* file, int32_t position, AttachedFileNode* node,
                              const FlowParameters* parameters) {
  AnimationNode* last = nullptr;
  for (AnimationNode* n = head_.get(); n; n = n->Next.get()) {
    if (Animates(*n, file, position)) {
      n->Bits |= bits;
      return 0;
    }
    if (!n->InUse) {
      Take(n, bits, file, position, node, parameters);
      return 0;
    }
    last = n;
  }
  auto fresh = std::make_unique<AnimationNode>();
  Take(fresh.get(), bits, file, position, node, parameters);
  (last ? last->Next : head_) = std::move(fresh);
  return 0;
}

int ElementAnimationList::Remove(int bits, FileBlock* file, int32_t position,
                                 AttachedFileNode* node) {
  AnimationNode* n = head_.get();
  while (n && !(Animates(*n, file, position) && n->Node == node)) n = n->Next.get();
  if (!n) return kNotAnimated;
  n->Bits &= ~bits;
  if (n->Bits != 0) return 0;
  CurrentElement element(instance_, file, position, node);
  CollectFileViews(instance_);
  RedrawScratchNode();
  element.UnHighlight();
  Free(n);
  return 0;
}

int ElementAnimationList::GetBits(FileBlock* file, int32_t position) const {
  for (const AnimationNode* n = head_.get(); n; n = n->Next.get())
    if (Animates(*n, file, position)) return n->Bits;
  return 0;
}

int ElementAnimationList::AddFromLinkage(FileBlock* file, const uint16_t* words, int count,
                                         int32_t position, AttachedFileNode* node) {
  if (!words || count <= kPropertiesWord || !(words[kPropertiesWord] & kAttributesPresent))
    return kNoAnimationData;
  // The area is bounded by the words present as well as by the element's own length.
  const int length = std::min(count, static_cast<int>(words[1]) + 2);
  const int first = static_cast<int>(words[kAttributeOffsetWord]) + kPropertiesWord;
  if (first >= length) return kNoAnimationData;
  for (int at = first; at < length;) {
    const uint16_t w = words[at];
    if (!(w & kUserLinkageBit)) {
      at += 4;
      continue;
    }
    const int size = (w & 0xFF) + 1;
    if (size % 4 != 0 || at + size > length) return kMalformedLinkage;
    if (words[at + 1] == kAnimationLinkageId) {
      const int bits = static_cast<int>(words[at + 2] | (static_cast<uint32_t>(words[at + 3]) << 16));
      return Add(bits, file, position, node, nullptr);
    }
    at += size;
  }
  return kNoAnimationLinkage;
}

void ElementAnimationList::ClearAll() {
  for (AnimationNode* n = head_.get(); n; n = n->Next.get()) Free(n);
}

void ElementAnimationList::ResetPhases() {
  for (AnimationNode* n = head_.get(); n; n = n->Next.get()) n->Phase = 0;
}

void ElementAnimationList::Step() {
  // The views that show the file are listed once: every node draws into them.
  CollectFileViews(instance_);
  // One element object serves the whole tick: it is bound to each node's element in turn.
  CurrentElement element(instance_);
  for (AnimationNode* n = head_.get(); n; n = n->Next.get()) {
    if (!n->InUse) continue;
    if (element.SetFromFilePosition(n->File, n->Position, n->Node) != 0 ||
        element.CheckFor() != 0) {
      Free(n);
      continue;
    }
    StepNode(instance_, element, *n);
    element.EndReferenceTransform();
  }
}

}  // namespace krt
