// How a raster image reaches a view: mapped into the current view, sampled destination pixel by
// destination pixel into the instance's work bitmap (one sampler per source format), and blitted.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/attachments/dib_toolkit.h"
#include "engine/attachments/raster_bitmap.h"
#include "engine/attachments/raster_image.h"
#include "engine/core/design_preparation.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/display/device_points.h"
#include "engine/display/display_list.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/geometry/geometry_state.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/geometry/plane_points.h"

namespace krt {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr int kOptionRotateByAngle = 4;
constexpr int kColourTableTypeByte = 532;  // in block two: 1 IGDS, 2 EnvironV
constexpr int32_t kPrintPiece = 1024;
constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint32_t kSrcPaint = 0x00EE0086;
// The work bitmap follows the visible rectangle, which printing can make large: past this the
// draw gives up rather than ask for gigabytes.
constexpr int64_t kMaxWorkBitmapBytes = int64_t{1} << 29;
constexpr double kPixelLimit = 1 << 30;
// The row samplers keep one flag per source pixel or byte of the part of a line they look at;
// a longer part (a header claiming enormous lines) is sampled pixel by pixel instead.
constexpr size_t kMaxRowSpread = size_t{1} << 24;

// Out-of-range doubles cannot be cast to int32_t with a defined result, so the value is cut
// towards zero and held to plus or minus 2^30 first. NaN and infinity become 0. Cutting towards
// zero also means that -0.5 becomes 0, not -1.
int32_t Trunc(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -kPixelLimit, kPixelLimit));
}

// Setting GreyPrint to 1 takes the one-bit status away while printing; on screen the setting has
// no effect and the source kind alone decides.
bool IsOneBitSource(int kind, const InstanceRecord& r, bool printing) {
  if (kind != kKindIngrType24 && kind != kKindIngrType9 && kind != kKindIngrTiled) return false;
  return !printing || r.GreyPrint != 1;
}

}  // namespace

// Turns the rectangle's corners about (0, 0) and takes their extremes. The fourth corner is the
// origin, which the zero starting values already cover. For w = 4, h = 2 turned by 90 degrees (c =
// 0, s = 1) the corners land on (0, 4), (-2, 4) and (-2, 0), so the box is 2 by 4 with min_x = -2
// and min_y = 0.
void RotatedBox(double w, double h, double c, double s, double* bw, double* bh, double* min_x,
                double* min_y) {
  double lo_x = 0, hi_x = 0, lo_y = 0, hi_y = 0;
  const double corners[3][2] = {{w, 0}, {w, h}, {0, h}};
  for (const auto& p : corners) {
    const double x = p[0] * c - p[1] * s, y = p[0] * s + p[1] * c;
    lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x);
    lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
  }
  *bw = hi_x - lo_x;
  *bh = hi_y - lo_y;
  *min_x = lo_x;
  *min_y = lo_y;
}


double RunSampleStep(double sx, double factor) {
  double step = sx > 1 ? 1 / sx : 1;
  if (step < factor) step = factor;
  if (factor > 1) step = factor;
  return step;
}

// --- mapping ---------------------------------------------------------------------------------

void RasterImage::MapToScreen(double rw, double rh, int32_t* sw, int32_t* sh, int mode) {
  InstanceRecord* r = GetInstanceRecord(instance_);
  ViewRecord* v = RasterCurrentView(r);
  RasterDrawState& d = draw_;
  if (!r || !v) {
    *sw = *sh = 0;
    return;
  }
  // The reduction factor makes up for a level with fewer pixels: 500 pixels at scale 0.1 and
  // reduction 2 cover the same 100 design units as 1,000 pixels at reduction 1.
  const double psx = attachment_->PixelScale[0] * source_reduction_;
  const double psy = attachment_->PixelScale[1] * source_reduction_;
  const double w_units = rw * psx, h_units = rh * psy;
  if (kind_ == kKindTiff) {
    // A converted TIFF in an unturned view: a placed bilevel page is attached by its top edge
    // and hangs down from it, as its extents and the design range count it; an RGB page, or a
    // page shown alone, stands on its origin as its lower-left corner.
    *sw = Trunc(w_units * v->XScale);
    *sh = Trunc(h_units * v->YScale);
    // Design y grows upwards and screen y downwards, hence the subtraction from PixelHeight. With
    // a view 600 pixels high, an origin 100 pixels above its lower edge and sh = 200, a hanging
    // page has its top at 500 and a standing one at 300.
    if (mode == 0) {
      const bool hangs = d.placed && attachment_->DecodedDepth != 8;
      d.screen_x = (d.origin[0] - v->WindowArea[0]) * v->XScale;
      d.screen_y = v->PixelHeight - ((d.origin[1] - v->WindowArea[1]) * v->YScale + (hangs ? 0 : *sh));
    }
    return;
  }
  // Here the projection itself may turn the picture, so the four corners are projected one by one
  // and their extremes give the enclosing rectangle.
  if (d.angle != 0 || (orientation_ == 4 && attachment_->Attached == 1)) {
    const double corners[4][2] = {{0, 0}, {w_units, 0}, {w_units, h_units}, {0, h_units}};
    double lo_x = 0, lo_y = 0, hi_x = 0, hi_y = 0;
    for (int k = 0; k < 4; ++k) {
      double out[2] = {};
      ProjectDesignPointDirect(instance_, Point3d{d.origin[0] + corners[k][0], d.origin[1] + corners[k][1], d.origin[2]},
                         out, 0, 0);
      // The k == 0 test seeds the extremes from the first projected corner; starting from the
      // zeros would wrongly pull the screen origin into the box.
      if (k == 0 || out[0] < lo_x) lo_x = out[0];
      if (k == 0 || out[1] < lo_y) lo_y = out[1];
      if (k == 0 || out[0] > hi_x) hi_x = out[0];
      if (k == 0 || out[1] > hi_y) hi_y = out[1];
    }
    // Mode 0 reports the size of the projected box, mode 1 the given size times the view scale.
    // The sampling scales need the second, since they are worked out from the same rw and rh.
    if (mode == 0) {
      d.screen_x = lo_x;
      d.screen_y = lo_y;
      *sw = Trunc(hi_x - lo_x);
      *sh = Trunc(hi_y - lo_y);
    } else {
      *sw = Trunc(w_units * v->XScale);
      *sh = Trunc(h_units * v->YScale);
    }
    return;
  }
  // An unturned picture is placed by its projected centre, and the corner is found from that by
  // going back half the size.
  double centre[2] = {};
  ProjectDesignPointDirect(instance_, Point3d{d.origin[0] + w_units / 2, d.origin[1] + h_units / 2, d.origin[2]}, centre, 0, 0);
  if (r->MasterKind == kKindDgn3d) {
    // The picture's centre goes where the image's own matrix puts it.
    const RasterHeader& h = header_.header;
    // The matrix is read by rows, with entries 3 and 7 as the translation. The line direction
    // enters with a minus sign because lines count downwards while design y counts upwards.
    const double half_w = width_ / 2, half_h = height_ / 2;
    const double X = h.MatrixAt(0) * half_w - h.MatrixAt(1) * half_h + h.MatrixAt(3);
    const double Y = h.MatrixAt(4) * half_w - h.MatrixAt(5) * half_h + h.MatrixAt(7);
    centre[0] = (X - v->WindowArea[0]) * v->XScale;
    // For orientations 1 and 2 the y from the projection above is kept, and the matrix supplies x
    // alone.
    if (orientation_ != 1 && orientation_ != 2) centre[1] = v->PixelHeight - (Y - v->WindowArea[1]) * v->YScale;
  }
  // The reported size is raised to at least 2 pixels so that a tiny picture stays visible, but the
  // corner uses the true size. A picture 0.5 pixels wide is reported as 2 wide and starts 0.25
  // pixels left of its centre.
  const double full_w = w_units * v->XScale, full_h = h_units * v->YScale;
  *sw = std::max(Trunc(full_w), 2);
  *sh = std::max(Trunc(full_h), 2);
  if (mode == 0) {
    d.screen_x = centre[0] - full_w / 2;
    d.screen_y = centre[1] - full_h / 2;
  }
}

