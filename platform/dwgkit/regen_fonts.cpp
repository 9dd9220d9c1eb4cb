/*
 * Turns the font names stored in a drawing into fonts ready for drawing text. The constructor
 * collects the text styles; TextStyle, Switched and ShapeStyles then choose which file a name
 * means and load it through ShapeFileNamed or FaceNamed. Both get their path from Found, which
 * asks the host's callback and remembers the answer, failures included. A result with neither face
 * nor compiled font leaves the text to the stroke font.
 */
#include "platform/dwgkit/regen_fonts.h"

#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/regen_geometry.h"
#include "platform/dwgkit/regenerator.h"
#include "platform/gdi/glyph_outlines.h"

namespace platform::dwgkit::kittext {

namespace {

// The base name: whatever directories a drawing stored before it are dropped.
std::string BaseName(std::string_view stored) {
  // Either slash counts, whatever the platform: "C:\fonts\txt.shx" and "fonts/txt.shx" both give
  // "txt.shx".
  const size_t slash = stored.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? stored : stored.substr(slash + 1));
}

bool EndsWith(const std::string& upper, std::string_view end) {
  // The name must be longer than the ending, so a bare ".TTF" is no font name. The endings are in
  // upper case, so the caller converts the name first.
  return upper.size() > end.size() && upper.compare(upper.size() - end.size(), end.size(), end) == 0;
}

bool IsTrueTypeName(const std::string& upper) {
  return EndsWith(upper, ".TTF") || EndsWith(upper, ".TTC") || EndsWith(upper, ".OTF");
}

}  // namespace

DrawingFonts::DrawingFonts(const Drawing& d, std::function<void(std::string_view)> not_found)
    : d_(d), not_found_(std::move(not_found)) {
  decoding_.code_page = d.code_page;
  // From AC1021 on a drawing's texts are UTF-8.
  decoding_.utf8 = d.acadver.size() == 6 && d.acadver >= "AC1021";
  if (const Table* t = d.FindTable("STYLE")) {
    for (uint32_t r : t->entries) {
      // A table entry may point past the records; such a style is left out.
      if (r >= d.records.size()) continue;
      RecordView st(d, d.records[r]);
      // emplace keeps the first of two styles whose names differ only in case.
      styles_.emplace(regen::Upper(st.Text(2)),
                      Style{std::string(st.Text(3)), std::string(st.Text(4)), static_cast<int>(st.Integer(70))});
    }
  }
}

// The lookup's path for a base name, asked once; "" (said once) when it gives none.
std::string DrawingFonts::Found(const std::string& name) {
  // Keyed in upper case, so "Txt.shx" and "TXT.SHX" are one question; the host sees the spelling
  // that came first.
  const std::string key = regen::Upper(name);
  auto it = paths_.find(key);
  if (it != paths_.end()) return it->second;
  std::string path;
  const KitCallbacks* cb = RegisteredKitCallbacks();
  if (cb && cb->font_lookup) {
    char out[4096] = {};
    cb->font_lookup(cb->user, name.c_str(), out, static_cast<int>(sizeof out));
    // The host may have filled the whole buffer, so the end is set here before it is read as a
    // string.
    out[sizeof out - 1] = '\0';
    path = out;
  }
  // An empty path is stored as well, which is what stops a missing font from being asked for
  // again.
  return paths_[key] = path;
}

const ShapeFile* DrawingFonts::ShapeFileNamed(std::string_view stored) {
  std::string name = BaseName(stored);
  // These would name a directory, not a file.
  if (name.empty() || name == "." || name == "..") return nullptr;
  // "txt" becomes "txt.shx". A name with some other extension keeps it and is refused below
  // without a message.
  if (name.find('.') == std::string::npos) name += ".shx";
  const std::string key = regen::Upper(name);
  if (!EndsWith(key, ".SHX")) return nullptr;
  // Must be read before Found, which enters the name; afterwards every name would look already
  // asked and the message would never be given.
  const bool asked = paths_.count(key) != 0;
  const std::string path = Found(name);
  const ShapeFile* f = path.empty() ? nullptr : ShapeFileAt(path);
  if (!f && !asked) not_found_("font " + name + " not found");
  return f;
}

