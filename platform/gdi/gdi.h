// Our drawing layer in place of the Windows GDI: device contexts over memory bitmaps, pens,
// brushes, regions, blits, palettes, TrueType text and PNG output, drawn by our own software
// rasterizer. The engine draws through these calls the way the Parts describe; names follow the
// calls the Parts name, so that `PatBlt (PATCOPY)` in a Part is `platform::PatBlt(dc, ..., PATCOPY)`
// here, and every numeric code the Parts depend on keeps its value.
//
// Rasterization rules (fixed; pixel tests rely on them being exact):
//
//  1. Pixel centres lie on integer coordinates: pixel (x, y) is the unit square centred on (x, y).
//     Device coordinates are logical coordinates minus the window origin plus the viewport origin
//     (the only mapping mode is MM_TEXT). All coordinate arithmetic is done in 64 bits or more, so
//     any 32-bit coordinate is clipped without overflow or wrap-around.
//  2. Lines of pens up to 1 pixel wide are Bresenham lines that exclude their last point. For a line
//     whose major axis runs n = max(|dx|, |dy|) pixels, step i (0 <= i < n) sets the pixel at
//     major + i and minor + floor((2 i |dminor| + n) / (2 n)) (each counted in the line's own
//     direction), so LineTo from (0, 0) to (10, 0) sets x = 0..9. A zero-length line sets nothing.
//     Consecutive segments of Polyline and LineTo calls share no pixel; a closed outline (Polygon,
//     Rectangle) sets every vertex once.
//  3. Dash patterns of thin pens count pixels along the major axis, continue across the segments of
//     one Polyline, Polygon or run of LineTo calls, and restart at MoveTo. Gaps are painted with the
//     background colour when the background mode is OPAQUE. Built-in patterns (cosmetic pens):
//     PS_DASH 18 on 6 off, PS_DOT 3 3, PS_DASHDOT 9 6 3 6, PS_DASHDOTDOT 9 3 3 3 3 3; PS_ALTERNATE 1 1.
//     PS_USERSTYLE lengths are pixels (the Parts' styles: 1 on 6 off, 8 on 4 off, ...).
//  4. Polygons are filled by scan lines through the pixel centres with the top-left rule: a pixel is
//     inside when its centre is inside, or on a left edge or a top edge; pixels on right and bottom
//     edges are outside. So the polygon (0,0) (10,0) (10,10) (0,10) fills exactly 10 x 10 pixels.
//     ALTERNATE counts edge crossings (odd = inside), WINDING counts directions (non-zero = inside).
//     Vertices of wide-pen outlines and ellipses are kept to 1/256 pixel; the same rule applies.
//  5. Pens wider than 1 pixel are drawn as one filled outline per call: every segment becomes a
//     rectangle of the pen's width centred on it, with round, square or flat ends and round, bevel
//     or mitre joins as the pen says (CreatePen: round ends and joins), and the union is filled once.
//     Each pixel of a primitive is therefore written once, and an XOR or NOT draw done twice
//     restores every byte. Dashes of wide pens are measured along the segment's length.
//  6. Rectangle (l, t, r, b) outlines the path (l, t)-(r-1, b-1); the brush fills inside the pen:
//     with a thin pen x in [l+1, r-1), y in [t+1, b-1); with no pen [l, r-1) x [t, b-1). Ellipse
//     (l, t, r, b) has its path centred at ((l+r-1)/2, (t+b-1)/2) with radii ((r-l-1)/2, (b-t-1)/2);
//     the pen is the ring between the path grown and shrunk by half the pen width (1 for thin pens),
//     the brush fills the inside of that ring, and the two never share a pixel.
//  7. Everything is clipped to the device context's clip region and to its bitmap. Regions are sets
//     of pixels in device coordinates (y-x banded rectangles); a polygon region holds exactly the
//     pixels its polygon fill would set. Polygon regions are exact within device coordinates
//     -131072..131071 and cut off outside (no bitmap reaches there); rectangle regions are exact
//     over the whole 32-bit range.
//  8. No anti-aliasing anywhere: text is rendered by FreeType in monochrome mode.
//  9. Raster operations work on pixel values: RGB for 24 and 32 bits per pixel, colour-table
//     indices for 1, 4 and 8. The fourth byte of a 32-bit pixel is kept by every operation that
//     reads the destination and set to 0 by those that do not.
// 10. Stretching maps destination pixel i of w to source pixel floor((2i + 1) sw / (2w)); a
//     negative extent mirrors. BLACKONWHITE and WHITEONBLACK combine the source pixels of a shrunk
//     pixel with AND and OR, COLORONCOLOR drops them, HALFTONE averages them.
// 11. Colour conversion in blits: a monochrome bitmap (1 bit, made by CreateBitmap or as compatible
//     with a monochrome context) becomes the destination's text colour for 0 bits and background
//     colour for 1 bits; a colour source becomes a monochrome 1 where it equals the source context's
//     background colour. Bitmaps with a colour table go through their table; colours reaching a
//     palette bitmap take the nearest table entry.
//
// Objects are named by 32-bit handles into one process-wide table (0 = none), checked for kind and
// staleness on the way in. Selecting an object into a context returns the object it replaced.
// Deleting an object that is still selected somewhere takes effect when it is deselected; stock
// objects are never deleted. One thread uses a given context and its objects at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- Basic values ----------------------------------------------------------------------------

