/*
 * Parses the kit's stroke font from a block of memory and turns a drawing's text bytes into
 * integer codes that select its glyphs. KitFont builds the font and adds three drawn signs;
 * TextCodes resolves escapes, big-font pairs, UTF-8 and code-page bytes into codes; GlyphOf and
 * CodesWidth then look those codes up. The code ranges do not overlap: ASCII as it is, the signs
 * just past 0x100, Unicode letters from kUnicodeBase and big-font pairs from kBigFontBase.
 */
#include "platform/dwgkit/regen_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/dwgkit/code_page.h"
#include "platform/dwgkit/kit_host.h"
#include "platform/dwgkit/shape_font.h"

namespace platform::dwgkit::kittext {

uint32_t Get32(const uint8_t* b, size_t n, size_t at) {
  if (at + 4 > n) return 0;
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The value is sign-extended, so bytes FF FF give -1; a caller that needs 0..65535 casts back to
// uint16_t.
int Get16(const uint8_t* b, size_t n, size_t at) {
  if (at + 2 > n) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(b[at] | b[at + 1] << 8));
}
namespace {

constexpr double kPi = 3.14159265358979323846;

// The first letter goes in the highest byte, so "ftHD" is 0x66744844. Get32 reads low byte first,
// so the tag's letters stand reversed in the data.
constexpr uint32_t FontType(const char (&s)[5]) {
  return static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 |
         static_cast<uint32_t>(s[2]) << 8 | static_cast<uint32_t>(s[3]);
}

// Finds four tables through the directory, then walks the character entries (20 bytes each) in
// step with the location entries (8 bytes each: offset and byte count into the stroke data). A
// font without all four tables comes back empty.
StrokeFont ReadStrokeFont(const uint8_t* b, size_t n) {
  StrokeFont f;
  constexpr size_t kBanner = 76, kEntry = 24;
  const uint32_t directory = Get32(b, n, kBanner), types = Get32(b, n, kBanner + 4);
  size_t at[4] = {}, size[4] = {};
  const uint32_t wanted[4] = {FontType("ftHD"), FontType("ftCH"), FontType("ftVO"), FontType("ftVC")};
  for (uint32_t t = 0; t < types && t < 64; ++t) {
    const size_t d = directory + t * kEntry;
    const uint32_t type = Get32(b, n, d + 4), table = Get32(b, n, d + 12);
    for (int k = 0; k < 4; ++k)
      if (type == wanted[k]) {
        at[k] = Get32(b, n, table + 8);
        size[k] = Get32(b, n, table + 12);
      }
  }
  // Zero stands for a table that was not found, which is also what Get32 gives for a directory
  // entry past the end of the data.
  for (int k = 0; k < 4; ++k)
    if (at[k] == 0 || at[k] + size[k] > n) return f;
  const int count = Get16(b, n, at[0] + 32);
  f.units = Get16(b, n, at[0] + 52);
  // Both tables bound the count: with 200 bytes of character entries (10) and 64 of locations (8),
  // at most 8 glyphs are read.
  for (int i = 0; i < count && static_cast<size_t>(i + 1) * 20 <= size[1] && static_cast<size_t>(i + 1) * 8 <= size[2]; ++i) {
    const size_t e = at[1] + static_cast<size_t>(i) * 20;
    Glyph g;
    // Back to unsigned, so that a code above 0x7FFF does not become a negative key.
    const int code = static_cast<uint16_t>(Get16(b, n, e));
    g.advance = Get16(b, n, e + 2);
    g.last = Get16(b, n, e + 6);
    const size_t off = Get32(b, n, at[2] + static_cast<size_t>(i) * 8), bytes = Get32(b, n, at[2] + static_cast<size_t>(i) * 8 + 4);
    if (bytes > 0 && off + bytes <= size[3]) {
      // The strokes begin 12 bytes into the glyph's data.
      size_t p = at[3] + off + 12;
      const size_t end = at[3] + off + bytes;
      // Each stroke is a 4-byte head, whose second half is the point count, and 4 bytes a point,
      // so three points take 16 bytes. A count that is negative or runs past the glyph's end stops
      // the glyph there, keeping the strokes already read.
      while (p + 4 <= end) {
        const int points = Get16(b, n, p + 2);
        p += 4;
        if (points < 0 || p + static_cast<size_t>(points) * 4 > end) break;
        std::vector<std::pair<int, int>> stroke;
        for (int k = 0; k < points; ++k, p += 4) stroke.emplace_back(Get16(b, n, p), Get16(b, n, p + 2));
        g.strokes.push_back(std::move(stroke));
      }
    }
    f.glyphs[code] = std::move(g);
  }
  // Widths are divided by the units, and callers test for an empty glyph table, so a font without
  // units must have no glyphs.
  if (f.units <= 0) f.glyphs.clear();
  return f;
}

// Glyphs for them, drawn on the font's 96-unit capital height and scaled to its units.
void AddDrawingSigns(StrokeFont* f) {
  // Signs added to an unread font would make it look loaded, with units of 0.
  if (f->glyphs.empty()) return;
  const double k = f->units / 96.0;
  auto scaled = [k](std::vector<std::pair<double, double>> pts) {
    std::vector<std::pair<int, int>> out;
    for (auto [x, y] : pts) out.emplace_back(static_cast<int>(std::lround(x * k)), static_cast<int>(std::lround(y * k)));
    return out;
  };
  auto ring = [](double cx, double cy, double r) {
    std::vector<std::pair<double, double>> pts;
    // Seventeen points in steps of 22.5 degrees; the last repeats the first, which closes the
    // ring.
    for (int i = 0; i <= 16; ++i) pts.emplace_back(cx + r * std::cos(i * kPi / 8), cy + r * std::sin(i * kPi / 8));
    return pts;
  };
  auto glyph = [&](int advance, int last, std::vector<std::vector<std::pair<double, double>>> strokes) {
    Glyph g;
    g.advance = static_cast<int>(std::lround(advance * k));
    g.last = static_cast<int>(std::lround(last * k));
    for (auto& st : strokes) g.strokes.push_back(scaled(std::move(st)));
    return g;
  };
  // With units of 192 the factor is 2, so the advance of 48 becomes 96. The ring reaches from 66
  // up to 96, the top of the capitals.
  f->glyphs[kDegreeSign] = glyph(48, 30, {ring(15, 81, 15)});
  f->glyphs[kPlusMinusSign] = glyph(72, 54, {{{27, 30}, {27, 84}}, {{0, 57}, {54, 57}}, {{0, 6}, {54, 6}}});
  f->glyphs[kDiameterSign] = glyph(84, 72, {ring(36, 36, 30), {{0, -6}, {72, 78}}});
}

}  // namespace

const StrokeFont& KitFont() {
  static const uint8_t* read_from = nullptr;
  static StrokeFont font;
  size_t n = 0;
  const uint8_t* data = KitData(&n);
  // The data's address decides whether the font is current. A reload replaces the glyphs in the
  // same object, so pointers from GlyphOf must not be kept across it.
  if (data != read_from) {
    read_from = data;
    font = data ? ReadStrokeFont(data, n) : StrokeFont{};
    AddDrawingSigns(&font);
  }
  return font;
}

namespace {

int HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Four hex digits at t[at..]; -1 when they are not.
int Hex4(std::string_view t, size_t at) {
  if (at + 4 > t.size()) return -1;
  int code = 0;
  for (size_t k = 0; k < 4; ++k) {
    const int d = HexDigit(t[at + k]);
    if (d < 0) return -1;
    code = code * 16 + d;
  }
  return code;
}

void PushCodePoint(uint32_t cp, std::vector<int>* out) {
  // Zero is dropped. The 21-bit mask keeps the largest result, 0x11FFFFF, below kBigFontBase; 0xE9
  // becomes 0x10000E9.
  if (cp == 0) return;
  out->push_back(cp < 0x80 ? static_cast<int>(cp) : kUnicodeBase + static_cast<int>(cp & 0x1FFFFF));
}

// Bytes of a page as code points: through the system's converter, else (a page it lacks, or
// bytes that do not read in it) each byte by the Western page.
void PushPageBytes(std::string_view page, std::string_view bytes, std::vector<int>* out) {
  std::string utf8;
  if (!page.empty() && page != "ANSI_1252" && CodePageToUtf8(page, bytes, &utf8)) {
    const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
      uint32_t cp = 0;
      const int n = DecodeUtf8(u + i, utf8.size() - i, &cp);
      // Bytes that do not decode end the walk, since i would not move on.
      if (n == 0) break;
      PushCodePoint(cp, out);
      i += static_cast<size_t>(n);
    }
    return;
  }
  for (char c : bytes) PushCodePoint(WesternCodePoint(static_cast<uint8_t>(c)), out);
}

// The page of a "\M+n" code's n.
std::string_view MultiBytePage(char n) {
  switch (n) {
    case '1': return "ANSI_932";
    case '2': return "ANSI_950";
    case '3': return "ANSI_949";
    case '4': return "ANSI_1361";
    case '5': return "ANSI_936";
    // An empty name makes TextCodes leave the "\M+" sequence as ordinary characters.
    default: return "";
  }
}

bool BigFontHas(const ShapeFile* big, uint32_t code) { return big && big->shapes.count(code) != 0; }

}  // namespace

