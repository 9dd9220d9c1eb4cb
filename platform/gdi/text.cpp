// TrueType text: faces found by name through fontconfig, glyphs rendered by FreeType in monochrome,
// metrics in the form the Parts read (cell height, ascent, descent, average width, typographic
// ascent). A font object makes its face on first use and keeps the glyphs it rendered.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SIZES_H

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/gdi/freetype_library.h"
#include "platform/gdi/gdi_draw.h"

// Fontconfig loses a small block while it parses its configuration, once per process; that is
// its own leak, not ours, so the leak checker of the sanitizer builds is told to pass over it.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace platform {
namespace gdi {

// One lock for the whole process over the FreeType library, the shared faces and the glyph caches.
// OpenFace, FaceOf and the FontFace methods do not take it themselves; the drawing and measuring
// entry points hold it around them.
std::mutex& FontMutex() {
  static std::mutex m;
  return m;
}

FT_Library FreeTypeLibrary() {
  // Initialisation is tried once. If it fails the library stays null for the life of the process,
  // and OpenFace then returns no face.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

namespace {

// Faces by file and index, kept for the life of the process (there are few).
FT_Face OpenFace(const std::string& file, int index) {
  // The map is allocated and not deleted, so no destructor takes it down at exit while fonts may
  // still point to its faces.
  static std::map<std::pair<std::string, int>, FT_Face>* faces = new std::map<std::pair<std::string, int>, FT_Face>;
  auto key = std::make_pair(file, index);
  auto it = faces->find(key);
  if (it != faces->end()) return it->second;
  FT_Face face = nullptr;
  // A failure is stored as null as well, so a file that cannot be opened is tried once and not at
  // each use.
  if (!FreeTypeLibrary() || FT_New_Face(FreeTypeLibrary(), file.c_str(), index, &face) != 0) face = nullptr;
  (*faces)[key] = face;
  return face;
}

// What fontconfig chose. The weight is on fontconfig's own scale, not the 1 to 1000 scale of
// LogFont, and the defaults stand where the chosen pattern lacks a property.
struct Match {
  std::string file, family;
  int index = 0;
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
};

// Fontconfig answers with its closest font, so an unknown name normally yields a substitute and
// not a failure.
bool FindFace(const LogFont& lf, Match* out) {
  static bool ready = FcInit() == FcTrue;
  if (!ready) return false;
  // The extra byte stays zero and ends the string even when the name fills all 32 bytes.
  char name[33] = {};
  std::memcpy(name, lf.faceName, 32);
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name[0] ? name : "DejaVu Sans"));
  int weight = lf.weight;
  // Zero means no preference and becomes normal weight; other values are brought into the range
  // that is then converted to fontconfig's scale.
  weight = weight == 0 ? FW_NORMAL : std::clamp(weight, 1, 1000);
  FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pat, FC_SLANT, lf.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // Both substitutions must run before the match: they add the configured aliases and fill in the
  // properties the pattern leaves open.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* m = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  if (!m) return false;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  bool ok = FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch;
  if (ok) {
    // The strings belong to the matched pattern, so they are copied before it is destroyed below.
    out->file = reinterpret_cast<const char*>(file);
    if (FcPatternGetString(m, FC_FAMILY, 0, &family) == FcResultMatch) out->family = reinterpret_cast<const char*>(family);
    FcPatternGetInteger(m, FC_INDEX, 0, &out->index);
    FcPatternGetInteger(m, FC_WEIGHT, 0, &out->weight);
    FcPatternGetInteger(m, FC_SLANT, 0, &out->slant);
  }
  FcPatternDestroy(m);
  return ok;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int Round(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// One font description realised on a FreeType face that other fonts may share. The face holds a
// single active size and transform, so each instance has its own FT_Size and sets both again
// before loading a glyph. Advances and bitmaps are cached per code point. Callers hold FontMutex
// while they use it.
class FontFace {
 public:
  // A one-bit image, rows from top to bottom, `pitch` bytes each, bit 7 leftmost. The image starts
  // `left` pixels right of the origin and `top` pixels above it. All zero when the glyph could not
  // be rendered.
  struct Glyph {
    std::vector<uint8_t> bits;
    int width = 0, rows = 0, pitch = 0, left = 0, top = 0;
  };

  static std::shared_ptr<FontFace> Make(const LogFont& lf) {
    Match m;
    if (!FindFace(lf, &m)) return nullptr;
    FT_Face face = OpenFace(m.file, m.index);
    // Sizes are computed from outline units below, so a face with bitmaps alone is refused.
    if (!face || !FT_IS_SCALABLE(face)) return nullptr;
    // The constructor is private, which rules out make_shared.
    auto f = std::shared_ptr<FontFace>(new FontFace);
    f->face_ = face;
    f->family_ = m.family.empty() ? face->family_name : m.family;
    if (FT_New_Size(face, &f->size_) != 0) return nullptr;
    f->Setup(lf, m);
    return f;
  }
  ~FontFace() {
    std::lock_guard<std::mutex> lock(FontMutex());
    if (size_) FT_Done_Size(size_);
  }

  const TextMetrics& metrics() const { return tm_; }
  const OutlineTextMetrics& outline() const { return otm_; }
  const std::string& family() const { return family_; }
  double angle() const { return angle_; }

  // Whole-pixel advance of a character along the baseline (the face's hinted advance).
  int Advance(uint32_t codepoint) {
    auto it = advances_.find(codepoint);
    if (it != advances_.end()) return it->second;
    int adv = 0;
    FT_Activate_Size(size_);
    // Render may have left a rotation on the shared face; the advance is measured along the
    // unrotated baseline, so the transform is cleared first.
    FT_Set_Transform(face_, nullptr, nullptr);
    // The advance is in 1/64 pixel and is rounded to the nearest: 600 gives (600 + 32) >> 6 = 9.
    // Synthetic bold adds one pixel, the same one reported as overhang.
    if (FT_Load_Glyph(face_, FT_Get_Char_Index(face_, codepoint), FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) == 0)
      adv = static_cast<int>((face_->glyph->advance.x + 32) >> 6) + (synthBold_ ? 1 : 0);
    // A character that fails to load is remembered with an advance of 0.
    advances_[codepoint] = adv;
    return adv;
  }

  // The character rendered at the font's rotation with its origin at (0, 0); y down in `top`.
  const Glyph& Render(uint32_t codepoint) {
    auto it = glyphs_.find(codepoint);
    if (it != glyphs_.end()) return it->second;
    // The entry is made before loading, so a failed glyph stays cached as an empty image. The
    // returned reference survives later insertions, because unordered_map does not move its
    // elements.
    Glyph& g = glyphs_[codepoint];
    FT_Activate_Size(size_);
    FT_Matrix m = matrix_;
    FT_Set_Transform(face_, identity_ ? nullptr : &m, nullptr);
    if (FT_Load_Glyph(face_, FT_Get_Char_Index(face_, codepoint), FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0)
      return g;
    FT_GlyphSlot slot = face_->glyph;
    // The outline is thickened by 1/24 of the em, but by no less than half a pixel: at 48 pixels
    // per em the strength is 128, or two pixels, and at 10 the floor of 32 applies.
    if (synthBold_ && slot->format == FT_GLYPH_FORMAT_OUTLINE)
      FT_Outline_Embolden(&slot->outline, static_cast<FT_Pos>(std::max(32.0, yppem_ * 64 / 24)));
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return g;
    const FT_Bitmap& bm = slot->bitmap;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.pitch = std::abs(bm.pitch);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // The slot's bitmap is overwritten by the next load on this face, so the rows are copied.
    g.bits.resize(static_cast<size_t>(g.pitch) * g.rows);
    for (int r = 0; r < g.rows; ++r) {
      // A negative pitch means that the rows are stored from the bottom up; reading them in
      // reverse brings the copy into top-down order.
      const uint8_t* src = bm.pitch >= 0 ? bm.buffer + r * bm.pitch : bm.buffer + (g.rows - 1 - r) * (-bm.pitch);
      std::memcpy(g.bits.data() + static_cast<size_t>(r) * g.pitch, src, static_cast<size_t>(g.pitch));
    }
    return g;
  }

 private:
  FontFace() = default;

  // The order matters: the pixels per em come first, then the scales sx and sy, and all metrics
  // follow from those. Make calls this once, after size_ exists.
  void Setup(const LogFont& lf, const Match& m) {
    const double upem = face_->units_per_EM ? face_->units_per_EM : 2048;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    const TT_HoriHeader* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA));
    const TT_Postscript* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face_, FT_SFNT_POST));
    // Zero or absent OS/2 values fall back to the face's own. FreeType's descender is negative
    // below the baseline, so it is negated to give a positive depth.
    double winAscent = os2 && os2->usWinAscent ? os2->usWinAscent : face_->ascender;
    double winDescent = os2 && os2->usWinDescent ? os2->usWinDescent : -face_->descender;
    double cell = winAscent + winDescent;
    double avgWidth = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
    // Height: a positive value is the cell (ascent + descent), a negative one the em.
    int height = lf.height == 0 ? 16 : lf.height;
    // With 2048 units per em and a cell of 2384, a height of 20 gives 20 * 2048 / 2384 = 17.18
    // pixels per em, while -20 gives exactly 20.
    yppem_ = height < 0 ? -static_cast<double>(height) : height * upem / cell;
    // A given width is that of the average character: width 10 with an average of 1024 in 2048
    // units needs 20 pixels per em across. Otherwise the glyphs keep their proportions.
    xppem_ = lf.width > 0 ? lf.width * upem / avgWidth : yppem_;
    FT_Activate_Size(size_);
    // At 72 dots per inch a point equals a pixel, so the sizes passed in 1/64 point are pixels per
    // em.
    FT_Set_Char_Size(face_, static_cast<FT_F26Dot6>(std::lround(xppem_ * 64)),
                     static_cast<FT_F26Dot6>(std::lround(yppem_ * 64)), 72, 72);
    const double sy = yppem_ / upem, sx = xppem_ / upem;

    int requested = lf.weight == 0 ? FW_NORMAL : lf.weight;
    // Bold is imitated only if it was asked for and the found face is lighter. The two sides are
    // on different scales, LogFont's and fontconfig's.
    synthBold_ = requested >= FW_SEMIBOLD && m.weight < FC_WEIGHT_DEMIBOLD;
    synthItalic_ = lf.italic && m.slant == FC_SLANT_ROMAN;
    // The escapement is in tenths of a degree: 900 is a quarter turn.
    angle_ = lf.escapement / 10.0 * M_PI / 180.0;
    // The shear moves a point 10 units above the baseline 2 units to the right. The matrix entries
    // below are 16.16 fixed point, where 65536 is one.
    double c = std::cos(angle_), s = std::sin(angle_), shear = synthItalic_ ? 0.2 : 0;
    // FreeType's y points up: rotation by the escapement after the italic shear.
    matrix_.xx = static_cast<FT_Fixed>(std::lround(c * 65536));
    matrix_.xy = static_cast<FT_Fixed>(std::lround((c * shear - s) * 65536));
    matrix_.yx = static_cast<FT_Fixed>(std::lround(s * 65536));
    matrix_.yy = static_cast<FT_Fixed>(std::lround((s * shear + c) * 65536));
    identity_ = lf.escapement == 0 && !synthItalic_;

    TextMetrics& t = tm_;
    t.ascent = Round(winAscent * sy);
    t.descent = Round(winDescent * sy);
    t.height = t.ascent + t.descent;
    // The part of the cell beyond the em: a cell of 20 at 17.18 pixels per em leaves 3.
    t.internalLeading = std::max(0, t.height - Round(yppem_));
    double lineGap = hhea ? hhea->Line_Gap : 0;
    double hheaSpan = hhea ? hhea->Ascender - hhea->Descender : cell;
    // The line gap counts only as far as the cell has not already taken it up: gap 100, cell 2384
    // and span 2300 leave 100 - 84 = 16 units.
    t.externalLeading = std::max(0, Round((lineGap - (cell - hheaSpan)) * sy));
    t.aveCharWidth = Round(avgWidth * sx);
    t.maxCharWidth = Round((face_->bbox.xMax - face_->bbox.xMin) * sx);
    // Reports what is drawn: a face that is bold already is reported as bold even when a lighter
    // weight was requested.
    t.weight = synthBold_ ? FW_BOLD : (m.weight >= FC_WEIGHT_DEMIBOLD ? FW_BOLD : requested);
    t.overhang = synthBold_ ? 1 : 0;
    t.italic = lf.italic;
    t.underlined = lf.underline;
    t.struckOut = lf.strikeOut;
    // Bit 0 set means variable pitch; TrueType and vector bits as the device reports them.
    t.pitchAndFamily = static_cast<uint8_t>((FT_IS_FIXED_WIDTH(face_) ? 0 : 1) | 2 | 4);
    t.charSet = lf.charSet;

    OutlineTextMetrics& o = otm_;
    o.textMetrics = t;
    o.emSquare = static_cast<int>(upem);
    // These typographic values keep the sign of the font's table, so a descent below the baseline
    // is negative here although TextMetrics holds it as a positive depth.
    o.ascent = Round((os2 ? os2->sTypoAscender : face_->ascender) * sy);
    o.descent = Round((os2 ? os2->sTypoDescender : face_->descender) * sy);
    o.lineGap = Round((os2 ? os2->sTypoLineGap : 0) * sy);
    // Older OS/2 tables lack cap height and x-height, so the ascent and half of it serve instead.
    o.capEmHeight = os2 && os2->version >= 2 ? Round(os2->sCapHeight * sy) : o.ascent;
    o.xHeight = os2 && os2->version >= 2 ? Round(os2->sxHeight * sy) : o.ascent / 2;
    o.fontBox = Rect{Round(face_->bbox.xMin * sx), Round(face_->bbox.yMax * sy), Round(face_->bbox.xMax * sx),
                     Round(face_->bbox.yMin * sy)};
    o.macAscent = hhea ? Round(hhea->Ascender * sy) : t.ascent;
    o.macDescent = hhea ? Round(hhea->Descender * sy) : -t.descent;
    o.macLineGap = hhea ? Round(hhea->Line_Gap * sy) : 0;
    // The minimum of one pixel keeps the line from rounding away at small sizes. Positions are
    // measured upwards from the baseline.
    o.underscoreSize = std::max(1, Round((post ? post->underlineThickness : upem / 14) * sy));
    o.underscorePosition = Round((post ? post->underlinePosition : -upem / 10) * sy);
    o.strikeoutSize = std::max(1, Round((os2 ? os2->yStrikeoutSize : upem / 14) * sy));
    o.strikeoutPosition = Round((os2 ? os2->yStrikeoutPosition : upem / 4) * sy);
    o.familyName = family_;
    o.faceName = face_->family_name ? std::string(face_->family_name) + " " + (face_->style_name ? face_->style_name : "")
                                    : family_;
  }

