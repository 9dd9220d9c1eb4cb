/*
 * Converts one automation value to the type a member declares. ChangeType settles variant targets
 * and objects first, then reduces the dereferenced source to a Scalar, a number or a text, and
 * builds the target from that, so sources and targets need no table of pairs. Text goes through a
 * prefix parser that reports how much it used: coercion demands the whole trimmed text, while
 * ParseLeadingDouble accepts whatever prefix forms a number. The functions share no state, and
 * failures come back as result codes.
 */
#include "platform/automation/coercion.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Longest decimal number at the start of text (after blanks). consumed = characters used.
double ParseNumberPrefix(std::string_view text, size_t* consumed) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // from_chars reads no sign of its own after ours and no hex without a request.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    *consumed = 0;
    return 0.0;
  }
  double value = 0.0;
  const char* begin = text.data() + i;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value,
                                         std::chars_format::general);
  // No digits followed, as in "abc" or a lone "-". Zero characters are reported as consumed, which
  // lets a caller tell this 0 from a parsed "0".
  if (end == begin) {
    *consumed = 0;
    return 0.0;
  }
  if (ec == std::errc::result_out_of_range) {
    // Too large stays too large; too small is zero.
    const std::string_view token(begin, static_cast<size_t>(end - begin));
    // On a range error from_chars leaves value unchanged, so the sign of the exponent decides:
    // "1e-400" becomes 0 and "1e400" becomes infinity.
    const size_t e = token.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < token.size() && token[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  *consumed = static_cast<size_t>(end - text.data());
  return negative ? -value : value;
}

// The whole text as a number, or nothing.
std::optional<double> ParseWholeNumber(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  // Empty or all-blank text is not a number here, so it ends as a type mismatch rather than 0.
  if (trimmed.empty()) return std::nullopt;
  size_t consumed = 0;
  const double value = ParseNumberPrefix(trimmed, &consumed);
  // Characters left over reject the text: "12abc" consumes 2 of 5 and fails, where
  // ParseLeadingDouble would return 12.
  if (consumed != trimmed.size()) return std::nullopt;
  return value;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string FormatDouble(double value) {
  char buffer[64];
  // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3. From 1e15
  // upward the general format switches to an exponent, giving "1e+15". The longest such output
  // fits the buffer easily, and no terminator is written, hence the end pointer below.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::general, 15);
  return std::string(buffer, result.ptr);
}

// A scalar source reduced to what every target reads: a number, or a text.
struct Scalar {
  // Selects the valid member: text when true, number when false.
  bool is_text = false;
  double number = 0.0;
  bool is_colour = false;  // colours are bit patterns: negative longs map onto them and back
  std::string text;
};

HResult ReadScalar(const Variant& value, Scalar* out) {
  // Tested ahead of the type switch so that an omitted argument gets its own code instead of a
  // plain type mismatch.
  if (value.is_missing()) return DISP_E_PARAMNOTFOUND;
  if (value.is_array()) return DISP_E_TYPEMISMATCH;
  switch (value.type()) {
    case VT_EMPTY: out->number = 0.0; return S_OK;
    case VT_I2: out->number = *value.i2(); return S_OK;
    case VT_I4: out->number = *value.i4(); return S_OK;
    case VT_R4: out->number = *value.r4(); return S_OK;
    case VT_R8: out->number = *value.r8(); return S_OK;
    // True is -1 in automation, so it reaches a numeric target as -1, not 1.
    case VT_BOOL: out->number = *value.boolean() ? VARIANT_TRUE : VARIANT_FALSE; return S_OK;
    case VT_COLOR:
      out->number = *value.colour();
      out->is_colour = true;
      return S_OK;
    case VT_BSTR:
      out->is_text = true;
      out->text = value.str()->ToUtf8();
      return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

HResult NumberOf(const Scalar& s, double* out) {
  if (!s.is_text) {
    *out = s.number;
    return S_OK;
  }
  const std::optional<double> parsed = ParseWholeNumber(s.text);
  if (!parsed) return DISP_E_TYPEMISMATCH;
  *out = *parsed;
  return S_OK;
}

HResult ToInteger(const Scalar& s, int64_t low, int64_t high, int64_t* out) {
  double number = 0.0;
  if (const HResult hr = NumberOf(s, &number); hr != S_OK) return hr;
  if (std::isnan(number)) return DISP_E_OVERFLOW;
  // Truncation comes before the range test, so 32767.9 fits a short as 32767 while 32768
  // overflows. Infinity fails the same test. Testing before the cast matters because converting an
  // out-of-range double to an integer is undefined. The limits passed in have at most 32 bits, so
  // they are exact as doubles.
  const double truncated = std::trunc(number);
  if (truncated < static_cast<double>(low) || truncated > static_cast<double>(high))
    return DISP_E_OVERFLOW;
  *out = static_cast<int64_t>(truncated);
  return S_OK;
}

}  // namespace

HResult ChangeType(const Variant& in, VarType target, Variant* out) {
  if (target == VT_VARIANT) {
    *out = in;
    return S_OK;
  }
  Variant value;
  // From here on the code reads value, not in, so a by-reference argument behaves like the value
  // it refers to.
  if (!Dereference(in, &value)) return DISP_E_TYPEMISMATCH;
  if (target == VT_DISPATCH || value.type() == VT_DISPATCH) {
    if (target != VT_DISPATCH || value.type() != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    *out = value;
    return S_OK;
  }
  Scalar s;
  if (const HResult hr = ReadScalar(value, &s); hr != S_OK) return hr;

  switch (target) {
    case VT_I2: {
      int64_t v = 0;
      if (const HResult hr = ToInteger(s, INT16_MIN, INT16_MAX, &v); hr != S_OK) return hr;
      *out = Variant::I2(static_cast<int16_t>(v));
      return S_OK;
    }
    case VT_I4: {
      int64_t v = 0;
      // A colour above the long range is a bit pattern (system colours have the top bit set).
      const int64_t high = s.is_colour ? UINT32_MAX : INT32_MAX;
      // Going through uint32_t keeps the bits of a colour: 0x8000000F is 2147483663 and comes out
      // as -2147483633. The same number from a source that is not a colour overflows.
      if (const HResult hr = ToInteger(s, INT32_MIN, high, &v); hr != S_OK) return hr;
      *out = Variant::I4(static_cast<int32_t>(static_cast<uint32_t>(v)));
      return S_OK;
    }
    case VT_COLOR: {
      int64_t v = 0;
      // Accepts both readings of a colour, signed and unsigned: -2147483633 and 2147483663 both
      // give 0x8000000F.
      if (const HResult hr = ToInteger(s, INT32_MIN, UINT32_MAX, &v); hr != S_OK) return hr;
      *out = Variant::Colour(static_cast<uint32_t>(v));
      return S_OK;
    }
    case VT_R4: {
      double v = 0.0;
      if (const HResult hr = NumberOf(s, &v); hr != S_OK) return hr;
      // 1e39 overflows, but an infinity or NaN already in the source passes through, since float
      // can represent both.
      if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      *out = Variant::R4(static_cast<float>(v));
      return S_OK;
    }
    case VT_R8: {
      double v = 0.0;
      if (const HResult hr = NumberOf(s, &v); hr != S_OK) return hr;
      *out = Variant::R8(v);
      return S_OK;
    }
    case VT_BOOL: {
      // The words are matched before the numeric reading, which would reject them. Blanks and case
      // are ignored, so " TRUE " works; other text must be a number, and "0" gives false.
      if (s.is_text && EqualsIgnoringCase(Trim(s.text), "true")) {
        *out = Variant::Bool(true);
        return S_OK;
      }
      if (s.is_text && EqualsIgnoringCase(Trim(s.text), "false")) {
        *out = Variant::Bool(false);
        return S_OK;
      }
      double v = 0.0;
      if (const HResult hr = NumberOf(s, &v); hr != S_OK) return hr;
      *out = Variant::Bool(v != 0.0);
      return S_OK;
    }
    case VT_BSTR: {
      // Text is copied from the source string itself, not rebuilt from the UTF-8 form. Empty and
      // boolean sources are picked out before the numeric branch, which would print them as "0"
      // and "-1".
      if (s.is_text) {
        *out = Variant::Str(*value.str());
      } else if (value.type() == VT_EMPTY) {
        *out = Variant::Str(Bstr());
      } else if (value.type() == VT_BOOL) {
        *out = Variant::Str(*value.boolean() ? "True" : "False");
      } else {
        *out = Variant::Str(FormatDouble(s.number));
      }
      return S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

double ParseLeadingDouble(std::string_view text) {
  size_t consumed = 0;
  return ParseNumberPrefix(text, &consumed);
}

int32_t ParseLeadingLong(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stops before long digit runs can overflow the 64-bit value. The bound is one above INT32_MAX
    // because "-2147483648" is a valid long. For "99999999999" the loop ends at 9999999999, which
    // the clamps below turn into INT32_MAX.
    if (value > int64_t{INT32_MAX} + 1) break;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace platform
