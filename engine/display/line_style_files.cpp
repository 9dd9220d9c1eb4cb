// The ".ls" definition files of user-defined line styles: where they are looked for, and how
// their lines become a definition.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>

#include "engine/core/directories.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/system_layer.h"
#include "engine/core/text_util.h"
#include "engine/core/working_units.h"
#include "engine/display/display_codes.h"
#include "engine/display/line_style_manager.h"
#include "platform/system/files.h"

namespace krt {
namespace {

// A file line is read in pieces of this many characters at most, each parsed as a line.
constexpr int kPieceChars = 174;
// Lines of a definition held in memory are cut after this many characters.
constexpr size_t kMemoryLineChars = 511;
// Numbers after the four common integers are read from this many characters at most.
constexpr size_t kNumberChars = 15;
constexpr char kExtension[] = ".ls";

// A style name is a file name only when it cannot leave the directory it is looked for in, nor
// name a device or a stream: no separator, drive colon, parent step or control character.
bool NamesFileSafely(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F;
  });
}

// The caller's spelling first, then the one on disk that differs only in case: style names come
// from design files, which may store them in another case than the disk.
TextFile* OpenSpelled(int instance, const std::string& path) {
  if (TextFile* f = OpenTextFile(instance, path.c_str(), "r")) return f;
  std::string disk = platform::FindPathIgnoringCase(path);
  return disk.empty() || disk == path ? nullptr : OpenTextFile(instance, disk.c_str(), "r");
}

bool IsSeparator(char c) { return IsBlank(c); }

// The blank-separated tokens of a line, read in order; a missing token is empty.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : rest_(line) {}
  std::string_view Next() {
    SkipBlanks();
    size_t n = 0;
    while (n < rest_.size() && !IsSeparator(rest_[n])) ++n;
    std::string_view token = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return token;
  }
  // The rest of the line up to the next double quote, double quotes before it skipped.
  std::string_view Quoted() {
    SkipBlanks();
    while (!rest_.empty() && rest_.front() == '"') rest_.remove_prefix(1);
    return rest_.substr(0, rest_.find('"'));
  }

 private:
  void SkipBlanks() {
    while (!rest_.empty() && IsSeparator(rest_.front())) rest_.remove_prefix(1);
  }
  std::string_view rest_;
};

std::string_view WithoutPlus(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  return token;
}

// The readable decimal prefix, else 0; values past an int are held to it.
int32_t Integer(std::string_view token) {
  token = WithoutPlus(token);
  long long value = 0;
  std::from_chars(token.data(), token.data() + token.size(), value);
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The readable decimal prefix, else 0; a value no double holds counts 0.
double Decimal(std::string_view token) {
  token = WithoutPlus(token);
  double value = 0;
  std::from_chars(token.data(), token.data() + token.size(), value, std::chars_format::general);
  return std::isfinite(value) ? value : 0;
}

std::string_view Cut(std::string_view token) { return token.substr(0, kNumberChars); }

// The text token of a text component: its first and last characters (the quotes) dropped.
std::string TextToken(std::string_view token) {
  if (token.size() < 2) return "";
  return std::string(token.substr(1, std::min(token.size() - 2, size_t{kMaxComponentTextChars})));
}

}  // namespace

TextFile* LineStyleManager::OpenStyleFile(std::string_view name) const {
  // The Part's own stripping of '<' and '>' is no guard: a name from a design file or a URL
  // key-in must never reach another directory.
  if (!NamesFileSafely(name)) return nullptr;
  std::string file = std::string(name) + kExtension;
  std::string directory = Engine().display.line_style_path;
  if (directory.empty()) directory = GetFontDirectory();
  if (TextFile* f = OpenSpelled(instance_, directory + file)) return f;
  const InstanceRecord* r = GetInstanceRecord(instance_);
  if (!r) return nullptr;
  return OpenSpelled(instance_, GetDirectoryPart(r->MasterFileName) + file);
}

// Distances are kept in master units of the design file: "1:5" is one master and five sub units.
double LineStyleManager::Distance(std::string_view token) const {
  double sub_per_master = 1, uors_per_sub = 1;
  if (const InstanceRecord* r = GetInstanceRecord(instance_); r && r->Settings) {
    if (r->Settings->SubUnitsPerMaster > 0) sub_per_master = r->Settings->SubUnitsPerMaster;
    if (r->Settings->UorsPerSubUnit > 0) uors_per_sub = r->Settings->UorsPerSubUnit;
  }
  double uors = ParseWorkingUnitsWith(sub_per_master, uors_per_sub, Cut(token));
  double master = uors / (sub_per_master * uors_per_sub);
  return std::isfinite(master) ? master : 0;
}