  // Borrowed from the map in OpenFace and not freed here.
  FT_Face face_ = nullptr;
  // Owned by this object and released in the destructor.
  FT_Size size_ = nullptr;
  std::string family_;
  double xppem_ = 16, yppem_ = 16, angle_ = 0;
  bool synthBold_ = false, synthItalic_ = false, identity_ = true;
  FT_Matrix matrix_{};
  TextMetrics tm_;
  OutlineTextMetrics otm_;
  // Both caches grow with the characters used and are not trimmed while the object lives.
  std::unordered_map<uint32_t, int> advances_;
  std::unordered_map<uint32_t, Glyph> glyphs_;
};

namespace {

// Makes the face on first use and stores it in the font object, so the caller must hold FontMutex.
// A failure is not remembered: the next call searches again. The pointer stays good as long as the
// font keeps its face.
FontFace* FaceOf(const DeviceContext& dc) {
  Font* f = GetFont(GdiObject(dc.state.font));
  if (!f) return nullptr;
  if (!f->face) f->face = FontFace::Make(f->description);
  return f->face.get();
}

const char16_t kCp1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                              0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::vector<uint32_t> Decode(std::string_view text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  for (char ch : text) {
    // Char may be signed; without the cast, bytes from 0x80 up would be negative and miss the
    // table range.
    uint8_t b = static_cast<uint8_t>(ch);
    // Bytes 0x80 to 0x9F go through the table, so 0x80 becomes 0x20AC; the others already equal
    // their code point, as 0xE9 does.
    out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252[b - 0x80] : b);
  }
  return out;
}

