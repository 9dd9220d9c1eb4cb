/*
 * Turns the letters of scalable font files into polylines measured in cap heights, so that an
 * outline can be drawn at a chosen size. A face is opened by path, or by a family name that
 * fontconfig resolves to a path, and OutlineOf then loads a letter unscaled, flattens its curves
 * and keeps the result. Faces and letters, failures included, stay cached, so the pointers handed
 * out remain valid as the caches grow. FontMutex guards the face table, the letters and the
 * FreeType calls; the path caches have mutexes of their own.
 */
#include "platform/gdi/glyph_outlines.h"

#include "platform/gdi/freetype_library.h"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform::gdi {

// Reached under FontMutex once it is in the table. A null entry in letters records a codepoint
// this face could not supply, so it is not loaded again.
class OutlineFace {
 public:
  FT_Face face = nullptr;
  double unit = 1;  // one font unit in cap heights
  std::unordered_map<uint32_t, std::unique_ptr<LetterOutline>> letters;
  size_t bytes = 0;
};

namespace {

std::map<std::string, std::unique_ptr<OutlineFace>>& Faces() {
  static auto* faces = new std::map<std::string, std::unique_ptr<OutlineFace>>;
  return *faces;
}

// The face's cap height in font units: its OS/2 table's, else the height of its H, else seven
// tenths of the em.
double CapHeight(FT_Face face) {
  // Versions of the OS/2 table before 2 have no sCapHeight field, hence the version test before
  // the read.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version >= 2 && os2->sCapHeight > 0) return os2->sCapHeight;
  if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 'H'), FT_LOAD_NO_SCALE) == 0) {
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    if (box.yMax > 0) return static_cast<double>(box.yMax);
  }
  return face->units_per_EM > 0 ? face->units_per_EM * 0.7 : 1000;
}

// The caller holds FontMutex. A file that fails to open or is not scalable is stored as null, so
// later calls return null without touching the file.
OutlineFace* OpenLocked(const std::string& path) {
  auto it = Faces().find(path);
  if (it != Faces().end()) return it->second.get();
  std::unique_ptr<OutlineFace> f;
  FT_Face face = nullptr;
  if (FreeTypeLibrary() && FT_New_Face(FreeTypeLibrary(), path.c_str(), 0, &face) == 0) {
    if (FT_IS_SCALABLE(face)) {
      f = std::make_unique<OutlineFace>();
      f->face = face;
      f->unit = 1 / CapHeight(face);
    } else {
      FT_Done_Face(face);
    }
  }
  return (Faces()[path] = std::move(f)).get();
}

// Curves are cut into this many pieces: at a text's size on screen the chords lie within a pixel.
constexpr int kCurvePieces = 6;

// Keeps the current point in font units, as the curve formulas need it, and scales only what it
// emits: with a cap height of 1400, y = 700 comes out as 0.5.
struct Flattener {
  LetterOutline* out;
  double unit;
  double x = 0, y = 0;
  void To(double nx, double ny) {
    out->contours.back().emplace_back(nx * unit, ny * unit);
    x = nx, y = ny;
  }
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* f = static_cast<Flattener*>(user);
  f->out->contours.emplace_back();
  f->To(to->x, to->y);
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  static_cast<Flattener*>(user)->To(to->x, to->y);
  return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* f = static_cast<Flattener*>(user);
  // The start point is copied because To moves x and y at each piece. From (0,0) by control
  // (100,100) to (200,0), i = 3 gives t = 0.5 and the point (100,50); i = 6 lands exactly on the
  // end.
  const double x0 = f->x, y0 = f->y;
  for (int i = 1; i <= kCurvePieces; ++i) {
    const double t = static_cast<double>(i) / kCurvePieces, u = 1 - t;
    f->To(u * u * x0 + 2 * u * t * c->x + t * t * to->x, u * u * y0 + 2 * u * t * c->y + t * t * to->y);
  }
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* f = static_cast<Flattener*>(user);
  const double x0 = f->x, y0 = f->y;
  for (int i = 1; i <= kCurvePieces; ++i) {
    const double t = static_cast<double>(i) / kCurvePieces, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    f->To(a * x0 + b * c1->x + c * c2->x + d * to->x, a * y0 + b * c1->y + c * c2->y + d * to->y);
  }
  return 0;
}

}  // namespace

