// The number, string and argument conversions that every member relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/automation/coercion.h"
#include "platform/automation/converters.h"

using namespace platform;

namespace {

// Creation can fail, and the result is dereferenced here without a test, so pass only a type,
// bound and count that Create1D accepts. The third argument is an element count, not an upper
// bound: lower 5 with count 5 covers indices 5 to 9.
SafeArray Array1D(VarType type, int32_t lower, uint32_t count, uint16_t features = 0) {
  return *SafeArray::Create1D(type, lower, count, features);
}

}  // namespace

// VariantToDouble and VariantToLong side by side, one row per rule, the odd ones included:
// a referenced double reads as 0 for VariantToDouble but is dereferenced by VariantToLong, and a
// referenced string is followed by VariantToDouble only to give 0.
TEST(Automation, NumberConversionRules) {
  // The by-reference rows take the addresses of these locals, so the locals must stay alive for as
  // long as the table is walked.
  double r8 = 2.7;
  int32_t i4 = -9;
  Bstr text = Bstr::FromUtf8("8.5");
  Variant inner_r8 = Variant::R8(3.5);
  Variant inner_i2 = Variant::I2(4);
  Variant inner_text = Variant::Str("7.25");
  Variant inner_bool = Variant::Bool(true);

  // An as_double of -1.0 is a marker for "expect NaN", so no row can use -1.0 as an ordinary
  // expected value.
  struct Row {
    const char* rule;
    Variant input;
    double as_double;
    int32_t as_long;
  };
  // The two columns parse text separately: for "  -4.5e1x" the double reading takes the exponent
  // and gives -45, while the long reading stops at the point and gives -4. Values outside the long
  // range are clamped to INT32_MAX instead of failing, and kinds without a rule, such as BOOL or
  // an array, read as 0.
  const Row rows[] = {
      {"empty", Variant(), 0.0, 0},
      {"decimal text", Variant::Str("12.9"), 12.9, 12},
      {"text with a tail", Variant::Str("  -4.5e1x"), -45.0, -4},
      {"empty text", Variant::Str(""), 0.0, 0},
      {"non-numeric text", Variant::Str("twelve"), 0.0, 0},
      {"text beyond the long range", Variant::Str("99999999999"), 99999999999.0, INT32_MAX},
      {"double truncates toward zero", Variant::R8(-2.7), -2.7, -2},
      {"positive double truncates", Variant::R8(2.9), 2.9, 2},
      {"float", Variant::R4(-1.5f), -1.5, -1},
      {"long", Variant::I4(-70000), -70000.0, -70000},
      {"short", Variant::I2(300), 300.0, 300},
      {"referenced VARIANT holding a double", Variant::RefVariant(&inner_r8), 3.5, 3},
      {"referenced VARIANT holding a short", Variant::RefVariant(&inner_i2), 4.0, 4},
      {"referenced VARIANT holding text", Variant::RefVariant(&inner_text), 0.0, 7},
      {"referenced VARIANT holding a BOOL", Variant::RefVariant(&inner_bool), 0.0, 0},
      {"referenced string", Variant::RefStr(&text), 0.0, 8},
      {"referenced double", Variant::RefR8(&r8), 0.0, 2},
      {"referenced long", Variant::RefI4(&i4), 0.0, -9},
      {"reference to nothing", Variant::RefVariant(nullptr), 0.0, 0},
      {"BOOL", Variant::Bool(true), 0.0, 0},
      {"colour", Variant::Colour(0x00FF00), 0.0, 0},
      {"missing", Variant::Missing(), 0.0, 0},
      {"array", Variant::Array(Array1D(VT_R8, 0, 3)), 0.0, 0},
      {"double beyond the long range", Variant::R8(1e300), 1e300, INT32_MAX},
      {"NaN", Variant::R8(std::numeric_limits<double>::quiet_NaN()), -1.0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    const double d = VariantToDouble(row.input);
    // NaN compares unequal to itself, so an equality check could not pass for that row and isnan
    // is asked instead.
    if (row.as_double == -1.0) {
      EXPECT_TRUE(std::isnan(d));
    } else {
      EXPECT_DOUBLE_EQ(d, row.as_double);
    }
    // This runs for the NaN row too, where the long reading has to be 0.
    EXPECT_EQ(VariantToLong(row.input), row.as_long);
  }
}

// Only a string held directly or through a string reference yields text here. A number is not
// formatted, in contrast to ChangeType with VT_BSTR, and a string inside a referenced VARIANT is
// not followed.
TEST(Automation, StringConversionRules) {
  Bstr text = Bstr::FromUtf8("level 3");
  Variant inner = Variant::Str("inside");
  struct Row {
    const char* rule;
    Variant input;
    int result;
    const char* text;
  };
  const Row rows[] = {
      {"string", Variant::Str("a.dgn"), 0, "a.dgn"},
      {"referenced string", Variant::RefStr(&text), 0, "level 3"},
      {"number", Variant::I4(3), kConvertNoString, ""},
      {"empty", Variant(), kConvertNoString, ""},
      {"referenced VARIANT holding a string", Variant::RefVariant(&inner), kConvertNoString, ""},
      {"reference to nothing", Variant::RefStr(nullptr), kConvertNoString, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    // A new string for each row keeps the text of an earlier success from showing up in a row that
    // expects none.
    std::string out;
    EXPECT_EQ(VariantToString(row.input, &out), row.result);
    EXPECT_EQ(out, row.text);
  }

  // A bounded buffer gets the text cut before a character that would not fit whole.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // The span offers 3 of the 4 bytes. The "h" takes one, the accented letter two and the
  // terminator one, which makes 4, so the letter is dropped whole instead of being split. The
  // result is still 0: a shortened text is not reported as a failure.
  EXPECT_EQ(VariantToString(Variant::Str("h\xC3\xA9llo"), std::span<char>(buffer, 3)), 0);
  EXPECT_STREQ(buffer, "h");
  // The fourth byte lies outside the span and acts as a guard: it must keep its 'x'.
  EXPECT_EQ(buffer[3], 'x');
}

// Arguments of members that declare a type are coerced to it; doubles truncate.
TEST(Automation, DeclaredTypeCoercion) {
  int32_t i4 = 5;
  Variant inner = Variant::R8(1.5);
  // The check function is called only for rows that expect S_OK; the other rows are judged by
  // their HRESULT alone.
  struct Row {
    const char* rule;
    Variant input;
    VarType target;
    HResult hr;
    std::function<void(const Variant&)> check;
  };
  auto is_i4 = [](int32_t v) { return [v](const Variant& out) { EXPECT_EQ(out.i4(), v); }; };
  auto is_i2 = [](int16_t v) { return [v](const Variant& out) { EXPECT_EQ(out.i2(), v); }; };
  // The lambda keeps just the pointer, so the expected text must outlive the table; string
  // literals do.
  auto is_text = [](const char* t) {
    // The fatal assertion leaves the lambda before a null string could be dereferenced.
    return [t](const Variant& out) { ASSERT_NE(out.str(), nullptr); EXPECT_EQ(out.str()->ToUtf8(), t); };
  };
  auto none = [](const Variant&) {};
  // ChangeType is stricter than VariantToLong. 3e9 and NaN give DISP_E_OVERFLOW where the other
  // clamps or returns 0, and "abc" is a type mismatch instead of 0. A true BOOL becomes the short
  // -1, since automation stores true with all bits set. Conversions between long and colour keep
  // the 32 bits and do no range check, so -1 becomes 0xFFFFFFFF.
  const Row rows[] = {
      {"double to long truncates", Variant::R8(2.7), VT_I4, S_OK, is_i4(2)},
      {"negative double to long", Variant::R8(-2.7), VT_I4, S_OK, is_i4(-2)},
      {"double to short truncates", Variant::R8(7.99), VT_I2, S_OK, is_i2(7)},
      {"text to long", Variant::Str(" 12.9 "), VT_I4, S_OK, is_i4(12)},
      {"empty to long", Variant(), VT_I4, S_OK, is_i4(0)},
      {"BOOL to short", Variant::Bool(true), VT_I2, S_OK, is_i2(-1)},
      {"referenced long", Variant::RefI4(&i4), VT_I4, S_OK, is_i4(5)},
      {"referenced VARIANT", Variant::RefVariant(&inner), VT_R8, S_OK,
       [](const Variant& out) { EXPECT_EQ(out.r8(), 1.5); }},
      {"long to float", Variant::I4(3), VT_R4, S_OK, [](const Variant& out) { EXPECT_EQ(out.r4(), 3.0f); }},
      {"number to BOOL", Variant::I4(2), VT_BOOL, S_OK, [](const Variant& out) { EXPECT_EQ(out.boolean(), true); }},
      {"text False to BOOL", Variant::Str("false"), VT_BOOL, S_OK,
       [](const Variant& out) { EXPECT_EQ(out.boolean(), false); }},
      {"long to string", Variant::I4(-42), VT_BSTR, S_OK, is_text("-42")},
      {"double to string", Variant::R8(2.5), VT_BSTR, S_OK, is_text("2.5")},
      {"BOOL to string", Variant::Bool(true), VT_BSTR, S_OK, is_text("True")},
      {"negative long to colour keeps the bits", Variant::I4(-1), VT_COLOR, S_OK,
       [](const Variant& out) { EXPECT_EQ(out.colour(), 0xFFFFFFFFu); }},
      {"system colour to long keeps the bits", Variant::Colour(0x80000005u), VT_I4, S_OK,
       is_i4(static_cast<int32_t>(0x80000005u))},
      {"text that is no number", Variant::Str("abc"), VT_I4, DISP_E_TYPEMISMATCH, none},
      {"long beyond short", Variant::I4(70000), VT_I2, DISP_E_OVERFLOW, none},
      {"double beyond long", Variant::R8(3e9), VT_I4, DISP_E_OVERFLOW, none},
      {"NaN to long", Variant::R8(std::numeric_limits<double>::quiet_NaN()), VT_I4, DISP_E_OVERFLOW, none},
      {"missing", Variant::Missing(), VT_I4, DISP_E_PARAMNOTFOUND, none},
      {"array", Variant::Array(Array1D(VT_I4, 0, 2)), VT_I4, DISP_E_TYPEMISMATCH, none},
      {"reference to nothing", Variant::RefI4(nullptr), VT_I4, DISP_E_TYPEMISMATCH, none},
      {"unsupported target", Variant::I4(1), VT_UI1, DISP_E_BADVARTYPE, none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    Variant out;
    EXPECT_EQ(ChangeType(row.input, row.target, &out), row.hr);
    // The condition looks at the expected result, which keeps the empty check of the failing rows
    // out of play.
    if (row.hr == S_OK) row.check(out);
  }
}

namespace {

// Bundles what a conversion needs so that each test starts with no raised error and no kept
// points.
struct ConvertFixture {
  ErrorReporter errors;
  DoubleArrayBuffer kept;
  // The context points at the two members above, so do not copy a fixture: the copy's context
  // would still report into the original's errors and buffer.
  ConversionContext context{&errors, false, nullptr, &kept};
};

}  // namespace

TEST(Automation, PointsFromArrays) {
  ConvertFixture f;
  // Upper bound 8 with lower bound 0: a third three-value point would need index 6 + 3 < 8.
  SafeArray nine = Array1D(VT_R8, 0, 9);
  for (size_t i = 0; i < 9; ++i) nine.PutR8(i, static_cast<double>(i + 1));
  Variant arg = Variant::Array(nine);
  Point3 points[3];
  // The first two points are stored before the third is refused, so a caller that gets
  // kConvertArrayTooSmall may already hold partly filled output. The second point comes from
  // elements 3 to 5, which hold 4, 5 and 6; the third keeps its initial zeros.
  EXPECT_EQ(VariantToPoints(f.context, kPoints3d, arg, points), kConvertArrayTooSmall);
  EXPECT_EQ(points[1].x, 4.0);
  EXPECT_EQ(points[1].z, 6.0);
  EXPECT_EQ(points[2].x, 0.0);
  // Two points pass the same rule, as the second needs 3 + 3 < 8.
  EXPECT_EQ(VariantToPoints(f.context, kPoints3d, arg, std::span<Point3>(points, 2)), 0);

  // 2D points from longs get z 0; All3D makes them three values each.
  SafeArray longs = Array1D(VT_I4, 0, 10);
  for (size_t i = 0; i < 10; ++i) longs.PutI4(i, static_cast<int32_t>(10 * i));
  Variant long_arg = Variant::Array(longs);
  Point3 two[2];
  // With two values per point the second point starts at element 2 and reads 20 and 30.
  EXPECT_EQ(VariantToPoints(f.context, kPoints2d, long_arg, two), 0);
  EXPECT_EQ(two[1].x, 20.0);
  EXPECT_EQ(two[1].y, 30.0);
  EXPECT_EQ(two[1].z, 0.0);
  // The flag overrides the kind passed in: the second point now starts at element 3 and reads 30,
  // 40 and 50. It stays set on the context until it is cleared below.
  f.context.all_3d = true;
  EXPECT_EQ(VariantToPoints(f.context, kPoints2d, long_arg, two), 0);
  EXPECT_EQ(two[1].x, 30.0);
  EXPECT_EQ(two[1].z, 50.0);
  f.context.all_3d = false;
  EXPECT_EQ(VariantToPoints(f.context, kPointsAlways3d, long_arg, two), 0);
  EXPECT_EQ(two[1].z, 50.0);

  // A referenced array is read through its reference.
  EXPECT_EQ(VariantToPoints(f.context, kPoints2d, Variant::RefArray(&longs), two), 0);

  // A raised lower bound must not let the reach rule read past the elements present.
  Variant raised = Variant::Array(Array1D(VT_R8, 5, 5));
  // The array covers indices 5 to 9. Two points would satisfy a test against the upper bound
  // alone, 3 + 3 < 9, yet they need six values and only five exist, so the element count has to be
  // respected as well.
  EXPECT_EQ(VariantToPoints(f.context, kPoints3d, raised, std::span<Point3>(points, 1)), 0);
  EXPECT_EQ(VariantToPoints(f.context, kPoints3d, raised, std::span<Point3>(points, 2)), kConvertArrayTooSmall);

  Variant flat2d = Variant::Array(*SafeArray::Create(VT_R8, {{0, 3}, {0, 3}}));
  EXPECT_EQ(VariantToPoints(f.context, kPoints2d, flat2d, two), kConvertPointsNotOneDimensional);
  EXPECT_EQ(VariantToPoints(f.context, kPoints2d, Variant::Array(Array1D(VT_VARIANT, 0, 9)), two),
            kConvertNotHandled);
  EXPECT_EQ(VariantToPoints(f.context, kPoints2d, Variant::I4(3), two), kConvertNotHandled);
  // 7 is none of the point kinds used above, and the answer is a plain -1.
  EXPECT_EQ(VariantToPoints(f.context, 7, long_arg, two), -1);
  // The refusals above are told by return code only; nothing is raised, so a caller that wants the
  // script to see an error must raise it itself.
  EXPECT_FALSE(f.errors.raised());
}

// Strings are not parsed by the converter but handed to the parse_points callback of the context,
// whose return value comes back as the number of points found.
TEST(Automation, PointsFromStringsAndFailedReferences) {
  ConvertFixture f;
  int asked_dimension = 0;
  std::string seen;
  // The callback records what it was asked and fills one of the two points, so found must become 1
  // while the conversion itself returns 0.
  f.context.parse_points = [&](int dimension, const std::string& text, std::span<Point3> points) {
    asked_dimension = dimension;
    seen = text;
    points[0] = Point3{1, 2, 0};
    return 1;
  };
  Point3 points[2];
  // Starting at -1 shows that the converter really wrote the count.
  int found = -1;
  Bstr text = Bstr::FromUtf8("1,2");
  EXPECT_EQ(VariantToPoints(f.context, kPoints2d, Variant::RefStr(&text), points, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(asked_dimension, 2);
  EXPECT_EQ(seen, "1,2");
  EXPECT_EQ(points[0].y, 2.0);
  // The all_3d flag reaches the parser too: it is asked for dimension 3 although the caller passed
  // kPoints2d.
  f.context.all_3d = true;
  EXPECT_EQ(VariantToPoints(f.context, kPoints2d, Variant::Str("1 2 3"), points, &found), 0);
  EXPECT_EQ(asked_dimension, 3);

  // An empty VARIANT reference is the case here that also raises an error, besides returning -1.
  EXPECT_EQ(VariantToPoints(f.context, kPoints2d, Variant::RefVariant(nullptr), points), -1);
  ASSERT_TRUE(f.errors.raised());
  EXPECT_EQ(f.errors.error()->code, E_INVALIDARG);
  EXPECT_EQ(f.errors.error()->text, "Invalid argument, expecting string");
}

TEST(Automation, PointsIntoArraysGrowByDoubling) {
  ConvertFixture f;
  std::vector<Point3> points;
  // Each coordinate has its own pattern, so a swapped or shifted value shows. The last point, i =
  // 9, is 9.5, -9.75, 18 and lands in elements 27 to 29.
  for (int i = 0; i < 10; ++i) points.push_back(Point3{i + 0.5, -i - 0.75, 2.0 * i});

  // 30 values into 10 elements declared from 1: 20, then 40, from lower bound 0.
  Variant growable = Variant::Array(Array1D(VT_R8, 1, 10));
  EXPECT_EQ(PointsToVariantArray(f.context, growable, points), 0);
  const SafeArray* grown = growable.array();
  // The array comes back rebased as well as larger: it was declared 1 to 10 and now runs from 0 to
  // 39, so callers must ask for the bounds again after the call.
  EXPECT_EQ(grown->size(), 40u);
  EXPECT_EQ(grown->lower_bound(0), 0);
  EXPECT_EQ(grown->upper_bound(0), 39);
  EXPECT_EQ(grown->GetR8(27), 9.5);
  EXPECT_EQ(grown->GetR8(29), 18.0);
  // Elements past the 30 written values read as zero.
  EXPECT_EQ(grown->GetR8(30), 0.0);
  EXPECT_EQ(f.kept.count(), 30);
  EXPECT_EQ(f.kept.Element(28), -9.75);
  // Element answers -142.0 for an index outside the kept values, at either end, and does not fail.
  EXPECT_EQ(f.kept.Element(30), -142.0);
  EXPECT_EQ(f.kept.Element(-1), -142.0);

  // Long arrays receive truncated values; an empty growable array grows too.
  Variant longs = Variant::Array(Array1D(VT_I4, 0, 0));
  EXPECT_EQ(PointsToVariantArray(f.context, longs, points), 0);
  // The second point is 1.5, -1.75, 2, so elements 3 and 4 become 1 and -1: truncation goes toward
  // zero, not down. Doubling a count of 0 would stay at 0, so the empty array needs a starting
  // size of its own.
  EXPECT_EQ(longs.array()->GetI4(3), 1);
  EXPECT_EQ(longs.array()->GetI4(4), -1);
  EXPECT_FALSE(f.errors.raised());

  // Either flag alone is enough to forbid growth. The call then returns a code and also raises
  // error 6000, and the array keeps its 10 elements.
  for (uint16_t feature : {FADF_FIXEDSIZE, FADF_STATIC}) {
    SCOPED_TRACE(feature);
    ConvertFixture g;
    Variant fixed = Variant::Array(Array1D(VT_R8, 0, 10, feature));
    EXPECT_EQ(PointsToVariantArray(g.context, fixed, points), kConvertArrayTooSmall);
    ASSERT_TRUE(g.errors.raised());
    EXPECT_EQ(g.errors.error()->code, 6000);
    EXPECT_EQ(g.errors.error()->text, "Array is not large enough, use REDIM");
    EXPECT_EQ(fixed.array()->size(), 10u);
  }
}

TEST(Automation, PointsIntoArraysRefuseWrongTargets) {
  ConvertFixture f;
  const Point3 one[1] = {{1, 2, 3}};
  SafeArray held = Array1D(VT_R8, 0, 3);
  Variant by_ref = Variant::RefArray(&held);
  // The held array has room for the three values; it is refused because it comes by reference.
  // DoublesToVariantArray, in contrast, accepts such a target.
  EXPECT_EQ(PointsToVariantArray(f.context, by_ref, one), kConvertByRefTarget);
  Variant strings = Variant::Array(Array1D(VT_BSTR, 0, 3));
  EXPECT_EQ(PointsToVariantArray(f.context, strings, one), -1);
  Variant scalar = Variant::R8(1);
  // A wrong element type and a value that is no array both give -1 and raise nothing, while the
  // two-dimensional array below has its own code and a raised error.
  EXPECT_EQ(PointsToVariantArray(f.context, scalar, one), -1);
  EXPECT_FALSE(f.errors.raised());
  // The copy is kept even when the array is refused.
  EXPECT_EQ(f.kept.count(), 3);

  Variant two_d = Variant::Array(*SafeArray::Create(VT_R8, {{0, 2}, {0, 3}}));
  EXPECT_EQ(PointsToVariantArray(f.context, two_d, one), kConvertNotOneDimensional);
  ASSERT_TRUE(f.errors.raised());
  EXPECT_EQ(f.errors.error()->code, 6000);
  EXPECT_EQ(f.errors.error()->text, "Only one dimensional arrays supported");
}

TEST(Automation, KeptPointsStopAtTheBufferCapacity) {
  DoubleArrayBuffer kept;
  // 3000 points are 9000 values, of which 7998 are kept. That is 2666 whole points, so the cut
  // does not split a point and the last kept value is a z.
  std::vector<Point3> many(3000, Point3{1, 2, 3});
  kept.Keep(many);
  EXPECT_EQ(kept.count(), 7998);
  EXPECT_EQ(kept.Element(7997), 3.0);
  EXPECT_EQ(kept.Element(7998), -142.0);
}

// On success DoublesToVariantArray returns the number of values written, here 3, and not 0 as
// PointsToVariantArray does.
TEST(Automation, DoublesIntoArrays) {
  const double values[] = {1.9, -2.9, 3.5};
  struct Row {
    const char* rule;
    // A factory and not a ready Variant, because the call changes its target in place and each row
    // needs an array of its own.
    std::function<Variant()> make;
    int result;
    // Null means that no error may be raised.
    const char* raised;
  };
  const Row rows[] = {
      {"double array", [] { return Variant::Array(Array1D(VT_R8, 0, 3)); }, 3, nullptr},
      {"growable long array", [] { return Variant::Array(Array1D(VT_I4, 0, 1)); }, 3, nullptr},
      {"fixed array too small", [] { return Variant::Array(Array1D(VT_R8, 0, 2, FADF_FIXEDSIZE)); },
       kConvertArrayTooSmall, "Array is not large enough, use REDIM"},
      {"string array", [] { return Variant::Array(Array1D(VT_BSTR, 0, 3)); }, kConvertArrayWrongType,
       "Parameter must be array of type double or type long"},
      {"no array", [] { return Variant::R8(1); }, kConvertArrayWrongType,
       "Parameter must be array of type double or type long"},
      {"two dimensions", [] { return Variant::Array(*SafeArray::Create(VT_R8, {{0, 3}, {0, 3}})); },
       kConvertNotOneDimensional, "Only one dimensional arrays supported"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    ErrorReporter errors;
    // The last pointer is the buffer for kept points; the conversion of doubles works without one.
    ConversionContext context{&errors, false, nullptr, nullptr};
    Variant array = row.make();
    EXPECT_EQ(DoublesToVariantArray(context, array, values), row.result);
    if (row.raised == nullptr) {
      EXPECT_FALSE(errors.raised());
    } else {
      ASSERT_TRUE(errors.raised());
      EXPECT_EQ(errors.error()->code, 6000);
      EXPECT_EQ(errors.error()->text, row.raised);
    }
  }

  // Through a reference the caller's own array is filled, truncated for longs.
  ErrorReporter errors;
  ConversionContext context{&errors, false, nullptr, nullptr};
  SafeArray callers = Array1D(VT_I4, 0, 2);
  Variant by_ref = Variant::RefArray(&callers);
  EXPECT_EQ(DoublesToVariantArray(context, by_ref, values), 3);
  // Three values do not fit into 2 elements, so one doubling gives 4. The growth is visible in the
  // caller's own SafeArray, not in a copy.
  EXPECT_EQ(callers.size(), 4u);
  EXPECT_EQ(callers.GetI4(0), 1);
  EXPECT_EQ(callers.GetI4(1), -2);
  EXPECT_EQ(callers.GetI4(2), 3);
}

TEST(Automation, LongArraysFromVariants) {
  SafeArray doubles = Array1D(VT_R8, 1, 3);
  // PutR8 takes an offset from the first element, not a declared index: offset 0 is index 1 in
  // this array.
  doubles.PutR8(0, 2.9);
  doubles.PutR8(1, -2.9);
  doubles.PutR8(2, 7);
  int32_t out[3] = {0, 0, 0};
  EXPECT_EQ(VariantToLongArray(Variant::Array(doubles), out), 0);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], -2);
  EXPECT_EQ(out[2], 7);

  // Fewer elements than asked for: those present are read, the rest stay, and the caller hears.
  SafeArray longs = Array1D(VT_I4, 0, 2);
  longs.PutI4(0, 11);
  longs.PutI4(1, 12);
  // The -5 filler tells elements that were left alone from elements that were written.
  int32_t more[3] = {-5, -5, -5};
  EXPECT_EQ(VariantToLongArray(Variant::RefArray(&longs), more), kConvertArrayTooSmall);
  EXPECT_EQ(more[1], 12);
  EXPECT_EQ(more[2], -5);

  // A two-dimensional source gives the code that the point reader uses, not the
  // kConvertNotOneDimensional of the array writers.
  EXPECT_EQ(VariantToLongArray(Variant::Array(*SafeArray::Create(VT_I4, {{0, 2}, {0, 2}})), out),
            kConvertPointsNotOneDimensional);
  EXPECT_EQ(VariantToLongArray(Variant::I4(3), out), kConvertNotHandled);
  // An array of shorts is refused even though a single short converts; the sources accepted above
  // hold doubles or longs.
  EXPECT_EQ(VariantToLongArray(Variant::Array(Array1D(VT_I2, 0, 3)), out), kConvertNotHandled);
}
