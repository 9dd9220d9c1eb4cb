/*
 * Lays out formatted text in two steps. Parse reads the inline codes and turns the contents into
 * one flat list of items, each with its own copy of the style in force and its width. LayoutMText
 * gathers those items into lines, gives every line a baseline and a column, then joins
 * neighbouring letters of one style into runs. Lines only point into the item list, so that list
 * must stay unchanged until the runs are made.
 */
#include "platform/dwgkit/regen_mtext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace platform::dwgkit::kittext {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Baselines lie five thirds of the text's height apart at a spacing factor of 1.
constexpr double kLineSpacing = 5.0 / 3.0;
// Brace scopes nested deeper than this are taken as text.
constexpr size_t kMaxScopes = 64;

struct Style {
  double height = 0, width_factor = 1, oblique = 0, tracking = 1;
  int colour = -1;
  bool underline = false, overline = false, strike = false;
  std::string font;
  bool font_file = false;
};

// One thing the contents hold: a letter (or a space, breakable or not), a stack, or a break.
struct Item {
  enum Kind { kLetter, kSpace, kHardSpace, kStack, kParagraph, kColumn } kind = kLetter;
  int code = 0;
  Style style;
  std::vector<int> upper, lower;  // a stack's two parts
  double width = 0;
};

bool IsNumberChar(char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+'; }

// A code's value: up to its ';', or with none, to where its number ends (or, for a name, to
// the end of the contents). `i` is left on the value's last character.
std::string Value(std::string_view t, size_t* i, bool number) {
  // For "\H2.5;A", `i` comes in on the H and goes out on the semicolon, so the caller's loop steps
  // to the A. A number without its semicolon costs no text: "\H2.5A" leaves `i` on the 5.
  std::string v;
  size_t k = *i + 1;
  if (number) {
    while (k < t.size() && IsNumberChar(t[k])) v += t[k++];
    if (k < t.size() && (t[k] == 'x' || t[k] == 'X')) v += t[k++];
    if (k < t.size() && t[k] == ';') ++k;
  } else {
    while (k < t.size() && t[k] != ';') v += t[k++];
    if (k < t.size()) ++k;
  }
  *i = k - 1;
  return v;
}

// A value that may be relative ("2x" twice the current one).
double Scaled(const std::string& v, double current) {
  // Empty, zero, negative or non-finite values keep the current setting. strtod stops at the x:
  // "0.7x" with a current 2 gives 1.4, plain "0.7" gives 0.7.
  if (v.empty()) return current;
  char* end = nullptr;
  const double x = std::strtod(v.c_str(), &end);
  if (!std::isfinite(x) || !(x > 0)) return current;
  return (!v.empty() && (v.back() == 'x' || v.back() == 'X')) ? current * x : x;
}

double Advance(const MTextFonts& f, int code, const Style& s) {
  return f.advance(code, s.font, s.font_file) * s.height * s.width_factor * s.tracking;
}

// Takes its height apart from the style because a stack's parts are smaller than the text around
// them, and leaves tracking out, as the runs made for stacks keep theirs at 1.
double CodesAdvance(const MTextFonts& f, const std::vector<int>& codes, const Style& s, double height) {
  double w = 0;
  for (int c : codes) w += f.advance(c, s.font, s.font_file) * height * s.width_factor;
  return w;
}

void AddLetters(std::string_view text, const Style& s, const MTextFonts& f, std::vector<Item>* out) {
  if (text.empty()) return;
  // The text goes to the font callback in one piece, since an escape such as "\U+00B0" takes
  // several characters to name one letter.
  for (int code : f.codes(text, s.font, s.font_file)) {
    Item it;
    it.kind = code == ' ' ? Item::kSpace : Item::kLetter;
    it.code = code;
    it.style = s;
    it.width = Advance(f, code, s);
    out->push_back(std::move(it));
  }
}

std::vector<Item> Parse(std::string_view t, double height, const MTextFonts& f) {
  std::vector<Item> items;
  std::vector<Style> scopes;
  Style s;
  s.height = height;
  std::string plain;  // letters waiting in the current style
  // Must run before any change to `s`: the waiting letters take whatever style is in force when
  // they are flushed.
  auto flush = [&] {
    AddLetters(plain, s, f, &items);
    plain.clear();
  };
  auto push = [&](Item::Kind kind) {
    flush();
    Item it;
    it.kind = kind;
    it.code = ' ';
    it.style = s;
    if (kind == Item::kHardSpace) it.width = Advance(f, ' ', s);
    items.push_back(std::move(it));
  };
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '{') {
      flush();
      if (scopes.size() < kMaxScopes) scopes.push_back(s);
      continue;
    }
    // Leaving a brace group brings back the style saved at its opening: in "{\H5;A}B" only A gets
    // height 5. A close with nothing saved changes no style.
    if (c == '}') {
      flush();
      if (!scopes.empty()) {
        s = scopes.back();
        scopes.pop_back();
      }
      continue;
    }
    if (c != '\\' || i + 1 >= t.size()) {
      plain += c;
      continue;
    }
    const char k = t[i + 1];
    if ((k == 'U' || k == 'u') && i + 2 < t.size() && t[i + 2] == '+') {
      // Seven characters: backslash, U, plus and four digits. `i` moves by six, or less where the
      // contents end early, and the loop adds the last step.
      plain += t.substr(i, 7);  // the letter's code, read with the others
      i += std::min<size_t>(6, t.size() - 1 - i);
      continue;
    }
    if ((k == 'M' || k == 'm') && i + 2 < t.size() && t[i + 2] == '+') {
      plain += t.substr(i, 8);  // a multibyte letter's code, likewise
      i += std::min<size_t>(7, t.size() - 1 - i);
      continue;
    }
    ++i;
    switch (k) {
      case 'P': case 'n': push(Item::kParagraph); break;
      case 'N': push(Item::kColumn); break;
      case '~': push(Item::kHardSpace); break;
      case '\\': case '{': case '}': plain += k; break;
      case 'L': flush(); s.underline = true; break;
      case 'l': flush(); s.underline = false; break;
      case 'O': flush(); s.overline = true; break;
      case 'o': flush(); s.overline = false; break;
      case 'K': flush(); s.strike = true; break;
      case 'k': flush(); s.strike = false; break;
      case 'C': {
        flush();
        const std::string v = Value(t, &i, true);
        const int n = std::atoi(v.c_str());
        if (n >= 1 && n <= 255) s.colour = n;
        else if (n == 0 || n == 256) s.colour = -1;  // by block, by layer: the entity's
        break;
      }
      case 'c': flush(); Value(t, &i, true); break;  // a true colour: the pen keeps its index
      // A relative height builds on the current one, so two "\H2x;" in the same scope make the
      // text four times as high.
      case 'H': flush(); s.height = Scaled(Value(t, &i, true), s.height); break;
      case 'W': flush(); s.width_factor = Scaled(Value(t, &i, true), s.width_factor); break;
      case 'T': flush(); s.tracking = Scaled(Value(t, &i, true), s.tracking); break;
      case 'Q': {
        flush();
        const double a = std::atof(Value(t, &i, true).c_str());
        // Degrees become radians here, 15 giving about 0.262. The limit of 85 keeps the slant away
        // from 90 degrees, where its tangent has no finite value.
        if (std::isfinite(a)) s.oblique = std::clamp(a, -85.0, 85.0) * kPi / 180;
        break;
      }
      case 'A': flush(); Value(t, &i, true); break;  // vertical alignment in the line
      case 'f': case 'F': {
        // A font switch: the name up to its first '|' (the bold, italic, page and pitch flags
        // after it are the face's).
        flush();
        const std::string v = Value(t, &i, false);
        s.font = v.substr(0, v.find('|'));
        s.font_file = k == 'F';
        break;
      }
      case 'p': flush(); Value(t, &i, false); break;
      case 'S': {
        flush();
        // The two parts, split at the first unescaped '/', '#' or '^'; a backslash makes the
        // next character plain.
        std::string upper, lower;
        bool split = false;
        // "\S1/2;" gives upper 1 and lower 2, while "\S1\/2/3;" gives 1/2 and 3. With no separator
        // everything lands in the upper part.
        for (++i; i < t.size() && t[i] != ';'; ++i) {
          char e = t[i];
          if (e == '\\' && i + 1 < t.size()) {
            e = t[++i];
            if (e == '~') e = ' ';
          } else if (!split && (e == '^' || e == '#' || e == '/')) {
            split = true;
            if (e == '^' && i + 1 < t.size() && t[i + 1] == ' ') ++i;
            continue;
          }
          (split ? lower : upper) += e;
        }
        Item it;
        it.kind = Item::kStack;
        it.style = s;
        if (!upper.empty()) it.upper = f.codes(upper, s.font, s.font_file);
        if (!lower.empty()) it.lower = f.codes(lower, s.font, s.font_file);
        // LayoutMText sizes the drawn parts with the same 0.7; if the two differ, the width
        // reserved here no longer matches what is drawn.
        const double part = s.height * 0.7;
        it.width = std::max(CodesAdvance(f, it.upper, s, part), CodesAdvance(f, it.lower, s, part));
        items.push_back(std::move(it));
        break;
      }
      default:
        break;  // an unknown code: its letter goes
    }
  }
  flush();
  return items;
}