std::vector<uint32_t> Decode(std::u16string_view text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate
    // without its partner passes through unchanged, and the length test keeps the look-ahead
    // inside the text.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

// A filled quadrilateral (device coordinates) through the clip.
void FillQuad(const Target& t, const double (&xy)[8], uint32_t value) {
  // The corners must follow the outline in order, or the shape would cross itself. Each is rounded
  // to 1/256 pixel.
  FixPoint q[4];
  for (int i = 0; i < 4; ++i) q[i] = FixPoint{std::llround(xy[2 * i] * kFixOne), std::llround(xy[2 * i + 1] * kFixOne)};
  int four = 4;
  Paint p;
  p.value = value;
  FillContours(t, q, &four, 1, WINDING, p);
}

bool DrawText(DcHandle h, int x, int y, uint32_t options, const Rect* rect, const std::vector<uint32_t>& text,
              const int* advances) {
  DrawContext c(h);
  if (!c.dc) return false;
  // Held to the end of the call, because the face pointer and the glyph references below are used
  // until then.
  std::lock_guard<std::mutex> lock(FontMutex());
  FontFace* face = FaceOf(*c.dc);
  if (!face) return false;
  DcState& st = c.dc->state;
  const bool updateCp = st.textAlign & TA_UPDATECP;
  // Under TA_UPDATECP the x and y arguments are ignored and the current position is the reference
  // point.
  Point ref = updateCp ? st.position : Point{x, y};

  std::vector<int> adv(text.size());
  int64_t width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The caller's advances replace the font's for spacing, alignment and the length of background
    // and underline alike.
    adv[i] = advances ? advances[i] : face->Advance(text[i]);
    width += adv[i];
  }
  // Device y points down, hence the negated sine. At 90 degrees the baseline runs along (0, -1),
  // up the surface, and "below" it is (1, 0), to the right.
  const double ux = std::cos(face->angle()), uy = -std::sin(face->angle());  // along the baseline
  const double vx = -uy, vy = ux;                                              // below the baseline
  const TextMetrics& tm = face->metrics();
  double ox = static_cast<double>(c.dc->ToDeviceX(ref.x)), oy = static_cast<double>(c.dc->ToDeviceY(ref.y));
  // TA_CENTER includes the TA_RIGHT bit, so it also serves as the mask for the horizontal choice;
  // TA_BASELINE does the same for the vertical one.
  uint32_t horizontal = st.textAlign & TA_CENTER;
  double shift = horizontal == TA_CENTER ? width / 2.0 : horizontal == TA_RIGHT ? static_cast<double>(width) : 0;
  // Unrotated text stays on whole pixels: a width of 7 centred moves by 3, not 3.5.
  if (face->angle() == 0) shift = std::floor(shift);
  ox -= ux * shift;
  oy -= uy * shift;
  uint32_t vertical = st.textAlign & TA_BASELINE;
  // Distance from the reference point to the baseline. With ascent 15, descent 4 and y = 100, the
  // baseline lies at 115 for top, 96 for bottom and 100 for baseline alignment.
  double down = vertical == TA_BASELINE ? 0 : vertical == TA_BOTTOM ? -tm.descent : tm.ascent;
  double bx = ox + vx * down, by = oy + vy * down;  // left end of the baseline
  if (updateCp && horizontal == TA_LEFT) {  // the current position moves to the end of the text
    // This comes before the bitmap test below, so the position advances even when there is nothing
    // to draw on.
    st.position.x = Saturate32(st.position.x + std::llround(ux * static_cast<double>(width)));
    st.position.y = Saturate32(st.position.y + std::llround(uy * static_cast<double>(width)));
  }
  if (!c.bitmap) return true;

  // Clip: the context's, narrowed to the rectangle under ETO_CLIPPED.
  Region narrowed;
  const Region* clip = c.clip;
  Rect dr{};
  if (rect) {
    dr = Rect{Saturate32(c.dc->ToDeviceX(rect->left)), Saturate32(c.dc->ToDeviceY(rect->top)),
              Saturate32(c.dc->ToDeviceX(rect->right)), Saturate32(c.dc->ToDeviceY(rect->bottom))};
  }
  if (rect && (options & ETO_CLIPPED)) {
    narrowed = Region::Combine(*c.clip, Region::FromRect(dr.left, dr.top, dr.right, dr.bottom), Region::Op::kAnd);
    // Target keeps a pointer to the clip, so the narrowed region is declared outside this block to
    // outlive it.
    clip = &narrowed;
  }
  Target t(c.bitmap, clip);
  uint32_t bk = c.Pixel(st.bkColor), fg = c.Pixel(st.textColor);
  if (rect && (options & ETO_OPAQUE)) {
    // The opaque rectangle goes through the context's own clip. When it is filled, the text cell
    // gets no background of its own, as that is the other branch.
    Target whole(c.bitmap, c.clip);
    Paint p;
    p.value = bk;
    for (int64_t yy = dr.top; yy < dr.bottom; ++yy) whole.Span(yy, dr.left, dr.right, p);
  } else if (st.bkMode == OPAQUE && width > 0) {
    double up = tm.ascent, dn = tm.descent;
    // Corners of the text cell along the rotated axes, in the order top left, top right, bottom
    // right, bottom left, as FillQuad needs them.
    double box[8] = {bx - vx * up, by - vy * up, bx - vx * up + ux * width, by - vy * up + uy * width,
                     bx + vx * dn + ux * width, by + vy * dn + uy * width, bx + vx * dn, by + vy * dn};
    FillQuad(t, box, bk);
  }
  Paint ink;
  ink.value = fg;
  // The pen position stays fractional and is rounded only to place a glyph, so rounding errors do
  // not add up along rotated text.
  double px = bx, py = by;
  // Only what lies in the target is rendered and scanned: a font far larger than the bitmap (a
  // metafile may ask for one) would otherwise cost every row of every glyph.
  const Rect& bounds = t.bounds();
  // About twice the cell height: ascent 16 and descent 4 give 40 pixels. The slack leaves room for
  // rotated glyphs and for ink that reaches past its advance.
  const double margin = static_cast<double>(tm.height) + std::abs(static_cast<double>(tm.ascent)) +
                        std::abs(static_cast<double>(tm.descent));
  for (size_t i = 0; i < text.size(); ++i) {
    const double ex = px + ux * adv[i], ey = py + uy * adv[i];
    const bool away = std::max(px, ex) + margin < bounds.left || std::min(px, ex) - margin > bounds.right ||
                      std::max(py, ey) + margin < bounds.top || std::min(py, ey) - margin > bounds.bottom;
    if (away) {
      // A skipped glyph still moves the pen, or the rest of the text would shift.
      px = ex;
      py = ey;
      continue;
    }
    const FontFace::Glyph& g = face->Render(text[i]);
    int64_t gx = std::llround(px) + g.left, gy = std::llround(py) - g.top;
    // Limits the loops to the part of the glyph inside the target: with gy = -5 and 12 rows
    // against a top of 0, rows 5 to 11 are visited. A glyph wholly outside gets an empty range.
    const int first_row = static_cast<int>(std::clamp<int64_t>(bounds.top - gy, 0, g.rows));
    const int last_row = static_cast<int>(std::clamp<int64_t>(bounds.bottom - gy, 0, g.rows));
    const int first_col = static_cast<int>(std::clamp<int64_t>(bounds.left - gx, 0, g.width));
    const int last_col = static_cast<int>(std::clamp<int64_t>(bounds.right - gx, 0, g.width));
    for (int r = first_row; r < last_row; ++r) {
      const uint8_t* row = g.bits.data() + static_cast<size_t>(r) * g.pitch;
      // Each run of set bits becomes one span: a row byte of 0x3C draws columns [2, 6) in a single
      // call.
      int col = first_col;
      while (col < last_col) {
        while (col < last_col && !((row[col >> 3] >> (7 - (col & 7))) & 1)) ++col;
        int start = col;
        while (col < last_col && ((row[col >> 3] >> (7 - (col & 7))) & 1)) ++col;
        if (col > start) t.Span(gy + r, gx + start, gx + col, ink);
      }
    }
    px += ux * adv[i];
    py += uy * adv[i];
  }
  const OutlineTextMetrics& o = face->outline();
  // A bar parallel to the baseline over the full text width, so it turns with the text; the offset
  // is positive below the baseline.
  auto line = [&](double offsetDown, double thickness) {
    double a = offsetDown, b = offsetDown + thickness;
    double q[8] = {bx + vx * a, by + vy * a, bx + vx * a + ux * width, by + vy * a + uy * width,
                   bx + vx * b + ux * width, by + vy * b + uy * width, bx + vx * b, by + vy * b};
    FillQuad(t, q, fg);
  };
  if (tm.underlined) {
    double size = std::max(1, o.underscoreSize);
    // The metric counts upwards, so it is negated, then half the thickness is taken off: position
    // -3 with size 2 starts 2 pixels down. The minimum of 1 keeps the line off the baseline.
    line(std::max(1.0, std::round(-o.underscorePosition - size / 2)), size);
  }
  if (tm.struckOut) {
    double size = std::max(1, o.strikeoutSize);
    // Position 6 with size 2 gives -7, so the bar covers the two pixels from 7 to 5 above the
    // baseline.
    line(std::round(-o.strikeoutPosition - size / 2), size);
  }
  return true;
}

