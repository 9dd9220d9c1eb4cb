// Member tables: lookup, invocation, argument checks, raised errors and property-browser data.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/automation/converters.h"
#include "platform/automation/dispatch.h"

using namespace platform;

namespace {

// Three members of the shapes a control has: a method with an optional VARIANT, a property and
// an indexed property with a bounded index.
struct SampleControl {
  // The member bodies read and write this field directly, so a test can tell from it whether a put
  // really ran.
  int32_t scroll_line = 3;
  std::array<double, 4> xc{};
  // The bodies stored here capture this. Do not copy or move a SampleControl: the new table would
  // still act on the old object's fields.
  MemberTable table;

  // Failures are reported with EXPECT_TRUE because the fatal ASSERT macros cannot be used in a
  // constructor.
  SampleControl() {
    MemberInfo scale;
    scale.dispid = 5;
    scale.name = "ScaleBy";
    scale.kind = MemberKind::kMethod;
    // The third value marks a parameter as optional. An optional one has to be VT_VARIANT, since
    // the table refuses a typed one, and it must follow the required ones.
    scale.params = {{"factor", VT_I4}, {"stroke", VT_VARIANT, true}};
    scale.type = VT_I4;
    scale.help = "Scales by a whole factor";
    // Invoke has checked the count and coerced the arguments before a body runs, which is why the
    // long is dereferenced without a test.
    scale.body = [](Invocation& call) {
      const Variant& stroke = call.arg(1);
      // The last digit of the result tells how the second argument arrived: 1 left out, 2 passed
      // but empty, 3 a real value. A factor of 2 with nothing after it gives 2 * 10 + 1 = 21.
      const int32_t how = stroke.is_missing() ? 1 : stroke.is_empty() ? 2 : 3;
      return Variant::I4(*call.arg(0).i4() * 10 + how);
    };
    EXPECT_TRUE(table.Add(scale));

    MemberInfo get_line;
    get_line.dispid = 26;
    get_line.name = "ScrollLine";
    get_line.aliases = {"LineScroll"};
    get_line.kind = MemberKind::kPropertyGet;
    get_line.type = VT_I4;
    get_line.help = "Pixels a scroll-arrow click moves";
    get_line.body = [this](Invocation&) { return Variant::I4(scroll_line); };
    EXPECT_TRUE(table.Add(get_line));
    // Getter and setter are separate entries that share DISPID and name; the invoke flags choose
    // between them. The alias stays with the getter, and a lookup through it yields the shared
    // DISPID.
    MemberInfo put_line = get_line;
    put_line.kind = MemberKind::kPropertyPut;
    put_line.aliases.clear();
    put_line.value_name = "newValue";
    put_line.body = [this](Invocation& call) {
      // The new value comes through value() and not arg(), already converted to the declared type.
      scroll_line = *call.value().i4();
      return Variant();
    };
    EXPECT_TRUE(table.Add(put_line));

    MemberInfo get_xc;
    get_xc.dispid = 614;
    get_xc.name = "Xc";
    get_xc.kind = MemberKind::kIndexedPropertyGet;
    get_xc.params = {{"index", VT_I4}};
    get_xc.type = VT_R8;
    get_xc.body = [this](Invocation& call) {
      const int32_t index = *call.arg(0).i4();
      // The test for a negative index has to come before the cast to size_t, which would turn -1
      // into a huge number.
      if (index < 0 || index >= static_cast<int32_t>(xc.size())) {
        // Raising only records the error and does not leave the body, so the return is needed to
        // keep the bad index away from the array. The 0 returned with it never reaches the caller,
        // who gets an empty value.
        call.errors().RaiseSubscriptOutOfRange();
        return Variant::R8(0);
      }
      return Variant::R8(xc[static_cast<size_t>(index)]);
    };
    EXPECT_TRUE(table.Add(get_xc));
    MemberInfo put_xc = get_xc;
    // The copy keeps the index parameter. The new value is not listed in params, yet a caller must
    // pass it as one more argument after the index.
    put_xc.kind = MemberKind::kIndexedPropertyPut;
    put_xc.value_name = "newValue";
    put_xc.body = [this](Invocation& call) {
      const int32_t index = *call.arg(0).i4();
      if (index < 0 || index >= static_cast<int32_t>(xc.size())) {
        call.errors().RaiseSubscriptOutOfRange();
      } else {
        xc[static_cast<size_t>(index)] = *call.value().r8();
      }
      return Variant();
    };
    EXPECT_TRUE(table.Add(put_xc));
  }
};

// The arguments are taken by value, so anything a member writes into them is lost on return. Tests
// that look at an argument afterwards keep their own vector and call Invoke.
InvokeResult Call(const MemberTable& table, const char* name, InvokeFlags flags, std::vector<Variant> args) {
  return table.InvokeByName(name, flags, args);
}

}  // namespace

