// The shared converters between VARIANT arguments and the engine's values.
//
// Members that declare VARIANT parameters read and fill them through these, so every member
// treats scripts' strings, numbers and arrays alike. Arrays are addressed from offset 0
// whatever lower bound the script declared, and doubles become longs by truncation. Some rules
// look odd (a by-reference double reads as 0 in VariantToDouble, a point array must reach three
// places past each point); scripts written against this interface depend on them, so they stay.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/automation/errors.h"
#include "platform/automation/variant.h"

namespace platform {

// Result codes of the converters (members return them unchanged).
inline constexpr int kConvertNotHandled = -11;     // no type the converter reads
inline constexpr int kConvertNoString = -41;
inline constexpr int kConvertNotOneDimensional = -109;
inline constexpr int kConvertArrayTooSmall = -110;
inline constexpr int kConvertArrayWrongType = -111;
inline constexpr int kConvertByRefTarget = -141;
inline constexpr int kConvertIndexOutside = -142;
// VariantToPoints and VariantToLongArray answer a many-dimensional array with this.
inline constexpr int kConvertPointsNotOneDimensional = 6;

// Dimension codes of VariantToPoints: 4 asks for 3D points whatever the file is.
inline constexpr int kPoints2d = 2;
inline constexpr int kPoints3d = 3;
inline constexpr int kPointsAlways3d = 4;

struct Point3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// The copy of the last list of coordinates handed back to a script, which it may read again one
// value at a time. Holds at most kCapacity doubles; a longer list keeps its first kCapacity.
class DoubleArrayBuffer {
 public:
  static constexpr int kCapacity = 8000;
  DoubleArrayBuffer() : values_(kCapacity, 0.0) {}

  int count() const { return count_; }
  // kConvertIndexOutside (as a double) for an index outside 0 .. count - 1.
  double Element(int index) const;
  void Keep(std::span<const Point3> points);

 private:
  std::vector<double> values_;
  int count_ = 0;
};

// Reads a list of numbers into points; returns how many points it found.
using PointStringParser = std::function<int(int dimension, const std::string& text, std::span<Point3> points)>;

// What the converters need of the control that calls them.
struct ConversionContext {
  ErrorReporter* errors = nullptr;  // where automation errors are raised; required
  bool all_3d = false;              // points always carry z
  PointStringParser parse_points;   // reads point strings; without it a string gives -1
  DoubleArrayBuffer* kept_points = nullptr;  // receives PointsToVariantArray's points when given
};

// A VT_BSTR, or a by-reference VT_BSTR, as UTF-8: 0. Any other type: kConvertNoString.
// The buffer form cuts the text to fit with its terminator, never inside a character.
int VariantToString(const Variant& value, std::string* out);
int VariantToString(const Variant& value, std::span<char> destination);

// Reads points.size() points. 0 on success; -1 when a by-reference argument cannot be
// dereferenced (raises E_INVALIDARG) or the dimension code is not 2, 3 or 4;
// kConvertPointsNotOneDimensional, kConvertArrayTooSmall or kConvertNotHandled otherwise.
// found receives the number of points a string held.
int VariantToPoints(ConversionContext& context, int dimension_code, const Variant& value,
                    std::span<Point3> points, int* found = nullptr);

// Writes x, y, z of every point into the caller's array, growing it when it may grow.
int PointsToVariantArray(ConversionContext& context, Variant& array, std::span<const Point3> points);

// Writes the values into the caller's array (held, or by reference); returns values.size(), or
// a negative code after raising kArrayMisuseError.
int DoublesToVariantArray(ConversionContext& context, Variant& array, std::span<const double> values);

// Reads out.size() longs from elements 0 ..; 0, kConvertPointsNotOneDimensional,
// kConvertNotHandled, or kConvertArrayTooSmall when the array has fewer elements (those it has
// are read, the rest of out is left as it was).
int VariantToLongArray(const Variant& value, std::span<int32_t> out);

double VariantToDouble(const Variant& value);
int32_t VariantToLong(const Variant& value);

}  // namespace platform