// The order of the steps decides the result. The option's swap comes first, a placed image under
// sampler_rule goes back to its plain sources, printing an unplaced image sets the exchanged pair
// whatever the option says, and invert_ swaps last. So an unplaced, inverted image prints with its
// own background again. The source members are not changed, which lets this run repeatedly without
// the swaps adding up.
void RasterImage::ChooseColours(bool sampler_rule) {
  RasterDrawState& d = draw_;
  InstanceRecord* r = GetInstanceRecord(instance_);
  uint8_t bg = background_source_, fg = foreground_source_;
  if (r && r->DisplayOptions[kOptionSwapRasterColors]) std::swap(bg, fg);
  if (sampler_rule && d.placed) bg = background_source_, fg = foreground_source_;
  if (d.printing && !d.placed) bg = foreground_source_, fg = background_source_;
  if (invert_ == 1) std::swap(bg, fg);
  d.background = bg;
  d.foreground = fg;
}

// Works out the geometry and then decides between reusing the instance's work bitmap and making a
// fresh one. After a true result, draw_.rebuilt tells whether the bitmap is new and still has to
// be sampled.
bool RasterImage::PrepareDraw() {
  // Place succeeds only when the instance record and its view exist, which is why r is used below
  // without a test.
  if (!Place()) return false;
  InstanceRecord* r = GetInstanceRecord(instance_);
  RasterDrawState& d = draw_;
  // 9. A replay blits the last bitmap moved by as much as the picture moved; one drawn at
  // another size, or replaced by another raster's, is sampled afresh.
  if (rebuild_ == 0) {
    // The work bitmap belongs to the instance, so another raster may have replaced it since the
    // last draw; the owner test catches that. With equal sizes the sampling scales still fit. A
    // picture saved at left 100 and now at 130 gives replay_x = 30.
    if (r->WorkDibOwner == this && d.saved_image.Width() == d.image.Width() &&
        d.saved_image.Height() == d.image.Height()) {
      d.replay_x = d.image.left - d.saved_image.left;
      d.replay_y = d.image.top - d.saved_image.top;
      // The bitmap holds just the part that was visible when it was sampled, so the blit has to
      // use that rectangle and not the one Place has just computed.
      d.visible = d.saved_visible;
    } else {
      rebuild_ = 1;
    }
  }
  // 11. The work bitmap.
  d.rebuilt = rebuild_ == 1;
  if (rebuild_ != 1) return true;
  // The rectangles are saved on a rebuild and not on a replay, so a chain of replays measures its
  // shift from where the bitmap was sampled and errors do not build up.
  d.saved_image = d.image;
  d.saved_visible = d.visible;
  return MakeWorkBitmap();
}

// Fills draw_ with all that the samplers and the blit read. The order matters: the angle and scan
// direction give the turned box, the box gives the screen rectangle, and the rectangle gives the
// visible part, the scales and the clip offsets.
bool RasterImage::Place() {
  InstanceRecord* r = GetInstanceRecord(instance_);
  ViewRecord* v = RasterCurrentView(r);
  if (!r || !v) return false;
  RasterDrawState& d = draw_;
  const int output = GetOutputMode();
  d.printing = output != kOutputScreen;
  d.placed = attachment_->Attached == 1;
  d.pieces.clear();
  // 1. Colour sources and the raster operation.
  if (d.placed) {
    foreground_source_ = static_cast<uint8_t>(attachment_->ForegroundColor);
    background_source_ = static_cast<uint8_t>(attachment_->BackgroundColor);
  }
  // SRCPAINT ORs the source with what is already in the view, so pixels of colour 0 let the
  // drawing below show through. Output to anything but the screen uses a plain copy.
  d.rop = attachment_->Transparent == 1 && output == kOutputScreen ? kSrcPaint : kSrcCopy;
  // 2, 3. Origin and angle.
  for (int i = 0; i < 3; ++i) d.origin[i] = attachment_->Origin[i];
  // Later rules override earlier ones: the view's own rotation replaces the image angle in a 2D
  // master, and a TIFF ends at exactly 0 whatever was set before. That exact 0 is what selects the
  // quicker unturned paths further down.
  double angle = rotation_;
  if (r->DisplayOptions[kOptionRotateByAngle]) angle += r->RasterRotateAngle;
  NormalizeAngle360(&angle);
  if (r->MasterKind == kKindDgn2d) angle = GetViewRotationAngle(instance_);
  if (kind_ == kKindTiff) angle = 0;
  d.angle = angle;
  d.cos = std::cos(angle / kDegreesPerRadian);
  d.sin = std::sin(angle / kDegreesPerRadian);
  // 4, 5. Scan direction and the turned size.
  d.vertical = orientation_ >= 0 && orientation_ <= 3;
  if (r->DisplayOptions[kOptionRotate90]) d.vertical = !d.vertical;
  d.size_w = level_width_;
  d.size_h = level_height_;
  if (d.vertical) std::swap(d.size_w, d.size_h);
  RotatedBox(d.size_w, d.size_h, d.cos, d.sin, &d.rotated_w, &d.rotated_h, &d.box_x, &d.box_y);
  // 6. Where it lies.
  int32_t sw = 0, sh = 0;
  MapToScreen(d.rotated_w, d.rotated_h, &sw, &sh, 0);
  // 7. Mirrors by the options, then by the scan-line orientation.
  d.mirror_x = r->DisplayOptions[kOptionMirrorVertical] != 0;
  d.mirror_y = r->DisplayOptions[kOptionMirrorHorizontal] != 0;
  // The orientation toggles the flags instead of setting them, so a mirror option and an
  // orientation that ask for the same flip cancel out. Orientation 1 toggles nothing.
  switch (orientation_) {
    case 0: d.mirror_y = !d.mirror_y; break;
    case 2: d.mirror_x = !d.mirror_x, d.mirror_y = !d.mirror_y; break;
    case 3: case 4: case 5: d.mirror_x = !d.mirror_x; break;
    case 6: case 7: d.mirror_y = !d.mirror_y; break;
    default: break;
  }
  // 8. The screen size, and the part of it the view shows.
  d.clip_x = d.clip_y = 0;
  // The position came from the first call; this one replaces the size with that of the scaled
  // turned box, which the scales below depend on.
  MapToScreen(d.rotated_w, d.rotated_h, &sw, &sh, 1);
  d.screen_w = sw;
  d.screen_h = sh;
  d.image = RasterRect{Trunc(d.screen_x), Trunc(d.screen_y), 0, 0};
  // The sum is made in double and cut again, so a far-off left edge plus a large width cannot
  // overflow an int32_t.
  d.image.right = Trunc(static_cast<double>(d.image.left) + sw);
  d.image.bottom = Trunc(static_cast<double>(d.image.top) + sh);
  d.visible = RasterRect{std::max(d.image.left, 0), std::max(d.image.top, 0),
                         std::min(d.image.right, v->PixelWidth), std::min(d.image.bottom, v->PixelHeight)};
  // A picture wholly outside the view would leave a rectangle with negative sides; collapsing it
  // to zero size lets MakeWorkBitmap treat it as nothing to show.
  if (d.visible.Empty()) d.visible = RasterRect{d.visible.left, d.visible.top, d.visible.left, d.visible.top};
  // 10. Colours in use.
  ChooseColours(false);
  // 12. Sampling scales and clip offsets.
  d.sx = sw > 0 ? d.rotated_w / sw : 1;
  // The scales are source pixels per screen pixel: 1,000 pixels shown on 250 give 4, and values
  // below 1 mean enlargement. A zero screen size falls back to 1 to avoid dividing by zero.
  d.sy = sh > 0 ? d.rotated_h / sh : 1;
  d.clip_x = d.image.left < 0 ? -d.image.left : 0;
  // Destination rows count from the bottom, so it is the part hidden below the view that has to be
  // skipped. With a view 600 high and the picture's bottom at 650, row 0 of the work bitmap is row
  // 50 of the picture.
  d.clip_y = d.image.bottom > v->PixelHeight ? d.image.bottom - v->PixelHeight : 0;
  return true;
}

