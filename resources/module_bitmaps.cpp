// The module's own pictures. Bitmap 1050 is the background of the status strip: a raised grey
// bar whose left end also serves as the groove between two fields.
#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "resources/module_resources.h"

namespace krt {

namespace {

// The strip's size fixes the buffer in MakeStrip at 64 * 20 * 3 = 3840 bytes. StripPixel measures
// the right and bottom edges from these values, while the groove's columns and the upper fine line
// are fixed numbers.
constexpr int kStripWidth = 64, kStripHeight = 20;

// One pixel's colour, a byte per channel. MakeStrip and Paint both write the channels out in the
// order r, g, b, so both kinds of picture share one layout.
struct Rgb {
  uint8_t r, g, b;
};
// The first three are shared by the strip and the sketches, so changing one recolours both and
// keeps them matched. kDark is used by the strip alone.
constexpr Rgb kFace{192, 192, 192}, kLight{255, 255, 255}, kShadow{128, 128, 128},
    kDark{64, 64, 64};

// Column 0-4: the left end with a groove (shadow, light) at columns 1-2; 5-58: the face that is
// stretched over the strip; 59-63: the right end. Row 0 is light and row 19 shadow all along.
Rgb StripPixel(int x, int y) {
  // The tests run in order and the first match wins, so the two outer rows take precedence over
  // the columns. The corner at x = 63, y = 0 is light although column 63 is otherwise dark.
  if (y == 0) return kLight;
  // Tested before the columns too, so the shadow runs unbroken along the bottom, through the
  // groove and the right end.
  if (y == kStripHeight - 1) return kShadow;
  // Shadow followed by light makes the groove look cut in. Column 0 matches no column test and so
  // keeps the face colour between the outer rows.
  if (x == 1) return kShadow;
  if (x == 2) return kLight;
  // The right end closes with shadow at column 62 and the darker grey at column 63, which reads as
  // the far side of a raised bar.
  if (x == kStripWidth - 2) return kShadow;
  if (x == kStripWidth - 1) return kDark;
  // A fine sunken line keeps the fields apart from the bar's edges.
  if (x > 2 && x < kStripWidth - 2 && y == 2) return kShadow;
  // The light partner of the shadow line at row 2, here at row 17. Both cover columns 3 to 61, so
  // in that range the colour depends on y alone. Keep it so: a detail that varied with x between
  // columns 5 and 58 would smear when the face is stretched.
  if (x > 2 && x < kStripWidth - 2 && y == kStripHeight - 3) return kLight;
  return kFace;
}

// Fills the buffer row by row from the top, three bytes a pixel and with no padding between rows.
// The array is returned by value, so the caller has to keep it alive for as long as a pointer to
// its bytes is in use.
std::array<uint8_t, kStripWidth * kStripHeight * 3> MakeStrip() {
  std::array<uint8_t, kStripWidth * kStripHeight * 3> pixels{};
  for (int y = 0; y < kStripHeight; ++y)
    for (int x = 0; x < kStripWidth; ++x) {
      const Rgb c = StripPixel(x, y);
      // The pixel number times three gives the byte offset: x = 2, y = 1 is pixel 66 and starts at
      // byte 198. The last pixel, x = 63, y = 19, starts at 3837 and ends on the array's last
      // byte, 3839.
      uint8_t* p = &pixels[static_cast<size_t>((y * kStripWidth + x) * 3)];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  return pixels;
}


// The small pictures of the dialogs, drawn as character grids, one character a pixel:
// '.' face grey, 'w' white, 's' shadow grey, 'k' black, 'y' yellow, 'g' green, 'd' dark green,
// 'r' red, 'b' blue.
struct Sketch {
  // The number FindBitmapResource is asked for. It must differ from the other sketches' ids and
  // from the strip's 1050, because the search stops at the first match.
  uint32_t id;
  int width, height;
  // The quoted rows are joined by the language into one string, so a missing character shifts each
  // pixel after it. Fits compares only the total, so check the length of each row when editing
  // one.
  const char* rows;  // height rows of width characters, no separators
};

// Turns one character of a sketch into its colour. A new letter needs a case here and a word in
// the legend above Sketch.
Rgb SketchColour(char c) {
  switch (c) {
    case 'w': return kLight;
    case 's': return kShadow;
    case 'k': return Rgb{0, 0, 0};
    case 'y': return Rgb{255, 255, 0};
    case 'g': return Rgb{0, 192, 0};
    case 'd': return Rgb{0, 96, 0};
    case 'r': return Rgb{192, 0, 0};
    case 'b': return Rgb{0, 0, 160};
    // Takes in '.' and also each character without a case of its own, so a mistyped letter shows
    // up as a face grey pixel and not as an error.
    default: return kFace;
  }
}

// 203: the grid's drop button, a raised square with a black arrow pointing down.
constexpr Sketch kDropButton{203, 14, 14,
                             "wwwwwwwwwwwwwk"
                             "w............k"
                             "w..........s.k"
                             "w..........s.k"
                             "w..kkkkkkk.s.k"
                             "w...kkkkk..s.k"
                             "w....kkk...s.k"
                             "w.....k....s.k"
                             "w..........s.k"
                             "w..........s.k"
                             "w..........s.k"
                             "w.sssssssssssk"
                             "w............k"
                             "kkkkkkkkkkkkkk"};
// 204 and 205: the grid's scroll arrows, down and up; 206: its thumb.
constexpr Sketch kDownArrow{204, 16, 16,
                            "wwwwwwwwwwwwwwwk"
                            "w..............k"
                            "w.............sk"
                            "w.............sk"
                            "w.............sk"
                            "w....kkkkkkk..sk"
                            "w.....kkkkk...sk"
                            "w......kkk....sk"
                            "w.......k.....sk"
                            "w.............sk"
                            "w.............sk"
                            "w.............sk"
                            "w.............sk"
                            "w.............sk"
                            "wssssssssssssssk"
                            "kkkkkkkkkkkkkkkk"};
// The down arrow with its four arrow rows in reverse order: the tip is at column 8 in row 5 and
// the base covers columns 5 to 11 in row 8. The frame stays as it was, so the light still falls
// from the upper left.
constexpr Sketch kUpArrow{205, 16, 16,
                          "wwwwwwwwwwwwwwwk"
                          "w..............k"
                          "w.............sk"
                          "w.............sk"
                          "w.............sk"
                          "w.......k.....sk"
                          "w......kkk....sk"
                          "w.....kkkkk...sk"
                          "w....kkkkkkk..sk"
                          "w.............sk"
                          "w.............sk"
                          "w.............sk"
                          "w.............sk"
                          "w.............sk"
                          "wssssssssssssssk"
                          "kkkkkkkkkkkkkkkk"};
// The grip is two pairs of light and shadow lines lying across the thumb, in rows 6 to 9.
constexpr Sketch kThumb{206, 16, 16,
                        "wwwwwwwwwwwwwwwk"
                        "w..............k"
                        "w.............sk"
                        "w.............sk"
                        "w.............sk"
                        "w.............sk"
                        "w....wwwwww...sk"
                        "w....ssssss...sk"
                        "w....wwwwww...sk"
                        "w....ssssss...sk"
                        "w.............sk"
                        "w.............sk"
                        "w.............sk"
                        "w.............sk"
                        "wssssssssssssssk"
                        "kkkkkkkkkkkkkkkk"};
// 210 and 211: the horizontal bar's arrows, left and right; 2005 its thumb; 220 the track's
// pattern, face grey checked with white.
constexpr Sketch kLeftArrow{210, 16, 16,
                            "wwwwwwwwwwwwwwwk"
                            "w.............sk"
                            "w.............sk"
                            "w.............sk"
                            "w.......k.....sk"
                            "w......kk.....sk"
                            "w.....kkk.....sk"
                            "w....kkkk.....sk"
                            "w.....kkk.....sk"
                            "w......kk.....sk"
                            "w.......k.....sk"
                            "w.............sk"
                            "w.............sk"
                            "w.............sk"
                            "wssssssssssssssk"
                            "kkkkkkkkkkkkkkkk"};
// The left arrow mirrored about the middle of the tile: its tip moves from column 5 to column 10
// and its base from column 8 to column 7. Only the arrow is mirrored, not the frame with its light
// and shadow sides.
constexpr Sketch kRightArrow{211, 16, 16,
                             "wwwwwwwwwwwwwwwk"
                             "w.............sk"
                             "w.............sk"
                             "w.............sk"
                             "w......k......sk"
                             "w......kk.....sk"
                             "w......kkk....sk"
                             "w......kkkk...sk"
                             "w......kkk....sk"
                             "w......kk.....sk"
                             "w......k......sk"
                             "w.............sk"
                             "w.............sk"
                             "w.............sk"
                             "wssssssssssssssk"
                             "kkkkkkkkkkkkkkkk"};
// The grip is that of kThumb with x and y exchanged: the light and shadow lines now stand upright
// in columns 6 to 9.
constexpr Sketch kHorizontalThumb{2005, 16, 16,
                                  "wwwwwwwwwwwwwwwk"
                                  "w.............sk"
                                  "w.............sk"
                                  "w.............sk"
                                  "w.............sk"
                                  "w.....wsws....sk"
                                  "w.....wsws....sk"
                                  "w.....wsws....sk"
                                  "w.....wsws....sk"
                                  "w.....wsws....sk"
                                  "w.....wsws....sk"
                                  "w.............sk"
                                  "w.............sk"
                                  "w.............sk"
                                  "wssssssssssssssk"
                                  "kkkkkkkkkkkkkkkk"};
// A pixel is white where x + y is even. Because both sides are even numbers, the checks carry on
// without a seam when copies are laid side by side.
constexpr Sketch kTrackPattern{220, 8, 8,
                               "w.w.w.w."
                               ".w.w.w.w"
                               "w.w.w.w."
                               ".w.w.w.w"
                               "w.w.w.w."
                               ".w.w.w.w"
                               "w.w.w.w."
                               ".w.w.w.w"};
// 207: the root of the layer tree, a stack of three sheets; 208 a layer shown (a lit square),
// 212 one hidden (an empty frame), 2003 one that cannot be switched (crossed out).
constexpr Sketch kTreeRoot{207, 16, 16,
                           "wwwwwwwwwwwwwwww"
                           "wwwwwwwwwwwwwwww"
                           "wwwwkkkkkkkkkkww"
                           "wwwwkyyyyyyyykww"
                           "wwkkkkkkkkkkykww"
                           "wwkyyyyyyyykykww"
                           "kkkkkkkkkkykykww"
                           "kyyyyyyyykykykww"
                           "kyyyyyyyykykkkww"
                           "kyyyyyyyykykwwww"
                           "kyyyyyyyykkkwwww"
                           "kyyyyyyyykwwwwww"
                           "kyyyyyyyykwwwwww"
                           "kkkkkkkkkkwwwwww"
                           "wwwwwwwwwwwwwwww"
                           "wwwwwwwwwwwwwwww"};
// The area around the square is white, not face grey, as in the other three tree pictures. The
// dark green row along the bottom of the square gives it some depth.
constexpr Sketch kLayerOn{208, 16, 16,
                          "wwwwwwwwwwwwwwww"
                          "wwwwwwwwwwwwwwww"
                          "wwwwwwwwwwwwwwww"
                          "wwwkkkkkkkkkkwww"
                          "wwwkggggggggkwww"
                          "wwwkggggggggkwww"
                          "wwwkggggggggkwww"
                          "wwwkggggggggkwww"
                          "wwwkggggggggkwww"
                          "wwwkggggggggkwww"
                          "wwwkggggggggkwww"
                          "wwwkddddddddkwww"
                          "wwwkkkkkkkkkkwww"
                          "wwwwwwwwwwwwwwww"
                          "wwwwwwwwwwwwwwww"
                          "wwwwwwwwwwwwwwww"};
// The frame has the same place and size as the one in kLayerOn, so exchanging the two pictures
// does not make the square jump.
constexpr Sketch kLayerOff{212, 16, 16,
                           "wwwwwwwwwwwwwwww"
                           "wwwwwwwwwwwwwwww"
                           "wwwwwwwwwwwwwwww"
                           "wwwsssssssssswww"
                           "wwwswwwwwwwwswww"
                           "wwwswwwwwwwwswww"
                           "wwwswwwwwwwwswww"
                           "wwwswwwwwwwwswww"
                           "wwwswwwwwwwwswww"
                           "wwwswwwwwwwwswww"
                           "wwwswwwwwwwwswww"
                           "wwwswwwwwwwwswww"
                           "wwwsssssssssswww"
                           "wwwwwwwwwwwwwwww"
                           "wwwwwwwwwwwwwwww"
                           "wwwwwwwwwwwwwwww"};
// The red stroke is drawn over a shadow grey frame like that of kLayerOff, from the upper right to
// the lower left.
constexpr Sketch kLayerLocked{2003, 16, 16,
                              "wwwwwwwwwwwwwwww"
                              "wwwwwwwwwwwwwwww"
                              "wwwwwwwwwwwwwwww"
                              "wwwssssssssssrww"
                              "wwwswwwwwwwwrrww"
                              "wwwswwwwwwwrrsww"
                              "wwwswwwwwwrrwsww"
                              "wwwswwwwwrrwwsww"
                              "wwwswwwwrrwwwsww"
                              "wwwswwwrrwwwwsww"
                              "wwwswwrrwwwwwsww"
                              "wwwswrrwwwwwwsww"
                              "wwwsrrsssssssrww"
                              "wwwrrwwwwwwwwwww"
                              "wwwwwwwwwwwwwwww"
                              "wwwwwwwwwwwwwwww"};
// Counts the characters up to the terminating zero. Being constexpr, it can run inside the
// static_assert below, so a sketch of the wrong size stops the build.
constexpr bool Fits(const Sketch& s) {
  int n = 0;
  while (s.rows[n] != 0) ++n;
  // Both directions matter. With too few characters Paint would read past the end of the string,
  // and with too many it would drop the tail. A 14 by 14 sketch needs exactly 196 characters, a 16
  // by 16 one 256.
  return n == s.width * s.height;
}

// A sketch becomes available only by being listed here: the size check, the painting and the
// lookup all walk this array. The order is free, since callers go by id.
constexpr Sketch kSketches[] = {kDropButton, kDownArrow, kUpArrow,  kThumb,
                                kTreeRoot,   kLayerOn,   kLayerOff, kLayerLocked,
                                kLeftArrow,  kRightArrow, kHorizontalThumb, kTrackPattern};
// The lambda is called on the spot during compilation, which allows a loop where static_assert
// wants a single expression.
static_assert([] {
  for (const Sketch& s : kSketches)
    if (!Fits(s)) return false;
  return true;
}(), "a sketch's rows must fill its size exactly");

// Expands a sketch into the same layout as the strip: top row first, three bytes a pixel, rows
// packed. It does no bounds check of its own and relies on the assertion above.
std::vector<uint8_t> Paint(const Sketch& s) {
  // Sized in full up front, so the loop can write by index: 768 bytes for a 16 by 16 sketch, 588
  // for the 14 by 14 one.
  std::vector<uint8_t> pixels(static_cast<size_t>(s.width * s.height * 3));
  // One running index serves both the characters and the pixels, since both go row by row. In a 16
  // wide sketch i = 17 is x = 1, y = 1, and its colour goes to bytes 51 to 53.
  for (int i = 0; i < s.width * s.height; ++i) {
    const Rgb c = SketchColour(s.rows[i]);
    pixels[static_cast<size_t>(i * 3)] = c.r;
    pixels[static_cast<size_t>(i * 3 + 1)] = c.g;
    pixels[static_cast<size_t>(i * 3 + 2)] = c.b;
  }
  return pixels;
}

}  // namespace

// Returns a pointer into a table built on the first call, or null for an id that is not in it. The
// entry and its pixels belong to this function's statics, so the caller must not free them.
const BitmapResource* FindBitmapResource(uint32_t id) {
  // The three statics are built in the order written, and that order is needed: kBitmaps stores
  // bare pointers into the two before it. At exit they are destroyed in reverse, so the pointers
  // go before the pixels.
  static const auto kStrip = MakeStrip();
  // Holds one pixel buffer for each sketch, in the order of kSketches. It is const once built, so
  // the buffers no longer move and their addresses can be kept.
  static const std::vector<std::vector<uint8_t>> kPainted = [] {
    std::vector<std::vector<uint8_t>> all;
    for (const Sketch& s : kSketches) all.push_back(Paint(s));
    return all;
  }();
  // The lambda needs no capture, because the names it uses are statics or constants.
  static const std::vector<BitmapResource> kBitmaps = [] {
    // The strip goes in first by hand, as it is computed and not drawn as a sketch. The sketches
    // therefore sit one place further on than in kSketches.
    std::vector<BitmapResource> all{{1050, kStripWidth, kStripHeight, kStrip.data()}};
    // Sketch and pixels are matched by index alone, so kPainted must have been filled from the
    // same array in the same order. For i = 10 the id 2005 is joined with the pixels of
    // kHorizontalThumb.
    for (size_t i = 0; i < std::size(kSketches); ++i)
      all.push_back({kSketches[i].id, kSketches[i].width, kSketches[i].height, kPainted[i].data()});
    return all;
  }();
  // A plain search is enough for 13 entries. The loop variable has to be a reference: the address
  // of a copy would be dead once the function returned.
  for (const BitmapResource& b : kBitmaps)
    if (b.id == id) return &b;
  return nullptr;
}

}  // namespace krt