struct Line {
  std::vector<const Item*> items;
  double width = 0, height = 0;
  int column = 0;
};

}  // namespace

std::vector<MTextRun> LayoutMText(std::string_view text, const MTextFrame& frame, const MTextFonts& f) {
  std::vector<MTextRun> runs;
  if (!f.advance || !f.codes || !(frame.height > 0) || !std::isfinite(frame.height)) return runs;
  const std::vector<Item> items = Parse(text, frame.height, f);
  const bool columns = frame.column_type != 0 && frame.column_width > 0 && std::isfinite(frame.column_width);
  const double wrap = columns ? frame.column_width : (frame.width > 0 && std::isfinite(frame.width) ? frame.width : 0);
  const double gutter = columns && std::isfinite(frame.gutter) ? std::max(0.0, frame.gutter) : 0;
  const double factor = frame.spacing_factor > 0 && std::isfinite(frame.spacing_factor) ? frame.spacing_factor : 1;

  // Lines: a paragraph's words go on a line while they fit the reference width; a word alone
  // on its line stays there however long.
  std::vector<Line> lines(1);
  int column = 0;
  auto new_line = [&] {
    lines.emplace_back();
    lines.back().column = column;
  };
  for (size_t i = 0; i < items.size();) {
    const Item& it = items[i];
    if (it.kind == Item::kParagraph || it.kind == Item::kColumn) {
      // Counted even when the frame has no columns: the text after it still moves one column
      // across, with a gutter of 0.
      if (it.kind == Item::kColumn) ++column;
      new_line();
      ++i;
      continue;
    }
    if (it.kind == Item::kSpace) {
      lines.back().items.push_back(&it);
      lines.back().width += it.width;
      ++i;
      continue;
    }
    // A word runs to the next plain space or break, hard spaces and stacks included. The kinds
    // left at this point all belong to words, so `end` moves at least one item and the loop can't
    // stall.
    size_t end = i;
    double word = 0;
    while (end < items.size() && (items[end].kind == Item::kLetter || items[end].kind == Item::kHardSpace ||
                                  items[end].kind == Item::kStack))
      word += items[end++].width;
    Line& line = lines.back();
    // With a wrap of 10, a line "aaaa " of width 5 and a word of 6 make 11: the space goes, the
    // width falls to 4 and the word starts a new line. A line of nothing but spaces is emptied and
    // takes the word itself.
    if (wrap > 0 && line.width + word > wrap && !line.items.empty()) {
      // The spaces before the break hang past the line's end.
      while (!line.items.empty() && line.items.back()->kind == Item::kSpace) {
        line.width -= line.items.back()->width;
        line.items.pop_back();
      }
      if (!line.items.empty()) new_line();
    }
    // lines.back() is asked for again because new_line may have moved the vector's storage,
    // leaving `line` dangling.
    for (size_t k = i; k < end; ++k) {
      lines.back().items.push_back(&items[k]);
      lines.back().width += items[k].width;
    }
    i = end;
  }
  for (Line& l : lines) {
    while (!l.items.empty() && l.items.back()->kind == Item::kSpace) {
      l.width -= l.items.back()->width;
      l.items.pop_back();
    }
    // Never below the frame's height, so an empty line keeps its place and small letters don't
    // pull lines together.
    l.height = frame.height;
    for (const Item* it : l.items) l.height = std::max(l.height, it->style.height);
  }

  const double exact = kLineSpacing * factor * frame.height;
  auto spacing = [&](const Line& above, const Line& below) {
    if (frame.spacing_style == 2) return exact;
    (void)above;
    // At height 3 and factor 1 `exact` is 5; a line below holding letters of height 6 asks for 10
    // and gets it.
    return std::max(exact, kLineSpacing * factor * below.height);
  };
  std::vector<double> baseline(lines.size());
  double depth = 0, box_depth = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 || lines[i].column != lines[i - 1].column) {
      depth = lines[i].height;
    } else {
      depth += spacing(lines[i - 1], lines[i]);
      // Dynamic columns flow on at their height.
      if (columns && frame.column_type == 2 && frame.column_height > 0 && depth > frame.column_height) {
        // Every later line moves too, so the next ones stay in this line's column and later column
        // breaks still lead one further. With height 3, spacing 5 and a column height of 12 the
        // depths run 3, 8, then 13, which becomes 3 in a new column.
        for (size_t k = i; k < lines.size(); ++k) ++lines[k].column;
        depth = lines[i].height;
      }
    }
    baseline[i] = -depth;
    box_depth = std::max(box_depth, depth);
  }
  int column_count = 1;
  double widest = 0;
  for (const Line& l : lines) column_count = std::max(column_count, l.column + 1), widest = std::max(widest, l.width);
  const double column_width = wrap > 0 ? wrap : widest;
  const double box_width = column_width * column_count + gutter * (column_count - 1);

  // Points count along rows from the top left: 6 gives across 2 and down 1, the right end of the
  // middle row. Values outside 1 to 9 take the nearest one.
  const int across = (std::clamp(frame.attachment, 1, 9) - 1) % 3, down = (std::clamp(frame.attachment, 1, 9) - 1) / 3;
  const double left = across == 0 ? 0 : across == 1 ? -box_width / 2 : -box_width;
  // A bottom attachment lifts by the whole depth, which puts the deepest baseline at 0.
  const double lift = down == 0 ? 0 : down == 1 ? box_depth / 2 : box_depth;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    // Each line takes its place in its column as the attachment aligns it.
    double x = left + l.column * (column_width + gutter) +
               (across == 0 ? 0 : across == 1 ? (column_width - l.width) / 2 : column_width - l.width);
    const double y = baseline[i] + lift;
    MTextRun* run = nullptr;
    for (const Item* it : l.items) {
      if (it->kind == Item::kStack) {
        const double part = it->style.height * 0.7;
        for (int half = 0; half < 2; ++half) {
          MTextRun r;
          r.codes = half == 0 ? it->upper : it->lower;
          r.x = x;
          // For text of height 10 a part is 7: the upper one starts 3 above the baseline and ends
          // level with the text, the lower one starts 2.1 below.
          r.y = half == 0 ? y + it->style.height - part : y - part * 0.3;
          r.height = part;
          r.width_factor = it->style.width_factor;
          r.colour = it->style.colour;
          r.font = it->style.font, r.font_file = it->style.font_file;
          r.width = CodesAdvance(f, r.codes, it->style, part);
          runs.push_back(std::move(r));
        }
        // Letters after a stack need a run of their own, and the pushes above may have moved the
        // storage `run` pointed into.
        run = nullptr;
        x += it->width;
        continue;
      }
      const Style& s = it->style;
      if (!run || run->height != s.height || run->width_factor != s.width_factor || run->oblique != s.oblique ||
          run->tracking != s.tracking || run->colour != s.colour || run->underline != s.underline ||
          run->overline != s.overline || run->strike != s.strike || run->font != s.font ||
          run->font_file != s.font_file) {
        MTextRun r;
        r.x = x;
        r.y = y;
        r.height = s.height, r.width_factor = s.width_factor, r.oblique = s.oblique, r.tracking = s.tracking;
        r.colour = s.colour, r.underline = s.underline, r.overline = s.overline, r.strike = s.strike;
        r.font = s.font, r.font_file = s.font_file;
        runs.push_back(std::move(r));
        run = &runs.back();
      }
      run->codes.push_back(it->code);
      run->width += it->width;
      x += it->width;
    }
  }
  return runs;
}

}  // namespace platform::dwgkit::kittext