void LineStyleManager::AddComponent(LineStyleComponent component) {
  component.Flags = static_cast<uint16_t>(component.Flags | parse_.pending);
  parse_.pending = 0;
  parse_.definition->Components.push_back(std::move(component));
}

void LineStyleManager::ParseDefinitionLine(std::string_view line) {
  Tokens t(line);
  std::string_view first = t.Next();
  // A line of blanks only (a definition in memory is not trimmed) says nothing.
  if (first.empty()) return;
  const int kind = Integer(first);
  switch (kind) {
    case ls_kind::kHeader: {
      if (!selected_) return;
      // A second header replaces the definition, components and all.
      selected_->Definition = std::make_unique<LineStyleDefinition>();
      parse_.definition = selected_->Definition.get();
      parse_.definition->Name = std::string(t.Quoted().substr(0, kMaxDefinitionNameChars));
      return;
    }
    case ls_kind::kEndNext: parse_.pending = kEndComponent; return;
    case ls_kind::kOnceNext: parse_.pending = kOnceComponent; return;
    case ls_kind::kRepeatLength:
      if (parse_.definition) parse_.definition->RepeatLength = Distance(t.Next());
      return;
    case ls_kind::kPattern: case ls_kind::kShape: case ls_kind::kEllipse: case ls_kind::kArc:
    case ls_kind::kText: case ls_kind::kCountedText:
      break;
    default: return;
  }
  if (!parse_.definition) return;
  LineStyleComponent c;
  c.Flags = static_cast<uint16_t>(kind == ls_kind::kCountedText ? ls_kind::kText : kind);
  c.Style = Integer(t.Next());
  c.Second = Integer(t.Next());
  c.Colour = Integer(t.Next());
  c.Weight = Integer(t.Next());
  auto integer = [&t] { return Integer(Cut(t.Next())); };
  auto decimal = [&t] { return Decimal(Cut(t.Next())); };
  auto distance = [&t, this] { return Distance(t.Next()); };
  switch (kind) {
    case ls_kind::kShape:
    case ls_kind::kPattern: {
      if (kind == ls_kind::kShape) c.Fill = integer();
      int n = std::clamp(integer(), 0, kMaxComponentVertices);
      for (int k = 0; k < n; ++k) {
        double x = distance();
        c.Vertices.push_back({x, distance()});
        c.SmallestX = k == 0 ? x : std::min(c.SmallestX, x);
      }
      break;
    }
    case ls_kind::kEllipse:
    case ls_kind::kArc:
      if (kind == ls_kind::kEllipse) {
        c.Fill = integer();
      } else {
        c.StartAngle = decimal();
        c.SweepAngle = decimal();
      }
      c.PrimaryRadius = distance();
      c.SecondaryRadius = distance();
      c.Rotation = decimal();
      c.XOffset = distance();
      c.YOffset = distance();
      break;
    default:  // texts
      c.XOffset = distance();
      c.YOffset = distance();
      c.Third = decimal();
      c.CharWidth = distance();
      c.CharHeight = distance();
      c.Font = integer();
      c.Justification = integer();
      if (kind == ls_kind::kCountedText) {
        c.CountLimit = integer();
        c.SpacingFraction = decimal();
      }
      c.Text = TextToken(t.Next());
      break;
  }
  AddComponent(std::move(c));
}

int LineStyleManager::ReadDefinitionFile(std::string_view style_name) {
  if (!selected_) return kDefinitionNotRead;
  std::string name(style_name);
  std::erase_if(name, [](char c) { return c == '<' || c == '>'; });
  TextFile* file = OpenStyleFile(name);
  if (!file) return kDefinitionNotRead;
  StartReading();
  char piece[kPieceChars + 1];
  while (ReadTextLine(piece, sizeof piece, file)) {
    // Only a line end is dropped: a piece cut from a longer line keeps its last character.
    std::string line(piece);
    StripLineEnd(line);
    TrimBlanks(line);
    if (line.empty() || line[0] == '!') continue;
    ParseDefinitionLine(line);
  }
  CloseTextFile(file);
  return 0;
}

int LineStyleManager::ParseDefinitionText(const char* text, int length) {
  StartReading();
  if (!text) return 0;
  std::string line;
  auto parse = [&] {
    if (line.size() > 2) ParseDefinitionLine(line);
    line.clear();
  };
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      parse();
    } else if (line.size() < kMemoryLineChars) {
      line.push_back(c);
    }
  }
  parse();
  return 0;
}

}  // namespace krt
