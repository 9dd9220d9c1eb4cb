/*
 * Walks the records of a Windows metafile and replays them as drawing calls on a device context.
 * PlayMetafile finds the header, saves the context, and hands each record to a Player with its
 * parameters wrapped in a bounds-checked reader. The Player keeps the logical window, the table of
 * objects the records create and a stack of saved windows that runs alongside the context's own
 * save stack. Coordinates go through one linear mapping from that window to the target rectangle.
 * At the end the context must be restored before the Player is destroyed, because its destructor
 * deletes objects that may still be selected.
 */
#include "platform/gdi/metafile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kHeaderSize = 18;
// Objects a metafile may hold at once; its header says how many it uses.
constexpr int kMaxObjects = 4096;
// Points one record may draw; more than any picture needs.
constexpr size_t kMaxRecordPoints = 1 << 20;

// The values are compared with the whole 16-bit function word of a record. PlayMetafile handles
// kEof itself, so Play has no case for it.
enum Function : uint16_t {
  kEof = 0x0000,
  kSaveDc = 0x001E,
  kSetBkMode = 0x0102,
  kSetMapMode = 0x0103,
  kSetRop2 = 0x0104,
  kSetPolyFillMode = 0x0106,
  kRestoreDc = 0x0127,
  kSelectObject = 0x012D,
  kSetTextAlign = 0x012E,
  kDeleteObject = 0x01F0,
  kSetBkColor = 0x0201,
  kSetTextColor = 0x0209,
  kSetWindowOrg = 0x020B,
  kSetWindowExt = 0x020C,
  kCreatePen = 0x02FA,
  kCreateFont = 0x02FB,
  kCreateBrush = 0x02FC,
  kLineTo = 0x0213,
  kMoveTo = 0x0214,
  kPolygon = 0x0324,
  kPolyline = 0x0325,
  kEllipse = 0x0418,
  kRectangle = 0x041B,
  kTextOut = 0x0521,
  kPolyPolygon = 0x0538,
  kExtTextOut = 0x0A32,
  kDibBitBlt = 0x0940,
  kDibStretchBlt = 0x0B41,
  kStretchDib = 0x0F43,
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Reads byte by byte, low word first, so neither alignment nor the machine's byte order matters:
// the bytes D7 CD C6 9A give 0x9AC6CDD7.
uint32_t U32(const uint8_t* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }

// The parameters of one record: words after its six-byte head, each read checked against it.
class Params {
 public:
  Params(const uint8_t* p, size_t bytes) : p_(p), bytes_(bytes) {}
  size_t Words() const { return bytes_ / 2; }
  bool Has(size_t words) const { return words <= Words(); }
  // S, W and L read words past the end as 0 instead of failing, so callers use Has first where a
  // missing word must reject the record.
  int16_t S(size_t i) const { return i < Words() ? static_cast<int16_t>(U16(p_ + 2 * i)) : 0; }
  uint16_t W(size_t i) const { return i < Words() ? U16(p_ + 2 * i) : 0; }
  uint32_t L(size_t i) const { return W(i) | static_cast<uint32_t>(W(i + 1)) << 16; }
  // Unlike the word readers this checks nothing: the caller must have tested Has, or must bound
  // its read with BytesFrom.
  const uint8_t* Bytes(size_t word) const { return p_ + 2 * word; }
  size_t BytesFrom(size_t word) const { return word <= Words() ? bytes_ - 2 * word : 0; }

 private:
  const uint8_t* p_;
  size_t bytes_;
};

// Holds everything the records change outside the context itself. The window extents are never
// zero, which X, Y and the scales divide by: SetWindowExt records with a zero are refused, and
// PlayMetafile passes SetWindow nonzero extents.
class Player {
 public:
  Player(DcHandle dc, const Rect& target, int objects) : dc_(dc), target_(target) {
    // The object count comes from the file, so it is held to kMaxObjects. The table does not grow
    // later, and record indices are checked against its size.
    objects_.resize(static_cast<size_t>(std::clamp(objects, 0, kMaxObjects)));
  }
  ~Player() {
    for (GdiObject o : objects_)
      if (o) DeleteObject(o);
  }
  void SetWindow(int x, int y, int w, int h) {
    org_x_ = x, org_y_ = y, ext_x_ = w, ext_y_ = h;
  }

