// Linear-unit texts and dimension length texts.
#include "engine/core/linear_units.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_format.h"
#include "engine/display/display_services.h"
#include "engine/tools/tool_engine.h"

namespace krt {
namespace {

constexpr char kInch = '"';
// Sits 5e-12 below one half, so a product such as 2.499999999996, which would be 2.5 but for the
// division by twelve, still rounds up to 3.
constexpr double kHalfUp = 0.499999999995;

// Rounds half up with the threshold that absorbs the noise of inches divided by twelve.
double RoundHalfUp(double x) {
  const double whole = std::floor(x);
  return x - whole >= kHalfUp ? whole + 1 : whole;
}

// Everything before the point goes, a sign included: Engineering puts the sign back itself and
// Decimal passes positive values only. A text without a point gives an empty one.
std::string FromPoint(const std::string& text) {
  const size_t dot = text.find('.');
  return dot == std::string::npos ? std::string() : text.substr(dot);
}

bool ZeroIn(int z, std::initializer_list<int> codes) {
  return std::find(codes.begin(), codes.end(), z) != codes.end();
}

std::string Scientific(double value, int p) {
  return FormatString("%0.*E", std::clamp(p, 0, 15), value);
}

std::string Decimal(const LinearUnitsSettings& s, double value) {
  const double a = std::fabs(value);
  // The test a > 0 keeps zero itself out of the exponent form.
  if (a > 1e15 || (a > 0 && a < 1e-15)) return Scientific(value, s.Precision);
  const int p = std::clamp(s.Precision, 0, a >= 1 ? 15 : 30);
  // Rounding through the printed text makes the zero test agree with the digits shown: -0.001 at
  // precision 2 prints as -0.00, so r is zero and the value becomes plain 0.
  const double r = std::atof(FormatString("%.*f", p, value).c_str());
  if (r == 0) value = 0;  // no "-0.00"
  const int z = s.ZeroSuppression;
  // Zero and negative values keep their zeros whatever the suppression code is.
  if (value <= 0 || z < 4) return FormatString("%0.*f", p, value);
  const bool no_whole = std::trunc(value) == 0;
  // For 0.5 at precision 2, codes 4 to 7 give .50, codes 8 to 11 give 0.5 and codes from 12 give
  // .5. The %g form below drops the trailing zeros of r, which is already rounded to the
  // precision.
  if (z <= 7) {
    const std::string text = FormatString("%.*f", p, value);
    return no_whole ? FromPoint(text) : text;
  }
  const std::string text = FormatString("%.*g", 16, r);
  return z >= 12 && no_whole ? FromPoint(text) : text;
}

// Takes the value in inches and splits it into feet and inches: 18.5 at precision 2 and code 0
// gives 1'-6.50", or 1'6.50" when UnitMode is 1.
std::string Engineering(const LinearUnitsSettings& s, double value) {
  const int p = std::clamp(s.Precision, 0, 15);
  const int z = s.ZeroSuppression;
  const bool u = s.UnitMode == 1;
  const std::string sign = value < 0 ? "-" : "";
  const double a = std::fabs(value);
  const double feet = std::floor(a / 12);
  const double r = std::atof(FormatString("%0.*f", p, a - feet * 12).c_str());
  std::string text = sign;
  bool feet_written = false;
  if (feet == 0) {
    // Under a foot only these codes write the zero foot, and only when inches follow: 6 at
    // precision 2 is 0'-6.00" under code 1 but 6.00" under code 0.
    if (r > 0 && ZeroIn(z, {1, 2, 5, 6, 9, 10, 13, 14})) {
      text += u ? "0'" : "0'-";
      feet_written = true;
    }
  } else {
    // Whole feet end here without inches, so 24 gives 2'. Codes 1 and 3 go on and write the zero
    // inches too.
    if (r == 0 && z != 1 && z != 3) return sign + FormatString("%0.0f'", feet);
    text += FormatString(u ? "%0.0f'" : "%0.0f'-", feet);
    feet_written = true;
  }
  std::string inches;
  if (z >= 8) {
    inches = FormatString("%0.*g", p, r) + kInch;
    if (z >= 12 && r < 1) inches = FromPoint(inches);
  } else {
    inches = FormatString("%0.*f", p, r) + kInch;
  }
  // A zero length takes the inches alone, which leaves out the sign already put in text.
  text = r == 0 && !feet_written ? inches : text + inches;
  // Below one inch the text begins at its point, and keeps its sign.
  if (feet == 0 && ZeroIn(z, {4, 7, 12}) && r < 1) {
    // -0.5 at precision 2 and code 4 becomes -.50". When the inches have no point, the whole text
    // is empty.
    const std::string tail = FromPoint(inches);
    text = tail.empty() ? std::string() : sign + tail;
  }
  return text;
}

// A precision outside 0 to 30 takes the largest denominator, 2^30, because a wider shift would not
// fit an int.
int Denominator(int p) { return 1 << ((p < 0 || p > 30) ? 30 : p); }

// Halves numerator and denominator while the numerator is even.
void Reduce(double& k, double& d) {
  // Zero counts as even, so without the k != 0 test the loop would never end. The denominators are
  // powers of two, so halving both stays exact: 12/16 becomes 3/4.
  while (k != 0 && std::fmod(k, 2) == 0) {
    k /= 2;
    d /= 2;
  }
}

// Takes inches: 18.75 at precision 4 has f = 1, n = 6 and k = 12 of 16, reduced to 3/4, and gives
// 1'-6 3/4", or 1'6-3/4" when UnitMode is 1.
std::string Architectural(const LinearUnitsSettings& s, double value) {
  const bool u = s.UnitMode == 1;
  double d = Denominator(s.Precision);
  // Half of the smallest fraction, measured in feet. It matches the threshold of RoundHalfUp, so
  // what would round up to a full inch or foot is carried before k is computed.
  double t = 0.500000000005 / (d * 12);
  const double a = std::fabs(value);
  double f = std::floor(a / 12);
  double g = a / 12 - f;
  // 23.99 at precision 4 lies 0.00083 short of two feet, within t = 0.0026, and becomes 2'-0".
  if (1 - g <= t) {
    f += 1;
    g = 0;
  }
  double n = std::floor(g * 12);
  double h = g * 12 - n;
  // From here t is compared with a part of an inch instead of a part of a foot.
  t *= 12;
  if (1 - h <= t) {
    n += 1;
    h = 0;
    if (n >= 11.99999999988) {
      f += 1;
      n = 0;
    }
  }
  double k = RoundHalfUp(d * h);
  Reduce(k, d);
  std::string text = value < 0 ? "-" : "";
  if (f == 0 && n > 0) text += u ? "0'" : "0'-";
  else if (f > 0) text += FormatString(u ? "%0.0f'" : "%0.0f'-", f);
  if (d == 1 || k == 0 || k == d)
    text += FormatString("%0.0f", n) + kInch;
  else
    text += FormatString(u ? "%0.0f-%0.0f/%.0f" : "%0.0f %0.0f/%.0f", n, k, d) + kInch;
  return text;
}

std::string Fractional(const LinearUnitsSettings& s, double value) {
  double d = Denominator(s.Precision);
  const std::string sign = value < 0 ? "-" : "";
  const double a = std::fabs(value);
  const double w = std::floor(a);
  const double h = a - w;
  double k = RoundHalfUp(d * h);
  // A fraction that rounds to its full denominator carries: 2.99 at precision 2 has k = 4 of 4 and
  // gives 3.
  if (k == d) return sign + FormatString("%.0f", w + 1);
  // A value that rounds to zero is written without its sign.
  if (k == 0) return w == 0 ? "0" : sign + FormatString("%.0f", w);
  Reduce(k, d);
  std::string text = sign;
  if (w > 0) text += FormatString("%.0f", w) + (s.UnitMode == 1 ? "-" : " ");
  return text + FormatString("%.0f/%.0f", k, d);
}

double UorsPerMaster(const WorkingUnits& u) { return u.SubUnitsPerMaster * u.UorsPerSubUnit; }

// The master units and the sub units left over of a length.
struct Split {
  double master = 0;   // MU'
  double whole = 0;    // MU
  double sub = 0;      // SU'
  double sub_total = 0;
};

// Works on the magnitude, so the sign of the length is lost. With 12 sub units of 100 UORs, 1850
// gives whole 1, sub 6.5 and sub_total 18.5. Units that are zero or negative leave all four at 0,
// which avoids a division by zero.
Split SplitLength(const WorkingUnits& units, double uors) {
  Split s;
  const double a = std::fabs(uors);
  const double per_master = UorsPerMaster(units);
  const double per_sub = units.UorsPerSubUnit;
  if (per_master <= 0 || per_sub <= 0) return s;
  s.master = a / per_master;
  s.whole = std::floor(s.master);
  s.sub = (a - s.whole * per_master) / per_sub;
  s.sub_total = a / per_sub;
  return s;
}

std::string Whole(double n) { return FormatString("%.0f", n); }

std::string Fraction(double value, int denominator, int* result = nullptr) {
  std::string text;
  const int r = FormatFraction(value, denominator, &text);
  if (result) *result = r;
  return text;
}

}  // namespace

std::string FormatLinearUnitsText(const LinearUnitsSettings& s, double value) {
  switch (s.Mode) {
    case kLinearScientific: return Scientific(value, s.Precision);
    case kLinearDecimal: return Decimal(s, value);
    case kLinearEngineering: return Engineering(s, value);
    case kLinearArchitectural: return Architectural(s, value);
    case kLinearFractional: return Fractional(s, value);
    case kLinearPlainDecimal: return FormatString("%.*f", std::clamp(s.Precision, 0, 15), value);
    default: return std::string();
  }
}

// The return value is 0 in every case; an empty text is the sign of a missing record, missing
// settings or an unknown mode.
int FormatLinearUnits(int instance, double value, std::string* text) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!text) return 0;
  text->clear();
  if (!r || !r->Settings) return 0;
  const FileSettings& f = *r->Settings;
  *text = FormatLinearUnitsText(
      {f.LinearUnitsMode, f.LinearUnitsPrecision, f.LinearUnitsZeroSuppression, f.LinearUnitsUnitMode},
      value);
  return 0;
}

