/*
 * Converts between distances in UORs and the text a user reads or types, using the units, origin
 * and readout settings in a WorkingUnits record. Parsing splits a text into coordinates, then into
 * master, sub and positional fields, and each field may hold a fraction. Formatting goes by the
 * file kind: DGN distances are split up here, V8 distances go to V8File, and DWG values are
 * printed as they are. The accuracy functions read or change the packed codes that later
 * formatting obeys. Parsing a point adds the global origin and formatting one subtracts it, so the
 * two must stay opposite.
 */
#include "engine/core/working_units.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/file_kind.h"
#include "engine/core/message_format.h"
#include "engine/core/text_util.h"
#include "engine/formats/v8_file.h"

namespace krt {
namespace {

// Longer input is cut, not refused: a field to 19 characters, and within a fraction the whole part
// to 15 and the numerator to 7.
constexpr size_t kFieldChars = 19;
constexpr size_t kWholeChars = 15;
constexpr size_t kNumeratorChars = 7;
// Readings of a division that land a hair below a whole number are that number.
constexpr double kWholeSlack = 1e-9;

// The standard text-to-double conversion of as much as reads as a number; 0 otherwise.
double ReadNumber(std::string_view text) {
  // strtod needs a terminated string, which a string_view does not promise, hence the copy.
  std::string s(text);
  double v = std::strtod(s.c_str(), nullptr);
  // strtod also accepts "inf" and "nan" and overflows on input like 1e999; these become 0 so that
  // they do not spread through the sums.
  return std::isfinite(v) ? v : 0.0;
}

// Runs of blanks count as one separator and no empty word is produced, so a blank text gives an
// empty list.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Decimals of a stored low byte read without the fraction flag.
int DecimalsOfCode(int low) {
  // Only the low four bits decide. Values without a case, 0 and 5 among them, read as four
  // decimals.
  switch (low & 0x0F) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 6: return 5;
    case 7: return 6;
    default: return 4;
  }
}

// Indexed by the number of decimals, the inverse of DecimalsOfCode: four decimals are stored as 0,
// which its default case reads back as 4.
constexpr int kDecimalCodes[7] = {1, 2, 3, 4, 0, 6, 7};
// Runs parallel to kDenominators, both indexed by accuracy minus 7: accuracy 9 is stored as 24 and
// shown in eighths.
constexpr int kFractionCodes[6] = {0, 8, 24, 56, 120, 248};
constexpr int kDenominators[6] = {2, 4, 8, 16, 32, 64};

// Gives 0 to 6 for that many decimals and 7 to 12 for halves down to 64ths. A flagged low byte
// that matches no fraction code is read as decimals.
int ReadAccuracy(uint16_t readout) {
  int low = readout & 0xFF;
  if (readout & kReadoutFractionFlag)
    for (int i = 0; i < 6; ++i)
      if (kFractionCodes[i] == low) return 7 + i;
  return DecimalsOfCode(low);
}

std::string FormatWithAccuracy(int accuracy, double value) {
  // A value past every whole number (a hostile header's units) has no fraction to show.
  if (accuracy <= 6 || !std::isfinite(value)) return FormatFixedPoint(value, accuracy <= 6 ? accuracy : 0);
  // Accuracy 9 shows 2.375 as "2 3/8". The numerator is cut down, not rounded, and the fraction is
  // not reduced: 2.49 also gives "2 3/8", and 2.5 gives "2 4/8".
  int den = kDenominators[accuracy - 7];
  double whole = std::floor(value);
  double num = std::floor((value - whole) * den + kWholeSlack);
  if (num >= den) {  // the slack carried a whole unit over
    whole += 1;
    num = 0;
  }
  return FormatString("%s %d/%d", FormatFixedPoint(whole, 0).c_str(), static_cast<int>(num), den);
}

// Division can leave 2.9999999999 where 3 is meant; the slack keeps such a value from losing a
// whole unit.
double Floor(double v) { return std::floor(v + kWholeSlack); }

std::string FormatDgnDistance(const WorkingUnits& u, double uors, int form) {
  double per_mu = u.SubUnitsPerMaster * u.UorsPerSubUnit;
  // Written as negated comparisons so that NaN units are refused along with zero and negative
  // ones.
  if (!(per_mu > 0) || !(u.UorsPerSubUnit > 0) || !std::isfinite(uors)) return "";
  int form_bits = (u.CoordinateReadout >> kReadoutFormShift) & 3;
  if (form_bits == 3) return "";
  int accuracy = ReadAccuracy(u.CoordinateReadout);
  double v = std::fabs(uors);
  // With 10 subunits per master unit and 100 UORs per subunit, 2345 splits into 2 master units
  // with 345 left, then 3 subunits and 45 UORs, shown as "2:3:45" in the colon form.
  double mu = Floor(v / per_mu);
  // The slack in Floor may round mu up past the true quotient, leaving a tiny negative rest; it is
  // clamped so that no negative part is printed.
  double rest = std::fmax(0.0, v - mu * per_mu);
  double su_real = rest / u.UorsPerSubUnit;
  double su = Floor(su_real);
  double pu = std::fmax(0.0, Floor(rest - su * u.UorsPerSubUnit));
  std::string MU = FormatFixedPoint(mu, 0), SU = FormatFixedPoint(su, 0),
              PU = FormatFixedPoint(pu, 0);
  const std::string& mu_name = u.MasterUnitName;
  const std::string& su_name = u.SubUnitName;
  std::string text;
  if (form == kDistanceArea) {
    text = FormatString("%s Sq %s", FormatFixedPoint4(v / per_mu).c_str(), mu_name.c_str());
  } else if (form == kDistanceLabelled || form == kDistanceColon) {
    bool labelled = form == kDistanceLabelled;
    if (form_bits == kReadoutMuSuPu)
      text = labelled ? MU + mu_name + " " + SU + ":" + PU + su_name : MU + ":" + SU + ":" + PU;
    else if (form_bits == kReadoutMuOnly)
      text = FormatWithAccuracy(accuracy, v / per_mu) + (labelled ? mu_name : "");
    else
      text = labelled ? FormatString("%s%s %s%s", MU.c_str(), mu_name.c_str(),
                                     FormatWithAccuracy(accuracy, su_real).c_str(), su_name.c_str())
                      : FormatString("%s:%s", MU.c_str(), FormatWithAccuracy(accuracy, su_real).c_str());
  } else {
    return "";
  }
  // The parts were taken from the absolute value, so the sign is put once in front of the whole
  // text.
  return uors < 0 ? "-" + text : text;
}

}  // namespace