// Picks the bitmap's pixel form from the source kind, the colour table and the output, then
// allocates it for the visible part. The old bitmap and its owner are dropped first, so after a
// failure no image can take a stale bitmap for its own.
bool RasterImage::MakeWorkBitmap() {
  InstanceRecord* r = GetInstanceRecord(instance_);
  RasterDrawState& d = draw_;
  r->WorkDib = {};
  r->WorkDibOwner = nullptr;
  // A reduction of 2 turns a visible width of 800 into a bitmap 400 wide; the blit stretches it
  // back to the full rectangle.
  const int32_t w = d.visible.Width() / reduction_, h = d.visible.Height() / reduction_;
  d.bitmap_w = d.bitmap_h = d.bitmap_bits = 0;
  const bool rgb_source = (kind_ == kKindTiff && attachment_->DecodedDepth == 8) ||
                          (kind_ == kKindIngrTiled && JpegTileComponents() == 3);
  const uint16_t table = BlockTwoU16(kColourTableTypeByte);
  int bits = 8;
  enum { kImagePalette, kDesign, kGrey, kMono, kTrue } form = kGrey;
  // A colour table in the header outranks the other rules. After it, placement decides: a placed
  // one-bit source on screen gets the 8-bit design palette, so its colour indices can be used,
  // while the same source in print gets a 1-bit bitmap.
  if (table == 1 || table == 2) {
    form = kImagePalette;
  } else if (d.placed) {
    const bool one_bit = IsOneBitSource(kind_, *r, d.printing) && JpegTileComponents() == 0;
    if (r->MonochromeRender == 1) form = kMono;
    else if (kind_ == kKindJpeg) form = kImagePalette;
    else if (d.printing) form = rgb_source ? kTrue : kMono;
    else form = rgb_source ? kTrue : one_bit ? kDesign : kGrey;
  } else {
    if (kind_ == kKindJpeg) form = kImagePalette;
    else if (rgb_source) form = kTrue;
    else if (kind_ == kKindTiff || kind_ == kKindIngrType24) form = kMono;
  }
  bits = form == kMono ? 1 : form == kTrue ? 24 : 8;
  // This counts as success, but the bitmap stays empty and without an owner, so BeginSampling
  // reports false and the blit returns early.
  if (w <= 0 || h <= 0) return true;  // nothing visible: a zero-size bitmap
  if (DibRowStride(w, bits) * h > kMaxWorkBitmapBytes) return false;
  int32_t stride = 0, image_size = 0, total = 0;
  // Running out of memory is turned into an empty bitmap, so the caller sees a false result
  // instead of an exception.
  try {
    switch (form) {
      case kImagePalette: r->WorkDib = CreatePaletteDib(w, h, palette_, &stride, &image_size, &total); break;
      case kDesign: r->WorkDib = AllocateDib(instance_, w, h, &stride, d.background); break;
      case kGrey: r->WorkDib = CreateGreyDib(w, h, &stride, d.background); break;
      case kMono: r->WorkDib = CreateMonoDibWithStride(w, h, &stride); break;
      case kTrue: r->WorkDib = CreateTrueColourDib(w, h, &stride, &image_size, &total); break;
    }
  } catch (const std::bad_alloc&) {
    r->WorkDib = {};
  }
  if (r->WorkDib.empty()) return false;
  r->WorkDibOwner = this;
  d.bitmap_w = w;
  d.bitmap_h = h;
  d.bitmap_bits = bits;
  return true;
}

// Has to run before any row is written, since MakeWorkBitmap may have replaced the bitmap and with
// it the pixel address. The owner test keeps this image from writing into a bitmap that another
// raster of the same instance holds.
bool RasterImage::BeginSampling() {
  InstanceRecord* r = GetInstanceRecord(instance_);
  work_bits_ = r && r->WorkDibOwner == this ? DibPixels(r->WorkDib) : nullptr;
  work_stride_ = DibRowStride(draw_.bitmap_w, draw_.bitmap_bits);
  return work_bits_ != nullptr && draw_.bitmap_w > 0 && draw_.bitmap_h > 0;
}

