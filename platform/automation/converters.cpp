/*
 * Turns script VARIANTs into strings, points, doubles and longs, and writes number lists back into
 * arrays the script passed in. The two scalar readers answer 0 for whatever they cannot read,
 * while the other converters return a result code. The array writers check element type and
 * dimension count, then share WriteGrowing, which enlarges a growable array as it goes. State
 * stays with the caller, in the context's error reporter and the DoubleArrayBuffer it may supply.
 */
#include "platform/automation/converters.h"

#include <algorithm>

#include "platform/automation/coercion.h"

namespace platform {

namespace {

bool IsNumberArray(const SafeArray* array) {
  return array != nullptr && (array->element_type() == VT_R8 || array->element_type() == VT_I4);
}

// Callers must have passed IsNumberArray, because any type other than VT_R8 is read as a long. An
// element that cannot be fetched counts as 0.
double NumberAt(const SafeArray& array, size_t offset) {
  if (array.element_type() == VT_R8) return array.GetR8(offset).value_or(0.0);
  return array.GetI4(offset).value_or(0);
}

// Writes values from offset 0, doubling a growable array (lower bound 0 afterwards) whenever the
// next offset reaches its size. A fixed or static array that is too small raises.
int WriteGrowing(ConversionContext& context, SafeArray& array, std::span<const double> values) {
  size_t size = array.size();
  for (size_t i = 0; i < values.size(); ++i) {
    // With 2 elements and 7 values the array grows to 4 at i = 2 and to 8 at i = 4, so it can end
    // up longer than the list. When growth fails, the values before i have already been stored.
    if (i >= size) {
      // An empty growable array would never grow by doubling alone.
      const size_t grown = std::max<size_t>(size * 2, 1);
      if (!array.is_resizable() || grown > SafeArray::kMaxElements ||
          !array.Redim(static_cast<uint32_t>(grown))) {
        context.errors->Raise(kArrayMisuseError, kArrayTooSmallText);
        return kConvertArrayTooSmall;
      }
      size = grown;
    }
    if (array.element_type() == VT_R8) {
      array.PutR8(i, values[i]);
    } else {
      array.PutI4(i, TruncateToLong(values[i]));
    }
  }
  return 0;
}

// Cut a UTF-8 text to at most limit bytes without splitting a character.
size_t Utf8Cut(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  // text[cut] is the first byte dropped; a continuation byte there means a character straddles the
  // limit, so the cut backs up to its lead byte. For the bytes 61 C3 A9 and limit 2, A9 moves the
  // cut to 1.
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

double DoubleArrayBuffer::Element(int index) const {
  // The bound is count_, not the capacity, so values left over from a longer earlier list stay out
  // of reach.
  if (index < 0 || index >= count_) return kConvertIndexOutside;
  return values_[static_cast<size_t>(index)];
}

void DoubleArrayBuffer::Keep(std::span<const Point3> points) {
  // Whole points only: 8000 / 3 gives 2666 points, or 7998 doubles.
  const size_t fit = std::min(points.size(), static_cast<size_t>(kCapacity / 3));
  for (size_t i = 0; i < fit; ++i) {
    values_[3 * i] = points[i].x;
    values_[3 * i + 1] = points[i].y;
    values_[3 * i + 2] = points[i].z;
  }
  count_ = static_cast<int>(3 * fit);
}

int VariantToString(const Variant& value, std::string* out) {
  const Bstr* text = value.str();
  if (text == nullptr) text = value.ref_str();
  if (text == nullptr) return kConvertNoString;
  *out = text->ToUtf8();
  return 0;
}

int VariantToString(const Variant& value, std::span<char> destination) {
  std::string text;
  const int result = VariantToString(value, &text);
  if (result != 0) return result;
  // Without room for a terminator nothing is written, yet the call succeeds; the test also keeps
  // size() - 1 below from wrapping around.
  if (destination.empty()) return 0;
  const size_t n = Utf8Cut(text, destination.size() - 1);
  std::copy_n(text.data(), n, destination.data());
  destination[n] = '\0';
  return 0;
}

int VariantToPoints(ConversionContext& context, int dimension_code, const Variant& value,
                    std::span<Point3> points, int* found) {
  Variant v;
  if (!Dereference(value, &v)) {
    context.errors->Raise(E_INVALIDARG, kExpectingStringText);
    return -1;
  }
  if (dimension_code != kPoints2d && dimension_code != kPoints3d && dimension_code != kPointsAlways3d)
    return -1;
  const int dimension = (context.all_3d || dimension_code == kPointsAlways3d) ? 3 : dimension_code;

  if (const Bstr* text = v.str()) {
    if (!context.parse_points) return -1;
    // The count reaches the caller only through found: the result is 0 even when the string held
    // fewer points than asked for.
    const int count = context.parse_points(dimension, text->ToUtf8(), points);
    if (found != nullptr) *found = count;
    return 0;
  }

  const SafeArray* array = v.array();
  if (!IsNumberArray(array)) return kConvertNotHandled;
  if (array->dimensions() != 1) return kConvertPointsNotOneDimensional;
  const int64_t upper = array->upper_bound(0);
  const int64_t size = static_cast<int64_t>(array->size());
  // A 2D point at first = 0 needs an upper bound of at least 4, though only elements 0 and 1 are
  // read; the next starts at 2 and needs 6. Points before the failing one stay filled in.
  for (size_t k = 0; k < points.size(); ++k) {
    const int64_t first = static_cast<int64_t>(k) * dimension;
    // The reach of three past the first value is the interface's rule; the size test keeps an
    // array with a raised lower bound from being read past its end.
    if (!(first + 3 < upper) || first + dimension > size) return kConvertArrayTooSmall;
    points[k].x = NumberAt(*array, static_cast<size_t>(first));
    points[k].y = NumberAt(*array, static_cast<size_t>(first + 1));
    points[k].z = dimension == 3 ? NumberAt(*array, static_cast<size_t>(first + 2)) : 0.0;
  }
  return 0;
}

int PointsToVariantArray(ConversionContext& context, Variant& array, std::span<const Point3> points) {
  // Done before the checks, so the points can be read back even when the array is refused below.
  if (context.kept_points != nullptr) context.kept_points->Keep(points);
  if (array.is_byref()) return kConvertByRefTarget;
  SafeArray* target = array.array();
  if (!IsNumberArray(target)) return -1;
  if (target->dimensions() != 1) {
    context.errors->Raise(kArrayMisuseError, kOneDimensionText);
    return kConvertNotOneDimensional;
  }
  std::vector<double> values;
  values.reserve(points.size() * 3);
  for (const Point3& p : points) {
    values.push_back(p.x);
    values.push_back(p.y);
    values.push_back(p.z);
  }
  return WriteGrowing(context, *target, values);
}

int DoublesToVariantArray(ConversionContext& context, Variant& array, std::span<const double> values) {
  SafeArray* target = array.array_target();
  if (!IsNumberArray(target)) {
    context.errors->Raise(kArrayMisuseError, kArrayTypeText);
    return kConvertArrayWrongType;
  }
  if (target->dimensions() != 1) {
    context.errors->Raise(kArrayMisuseError, kOneDimensionText);
    return kConvertNotOneDimensional;
  }
  const int result = WriteGrowing(context, *target, values);
  return result != 0 ? result : static_cast<int>(values.size());
}

int VariantToLongArray(const Variant& value, std::span<int32_t> out) {
  const SafeArray* array = value.array_target();
  if (!IsNumberArray(array)) return kConvertNotHandled;
  if (array->dimensions() != 1) return kConvertPointsNotOneDimensional;
  // Asking for 4 longs from 3 elements fills out[0] to out[2] and then reports
  // kConvertArrayTooSmall; surplus array elements are ignored.
  const size_t available = std::min(out.size(), array->size());
  for (size_t i = 0; i < available; ++i) {
    out[i] = array->element_type() == VT_I4 ? array->GetI4(i).value_or(0)
                                            : TruncateToLong(array->GetR8(i).value_or(0.0));
  }
  return available < out.size() ? kConvertArrayTooSmall : 0;
}

double VariantToDouble(const Variant& value) {
  switch (value.type()) {
    case VT_EMPTY: return 0.0;
    case VT_BSTR: return ParseLeadingDouble(value.str()->ToUtf8());
    case VT_R8: return *value.r8();
    case VT_R4: return *value.r4();
    case VT_I4: return *value.i4();
    case VT_I2: return *value.i2();
    default: break;
  }
  // Only references whose base type has the 8 bit are followed (a referenced VARIANT or string);
  // a referenced double or long reads as 0.
  if (!value.is_byref() || value.is_array() || (value.base_type() & 8) == 0) return 0.0;
  // Once a reference has been followed only a number counts: a string found there gives 0.0, while
  // one held directly is parsed above.
  Variant target;
  if (!Dereference(value, &target)) return 0.0;
  switch (target.type()) {
    case VT_R8: return *target.r8();
    case VT_R4: return *target.r4();
    case VT_I4: return *target.i4();
    case VT_I2: return *target.i2();
    default: return 0.0;
  }
}

int32_t VariantToLong(const Variant& value) {
  Variant v;
  // Dereferences before looking at the type, so a referenced long or double gives its value here,
  // unlike in VariantToDouble. A failed dereference also yields 0, which the caller cannot tell
  // from a real 0.
  if (!Dereference(value, &v)) return 0;
  switch (v.type()) {
    case VT_EMPTY: return 0;
    case VT_BSTR: return ParseLeadingLong(v.str()->ToUtf8());
    case VT_R8: return TruncateToLong(*v.r8());
    case VT_R4: return TruncateToLong(*v.r4());
    case VT_I4: return *v.i4();
    case VT_I2: return *v.i2();
    default: return 0;
  }
}

}  // namespace platform
