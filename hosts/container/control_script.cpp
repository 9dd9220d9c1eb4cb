/*
 * Turns script text into ScriptLine records, and Variants back into the text krtview prints.
 * ParseScript cuts the text into lines; ParseLine reads the member name, an optional field and the
 * arguments, which ParseArgument sorts into quoted texts, arrays, numbers and the left-out mark.
 * The readers take the position by pointer and move it past what they have read, and the first
 * failure stops the whole script with its reason in why. FormatValue goes the other way, and
 * writes texts with escapes that ReadQuoted accepts.
 */
#include "hosts/container/control_script.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/automation/font_object.h"

namespace krtview {

namespace {

using platform::Variant;

// The carriage return counts as a blank, so files with CRLF line ends read like those with LF.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A quoted text at text[*pos] (the opening quote), C escapes resolved.
bool ReadQuoted(const std::string& text, size_t* pos, std::string* out, std::string* why) {
  size_t i = *pos + 1;
  out->clear();
  while (i < text.size() && text[i] != '"') {
    char c = text[i++];
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    // A backslash as the very last character leaves the loop and is reported as unterminated text
    // below.
    if (i >= text.size()) break;
    const char e = text[i++];
    switch (e) {
      case 'n': out->push_back('\n'); break;
      case 't': out->push_back('\t'); break;
      case 'r': out->push_back('\r'); break;
      // Only this one digit is taken: "\012" is a null character followed by "12", not an octal
      // code.
      case '0': out->push_back('\0'); break;
      case '\\': out->push_back('\\'); break;
      case '"': out->push_back('"'); break;
      case 'x': {
        int value = 0, digits = 0;
        // At most two digits are read, so "\x414" is "A" followed by "4".
        while (i < text.size() && digits < 2 && std::isxdigit(static_cast<unsigned char>(text[i]))) {
          const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
          // The digit is lower-cased by now, and in ASCII the digits come before the letters, so
          // one comparison tells them apart: "4b" gives 4 * 16 + 11 = 75.
          value = value * 16 + (h <= '9' ? h - '0' : h - 'a' + 10);
          ++digits;
        }
        if (digits == 0) {
          *why = "\\x without hex digits";
          return false;
        }
        out->push_back(static_cast<char>(value));
        break;
      }
      default: *why = std::string("unknown escape \\") + e; return false;
    }
  }
  if (i >= text.size()) {
    *why = "unterminated text";
    return false;
  }
  *pos = i + 1;
  return true;
}

// Tries a 32-bit integer first and falls back to a double, so "12" is an I4, while "1.5" and the
// too large "3000000000" become R8.
bool ParseNumber(const std::string& token, Variant* out) {
  if (token.empty()) return false;
  const char* begin = token.data();
  const char* end = begin + token.size();
  int32_t whole = 0;
  if (auto [p, ec] = std::from_chars(begin, end, whole); ec == std::errc() && p == end) {
    *out = Variant::I4(whole);
    return true;
  }
  // strtod sets errno on a range error but does not reset it, so an old value would refuse a good
  // number. "1e999" is refused through this check.
  errno = 0;
  char* stop = nullptr;
  const double d = std::strtod(token.c_str(), &stop);
  if (stop != token.c_str() + token.size() || errno != 0) return false;
  *out = Variant::R8(d);
  return true;
}

// Reads "[1,2]" or texts in the same form. expect_item says whether an item or a separator is due,
// which is how "[1 2]" is refused.
bool ParseArray(const std::string& text, size_t* pos, Variant* out, std::string* why) {
  size_t i = *pos + 1;
  std::vector<double> numbers;
  std::vector<std::string> texts;
  bool expect_item = true;
  for (;;) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) {
      *why = "unterminated array";
      return false;
    }
    // A closing bracket ends an array that is empty or has just had an item. After a comma it
    // falls through and fails as a bad element, so "[1,]" is an error.
    if (text[i] == ']' && (numbers.empty() && texts.empty() ? true : !expect_item)) {
      ++i;
      break;
    }
    if (!expect_item) {
      if (text[i] != ',') {
        *why = "expected , or ] in array";
        return false;
      }
      ++i;
      expect_item = true;
      continue;
    }
    if (text[i] == '"') {
      std::string s;
      if (!numbers.empty()) {
        *why = "an array holds numbers or texts, not both";
        return false;
      }
      if (!ReadQuoted(text, &i, &s, why)) return false;
      texts.push_back(std::move(s));
    } else {
      size_t j = i;
      while (j < text.size() && text[j] != ',' && text[j] != ']' && !IsBlank(text[j])) ++j;
      Variant n;
      if (!texts.empty() || !ParseNumber(text.substr(i, j - i), &n)) {
        *why = "bad array element " + text.substr(i, j - i);
        return false;
      }
      // Whole numbers are widened, so "[1,2]" becomes an array of doubles. ParseNumber yields only
      // R8 or I4, so the I4 is there whenever the R8 is not.
      numbers.push_back(n.r8() ? *n.r8() : *n.i4());
      i = j;
    }
    expect_item = false;
  }
  const bool strings = !texts.empty();
  const size_t count = strings ? texts.size() : numbers.size();
  // An array has one element type, which is why mixed items are refused above. An empty one is
  // created as R8.
  std::optional<platform::SafeArray> array =
      platform::SafeArray::Create1D(strings ? platform::VT_BSTR : platform::VT_R8, 0, static_cast<uint32_t>(count));
  if (!array) {
    *why = "array too large";
    return false;
  }
  for (size_t k = 0; k < count; ++k) {
    if (strings) array->PutStr(k, platform::Bstr::FromUtf8(texts[k]));
    else array->PutR8(k, numbers[k]);
  }
  *out = Variant::Array(std::move(*array));
  *pos = i;
  return true;
}

