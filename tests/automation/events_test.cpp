// Events delivered to containers' sinks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/events.h"

using namespace platform;

namespace {

// Builds the two events the tests fire: id 1 with a short and a string, id 19 with two longs.
// Failures are reported with EXPECT because an ASSERT can't be used in a function that returns a
// value.
EventInterface SampleEvents() {
  EventInterface events;
  EXPECT_TRUE(events.Add({1, "DataReceived", {{"Retc", VT_I2}, {"MessageString", VT_BSTR}}}));
  EXPECT_TRUE(events.Add({19, "KrtPreLocate", {{"Accept", VT_I4}, {"CommandNumber", VT_I4}}}));
  return events;
}

}  // namespace

TEST(Automation, SinkAnswerIsReadBackByTheFiringCode) {
  ConnectionPoint point(SampleEvents());
  std::vector<int32_t> seen;
  point.Advise([&](DispId id, std::span<Variant> args) {
    // A failed ASSERT leaves only this lambda, not the test. The wrong id would then also show in
    // the final check, because nothing is pushed to seen.
    ASSERT_EQ(id, 19);
    seen.push_back(*args[0].ref_i4());
    *args[0].ref_i4() = 1;
  });
  // A second sink sees what the first one wrote: both write the firing code's own variable.
  point.Advise([&](DispId, std::span<Variant> args) { seen.push_back(*args[0].ref_i4()); });

  int32_t accept = 0;
  int32_t command = 7;
  Variant args[] = {Variant::RefI4(&accept), Variant::RefI4(&command)};
  EXPECT_EQ(point.Fire(19, args), S_OK);
  EXPECT_EQ(accept, 1);
  // The sinks run in the order they were advised. The first records the starting 0 and then writes
  // 1 through the reference, so the second records 1.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));
}

// Both sinks overwrite their string argument. The second must still read the original text, and so
// must the caller after Fire returns, so a sink's change to a by-value argument stays with that
// sink.
TEST(Automation, StringsGoByValueToEachSink) {
  ConnectionPoint point(SampleEvents());
  std::vector<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    point.Advise([&](DispId, std::span<Variant> args) {
      seen.push_back(args[1].str()->ToUtf8());
      args[1] = Variant::Str("changed by a sink");
    });
  }
  int16_t code = 54;
  Variant args[] = {Variant::RefI2(&code), Variant::Str("Linkage Not Found")};
  EXPECT_EQ(point.Fire(1, args), S_OK);
  EXPECT_EQ(seen, (std::vector<std::string>{"Linkage Not Found", "Linkage Not Found"}));
  EXPECT_EQ(args[1].str()->ToUtf8(), "Linkage Not Found");
}

// Control goes from Fire(19) to the sink, from there into the member table, and through Notify
// back into Fire(1) on the same connection point. Delivery must therefore allow a second Fire
// while the first is still in its loop.
TEST(Automation, SinkMayCallMembersDuringTheEvent) {
  ConnectionPoint point(SampleEvents());
  int32_t level = 0;
  MemberTable table;
  MemberInfo put;
  put.dispid = 33;
  put.name = "ActiveLevel";
  put.kind = MemberKind::kPropertyPut;
  put.type = VT_I4;
  put.body = [&](Invocation& call) {
    level = *call.value().i4();
    return Variant();
  };
  ASSERT_TRUE(table.Add(put));
  // A member that fires an event of its own while the first is still being delivered.
  MemberInfo notify;
  notify.dispid = 34;
  notify.name = "Notify";
  notify.type = VT_I4;
  notify.body = [&](Invocation&) {
    int16_t code = 2;
    // The reference points to a local of this body. That is enough because the sinks run before
    // Fire returns.
    Variant args[] = {Variant::RefI2(&code), Variant::Str("nested")};
    return Variant::I4(point.Fire(1, args));
  };
  ASSERT_TRUE(table.Add(notify));

  int nested = 0;
  point.Advise([&](DispId id, std::span<Variant> args) {
    // The nested Fire(1) reaches this same sink. Without the early return it would take the string
    // argument for a long reference and call Notify again.
    if (id == 1) {
      ++nested;
      return;
    }
    // The command number is copied out of the reference into a plain long, because the body of
    // ActiveLevel reads its value with i4(), which gives nothing for a reference.
    std::vector<Variant> value{Variant::I4(*args[1].ref_i4())};
    EXPECT_EQ(table.InvokeByName("activelevel", DISPATCH_PROPERTYPUT, value).hr, S_OK);
    std::vector<Variant> none;
    // Notify returns the result of the inner Fire as its value, so this also checks that the
    // nested delivery succeeded.
    EXPECT_EQ(table.InvokeByName("Notify", DISPATCH_METHOD, none).value.i4(), S_OK);
  });
  int32_t accept = 1;
  int32_t command = 12;
  Variant args[] = {Variant::RefI4(&accept), Variant::RefI4(&command)};
  EXPECT_EQ(point.Fire(19, args), S_OK);
  EXPECT_EQ(level, 12);
  EXPECT_EQ(nested, 1);
}

