/*
 * Applies a transform to a whole chain, link by link, and keeps the range blocks in step. Drawing
 * chains are handed over to TransformDwgEntities, while DGN chains have their words changed in
 * place. For DGN links the element range in engine state is reset, filled by the transform and
 * merged into the chain range, which goes into the head's block at the end. MoveElementChain
 * builds its own transform from the saved anchor and the file's pending scales and angle, and it
 * also refreshes the ranges of nested headers by following the nesting markers.
 */
#include "engine/elements/chain_transforms.h"

#include <array>
#include <cmath>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/shared_cell_element.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/element_transforms.h"
#include "engine/elements/elements_state.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/data_points.h"

namespace krt {
namespace {

constexpr uint16_t kSymbologyRequests = chain_flag::kActiveSymbology | chain_flag::kActiveLevel |
                                        chain_flag::kActiveColour | chain_flag::kActiveWeight |
                                        chain_flag::kActiveStyle;

// The element's own colour, weight and style are decoded first, so whatever the flags do not ask
// for goes back unchanged. The level sits in the low six bits of word 0, and the mask keeps the
// type and the other upper bits.
void ApplySymbologyRequests(uint16_t flags, const ElementAttributes& a, uint16_t* e) {
  if (!(flags & kSymbologyRequests)) return;
  int colour, weight, style;
  DecodeSymbology(e[element_word::kSymbology], &colour, &weight, &style);
  if (flags & chain_flag::kActiveSymbology) {
    colour = a.Colour;
    weight = a.Weight;
    style = a.Style;
  }
  if (flags & chain_flag::kActiveColour) colour = a.Colour;
  if (flags & chain_flag::kActiveWeight) weight = a.Weight;
  if (flags & chain_flag::kActiveStyle) style = a.Style;
  e[element_word::kSymbology] = EncodeSymbology(colour, weight, style);
  if (flags & chain_flag::kActiveLevel)
    e[0] = static_cast<uint16_t>((e[0] & ~0x3F) | (a.Level & 0x3F));
}

// The chain range into the head's range block, in the form of the file.
void WriteChainRangeToHead(ElementChain* chain, int kind) {
  // A single element has its block from TransformLink already. In a longer chain the head's block
  // must span the merged range; outside 3D, z takes fixed limits instead of merged ones.
  if (chain->Count < 2) return;
  uint16_t* e = LinkElement(chain);
  const IntRange& r = Engine().elements.Ranges.Chain;
  for (int i = 0; i < 6; ++i) {
    int32_t v = r[static_cast<size_t>(i)];
    if (kind != kKindDgn3d && i == 2) v = k2dRangeZLow;
    if (kind != kKindDgn3d && i == 5) v = k2dRangeZHigh;
    SetElementRangeValue(e, 2 + 2 * i, v);
  }
}

void ActiveAttributes(int instance, ElementAttributes* a) {
  builder::TakeAttributes(instance, nullptr, a);
}

// One element transformed; its range block is rewritten only when the transform rewrote it, so
// that an element it does not handle keeps its range for culling and locate.
void TransformLink(int instance, int kind, uint16_t* buffer, const Transform& t) {
  // Must come before the transform, or the range of the previous link would be mixed into this
  // one.
  ResetElementRange();
  int rc = kind == kKindDgn3d ? TransformElement3d(instance, buffer, t)
                              : TransformElement2d(instance, buffer, t);
  if (rc == kHandlerKeepsRange || !TransformRewritesType(kind, ElementType(buffer[1]))) {
    // Its kept range still belongs to the chain's.
    IntRange& element = Engine().elements.Ranges.Element;
    for (int i = 0; i < 6; ++i)
      element[static_cast<size_t>(i)] = GetElementRangeValue(buffer + 1, 2 + 2 * i);
    MergeElementRangeIntoChainRange();
    return;
  }
  MergeElementRangeIntoChainRange();
  if (kind == kKindDgn3d)
    WriteRangeBlock3d(buffer);
  else
    WriteRangeBlock2d(buffer);
}

int TransformChainOfKind(int instance, int kind, ElementChain* chain, const Transform& t,
                         const ElementAttributes& a) {
  // The chain range starts empty, grows with each TransformLink call and is written to the head
  // after the loop. A kind that is not DGN gets just the requested symbology and level.
  ResetChainRange();
  ElementChain* link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    uint16_t* buffer = BufferWords(link);
    if (!buffer) break;
    ApplySymbologyRequests(chain->Flags, a, buffer + 1);
    if (IsDgnKind(kind)) TransformLink(instance, kind, buffer, t);
  }
  if (IsDgnKind(kind)) WriteChainRangeToHead(chain, kind);
  return 0;
}

int TransformDwgChain(ElementChain* chain, const Transform& t) {
  const double offset[3] = {t.matrix[3][0], t.matrix[3][1], t.matrix[3][2]};
  return TransformDwgEntities(chain, offset, t.fixed_point);
}

// Column length on the values times 100, so that a tiny column counts as 0.
double ColumnLength2d(double a, double b) {
  // The limit applies to the squared length after scaling: a column of length 0.000005 becomes
  // 0.0005, squared 2.5e-7, and returns 0, while 0.001 squares to 0.01 and returns 0.001.
  double x = a * 100, y = b * 100;
  double l2 = x * x + y * y;
  return l2 > 1e-6 ? std::sqrt(l2) / 100 : 0;
}

void DeriveScalesAndAngles(int kind, Transform* t) {
  if (kind == kKindDgn2d) {
    t->scales[0] = ColumnLength2d(t->matrix[0][0], t->matrix[1][0]);
    t->scales[1] = ColumnLength2d(t->matrix[0][1], t->matrix[1][1]);
    // atan2 gives -180 to 180 degrees, and negative angles are turned up by 360. A first column of
    // (0, -2) has scale 2 and angle -90, stored as 270.
    double a = std::atan2(t->matrix[1][0], t->matrix[0][0]) * kDegreesPerRadian;
    t->angles[2] = a < 0 ? a + 360 : a;
  } else if (kind == kKindDgn3d) {
    RotationMatrix m;
    GetTransformMatrix3(*t, &m);
    GetMatrixAxisScales(m, t->scales);
    // Dividing a column by its scale leaves unit length for the angle extraction; a column with
    // scale 0 is left as it is, which avoids a division by zero.
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r)
        if (t->scales[c] != 0) m.at(r, c) /= t->scales[c];
    GetRotationAngles(m, &t->angles[0], &t->angles[1], &t->angles[2]);
  }
}

