// Variants, strings, arrays and the property bag.
#include <gtest/gtest.h>

#include <string>

#include "platform/automation/property_bag.h"
#include "platform/automation/variant.h"

using namespace platform;

// An omitted argument is an error variant holding DISP_E_PARAMNOTFOUND, while an empty one has no
// value at all. Other error codes don't count as missing.
TEST(Automation, MissingIsNotEmpty) {
  EXPECT_TRUE(Variant().is_empty());
  EXPECT_FALSE(Variant().is_missing());
  const Variant missing = Variant::Missing();
  EXPECT_TRUE(missing.is_missing());
  EXPECT_FALSE(missing.is_empty());
  EXPECT_EQ(missing.type(), VT_ERROR);
  EXPECT_EQ(missing.scode(), DISP_E_PARAMNOTFOUND);
  EXPECT_FALSE(Variant::Error(E_INVALIDARG).is_missing());
}

TEST(Automation, TypeCodesKeepTheirNumbers) {
  EXPECT_EQ(Variant::I2(1).type(), 2);
  EXPECT_EQ(Variant::I4(1).type(), 3);
  EXPECT_EQ(Variant::R4(1).type(), 4);
  EXPECT_EQ(Variant::R8(1).type(), 5);
  EXPECT_EQ(Variant::Str("a").type(), 8);
  EXPECT_EQ(Variant::Bool(true).type(), 11);
  double d = 0;
  Variant v;
  // A reference adds 0x4000 to the base type and an array adds 0x2000. A double is 5, so its
  // reference is 0x4005; a byte is 17 (0x11), so a byte array is 0x2011.
  EXPECT_EQ(Variant::RefR8(&d).type(), 0x4005);
  EXPECT_EQ(Variant::RefVariant(&v).type(), 0x400C);
  EXPECT_EQ(Variant::Array(*SafeArray::Create1D(VT_UI1, 0, 1)).type(), 0x2011);
  EXPECT_EQ(*Variant::Bool(true).boolean(), true);
  int16_t flag = VARIANT_TRUE;
  Variant out;
  // Dereference turns the 16-bit flag behind the reference into a boolean variant of its own.
  ASSERT_TRUE(Dereference(Variant::RefBool(&flag), &out));
  EXPECT_EQ(out.boolean(), true);
}

TEST(Automation, CopiesOwnValuesButShareReferences) {
  SafeArray a = *SafeArray::Create1D(VT_R8, 0, 2);
  Variant held = Variant::Array(a);
  Variant copy = held;
  // Writing through the copy must leave the original at 0.0, so copying a variant copies the
  // array's elements as well.
  copy.array()->PutR8(0, 5.0);
  EXPECT_EQ(held.array()->GetR8(0), 0.0);

  int32_t target = 1;
  Variant ref = Variant::RefI4(&target);
  Variant ref_copy = ref;
  *ref_copy.ref_i4() = 9;
  EXPECT_EQ(target, 9);

  Variant moved = std::move(held);
  EXPECT_TRUE(held.is_empty());  // NOLINT: a moved-from variant is empty by contract
  EXPECT_EQ(moved.array()->size(), 2u);
  // An accessor for another type gives null or no value. In the same way i4() does not read
  // through a reference; the caller has to use ref_i4() or Dereference.
  EXPECT_EQ(moved.ref_i4(), nullptr);
  EXPECT_EQ(ref.i4(), std::nullopt);
}