bool Extent(DcHandle h, const std::vector<uint32_t>& text, Size* out) {
  DeviceContext* dc = GetDc(h);
  if (!dc || !out) return false;
  std::lock_guard<std::mutex> lock(FontMutex());
  FontFace* face = FaceOf(*dc);
  if (!face) return false;
  int64_t w = 0;
  // Sums the same advances that DrawText uses when the caller gives none, so measured and drawn
  // widths agree. Rotation is ignored, and empty text still reports the full cell height.
  for (uint32_t ch : text) w += face->Advance(ch);
  *out = Size{Saturate32(w), face->metrics().height};
  return true;
}

}  // namespace
}  // namespace gdi

using namespace gdi;

FontHandle CreateFontIndirect(const LogFont& font) {
  auto f = std::make_unique<Font>();
  f->description = font;
  // Ends the name whatever the caller passed. No face is looked up here; a font that cannot be
  // found shows up as a failure at first use.
  f->description.faceName[31] = 0;
  return FontHandle(Register(std::move(f)));
}

bool GetFontDescription(GdiObject font, LogFont* out) {
  Font* f = GetFont(font);
  if (!f || !out) return false;
  *out = f->description;
  return true;
}

bool GetTextMetrics(DcHandle h, TextMetrics* out) {
  DeviceContext* dc = GetDc(h);
  if (!dc || !out) return false;
  std::lock_guard<std::mutex> lock(FontMutex());
  FontFace* face = FaceOf(*dc);
  // Metrics need a realised face, so this call may be the one that searches for the font and opens
  // it.
  if (!face) return false;
  *out = face->metrics();
  return true;
}

