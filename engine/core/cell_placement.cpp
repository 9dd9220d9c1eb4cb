/*
 * Places library cells and reads back what elements hold. InstantiateLibraryCell rewrites the
 * library header in place as a placed cell's header, transforms each element of the chain, and
 * gives the header the merged range of its components. The element and chain ranges are shared
 * engine state, so the order reset, transform, write, merge must be kept. The remaining functions
 * set level masks and fill colours, and answer for text attributes and stroked points, going
 * through the drawing when the file is a DWG.
 */
#include "engine/core/cell_placement.h"

#include <algorithm>
#include <cstring>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/attached_files.h"
#include "engine/core/instance_table.h"
#include "engine/formats/format_documents.h"
#include "engine/core/linkages.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/element_transforms.h"
#include "engine/elements/elements_state.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/rotations.h"
#include "engine/geometry/text_decode.h"

namespace krt {
namespace {

constexpr int kFillLinkageWords = 8;
// Words 0 to 34 are the library header; its linkages start at word 35.
constexpr int kLibraryHeaderWords = 35;

int32_t Truncated(double v) {
  int32_t out;
  DoubleToElementLong(v, &out);
  return out;
}

// Growth of the header and where its new fields lie, by the form of the chain.
struct PlacedForm {
  int dimensions;
  int growth;
  int matrix_word;
  int origin_word;
};
// The growth is what the new fields need. In 2D four matrix longs fill words 34 to 41 and two
// origin longs 42 to 45, ending at 46 = 35 + 11. In 3D nine longs from 38 and three from 56 end at
// 62 = 35 + 27.
constexpr PlacedForm kPlaced2d{2, 11, 34, 42};
constexpr PlacedForm kPlaced3d{3, 27, 38, 56};

// Makes room for the placed header's words: the linkages behind the library header move back.
bool GrowHeader(uint16_t* e, int growth) {
  // Word 1 counts the words after the first two, hence the 2.
  int size = static_cast<int16_t>(e[1]) + 2;
  // Checked before anything is written, so a refused element is left as it was.
  if (size < kLibraryHeaderWords || size + growth > kMaxElementWords) return false;
  // The old and new places of the linkages can overlap, which memmove allows and memcpy does not.
  std::memmove(e + kLibraryHeaderWords + growth, e + kLibraryHeaderWords,
               static_cast<size_t>(size - kLibraryHeaderWords) * 2);
  std::fill_n(e + kLibraryHeaderWords, growth, uint16_t{0});
  e[1] = static_cast<uint16_t>(e[1] + growth);
  e[18] = static_cast<uint16_t>(e[18] + growth);
  return true;
}

void RewriteHeader(uint16_t* e, const PlacedForm& f, int level_mode, const ElementAttributes& a) {
  // The library range, read before the words move: lows at 2, 4, 6 and highs at 8, 10, 12.
  int32_t range[6];
  for (int i = 0; i < 6; ++i) range[i] = GetElementRangeValue(e, 2 + 2 * i);
  if (!GrowHeader(e, f.growth)) return;
  // The element type starts at bit 8 of word 0, so adding 0x100 turns type 1, a library header,
  // into type 2, a cell header.
  e[0] = static_cast<uint16_t>(e[0] + 0x100);
  e[14] = static_cast<uint16_t>(a.GraphicGroup);
  // Word 15 is the distance from word 16 to the linkages: 35 + 11 - 16 = 30 in 2D, 46 in 3D.
  e[15] = static_cast<uint16_t>(kLibraryHeaderWords + f.growth - 16);
  std::swap(e[16], e[19]);
  // Must come before the active symbology is written to word 17 below, or that value would be
  // moved to word 20.
  std::swap(e[17], e[20]);
  e[21] = 1;
  if (f.dimensions == 2) {
    // Indexes 2 and 5, the z values, are left out. The four longs then fill words 26 to 33, just
    // before the 2D matrix at 34; in 3D all six fill 26 to 37, before the matrix at 38.
    const int order[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i) SetElementLong(e, 26 + 2 * i, range[order[i]]);
  } else {
    for (int i = 0; i < 6; ++i) SetElementLong(e, 26 + 2 * i, range[i]);
  }
  if (level_mode == kActiveLevelAndSymbology) {
    uint16_t mask[kLevelMaskWords] = {};
    // The mask starts empty, so the placed header names the active level alone.
    SetLevelMaskBit(a.Level, mask);
    std::copy_n(mask, kLevelMaskWords, e + 22);
    e[17] = EncodeSymbology(a.Colour, a.Weight, a.Style);
  }
}

// The placement's matrix and origin, as a converted cell header carries them.
void WritePlacement(uint16_t* e, const PlacedForm& f, const Transform& t) {
  // An element too short to hold the origin's last word is left alone: 46 words are needed in 2D,
  // 62 in 3D.
  if (static_cast<int16_t>(e[1]) + 2 < f.origin_word + 2 * f.dimensions) return;
  if (f.dimensions == 2) {
    SetElementLong(e, 34, Truncated(t.matrix[0][0] * kCellTransformScale));
    SetElementLong(e, 36, Truncated(t.matrix[0][1] * kCellTransformScale));
    SetElementLong(e, 38, Truncated(t.matrix[1][0] * kCellTransformScale));
    SetElementLong(e, 40, Truncated(t.matrix[1][1] * kCellTransformScale));
  } else {
    // Stored row by row, two words a value: row 1, column 2 goes to word 38 + 2 * 5 = 48. The
    // matrix is scaled by kCellTransformScale, the origin below is not.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        SetElementLong(e, 38 + 2 * (3 * r + c), Truncated(t.matrix[r][c] * kCellTransformScale));
  }
  for (int i = 0; i < f.dimensions; ++i)
    SetElementLong(e, f.origin_word + 2 * i, Truncated(t.matrix[3][i]));
}

// A null angle means the active z angle. The first build turns about z only, so for 3D the x and y
// angles are added and the matrix is composed again from all three.
Transform PlacementTransform(int instance, const PlacedForm& f, const Point3d& origin,
                             const double* angle, const ElementAttributes& a, int option) {
  Transform t;
  double z = angle ? *angle : a.ZAngle;
  BuildScaleRotateTransform(a.XScale, a.YScale, a.ZScale, z, &t);
  if (f.dimensions == 3) {
    t.angles[0] = a.XAngle;
    t.angles[1] = a.YAngle;
    RotationMatrix m;
    ComposeRotationScaleMatrix(&m, t.scales, t.angles);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) t.matrix[r][c] = m.at(r, c);
  }
  RotationMatrix view = builder::ViewMatrix(instance);
  std::copy(view.m, view.m + 9, t.frame);
  t.frame_mode = option;
  // Cut to whole units here, so that the elements and the header's stored origin work from the
  // same point.
  t.matrix[3][0] = Truncated(origin.x);
  t.matrix[3][1] = Truncated(origin.y);
  t.matrix[3][2] = f.dimensions == 3 ? Truncated(origin.z) : 0;
  return t;
}

void WriteRange(uint16_t* buffer, int dimensions) {
  if (dimensions == 3)
    WriteRangeBlock3d(buffer);
  else
    WriteRangeBlock2d(buffer);
}

}  // namespace

