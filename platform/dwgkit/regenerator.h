// The kit's regenerator: it walks a space of a drawing (or one entity) and reports its vector
// output, already projected into the output rectangle's pixels (y upwards), through the
// callbacks its host registered. It never draws by itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dwgkit/data_stream.h"
#include "platform/dwgkit/drawing.h"
#include "platform/dwgkit/drawing_views.h"

namespace platform::dwgkit {

// The kit's viewing parameters: direction, target and up as homogeneous 4-vectors, then the
// view's width and height in drawing units. The view's middle is the target moved by the centre
// (x, y along the view's right and up axes).
struct KitViewBlock {
  double direction[4] = {0, 0, 1, 0};
  double target[4] = {0, 0, 0, 1};
  double up[4] = {0, 1, 0, 0};
  double centre[2] = {0, 0};
  double width = 1, height = 1;
};

struct KitRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// What the kit tells about an entity before its vectors.
struct KitEntityHeader {
  int type = 0;             // kit type code
  KitHandle handle = 0;
  int colour = 7;           // resolved colour index
  int line_weight = -3;     // hundredths of a millimetre, resolved; -3 the default
  int paper = 0;            // 1 when it lies in paper space
  const Record* record = nullptr;
};

// A picture the kit met (an OLE2FRAME's presentation): the record the host made of the frame's
// data (a kind byte, then the picture's bytes) and the frame's pixel rectangle, y upwards.
struct KitPicture {
  DataStream* data = nullptr;
  size_t size = 0;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The colour index the kit selects for what hides the drawing under it (a wipeout's fill): the
// view's background. An entity's own colour 0 (by block) is resolved before it reaches a pen.
inline constexpr int kKitBackgroundColour = 0;

// Most points the filled-polygon callback is given at once.
inline constexpr int kKitPolygonPoints = 100;

struct KitCallbacks {
  void* user = nullptr;
  void (*move_to)(void* user, int x, int y) = nullptr;
  void (*line_to)(void* user, int x, int y) = nullptr;
  // Points first..last of xy (x, y pairs) form one closed polygon.
  void (*polygon)(void* user, int first, int last, const int16_t* xy) = nullptr;
  void (*pen_by_colour)(void* user, int colour) = nullptr;
  void (*entity_colour_weight)(void* user, const KitEntityHeader& header) = nullptr;
  // Block begin (12) and end (13), insertions (14), polylines (19), sequence ends (17),
  // dimensions (23) and every other entity before its vectors.
  void (*block_marker)(void* user, const KitEntityHeader& header) = nullptr;
  // Nonzero ends the regeneration.
  int (*abort_poll)(void* user) = nullptr;
  // An external reference: the path its block stores in, the file to read it from out (size
  // bytes); an empty out leaves the reference out.
  void (*xref_lookup)(void* user, const char* stored_path, char* out, int size) = nullptr;
  // An OLE2FRAME's data (a compound file, perhaps behind a header of its own) into a picture
  // record; false draws the frame without a picture.
  bool (*export_ole_frame)(void* user, const uint8_t* data, size_t size, DataStream* picture) = nullptr;
  void (*picture)(void* user, const KitPicture& picture) = nullptr;
  // A font or shape file a drawing names (a style's font or big font, a shape style's file):
  // the name as stored in, the path to read it from out (size bytes); empty when there is none.
  void (*font_lookup)(void* user, const char* stored_name, char* out, int size) = nullptr;
};

// Registered once; the table must outlive its use. Null unregisters.
void RegisterKitCallbacks(const KitCallbacks* callbacks);
const KitCallbacks* RegisteredKitCallbacks();

inline constexpr int kRegenModel = 0;
inline constexpr int kRegenPaper = 1;
inline constexpr int kRegenRecord = 2;  // one entity (a record index), as its space draws it
inline constexpr int kRegenBlock = 3;   // a block's entities in the block's own coordinates

// Polls the abort callback every this many entities.
inline constexpr int kAbortPollEntities = 64;
// Inserts nested deeper than this are not drawn.
inline constexpr int kMaxBlockDepth = 16;

// External references deeper than this (a reference inside a reference ...) are not drawn.
inline constexpr int kMaxXrefDepth = 8;

// The drawings of external references, each read once by the path the lookup gave; one that
// does not read is remembered as such.
class XrefCache {
 public:
  // The drawing of the path, read through the kit's host; null when it does not read.
  const Drawing* Get(const std::string& path);
  void Clear() { drawings_.clear(); }
  size_t Reads() const { return reads_; }

 private:
  std::map<std::string, std::unique_ptr<Drawing>> drawings_;
  size_t reads_ = 0;
};

struct RegenRequest {
  int what = kRegenModel;
  uint32_t record = 0;        // for kRegenRecord
  const Block* block = nullptr;  // for kRegenBlock
  double curve_factor = 1.0;  // chord tolerance in pixels
  // How many of the rectangle's units one pixel of the picture spans: a recording made finer
  // than the screen by a factor gives the factor, so that work bound to the pixel (array copies
  // one a pixel) is bound to the pixel the user sees.
  double pixel_span = 1.0;
  // Colour every entity is drawn in (the highlight), -1 for their own.
  int force_colour = -1;
  // Where external references are kept between regenerations; null reads them for this one.
  XrefCache* xrefs = nullptr;
};

struct RegenStats {
  int entities = 0;     // entities reported, nested ones included
  int aborted = 0;
  int depth_cut = 0;    // inserts left out past kMaxBlockDepth
  int xrefs_drawn = 0;  // external-reference insertions drawn
  // Kinds the kit cannot draw, each with its count, in the order first met; external
  // references that did not read as "XREF name".
  std::vector<std::pair<std::string, int>> not_drawn;
};

// The width in drawing units of one line of a text's bytes, drawn by the kit's font at the
// height and width factor; 0 when the font has no glyphs.
double KitTextWidth(std::string_view text, double height, double width_factor);
// Maps a drawing point onto the rectangle (y upwards); false for a view without size.
bool KitDrawingToPixel(const KitViewBlock& view, const KitRect& rect, const Point3& p, double* x, double* y);
// The drawing point of a pixel (y upwards) on the view's plane.
Point3 KitPixelToDrawing(const KitViewBlock& view, const KitRect& rect, double x, double y);
// Moves the view's middle by dx along its right axis and dy along its up axis.
void KitPanView(KitViewBlock* view, double dx, double dy);

// Reports the request's entities through the registered callbacks; 0, -1 without callbacks or
// for a view without size.
int Regenerate(const Drawing& d, const KitViewBlock& view, const KitRect& rect, const RegenRequest& request,
               RegenStats* stats = nullptr);
// The extents of a space's drawn geometry in the plane of a plan view (low x, y, z, high x, y,
// z); false when it draws nothing. External references count through the registered lookup.
bool KitSpaceExtents(const Drawing& d, int space, double range[6], XrefCache* xrefs = nullptr);
// The same for a block's entities in the block's own coordinates.
bool KitBlockExtents(const Drawing& d, const Block& block, double range[6]);

}  // namespace platform::dwgkit