  // One record; false for one the player does not know or could not take.
  bool Play(uint16_t function, const Params& a) {
    switch (function) {
      case kSetWindowOrg:
        if (!a.Has(2)) return false;
        // Scalar parameters stand in the reverse of the call's order, so y comes before x here and
        // in the move, line and rectangle records. Point arrays are the exception and store x
        // first.
        org_y_ = a.S(0), org_x_ = a.S(1);
        return true;
      case kSetWindowExt:
        if (!a.Has(2) || a.S(0) == 0 || a.S(1) == 0) return false;
        ext_y_ = a.S(0), ext_x_ = a.S(1);
        return true;
      case kSetBkMode: return a.Has(1) && SetBkMode(dc_, a.W(0)) >= 0;
      // The window maps onto the target whatever the mode: the player's own mapping.
      case kSetMapMode: return a.Has(1);
      case kSetRop2: return a.Has(1) && SetROP2(dc_, a.W(0)) >= 0;
      case kSetPolyFillMode: return a.Has(1) && SetPolyFillMode(dc_, a.W(0)) >= 0;
      case kSetTextAlign: return a.Has(1) && (SetTextAlign(dc_, a.W(0)), true);
      // The mask drops the top byte, because ResolveColor would take a top byte of 1 as a palette
      // index instead of a colour.
      case kSetBkColor: return a.Has(2) && (SetBkColor(dc_, a.L(0) & 0xFFFFFF), true);
      case kSetTextColor: return a.Has(2) && (SetTextColor(dc_, a.L(0) & 0xFFFFFF), true);
      case kSaveDc:
        saved_.push_back({org_x_, org_y_, ext_x_, ext_y_});
        return SaveDC(dc_) > 0;
      case kRestoreDc: return Restore(a.Has(1) ? a.S(0) : -1);
      case kCreatePen: {
        if (!a.Has(5)) return false;
        const uint32_t style = a.W(0) & 0x0F;
        // Pen widths and font sizes are scaled once, at creation, so a later change of window does
        // not affect them. With an extent of 1000 on a target 100 wide, a width of 20 becomes 2
        // pixels for a solid pen. Other styles are held to 1, because CreatePen gives wider pens
        // no dashes.
        const int width = static_cast<int>(std::lround(std::abs(a.S(1)) * ScaleX()));
        return Add(CreatePen(style, style == PS_SOLID ? width : std::min(width, 1), a.L(3) & 0xFFFFFF));
      }
      case kCreateBrush: {
        if (!a.Has(4)) return false;
        LogBrush b;
        b.style = a.W(0);
        b.color = a.L(1) & 0xFFFFFF;
        b.hatch = a.W(3);
        // A brush style that this record cannot fully describe is drawn solid in the record's
        // colour, so the object still takes its slot in the table.
        if (b.style != BS_SOLID && b.style != BS_NULL && b.style != BS_HATCHED) b.style = BS_SOLID;
        return Add(CreateBrushIndirect(b));
      }
      case kCreateFont: {
        if (!a.Has(9)) return false;
        LogFont f;
        f.height = static_cast<int32_t>(std::lround(a.S(0) * ScaleY()));
        // A small font can round to height 0, which GDI reads as a request for the default size.
        // Height -8 at scale 0.05 is -0.4 and rounds to 0, so it becomes -1, and the sign keeps
        // its meaning.
        if (f.height == 0 && a.S(0) != 0) f.height = a.S(0) < 0 ? -1 : 1;
        f.width = static_cast<int32_t>(std::lround(std::abs(a.S(1)) * ScaleX()));
        f.escapement = a.S(2);
        f.orientation = a.S(3);
        f.weight = a.S(4);
        const uint8_t* b = a.Bytes(5);
        f.italic = b[0], f.underline = b[1], f.strikeOut = b[2], f.charSet = b[3];
        f.outPrecision = b[4], f.clipPrecision = b[5], f.quality = b[6], f.pitchAndFamily = b[7];
        // The name takes the rest of the record after the nine fixed words, cut to leave room for
        // the terminator. A record that ends right there gives an empty name.
        const size_t name = std::min<size_t>(a.BytesFrom(9), sizeof f.faceName - 1);
        std::memcpy(f.faceName, a.Bytes(9), name);
        f.faceName[name] = '\0';
        return Add(CreateFontIndirect(f));
      }
      case kSelectObject: {
        if (!a.Has(1) || a.W(0) >= objects_.size() || !objects_[a.W(0)]) return false;
        SelectObject(dc_, objects_[a.W(0)]);
        return true;
      }
      case kDeleteObject: {
        if (!a.Has(1) || a.W(0) >= objects_.size() || !objects_[a.W(0)]) return false;
        // The object may still be selected; DeleteObject then only marks it and the context frees
        // it on release. The slot is cleared at once, so the next created object can take it.
        DeleteObject(objects_[a.W(0)]);
        objects_[a.W(0)] = GdiObject();
        return true;
      }
      case kMoveTo:
        if (!a.Has(2)) return false;
        return MoveTo(dc_, X(a.S(1)), Y(a.S(0)));
      case kLineTo:
        if (!a.Has(2)) return false;
        return LineTo(dc_, X(a.S(1)), Y(a.S(0)));
      case kPolyline:
      case kPolygon: {
        std::vector<Point> pts;
        if (!a.Has(1) || !Points(a, 1, a.W(0), &pts)) return false;
        const int n = static_cast<int>(pts.size());
        return function == kPolyline ? Polyline(dc_, pts.data(), n) : Polygon(dc_, pts.data(), n);
      }
      case kPolyPolygon: {
        if (!a.Has(1)) return false;
        const size_t polygons = a.W(0);
        // The counts must lie inside the record before they are read, since they decide how many
        // points follow. Two polygons of 3 and 4 points start their points at word 3 and need 3 +
        // 14 = 17 words.
        if (!a.Has(1 + polygons)) return false;
        std::vector<int> counts;
        size_t total = 0;
        for (size_t i = 0; i < polygons; ++i) {
          counts.push_back(a.W(1 + i));
          total += counts.back();
        }
        std::vector<Point> pts;
        if (polygons == 0 || !Points(a, 1 + polygons, total, &pts)) return false;
        return PolyPolygon(dc_, pts.data(), counts.data(), static_cast<int>(polygons));
      }
      case kRectangle:
      case kEllipse: {
        if (!a.Has(4)) return false;
        int l = X(a.S(3)), t = Y(a.S(2)), r = X(a.S(1)), b = Y(a.S(0));
        // A window with a negative extent, or a mirrored target, swaps the mapped edges, so they
        // are put back in order before drawing.
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
        return function == kRectangle ? Rectangle(dc_, l, t, r, b) : Ellipse(dc_, l, t, r, b);
      }
      case kTextOut: {
        if (!a.Has(1)) return false;
        // The text is padded to whole words and its position follows it. For 5 characters the text
        // takes words 1 to 3, y is word 4 and x is word 5.
        const size_t n = a.W(0), words = (n + 1) / 2;
        if (!a.Has(1 + words + 2)) return false;
        const std::string text(reinterpret_cast<const char*>(a.Bytes(1)), n);
        return TextOut(dc_, X(a.S(1 + words + 1)), Y(a.S(1 + words)), text);
      }
      case kExtTextOut: return ExtText(a);
      case kStretchDib: return StretchDib(a);
      case kDibStretchBlt: return DibBlt(a, true);
      case kDibBitBlt: return DibBlt(a, false);
      default: return false;
    }
  }