// One argument at text[*pos]; the position moves past it.
bool ParseArgument(const std::string& text, size_t* pos, Variant* out, std::string* why) {
  // The caller must have skipped blanks and made sure that a character is left at this position.
  const char c = text[*pos];
  if (c == '"') {
    std::string s;
    if (!ReadQuoted(text, pos, &s, why)) return false;
    *out = Variant::Str(s);
    return true;
  }
  if (c == '[') return ParseArray(text, pos, out, why);
  size_t end = *pos;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  const std::string token = text.substr(*pos, end - *pos);
  *pos = end;
  // Stands for an optional argument that is left out, so that later ones keep their place;
  // FormatValue prints the same mark.
  if (token == "~") {
    *out = Variant::Missing();
    return true;
  }
  if (ParseNumber(token, out)) return true;
  *why = "bad argument " + token;
  return false;
}

// "Font.Size = 12" gives the name Font, the field Size and one argument, as a put. "Item 1 = 5"
// gives the arguments 1 and 5, so the new value of a put comes last.
bool ParseLine(const std::string& text, ScriptLine* line, std::string* why) {
  size_t i = 0;
  auto skip = [&] { while (i < text.size() && IsBlank(text[i])) ++i; };
  skip();
  size_t name_end = i;
  while (name_end < text.size() && (std::isalnum(static_cast<unsigned char>(text[name_end])) || text[name_end] == '_'))
    ++name_end;
  line->name = text.substr(i, name_end - i);
  if (line->name.empty()) {
    *why = "expected a member name";
    return false;
  }
  i = name_end;
  if (i < text.size() && text[i] == '.') {
    size_t field_end = ++i;
    while (field_end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[field_end])) || text[field_end] == '_'))
      ++field_end;
    line->field = text.substr(i, field_end - i);
    if (line->field.empty()) {
      *why = "expected a field name after " + line->name + ".";
      return false;
    }
    i = field_end;
  }
  // Matched exactly and only without a field, so a control's member called "wait" cannot be
  // reached from a script.
  if (line->name == "wait" && line->field.empty()) {
    skip();
    size_t end = text.size();
    while (end > i && IsBlank(text[end - 1])) --end;
    const std::string ms = text.substr(i, end - i);
    int64_t value = 0;
    auto [p, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), value);
    if (ms.empty() || ec != std::errc() || p != ms.data() + ms.size() || value < 0) {
      *why = "wait needs milliseconds";
      return false;
    }
    line->kind = ScriptLine::Kind::kWait;
    line->wait_ms = value;
    return true;
  }
  bool put = false;
  for (;;) {
    // An item must be followed by a blank, which refuses two texts run together. The equals sign
    // may follow directly, as in "Zoom=7".
    if (i < text.size() && !IsBlank(text[i]) && text[i] != '=') {
      *why = "expected a blank after " + line->name;
      return false;
    }
    skip();
    if (i >= text.size()) break;
    if (text[i] == '=') {
      if (put) {
        *why = "a second =";
        return false;
      }
      put = true;
      ++i;
      skip();
      if (i >= text.size()) {
        *why = "= needs a value";
        return false;
      }
    }
    Variant v;
    if (!ParseArgument(text, &i, &v, why)) return false;
    line->args.push_back(std::move(v));
    if (put) {
      skip();
      if (i < text.size()) {
        *why = "nothing may follow the new value";
        return false;
      }
      break;
    }
  }
  line->kind = put ? ScriptLine::Kind::kPut : ScriptLine::Kind::kCall;
  // A field put has exactly one value and a field read none; RunFieldLine relies on this when it
  // takes the first argument.
  if (!line->field.empty() && line->args.size() != (put ? 1u : 0u)) {
    *why = "a field takes no arguments";
    return false;
  }
  return true;
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned, so that bytes of 0x80 and above pass through and UTF-8 text stays whole; as
  // signed values they would fall into the control character branch.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char hex[8];
          // Two digits are written even for small values, so a hex letter or digit that follows in
          // the text is not read as part of the escape.
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