// Level 0 clears the whole mask, and levels outside 1 to kLevels change nothing. Otherwise bits
// add up: level 18 sets bit 1 of word 1, since 17 / 16 = 1 and 17 % 16 = 1.
void SetLevelMaskBit(int level, uint16_t mask[kLevelMaskWords]) {
  if (level == 0) {
    std::fill_n(mask, kLevelMaskWords, uint16_t{0});
    return;
  }
  if (level < 1 || level > kLevels) return;
  mask[(level - 1) / 16] = static_cast<uint16_t>(mask[(level - 1) / 16] | 1u << ((level - 1) % 16));
}

void SetScratchLevelMaskBit(int level) {
  // The scratch mask lives in the engine and gathers levels over successive calls until level 0
  // clears it.
  SetLevelMaskBit(level, Engine().core.scratch_level_mask.data());
}
const uint16_t* ScratchLevelMask() { return Engine().core.scratch_level_mask.data(); }

// A result of 0 does not prove that a cell was placed: a DWG master and a null chain also give 0,
// and a chain without elements gives -1 in 3D but 0 in 2D.
int InstantiateLibraryCell(int instance, ElementChain* chain, const Point3d& origin,
                           const double* angle, int level_mode, const ElementAttributes& a,
                           int transform_option) {
  if (builder::MasterKind(instance) == kKindDwg) return 0;
  if (!chain) return 0;
  bool three_d = ChainFileKind(*chain) == kKindDgn3d;
  if (chain->Count < 1 || !LinkElement(chain)) return three_d ? -1 : 0;
  const PlacedForm& f = three_d ? kPlaced3d : kPlaced2d;
  Transform t = PlacementTransform(instance, f, origin, angle, a, transform_option);
  ResetChainRange();

  uint16_t* head = LinkElement(chain);
  RewriteHeader(head, f, level_mode, a);
  Engine().elements.PendingComplexBit = 0;
  // Applied after the rewrite, because growing the header moves the linkages.
  ApplyActiveLinkages(instance, a, BufferWords(chain));

  ElementChain* link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    uint16_t* buffer = BufferWords(link);
    if (!buffer) break;
    ResetElementRange();
    if (three_d)
      TransformElement3d(instance, buffer, t);
    else
      TransformElement2d(instance, buffer, t);
    WriteRange(buffer, f.dimensions);
    // The header is transformed but not merged, and takes no component symbology or level.
    if (i == 0) continue;
    MergeElementRangeIntoChainRange();
    // The element starts one word into the buffer.
    uint16_t* e = buffer + 1;
    // Every mode but kKeepCellLevels gives the active symbology; the level, the low six bits of
    // word 0, changes only with kActiveLevelAndSymbology.
    if (level_mode != kKeepCellLevels) {
      e[element_word::kSymbology] = EncodeSymbology(a.Colour, a.Weight, a.Style);
      SetFillColorLinkage(e, a.Colour);
    }
    if (level_mode == kActiveLevelAndSymbology)
      e[0] = static_cast<uint16_t>((e[0] & ~0x3F) | (a.Level & 0x3F));
  }
  // The header's own matrix and origin are the placement, not the library's composed with it.
  WritePlacement(head, f, t);
  // WriteRange works from the element range, so the chain's range is copied there first.
  Engine().elements.Ranges.Element = Engine().elements.Ranges.Chain;
  WriteRange(BufferWords(chain), f.dimensions);
  return 0;
}