 private:
  struct Window {
    int org_x, org_y, ext_x, ext_y;
  };
  double ScaleX() const { return std::fabs(static_cast<double>(target_.right - target_.left) / ext_x_); }
  double ScaleY() const { return std::fabs(static_cast<double>(target_.bottom - target_.top) / ext_y_); }
  // Maps linearly and rounds to the nearest pixel: with origin 0, extent 1000 and a target from
  // 100 to 300, x = 250 gives 100 + 250 * 200 / 1000 = 150.
  int X(int x) const {
    return target_.left + static_cast<int>(std::lround(static_cast<double>(x - org_x_) *
                                                        (target_.right - target_.left) / ext_x_));
  }
  int Y(int y) const {
    return target_.top + static_cast<int>(std::lround(static_cast<double>(y - org_y_) *
                                                       (target_.bottom - target_.top) / ext_y_));
  }
  bool Points(const Params& a, size_t first, size_t count, std::vector<Point>* out) const {
    // The limit on count is tested first, so the doubling in the Has test stays small and reserve
    // cannot be asked for a huge block.
    if (count == 0 || count > kMaxRecordPoints || !a.Has(first + 2 * count)) return false;
    out->reserve(count);
    for (size_t i = 0; i < count; ++i) out->push_back({X(a.S(first + 2 * i)), Y(a.S(first + 2 * i + 1))});
    return true;
  }
  // A new object takes the lowest free slot of the table, as the format numbers them.
  bool Add(GdiObject o) {
    if (!o) return false;
    for (GdiObject& slot : objects_)
      if (!slot) {
        slot = o;
        return true;
      }
    // With the table full nobody would own the new object, so it is deleted and the record counts
    // as skipped.
    DeleteObject(o);
    return false;
  }
  bool Restore(int n) {
    if (saved_.empty()) return false;
    // A relative restore counts back from the last save; an absolute one names a depth.
    const int depth = static_cast<int>(saved_.size());
    // Gives the index of the wanted entry in saved_. With three saves, -1 gives 2 and absolute
    // level 1 gives 0. The range test after it keeps a metafile from popping the state that
    // PlayMetafile saved for the caller.
    const int to = n < 0 ? depth + n : n - 1;
    if (to < 0 || to >= depth) return false;
    const Window w = saved_[static_cast<size_t>(to)];
    org_x_ = w.org_x, org_y_ = w.org_y, ext_x_ = w.ext_x, ext_y_ = w.ext_y;
    saved_.resize(static_cast<size_t>(to));
    // An absolute level counts from the metafile's own first save, so the saves already on the
    // context are added. With base depth 1, level 1 of the metafile is level 2 of the context.
    return RestoreDC(dc_, n < 0 ? n : base_depth_ + n);
  }
  bool ExtText(const Params& a) {
    if (!a.Has(4)) return false;
    const int y = Y(a.S(0)), x = X(a.S(1));
    const size_t n = a.W(2);
    const uint32_t options = a.W(3);
    size_t at = 4;
    Rect clip;
    const bool has_rect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
    if (has_rect) {
      if (!a.Has(8)) return false;
      clip = {X(a.S(4)), Y(a.S(5)), X(a.S(6)), Y(a.S(7))};
      at = 8;
    }
    if (!a.Has(at + (n + 1) / 2)) return false;
    const std::string text(reinterpret_cast<const char*>(a.Bytes(at)), n);
    // Only the opaque and clip flags are passed on. Words after the string, such as character
    // spacing, are not read.
    return ExtTextOut(dc_, x, y, options & (ETO_OPAQUE | ETO_CLIPPED), has_rect ? &clip : nullptr, text);
  }
  // rop, usage, source height, width, y, x, destination height, width, y, x, then a packed DIB.
  bool StretchDib(const Params& a) {
    if (!a.Has(11)) return false;
    const int dh = a.S(7), dw = a.S(8), dy = a.S(9), dx = a.S(10);
    // Both edges are mapped, not one edge and a size, so neighbouring pictures share an edge. At
    // scale 0.1, spans 0 to 15 and 15 to 30 become 0 to 2 and 2 to 3, while a scaled width would
    // end the second at 4.
    return Dib(a.Bytes(11), a.BytesFrom(11), X(dx), Y(dy), X(dx + dw), Y(dy + dh), a.S(6), a.S(5), a.S(4), a.S(3),
               a.L(0));
  }
  // The bit-block transfers of a packed DIB: rop, then (stretched) source height and width, the
  // source's y and x, (bit-blt) height and width, destination height and width (stretched) and
  // y and x, then the DIB. A record without its DIB has a spare word before the destination and
  // paints the brush by its rop.
  bool DibBlt(const Params& a, bool stretched) {
    const size_t fixed = stretched ? 10 : 8;
    if (!a.Has(fixed)) return false;
    const uint32_t rop = a.L(0);
    // The length alone tells the form without a DIB: a single extra word is far too short for a
    // bitmap header.
    if (a.Words() == fixed + 1) {
      const size_t d = fixed + 1 - 4;
      const int h = a.S(d), w = a.S(d + 1), y = a.S(d + 2), x = a.S(d + 3);
      int l = X(x), t = Y(y), r = X(x + w), b = Y(y + h);
      return PatBlt(dc_, l, t, r - l, b - t, rop);
    }
    int sh = 0, sw = 0;
    size_t d = 2;
    if (stretched) sh = a.S(2), sw = a.S(3), d = 4;
    const int sy = a.S(d), sx = a.S(d + 1);
    const int h = a.S(d + 2), w = a.S(d + 3), y = a.S(d + 4), x = a.S(d + 5);
    if (!stretched) sh = h, sw = w;
    return Dib(a.Bytes(fixed), a.BytesFrom(fixed), X(x), Y(y), X(x + w), Y(y + h), sx, sy, sw, sh, rop);
  }
  // A packed DIB (its header, colour table and bits, each held to the record) into the target
  // rectangle from the source rectangle of its pixels.
  bool Dib(const uint8_t* dib, size_t size, int l, int t, int r, int b, int sx, int sy, int sw, int sh,
           uint32_t rop) {
    if (size < sizeof(BitmapInfoHeader)) return false;
    BitmapInfoHeader h;
    std::memcpy(&h, dib, sizeof h);
    if (h.size < sizeof h || h.size > size || h.compression != BI_RGB || h.width <= 0 || h.width > 32768 ||
        h.height == 0 || std::abs(h.height) > 32768)
      return false;
    if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 24 && h.bitCount != 32) return false;
    // A clrUsed of 0 means the full table, and a larger count than the depth allows is cut: 300 at
    // 8 bits gives 256. Depths above 8 have no table here.
    const size_t colours = h.bitCount <= 8 ? (h.clrUsed ? std::min<size_t>(h.clrUsed, size_t{1} << h.bitCount)
                                                        : size_t{1} << h.bitCount)
                                           : 0;
    const size_t table = colours * 4;
    const size_t bits = static_cast<size_t>(DibStride(h.width, h.bitCount)) * static_cast<size_t>(std::abs(h.height));
    // The first test must pass before the second subtracts, or the unsigned difference would wrap
    // to a huge value.
    if (h.size + table > size || bits > size - h.size - table) return false;
    // The header with its table as one block in memory, as the blit reads it.
    const size_t header = h.size;
    std::vector<uint8_t> info(sizeof(BitmapInfo), 0);
    // Longer headers are cut to the basic one, with size and clrUsed rewritten to match the block
    // built here, so that the table is found directly behind the header. The source table is still
    // read from behind the original, longer header.
    h.size = sizeof h;
    h.clrUsed = static_cast<uint32_t>(colours);
    std::memcpy(info.data(), &h, sizeof h);
    std::memcpy(info.data() + sizeof h, dib + header, table);
    std::vector<uint8_t> pixels(dib + header + table, dib + header + table + bits);
    return StretchDIBits(dc_, l, t, r - l, b - t, sx, sy, sw, sh, pixels.data(),
                         reinterpret_cast<const BitmapInfoHeader*>(info.data()), DIB_RGB_COLORS, rop) > 0;
  }