std::string Shortest(double d) {
  char buffer[64];
  auto [p, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  return ec == std::errc() ? std::string(buffer, p) : "nan";
}

}  // namespace

bool ParseScript(const std::string& text, std::vector<ScriptLine>* lines, int* bad_line, std::string* why) {
  int number = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string raw = text.substr(start, end - start);
    start = end + 1;
    // Blank and comment lines are counted too, so the number reported matches the one an editor
    // shows.
    ++number;
    size_t first = raw.find_first_not_of(" \t\r");
    // A "#" starts a comment only as the first character of a line that is not blank; after a
    // member name it is read as an argument.
    if (first == std::string::npos || raw[first] == '#') {
      if (end == text.size()) break;
      continue;
    }
    ScriptLine line;
    line.number = number;
    if (!ParseLine(raw, &line, why)) {
      *bad_line = number;
      return false;
    }
    lines->push_back(std::move(line));
    if (end == text.size()) break;
  }
  return true;
}

std::string FormatValue(const Variant& v) {
  Variant value;
  // A reference to a single value is followed first. Arrays are left to array_target below,
  // whether by reference or not.
  if (v.is_byref() && !v.is_array()) {
    if (!platform::Dereference(v, &value)) return "(bad reference)";
  } else {
    value = v;
  }
  if (const platform::SafeArray* a = value.array_target()) {
    std::string out = "[";
    for (size_t k = 0; k < a->size(); ++k) {
      if (k) out += ",";
      if (auto d = a->GetR8(k)) out += Shortest(*d);
      else if (auto l = a->GetI4(k)) out += std::to_string(*l);
      else if (auto s = a->GetI2(k)) out += std::to_string(*s);
      else if (auto b = a->GetUI1(k)) out += std::to_string(*b);
      else if (const platform::Bstr* t = a->GetStr(k)) out += Quote(t->ToUtf8());
      else if (const Variant* e = a->GetVariant(k)) out += FormatValue(*e);
    }
    return out + "]";
  }
  if (auto x = value.i2()) return std::to_string(*x);
  if (auto x = value.i4()) return std::to_string(*x);
  if (auto x = value.r4()) return Shortest(*x);
  if (auto x = value.r8()) return Shortest(*x);
  if (auto x = value.boolean()) return *x ? "True" : "False";
  if (auto x = value.colour()) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", *x);
    return hex;
  }
  if (const platform::Bstr* s = value.str()) return Quote(s->ToUtf8());
  // Tested before the general object case, which would also match a font and hide its description.
  if (const auto* font = dynamic_cast<const platform::FontObject*>(value.object().get()))
    return "(font " + Quote(platform::FontToText(font->font())) + ")";
  if (value.object()) return "(object)";
  if (value.is_missing()) return "~";
  if (value.is_empty()) return "(nothing)";
  return "(type " + std::to_string(value.type()) + ")";
}

}  // namespace krtview
