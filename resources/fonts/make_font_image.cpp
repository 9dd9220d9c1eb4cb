// Turns the readable source of the built-in stroke font into the resource-file image the engine
// compiles in, and writes that image as a C++ byte array (and, when asked, as a .rsc file).
//
//   make_font_image SOURCE OUT.cpp [OUT.rsc]
//
// The image is a version-10 resource file with one record of each of the font record types:
// header, character table, vector offsets, vectors, font list and name list. The stacked
// fractions 129-191 are not in the source: they are composed here from the digit glyphs, so that
// every fraction looks like the figures beside it. So are the Latin-1 letters 192-255, each from
// its base letter and an accent stroke (or two letters side by side), so that an accented word
// is drawn in the same hand as the rest of its text.
//
//   make_font_image --stand-ins TABLE HERSHEY_DIR OUT.cpp
//
// writes the faces that stand in for font numbers 1-255 without a font of their own: one image
// of each Hershey face the table names, with its fractions and Latin-1 letters composed the
// same way.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "resources/fonts/font_source.h"

namespace font_image {

[[noreturn]] void Fail(const std::string& what, int line) {
  std::cerr << "font source line " << line << ": " << what << "\n";
  std::exit(1);
}

}  // namespace font_image

namespace {

using namespace font_image;


std::string StripComment(const std::string& line) {
  size_t hash = line.find('#');
  return hash == std::string::npos ? line : line.substr(0, hash);
}

Font ReadSource(const char* path) {
  std::ifstream in(path);
  if (!in) Fail(std::string("cannot open ") + path, 0);
  Font font;
  Glyph* current = nullptr;
  std::string raw;
  for (int n = 1; std::getline(in, raw); ++n) {
    std::istringstream words(StripComment(raw));
    std::string key;
    if (!(words >> key)) continue;
    if (key == "font") {
      std::string name_key, units_key;
      if (!(words >> font.number >> name_key >> font.name >> units_key >> font.units) ||
          name_key != "name" || units_key != "units" || font.units <= 0)
        Fail("expected: font N name NAME units U", n);
    } else if (key == "glyph") {
      int code = 0;
      std::string adv_key, last_key;
      Glyph g;
      if (!(words >> code >> adv_key >> g.advance >> last_key >> g.last) ||
          adv_key != "advance" || last_key != "last")
        Fail("expected: glyph CODE advance A last L", n);
      if (code < 32 || code > 126 || font.glyphs.count(code)) Fail("bad or repeated code", n);
      current = &(font.glyphs[code] = g);
    } else {
      if (!current) Fail("stroke before the first glyph", n);
      std::istringstream values(StripComment(raw));
      std::vector<int> v;
      for (int x; values >> x;) v.push_back(x);
      if (!values.eof() || v.size() < 4 || v.size() % 2) Fail("a stroke is two or more x y pairs", n);
      Stroke s;
      for (size_t i = 0; i < v.size(); i += 2) s.push_back({v[i], v[i + 1]});
      current->strokes.push_back(std::move(s));
    }
  }
  if (font.units == 0) Fail("no font line", 0);
  return font;
}

// The fractions in the order their codes run: denominators 2 to 64, odd numerators rising.
std::vector<std::pair<int, int>> FractionOrder() {
  std::vector<std::pair<int, int>> order;
  for (int d = 2; d <= 64; d *= 2)
    for (int n = 1; n < d; n += 2) order.push_back({n, d});
  return order;
}

// Stacked fraction: both numbers in figures 45% high, centred over each other, with a bar
// between them at half the cell.
constexpr double kFigureScale = 0.45;

int Scaled(int v) { return static_cast<int>(std::lround(v * kFigureScale)); }

int FiguresWidth(const Font& f, const std::string& digits) {
  int w = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    const Glyph& g = f.glyphs.at(digits[i]);
    w += i + 1 == digits.size() ? Scaled(g.last) : Scaled(g.advance);
  }
  return w;
}