// "1 3/4" gives 1.75, "3/4" gives 0.75 and "1.5" is read directly. A zero or missing denominator
// drops the fraction and leaves the whole part, so "2 1/0" gives 2.
double ParseFractionText(std::string_view field) {
  field = field.substr(0, kFieldChars);
  size_t slash = field.find('/');
  if (slash == std::string_view::npos) return ReadNumber(field);
  std::vector<std::string> after = Words(field.substr(slash + 1));
  double den = after.empty() ? 0.0 : ReadNumber(after[0]);
  std::vector<std::string> before = Words(field.substr(0, slash));
  double whole = 0, num = 0;
  if (before.size() >= 2) {
    whole = ReadNumber(std::string_view(before[0]).substr(0, kWholeChars));
    num = ReadNumber(std::string_view(before[1]).substr(0, kNumeratorChars));
  } else if (before.size() == 1) {
    num = ReadNumber(std::string_view(before[0]).substr(0, kNumeratorChars));
  }
  return den != 0 ? whole + num / den : whole;
}

// With 10 and 100 as the units, "2:3:45" gives 2 * 10 * 100 + 3 * 100 + 45 = 2345. Fields left out
// count as 0, so "2" alone is two master units.
double ParseWorkingUnitsWith(double sub_per_master, double uors_per_sub, std::string_view text) {
  if (text.empty()) return 0;
  std::vector<std::string> fields;
  int n = SplitString(text, fields, ":", 3);
  if (n < 0) return 0;
  double mu = n > 0 ? ParseFractionText(fields[0]) : 0;
  double su = n > 1 ? ParseFractionText(fields[1]) : 0;
  double pu = n > 2 ? ParseFractionText(fields[2]) : 0;
  return mu * sub_per_master * uors_per_sub + su * uors_per_sub + pu;
}

double ParseWorkingUnits(const WorkingUnits& units, std::string_view text) {
  return ParseWorkingUnitsWith(units.SubUnitsPerMaster, units.UorsPerSubUnit, text);
}

Point3d ParsePointText(const WorkingUnits& units, std::string_view text) {
  Point3d p;
  if (text.empty()) return p;
  std::vector<std::string> fields;
  int n = SplitString(text, fields, ",", 3);
  if (n < 0) return p;
  const double origin[3] = {units.GlobalOrigin.x, units.GlobalOrigin.y, units.GlobalOrigin.z};
  double* out[3] = {&p.x, &p.y, &p.z};
  // Only the coordinates given are written; the others keep the default of p, without the origin
  // added. origin and out have three entries, so the split limit above must not exceed 3.
  for (int i = 0; i < n; ++i) *out[i] = ParseWorkingUnits(units, fields[i]) + origin[i];
  return p;
}

std::string FormatFixedPoint(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  bool negative = value < 0;
  double scale = std::pow(10.0, decimals);
  // Rounds the magnitude half up. The small addend lifts values stored just below a half: 1.005
  // with two decimals gives 101 units and prints "1.01".
  double scaled = std::floor((std::fabs(value) + 1e-13) * scale + 0.5);
  if (!std::isfinite(scaled) || scaled >= 9e15)  // past exact integers: the library's rounding
    return FormatString("%.*f", decimals, value);
  auto units = static_cast<unsigned long long>(scaled);
  auto den = static_cast<unsigned long long>(scale);
  std::string text = negative ? "-" : "";
  text += std::to_string(units / den);
  if (decimals > 0) {
    // The remainder loses its leading zeros: 2.05 with two decimals is 205 units, whose remainder
    // 5 must be padded to "05".
    std::string frac = std::to_string(units % den);
    text += "." + std::string(static_cast<size_t>(decimals) - frac.size(), '0') + frac;
  }
  return text;
}

