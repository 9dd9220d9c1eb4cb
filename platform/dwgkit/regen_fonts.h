// The fonts a drawing names: its text styles' compiled fonts, big fonts and TrueType files, its
// shape styles' files and the faces an MTEXT switches to. Each name is asked of the host's
// lookup once a regeneration (only its base name: it is outside input); one that gives no
// readable file is said once as "font NAME not found" and the stroke font takes its place.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dwgkit/drawing.h"
#include "platform/dwgkit/regen_letters.h"
#include "platform/dwgkit/regen_text.h"

namespace platform::dwgkit::kittext {

class DrawingFonts {
 public:
  DrawingFonts(const Drawing& d, std::function<void(std::string_view)> not_found);

  // A compiled file the drawing names (".shx" taken when the name has no extension); null when
  // none reads.
  const ShapeFile* ShapeFileNamed(std::string_view stored);
  // A text style's fonts (the STANDARD style's for an empty name); none for the stroke font.
  StyleFonts TextStyle(std::string_view style);
  // The fonts of an MTEXT's switch: "\F" a compiled file, "\f" a file name or a TrueType family;
  // the style's own for an empty name.
  StyleFonts Switched(std::string_view font, bool file, const StyleFonts& style);
  // The files of the shape styles (flag 1), of the one named or, for no name, all.
  std::vector<const ShapeFile*> ShapeStyles(std::string_view style);
  // How a text in those fonts reads its bytes.
  TextDecoding Decoding(const StyleFonts& fonts) const;

 private:
  struct Style {
    std::string font, big_font;
    int flags = 0;  // 1: a shape file
  };
  std::string Found(const std::string& name);
  gdi::OutlineFace* FaceNamed(std::string_view stored);

  const Drawing& d_;
  std::function<void(std::string_view)> not_found_;
  TextDecoding decoding_;
  std::unordered_map<std::string, Style> styles_;  // by upper-case name
  std::unordered_map<std::string, std::string> paths_;  // the lookup's answers by upper-case name
  std::unordered_map<std::string, StyleFonts> style_fonts_;
};

}  // namespace platform::dwgkit::kittext