gdi::OutlineFace* DrawingFonts::FaceNamed(std::string_view stored) {
  const std::string name = BaseName(stored);
  const std::string key = regen::Upper(name);
  if (!IsTrueTypeName(key)) return nullptr;
  // Taken before Found for the same reason as in ShapeFileNamed.
  const bool asked = paths_.count(key) != 0;
  const std::string path = Found(name);
  gdi::OutlineFace* f = path.empty() ? nullptr : gdi::OutlineFaceOfFile(path);
  if (!f && !asked) not_found_("font " + name + " not found");
  return f;
}

StyleFonts DrawingFonts::TextStyle(std::string_view style) {
  const std::string key = regen::Upper(style.empty() ? "STANDARD" : style);
  auto cached = style_fonts_.find(key);
  if (cached != style_fonts_.end()) return cached->second;
  StyleFonts fonts;
  auto it = styles_.find(key);
  // A style flagged 1 holds shapes, not letters, so its name gives a text no fonts.
  if (it != styles_.end() && !(it->second.flags & 1)) {
    const std::string font = regen::Upper(BaseName(it->second.font));
    if (IsTrueTypeName(font)) {
      fonts.face = FaceNamed(it->second.font);
    } else if (const ShapeFile* f = ShapeFileNamed(it->second.font); f && f->above > 0 && f->kind != ShapeFile::kBigfont) {
      fonts.shx = f;
    }
    // Looked up even when the main font was not found, so the big font can still serve beside the
    // stroke font. A TrueType face takes no big font.
    if (!it->second.big_font.empty() && !fonts.face)
      if (const ShapeFile* big = ShapeFileNamed(it->second.big_font); big && big->kind == ShapeFile::kBigfont)
        fonts.big = big;
  }
  // A style without usable fonts is remembered too.
  return style_fonts_[key] = fonts;
}

StyleFonts DrawingFonts::Switched(std::string_view font, bool file, const StyleFonts& style) {
  if (font.empty()) return style;
  StyleFonts fonts;
  // A compiled font keeps the style's big font beside it; both TrueType branches drop it, even if
  // the face is not found.
  fonts.big = style.big;
  const std::string upper = regen::Upper(BaseName(font));
  if (IsTrueTypeName(upper)) {
    fonts.face = FaceNamed(font);
    fonts.big = nullptr;
  } else if (file || EndsWith(upper, ".SHX")) {
    const ShapeFile* f = ShapeFileNamed(font);
    if (f && f->above > 0 && f->kind != ShapeFile::kBigfont) fonts.shx = f;
  } else {
    // A family goes by its full name, not through Found, and one that is missing is not reported
    // here.
    fonts.face = gdi::OutlineFaceOfFamily(std::string(font));
    fonts.big = nullptr;
  }
  return fonts;
}

std::vector<const ShapeFile*> DrawingFonts::ShapeStyles(std::string_view style) {
  std::vector<const ShapeFile*> files;
  // Here an empty name means all shape styles, not STANDARD as in TextStyle. Their order is that
  // of the hash map and cannot be relied on.
  const std::string wanted = regen::Upper(style);
  for (const auto& [name, st] : styles_)
    if ((st.flags & 1) && (wanted.empty() || name == wanted))
      if (const ShapeFile* f = ShapeFileNamed(st.font)) files.push_back(f);
  return files;
}

TextDecoding DrawingFonts::Decoding(const StyleFonts& fonts) const {
  // A copy, so that one text's big font does not carry over to the next.
  TextDecoding how = decoding_;
  how.big_font = fonts.big;
  return how;
}

}  // namespace platform::dwgkit::kittext
