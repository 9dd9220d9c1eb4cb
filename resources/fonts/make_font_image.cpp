// Turns the readable source of the built-in stroke font into the resource-file image the engine
// compiles in, and writes that image as a C++ byte array (and, when asked, as a .rsc file).
//
//   make_font_image SOURCE OUT.cpp [OUT.rsc]
//
// The image is a version-10 resource file with one record of each of the font record types:
// header, character table, vector offsets, vectors, font list and name list. The stacked
// fractions 129-191 are not in the source: they are composed here from the digit glyphs, so that
// every fraction looks like the figures beside it.
//
//   make_font_image --stand-ins TABLE HERSHEY_DIR OUT.cpp
//
// writes the faces that stand in for font numbers 1-255 without a font of their own: one image
// of each Hershey face the table names, with its fractions composed the same way.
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
  std::vector<uint8_t> image = BuildImage(font);
  if (!WriteArray(argv[2], image)) return 1;
  if (argc > 3) {
    std::ofstream rsc(argv[3], std::ios::binary);
    rsc.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!rsc) return 1;
  }
  return 0;
}
