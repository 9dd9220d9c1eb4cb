/*
 * Turns a line of character codes into strokes, or into widths, measured in text heights.
 * Measuring and drawing both go through Resolve, which picks one source for each code and brings
 * its advance to the common scale, so a letter is drawn from the font it was measured in.
 * DrawLetters then scales that source's points and moves a pen along the baseline.
 */
#include "platform/dwgkit/regen_letters.h"

#include "platform/dwgkit/regen_text.h"
#include "platform/gdi/glyph_outlines.h"

namespace platform::dwgkit::kittext {

namespace {

// The Unicode number of a code, for the faces; 0 for a big font's code.
uint32_t CodePoint(int code) {
  // The signs are matched before the range checks, so they give their Unicode numbers whatever
  // their own codes are.
  if (code == kDegreeSign) return 0xB0;
  if (code == kPlusMinusSign) return 0xB1;
  if (code == kDiameterSign) return 0x2300;
  if (code >= kBigFontBase) return 0;
  if (code >= kUnicodeBase) return static_cast<uint32_t>(code - kUnicodeBase);
  return code < 0 ? 0 : static_cast<uint32_t>(code);
}

// The stroke font's own code of a letter: its signs stand for the same Unicode letters.
int StrokeCode(int code) {
  if (code == kUnicodeBase + 0xB0) return kDegreeSign;
  if (code == kUnicodeBase + 0xB1) return kPlusMinusSign;
  return code;
}

// Where a letter comes from, and its advance and (the stroke font's) width to its last ink.
struct Letter {
  // At most one of shapes, glyph and outline is set; with none set the letter draws nothing and
  // takes no room.
  const ShapeFile* shapes = nullptr;  // with number, scaled by 1 / height
  uint32_t number = 0;
  double height = 1;
  const Glyph* glyph = nullptr;  // the stroke font's
  const gdi::LetterOutline* outline = nullptr;
  double advance = 0, last = 0;
};

// Leaves out untouched on failure, so Resolve can try the next source with the same Letter. An
// advance of 12 in a font of height 6 becomes 2.
bool FromShapes(const ShapeFile* f, uint32_t number, double height, const ShapeFile* extra, Letter* out) {
  if (!f || height <= 0 || !f->shapes.count(number)) return false;
  out->shapes = f;
  out->number = number;
  out->height = height;
  out->advance = out->last = StrokeShape(*f, number, extra).advance_x / height;
  return true;
}

bool FromGlyph(const StrokeFont& f, int code, Letter* out) {
  auto it = f.glyphs.find(code);
  if (f.units <= 0 || it == f.glyphs.end()) return false;
  out->glyph = &it->second;
  out->height = f.units;
  out->advance = it->second.advance / static_cast<double>(f.units);
  out->last = it->second.last / static_cast<double>(f.units);
  return true;
}

// An outline is already in text heights, so height stays 1 and nothing is divided.
bool FromFace(gdi::OutlineFace* face, uint32_t cp, Letter* out) {
  const gdi::LetterOutline* o = cp ? gdi::OutlineOf(face, cp) : nullptr;
  if (!o) return false;
  out->outline = o;
  out->advance = out->last = o->advance;
  return true;
}

Letter Resolve(int code, const StyleFonts& fonts) {
  Letter l;
  const StrokeFont& stroke = KitFont();
  if (code >= kBigFontBase) {
    // The big font's own height comes first, then the compiled font's; 0 makes FromShapes refuse.
    const double height = fonts.big && fonts.big->above > 0 ? fonts.big->above : fonts.shx ? fonts.shx->above : 0;
    if (FromShapes(fonts.big, static_cast<uint32_t>(code - kBigFontBase), height, fonts.shx, &l)) return l;
  } else {
    if (fonts.shx && FromShapes(fonts.shx, ShapeCode(code), fonts.shx->above, fonts.big, &l)) return l;
    if (fonts.face && FromFace(fonts.face, CodePoint(code), &l)) return l;
    if (FromGlyph(stroke, StrokeCode(code), &l)) return l;
    if (const gdi::LetterOutline* o = CodePoint(code) ? gdi::FallbackOutline(CodePoint(code)) : nullptr) {
      l.outline = o;
      l.advance = l.last = o->advance;
      return l;
    }
  }
  // A big font code that was not found comes straight here, without trying the faces.
  if (fonts.shx && FromShapes(fonts.shx, '?', fonts.shx->above, nullptr, &l)) return l;
  FromGlyph(stroke, '?', &l);
  return l;
}

}  // namespace

double LetterAdvance(int code, const StyleFonts& fonts) { return Resolve(code, fonts).advance; }

// Advances of 1 with a last ink of 0.8 make three letters 2.8 wide, not 3. Tracking is not
// counted.
double LettersWidth(const std::vector<int>& codes, const StyleFonts& fonts) {
  double w = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    const Letter l = Resolve(codes[i], fonts);
    w += i + 1 == codes.size() ? l.last : l.advance;
  }
  return w;
}

void DrawLetters(const std::vector<int>& codes, const StyleFonts& fonts, const StrokeOut& out, double tracking) {
  double pen = 0;
  std::vector<std::pair<double, double>> pts;
  for (int code : codes) {
    const Letter l = Resolve(code, fonts);
    if (l.shapes) {
      for (auto& line : StrokeShape(*l.shapes, l.number, l.shapes == fonts.big ? fonts.shx : fonts.big).lines) {
        for (auto& p : line) p.first = pen + p.first / l.height, p.second /= l.height;
        out(line);
      }
    } else if (l.glyph) {
      for (const auto& stroke : l.glyph->strokes) {
        pts.clear();
        for (auto [x, y] : stroke) pts.emplace_back(pen + x / l.height, y / l.height);
        out(pts);
      }
    } else if (l.outline) {
      for (const auto& contour : l.outline->contours) {
        pts.clear();
        for (auto [x, y] : contour) pts.emplace_back(pen + x, y);
        out(pts);
      }
    }
    // Tracking moves only the next letter: an advance of 0.5 at 1.2 moves the pen 0.6, and the
    // shapes keep their width.
    pen += l.advance * tracking;
  }
}

}  // namespace platform::dwgkit::kittext