struct OpenLevel {
  ElementChain* header;
  double range[6];
};

void CloseLevel(std::vector<OpenLevel>& levels, int kind) {
  OpenLevel& level = levels.back();
  if (kind != kKindDgn3d) {
    level.range[2] = k2dRangeZLow;
    level.range[5] = k2dRangeZHigh;
  }
  if (uint16_t* e = LinkElement(level.header)) SetElementRange(e, level.range);
  levels.pop_back();
}

// The move's transform: the pending scales, with the pending angle in the view's frame when the
// chain asks for it. The pending values are the arrow transform, never the active scales and
// angle: those are the user's settings and outlive every move.
Transform MoveTransform(int instance, const ElementChain& chain, const FileSettings* s,
                        const Point3d& offset, const Point3d& fixed) {
  // Without settings the pending values are neutral: scale 1 and angle 0.
  const std::array<double, 4> pending = s ? s->ArrowTransform : std::array<double, 4>{1, 1, 1, 0};
  double sx = pending[0], sy = pending[1], sz = pending[2];
  double angle = pending[3];
  Transform t;
  if (chain.Flags & chain_flag::kApplyAngle) {
    BuildScaleRotateTransform(sx, sy, sz, angle, &t);
    if (ChainFileKind(chain) == kKindDgn3d) UpdateTransformMatrix(&t);
    RotationMatrix view = builder::ViewMatrix(instance);
    std::copy(view.m, view.m + 9, t.frame);
    t.frame_mode = 2;
  } else {
    BuildScaleRotateTransform(sx, sy, sz, 0, &t);
    t.matrix[2][2] = sz;
  }
  t.matrix[3][0] = offset.x;
  t.matrix[3][1] = offset.y;
  t.matrix[3][2] = offset.z;
  t.fixed_point[0] = fixed.x;
  t.fixed_point[1] = fixed.y;
  t.fixed_point[2] = fixed.z;
  return t;
}