// The result tells callers how the rounding went: 0 when it carried into the next whole number,
// the given denominator when no fraction is left, else the reduced denominator. With denominator
// 8, 1.96 gives 2 and returns 0, while 1.75 reduces 6/8 to 3/4 and returns 4.
int FormatFraction(double value, int denominator, std::string* text) {
  const int d = std::max(denominator, 1);
  // A length that is no number has no fraction to write.
  if (!std::isfinite(value)) {
    if (text) text->clear();
    return d;
  }
  const double w = std::floor(value);
  const double h = value - w;
  int k = static_cast<int>(h * d + 0.5);
  std::string out;
  int result;
  if (k == d) {
    out = Whole(w + 1);
    result = 0;
  } else if (k == 0) {
    // Zero gives an empty text, not "0"; DimensionLengthText relies on that to choose its own
    // zero.
    out = w == 0 ? std::string() : Whole(w);
    result = d;
  } else {
    int reduced = d;
    // k lies between 1 and d - 1 here, so the loop ends. Halving is exact only for a denominator
    // that is a power of two.
    while (k % 2 == 0) {
      k /= 2;
      reduced /= 2;
    }
    std::string fraction = FormatString("%d/%d", k, reduced);
    EncodeStackedFractions(fraction);
    // The whole part is written even when it is 0; DimensionLengthText takes that zero off again
    // when leading zeros are not wanted.
    out = Whole(w) + fraction;
    result = reduced;
  }
  if (text) *text = out;
  return result;
}