// The source pixel of destination (i, j) (j from the bottom): the column and line of the image,
// false outside it. Mirror-x reverses what the destination x selects, mirror-y what y selects.
bool RasterImage::MapPixel(double i, double j, int32_t* column, int32_t* line, int32_t width,
                           int32_t lines) const {
  const RasterDrawState& d = draw_;
  int32_t a, b;
  // With i = 10, clip_x = 5 and sx = 4 the source coordinate is 60. The clip offset is in screen
  // pixels, so it is added before scaling.
  if (d.angle == 0) {
    a = Trunc((i + std::trunc(d.clip_x)) * d.sx);
    b = Trunc((j + std::trunc(d.clip_y)) * d.sy);
  } else {
    // Back from the turned box to the unturned image, in screen pixels, then to source pixels.
    const double m = std::trunc(i + d.clip_x + d.box_x / d.sx);
    const double u = std::trunc(j + d.clip_y + d.box_y / d.sy);
    a = Trunc(std::trunc(m * d.cos + u * d.sin) * d.sx);
    b = Trunc(std::trunc(-m * d.sin + u * d.cos) * d.sy);
  }
  // With vertical scan lines, moving along destination x moves from line to line, so the two
  // limits change places along with the coordinates below.
  const int32_t along_x = d.vertical ? lines : width, along_y = d.vertical ? width : lines;
  if (a < 0 || b < 0 || a >= along_x || b >= along_y) return false;
  // The coordinate is reversed when the flag is off. Orientation 4 without options has mirror_x on
  // and mirror_y off: columns run left to right, and bottom row 0 shows the last line. The range
  // test comes first, so the reversed value stays inside the image.
  if (!d.mirror_x) a = along_x - 1 - a;
  if (!d.mirror_y) b = along_y - 1 - b;
  if (d.vertical) {
    *line = a;
    *column = b;
  } else {
    *column = a;
    *line = b;
  }
  return true;
}

// --- rows of the work bitmap ----------------------------------------------------------------

// The samplers fill one destination row of indices at a time: an 8-bit bitmap takes them in
// place, a 1-bit one through a row of indices (starting as the fresh bitmap's 0) packed after.
RasterImage::WorkRowWriter::WorkRowWriter(RasterImage& image, bool one_bit)
    : image_(image), one_bit_(one_bit) {
  if (one_bit_) indices_.assign(static_cast<size_t>(std::max(image.draw_.bitmap_w, 0)), 0);
}

// Begin and End go in pairs around one row. The index row is cleared because a sample step above 1
// skips pixels, which would otherwise keep the previous row's values. In the 8-bit case the caller
// writes straight into the bitmap.
uint8_t* RasterImage::WorkRowWriter::Begin(int32_t j) {
  row_ = j;
  if (!one_bit_) return image_.WorkRow(j);
  std::fill(indices_.begin(), indices_.end(), uint8_t{0});
  return indices_.data();
}

void RasterImage::WorkRowWriter::End() {
  if (!one_bit_) return;
  uint8_t* out = image_.WorkRow(row_);
  const size_t w = indices_.size();
  const uint8_t* in = indices_.data();
  size_t i = 0;
  // Any index other than 0 becomes a set bit, with the leftmost pixel in the highest bit. A row of
  // 10 fills one byte here and puts pixels 8 and 9 into bits 7 and 6 of a second byte below, whose
  // other bits are 0.
  for (; i + 8 <= w; i += 8, in += 8) {
    *out++ = static_cast<uint8_t>((in[0] != 0) << 7 | (in[1] != 0) << 6 | (in[2] != 0) << 5 | (in[3] != 0) << 4 |
                                  (in[4] != 0) << 3 | (in[5] != 0) << 2 | (in[6] != 0) << 1 | (in[7] != 0));
  }
  if (i < w) {
    uint8_t byte = 0;
    for (int bit = 7; i < w; ++i, --bit, ++in) byte = static_cast<uint8_t>(byte | (*in != 0) << bit);
    *out = byte;
  }
}

// --- run positions ---------------------------------------------------------------------------

// The change positions of one line, read into the run buffer; none for a line outside the file
// or one whose index entries do not fit the data.
const int32_t* RasterImage::LineRuns(int32_t line, int32_t* count) {
  *count = 0;
  const RunPositionView runs = RunPositions();
  if (line < 0 || line >= runs.Lines()) return nullptr;
  // After the head comes a table of Lines() + 1 entries, then the positions themselves. An entry
  // is the number of the line's first position and the following entry is its end, so entries 10
  // and 14 mean four positions starting 40 bytes into the data.
  const size_t index = kRunPositionHeadBytes + 4 * static_cast<size_t>(line);
  const int32_t first = runs.bytes.I32(index), next = runs.bytes.I32(index + 4);
  if (first < 0 || next <= first) return nullptr;
  const size_t data = kRunPositionHeadBytes + 4 * (static_cast<size_t>(runs.Lines()) + 1);
  const size_t n = static_cast<size_t>(next - first);
  if (!runs.bytes.Has(data + 4 * static_cast<size_t>(first), 4 * n)) return nullptr;
  // The buffer grows but does not shrink, so its size says nothing about the current line; the
  // count has to be used. The returned pointer holds until the next call, which overwrites the
  // same buffer.
  if (run_buffer_.size() < n) run_buffer_.resize(n);
  std::memcpy(run_buffer_.data(), runs.bytes.data + data + 4 * static_cast<size_t>(first), 4 * n);
  *count = static_cast<int32_t>(n);
  return run_buffer_.data();
}

bool RasterImage::RunIsForeground(int32_t line, int32_t column) {
  // Neighbouring samples mostly fall on the same line, so the line last read is kept. Code that
  // fills the buffer by another route leaves run_line_ out of step, which is why SampleRuns resets
  // it to -1 before a pass.
  if (line != run_line_) {
    run_line_ = line;
    LineRuns(line, &run_count_);
  }
  const int32_t* begin = run_buffer_.data();
  // Counts the changes at or before the column; an odd count means foreground. With changes at 3
  // and 7, column 2 counts 0, columns 3 to 6 count 1, and column 7 counts 2 and is background
  // again. The search relies on ascending positions.
  const int32_t* at = std::upper_bound(begin, begin + run_count_, column);
  return ((at - begin) & 1) != 0;
}