// 0x00bbggrr; bit 25 set = palette-relative RGB (drawn as the RGB), high byte 1 = palette index.
using ColorRef = uint32_t;
constexpr ColorRef RgbColor(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<ColorRef>(r) | (static_cast<ColorRef>(g) << 8) | (static_cast<ColorRef>(b) << 16);
}
constexpr ColorRef PaletteRgb(uint8_t r, uint8_t g, uint8_t b) { return 0x02000000u | RgbColor(r, g, b); }
constexpr ColorRef PaletteIndex(uint16_t i) { return 0x01000000u | i; }
constexpr uint8_t RedOf(ColorRef c) { return static_cast<uint8_t>(c); }
constexpr uint8_t GreenOf(ColorRef c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t BlueOf(ColorRef c) { return static_cast<uint8_t>(c >> 16); }
inline constexpr ColorRef CLR_INVALID = 0xFFFFFFFFu;

struct Point {
  int32_t x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Size {
  int32_t cx = 0, cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
// Right and bottom are exclusive.
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// ---- Codes the Parts depend on ---------------------------------------------------------------

// Binary raster operations (SetROP2).
inline constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4,
                     R2_MASKPENNOT = 5, R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9,
                     R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12, R2_COPYPEN = 13,
                     R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;

// Ternary raster operations (blits); the operation byte is bits 16-23 (P = 0xF0, S = 0xCC, D = 0xAA).
inline constexpr uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
                          SRCINVERT = 0x00660046, SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008,
                          NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226,
                          PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                          DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
// MaskBlt: the foreground operation where the mask is 1, the background one where it is 0.
constexpr uint32_t MakeRop4(uint32_t fore, uint32_t back) { return ((back << 8) & 0xFF000000u) | fore; }

// Pen styles.
inline constexpr uint32_t PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4,
                          PS_NULL = 5, PS_INSIDEFRAME = 6, PS_USERSTYLE = 7, PS_ALTERNATE = 8,
                          PS_STYLE_MASK = 0x0000000F;
inline constexpr uint32_t PS_ENDCAP_ROUND = 0x000, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200,
                          PS_ENDCAP_MASK = 0xF00;
inline constexpr uint32_t PS_JOIN_ROUND = 0x0000, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000,
                          PS_JOIN_MASK = 0xF000;
inline constexpr uint32_t PS_COSMETIC = 0x00000, PS_GEOMETRIC = 0x10000, PS_TYPE_MASK = 0xF0000;

// Brush styles and hatches.
inline constexpr uint32_t BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3;
inline constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3,
                     HS_CROSS = 4, HS_DIAGCROSS = 5;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3,
                     BLACK_BRUSH = 4, NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7,
                     NULL_PEN = 8, OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11, ANSI_VAR_FONT = 12,
                     SYSTEM_FONT = 13, DEVICE_DEFAULT_FONT = 14, DEFAULT_PALETTE = 15,
                     SYSTEM_FIXED_FONT = 16, DEFAULT_GUI_FONT = 17;

// Modes.
inline constexpr int TRANSPARENT = 1, OPAQUE = 2;                        // background
inline constexpr int ALTERNATE = 1, WINDING = 2;                         // polygon fill
inline constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;  // stretch
inline constexpr int STRETCH_ANDSCANS = 1, STRETCH_ORSCANS = 2, STRETCH_DELETESCANS = 3,
                     STRETCH_HALFTONE = 4;
inline constexpr int MM_TEXT = 1;

// Regions.
inline constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
inline constexpr int RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;

// Text.
inline constexpr uint32_t TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2,
                          TA_CENTER = 6, TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24;
inline constexpr uint32_t ETO_OPAQUE = 2, ETO_CLIPPED = 4;
inline constexpr int FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400,
                     FW_MEDIUM = 500, FW_SEMIBOLD = 600, FW_BOLD = 700, FW_HEAVY = 900;

// Device-independent bitmaps.
inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;

// Device capabilities (GetDeviceCaps).
inline constexpr int TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10,
                     BITSPIXEL = 12, PLANES = 14, NUMBRUSHES = 16, NUMPENS = 18, NUMFONTS = 22,
                     NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90,
                     SIZEPALETTE = 104, NUMRESERVED = 106, COLORRES = 108, PHYSICALWIDTH = 110,
                     PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113;
inline constexpr int DT_RASDISPLAY = 1, DT_RASPRINTER = 2;
inline constexpr int RC_BITBLT = 1, RC_BITMAP64 = 8, RC_DI_BITMAP = 0x80, RC_PALETTE = 0x100,
                     RC_DIBTODEV = 0x200, RC_STRETCHBLT = 0x800, RC_STRETCHDIB = 0x2000;

// ---- Handles ---------------------------------------------------------------------------------

enum class GdiKind : uint8_t { kNone = 0, kDc, kBitmap, kPen, kBrush, kFont, kRegion, kPalette };

// Any object: kind in the top 4 bits, a generation in the next 8, the table slot in the low 20.
class GdiObject {
 public:
  constexpr GdiObject() = default;
  constexpr explicit GdiObject(uint32_t raw) : raw_(raw) {}
  constexpr uint32_t raw() const { return raw_; }
  constexpr GdiKind kind() const { return static_cast<GdiKind>(raw_ >> 28); }
  constexpr explicit operator bool() const { return raw_ != 0; }
  friend constexpr bool operator==(GdiObject a, GdiObject b) { return a.raw_ == b.raw_; }

 private:
  uint32_t raw_ = 0;
};

template <GdiKind K>
class GdiHandle : public GdiObject {
 public:
  constexpr GdiHandle() = default;
  constexpr explicit GdiHandle(uint32_t raw) : GdiObject(raw) {}
  // The object as this kind, or none when it is of another kind.
  static constexpr GdiHandle From(GdiObject o) { return GdiHandle(o.kind() == K ? o.raw() : 0); }
};
using DcHandle = GdiHandle<GdiKind::kDc>;
using BitmapHandle = GdiHandle<GdiKind::kBitmap>;
using PenHandle = GdiHandle<GdiKind::kPen>;
using BrushHandle = GdiHandle<GdiKind::kBrush>;
using FontHandle = GdiHandle<GdiKind::kFont>;
using RegionHandle = GdiHandle<GdiKind::kRegion>;
using PaletteHandle = GdiHandle<GdiKind::kPalette>;

// Deletes a pen, brush, font, bitmap, region or palette (a context: DeleteDC). False for none, a
// stale handle or a context.
bool DeleteObject(GdiObject object);
// WHITE_BRUSH ... DEFAULT_GUI_FONT; none for other numbers.
GdiObject GetStockObject(int which);
// Live objects other than stock objects (contexts included); 0 when every object was deleted.
size_t LiveGdiObjectCount();
bool IsValidObject(GdiObject object);

// ---- Device contexts -------------------------------------------------------------------------

struct DeviceCapabilities {
  int technology = DT_RASDISPLAY;
  int widthPixels = 1600, heightPixels = 1200;  // HORZRES, VERTRES
  int dpiX = 96, dpiY = 96;                     // LOGPIXELSX, LOGPIXELSY
  int bitsPerPixel = 32;
  int widthMm = 0, heightMm = 0;  // HORZSIZE, VERTSIZE; 0 = from pixels and resolution
  int physicalWidth = 0, physicalHeight = 0;    // paper in pixels; 0 = the printable size
  int physicalOffsetX = 0, physicalOffsetY = 0; // printable area's corner on the paper
  int numColors = 0;                            // NUMCOLORS; 0 = from the bits per pixel
};
// What the display (the screen a window lives on) answers; CreateCompatibleDC(none) and
// information contexts use it. The window layer may set it once at start-up.
void SetDisplayCapabilities(const DeviceCapabilities& caps);
DeviceCapabilities DisplayCapabilities();

// A memory context: draws into the bitmap selected into it; starts with a 1 x 1 monochrome bitmap.
// Its capabilities are those of `like` (the display for none).
DcHandle CreateCompatibleDC(DcHandle like);
// A context over a fixed surface (a window's picture, a printer page): the surface cannot be
// deselected; capabilities as given (width and height of 0 take the surface's).
DcHandle CreateDeviceContext(BitmapHandle surface, const DeviceCapabilities& caps);
// A context that answers capabilities and measures text but has no pixels.
DcHandle CreateInformationContext(const DeviceCapabilities& caps);
// Releases the context and what is selected into it (objects deleted meanwhile are freed now).
bool DeleteDC(DcHandle dc);
int GetDeviceCaps(DcHandle dc, int index);

// Saves the whole state (objects, colours, modes, origins, clip); RestoreDC(-1) takes the last one
// back, RestoreDC(n) the n-th (1-based). SaveDC returns the new depth, 0 on failure.
int SaveDC(DcHandle dc);
bool RestoreDC(DcHandle dc, int saved);

PenHandle SelectObject(DcHandle dc, PenHandle pen);
BrushHandle SelectObject(DcHandle dc, BrushHandle brush);
FontHandle SelectObject(DcHandle dc, FontHandle font);
// Only into a memory context, and only a bitmap not selected in another context.
BitmapHandle SelectObject(DcHandle dc, BitmapHandle bitmap);
// Any of the kinds above; a region becomes the clip region and the result is none.
GdiObject SelectObject(DcHandle dc, GdiObject object);
GdiObject GetCurrentObject(DcHandle dc, GdiKind kind);

// Each setter returns the previous value (0 or CLR_INVALID for a bad context).
int SetROP2(DcHandle dc, int rop2);
int GetROP2(DcHandle dc);
int SetBkMode(DcHandle dc, int mode);
int GetBkMode(DcHandle dc);
ColorRef SetBkColor(DcHandle dc, ColorRef color);
ColorRef GetBkColor(DcHandle dc);
ColorRef SetTextColor(DcHandle dc, ColorRef color);
ColorRef GetTextColor(DcHandle dc);
uint32_t SetTextAlign(DcHandle dc, uint32_t align);
uint32_t GetTextAlign(DcHandle dc);
int SetPolyFillMode(DcHandle dc, int mode);
int GetPolyFillMode(DcHandle dc);
int SetStretchBltMode(DcHandle dc, int mode);
int GetStretchBltMode(DcHandle dc);
int SetMapMode(DcHandle dc, int mode);  // MM_TEXT only; others are refused (0)
int GetMapMode(DcHandle dc);
// Origins; `old` (optional) receives the previous one.
bool SetWindowOrg(DcHandle dc, int x, int y, Point* old = nullptr);
bool SetViewportOrg(DcHandle dc, int x, int y, Point* old = nullptr);
bool OffsetViewportOrg(DcHandle dc, int dx, int dy, Point* old = nullptr);
Point GetWindowOrg(DcHandle dc);
Point GetViewportOrg(DcHandle dc);
bool SetBrushOrg(DcHandle dc, int x, int y, Point* old = nullptr);  // device coordinates
bool DPtoLP(DcHandle dc, Point* points, int count);
bool LPtoDP(DcHandle dc, Point* points, int count);

// ---- Pens and brushes ------------------------------------------------------------------------

struct LogBrush {
  uint32_t style = BS_SOLID;  // BS_SOLID, BS_NULL, BS_HATCHED (BS_PATTERN: CreatePatternBrush)
  ColorRef color = 0;
  int hatch = 0;              // HS_* for BS_HATCHED
};
// Width 0 = one pixel whatever the scale; above 1 = geometric with round ends and joins, drawn
// solid whatever the dash style (as the device draws wide cosmetic-style pens).
PenHandle CreatePen(uint32_t style, int width, ColorRef color);
// style = type | end cap | join | dash style; a cosmetic pen must have width 1. PS_USERSTYLE takes
// `dashes` (on, off, on, ... in pixels; at most 16 entries, not all 0). Built-in styles of wide
// geometric pens are measured in pen widths: dash 3, dot 1, gap 1. The brush's colour is the pen's.
// Ellipses draw their outline solid.
PenHandle ExtCreatePen(uint32_t style, int width, const LogBrush& brush, int dashCount = 0,
                       const uint32_t* dashes = nullptr);
BrushHandle CreateSolidBrush(ColorRef color);
BrushHandle CreateHatchBrush(int hatch, ColorRef color);
// Copies the bitmap's pixels; a monochrome pattern paints text colour for 0 and background for 1.
BrushHandle CreatePatternBrush(BitmapHandle pattern);
BrushHandle CreateBrushIndirect(const LogBrush& brush);
// Palette realization of brushes has no meaning on our devices: true for a brush.
bool UnrealizeObject(GdiObject object);

// ---- Drawing ---------------------------------------------------------------------------------

bool MoveTo(DcHandle dc, int x, int y, Point* old = nullptr);
bool LineTo(DcHandle dc, int x, int y);
Point GetCurrentPosition(DcHandle dc);
bool Polyline(DcHandle dc, const Point* points, int count);
// As many polylines as `counts` holds, one after the other in `points`, with the pen resolved once;
// each starts its dashes afresh, as its own Polyline would. False when a count is below 2.
bool PolyPolyline(DcHandle dc, const Point* points, const int* counts, int polylines);
bool Polygon(DcHandle dc, const Point* points, int count);
bool PolyPolygon(DcHandle dc, const Point* points, const int* counts, int polygons);
bool Rectangle(DcHandle dc, int left, int top, int right, int bottom);
bool Ellipse(DcHandle dc, int left, int top, int right, int bottom);
// The colour actually set, or CLR_INVALID outside the clip or bitmap.
ColorRef SetPixel(DcHandle dc, int x, int y, ColorRef color);
ColorRef GetPixel(DcHandle dc, int x, int y);
// Fills [left, right) x [top, bottom) with the brush (pattern copy; the ROP2 does not apply).
bool FillRect(DcHandle dc, const Rect& rect, BrushHandle brush);
bool InvertRect(DcHandle dc, const Rect& rect);
// Region in logical coordinates; FillRgn copies the brush, PaintRgn uses the selected brush and ROP2.
bool FillRgn(DcHandle dc, RegionHandle region, BrushHandle brush);
bool PaintRgn(DcHandle dc, RegionHandle region);
// The selected brush through a ternary operation without source (PATCOPY, PATINVERT, DSTINVERT,
// BLACKNESS, WHITENESS, ...); width and height may be negative.
bool PatBlt(DcHandle dc, int x, int y, int width, int height, uint32_t rop);

// ---- Regions (device coordinates) ------------------------------------------------------------

RegionHandle CreateRectRgn(int left, int top, int right, int bottom);
RegionHandle CreateRectRgnIndirect(const Rect& rect);
RegionHandle CreatePolygonRgn(const Point* points, int count, int fillMode);
RegionHandle CreatePolyPolygonRgn(const Point* points, const int* counts, int polygons, int fillMode);
// dest = src1 op src2 (src2 ignored for RGN_COPY); dest may be one of the sources. The result type.
int CombineRgn(RegionHandle dest, RegionHandle src1, RegionHandle src2, int mode);
int OffsetRgn(RegionHandle region, int dx, int dy);
bool SetRectRgn(RegionHandle region, int left, int top, int right, int bottom);
bool PtInRegion(RegionHandle region, int x, int y);
bool RectInRegion(RegionHandle region, const Rect& rect);
bool EqualRgn(RegionHandle a, RegionHandle b);
int GetRgnBox(RegionHandle region, Rect* box);
// The rectangles of the region, top to bottom, left to right within a band.
std::vector<Rect> GetRegionRects(RegionHandle region);

// The clip region of a context, in device coordinates; none removes it. A copy is kept, so the
// region may be deleted afterwards. The result is the type of the new clip.
int SelectClipRgn(DcHandle dc, RegionHandle region);
int ExtSelectClipRgn(DcHandle dc, RegionHandle region, int mode);
// 1 with the clip copied into `into`, 0 when the context has no clip region, -1 on error.
int GetClipRgn(DcHandle dc, RegionHandle into);
// Logical coordinates.
int IntersectClipRect(DcHandle dc, int left, int top, int right, int bottom);
int ExcludeClipRect(DcHandle dc, int left, int top, int right, int bottom);
int GetClipBox(DcHandle dc, Rect* box);
bool PtVisible(DcHandle dc, int x, int y);

// ---- Bitmaps ---------------------------------------------------------------------------------

#pragma pack(push, 1)
struct BitmapInfoHeader {  // the 40-byte DIB header, little-endian as in a packed DIB
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;      // negative = top-down rows
  uint16_t planes = 1;
  uint16_t bitCount = 0;
  uint32_t compression = BI_RGB;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};
struct RgbQuad {
  uint8_t blue = 0, green = 0, red = 0, reserved = 0;
  friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40);

// The colour table follows the header in memory (header.size bytes after its start), with
// clrUsed entries (2^bitCount when 0, none above 8 bits): RgbQuads, or 16-bit palette indices
// under DIB_PAL_COLORS.
struct BitmapInfo {
  BitmapInfoHeader header;
  RgbQuad colors[256];
};
inline int DibStride(int width, int bitCount) { return ((width * bitCount + 31) / 32) * 4; }

struct BitmapDescription {
  int width = 0, height = 0;   // height always positive
  int bitsPerPixel = 0;
  int stride = 0;              // bytes from one row to the next in memory
  bool topDown = true;         // rows in memory from the top
  bool monochrome = false;     // a 1-bit device bitmap (blits convert through text/background)
  bool dibSection = false;
  uint8_t* bits = nullptr;     // first row in memory (the bottom row of a bottom-up DIB)
  int colorCount = 0;          // colour-table entries
};

// planes x bitsPerPixel of 1, 4, 8, 24 or 32; `bits` (optional) holds top-down rows padded to 2
// bytes as device bitmaps are. 1 bit per pixel makes a monochrome bitmap.
BitmapHandle CreateBitmap(int width, int height, int planes, int bitsPerPixel, const void* bits = nullptr);
// The format of the context's bitmap (monochrome for a fresh memory context), or the device's.
// A width or height of 0 gives a 1 x 1 monochrome bitmap.
BitmapHandle CreateCompatibleBitmap(DcHandle dc, int width, int height);
// Pixels the caller reads and writes through *bits (DIB layout: rows padded to 4 bytes, bottom-up
// for a positive height). 1, 4, 8, 24 and 32 bits per pixel, BI_RGB. DIB_PAL_COLORS takes the
// table as indices into the context's palette.
BitmapHandle CreateDIBSection(DcHandle dc, const BitmapInfoHeader* info, uint32_t usage, void** bits);
bool GetBitmapDescription(BitmapHandle bitmap, BitmapDescription* out);
int GetDIBColorTable(BitmapHandle bitmap, int start, int count, RgbQuad* out);
int SetDIBColorTable(BitmapHandle bitmap, int start, int count, const RgbQuad* colors);
// Rows of the bitmap in the format info asks for (bitCount 1, 4, 8, 24 or 32; a height of the
// bitmap's size, negative for top-down). With bits null only the header (sizeImage, clrUsed) and
// the colour table are filled in. Returns the rows copied.
int GetDIBits(DcHandle dc, BitmapHandle bitmap, int startRow, int rows, void* bits, BitmapInfo* info,
              uint32_t usage);

// ---- Blits (logical coordinates of both contexts) --------------------------------------------

bool BitBlt(DcHandle dest, int x, int y, int width, int height, DcHandle src, int srcX, int srcY, uint32_t rop);
bool StretchBlt(DcHandle dest, int x, int y, int width, int height, DcHandle src, int srcX, int srcY,
                int srcWidth, int srcHeight, uint32_t rop);
// `mask` is a monochrome bitmap; rop is MakeRop4(fore, back).
bool MaskBlt(DcHandle dest, int x, int y, int width, int height, DcHandle src, int srcX, int srcY,
             BitmapHandle mask, int maskX, int maskY, uint32_t rop);
// A DIB in memory: `info` as for CreateDIBSection, `bits` its rows. The source rectangle counts
// rows from the bottom of a bottom-up DIB, from the top of a top-down one, as the DIB header
// describes the image. Returns the rows drawn (0 on failure or for a compressed DIB).
int StretchDIBits(DcHandle dest, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                  int srcHeight, const void* bits, const BitmapInfoHeader* info, uint32_t usage, uint32_t rop);
// StretchDIBits calls made so far in this process, whatever their outcome: tests count the
// pictures a paint puts down.
uint64_t StretchDIBitsCallCount();

// ---- Palettes --------------------------------------------------------------------------------

struct PaletteEntry {
  uint8_t red = 0, green = 0, blue = 0, flags = 0;
};
PaletteHandle CreatePalette(const PaletteEntry* entries, int count);
// Returns the previous palette. Our devices are true colour: palettes serve PALETTEINDEX colours
// and DIB_PAL_COLORS tables, and realizing maps nothing (0).
PaletteHandle SelectPalette(DcHandle dc, PaletteHandle palette, bool forceBackground);
int RealizePalette(DcHandle dc);
int GetPaletteEntries(PaletteHandle palette, int start, int count, PaletteEntry* out);

// ---- Fonts and text --------------------------------------------------------------------------

#pragma pack(push, 1)
// A font description laid out as the 60-byte ANSI LOGFONT the Parts keep in their font map.
struct LogFont {
  int32_t height = 0;       // > 0 cell height, < 0 character (em) height, 0 default; pixels
  int32_t width = 0;        // average character width, 0 = the face's own proportion
  int32_t escapement = 0;   // tenths of a degree, counter-clockwise: the baseline's direction
  int32_t orientation = 0;  // kept; glyphs turn with the escapement
  int32_t weight = 0;       // FW_*
  uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0;
  uint8_t outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
  char faceName[32] = {};
};
#pragma pack(pop)
static_assert(sizeof(LogFont) == 60);

struct TextMetrics {
  int height = 0, ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
  int aveCharWidth = 0, maxCharWidth = 0, weight = 0, overhang = 0;
  int digitizedAspectX = 96, digitizedAspectY = 96;
  int firstChar = 32, lastChar = 255, defaultChar = 31, breakChar = 32;
  uint8_t italic = 0, underlined = 0, struckOut = 0, pitchAndFamily = 0, charSet = 0;
};
struct OutlineTextMetrics {
  TextMetrics textMetrics;
  int emSquare = 0;            // font units per em
  int ascent = 0, descent = 0; // typographic ascender (positive) and descender (negative), pixels
  int lineGap = 0;
  int capEmHeight = 0, xHeight = 0;
  Rect fontBox;                // pixels, y up
  int macAscent = 0, macDescent = 0, macLineGap = 0;
  int underscoreSize = 0, underscorePosition = 0;
  int strikeoutSize = 0, strikeoutPosition = 0;
  std::string familyName, faceName;
};

// The face is found by name through fontconfig (a similar face when there is none of that name).
FontHandle CreateFontIndirect(const LogFont& font);
// What a font (a stock one too) was made from; false for anything that is no font.
bool GetFontDescription(GdiObject font, LogFont* out);
bool GetTextMetrics(DcHandle dc, TextMetrics* out);
bool GetOutlineTextMetrics(DcHandle dc, OutlineTextMetrics* out);
// The family name of the selected font's face.
std::string GetTextFace(DcHandle dc);
// Narrow texts are Windows-1252 bytes, wide texts UTF-16. Extents ignore the escapement: cx is the
// sum of the advances, cy the cell height.
bool GetTextExtentPoint(DcHandle dc, std::string_view text, Size* out);
bool GetTextExtentPoint(DcHandle dc, std::u16string_view text, Size* out);
// Text in the text colour (the ROP2 does not apply), its cell filled with the background colour
// when the background mode is OPAQUE; placed by the text alignment.
bool TextOut(DcHandle dc, int x, int y, std::string_view text);
bool TextOut(DcHandle dc, int x, int y, std::u16string_view text);
// ETO_OPAQUE fills `rect` with the background colour first, ETO_CLIPPED clips to it; `advances`
// (optional, one per character) replaces the font's advances.
bool ExtTextOut(DcHandle dc, int x, int y, uint32_t options, const Rect* rect, std::string_view text,
                const int* advances = nullptr);
bool ExtTextOut(DcHandle dc, int x, int y, uint32_t options, const Rect* rect, std::u16string_view text,
                const int* advances = nullptr);
// One description per installed scalable family (fontconfig), height 0, for the font map's use,
// sorted by face name. full_names, when given, receives each family's full name in the same order:
// that of its regular face (the first face listed when it has none).
std::vector<LogFont> EnumerateFontFamilies(std::vector<std::string>* full_names = nullptr);

// ---- Files -----------------------------------------------------------------------------------

// Writes the bitmap as an 8-bit RGB PNG (through a temporary file renamed over `path`).
bool WritePngFile(BitmapHandle bitmap, const std::string& path);

}  // namespace platform
