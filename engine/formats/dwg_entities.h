// A drawing's entity carried in an element chain link: word 0 the kit's type code, word 1
// 0xFFFF (element type 0xFF, which no DGN element has), then the kit's entity header and record
// as plain data. Lists too long for the record (lightweight polyline vertices, spline points,
// multiline vertices, hatch paths) and the extended data go into data streams the document holds
// behind ids; a link that made a stream owns it, and a copy of the link only names it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/formats/dwg_document.h"

namespace krt {

struct ElementChain;

inline constexpr uint16_t kDwgCarrierMark = 0xFFFF;

// Entity header flags.
inline constexpr uint8_t kEntityInPaperSpace = 0x01;
inline constexpr uint8_t kEntityErased = 0x04;

struct DwgPoint {
  double x, y, z;
};

struct DwgEntityHeader {
  int16_t type = 0;
  int16_t colour = 256;
  uint8_t flags = 0;
  uint8_t placed = 0;  // 1: `placement` holds the transforms applied since the entity was read
  int16_t line_weight = -1;  // hundredths of a millimetre; -1 by layer, -2 by block, -3 default
  KitHandle handle = 0;
  KitHandle layer = 0;
  KitHandle linetype = 0;     // 0: by layer
  int32_t xdata_stream = 0;   // 0: no extended data
  int32_t data_stream = 0;    // 0: no list beside the record
  uint32_t record = 0;        // the entity's record in the drawing
  int32_t reserved2 = 0;
  double thickness = 0;
  DwgPoint extrusion{0, 0, 1};  // the others start zeroed
  // The plane's part of those transforms, composed: x' = p0 x + p1 y + p4, y' = p2 x + p3 y + p5.
  // Kinds the carrier does not model are moved by it in their own groups when written.
  double placement[6] = {1, 0, 0, 1, 0, 0};
};
static_assert(sizeof(DwgEntityHeader) == kDwgHeaderSize);

struct DwgLineRecord { DwgPoint start, end; };
struct DwgCircleRecord { DwgPoint centre; double radius; };
struct DwgArcRecord { DwgPoint centre; double radius, start_angle, end_angle; };
struct DwgEllipseRecord { DwgPoint centre, major_axis; double ratio, start, end; };
// TEXT, ATTDEF and ATTRIB.
struct DwgTextRecord {
  DwgPoint insert, align;
  double height, rotation, width_factor, oblique;
  int32_t horizontal, vertical, flags;
  char style[32];
  char tag[200];
  char prompt[200];
  char text[2048];
};
struct DwgInsertRecord {
  char block[256];
  DwgPoint insert;
  double scale_x, scale_y, scale_z, rotation, column_spacing, row_spacing;
  int32_t columns, rows, has_attributes;
};
struct DwgBlockRecord { char name[256]; char xref_path[1024]; DwgPoint base; int32_t flags; };
struct DwgVertexRecord { DwgPoint point; double start_width, end_width, bulge; int32_t flags; };
struct DwgPolylineRecord { int32_t flags; int32_t vertex_count; double elevation; };
// The vertices (x, y, start width, end width, bulge as doubles) are in the data stream.
struct DwgLwPolylineRecord { int32_t flags; int32_t vertex_count; double elevation, constant_width; };
// Knots, weights, control points and fit points, in that order, are in the data stream.
struct DwgSplineRecord {
  int32_t flags, degree, knot_count, weight_count, control_count, fit_count;
};
struct DwgMTextRecord {
  DwgPoint insert, direction;
  double height, width, rotation;
  int32_t attachment;
  char style[32];
  char text[2500];
};
struct DwgDimensionRecord { char block[256]; char text[1024]; DwgPoint definition, text_middle; int32_t type; };
struct DwgViewportRecord { DwgPoint centre; double width, height; int32_t status, id; };
// The vertices are in the data stream.
struct DwgMLineRecord {
  char style[64];
  double scale;
  int32_t justification, flags;
  DwgPoint start;
  int32_t vertex_count;
};
// The paths are in the data stream: per path its flags, closed flag, vertex count, the polyline
// vertices, edge count and the edges.
struct DwgHatchRecord {
  char pattern[64];
  int32_t solid;
  int32_t path_count;
  int32_t associative;  // the switch after the solid flag
  int32_t seed_count;   // at most one seed point is carried
  DwgPoint seed;
};
struct DwgImageRecord { DwgPoint insert, u, v; double width, height; KitHandle definition; int32_t flags; };

union DwgEntityRecord {
  DwgLineRecord line;
  DwgCircleRecord circle;
  DwgArcRecord arc;
  DwgEllipseRecord ellipse;
  DwgTextRecord text;
  DwgInsertRecord insert;
  DwgBlockRecord block;
  DwgVertexRecord vertex;
  DwgPolylineRecord polyline;
  DwgLwPolylineRecord lwpolyline;
  DwgSplineRecord spline;
  DwgMTextRecord mtext;
  DwgDimensionRecord dimension;
  DwgViewportRecord viewport;
  DwgMLineRecord mline;
  DwgHatchRecord hatch;
  DwgImageRecord image;
  uint8_t bytes[kDwgRecordSize];
  DwgEntityRecord() : bytes{} {}
};
static_assert(sizeof(DwgEntityRecord) == kDwgRecordSize);
static_assert(std::is_trivially_copyable_v<DwgEntityRecord>);
static_assert(4 + kDwgHeaderSize + kDwgRecordSize <= kDwgNodeSize - 4);

// The entity record's place in the node: behind the two words and the header.
inline constexpr int kDwgRecordOffset = 4 + 2 * (kDwgHeaderSize / 2);

// Header into bytes 4.., the record behind it; words 0 and 1 are left alone. A node without a
// buffer of the node size gets one.
int PackEntity(ElementChain* node, const DwgEntityHeader& header, const DwgEntityRecord& record);
int UnpackEntity(const ElementChain* node, DwgEntityHeader* header, DwgEntityRecord* record);
// Whether the link carries a drawing's entity (word 1 is the carrier mark).
bool IsDwgCarrier(const ElementChain* node);
// The entity handle of a carrier; -1 when the node carries none.
int GetEntityHandle(const ElementChain* node, KitHandle* handle);

// The entity of the drawing's record into the chain: one link, or a POLYLINE's links with its
// VERTEX and SEQEND links; lists and extended data into new streams the head link owns. 0, or
// -1 when the record is no entity of the drawing.
int LoadEntityCarrier(DwgDocument& document, uint32_t record, ElementChain* chain);
// The record's extended data into the stream, as carriers hold it: per application 1001, the
// name's length and bytes, then per group its code and an int, a double or a length and bytes.
void WriteExtendedData(const platform::dwgkit::Drawing& d, const platform::dwgkit::Record& r,
                       platform::dwgkit::DataStream& s);
// Frees the streams of a link that owns them (flag 0x02) and clears the flag.
void ReleaseEntityStreams(DwgDocument& document, ElementChain* link);

// A kit handle as the element layer's 8 bytes (most significant first).
void DwgHandleToBytes(KitHandle handle, uint8_t out[8]);

// Maps between DGN and DWG terms.
int DgnWeightToLineWeight(int dgn_weight);
int LineWeightToDgnWeight(int line_weight);
int DgnJustificationToTextAlignment(int justification);
int DgnJustificationToAttachment(int justification);

}  // namespace krt