TEST(Automation, SinksDetachedDuringDeliveryAreSkipped) {
  ConnectionPoint point(SampleEvents());
  std::vector<int> order;
  // Both cookies are declared before the sinks that capture them by reference. They are filled in
  // when Advise returns and read only later, when Fire runs the first sink.
  uint32_t second = 0;
  uint32_t first = 0;
  first = point.Advise([&](DispId, std::span<Variant>) {
    order.push_back(1);
    point.Unadvise(first);   // a sink may leave while it runs
    point.Unadvise(second);  // and take another one with it
    point.Advise([&](DispId, std::span<Variant>) { order.push_back(3); });
  });
  second = point.Advise([&](DispId, std::span<Variant>) { order.push_back(2); });
  int32_t accept = 1, command = 0;
  Variant args[] = {Variant::RefI4(&accept), Variant::RefI4(&command)};
  EXPECT_EQ(point.Fire(19, args), S_OK);
  // The second sink was removed before its turn and the third was added during delivery, so
  // neither runs in this round. The third is first called by the next Fire.
  EXPECT_EQ(order, (std::vector<int>{1}));
  // Two sinks were attached, both were removed and one was added, which leaves one.
  EXPECT_EQ(point.sink_count(), 1u);
  EXPECT_EQ(point.Fire(19, args), S_OK);
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  // A cookie that has already been given up is refused, and a null sink gets 0 instead of a
  // cookie.
  EXPECT_FALSE(point.Unadvise(first));
  EXPECT_EQ(point.Advise(nullptr), 0u);
}

TEST(Automation, MismatchedEventArgumentsReachNoSink) {
  ConnectionPoint point(SampleEvents());
  int calls = 0;
  point.Advise([&](DispId, std::span<Variant>) { ++calls; });
  int32_t accept = 1;
  int16_t short_accept = 1;
  // Event 19 declares its parameters as longs, but the firing code must pass references to longs.
  // A plain long is refused although the base type is right.
  std::vector<Variant> by_value{Variant::I4(1), Variant::RefI4(&accept)};
  EXPECT_EQ(point.Fire(19, by_value), DISP_E_TYPEMISMATCH);
  std::vector<Variant> wrong_width{Variant::RefI2(&short_accept), Variant::RefI4(&accept)};
  EXPECT_EQ(point.Fire(19, wrong_width), DISP_E_TYPEMISMATCH);
  // A null reference counts as a type mismatch, so a sink for this event can write through its
  // arguments without checking the pointers.
  std::vector<Variant> dangling{Variant::RefI4(nullptr), Variant::RefI4(&accept)};
  EXPECT_EQ(point.Fire(19, dangling), DISP_E_TYPEMISMATCH);
  std::vector<Variant> too_few{Variant::RefI4(&accept)};
  EXPECT_EQ(point.Fire(19, too_few), DISP_E_BADPARAMCOUNT);
  std::vector<Variant> none;
  EXPECT_EQ(point.Fire(99, none), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(calls, 0);

  EventInterface events = SampleEvents();
  // Ids and names must each be unique within an interface, and names are compared without regard
  // to case. An array is not accepted as a parameter type.
  EXPECT_FALSE(events.Add({19, "Other", {}}));
  EXPECT_FALSE(events.Add({20, "krtprelocate", {}}));
  EXPECT_FALSE(events.Add({21, "WithArray", {{"a", static_cast<VarType>(VT_ARRAY | VT_R8)}}}));
}