void AddFigures(const Font& f, const std::string& digits, int x, int y, Glyph* out) {
  for (char c : digits) {
    const Glyph& g = f.glyphs.at(c);
    for (const Stroke& s : g.strokes) {
      Stroke t;
      for (auto [px, py] : s) t.push_back({x + Scaled(px), y + Scaled(py)});
      out->strokes.push_back(std::move(t));
    }
    x += Scaled(g.advance);
  }
}

void ComposeFractions(Font& f) {
  for (char c = '0'; c <= '9'; ++c)
    if (!f.glyphs.count(c)) Fail(std::string("fractions need the digit ") + c, 0);
  const int numerator_base = f.units - Scaled(f.units);
  const int bar = f.units / 2;
  const int gap = f.glyphs.at(' ').advance / 2;
  int code = 129;
  for (auto [n, d] : FractionOrder()) {
    std::string top = std::to_string(n), bottom = std::to_string(d);
    int wt = FiguresWidth(f, top), wb = FiguresWidth(f, bottom);
    int w = std::max(wt, wb);
    Glyph g;
    AddFigures(f, top, (w - wt) / 2, numerator_base, &g);
    g.strokes.push_back({{0, bar}, {w, bar}});
    AddFigures(f, bottom, (w - wb) / 2, 0, &g);
    g.advance = w + gap;
    g.last = w;
    f.glyphs[code++] = std::move(g);
  }
}