  DcHandle dc_;
  Rect target_;
  // A record refers to an object by its index here; a null handle marks a free slot.
  std::vector<GdiObject> objects_;
  // One entry for each save the metafile made, in step with the context's states above
  // base_depth_.
  std::vector<Window> saved_;
  int base_depth_ = 0;
  int org_x_ = 0, org_y_ = 0, ext_x_ = 1, ext_y_ = 1;

 public:
  void SetBaseDepth(int d) { base_depth_ = d; }
};

// Where the header starts (after a placeable header), and the placeable header's box.
bool Locate(std::span<const uint8_t> b, size_t* header, int box[4]) {
  *header = 0;
  box[0] = box[1] = box[2] = box[3] = 0;
  if (b.size() >= kPlaceableSize && U32(b.data()) == kPlaceableKey) {
    for (int i = 0; i < 4; ++i) box[i] = static_cast<int16_t>(U16(b.data() + 6 + 2 * i));
    *header = kPlaceableSize;
  }
  if (b.size() < *header + kHeaderSize) return false;
  const uint8_t* h = b.data() + *header;
  const uint16_t type = U16(h), words = U16(h + 2);
  return (type == 1 || type == 2) && words == 9;
}

}  // namespace

// Looks at the headers alone, so a true result says nothing about the records.
bool IsWindowsMetafile(std::span<const uint8_t> bytes) {
  size_t header = 0;
  int box[4];
  return Locate(bytes, &header, box);
}

