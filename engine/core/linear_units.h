// Distances as linear-unit texts (the units of drawings of DWG origin: scientific, decimal,
// engineering, architectural, fractional) and measured lengths of dimensions in master and sub
// units.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/working_units.h"

namespace krt {

inline constexpr int kLinearScientific = 1;
inline constexpr int kLinearDecimal = 2;
inline constexpr int kLinearEngineering = 3;
inline constexpr int kLinearArchitectural = 4;
inline constexpr int kLinearFractional = 5;
inline constexpr int kLinearPlainDecimal = 6;

struct LinearUnitsSettings {
  int32_t Mode = 0;
  int32_t Precision = 0;
  int32_t ZeroSuppression = 0;  // 0-15
  int32_t UnitMode = 0;         // 1: no dash after the feet, a dash inside a mixed fraction
};

// The text of a value (inches in the engineering and architectural modes); empty for an
// unknown mode.
std::string FormatLinearUnitsText(const LinearUnitsSettings& settings, double value);
// With the instance's file settings; 0 (an empty text without a file).
int FormatLinearUnits(int instance, double value, std::string* text);

// Writes the whole part and the stacked-fraction character of value in 1/denominator; the
// reduced denominator, or 0 when the fraction rounded up to the next whole unit.
int FormatFraction(double value, int denominator, std::string* text);

// Dimension lengths: units 1 master and sub units, other master only; accuracy decimals or a
// fraction denominator 2-64 as decimal is 1 or not. V8 files go to FormatDimensionLengthV8.
int FormatDimensionLength(int instance, double uors, std::string* text, int units, int accuracy,
                          int decimal, int label_type, int leading_zero, int trailing_zero);
// The accuracy code 0-8 is decimals, 9-14 the fractions 1/2..1/64; another code counts as
// decimals or as a denominator by the kind given.
inline constexpr int kV8AccuracyDecimal = 1;
inline constexpr int kV8AccuracyFraction = 2;
int FormatDimensionLengthV8(int instance, double uors, std::string* text, int accuracy_code,
                            int accuracy_kind, int label_kind, int leading_zero, int trailing_zero);
// The same over given working units (what the instance forms call).
std::string DimensionLengthText(const WorkingUnits& units, double uors, int units_kind,
                                int accuracy, int decimal, int label_type, int leading_zero);
std::string DimensionLengthTextV8(const WorkingUnits& units, double uors, int accuracy_code,
                                  int accuracy_kind, int label_kind, int leading_zero,
                                  int trailing_zero);

// Type 3 the master unit name, 5 "-", 7 both; 2 (sub label) the master name, 3 and 7 the sub
// unit name.
void AppendMasterLabel(const WorkingUnits& names, std::string& text, int label_type);
void AppendSubLabel(const WorkingUnits& names, std::string& text, int label_type);

// "2.500" "2.5", "3.000" "3", "-.000" "-0" and ".000" "0".
void TrimTrailingZeros(std::string& text);
// "0.5" ".5", "-0.5" "-.5".
void DropLeadingZero(std::string& text);

}  // namespace krt