// With units named ft and in, one foot six reads 1ft6in for type 3, 1-6 for type 5 and 1ft-6in for
// type 7.
void AppendMasterLabel(const WorkingUnits& names, std::string& text, int label_type) {
  if (label_type == 3 || label_type == 7) text += names.MasterUnitName;
  if (label_type == 5 || label_type == 7) text += "-";
}

void AppendSubLabel(const WorkingUnits& names, std::string& text, int label_type) {
  if (label_type == 2) text += names.MasterUnitName;
  else if (label_type == 3 || label_type == 7) text += names.SubUnitName;
}

void TrimTrailingZeros(std::string& text) {
  if (text.find('.') == std::string::npos) return;
  while (!text.empty() && text.back() == '0') text.pop_back();
  // 3.000 ends as 3. The size test spares a lone point, left from .00 once its leading zero was
  // dropped, and the last step turns it into 0.
  if (text.size() > 1 && text.back() == '.') text.pop_back();
  if (text == "-") text = "-0";
  else if (text == ".") text = "0";
}

void DropLeadingZero(std::string& text) {
  if (text.rfind("0.", 0) == 0) text.erase(0, 1);
  else if (text.rfind("-0.", 0) == 0) text.erase(1, 1);
}

std::string DimensionLengthText(const WorkingUnits& units, double uors, int units_kind,
                                int accuracy, int decimal, int label_type, int leading_zero) {
  const Split s = SplitLength(units, uors);
  const bool both = units_kind == 1;
  if (decimal == 1) {
    if (!both) return FormatFixedPoint(s.master, accuracy);
    std::string master;
    if (s.whole != 0 || accuracy == 0) {
      master = accuracy == 0 ? FormatFixedPoint(s.master, 0) : Whole(s.whole);
      AppendMasterLabel(units, master, label_type);
    }
    if (accuracy == 0) {
      AppendSubLabel(units, master, label_type);
      return master;
    }
    std::string sub = FormatFixedPoint(s.sub, accuracy);
    if (sub.rfind("0.", 0) == 0) sub.erase(0, 1);
    AppendSubLabel(units, sub, label_type);
    return master + sub;
  }
  // A fractional length below one master unit is written in sub units, whatever units_kind asks
  // for.
  if (s.whole == 0) {
    std::string sub = Fraction(s.sub, accuracy);
    AppendSubLabel(units, sub, label_type);
    return sub;
  }
  if (!both) {
    std::string text = Fraction(s.master, accuracy);
    AppendSubLabel(units, text, label_type);
    return text;
  }
  std::string master, sub;
  if (label_type == 0 || label_type == 2) {
    int carried = 0;
    master = Fraction(s.master, accuracy, &carried);
    if (carried == 0) master = Fraction(s.whole + 1, accuracy);
  } else {
    master = Whole(s.whole);
    AppendMasterLabel(units, master, label_type);
    int carried = 0;
    sub = Fraction(s.sub, accuracy, &carried);
    // With 12 sub units and accuracy 8, 11.96 rounds to 12: the master number goes up by one and
    // the sub part becomes 0, or empty when no label or hyphen follows the master number.
    if (carried == 0 && std::floor(s.sub) + 1 == units.SubUnitsPerMaster) {
      master = Whole(s.whole + 1);
      const size_t bare = master.size();
      AppendMasterLabel(units, master, label_type);
      sub = master.size() > bare ? "0" : "";
    }
  }
  if (sub.empty()) {
    if (label_type == 5 || label_type == 7) sub = "0";
    else if (label_type == 3) sub = " 0";
  }
  // The size test keeps a zero that stands alone.
  if (!leading_zero && sub.size() >= 2 && sub[0] == '0') sub.erase(0, 1);
  AppendSubLabel(units, sub, label_type);
  return master + sub;
}