// The stats are reset before any check, so a failed call leaves zeros. A true result means that
// the records were walked, even if each one was skipped.
bool PlayMetafile(DcHandle dc, std::span<const uint8_t> bytes, const Rect& target, MetafilePlayStats* stats) {
  MetafilePlayStats local;
  MetafilePlayStats& st = stats ? *stats : local;
  st = {};
  size_t header = 0;
  int box[4];
  if (!dc || !Locate(bytes, &header, box)) return false;
  // A target without width or height would give the fallback window a zero extent to divide by.
  // Mirrored targets are accepted.
  if (target.right == target.left || target.bottom == target.top) return false;
  const int objects = U16(bytes.data() + header + 10);
  const int depth = SaveDC(dc);
  if (depth <= 0) return false;
  {
    Player p(dc, target, objects);
    p.SetBaseDepth(depth);
    // Without a window extent of its own the picture's placeable box, else its own units as pixels.
    if (box[2] != box[0] && box[3] != box[1]) p.SetWindow(box[0], box[1], box[2] - box[0], box[3] - box[1]);
    else p.SetWindow(0, 0, target.right - target.left, target.bottom - target.top);
    size_t at = header + kHeaderSize;
    while (at + 6 <= bytes.size()) {
      // The size counts 16-bit words and includes the three words of the head: 5 words are 10
      // bytes, of which 4 are parameters. The end record adds to records but to neither played nor
      // skipped.
      const uint32_t words = U32(bytes.data() + at);
      const uint16_t function = U16(bytes.data() + at + 4);
      // A record shorter than its head or longer than what is left ends the play.
      if (words < 3 || words > (bytes.size() - at) / 2) break;
      ++st.records;
      if (function == kEof) break;
      const Params params(bytes.data() + at + 6, static_cast<size_t>(words) * 2 - 6);
      if (p.Play(function, params)) ++st.played;
      else ++st.skipped;
      at += static_cast<size_t>(words) * 2;
    }
    // The context's own objects are back in it before the player deletes the metafile's.
    RestoreDC(dc, depth);
  }
  return true;
}

}  // namespace platform