bool GetOutlineTextMetrics(DcHandle h, OutlineTextMetrics* out) {
  DeviceContext* dc = GetDc(h);
  if (!dc || !out) return false;
  std::lock_guard<std::mutex> lock(FontMutex());
  FontFace* face = FaceOf(*dc);
  if (!face) return false;
  *out = face->outline();
  return true;
}

std::string GetTextFace(DcHandle h) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return {};
  std::lock_guard<std::mutex> lock(FontMutex());
  FontFace* face = FaceOf(*dc);
  // The family that fontconfig chose, which can differ from the name requested; empty when there
  // is no face.
  return face ? face->family() : std::string();
}

bool GetTextExtentPoint(DcHandle dc, std::string_view text, Size* out) { return Extent(dc, Decode(text), out); }
bool GetTextExtentPoint(DcHandle dc, std::u16string_view text, Size* out) { return Extent(dc, Decode(text), out); }

bool TextOut(DcHandle dc, int x, int y, std::string_view text) { return DrawText(dc, x, y, 0, nullptr, Decode(text), nullptr); }
bool TextOut(DcHandle dc, int x, int y, std::u16string_view text) {
  return DrawText(dc, x, y, 0, nullptr, Decode(text), nullptr);
}
bool ExtTextOut(DcHandle dc, int x, int y, uint32_t options, const Rect* rect, std::string_view text,
                const int* advances) {
  return DrawText(dc, x, y, options, rect, Decode(text), advances);
}
bool ExtTextOut(DcHandle dc, int x, int y, uint32_t options, const Rect* rect, std::u16string_view text,
                const int* advances) {
  return DrawText(dc, x, y, options, rect, Decode(text), advances);
}