class Image {
 public:
  size_t Size() const { return bytes_.size(); }
  void Put32(size_t at, int32_t v) {
    Grow(at + 4);
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  }
  void Put16(size_t at, int v) {
    Grow(at + 2);
    bytes_[at] = static_cast<uint8_t>(v);
    bytes_[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
  void PutText(size_t at, const std::string& s) {
    Grow(at + s.size());
    std::copy(s.begin(), s.end(), bytes_.begin() + static_cast<long>(at));
  }
  // Reserves n zero bytes at the end, rounded up to 4, and gives their offset.
  size_t Reserve(size_t n) {
    size_t at = bytes_.size();
    Grow(at + ((n + 3) & ~size_t{3}));
    return at;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void Grow(size_t n) {
    if (bytes_.size() < n) bytes_.resize(n, 0);
  }
  std::vector<uint8_t> bytes_;
};

constexpr uint32_t Type(const char (&s)[5]) {
  return static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 |
         static_cast<uint32_t>(s[2]) << 8 | static_cast<uint32_t>(s[3]);
}

constexpr int kBannerBytes = 76;
constexpr int kDirectoryAt = 88;
constexpr int kDirectoryEntry = 24;
constexpr int kRecordEntry = 32;
constexpr int kHeaderBytes = 96;
constexpr int kCharacterEntry = 20;
constexpr int kGlyphHead = 12;
constexpr int kPolyline = 1;

size_t PutNameList(Image& img, uint32_t type, int value, const std::string& name) {
  size_t name_bytes = name.size() + 1;
  size_t at = img.Reserve(8 + 20 + name_bytes);
  img.Put32(at, 3);
  img.Put32(at + 4, 1);
  img.Put32(at + 8, 3);
  img.Put32(at + 12, static_cast<int32_t>(type));
  img.Put32(at + 16, value);
  img.Put32(at + 24, static_cast<int32_t>(name_bytes));
  img.PutText(at + 28, name);
  return at;
}

std::vector<uint8_t> BuildImage(const Font& f) {
  Image img;
  img.PutText(0, "krt resource file: the built-in stroke font\r\n");
  const uint32_t types[] = {Type("ftHD"), Type("ftCH"), Type("ftVO"), Type("ftVC"), Type("ftLB"),
                            Type("ftNM")};
  const int kTypes = 6;
  img.Put32(kBannerBytes, kDirectoryAt);
  img.Put32(kBannerBytes + 4, kTypes);
  img.Put32(kBannerBytes + 8, 10);
  img.Reserve(kDirectoryAt - img.Size());
  size_t directory = img.Reserve(kTypes * kDirectoryEntry);
  size_t tables = img.Reserve(kTypes * kRecordEntry);

  const int n = static_cast<int>(f.glyphs.size());
  size_t header = img.Reserve(kHeaderBytes);
  img.Put16(header + 32, n);
  img.Put16(header + 52, f.units);
  size_t characters = img.Reserve(static_cast<size_t>(n) * kCharacterEntry);
  size_t offsets = img.Reserve(static_cast<size_t>(n) * 8);
  size_t vectors = img.Size();
  int i = 0;
  for (const auto& [code, g] : f.glyphs) {
    size_t entry = characters + static_cast<size_t>(i) * kCharacterEntry;
    img.Put16(entry, code);
    img.Put16(entry + 2, g.advance);
    img.Put16(entry + 6, g.last);
    size_t values = 0;
    for (const Stroke& s : g.strokes) values += 2 + 2 * s.size();
    size_t size = g.strokes.empty() ? 0 : kGlyphHead + 2 * values;
    size_t at = size ? img.Reserve(size) : img.Size();
    img.Put32(offsets + static_cast<size_t>(i) * 8, static_cast<int32_t>(at - vectors));
    img.Put32(offsets + static_cast<size_t>(i) * 8 + 4, static_cast<int32_t>(size));
    size_t p = at + kGlyphHead;
    for (const Stroke& s : g.strokes) {
      img.Put16(p, kPolyline);
      img.Put16(p + 2, static_cast<int>(s.size()));
      p += 4;
      for (auto [x, y] : s) {
        img.Put16(p, x);
        img.Put16(p + 2, y);
        p += 4;
      }
    }
    ++i;
  }
  size_t vector_bytes = img.Size() - vectors;
  size_t font_list = PutNameList(img, Type("ftLB"), f.number, f.name);
  size_t name_list = PutNameList(img, Type("ftNM"), 0, f.name);

  const size_t data[] = {header, characters, offsets, vectors, font_list, name_list};
  const size_t sizes[] = {kHeaderBytes, static_cast<size_t>(n) * kCharacterEntry,
                          static_cast<size_t>(n) * 8, vector_bytes, name_list - font_list,
                          img.Size() - name_list};
  for (int t = 0; t < kTypes; ++t) {
    size_t d = directory + static_cast<size_t>(t) * kDirectoryEntry;
    size_t r = tables + static_cast<size_t>(t) * kRecordEntry;
    img.Put32(d + 4, static_cast<int32_t>(types[t]));
    img.Put32(d + 8, 1);
    img.Put32(d + 12, static_cast<int32_t>(r));
    img.Put32(r + 4, 1);
    img.Put32(r + 8, static_cast<int32_t>(data[t]));
    img.Put32(r + 12, static_cast<int32_t>(sizes[t]));
  }
  return img.Bytes();
}

bool WriteArray(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path);
  out << "// Made by make_font_image from builtin_font.txt; do not edit.\n"
         "#include <cstddef>\n\nnamespace krt {\n"
         "extern const unsigned char kBuiltInFontImage[];\n"
         "extern const size_t kBuiltInFontImageSize;\n"
         "alignas(4) const unsigned char kBuiltInFontImage[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out << "\n ";
    out << ' ' << static_cast<int>(bytes[i]) << ',';
  }
  out << "\n};\nconst size_t kBuiltInFontImageSize = " << bytes.size() << ";\n}  // namespace krt\n";
  return static_cast<bool>(out);
}

// ---- Latin-1 letters ---------------------------------------------------------------------

enum class Mark { kNone, kGrave, kAcute, kCircumflex, kTilde, kDiaeresis, kRing, kCedilla, kSlash, kBar };

struct Composed {
  int code;
  std::string base;  // one letter, or two set side by side
  Mark mark;
};

// The accent over a letter whose ink runs from 0 to width and whose top is at `top`.
std::vector<Stroke> AccentStrokes(Mark mark, int width, int top) {
  const int cx = width / 2, b = top + 6;
  switch (mark) {
    case Mark::kGrave: return {{{cx - 8, b + 14}, {cx + 4, b + 2}}};
    case Mark::kAcute: return {{{cx - 4, b + 2}, {cx + 8, b + 14}}};
    case Mark::kCircumflex: return {{{cx - 12, b + 2}, {cx, b + 14}, {cx + 12, b + 2}}};
    case Mark::kTilde: return {{{cx - 14, b + 4}, {cx - 7, b + 12}, {cx + 7, b + 4}, {cx + 14, b + 12}}};
    case Mark::kDiaeresis: return {{{cx - 10, b + 6}, {cx - 10, b + 12}}, {{cx + 10, b + 6}, {cx + 10, b + 12}}};
    case Mark::kRing:
      return {{{cx, b + 18}, {cx + 6, b + 15}, {cx + 7, b + 10}, {cx + 4, b + 5}, {cx, b + 4}, {cx - 4, b + 5},
               {cx - 7, b + 10}, {cx - 6, b + 15}, {cx, b + 18}}};
    case Mark::kCedilla: return {{{cx, 0}, {cx, -6}, {cx + 7, -11}, {cx, -18}, {cx - 5, -16}}};
    case Mark::kSlash: return {{{0, -6}, {width, top + 6}}};
    case Mark::kBar: return {{{-6, top / 2}, {width / 2, top / 2}}};
    case Mark::kNone: break;
  }
  return {};
}

// The accents and the signs below are drawn for a cell of 96 units, font 0's; a face of other
// units takes them scaled.
constexpr int kDrawnUnits = 96;

void ScaleStrokes(std::vector<Stroke>* strokes, int units) {
  for (Stroke& st : *strokes)
    for (auto& [x, y] : st) x = x * units / kDrawnUnits, y = y * units / kDrawnUnits;
}

// The letter's strokes without the dot of an i (what lies wholly above its small letters).
Glyph Undotted(const Glyph& g, int units) {
  Glyph out = g;
  out.strokes.clear();
  for (const Stroke& st : g.strokes) {
    bool above = true;
    for (auto [x, y] : st) above = above && y > units * 11 / 16;
    if (!above) out.strokes.push_back(st);
  }
  return out;
}

void Shift(Glyph* g, int dx) {
  for (Stroke& st : g->strokes)
    for (auto& pt : st) pt.first += dx;
}

void ComposeLatin1(Font& f, const std::map<int, Glyph>& extra) {
  using M = Mark;
  const std::vector<Composed> letters = {
      {192, "A", M::kGrave},  {193, "A", M::kAcute},  {194, "A", M::kCircumflex}, {195, "A", M::kTilde},
      {196, "A", M::kDiaeresis}, {197, "A", M::kRing}, {198, "AE", M::kNone},     {199, "C", M::kCedilla},
      {200, "E", M::kGrave},  {201, "E", M::kAcute},  {202, "E", M::kCircumflex}, {203, "E", M::kDiaeresis},
      {204, "I", M::kGrave},  {205, "I", M::kAcute},  {206, "I", M::kCircumflex}, {207, "I", M::kDiaeresis},
      {208, "D", M::kBar},    {209, "N", M::kTilde},  {210, "O", M::kGrave},      {211, "O", M::kAcute},
      {212, "O", M::kCircumflex}, {213, "O", M::kTilde}, {214, "O", M::kDiaeresis}, {216, "O", M::kSlash},
      {217, "U", M::kGrave},  {218, "U", M::kAcute},  {219, "U", M::kCircumflex}, {220, "U", M::kDiaeresis},
      {221, "Y", M::kAcute},
      {224, "a", M::kGrave},  {225, "a", M::kAcute},  {226, "a", M::kCircumflex}, {227, "a", M::kTilde},
      {228, "a", M::kDiaeresis}, {229, "a", M::kRing}, {230, "ae", M::kNone},     {231, "c", M::kCedilla},
      {232, "e", M::kGrave},  {233, "e", M::kAcute},  {234, "e", M::kCircumflex}, {235, "e", M::kDiaeresis},
      {236, "i", M::kGrave},  {237, "i", M::kAcute},  {238, "i", M::kCircumflex}, {239, "i", M::kDiaeresis},
      {241, "n", M::kTilde},  {242, "o", M::kGrave},  {243, "o", M::kAcute},      {244, "o", M::kCircumflex},
      {245, "o", M::kTilde},  {246, "o", M::kDiaeresis}, {248, "o", M::kSlash},   {249, "u", M::kGrave},
      {250, "u", M::kAcute},  {251, "u", M::kCircumflex}, {252, "u", M::kDiaeresis}, {253, "y", M::kAcute},
      {255, "y", M::kDiaeresis},
  };
  const int small_top = f.units * 5 / 8;  // the small letters' height
  for (const Composed& c : letters) {
    Glyph g;
    int x = 0;
    for (size_t i = 0; i < c.base.size(); ++i) {
      if (!f.glyphs.count(c.base[i])) Fail(std::string("Latin-1 letters need the letter ") + c.base[i], 0);
      Glyph part = f.glyphs.at(c.base[i]);
      if (c.base[i] == 'i' && c.mark != M::kNone) part = Undotted(part, f.units);
      Shift(&part, x);
      for (Stroke& st : part.strokes) g.strokes.push_back(std::move(st));
      g.last = x + part.last;
      g.advance = x + part.advance;
      x += part.advance - (i + 1 < c.base.size() ? f.glyphs.at(' ').advance / 2 : 0);
    }
    const bool capital = c.base[0] >= 'A' && c.base[0] <= 'Z';
    std::vector<Stroke> accent =
        AccentStrokes(c.mark, g.last * kDrawnUnits / f.units, (capital ? f.units : small_top) * kDrawnUnits / f.units);
    ScaleStrokes(&accent, f.units);
    for (Stroke& st : accent) g.strokes.push_back(std::move(st));
    // Ink starts at x = 0 in every glyph: an accent wider than its letter moves both.
    int low = 0;
    for (const Stroke& st : g.strokes)
      for (auto [px, py] : st) low = std::min(low, px);
    if (low < 0) {
      Shift(&g, -low);
      g.last -= low;
      g.advance -= low;
    }
    f.glyphs[c.code] = std::move(g);
  }
  // The few that are no letter with an accent are drawn as they are.
  for (const auto& [code, g] : extra) {
    Glyph scaled = g;
    scaled.advance = g.advance * f.units / kDrawnUnits;
    scaled.last = g.last * f.units / kDrawnUnits;
    ScaleStrokes(&scaled.strokes, f.units);
    f.glyphs[code] = std::move(scaled);
  }
}

// Signs and letters of 192-255 that no accent makes: the multiplication and division signs,
// thorn, eth and sharp s.
std::map<int, Glyph> Latin1Others() {
  std::map<int, Glyph> out;
  out[215] = Glyph{60, 36, {{{0, 18}, {36, 54}}, {{0, 54}, {36, 18}}}};
  out[247] = Glyph{84, 60, {{{0, 36}, {60, 36}}, {{30, 58}, {30, 62}}, {{30, 10}, {30, 14}}}};
  out[222] = Glyph{90, 60, {{{0, 0}, {0, 96}}, {{0, 74}, {40, 74}, {54, 68}, {60, 56}, {54, 44}, {40, 38}, {0, 38}}}};
  out[254] = Glyph{84, 60, {{{0, 96}, {0, -36}},
                            {{0, 36}, {9, 51}, {19, 58}, {30, 60}, {41, 58}, {51, 51}, {58, 41}, {60, 30},
                             {58, 19}, {51, 9}, {41, 2}, {30, 0}, {19, 2}, {9, 9}, {0, 24}}}};
  out[240] = Glyph{84, 60, {{{60, 30}, {58, 41}, {51, 51}, {41, 58}, {30, 60}, {19, 58}, {9, 51}, {2, 41}, {0, 30},
                             {2, 19}, {9, 9}, {19, 2}, {30, 0}, {41, 2}, {51, 9}, {58, 19}, {60, 30}, {56, 70},
                             {40, 90}, {24, 98}},
                            {{22, 72}, {50, 88}}}};
  out[223] = Glyph{78, 54, {{{0, 0}, {0, 80}, {6, 91}, {18, 96}, {30, 94}, {38, 86}, {38, 74}, {30, 66}, {20, 62},
                             {36, 58}, {48, 50}, {54, 38}, {52, 22}, {44, 8}, {32, 1}, {18, 2}}}};
  return out;
}

// The stand-in table: "N FACE" lines (a font number 1-255 and a Hershey face), "* FACE" for
// every number not named; # starts a comment.
std::vector<std::string> ReadStandInTable(const char* path) {
  std::ifstream in(path);
  if (!in) Fail(std::string("cannot open ") + path, 0);
  std::vector<std::string> face_of(256);
  std::string every, raw;
  for (int n = 1; std::getline(in, raw); ++n) {
    std::istringstream words(StripComment(raw));
    std::string number, face;
    if (!(words >> number)) continue;
    if (!(words >> face)) Fail("expected: N FACE", n);
    if (number == "*") {
      every = face;
      continue;
    }
    const int k = std::atoi(number.c_str());
    if (k < 1 || k > 255 || !face_of[static_cast<size_t>(k)].empty()) Fail("bad or repeated font number", n);
    face_of[static_cast<size_t>(k)] = face;
  }
  for (size_t k = 1; k < face_of.size(); ++k)
    if (face_of[k].empty()) face_of[k] = every;
  return face_of;
}

void WriteBytes(std::ofstream& out, const char* name, const std::vector<uint8_t>& bytes) {
  out << "alignas(4) const unsigned char " << name << "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out << "\n ";
    out << ' ' << static_cast<int>(bytes[i]) << ',';
  }
  out << "\n};\n";
}