TEST(Automation, SampleMembersByNameAndByDispid) {
  SampleControl c;
  // Lookup ignores case but needs the whole name: "Scale" is no match for ScaleBy.
  EXPECT_EQ(c.table.FindByName("scaleby"), 5);
  EXPECT_EQ(c.table.FindByName("SCROLLLINE"), 26);
  EXPECT_EQ(c.table.FindByName("linescroll"), 26);
  EXPECT_EQ(c.table.FindByName("Scale"), std::nullopt);

  // A double for a long parameter truncates; the left-out optional arrives as missing.
  InvokeResult r = Call(c.table, "ScaleBy", DISPATCH_METHOD, {Variant::R8(2.7)});
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.value.i4(), 21);
  // An empty Variant that was passed is not the same as an argument left out: the result ends in
  // 2, not 1.
  EXPECT_EQ(Call(c.table, "ScaleBy", DISPATCH_METHOD, {Variant::I2(2), Variant()}).value.i4(), 22);
  std::vector<Variant> args{Variant::Str("4"), Variant::R8(4.0)};
  // With both flags set the method is still found. The text "4" becomes the factor 4, and the
  // second argument is a real value, hence 43.
  EXPECT_EQ(c.table.Invoke(5, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args).value.i4(), 43);

  // Properties: the put takes its new value last; text from a page becomes a long.
  std::vector<Variant> value{Variant::Str("15")};
  EXPECT_EQ(c.table.Invoke(26, DISPATCH_PROPERTYPUT, value).hr, S_OK);
  EXPECT_EQ(c.scroll_line, 15);
  EXPECT_EQ(Call(c.table, "linescroll", DISPATCH_PROPERTYGET, {}).value.i4(), 15);

  // Indexed property: indices first, new value last.
  EXPECT_EQ(Call(c.table, "Xc", DISPATCH_PROPERTYPUT, {Variant::I4(2), Variant::I4(7)}).hr, S_OK);
  EXPECT_EQ(c.xc[2], 7.0);
  // The index is coerced like other long parameters: 2.9 truncates to element 2.
  const InvokeResult xc = Call(c.table, "xc", DISPATCH_PROPERTYGET, {Variant::R8(2.9)});
  EXPECT_EQ(xc.hr, S_OK);
  EXPECT_EQ(xc.value.r8(), 7.0);
}

