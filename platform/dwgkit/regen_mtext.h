// An MTEXT's contents laid out as the drawing means them: its inline codes read, paragraphs
// wrapped on word breaks at the reference width, spaced by the line-spacing factor, set into
// columns and placed by the attachment point. The result is a list of runs, each one line's
// piece in one style, relative to the insertion point along the text's direction and up.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dwgkit/regen_text.h"

namespace platform::dwgkit::kittext {

struct MTextFrame {
  double height = 0;          // 40
  double width = 0;           // 41, 0: no wrapping
  double spacing_factor = 1;  // 44
  int spacing_style = 1;      // 73: 1 at least, 2 exactly
  int attachment = 1;         // 71
  // Columns: the kind (75: 0 none, 1 static, 2 dynamic), width (48) and gutter (49); a column
  // break (\N) or a column's height (the defined height, 46, when dynamic) starts the next.
  int column_type = 0;
  double column_width = 0, gutter = 0, column_height = 0;
};

struct MTextRun {
  std::vector<int> codes;
  double x = 0, y = 0;  // the start of its baseline
  double width = 0;     // drawn width in drawing units
  double height = 0, width_factor = 1, oblique = 0, tracking = 1;  // oblique in radians
  int colour = -1;      // palette index; -1 the entity's own
  bool underline = false, overline = false, strike = false;
  std::string font;        // the font a switch names, "" the style's own
  bool font_file = false;  // named by "\F" (a compiled file) rather than "\f"
};

// What the layout asks of the fonts, each time in the font a switch names ("" the style's own;
// file for a "\F" switch): a letter's advance in text heights, and the codes of a text.
struct MTextFonts {
  std::function<double(int code, const std::string& font, bool file)> advance;
  std::function<std::vector<int>(std::string_view text, const std::string& font, bool file)> codes;
};

// The runs of the contents; none for a frame without height. Lines, runs and codes are bounded
// by the contents' length.
std::vector<MTextRun> LayoutMText(std::string_view text, const MTextFrame& frame, const MTextFonts& fonts);

}  // namespace platform::dwgkit::kittext