std::string DimensionLengthTextV8(const WorkingUnits& units, double uors, int code,
                                  int accuracy_kind, int label_kind, int leading_zero,
                                  int trailing_zero) {
  bool decimals;
  int accuracy;
  if (code >= 0 && code <= 8) {
    decimals = true;
    accuracy = code;
  } else if (code >= 9 && code <= 14) {
    decimals = false;
    // Codes 9 to 14 stand for the denominators 2, 4, 8, 16, 32 and 64.
    accuracy = 1 << (code - 8);
  } else if (accuracy_kind == kV8AccuracyDecimal || accuracy_kind == kV8AccuracyFraction) {
    decimals = accuracy_kind == kV8AccuracyDecimal;
    accuracy = code;
  } else {
    return std::string();
  }
  Split s = SplitLength(units, uors);
  // Sub units that round up to a whole master unit carry into it.
  const double rounded = std::floor(s.sub + 0.5 * std::pow(10.0, -std::clamp(code, 0, 15)));
  // At code 2, 11.996 of 12 sub units gives floor(12.001) = 12 and carries. Only whole and sub
  // change; label kinds 3 to 6 read master and sub_total, which need no carry.
  if (std::fabs(rounded - units.SubUnitsPerMaster) < 1e-14) {
    s.whole += 1;
    s.sub = 0;
  }
  auto number = [&](double x) {
    if (!decimals) return Fraction(x, accuracy);
    std::string z = FormatFixedPoint(x, accuracy);
    // The zero switches act on decimals only. The leading zero goes first, and TrimTrailingZeros
    // copes with the bare point this can leave.
    if (!leading_zero) DropLeadingZero(z);
    if (!trailing_zero) TrimTrailingZeros(z);
    return z;
  };
  // For 1825 UORs with 12 sub units of 100, code 2 and the names ft and in, kind 0 gives 1-6.25,
  // kind 1 gives 1ft 6.25in, kind 2 gives 1ft-6.25in and kind 6 gives 18.25in.
  switch (label_kind) {
    case 0:
    case 1:
    case 2: {
      std::string text;
      if (decimals && accuracy == 0) text = FormatFixedPoint(s.master, 0);
      else if (s.whole != 0) text = Whole(s.whole);
      if (s.whole != 0) {
        if (label_kind == 0) text += "-";
        else text += units.MasterUnitName + (label_kind == 1 ? " " : "-");
      }
      text += number(s.sub);
      if (label_kind != 0) text += units.SubUnitName;
      return text;
    }
    case 3:
    case 4: return number(s.master) + (label_kind == 4 ? units.MasterUnitName : "");
    case 5:
    case 6: return number(s.sub_total) + (label_kind == 6 ? units.SubUnitName : "");
    default: return std::string();
  }
}