OutlineFace* OutlineFaceOfFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(FontMutex());
  return OpenLocked(path);
}

namespace {

// The file of the scalable face fontconfig matches to the family (and, given one, a letter it
// should have); "" when it matches none.
std::string MatchedFile(const std::string& family, uint32_t letter = 0) {
  std::string file;
  static const bool ready = FcInit() == FcTrue;
  if (!ready) return file;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  if (letter) {
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, letter);
    FcPatternAddCharSet(pat, FC_CHARSET, set);
    FcCharSetDestroy(set);
  }
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // Both substitutions have to precede the match: they apply the configured aliases and fill in
  // defaults. The match is the nearest font, so it may still lack the letter.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* m = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  FcChar8* name = nullptr;
  // The name belongs to the matched pattern, so it is copied before that pattern is destroyed.
  if (m && FcPatternGetString(m, FC_FILE, 0, &name) == FcResultMatch) file = reinterpret_cast<const char*>(name);
  if (m) FcPatternDestroy(m);
  return file;
}

}  // namespace

OutlineFace* FallbackOutlineFace() {
  static const std::string path = MatchedFile("sans-serif");
  return path.empty() ? nullptr : OutlineFaceOfFile(path);
}

const LetterOutline* FallbackOutline(uint32_t codepoint) {
  if (const LetterOutline* o = OutlineOf(FallbackOutlineFace(), codepoint)) return o;
  // Another face that has the letter, asked once a letter.
  static std::mutex m;
  static auto* faces = new std::unordered_map<uint32_t, OutlineFace*>;
  OutlineFace* face = nullptr;
  {
    // Held through the match so that two threads don't both ask for one letter. FontMutex is taken
    // inside this lock, so code holding FontMutex must not wait for this one.
    std::lock_guard<std::mutex> lock(m);
    auto it = faces->find(codepoint);
    if (it != faces->end()) {
      face = it->second;
    } else {
      const std::string path = MatchedFile("sans-serif", codepoint);
      face = (*faces)[codepoint] = path.empty() ? nullptr : OutlineFaceOfFile(path);
    }
  }
  return OutlineOf(face, codepoint);
}

OutlineFace* OutlineFaceOfFamily(const std::string& family) {
  if (family.empty()) return nullptr;
  static std::mutex m;
  static auto* files = new std::map<std::string, std::string>;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(m);
    auto it = files->find(family);
    // An empty path is remembered too, so a family without a match is asked for once.
    path = it != files->end() ? it->second : ((*files)[family] = MatchedFile(family));
  }
  return path.empty() ? nullptr : OutlineFaceOfFile(path);
}

const LetterOutline* OutlineOf(OutlineFace* face, uint32_t codepoint) {
  if (!face) return nullptr;
  std::lock_guard<std::mutex> lock(FontMutex());
  auto it = face->letters.find(codepoint);
  if (it != face->letters.end()) return it->second.get();
  std::unique_ptr<LetterOutline> letter;
  const FT_UInt index = FT_Get_Char_Index(face->face, codepoint);
  // Glyph 0 stands for a missing character; refusing it yields null, which lets FallbackOutline
  // try another face.
  if (index != 0 && FT_Load_Glyph(face->face, index, FT_LOAD_NO_SCALE) == 0 &&
      face->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    letter = std::make_unique<LetterOutline>();
    letter->advance = face->face->glyph->advance.x * face->unit;
    Flattener f{letter.get(), face->unit};
    FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    // A failed decomposition leaves a letter with its advance but no contours, not a null one.
    if (FT_Outline_Decompose(&face->face->glyph->outline, &funcs, &f) != 0) letter->contours.clear();
    for (auto& c : letter->contours) {
      // Repeats the first point where a contour ends elsewhere, so non-empty contours are closed.
      if (!c.empty() && c.front() != c.back()) c.push_back(c.front());
      face->bytes += c.size() * sizeof c[0] + sizeof c;
    }
    face->bytes += sizeof *letter;
  }
  return (face->letters[codepoint] = std::move(letter)).get();
}

size_t OutlineMemory() {
  std::lock_guard<std::mutex> lock(FontMutex());
  size_t n = 0;
  for (const auto& [path, f] : Faces())
    if (f) n += f->bytes;
  return n;
}

}  // namespace platform::gdi