int SetFillColorLinkage(uint16_t* e, int colour) {
  int type = ElementType(e[0]);
  // Shapes, complex shapes and ellipses, the closed elements that can carry a fill.
  if (type != 6 && type != 14 && type != 15) return kNoFillLinkage;
  const uint16_t* area;
  int area_length;
  if (!ElementLinkageArea(e, &area, &area_length)) return kNoFillLinkage;
  area_length = std::min(area_length, kMaxAttributeLinkageWords);
  // The linkage area comes back as a const pointer into e, so its offset gives a writable one.
  uint16_t* writable = e + (area - e);
  int set = 0;
  for (int n = 1;; ++n) {
    int offset = 0, length = 0, id = 0;
    // Any answer other than n means there is no n-th linkage. The loop goes on after a match, so
    // each fill linkage of the expected length gets the colour.
    if (FindLinkage(area, area_length, n, kFillColourUserId, &offset, &length, &id) != n) break;
    if (length == kFillLinkageWords && offset + 4 < area_length) {
      writable[offset + 4] = static_cast<uint16_t>(colour);
      set = 1;
    }
  }
  return set ? 0 : kNoFillLinkage;
}

namespace {

// The drawing a file block or chain belongs to: its node's, else the instance's master drawing.
DwgDocument* DrawingOfFile(int instance, const FileBlock* record) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return nullptr;
  for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next)
    if (!n->Deleted && n->Dwg && n->File == record) return n->Dwg;
  return r->MasterKind == kKindDwg && r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr;
}

}  // namespace

int GetTextElementInfo(int instance, FileBlock* record, int position, ElementAttributes* out) {
  if (record && record->Kind == kKindDwg) {
    // A drawing's entity answers through its drawing: the current entity decoded.
    DwgDocument* drawing = DrawingOfFile(instance, record);
    if (!drawing || !out) return kNoElementAtPosition;
    if (DwgDecodeEntity(drawing, nullptr, 1, out, nullptr, nullptr) != 0) return kNoElementAtPosition;
    // The engine's type for the drawing's kind; a text's origin is its insertion point.
    out->Type = DwgGetElementTypeOfEntity(drawing, out->Type);
    out->TextOrigin = out->Origin;
    return 0;
  }
  const uint16_t* e = ReadElementAtWord(position, record);
  if (!e || !out) return kNoElementAtPosition;
  out->Type = ElementType(e[0]);
  out->Level = ElementLevel(e[0]);
  DecodeSymbology(e[element_word::kSymbology], &out->Colour, &out->Weight, &out->Style);
  out->XScale = out->YScale = out->ZScale = 1.0;
  // Without a record the element is read as 2D.
  int dimension = record && record->Kind == kKindDgn3d ? 3 : 2;
  double angles[3] = {};
  if (out->Type == 7) {
    int strings = 0, used = 0, length = 0;
    DecodeTextNode(dimension, e, &strings, &out->NodeNumber, &used, &length, &out->Justification,
                   &out->Font, &out->LineSpacing, &out->TextWidth, &out->TextHeight, angles,
                   &out->TextOrigin, nullptr);
  } else if (out->Type == 17) {
    int count = 0, fields = 0;
    DecodeTextElement(instance, dimension, e, &out->Justification, &out->Font, &count, &fields,
                      &out->TextWidth, &out->TextHeight, angles, &out->TextOrigin, nullptr,
                      nullptr);
    // A single text has neither value, so they are zeroed lest the caller's old ones remain.
    out->LineSpacing = 0;
    out->NodeNumber = 0;
  }
  DecodeRangeBlock(out->Range.data(), e);
  return 0;
}

void GetChainPoints(int instance, const ElementChain* chain, PointList* points) {
  if (!chain || !points) return;
  // Cleared first, so a chain that cannot be stroked gives an empty list, not the previous points.
  points->Clear();
  if (ChainFileKind(*chain) == kKindDwg) {
    // A drawing's entity is stroked by its drawing.
    DwgDocument* drawing = chain->Node && chain->Node->Dwg ? chain->Node->Dwg : DrawingOfFile(instance, chain->File);
    if (drawing) DwgEntityPoints(drawing, chain, nullptr, points);
    return;
  }
  const ElementChain* link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    const uint16_t* e = LinkElement(link);
    if (!e) break;
    // A link without a file kind takes that of the chain's head; whatever is not 2D is stroked as
    // 3D.
    int kind = ChainFileKind(*link) ? ChainFileKind(*link) : ChainFileKind(*chain);
    if (kind == kKindDgn2d)
      StrokeElement2d(instance, e, points, 0, 0);
    else
      StrokeElement3d(instance, e, points, 0, 0);
  }
}

}  // namespace krt