int FormatDimensionLength(int instance, double uors, std::string* text, int units, int accuracy,
                          int decimal, int label_type, int leading_zero, int trailing_zero) {
  InstanceRecord* r = GetInstanceRecord(instance);
  // For these kinds accuracy is read as a V8 code and label_type as a V8 label kind, units is
  // ignored, and decimal matters only for codes outside 0 to 14. The other path ignores
  // trailing_zero.
  if (r && (r->MasterKind == kKindV8_2d || r->MasterKind == kKindV8_3d))
    return FormatDimensionLengthV8(instance, uors, text, accuracy,
                                   decimal == 1 ? kV8AccuracyDecimal : kV8AccuracyFraction,
                                   label_type, leading_zero, trailing_zero);
  if (text)
    *text = DimensionLengthText(FileWorkingUnits(instance), uors, units, accuracy, decimal,
                                label_type, leading_zero);
  return 0;
}

int FormatDimensionLengthV8(int instance, double uors, std::string* text, int accuracy_code,
                            int accuracy_kind, int label_kind, int leading_zero, int trailing_zero) {
  if (text)
    *text = DimensionLengthTextV8(FileWorkingUnits(instance), uors, accuracy_code, accuracy_kind,
                                  label_kind, leading_zero, trailing_zero);
  return 0;
}

}  // namespace krt