// Unturned horizontal scan lines keep one source line per destination row and one source column
// per sample: the samples are worked out once, and each line is spread into one flag per source
// pixel (set from an odd-numbered change up to the next), so a sample is one look-up. False
// when the columns sampled reach too far for that.
bool RasterImage::SampleRunRows(double step, bool one_bit) {
  const RasterDrawState& d = draw_;
  struct Sample {
    int32_t pixel, column;
    bool first;
  };
  std::vector<Sample> samples;
  int32_t last = -1, reach = 0;
  for (int64_t k = 0;; ++k) {
    // The position is multiplied out afresh, since adding the step over and over would gather
    // rounding error along a wide row.
    const double t = static_cast<double>(k) * step;
    if (t >= d.bitmap_w) break;
    const int32_t i = static_cast<int32_t>(t);
    int32_t a = Trunc((t + std::trunc(d.clip_x)) * d.sx);
    if (a < 0 || a >= width_) a = -1;
    else if (!d.mirror_x) a = width_ - 1 - a;
    // The flag marks the first sample inside a destination pixel, where the background is laid
    // down. At sx = 4 and step 0.25, pixel 0 takes four samples from columns 0 to 3 when mirror_x
    // is on and nothing is clipped.
    samples.push_back(Sample{i, a, i != last});
    last = i;
    reach = std::max(reach, a + 1);
  }
  // Giving up here happens before a row or the run buffer has been touched, so the caller can
  // start its own loop from a clean state.
  if (static_cast<size_t>(reach) > kMaxRowSpread) return false;
  std::vector<uint8_t> ink(static_cast<size_t>(reach));
  int32_t spread = -1;
  bool spread_has_ink = false;
  const uint8_t bg = d.background, fg = d.foreground;
  WorkRowWriter rows(*this, one_bit);
  for (int32_t j = 0; j < d.bitmap_h; ++j) {
    uint8_t* out = rows.Begin(j);
    int32_t line = Trunc((j + std::trunc(d.clip_y)) * d.sy);
    if (line < 0 || line >= height_) line = -1;
    else if (!d.mirror_y) line = height_ - 1 - line;
    // When the picture is enlarged, several destination rows show the same line, and its spread
    // flags are reused.
    if (line >= 0 && line != spread) {
      spread = line;
      int32_t count = 0;
      const int32_t* p = LineRuns(line, &count);
      std::fill(ink.begin(), ink.end(), uint8_t{0});
      spread_has_ink = count > 0;
      // Changes are taken in pairs, and a last one without a partner runs to the end. Changes 3, 7
      // and 12 with a reach of 20 mark 3 to 6 and 12 to 19. The clamps keep disordered or
      // oversized positions inside the flags.
      for (int32_t k = 0; k < count; k += 2) {
        const int32_t from = std::clamp(p[k], 0, reach);
        const int32_t to = k + 1 < count ? std::clamp(p[k + 1], from, reach) : reach;
        std::fill(ink.begin() + from, ink.begin() + to, uint8_t{1});
      }
    }
    if (line < 0 || !spread_has_ink) {
      for (const Sample& s : samples)
        if (s.first) out[s.pixel] = bg;
    } else {
      for (const Sample& s : samples) {
        if (s.first) out[s.pixel] = bg;
        // Later samples of the same pixel can add foreground but not take it away, so a run
        // narrower than a destination pixel survives.
        if (s.column >= 0 && ink[static_cast<size_t>(s.column)]) out[s.pixel] = fg;
      }
    }
    rows.End();
  }
  return true;
}

void RasterImage::SampleRuns(bool one_bit) {
  // The colours Place chose are worked out again under the sampler rule, which makes a placed
  // image ignore the swap option.
  ChooseColours(true);
  if (!BeginSampling()) return;
  const RasterDrawState& d = draw_;
  const double step = RunSampleStep(d.sx, Engine().core.raster_pixel_factor);
  run_line_ = -1;
  // The quick way covers unturned horizontal scan lines. Turned images, vertical ones and lines
  // too long to spread go through MapPixel sample by sample.
  if (!(d.angle == 0 && !d.vertical && SampleRunRows(step, one_bit))) {
    WorkRowWriter rows(*this, one_bit);
    for (int32_t j = 0; j < d.bitmap_h; ++j) {
      uint8_t* out = rows.Begin(j);
      int32_t last = -1;
      for (int64_t k = 0;; ++k) {
        const double t = static_cast<double>(k) * step;
        if (t >= d.bitmap_w) break;
        const int32_t i = static_cast<int32_t>(t);
        if (i != last) out[i] = d.background, last = i;
        int32_t column, line;
        if (MapPixel(t, j, &column, &line, width_, height_) && RunIsForeground(line, column))
          out[i] = d.foreground;
      }
      rows.End();
    }
  }
  sampled_ += int64_t{d.bitmap_w} * d.bitmap_h;
}

void RasterImage::SampleRunsTo8Bit() { SampleRuns(false); }

void RasterImage::SampleRunsTo1Bit() { SampleRuns(true); }

// --- packed bits -----------------------------------------------------------------------------

uint8_t RasterImage::PackedBit(int32_t line, int32_t column) const {
  // Rows are padded to whole bytes and the highest bit is the leftmost pixel. At width 20 a row
  // takes 3 bytes, and column 10 is bit 0x20 of byte 1.
  const size_t row = (static_cast<size_t>(width_) + 7) / 8;
  const size_t at = static_cast<size_t>(pixel_offset_) + row * static_cast<size_t>(line) + static_cast<size_t>(column) / 8;
  return data_.U8(at) & (0x80 >> (column & 7));
}

namespace {

// The bits around a pixel that thin-line keeping looks at, by the sampling scale.
uint32_t ThinLineWindow(double sx) {
  // Bit 0x80 stands for the pixel itself and the bits around it for its neighbours; the callers
  // shift the window by column & 7 and keep the low 8 bits. For sx = 1.5 and column 2, 0x01C0
  // becomes 0x70, which tests columns 1 to 3. Neighbours that would lie in another byte drop out.
  return sx > 8 ? 0xFFFF : sx > 7 ? 0x7FFF : sx > 6 ? 0x3FFE : sx > 5 ? 0x1FFC
       : sx > 4 ? 0x0FF8 : sx > 3 ? 0x07F0 : sx > 2 ? 0x03E0 : sx > 1 ? 0x01C0 : 0x0080;
}

// Level 1 tests the single bit, level 2 a window of bits inside one byte, and level 3 whole bytes.
int ThinLineLevel(double sx) { return sx > 8 ? 3 : sx > 1 ? 2 : 1; }

// How many lines on each side the window reaches into.
int ThinLineReach(double sx) {
  // The reach grows by one line as the scale passes 1, 3, 5 and 7, so sx = 4 looks at two lines
  // above and two below.
  const double reach[4] = {1, 3, 5, 7};
  int k = 0;
  while (k < 4 && sx > reach[k]) ++k;
  return k;
}

}  // namespace