// Back to scale 1 and angle 0, so the next move does not apply the same turn and growth again.
void ConsumePendingMove(FileSettings* s) {
  if (s) s->ArrowTransform = {1, 1, 1, 0};
}

FileSettings* Settings(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->Settings : nullptr;
}

}  // namespace

void SetSavedPoint(int slot, const Point3d& point) {
  if (slot < 0 || slot >= kSavedPoints) return;
  Engine().elements.SavedPoints[static_cast<size_t>(slot)] = point;
}

void GetSavedPoint(int slot, Point3d* point) {
  *point = {};
  if (slot < 0 || slot >= kSavedPoints) return;
  *point = Engine().elements.SavedPoints[static_cast<size_t>(slot)];
}

void SaveFirstDataPoint(int instance) {
  Point3d first;
  // With no data point the anchor keeps its old value.
  if (GetDataPoints(instance, &first, 1) > 0) SetSavedPoint(0, first);
}

// Uses t as given, with the scales and angles it already carries; TransformElementChain works
// those out from the matrix instead.
int ApplyChainTransform(int instance, ElementChain* chain, const Transform& t) {
  if (!chain || chain->Count < 1) return kNoValidCurrentElement;
  ResetChainRange();
  int kind = builder::MasterKind(instance);
  // Without an instance the chain's own kind says how its words are laid out.
  if (kind == 0) kind = ChainFileKind(*chain);
  if (kind == kKindDwg) return TransformDwgChain(chain, t);
  ElementAttributes a;
  ActiveAttributes(instance, &a);
  return TransformChainOfKind(instance, kind, chain, t, a);
}

int TransformElementChain(int instance, int kind, ElementChain* chain, const Transform& t,
                          const ElementAttributes* record) {
  if (!chain || chain->Count < 1) return kNoValidCurrentElement;
  if (builder::MasterKind(instance) == kKindDwg) return TransformDwgChain(chain, t);
  // Works on a copy, whose scales and angles are replaced by what the matrix says for a 2D or 3D
  // kind. A drawing has already been handled with the caller's transform.
  Transform derived = t;
  DeriveScalesAndAngles(kind, &derived);
  ElementAttributes a;
  builder::TakeAttributes(instance, record, &a);
  return TransformChainOfKind(instance, kind, chain, derived, a);
}

int TransformElementChainForMaster(int instance, ElementChain* chain, const Transform& t,
                                   const ElementAttributes* record) {
  return TransformElementChain(instance, builder::MasterKind(instance), chain, t, record);
}