// The tests run in order: escapes first, then plain ASCII, big-font pairs, and last UTF-8 or the
// code page. Each branch moves i to the last byte it used, because the loop adds one more. A
// malformed "\U+" or "\M+" falls through and is kept as text.
std::vector<int> TextCodes(std::string_view t, const TextDecoding& how) {
  std::vector<int> out;
  const bool double_byte = !how.utf8 && IsDoubleBytePage(how.code_page);
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\' && i + 6 < t.size() && (t[i + 1] == 'U' || t[i + 1] == 'u') && t[i + 2] == '+') {
      // "\U+XXXX": four hex digits, no ';'.
      const int code = Hex4(t, i + 3);
      if (code >= 0) {
        PushCodePoint(static_cast<uint32_t>(code), &out);
        i += 6;
        continue;
      }
    }
    if (t[i] == '\\' && i + 7 < t.size() && (t[i + 1] == 'M' || t[i + 1] == 'm') && t[i + 2] == '+' &&
        !MultiBytePage(t[i + 3]).empty()) {
      // "\M+nXXXX": a two-byte code of the page numbered n, or of the style's big font.
      const int code = Hex4(t, i + 4);
      if (code >= 0) {
        if (BigFontHas(how.big_font, static_cast<uint32_t>(code))) {
          out.push_back(kBigFontBase + code);
        } else {
          // High byte first, the order double-byte pages use: "\M+182A0" gives the bytes 82 A0 for
          // ANSI_932.
          const char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
          PushPageBytes(MultiBytePage(t[i + 3]), std::string_view(pair, 2), &out);
        }
        i += 7;
        continue;
      }
    }
    if (t[i] == '%' && i + 2 < t.size() && t[i + 1] == '%' && std::isdigit(static_cast<unsigned char>(t[i + 2]))) {
      // "%%nnn": the character of that number, the three signs at 127, 128 and 129 as the
      // drawing fonts keep them there; past them a byte of the drawing's page.
      int code = 0;
      size_t n = 0;
      // At most three digits are taken, so "%%0651" is the character 65, 'A', followed by a plain
      // '1'. Numbers below 32 add nothing.
      while (n < 3 && i + 2 + n < t.size() && std::isdigit(static_cast<unsigned char>(t[i + 2 + n])))
        code = code * 10 + (t[i + 2 + n++] - '0');
      if (code == 127) out.push_back(kDegreeSign);
      else if (code == 128) out.push_back(kPlusMinusSign);
      else if (code == 129) out.push_back(kDiameterSign);
      else if (code >= 32 && code < 127) out.push_back(code);
      else if (code > 129 && code < 256) {
        const char byte = static_cast<char>(code);
        PushPageBytes(how.utf8 ? "" : how.code_page, std::string_view(&byte, 1), &out);
      } else if (code >= 256) PushCodePoint(static_cast<uint32_t>(code), &out);
      i += 1 + n;
      continue;
    }
    if (t[i] == '%' && i + 2 < t.size() && t[i + 1] == '%') {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i + 2])));
      if (c == 'd') out.push_back(kDegreeSign);
      else if (c == 'p') out.push_back(kPlusMinusSign);
      else if (c == 'c') out.push_back(kDiameterSign);
      else if (c == '%') out.push_back('%');
      else if (c != 'u' && c != 'o') out.push_back(c);
      i += 2;
      continue;
    }
    if (t[i] == '^' && i + 1 < t.size()) {
      // Caret codes: "^ " is the caret itself, "^I" a tab, "^@".."^_" the other control codes,
      // which draw nothing.
      const char c = t[i + 1];
      if (c == ' ') {
        out.push_back('^');
        ++i;
        continue;
      }
      if (c >= '@' && c <= '_') {
        if (c == 'I') out.push_back(' ');
        ++i;
        continue;
      }
    }
    const unsigned char b = static_cast<unsigned char>(t[i]);
    if (b < 0x80) {
      out.push_back(b);
      continue;
    }
    // This comes before the UTF-8 and code-page decoding, which would otherwise consume the lead
    // byte. A pair the big font has no shape for goes on to them.
    if (how.big_font && i + 1 < t.size() && how.big_font->IsLeadByte(b)) {
      const uint32_t code = static_cast<uint32_t>(b) << 8 | static_cast<unsigned char>(t[i + 1]);
      if (BigFontHas(how.big_font, code)) {
        out.push_back(kBigFontBase + static_cast<int>(code));
        ++i;
        continue;
      }
    }
    if (how.utf8) {
      uint32_t cp = 0;
      const int n = DecodeUtf8(reinterpret_cast<const unsigned char*>(t.data() + i), t.size() - i, &cp);
      if (n > 0) {
        PushCodePoint(cp, &out);
        i += static_cast<size_t>(n) - 1;
      } else {
        PushCodePoint(WesternCodePoint(b), &out);
      }
      continue;
    }
    // The run of the page's letters at once: a double-byte page's lead byte takes the next byte
    // whatever it is.
    size_t end = i;
    // A second byte may be below 0x80, such as the 5C of 83 5C, which alone would read as a
    // backslash, so the pair is stepped over whole. The run stops before a later big-font lead
    // byte so that the main loop can test it; "end > i" ensures at least one byte is consumed.
    while (end < t.size() && static_cast<unsigned char>(t[end]) >= 0x80 &&
           !(how.big_font && end > i && how.big_font->IsLeadByte(static_cast<unsigned char>(t[end]))))
      end += double_byte && end + 1 < t.size() ? 2 : 1;
    end = std::min(end, t.size());
    PushPageBytes(how.code_page, t.substr(i, end - i), &out);
    i = end - 1;
  }
  return out;
}

const Glyph* GlyphOf(const StrokeFont& f, int code) {
  auto it = f.glyphs.find(code);
  if (it == f.glyphs.end()) it = f.glyphs.find('?');
  return it == f.glyphs.end() ? nullptr : &it->second;
}

double CodesWidth(const StrokeFont& f, const std::vector<int>& codes) {
  double w = 0;
  // The final glyph counts with its "last" width in place of its advance: advance 12 and last 9,
  // set twice, measure 12 + 9 = 21. Codes without any glyph add nothing.
  for (size_t i = 0; i < codes.size(); ++i)
    if (const Glyph* g = GlyphOf(f, codes[i])) w += i + 1 == codes.size() ? g->last : g->advance;
  return w;
}

}  // namespace platform::dwgkit::kittext