// One image a face, its font numbered 256 + its index so that it fills no slot of its own, and
// the face of every font number.
bool WriteStandIns(const char* table, const std::string& faces_dir, const char* path) {
  const std::vector<std::string> face_of = ReadStandInTable(table);
  std::vector<std::string> faces;
  std::vector<int> index(256, -1);
  for (size_t k = 1; k < face_of.size(); ++k) {
    if (face_of[k].empty()) continue;
    auto it = std::find(faces.begin(), faces.end(), face_of[k]);
    if (it == faces.end()) it = faces.insert(faces.end(), face_of[k]);
    index[k] = static_cast<int>(it - faces.begin());
  }
  std::ofstream out(path);
  out << "// Made by make_font_image from the stand-in table and the Hershey faces; do not edit.\n"
         "#include \"resources/module_resources.h\"\n\nnamespace krt {\nnamespace {\n";
  for (size_t i = 0; i < faces.size(); ++i) {
    std::string upper = faces[i];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Font f = ReadHersheyFace(faces_dir + "/" + faces[i] + ".jhf", 256 + static_cast<int>(i), upper);
    ComposeFractions(f);
    ComposeLatin1(f, Latin1Others());
    WriteBytes(out, ("kFace" + std::to_string(i)).c_str(), BuildImage(f));
  }
  out << "}  // namespace\n\nconst ModuleResource* StandInFontImage(int font) {\n"
         "  static const ModuleResource kImages[] = {";
  for (size_t i = 0; i < faces.size(); ++i) out << "{kFace" << i << ", sizeof kFace" << i << "}, ";
  out << "};\n  static const signed char kFaceOf[256] = {";
  for (size_t k = 0; k < index.size(); ++k) out << (k % 32 == 0 ? "\n     " : " ") << index[k] << ',';
  out << "\n  };\n  if (font < 0 || font > 255 || kFaceOf[font] < 0) return nullptr;\n"
         "  return &kImages[static_cast<int>(kFaceOf[font])];\n}\n\n}  // namespace krt\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--stand-ins") return WriteStandIns(argv[2], argv[3], argv[4]) ? 0 : 1;
  if (argc < 3) {
    std::cerr << "usage: make_font_image SOURCE OUT.cpp [OUT.rsc]\n"
                 "       make_font_image --stand-ins TABLE HERSHEY_DIR OUT.cpp\n";
    return 2;
  }
  Font font = ReadSource(argv[1]);
  if (!font.glyphs.count(' ')) Fail("the font needs a blank", 0);
  ComposeFractions(font);
  ComposeLatin1(font, Latin1Others());
  std::vector<uint8_t> image = BuildImage(font);
  if (!WriteArray(argv[2], image)) return 1;
  if (argc > 3) {
    std::ofstream rsc(argv[3], std::ios::binary);
    rsc.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!rsc) return 1;
  }
  return 0;
}