TEST(Automation, WrongCallsAreRefused) {
  SampleControl c;
  struct Row {
    const char* rule;
    const char* name;
    InvokeFlags flags;
    std::vector<Variant> args;
    HResult hr;
    // Zero-based position of the argument that could not be coerced, or -1 when the call fails for
    // another reason.
    int arg_error;
  };
  // A put's new value counts in the positions too. ScrollLine has no index, so its bad value is
  // argument 0; in the Xc row it is the index 1e12 that overflows, not the value.
  const Row rows[] = {
      {"too few arguments", "ScaleBy", DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT, -1},
      {"too many arguments", "ScaleBy", DISPATCH_METHOD, {Variant::I4(1), Variant(), Variant()},
       DISP_E_BADPARAMCOUNT, -1},
      {"put without its value", "ScrollLine", DISPATCH_PROPERTYPUT, {}, DISP_E_BADPARAMCOUNT, -1},
      {"indexed get without its index", "Xc", DISPATCH_PROPERTYGET, {}, DISP_E_BADPARAMCOUNT, -1},
      {"text that is no number", "ScaleBy", DISPATCH_METHOD, {Variant::Str("abc")}, DISP_E_TYPEMISMATCH, 0},
      {"array for a long", "ScrollLine", DISPATCH_PROPERTYPUT,
       {Variant::Array(*SafeArray::Create1D(VT_I4, 0, 1))}, DISP_E_TYPEMISMATCH, 0},
      {"missing for a required long", "ScaleBy", DISPATCH_METHOD, {Variant::Missing()}, DISP_E_PARAMNOTFOUND, 0},
      {"value too large", "Xc", DISPATCH_PROPERTYPUT, {Variant::R8(1e12), Variant::I4(1)}, DISP_E_OVERFLOW, 0},
      {"property called as a method", "ScrollLine", DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, -1},
      {"method put", "ScaleBy", DISPATCH_PROPERTYPUT, {Variant::I4(1)}, DISP_E_MEMBERNOTFOUND, -1},
      {"unknown name", "NoSuchMember", DISPATCH_METHOD, {}, DISP_E_UNKNOWNNAME, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    const InvokeResult r = Call(c.table, row.name, row.flags, row.args);
    EXPECT_EQ(r.hr, row.hr);
    EXPECT_EQ(r.arg_error, row.arg_error);
    EXPECT_TRUE(r.value.is_empty());
  }
  // The refused puts never reached their body, so the initial value is still there.
  EXPECT_EQ(c.scroll_line, 3);
  std::vector<Variant> none;
  // An unknown DISPID gives DISP_E_MEMBERNOTFOUND, while an unknown name gives DISP_E_UNKNOWNNAME.
  EXPECT_EQ(c.table.Invoke(7, DISPATCH_METHOD, none).hr, DISP_E_MEMBERNOTFOUND);
}

TEST(Automation, RaisedErrorsReachTheCallerIntact) {
  SampleControl c;
  // Four elements are numbered 0 to 3, so 4 is the first index past the end.
  const InvokeResult out = Call(c.table, "Xc", DISPATCH_PROPERTYGET, {Variant::I4(4)});
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  ASSERT_TRUE(out.error.has_value());
  EXPECT_EQ(out.error->code, static_cast<HResult>(0x800A017D));
  EXPECT_EQ(out.error->text, "Subscript out of range");
  EXPECT_TRUE(out.value.is_empty());
  EXPECT_EQ(Call(c.table, "Xc", DISPATCH_PROPERTYPUT, {Variant::I4(-1), Variant::R8(1)}).hr, DISP_E_EXCEPTION);

  // A member that fills a caller's array in place; a converter's error ends the call.
  MemberTable table;
  MemberInfo fill;
  fill.dispid = 440;
  fill.name = "FillOffsets";
  fill.params = {{"array", VT_VARIANT}};
  fill.type = VT_I4;
  fill.body = [](Invocation& call) {
    // The context borrows the error reporter of the call, so whatever the converter raises becomes
    // the error of the invocation without further code in the body.
    ConversionContext context{&call.errors(), false, nullptr, nullptr};
    const double values[] = {1.5, 2.5, 3.5};
    return Variant::I4(DoublesToVariantArray(context, call.arg(0), values));
  };
  ASSERT_TRUE(table.Add(fill));
  std::vector<Variant> args{Variant::Array(*SafeArray::Create1D(VT_R8, 0, 1))};
  const InvokeResult filled = table.Invoke(440, DISPATCH_METHOD, args);
  EXPECT_EQ(filled.value.i4(), 3);
  // The array in args was itself enlarged, from 1 to 2 to 4 elements, to hold three values.
  EXPECT_EQ(args[0].array()->size(), 4u);
  EXPECT_EQ(args[0].array()->GetR8(2), 3.5);

  std::vector<Variant> wrong{Variant::Array(*SafeArray::Create1D(VT_R8, 0, 2, FADF_FIXEDSIZE))};
  const InvokeResult refused = table.Invoke(440, DISPATCH_METHOD, wrong);
  // The body returns the converter's code as an ordinary value, but a raised error takes
  // precedence and the caller gets DISP_E_EXCEPTION.
  EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(refused.error->code, 6000);
  EXPECT_EQ(refused.error->text, "Array is not large enough, use REDIM");
  for (HResult code : {kBadArgumentError, kBadFileHandleError}) {
    MemberTable t;
    MemberInfo m;
    m.dispid = 1;
    m.name = "Open";
    m.body = [code](Invocation& call) {
      call.errors().Raise(code, "could not obtain origin from first parameter 1");
      // The first error raised is the one that is kept; this second one must not replace its code
      // or text.
      call.errors().Raise(E_INVALIDARG, "a later error is not the cause");
      return Variant();
    };
    ASSERT_TRUE(t.Add(m));
    std::vector<Variant> no_args;
    const InvokeResult r = t.Invoke(1, DISPATCH_METHOD, no_args);
    EXPECT_EQ(r.error->code, code);
    EXPECT_EQ(r.error->text, "could not obtain origin from first parameter 1");
  }
}

TEST(Automation, ReferenceParametersAreWrittenThrough) {
  MemberTable table;
  MemberInfo m;
  m.dispid = 12;
  m.name = "Bump";
  m.params = {{"counter", static_cast<VarType>(VT_BYREF | VT_I4)}};
  // The body dereferences the pointer without a test and relies on Invoke to turn away null
  // references.
  m.body = [](Invocation& call) {
    *call.arg(0).ref_i4() += 1;
    return Variant();
  };
  ASSERT_TRUE(table.Add(m));
  int32_t counter = 41;
  std::vector<Variant> args{Variant::RefI4(&counter)};
  EXPECT_EQ(table.Invoke(12, DISPATCH_METHOD, args).hr, S_OK);
  EXPECT_EQ(counter, 42);
  double wrong_type = 1;
  std::vector<Variant> bad{Variant::RefR8(&wrong_type)};
  // A reference parameter needs exactly the declared type and is not coerced: a converted
  // temporary would receive the write instead of the caller's variable.
  EXPECT_EQ(table.Invoke(12, DISPATCH_METHOD, bad).hr, DISP_E_TYPEMISMATCH);
  std::vector<Variant> by_value{Variant::I4(1)};
  EXPECT_EQ(table.Invoke(12, DISPATCH_METHOD, by_value).hr, DISP_E_TYPEMISMATCH);
  std::vector<Variant> dangling{Variant::RefI4(nullptr)};
  EXPECT_EQ(table.Invoke(12, DISPATCH_METHOD, dangling).hr, DISP_E_TYPEMISMATCH);
}

TEST(Automation, TableRefusesInconsistentEntries) {
  SampleControl c;
  // Builds an entry that is complete in itself, so each refusal below comes from the one thing
  // that was changed or that clashes with the sample table.
  auto member = [](DispId id, const char* name, MemberKind kind) {
    MemberInfo m;
    m.dispid = id;
    m.name = name;
    m.kind = kind;
    m.body = [](Invocation&) { return Variant(); };
    return m;
  };
  EXPECT_FALSE(c.table.Add(member(26, "ScrollLine", MemberKind::kPropertyGet)));   // twice
  EXPECT_FALSE(c.table.Add(member(27, "scrollline", MemberKind::kMethod)));        // name taken
  // Get and put of one property may share a DISPID, but a member with another name may not.
  EXPECT_FALSE(c.table.Add(member(26, "ScrollPage", MemberKind::kMethod)));        // DISPID taken
  EXPECT_FALSE(c.table.Add(member(30, "", MemberKind::kMethod)));
  MemberInfo alias = member(31, "Other", MemberKind::kMethod);
  alias.aliases = {"LINESCROLL"};
  EXPECT_FALSE(c.table.Add(alias));
  MemberInfo no_body = member(32, "NoBody", MemberKind::kMethod);
  no_body.body = nullptr;
  EXPECT_FALSE(c.table.Add(no_body));
  MemberInfo typed_optional = member(33, "TypedOptional", MemberKind::kMethod);
  typed_optional.params = {{"n", VT_I4, true}};
  EXPECT_FALSE(c.table.Add(typed_optional));
  MemberInfo gap = member(34, "Gap", MemberKind::kMethod);
  // Arguments are matched by position, so a required parameter after an optional one would make
  // the optional one impossible to leave out.
  gap.params = {{"a", VT_VARIANT, true}, {"b", VT_I4}};
  EXPECT_FALSE(c.table.Add(gap));
  // A negative DISPID is accepted, and a complete entry can still be added after the refusals.
  EXPECT_TRUE(c.table.Add(member(DISPID_ABOUTBOX, "AboutBox", MemberKind::kMethod)));
  EXPECT_EQ(c.table.FindByName("aboutbox"), -552);
}

TEST(Automation, PropertyBrowserListsTypesAndEnumeratedValues) {
  SampleControl c;
  MemberInfo back;
  back.dispid = DISPID_BACKCOLOR;
  back.name = "BackColor";
  back.kind = MemberKind::kPropertyGet;
  back.type = VT_COLOR;
  // The body deliberately returns a long although the member is declared VT_COLOR; the last check
  // depends on it.
  back.body = [](Invocation&) { return Variant::I4(-1); };
  ASSERT_TRUE(c.table.Add(back));
  MemberInfo pointer;
  pointer.dispid = 73;
  pointer.name = "MousePointer";
  pointer.kind = MemberKind::kPropertyGet;
  pointer.type = VT_I2;
  pointer.body = [](Invocation&) { return Variant::I2(0); };
  ASSERT_TRUE(c.table.Add(pointer));
  // EnumerateInOrder numbers the texts 0, 1, 2 by position, so the last one must be set to 99 by
  // hand.
  std::vector<EnumeratedValue> pointers = EnumerateInOrder({"0 - Default", "1 - Arrow", "99 - Custom"});
  pointers.back().value = 99;
  c.table.SetEnumeration(73, pointers);

  const std::vector<PropertyDescription> listed = c.table.Properties();
  // The method and the indexed property are left out, and ScrollLine is listed once for its get
  // and put together. BackColor comes first although it was added later, so the list does not
  // follow the order of registration.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "BackColor");
  EXPECT_EQ(listed[0].type, VT_COLOR);
  // It has a getter but no put entry, which makes it read-only.
  EXPECT_TRUE(listed[0].read_only);
  EXPECT_EQ(listed[1].name, "ScrollLine");
  EXPECT_FALSE(listed[1].read_only);
  EXPECT_EQ(listed[1].help, "Pixels a scroll-arrow click moves");
  EXPECT_EQ(listed[1].values, nullptr);
  ASSERT_NE(listed[2].values, nullptr);
  EXPECT_EQ((*listed[2].values)[1].text, "1 - Arrow");

  EXPECT_EQ(c.table.PredefinedValue(73, 1)->i2(), 1);
  // The second argument is a position in the list, not the value itself: position 2 holds 99.
  // Position 3 is past the end and gives nothing, as does a property without an enumeration.
  EXPECT_EQ(c.table.PredefinedValue(73, 2)->i2(), 99);
  EXPECT_FALSE(c.table.PredefinedValue(73, 3).has_value());
  EXPECT_FALSE(c.table.PredefinedValue(26, 0).has_value());

  // The result is delivered as the declared type: a long -1 as the colour 0xFFFFFFFF.
  std::vector<Variant> none;
  EXPECT_EQ(c.table.Invoke(DISPID_BACKCOLOR, DISPATCH_PROPERTYGET, none).value.colour(), 0xFFFFFFFFu);
}