namespace {

// The styles a family's plain face goes by.
bool IsRegularStyle(const char* style) {
  for (const char* plain : {"Regular", "Book", "Normal", "Roman", "Medium"})
    if (strcasecmp(style, plain) == 0) return true;
  return false;
}

// The font description comes from the family's first listed face; the full name may be taken over
// later by a plain-styled face.
struct FamilyEntry {
  LogFont font;
  std::string full_name;
  bool regular = false;
};

}  // namespace

// Returns one entry per family, sorted by face name. The optional full names run parallel to the
// result, index by index, and are cleared even when fontconfig is not available.
std::vector<LogFont> EnumerateFontFamilies(std::vector<std::string>* full_names) {
  std::vector<LogFont> out;
  if (full_names) full_names->clear();
  if (FcInit() != FcTrue) return out;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // The listing returns just the properties named here, so a getter added below needs its property
  // in this set.
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_FULLNAME, FC_STYLE, nullptr);
  FcFontSet* fs = FcFontList(nullptr, pat, os);
  std::map<std::string, FamilyEntry> families;
  for (int i = 0; fs && i < fs->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
    std::string name = reinterpret_cast<const char*>(family);
    FcChar8* full = nullptr;
    FcChar8* style = nullptr;
    const bool has_full = FcPatternGetString(fs->fonts[i], FC_FULLNAME, 0, &full) == FcResultMatch;
    const bool regular = FcPatternGetString(fs->fonts[i], FC_STYLE, 0, &style) == FcResultMatch &&
                         IsRegularStyle(reinterpret_cast<const char*>(style));
    // Creates the entry at the first face of a family and finds it again for the later ones.
    const auto [it, added] = families.try_emplace(name);
    FamilyEntry& e = it->second;
    if (added) {
      // Stays proportional when the face does not state its spacing.
      int spacing = FC_PROPORTIONAL;
      FcPatternGetInteger(fs->fonts[i], FC_SPACING, 0, &spacing);
      e.font.weight = FW_NORMAL;
      e.font.pitchAndFamily = spacing == FC_MONO ? 1 : 2;
      // The last byte is not written and stays zero, so longer names are cut but still terminated.
      std::strncpy(e.font.faceName, name.c_str(), sizeof(e.font.faceName) - 1);
      e.full_name = has_full ? reinterpret_cast<const char*>(full) : name;
      e.regular = regular;
    } else if (regular && !e.regular) {
      // The first plain style met replaces the name once; after that the flag keeps further faces
      // from changing it.
      e.full_name = has_full ? reinterpret_cast<const char*>(full) : name;
      e.regular = true;
    }
  }
  // The strings read above belong to this set, and the map holds copies of them by now.
  if (fs) FcFontSetDestroy(fs);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  std::vector<const FamilyEntry*> sorted;
  // The pointers stay good because the map is not changed after this.
  for (const auto& [name, e] : families) sorted.push_back(&e);
  // Sorted again because the map is ordered by the full family name, while this order follows the
  // possibly shortened face name.
  std::sort(sorted.begin(), sorted.end(),
            [](const FamilyEntry* a, const FamilyEntry* b) { return std::strcmp(a->font.faceName, b->font.faceName) < 0; });
  for (const FamilyEntry* e : sorted) {
    out.push_back(e->font);
    if (full_names) full_names->push_back(e->full_name);
  }
  return out;
}

}  // namespace platform