// form has no effect on a DWG distance, and an unknown file kind gives an empty text.
std::string FormatDistance(const WorkingUnits& units, double uors, int form) {
  switch (units.FileKind) {
    case kKindDgn2d:
    case kKindDgn3d:
      return FormatDgnDistance(units, uors, form);
    case kKindDwg:
      return FormatFixedPoint4(uors);
    case kKindV8_2d:
    case kKindV8_3d: {
      std::string text;
      V8File::FormatDistance(units, uors, &text, form);
      return text;
    }
    default:
      return "";
  }
}

std::string FormatPointInWorkingUnits(const WorkingUnits& units, const Point3d& point, int form) {
  std::string text = FormatDistance(units, point.x - units.GlobalOrigin.x, form) + "," +
                     FormatDistance(units, point.y - units.GlobalOrigin.y, form);
  // Only kKindDgn2d leaves z out; kKindV8_2d still gets three coordinates.
  if (units.FileKind != kKindDgn2d)
    text += "," + FormatDistance(units, point.z - units.GlobalOrigin.z, form);
  return text;
}

// With kReadAccuracy it reports the stored accuracy and formats value by it, changing nothing.
// Otherwise code is the accuracy to store, and accuracy, value and text are ignored.
int ApplyCoordinateAccuracy(WorkingUnits& units, int* accuracy, double value, std::string* text,
                            int code) {
  if (code == kReadAccuracy) {
    int a = ReadAccuracy(units.CoordinateReadout);
    if (accuracy) *accuracy = a;
    if (text) *text = FormatWithAccuracy(a, value);
    return a;
  }
  if (code < 0 || code > 12) return kAccuracyCodeRefused;
  // The old fraction flag must go, or a decimal code could be read as a fraction; the other high
  // bits are kept.
  uint16_t high = units.CoordinateReadout & 0xFF00 & ~kReadoutFractionFlag;
  if (code <= 6) {
    units.CoordinateReadout = static_cast<uint16_t>(high | kDecimalCodes[code]);
  } else {
    units.CoordinateReadout =
        static_cast<uint16_t>(high | kReadoutFractionFlag | kFractionCodes[code - 7]);
  }
  return code;
}

int ApplyAngleAccuracy(WorkingUnits& units, int* decimals, double value, std::string* text,
                       int code) {
  if (code == kReadAccuracy) {
    int d = 4;
    switch (units.AngleAccuracy) {
      case 2: d = 0; break;
      case 3: d = 1; break;
      case 4: d = 2; break;
      case 5: d = 3; break;
      case 1: d = 4; break;
      default: break;
    }
    if (decimals) *decimals = d;
    if (text) *text = FormatString("%.*lf", d, value);
    return d;
  }
  // Indexed by decimals, the inverse of the switch above. A code outside 0 to 4 is not refused but
  // stored as 4, which reads back as two decimals.
  static constexpr int kStored[5] = {2, 3, 4, 5, 1};
  units.AngleAccuracy = code >= 0 && code <= 4 ? kStored[code] : 4;
  return 0;
}

WorkingUnitInfo GetWorkingUnitInfo(const WorkingUnits& units) {
  // Converting a double outside the range of long is undefined, so the value is clamped first.
  // 9e18 lies just below the largest 64-bit long, and non-finite values give 0.
  auto whole = [](double v) -> long {
    if (!std::isfinite(v)) return 0;
    return static_cast<long>(std::fmax(static_cast<double>(LONG_MIN), std::fmin(v, 9e18)));
  };
  // The same clamp for an unsigned 64-bit value: negative areas become 0, and 1.8e19 stays below
  // 2^64.
  double area = std::isfinite(units.WorkArea) ? std::fmax(0.0, std::fmin(units.WorkArea, 1.8e19)) : 0;
  return {units.MasterUnitName, units.SubUnitName,
          FormatString("%ld", whole(units.SubUnitsPerMaster)),
          FormatString("%ld", whole(units.UorsPerSubUnit)),
          FormatString("%lu", static_cast<unsigned long>(area))};
}

// Reads from the right. A character that is no hex digit counts as 0 but keeps its place, so "1G2"
// gives 0x102 and "0x1F" gives 31. Beyond eight characters weight has wrapped to 0, so only the
// last eight count.
uint32_t ParseHexNumber(std::string_view text) {
  uint32_t value = 0, weight = 1;
  for (size_t i = text.size(); i-- > 0; weight *= 16) {
    char c = text[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    value += digit * weight;
  }
  return value;
}

}  // namespace krt