TEST(Automation, StringsConvertBetweenUtf8AndUtf16) {
  const std::string text = "caf\xC3\xA9 \xF0\x9F\x93\x90";  // a two-byte and a four-byte character
  const Bstr b = Bstr::FromUtf8(text);
  // The length counts UTF-16 units: three letters, the accented one and the space make five, and
  // the surrogate pair adds two.
  EXPECT_EQ(b.length(), 7u);  // the last one takes a surrogate pair
  EXPECT_EQ(b.ToUtf8(), text);
  // An invalid byte and a sequence cut off at the end each become U+FFFD, which is EF BF BD in
  // UTF-8. The literals are split so that the letter b isn't read as part of the hex escape.
  EXPECT_EQ(Bstr::FromUtf8("a\xFF" "b\xC3").ToUtf8(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(Bstr::FromUtf8("\xC0\xAF").units(), (std::u16string{0xFFFD, 0xFFFD}));  // overlong
  // A high surrogate without its partner can't be encoded and is replaced in the same way.
  EXPECT_EQ(Bstr(std::u16string{u'x', 0xD800}).ToUtf8(), "x\xEF\xBF\xBD");
}

TEST(Automation, ArrayBoundsAndRedim) {
  // The arguments are the lower bound and the element count. Elements are addressed by position
  // from 0 whatever the lower bound is, so with bounds 1 to 9 the last position is 8 and 9 is out
  // of range.
  SafeArray a = *SafeArray::Create1D(VT_R8, 1, 9);
  EXPECT_EQ(a.dimensions(), 1);
  EXPECT_EQ(a.lower_bound(0), 1);
  EXPECT_EQ(a.upper_bound(0), 9);
  EXPECT_EQ(a.size(), 9u);
  EXPECT_TRUE(a.PutR8(8, 2.5));
  EXPECT_FALSE(a.PutR8(9, 1.0));
  // The accessors check the element type, so a long can be neither written to nor read from an
  // array of doubles.
  EXPECT_FALSE(a.PutI4(0, 1));
  EXPECT_FALSE(a.GetI4(0).has_value());
  EXPECT_EQ(a.GetR8(9), std::nullopt);

  // Redim takes a count and restarts the lower bound at 0, so 20 elements run from 0 to 19. Old
  // elements keep their position and new ones start at zero.
  ASSERT_TRUE(a.Redim(20));
  EXPECT_EQ(a.lower_bound(0), 0);
  EXPECT_EQ(a.upper_bound(0), 19);
  EXPECT_EQ(a.GetR8(8), 2.5);
  EXPECT_EQ(a.GetR8(19), 0.0);

  // Each pair is a lower bound and a count: 3 times 5 gives 15 elements, and the second dimension
  // ends at -2 + 5 - 1 = 2. Asking for a dimension that doesn't exist gives 0, and an array of two
  // dimensions can't be resized.
  SafeArray two = *SafeArray::Create(VT_I4, {{0, 3}, {-2, 5}});
  EXPECT_EQ(two.dimensions(), 2);
  EXPECT_EQ(two.size(), 15u);
  EXPECT_EQ(two.lower_bound(1), -2);
  EXPECT_EQ(two.upper_bound(1), 2);
  EXPECT_EQ(two.upper_bound(2), 0);
  EXPECT_FALSE(two.Redim(30));

  for (uint16_t feature : {FADF_FIXEDSIZE, FADF_STATIC}) {
    SafeArray fixed = *SafeArray::Create1D(VT_I2, 0, 4, feature);
    EXPECT_FALSE(fixed.is_resizable());
    EXPECT_FALSE(fixed.Redim(8));
    EXPECT_EQ(fixed.size(), 4u);
  }

  SafeArray empty = *SafeArray::Create1D(VT_BSTR, 0, 0);
  // With no elements the upper bound lies one below the lower bound: 0 + 0 - 1 = -1.
  EXPECT_EQ(empty.upper_bound(0), -1);
  SafeArray variants = *SafeArray::Create1D(VT_VARIANT, 0, 2);
  EXPECT_TRUE(variants.PutVariant(0, Variant::Str("x")));
  int32_t local = 0;
  // A reference could outlive the variable it points to, so a variant array refuses to store one
  // and the element stays empty.
  EXPECT_FALSE(variants.PutVariant(1, Variant::RefI4(&local)));
  EXPECT_TRUE(variants.GetVariant(1)->is_empty());
  SafeArray bytes = *SafeArray::Create1D(VT_UI1, 0, 2);
  EXPECT_TRUE(bytes.PutUI1(1, 200));
  EXPECT_EQ(bytes.GetUI1(1), 200);
}

TEST(Automation, ArraysRefuseBadShapes) {
  EXPECT_FALSE(SafeArray::Create(VT_R8, {}).has_value());
  EXPECT_FALSE(SafeArray::Create1D(VT_BOOL, 0, 2).has_value());
  EXPECT_FALSE(SafeArray::Create1D(VT_R8, 0, 1u << 30).has_value());
  // Neither dimension is large alone, but together they make 2^28 doubles, or 2^31 bytes. The size
  // has to be judged on the product.
  EXPECT_FALSE(SafeArray::Create(VT_R8, {{0, 1u << 14}, {0, 1u << 14}}).has_value());
  // The upper bound would be 2147483647 + 2 - 1, one more than a 32-bit signed integer can hold.
  EXPECT_FALSE(SafeArray::Create1D(VT_R8, 2147483647, 2).has_value());
  EXPECT_FALSE(SafeArray::Create1D(VT_R8, 0, 1)->Redim(1u << 30));
}

TEST(Automation, PropertyExchangeLoadsSavesAndDefaults) {
  struct Props {
    uint32_t version = 0;
    int16_t zoom = 0;
    int32_t scroll_line = 0;
    bool scroll_bars = false;
    double fit_zoom = 0;
    std::string design_file;
    uint32_t grid = 0;
  };
  // One function serves both directions: the exchange object decides whether each field is read
  // from the bag or written to it. The last argument is the default, and the order of the calls is
  // the order of the names in a saved bag.
  auto exchange = [](PropertyExchange& px, Props& p) {
    px.Version(&p.version, 0x10000);
    px.Short("Zoom", &p.zoom, 0);
    px.Long("ScrollLine", &p.scroll_line, 3);
    px.Bool("ScrollBars", &p.scroll_bars, true);
    px.Double("FitZoomFactor", &p.fit_zoom, 2.0);
    px.String("DesignFile", &p.design_file, "");
    px.Colour("GridColor", &p.grid, 0xFFFFFF);
  };

  // An empty bag gives every default, which is how a reset works.
  PropertyBag empty;
  Props reset;
  PropertyExchange loading = PropertyExchange::Loading(empty);
  exchange(loading, reset);
  EXPECT_EQ(reset.version, 0x10000u);
  EXPECT_EQ(reset.scroll_line, 3);
  EXPECT_TRUE(reset.scroll_bars);
  EXPECT_EQ(reset.fit_zoom, 2.0);
  EXPECT_EQ(reset.grid, 0xFFFFFFu);

  // Apart from the version, each field differs from its default, so a value lost between saving
  // and loading would show up.
  Props saved{0x10000, 4, 15, false, 1.5, "plan.dgn", 0x00FF00};
  PropertyBag bag;
  PropertyExchange saving = PropertyExchange::Saving(bag);
  EXPECT_FALSE(saving.is_loading());
  exchange(saving, saved);
  EXPECT_EQ(bag.names(), (std::vector<std::string>{"_Version", "Zoom", "ScrollLine", "ScrollBars",
                                                    "FitZoomFactor", "DesignFile", "GridColor"}));
  Props loaded;
  PropertyExchange again = PropertyExchange::Loading(bag);
  exchange(again, loaded);
  EXPECT_EQ(loaded.zoom, 4);
  EXPECT_EQ(loaded.scroll_line, 15);
  EXPECT_FALSE(loaded.scroll_bars);
  EXPECT_EQ(loaded.fit_zoom, 1.5);
  EXPECT_EQ(loaded.design_file, "plan.dgn");
  EXPECT_EQ(loaded.grid, 0x00FF00u);

  // A page gives text in any case of name; what cannot be read keeps the default.
  PropertyBag page;
  page.Write("_version", Variant::Str("131072"));
  page.Write("scrollline", Variant::Str("9"));
  page.Write("SCROLLBARS", Variant::Str("False"));
  // 70000 doesn't fit in a short and "wide" is not a number. Neither stops the exchange; only the
  // property concerned falls back to its default.
  page.Write("Zoom", Variant::Str("70000"));
  page.Write("FitZoomFactor", Variant::Str("wide"));
  Props from_page;
  PropertyExchange reading = PropertyExchange::Loading(page);
  exchange(reading, from_page);
  EXPECT_EQ(from_page.version, 0x20000u);
  EXPECT_EQ(from_page.scroll_line, 9);
  EXPECT_FALSE(from_page.scroll_bars);
  EXPECT_EQ(from_page.zoom, 0);
  EXPECT_EQ(from_page.fit_zoom, 2.0);
}

TEST(Automation, PropertyBagReadsByNameWithTypes) {
  PropertyBag bag;
  EXPECT_TRUE(bag.Write("ScrollPage", Variant::I4(15)));
  // The name matches the first entry without regard to case, so this replaces both its value and
  // its type.
  EXPECT_TRUE(bag.Write("scrollpage", Variant::R8(20.7)));
  EXPECT_EQ(bag.size(), 1u);
  Variant out;
  // The conversion happens on reading and drops the fraction, giving 20. The stored 20.7 is
  // untouched, as the next read as text shows.
  EXPECT_EQ(bag.Read("SCROLLPAGE", VT_I4, &out), S_OK);
  EXPECT_EQ(out.i4(), 20);
  EXPECT_EQ(bag.Read("ScrollPage", VT_BSTR, &out), S_OK);
  EXPECT_EQ(out.str()->ToUtf8(), "20.7");
  EXPECT_EQ(bag.Read("Absent", VT_I4, &out), E_INVALIDARG);
  EXPECT_TRUE(bag.Write("Text", Variant::Str("abc")));
  // A value that is present but can't be converted gives a different error from an absent name, so
  // a caller can tell the two apart.
  EXPECT_EQ(bag.Read("Text", VT_R8, &out), DISP_E_TYPEMISMATCH);
  int32_t local = 0;
  // The bag accepts neither references, nor arrays, nor an entry without a name, and a refused
  // write leaves no entry behind.
  EXPECT_FALSE(bag.Write("Ref", Variant::RefI4(&local)));
  EXPECT_FALSE(bag.Write("", Variant::I4(1)));
  EXPECT_FALSE(bag.Write("Array", Variant::Array(*SafeArray::Create1D(VT_R8, 0, 1))));
  EXPECT_FALSE(bag.Contains("Ref"));
}