// Moves the chain by the distance from saved point 0 to target, with the pending scales and angle
// acting about a fixed point. That point is the target in the follow and scale-only modes and the
// anchor otherwise. The anchor is read before it is replaced, since the offset depends on its old
// value.
int MoveElementChain(int instance, ElementChain* chain, const Point3d& target, int mode) {
  if (!chain || chain->Count < 1 || !LinkElement(chain)) return kNoValidCurrentElement;
  int kind = ChainFileKind(*chain);
  bool entity = kind == kKindDwg;
  // The loop below reads the markers to find where complex elements open and close, so they are
  // computed afresh for the present chain.
  if (!entity) ComputeNestingMarkers(chain, nullptr);
  ResetChainRange();
  ElementAttributes a;
  ActiveAttributes(instance, &a);
  FileSettings* s = Settings(instance);

  Point3d anchor;
  GetSavedPoint(0, &anchor);
  Point3d offset{target.x - anchor.x, target.y - anchor.y, target.z - anchor.z};
  // A chain of several elements gets one whole-unit offset for its components. floor goes
  // downward: 10.7 becomes 10, but -0.5 becomes -1.
  if (!entity && chain->Count > 1)
    offset = {std::floor(offset.x), std::floor(offset.y), std::floor(offset.z)};
  // No translation keeps the mode: a turn in mode 1 stays about the anchor.
  if (chain->Flags & chain_flag::kNoOffset) offset = {};
  if (mode == kMoveScaleOnly) {
    offset = {};
    mode = kMoveFollow;
  }
  Point3d fixed = anchor;
  if (mode == kMoveFollow) {
    // The target becomes the anchor of the next move. From anchor (0, 0) to target (10, 5) the
    // offset is (10, 5); a following call with (12, 5) then moves by (2, 0).
    SetSavedPoint(0, target);
    fixed = target;
  }
  Transform t = MoveTransform(instance, *chain, s, offset, fixed);

  if (entity) {
    int rc = 0;
    if (s && (chain->Flags & chain_flag::kApplyAngle)) {
      // A drawing's entities turn and grow by the active angle and scales; the tools' pending
      // ones stand in for them during the call, and the user's settings come back afterwards.
      const double kept[4] = {s->ActiveXScale, s->ActiveYScale, s->ActiveZScale, s->ActiveAngle};
      s->ActiveXScale = s->ArrowTransform[0];
      s->ActiveYScale = s->ArrowTransform[1];
      s->ActiveZScale = s->ArrowTransform[2];
      s->ActiveAngle = s->ArrowTransform[3];
      rc = TransformDwgChain(chain, t);
      s->ActiveXScale = kept[0], s->ActiveYScale = kept[1], s->ActiveZScale = kept[2], s->ActiveAngle = kept[3];
    } else {
      rc = TransformDwgChain(chain, t);
    }
    ConsumePendingMove(s);
    return rc;
  }
  if (ElementType(LinkElement(chain)[0]) == element_type::kSharedCell) {
    SharedCellElement handler(instance);
    return handler.ApplyTransform(LinkElement(chain), t);
  }

  std::vector<OpenLevel> levels;
  ElementChain* link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    uint16_t* buffer = BufferWords(link);
    if (!buffer) break;
    // Markers are stored unsigned; the cast turns 0xFFFF back into -1.
    int marker = static_cast<int16_t>(buffer[0]);
    // A marker above the number of open levels means that this link is a header. With markers 1,
    // 1, 2, -1, -1, links 0 and 2 open levels, link 3 closes the inner one and link 4 the outer.
    if (marker > static_cast<int>(levels.size())) {
      OpenLevel level{link, {}};
      InitRangeEmpty(level.range);
      levels.push_back(level);
    }
    // A move honours the whole-symbology and level requests; the separate colour, weight and style
    // flags are masked out.
    ApplySymbologyRequests(chain->Flags & (chain_flag::kActiveSymbology | chain_flag::kActiveLevel), a,
                           buffer + 1);
    TransformLink(instance, kind, buffer, t);
    double r[6];
    // Read back after the transform, so the open levels gather the range as it is now stored.
    DecodeRangeBlock(r, buffer + 1);
    for (OpenLevel& level : levels) MergeRange(level.range, r);
    if (marker == -1 && !levels.empty()) CloseLevel(levels, kind);
  }
  // A component that ends two levels at once leaves the outer one open here.
  while (!levels.empty()) CloseLevel(levels, kind);
  ConsumePendingMove(s);
  // Comes after the levels are closed, so the head of a longer chain ends up with the range of the
  // whole chain instead of what CloseLevel put there.
  WriteChainRangeToHead(chain, kind);
  return 0;
}

void TransposeMatrix3(RotationMatrix* result, const RotationMatrix& m) {
  // The local copy lets result and m be the same matrix.
  RotationMatrix t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.at(r, c) = m.at(c, r);
  *result = t;
}

// Rebuilds the 3 by 3 part from the scales and angles; row 3, the translation, stays.
void UpdateTransformMatrix(Transform* t) {
  RotationMatrix m;
  ComposeRotationScaleMatrix(&m, t->scales, t->angles);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t->matrix[r][c] = m.at(r, c);
}

}  // namespace krt
