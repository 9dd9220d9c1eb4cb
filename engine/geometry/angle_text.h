// The text of an angle in the readout form the design asks for: conventional, azimuth or
// bearing, as decimal degrees or as degrees, minutes and seconds.
#pragma once

#include <string>

namespace krt {

inline constexpr int kAngleConventional = 0;
inline constexpr int kAngleAzimuth = 1;
inline constexpr int kAngleBearing = 2;

inline constexpr int kAngleDecimal = 0;
inline constexpr int kAngleDegreesMinutesSeconds = 1;

// The angle (degrees, counter-clockwise from east) as the instance's file shows angles.
// 0, or kNoInstance when the instance has no file settings (the text is then emptied).
int FormatAngle(int instance, double angle, std::string* text);

}  // namespace krt
