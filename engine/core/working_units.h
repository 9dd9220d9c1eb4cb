// Working units (MU:SU:PU): parsing typed distances and points, readout texts, accuracy codes,
// fixed-point numbers and typed hexadecimal numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/geometry/geometry_types.h"

namespace krt {

// The working-unit settings of one file, as its header gives them.
struct WorkingUnits {
  double SubUnitsPerMaster = 1;
  double UorsPerSubUnit = 1;
  double WorkArea = 0;
  std::string MasterUnitName;
  std::string SubUnitName;
  Point3d GlobalOrigin;
  // Low byte: accuracy code; high byte bits 0-1 the readout form, bit 2 a fractional accuracy.
  uint16_t CoordinateReadout = 0;
  int32_t AngleAccuracy = 0;
  int32_t FileKind = 2;
};

inline constexpr uint16_t kReadoutFractionFlag = 0x400;
inline constexpr int kReadoutFormShift = 8;
inline constexpr int kReadoutMuSubDecimal = 0;
inline constexpr int kReadoutMuOnly = 1;
inline constexpr int kReadoutMuSuPu = 2;

inline constexpr int kDistanceLabelled = 1;
inline constexpr int kDistanceColon = 2;
inline constexpr int kDistanceArea = 3;

inline constexpr int kReadAccuracy = 99;
inline constexpr int kAccuracyCodeRefused = -1;

// One field: a decimal number, or "whole num/den", or "num/den".
double ParseFractionText(std::string_view field);
// "MU:SU:PU" in UORs; missing fields count 0; more than three fields give 0.
double ParseWorkingUnitsWith(double sub_per_master, double uors_per_sub, std::string_view text);
double ParseWorkingUnits(const WorkingUnits& units, std::string_view text);
// "x,y,z" in working units plus the global origin; coordinates not given stay 0.
Point3d ParsePointText(const WorkingUnits& units, std::string_view text);

// Rounds halves away from zero and writes exactly that many decimals.
std::string FormatFixedPoint(double value, int decimals);
inline std::string FormatFixedPoint4(double value) { return FormatFixedPoint(value, 4); }
std::string FormatDistance(const WorkingUnits& units, double uors, int form);
std::string FormatPointInWorkingUnits(const WorkingUnits& units, const Point3d& point, int form);

// Code 99 reads the accuracy (0-6 decimals, 7-12 halves to sixty-fourths) and formats the value
// when a text is asked for; codes 0-12 store it in the readout word. Other codes are refused.
int ApplyCoordinateAccuracy(WorkingUnits& units, int* accuracy, double value, std::string* text,
                            int code);
// Code 99 reads the decimals (0-4) and formats the value; any other code is stored.
int ApplyAngleAccuracy(WorkingUnits& units, int* decimals, double value, std::string* text,
                       int code);

struct WorkingUnitInfo {
  std::string MasterName, SubName, SubPerMaster, UorsPerSub, WorkArea;
};
WorkingUnitInfo GetWorkingUnitInfo(const WorkingUnits& units);

// Digits from the last to the first; a character that is no hex digit counts 0 in its place.
uint32_t ParseHexNumber(std::string_view text);

}  // namespace krt