// The pixel's bit, or at reductions a window of bits around it and the lines beside it, so
// that a line thinner than a destination pixel still shows.
uint8_t RasterImage::ThinLineBit(int32_t line, int32_t column, int32_t destination_column) const {
  const RasterDrawState& d = draw_;
  const double sx = d.sx;
  const int level = ThinLineLevel(sx);
  if (level == 1 || d.angle != 0) return PackedBit(line, column);
  const size_t row = (static_cast<size_t>(width_) + 7) / 8;
  const auto byte_at = [&](int32_t l, int64_t byte) -> uint8_t {
    // Reading 0 beyond a row's ends matters because rows follow each other directly: the byte
    // after one line's last belongs to the next line.
    if (l < 0 || l >= height_ || byte < 0 || static_cast<size_t>(byte) >= row) return 0;
    return data_.U8(static_cast<size_t>(pixel_offset_) + row * static_cast<size_t>(l) + static_cast<size_t>(byte));
  };
  const int64_t byte = column / 8;
  if (level == 2 || d.vertical) {
    const uint32_t window = ThinLineWindow(sx) >> (column & 7);
    const auto hit = [&](int32_t l) { return (window & byte_at(l, byte) & 0xFF) != 0; };
    if (hit(line)) return 1;
    const int32_t top = level == 3 ? height_ - 6 : height_ - 3;
    // Near the top and bottom edges just the pixel's own line counts, which also keeps the
    // neighbours read below inside the image.
    if (!(line > 3 && line < top)) return 0;
    const int reach = ThinLineReach(sx);
    for (int k = 0; k < reach; ++k)
      if (hit(line - (k + 1)) || hit(line + (k + 1))) return 1;
    return 0;
  }
  // At level 3 the whole byte of eight pixels counts as one spot. The masks then add the nearer
  // half of the bytes beside it: 0xF0 is the four leftmost pixels of the next byte and 0x0F the
  // four rightmost of the previous one.
  if (byte_at(line, byte)) return 1;
  if (destination_column < d.bitmap_w - 1 && (byte_at(line, byte + 1) & 0xF0)) return 1;
  if (destination_column > 1 && (byte_at(line, byte - 1) & 0x0F)) return 1;
  // The lines below are looked at only if the five lines above could be too, so the first six
  // lines of the image skip both. SamplePackedRows follows the same conditions and has to change
  // together with this.
  if (line > 5) {
    for (int32_t k = 1; k <= 5; ++k)
      if (byte_at(line - k, byte)) return 1;
    if (line < height_ - 6)
      for (int32_t k = 1; k <= 5; ++k)
        if (byte_at(line + k, byte)) return 1;
  }
  return 0;
}

// Unturned, each destination column and row maps to one source coordinate along its axis: the
// mapping is worked out once per axis, -1 where it leaves the image.
void RasterImage::AxisTables(std::vector<int32_t>* xs, std::vector<int32_t>* ys) const {
  // Uses the same arithmetic as MapPixel without a turn. With vertical scan lines the first table
  // holds line numbers and the second columns, so the caller has to swap them back.
  const RasterDrawState& d = draw_;
  const int32_t along_x = d.vertical ? height_ : width_, along_y = d.vertical ? width_ : height_;
  const auto fill = [](std::vector<int32_t>* out, int32_t count, double clip, double scale, int32_t extent,
                       bool direct) {
    out->resize(static_cast<size_t>(std::max(count, 0)));
    for (int32_t k = 0; k < count; ++k) {
      int32_t a = Trunc((k + std::trunc(clip)) * scale);
      if (a < 0 || a >= extent) a = -1;
      else if (!direct) a = extent - 1 - a;
      (*out)[static_cast<size_t>(k)] = a;
    }
  };
  fill(xs, d.bitmap_w, d.clip_x, d.sx, along_x, d.mirror_x);
  fill(ys, d.bitmap_h, d.clip_y, d.sy, along_y, d.mirror_y);
}

// ORs the first `count` bytes of source line l into the row (bytes outside the data read as 0).
void RasterImage::OrPackedLine(int32_t l, uint8_t* row, size_t count) const {
  if (l < 0 || l >= height_) return;
  const size_t bytes = (static_cast<size_t>(width_) + 7) / 8;
  const size_t at = static_cast<size_t>(pixel_offset_) + bytes * static_cast<size_t>(l);
  if (at >= data_.size) return;
  // The count is cut to the row and to the data left, so a truncated file gives blank pixels at
  // its end instead of a read past the buffer.
  count = std::min({count, bytes, data_.size - at});
  const uint8_t* src = data_.data + at;
  for (size_t k = 0; k < count; ++k) row[k] |= src[k];
}

// Unturned horizontal scan lines: thin-line keeping looks at the same byte of a few whole lines,
// so each destination row ORs those lines once and every pixel is one masked byte. False when
// the bytes sampled reach too far for that.
bool RasterImage::SamplePackedRows(const std::vector<int32_t>& xs, const std::vector<int32_t>& ys,
                                   bool one_bit) {
  const RasterDrawState& d = draw_;
  const double sx = d.sx;
  const int level = ThinLineLevel(sx);
  const uint32_t window = ThinLineWindow(sx);
  const int reach = ThinLineReach(sx);
  const int32_t w = d.bitmap_w;
  // Per destination column: the source byte (-1 off the image) and the bits tested in it.
  std::vector<int32_t> byte_of(static_cast<size_t>(w));
  std::vector<uint8_t> mask_of(static_cast<size_t>(w));
  size_t bytes = 0;  // the bytes of a line looked at: up to the one after the last sampled
  for (int32_t i = 0; i < w; ++i) {
    const int32_t c = xs[static_cast<size_t>(i)];
    byte_of[static_cast<size_t>(i)] = c < 0 ? -1 : c / 8;
    mask_of[static_cast<size_t>(i)] = c < 0 ? 0 : static_cast<uint8_t>((window >> (c & 7)) & 0xFF);
    // The 2 makes room for the sampled byte and the one after it. If the furthest column is 20,
    // that is byte 2, so 4 bytes of a line are looked at.
    if (c >= 0) bytes = std::max(bytes, static_cast<size_t>(c / 8) + 2);
  }
  if (bytes > kMaxRowSpread) return false;
  // One spare zero byte on each side, so level 3's look at the bytes beside needs no test.
  std::vector<uint8_t> own(bytes + 2), near(bytes + 2);
  const uint8_t bg = d.background, fg = d.foreground;
  WorkRowWriter rows(*this, one_bit);
  for (int32_t j = 0; j < d.bitmap_h; ++j) {
    uint8_t* out = rows.Begin(j);
    const int32_t line = ys[static_cast<size_t>(j)];
    if (line < 0) {
      std::fill(out, out + w, bg);
      rows.End();
      continue;
    }
    std::fill(own.begin(), own.end(), uint8_t{0});
    std::fill(near.begin(), near.end(), uint8_t{0});
    OrPackedLine(line, own.data() + 1, bytes);
    if (level == 2) {
      // The neighbours are ORed into the same row because level 2 applies one mask to the line and
      // its neighbours alike. The edge conditions are those of ThinLineBit, so both ways give the
      // same picture.
      if (line > 3 && line < height_ - 3)
        for (int k = 1; k <= reach; ++k) OrPackedLine(line - k, own.data() + 1, bytes), OrPackedLine(line + k, own.data() + 1, bytes);
      for (int32_t i = 0; i < w; ++i) {
        const int32_t b = byte_of[static_cast<size_t>(i)];
        out[i] = b >= 0 && (own[static_cast<size_t>(b) + 1] & mask_of[static_cast<size_t>(i)]) ? fg : bg;
      }
    } else if (level == 1) {
      for (int32_t i = 0; i < w; ++i) {
        const int32_t b = byte_of[static_cast<size_t>(i)];
        out[i] = b >= 0 && (own[static_cast<size_t>(b) + 1] & mask_of[static_cast<size_t>(i)]) ? fg : bg;
      }
    } else {
      // The neighbouring lines are kept apart from the pixel's own line here, since the bytes to
      // the left and right count on the own line alone.
      if (line > 5) {
        for (int32_t k = 1; k <= 5; ++k) OrPackedLine(line - k, near.data() + 1, bytes);
        if (line < height_ - 6)
          for (int32_t k = 1; k <= 5; ++k) OrPackedLine(line + k, near.data() + 1, bytes);
      }
      for (int32_t i = 0; i < w; ++i) {
        const int32_t b = byte_of[static_cast<size_t>(i)];
        if (b < 0) {
          out[i] = bg;
          continue;
        }
        // Source byte b sits at index b + 1 because of the spare zero in front, so at[-1] reads
        // that spare when b is 0.
        const uint8_t* at = own.data() + 1 + b;
        const bool on = (at[0] | near[static_cast<size_t>(b) + 1]) != 0 ||
                        (i < w - 1 && (at[1] & 0xF0)) || (i > 1 && (at[-1] & 0x0F));
        out[i] = on ? fg : bg;
      }
    }
    rows.End();
  }
  return true;
}

void RasterImage::SampleBits(bool one_bit) {
  if (!BeginSampling()) return;
  const RasterDrawState& d = draw_;
  std::vector<int32_t> xs, ys;
  // The tables exist just for unturned images, and the quick path and the loop below share them. A
  // turned image needs both coordinates for every pixel and calls MapPixel instead.
  if (d.angle == 0) AxisTables(&xs, &ys);
  if (!(d.angle == 0 && !d.vertical && SamplePackedRows(xs, ys, one_bit))) {
    WorkRowWriter rows(*this, one_bit);
    for (int32_t j = 0; j < d.bitmap_h; ++j) {
      uint8_t* out = rows.Begin(j);
      for (int32_t i = 0; i < d.bitmap_w; ++i) {
        out[i] = d.background;
        int32_t column, line;
        bool inside;
        if (d.angle == 0) {
          const int32_t a = xs[static_cast<size_t>(i)], b = ys[static_cast<size_t>(j)];
          inside = a >= 0 && b >= 0;
          column = d.vertical ? b : a;
          line = d.vertical ? a : b;
        } else {
          inside = MapPixel(i, j, &column, &line, width_, height_);
        }
        // The destination column goes along because level 3 skips the bytes beside the pixel near
        // the ends of the destination row.
        if (inside && ThinLineBit(line, column, i)) out[i] = d.foreground;
      }
      rows.End();
    }
  }
  sampled_ += int64_t{d.bitmap_w} * d.bitmap_h;
}

void RasterImage::SampleBitsTo8Bit() { SampleBits(false); }

void RasterImage::SampleBitsTo1Bit() { SampleBits(true); }

// --- bytes and pixels ------------------------------------------------------------------------

void RasterImage::SampleBytes() {
  if (!BeginSampling()) return;
  const RasterDrawState& d = draw_;
  const uint8_t off_image = d.printing ? 255 : 0;
  for (int32_t j = 0; j < d.bitmap_h; ++j) {
    uint8_t* out = WorkRow(j);
    for (int32_t i = 0; i < d.bitmap_w; ++i) {
      int32_t column, line;
      const uint8_t* row = MapPixel(i, j, &column, &line, width_, height_) ? ByteRow(line) : nullptr;
      // A row that ByteRow cannot supply is drawn like an area outside the image, so one missing
      // line does not stop the draw.
      out[i] = row ? row[column] : off_image;
    }
  }
  sampled_ += int64_t{d.bitmap_w} * d.bitmap_h;
}

// The buffer has to hold height_ lines of width_ bytes with no padding between them. A null
// pointer fills the bitmap with the off-image value.
void RasterImage::SampleBufferBytes(const uint8_t* pixels) {
  if (!BeginSampling()) return;
  const RasterDrawState& d = draw_;
  const uint8_t off_image = d.printing ? 255 : 0;
  const size_t width = static_cast<size_t>(width_);
  for (int32_t j = 0; j < d.bitmap_h; ++j) {
    uint8_t* out = WorkRow(j);
    for (int32_t i = 0; i < d.bitmap_w; ++i) {
      int32_t column, line;
      out[i] = pixels && MapPixel(i, j, &column, &line, width_, height_)
                   ? pixels[static_cast<size_t>(line) * width + static_cast<size_t>(column)]
                   : off_image;
    }
  }
  sampled_ += int64_t{d.bitmap_w} * d.bitmap_h;
}

void RasterImage::SampleRgb() {
  if (!BeginSampling()) return;
  RasterDrawState& d = draw_;
  const uint8_t off_image = d.printing ? 255 : 0;
  // The decoded rows run bottom row first: lines reverse the other way round.
  d.mirror_y = !d.mirror_y;
  const double sx = d.sx, sy = d.sy, cx = d.clip_x, cy = d.clip_y;
  // One bitmap pixel spans reduction_ screen pixels, so the scale grows and the clip offset
  // shrinks by that factor. At reduction 2 with sx = 3 and clip_x = 10, bitmap pixel 1 gives (1 +
  // 5) * 6 = 36, the same column as screen pixel 2 with (2 + 10) * 3.
  d.sx *= reduction_, d.sy *= reduction_, d.clip_x /= reduction_, d.clip_y /= reduction_;
  const size_t row_bytes = 4 * static_cast<size_t>(width_);
  for (int32_t j = 0; j < d.bitmap_h; ++j) {
    uint8_t* out = WorkRow(j);
    for (int32_t i = 0; i < d.bitmap_w; ++i, out += 3) {
      int32_t column, line;
      if (MapPixel(i, j, &column, &line, width_, height_) &&
          data_.Has(static_cast<size_t>(pixel_offset_) + row_bytes * static_cast<size_t>(line) + 4 * static_cast<size_t>(column), 4)) {
        const uint8_t* p = data_.data + pixel_offset_ + row_bytes * static_cast<size_t>(line) + 4 * static_cast<size_t>(column);
        // Source pixels take 4 bytes, of which the fourth is ignored; the first three are reversed
        // into the order of a 24-bit DIB.
        out[0] = p[2], out[1] = p[1], out[2] = p[0];
      } else {
        out[0] = out[1] = out[2] = off_image;
      }
    }
  }
  // These values belong to the picture and not to this pass, so the changes made above are undone
  // for whatever reads draw_ next.
  d.mirror_y = !d.mirror_y;
  d.sx = sx, d.sy = sy, d.clip_x = cx, d.clip_y = cy;
  sampled_ += int64_t{d.bitmap_w} * d.bitmap_h;
}

// --- tiles -----------------------------------------------------------------------------------

void RasterImage::SampleGroup4Tiles() {
  ChooseColours(true);
  const RasterDrawState& d = draw_;
  const int32_t T = tile_size_;
  if (T <= 0 || tiles_across_ <= 0 || !BeginSampling()) return;
  for (int32_t j = 0; j < d.bitmap_h; ++j) {
    uint8_t* out = WorkRow(j);
    for (int32_t i = 0; i < d.bitmap_w; ++i) {
      out[i] = d.background;
      int32_t column, line;
      if (!MapPixel(i, j, &column, &line, level_width_, level_height_)) continue;
      const int32_t tile = line / T * tiles_across_ + column / T;
      const uint8_t* rows = TileRows(tile);
      if (!rows) continue;
      // The last column of tiles may be narrower, which changes its bytes per row; using T there
      // would skew its lines.
      const int32_t tile_width = column / T == tiles_across_ - 1 ? last_column_width_ : T;
      const uint8_t* row = rows + static_cast<size_t>(PackedRowBytes(tile_width)) * static_cast<size_t>(line % T);
      const int32_t bit = column % T;
      const uint8_t byte = row[bit / 8];
      bool on = (byte & (0x80 >> (bit & 7))) != 0;
      // At stronger reductions a clear pixel still counts as set if a direct neighbour is, and
      // past a scale of 16 if its byte holds any set bit. The look stays inside one byte and
      // inside the tile's width, so padding bits do not show in the neighbour test.
      if (!on && d.sx > 2.1) {
        if (d.sx > 16.0) {
          on = byte != 0;
        } else {
          const int32_t next = bit + 1, previous = bit - 1;
          on = (next / 8 == bit / 8 && next < tile_width && (byte & (0x80 >> (next & 7)))) ||
               (previous >= 0 && previous / 8 == bit / 8 && (byte & (0x80 >> (previous & 7))));
        }
      }
      if (on) out[i] = d.foreground;
    }
  }
  sampled_ += int64_t{d.bitmap_w} * d.bitmap_h;
}

void RasterImage::SampleByteTiles() {
  const RasterDrawState& d = draw_;
  const int32_t T = tile_size_;
  if (T <= 0 || tiles_across_ <= 0 || !BeginSampling()) return;
  for (int32_t j = 0; j < d.bitmap_h; ++j) {
    uint8_t* out = WorkRow(j);
    for (int32_t i = 0; i < d.bitmap_w; ++i) {
      out[i] = 0;
      int32_t column, line;
      if (!MapPixel(i, j, &column, &line, level_width_, level_height_)) continue;
      const size_t tile = static_cast<size_t>(line / T * tiles_across_ + column / T);
      // A tile whose number is past the table, or whose Start is 0, leaves its pixels at 0.
      if (tile >= tiles_.size() || tiles_[tile].Start == 0) continue;
      const int32_t tile_width = column / T == tiles_across_ - 1 ? last_column_width_ : T;
      const size_t at = image_base_ + static_cast<size_t>(pixel_offset_) + tiles_[tile].Start +
                        static_cast<size_t>(column % T) + static_cast<size_t>(line % T) * static_cast<size_t>(tile_width);
      out[i] = data_.U8(at);
    }
  }
  sampled_ += int64_t{d.bitmap_w} * d.bitmap_h;
}

void RasterImage::SampleJpegTiles() {
  const RasterDrawState& d = draw_;
  const int32_t T = tile_size_;
  const int components = JpegTileComponents();
  if (T <= 0 || tiles_across_ <= 0 || components == 0 || !BeginSampling()) return;
  const int out_bytes = d.bitmap_bits == 24 ? 3 : 1;
  for (int32_t j = 0; j < d.bitmap_h; ++j) {
    uint8_t* out = WorkRow(j);
    for (int32_t i = 0; i < d.bitmap_w; ++i, out += out_bytes) {
      int32_t column, line;
      const uint8_t* rows = MapPixel(i, j, &column, &line, level_width_, level_height_)
                                ? TileRows(line / T * tiles_across_ + column / T)
                                : nullptr;
      if (!rows) {
        std::memset(out, 0, static_cast<size_t>(out_bytes));
        continue;
      }
      // Decoded JPEG tiles are T pixels wide in memory even in the last column, unlike the packed
      // and byte tiles above.
      const uint8_t* p = rows + (static_cast<size_t>(line % T) * static_cast<size_t>(T) + static_cast<size_t>(column % T)) *
                                    static_cast<size_t>(components);
      if (out_bytes == 3) {
        // The bitmap's pixels are blue, green, red.
        out[0] = p[components == 3 ? 2 : 0], out[1] = p[components == 3 ? 1 : 0], out[2] = p[0];
      } else {
        // The weights add up to 256, so the shift by 8 brings the sum back to a byte: white, 255
        // in all three, stays 255.
        out[0] = components == 3 ? static_cast<uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8) : p[0];
      }
    }
  }
  sampled_ += int64_t{d.bitmap_w} * d.bitmap_h;
}

// --- blit ------------------------------------------------------------------------------------

void RasterImage::BlitToView() {
  InstanceRecord* r = GetInstanceRecord(instance_);
  ViewRecord* v = RasterCurrentView(r);
  RasterDrawState& d = draw_;
  d.pieces.clear();
  if (!r || !v || !v->Dc || r->WorkDib.empty() || d.visible.Empty()) return;
  const bool clip = static_cast<bool>(r->OuterClipRegion);
  if (clip) platform::SelectClipRgn(v->Dc, r->OuterClipRegion);
  int32_t x = d.visible.left + d.replay_x, y = d.visible.top + d.replay_y;
  int32_t ox = 0, oy = 0;
  GetRasterDrawingOffset(*r, &ox, &oy);
  x += ox, y += oy;
  // Transparency lasts for one draw. The raster operation was already chosen from it in Place, so
  // clearing it here does not change this blit.
  attachment_->Transparent = 0;
  const int32_t w = d.visible.Width(), h = d.visible.Height();
  const int32_t bw = d.bitmap_w, bh = d.bitmap_h;
  if (!d.printing) {
    StretchDibToDc(v->Dc, x, y, w, h, r->WorkDib, 0, 0, bw, bh, d.rop);
    d.pieces.push_back(RasterRect{x, y, x + w, y + h});
  } else {
    // A printer takes the picture in squares of 1,024 device pixels.
    for (int32_t top = 0; top < h; top += kPrintPiece) {
      for (int32_t left = 0; left < w; left += kPrintPiece) {
        // The last piece in a row or column takes what is left: a width of 2,500 is sent as 1,024,
        // 1,024 and 452.
        const int32_t pw = std::min(kPrintPiece, w - left), ph = std::min(kPrintPiece, h - top);
        const int32_t dw = Trunc(pw * v->ReplayZoomX), dh = Trunc(ph * v->ReplayZoomY);
        // The source rectangle is in bitmap pixels, so positions and sizes are divided by the
        // reduction, while the destination size carries the replay zoom.
        StretchDibToDc(v->Dc, x + left, y + top, dw, dh, r->WorkDib, left / reduction_,
                       top / reduction_, pw / reduction_, ph / reduction_, d.rop);
        d.pieces.push_back(RasterRect{x + left, y + top, x + left + dw, y + top + dh});
      }
    }
  }
  if (clip) platform::SelectClipRgn(v->Dc, r->OuterClipRegion);
}

}  // namespace krt
