// Graphic objects driven by member name over a small open design, and the host callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_host.h"
#include "engine/core/instance_table.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/graphic_object.h"
#include "engine/tools/data_points.h"
#include "platform/automation/callbacks.h"
#include "tests/control_core/control_fixture.h"
#include "tests/control_core/design_elements.h"

namespace krt::control {
namespace {

using platform::Variant;

// Drives an embedded control's object and callback methods by name against a design opened for
// writing. It checks them through return codes, the engine's object and instance records, the
// window's pixels, and the file read back after a close. SetUp leaves the open design in c_.
// Creation calls give handles, which later calls pass back and Object turns into the engine's
// object. TearDown revokes the callbacks, then destroys the controls, and only then counts the
// objects left.
class GraphicObjectMembers : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    site_.roots = {test::ScratchDir()};
    path_ = LineDesign("objects.dgn");
    c_ = Embed(200, 100);
    Open(c_, path_, kVerbOpenForWrite);
    ASSERT_TRUE(IsOpen(c_));
  }
  void TearDown() override {
    // The callbacks hold references to locals of the test body, which has already returned, so
    // they are revoked before the controls go.
    for (uint32_t cookie : cookies_) platform::RevokeHostCallback(cookie);
    // The controls are destroyed here, ahead of the fixture's own teardown, because the count
    // below must see what their destruction left. From here on c_ points to nothing.
    controls_.clear();
    EXPECT_EQ(CountGraphicObjects(), 0) << "every object went with its control";
    ControlFixture::TearDown();
  }

  // Calls c_ unless another control is given. The status of the call is not checked: a result
  // without an I4 value comes back as -99999, which no test expects.
  int32_t Call(const char* member, std::vector<Variant> args = {}, KrtcustomCtrl* c = nullptr) {
    return (c ? c : c_)->InvokeByName(member, platform::DISPATCH_METHOD, args).value.i4().value_or(-99999);
  }
  // Both ends travel in one argument as x, y, z triples with z at 0. The result is the new
  // object's handle, or a negative code.
  int32_t Line(double x0, double y0, double x1, double y1) {
    return Call("ObjectCreateLine", {Values({x0, y0, 0, x1, y1, 0})});
  }
  // Looks the handle up under the instance of c_, so it serves objects made through c_ and not
  // those of a second control.
  GraphicObject* Object(int32_t handle) {
    return FindGraphicObject(c_->instance_index(), static_cast<uint32_t>(handle));
  }
  // Remembers the cookie for TearDown. A test may also revoke it itself, in which case TearDown
  // revokes it a second time.
  uint32_t Register(platform::HostCallback callback) {
    const uint32_t cookie = platform::RegisterHostCallback(std::move(callback));
    cookies_.push_back(cookie);
    return cookie;
  }

  std::string path_;
  KrtcustomCtrl* c_ = nullptr;
  std::vector<uint32_t> cookies_;
};

TEST_F(GraphicObjectMembers, HandlesAreCheckedOnEveryUse) {
  EXPECT_EQ(Call("ObjectCheckHandle", {Variant::I4(0)}), -25);
  const int32_t line = Line(0, 0, 100, 0);
  ASSERT_GT(line, 0);
  EXPECT_EQ(Call("ObjectCheckHandle", {Variant::I4(line)}), 0);
  EXPECT_EQ(Call("ObjectGetNumberOfVertices", {Variant::I4(line)}), 2);
  EXPECT_EQ(Call("ObjectDestroy", {Variant::I4(line)}), 0);
  // The handle was good a moment ago; once its object is destroyed, each of these members must
  // answer -25, a second destroy included.
  for (const char* member : {"ObjectCheckHandle", "ObjectDestroy", "ObjectGetNumberOfVertices", "ObjectWrite",
                             "ObjectMakeCurrentElement"})
    EXPECT_EQ(Call(member, {Variant::I4(line)}), -25) << member;
  EXPECT_EQ(Call("ObjectDisplay", {Variant::I4(line), Variant::I4(0)}), -25);
  EXPECT_EQ(Call("ObjectCheckHandle", {Variant::I4(line + 1)}), -25);

  // With the design closed, creation is refused with its own code and not with the bad handle
  // code.
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  EXPECT_EQ(Line(0, 0, 1, 1), kNoFileOpen);
}

TEST_F(GraphicObjectMembers, ObjectsTheEngineCannotBuildAreRegisteredAllTheSame) {
  EventsOf(c_).clear();
  const int32_t cell = Call("ObjectCreateFromCellName", {Variant::Str("NOCELL")});
  EXPECT_GT(cell, 0) << "no cell library: an empty object";
  EXPECT_EQ(Call("ObjectCheckHandle", {Variant::I4(cell)}), 0);
  EXPECT_EQ(Object(cell)->Element()->Count, 0);

  const int32_t text = Call("ObjectCreateText", {Values({100, 200}), Variant::Str("ABC")});
  ASSERT_GT(text, 0);
  const uint16_t* e = LinkElement(Object(text)->Element());
  ASSERT_NE(e, nullptr);
  // The element type sits in bits 8 to 14 of the first word, and the mask drops the top bit:
  // 0x1100 shifted by 8 is 0x11, which is 17, a text element.
  EXPECT_EQ(e[0] >> 8 & 0x7F, 17);

  const int32_t chain = Call("ObjectCreateComplexChain");
  const int32_t part = Line(0, 0, 10, 0);
  EXPECT_EQ(Call("ObjectAddObject", {Variant::I4(chain), Variant::I4(part)}), 0);
  EXPECT_EQ(Call("ObjectAddObject", {Variant::I4(chain), Variant::I4(0)}), -25);
  // Counted after both adds: one header plus one line is 2, so the refused handle 0 added nothing.
  EXPECT_EQ(Object(chain)->Element()->Count, 2) << "the header and the line";

  // Other windows already exist, the control's among them, so the tip is measured as a difference
  // from this count.
  const size_t windows = platform::LiveWindowCount();
  const int32_t tip = Call("ObjectCreateToolTip", {Variant::I4(10), Variant::I4(10), Variant::Str("tip")});
  ASSERT_GT(tip, 0);
  EXPECT_EQ(platform::LiveWindowCount(), windows + 1);
  EXPECT_EQ(Call("ObjectSetOrigin", {Variant::I4(tip), Values({30, 40})}), 0);
  EXPECT_EQ(Call("ObjectDestroy", {Variant::I4(tip)}), 0);
  EXPECT_EQ(platform::LiveWindowCount(), windows) << "the tip's window goes with it";

  // Points that cannot be read build nothing.
  EXPECT_LT(Call("ObjectCreateLine", {Variant::Str("not points")}), 0);
}

TEST_F(GraphicObjectMembers, VerticesAreInsertedAndDeletedByIndex) {
  const int32_t line = Line(0, 0, 100, 0);
  // Vertices count from 0. A line has 0 and 1, so index 2 is refused with -2, while inserting
  // after 1 appends a third vertex.
  EXPECT_EQ(Call("ObjectInsertAfterVertice", {Variant::I4(line), Variant::I4(2), Values({50, 50})}), -2);
  EXPECT_EQ(Call("ObjectInsertAfterVertice", {Variant::I4(line), Variant::I4(1), Values({100, 50})}), 0);
  EXPECT_EQ(Call("ObjectGetNumberOfVertices", {Variant::I4(line)}), 3);
  const uint16_t* e = LinkElement(Object(line)->Element());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0] >> 8 & 0x7F, 4) << "the line became a line string";
  // The indices now run from 0 to 2, so 3 is out of range for inserting and deleting alike.
  EXPECT_EQ(Call("ObjectInsertBeforeVertice", {Variant::I4(line), Variant::I4(3), Values({0, 0})}), -2);
  EXPECT_EQ(Call("ObjectDeleteVertice", {Variant::I4(line), Variant::I4(3)}), -2);
  EXPECT_EQ(Call("ObjectDeleteVertice", {Variant::I4(line), Variant::I4(0)}), 0);
  EXPECT_EQ(Call("ObjectGetNumberOfVertices", {Variant::I4(line)}), 2);
}

TEST_F(GraphicObjectMembers, ADynamicDisplayDrawnTwiceLeavesTheWindowAsItWas) {
  const std::vector<platform::ColorRef> before = Pixels(c_, 200, 100);
  const int32_t line = Line(0, 2500, 10000, 2500);
  EXPECT_EQ(Call("ObjectDisplay", {Variant::I4(line), Variant::I4(3)}), 0);
  EXPECT_EQ(Pixels(c_, 200, 100), before) << "mode 3 draws nothing";
  // Drawing in mode 2 is its own inverse: the first call changes pixels and the same call again
  // restores them. The line has to cross the visible part of the view, or the inequality below
  // would fail.
  EXPECT_EQ(Call("ObjectDisplay", {Variant::I4(line), Variant::I4(2)}), 0);
  EXPECT_NE(Pixels(c_, 200, 100), before);
  EXPECT_EQ(Call("ObjectDisplay", {Variant::I4(line), Variant::I4(2)}), 0);
  EXPECT_EQ(Pixels(c_, 200, 100), before);
}

TEST_F(GraphicObjectMembers, WritingAppendsTheObjectToTheFile) {
  const int32_t line = Line(5, 6, 70, 80);
  EXPECT_EQ(Call("ObjectWrite", {Variant::I4(line)}), 0);
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  // The file is read only after the close. It holds two lines: the one LineDesign put there and
  // the one written here.
  const std::vector<FileElement> lines = OfType(ReadDesign(path_), 3);
  ASSERT_EQ(lines.size(), 2u);
  // Offsets count 16-bit words, so each 32-bit coordinate takes two: x and y of the first end at
  // 18 and 20, of the second at 22 and 24. No z lies between them, and the values are stored
  // unscaled.
  EXPECT_EQ(lines[1].Long(18), 5);
  EXPECT_EQ(lines[1].Long(20), 6);
  EXPECT_EQ(lines[1].Long(22), 70);
  EXPECT_EQ(lines[1].Long(24), 80);
}

TEST_F(GraphicObjectMembers, WritingToAFileOutsideTheAccessPolicyIsRefused) {
  const int32_t line = Line(5, 6, 70, 80);
  // Empties the allowed roots after the design is open, so what is still permitted below does not
  // come from this list.
  site_.roots.clear();
  // Drops the events of the setup, so that the errors collected below come from the refused write.
  EventsOf(c_).clear();
  EXPECT_EQ(Call("ObjectWriteToFile", {Variant::I4(line), Variant::Str("/etc/krt-object.dgn")}), -8);
  const std::vector<FiredEvent> errors = EventsOf(c_, kKrtError);
  ASSERT_FALSE(errors.empty());
  // A search limited to position 0 finds the prefix only where the text begins with it.
  EXPECT_EQ(errors.back().text.rfind("Access denied: ", 0), 0u);
  // The design's own folder is allowed.
  const std::string other = LineDesign("other.dgn");
  EXPECT_EQ(Call("ObjectWriteToFile", {Variant::I4(line), Variant::Str(other)}), 0);
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  EXPECT_EQ(OfType(ReadDesign(other), 3).size(), 2u);
}

TEST_F(GraphicObjectMembers, TheTableAndTheTrackingListHaveNoRoomBeyondTheirSize) {
  std::vector<int32_t> handles;
  // Forty objects fill the control's table, so the next creation gives -100 and the count stays at
  // 40.
  for (int i = 0; i < 40; ++i) handles.push_back(Line(0, i, 10, i));
  EXPECT_EQ(Line(0, 0, 1, 1), -100);
  EXPECT_EQ(GetInstanceRecord(c_->instance_index())->ObjectCount, 40);
  for (int32_t h : handles) ASSERT_EQ(Call("ObjectCheckHandle", {Variant::I4(h)}), 0);

  std::vector<int32_t> order{handles[0], handles[1], handles[2]};
  // Handles cross the call as doubles, which hold every 32-bit integer exactly, and the record
  // keeps them as unsigned numbers again.
  std::vector<double> as_doubles(order.begin(), order.end());
  ASSERT_EQ(Call("ObjectSetTrackingOrder", {Variant::I4(3), Values(as_doubles)}), 0);
  const std::vector<uint32_t> kept(order.begin(), order.end());
  EXPECT_EQ(GetInstanceRecord(c_->instance_index())->TrackingList, kept);
  // The handle repeated here is a good one, so the refusal is about the 43 entries and not about
  // what they name.
  EXPECT_EQ(Call("ObjectSetTrackingOrder", {Variant::I4(43), Values(std::vector<double>(43, handles[0]))}), -100);
  ASSERT_EQ(Call("ObjectDestroy", {Variant::I4(handles[5])}), 0);
  // The first handle is live and the second was just destroyed. One bad entry refuses the whole
  // order, and the earlier list must survive without a partial overwrite.
  EXPECT_EQ(Call("ObjectSetTrackingOrder",
                 {Variant::I4(2), Values({static_cast<double>(handles[4]), static_cast<double>(handles[5])})}),
            -25);
  EXPECT_EQ(GetInstanceRecord(c_->instance_index())->TrackingList, kept) << "the list is kept";
  // The emptied slot takes the next object.
  EXPECT_GT(Line(0, 0, 1, 1), 0);
}

TEST_F(GraphicObjectMembers, TrackingMovesMouseAnchoredVerticesAndThoseAnchoredToOthers) {
  const int32_t leader = Line(0, 0, 1000, 1000);
  const int32_t tail = Line(0, 0, 500, 0);
  // The leader keeps vertex 0 at the origin while its vertex 1 follows the mouse. The tail's
  // vertex 0 hangs on the leader's far end, and its vertex 1 stays at 500, 0.
  ASSERT_EQ(Call("ObjectAnchorVertice", {Variant::I4(leader), Variant::I4(0), Values({0, 0})}), 0);
  ASSERT_EQ(Call("ObjectAnchorVerticeToMouse", {Variant::I4(leader), Variant::I4(1)}), 0);
  ASSERT_EQ(Call("ObjectAnchorVerticeToEndPoint", {Variant::I4(tail), Variant::I4(leader), Variant::I4(0)}), 0);
  ASSERT_EQ(Call("ObjectAnchorVertice", {Variant::I4(tail), Variant::I4(1), Values({500, 0})}), 0);
  EXPECT_EQ(Call("ObjectAnchorVerticeToMouse", {Variant::I4(leader), Variant::I4(2)}), -2);
  // The leader is listed before the tail that depends on it.
  std::vector<double> order{static_cast<double>(leader), static_cast<double>(tail)};
  ASSERT_EQ(Call("ObjectSetTrackingOrder", {Variant::I4(2), Values(order)}), 0);
  ASSERT_EQ(Call("ObjectStartTracking"), 0);
  // Two positions are tried so that the second round shows the vertices following the mouse and
  // not merely taking a first place.
  for (int x : {60, 120}) {
    SCOPED_TRACE(x);
    platform::SendMessage(c_->window(), platform::WM_MOUSEMOVE, 0, platform::MakeLParam(x, 40));
    // The expected position is worked out from the same pixel through the engine's data points.
    // They are cleared first so that the one read back is this one, and again afterwards so that
    // nothing carries over into the next round.
    ClearDataPoints();
    ApplyDynamicPoint(c_->instance_index(), x, 40);
    Point3d cursor{};
    GetDataPoints(c_->instance_index(), &cursor, 1);
    ClearDataPoints();
    const ObjectPlacement& lead = Object(leader)->Tracked();
    EXPECT_EQ(lead.Vertices[0].x, 0.0);
    EXPECT_EQ(lead.Vertices[1].x, cursor.x);
    EXPECT_EQ(lead.Vertices[1].y, cursor.y);
    const ObjectPlacement& follower = Object(tail)->Tracked();
    EXPECT_EQ(follower.Vertices[0].x, cursor.x) << "the tail starts at the leader's end";
    EXPECT_EQ(follower.Vertices[0].y, cursor.y);
    EXPECT_EQ(follower.Vertices[1].x, 500.0);
  }
  ASSERT_EQ(Call("ObjectStopTracking"), 0);
  // Stopping empties the tracking order and also resets the tracking hook, which lies outside the
  // instance record.
  EXPECT_TRUE(GetInstanceRecord(c_->instance_index())->TrackingList.empty());
  EXPECT_FALSE(ControlHooks().tracking);
}

TEST_F(GraphicObjectMembers, DestroyingTheObjectThatIsCurrentClearsTheCurrentElement) {
  const int32_t line = Line(5, 6, 70, 80);
  CurrentElement* current = FileCurrentElement(GetInstanceRecord(c_->instance_index()));
  ASSERT_NE(current, nullptr);
  ASSERT_EQ(Call("ObjectMakeCurrentElement", {Variant::I4(line)}), 0);
  EXPECT_EQ(current->CheckFor(), 0);
  // The current element points at the object's own chain, not at a copy, so destroying the object
  // has to clear it as well.
  EXPECT_EQ(current->InMemoryChain(), Object(line)->Element());
  ASSERT_EQ(Call("ObjectDestroy", {Variant::I4(line)}), 0);
  EXPECT_EQ(current->CheckFor(), -2) << "nothing dangles";
  EXPECT_EQ(current->InMemoryChain(), nullptr);
}

TEST_F(GraphicObjectMembers, CallbacksTakeRegisteredObjectsOnly) {
  std::vector<std::vector<double>> points;
  // A host callback is a pair: a function taking a point and one taking an integer. Only the point
  // function is supplied here.
  const uint32_t cookie = Register({[&](double x, double y, double z) { points.push_back({x, y, z}); }, nullptr});
  std::vector<double> down;
  c_->connection().Advise([&](platform::DispId id, std::span<Variant> args) {
    if (id != kKrtMouseDown) return;
    down.clear();
    // Arguments 4 to 6 of the mouse down event are x, y and z, passed by reference. The callback
    // must hear the same three numbers as the event.
    for (int i = 4; i < 7; ++i) down.push_back(*args[static_cast<size_t>(i)].ref_r8());
  });
  EXPECT_EQ(Call("CallBackDataPoint", {Variant::I4(static_cast<int32_t>(cookie))}), 0);
  // SendMessage returns only after the window has handled the press, so the points can be checked
  // at once.
  platform::SendMessage(c_->window(), platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(50, 50));
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0], down) << "x, y and z of the press";

  // A value that names no object stores nothing: the registered one is still called.
  EXPECT_EQ(Call("CallBackDataPoint", {Variant::I4(static_cast<int32_t>(cookie + 1000))}), -25);
  platform::SendMessage(c_->window(), platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(60, 50));
  EXPECT_EQ(points.size(), 2u);

  EXPECT_EQ(Call("CallBackClearAll"), 0);
  platform::SendMessage(c_->window(), platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(60, 50));
  EXPECT_EQ(points.size(), 2u);

  EXPECT_EQ(Call("CallBackDataPoint", {Variant::I4(static_cast<int32_t>(cookie))}), 0);
  Put(c_, "DesignFileFunction", Variant::I2(kVerbNone));
  platform::SendMessage(c_->window(), platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(60, 50));
  EXPECT_EQ(points.size(), 2u) << "every DesignFileFunction put clears the callbacks";

  // A revoked object is not called.
  EXPECT_EQ(Call("CallBackDataPoint", {Variant::I4(static_cast<int32_t>(cookie))}), 0);
  // Revoked while the control still has it stored, so the press below must reach nobody, and
  // storing the same cookie again is refused like an unknown one.
  platform::RevokeHostCallback(cookie);
  platform::SendMessage(c_->window(), platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(60, 50));
  EXPECT_EQ(points.size(), 2u);
  EXPECT_EQ(Call("CallBackResetPoint", {Variant::I4(static_cast<int32_t>(cookie))}), -25);
}

TEST_F(GraphicObjectMembers, TheLastControlToStoreACallbackWinsForBoth) {
  KrtcustomCtrl* second = Embed(200, 100);
  Open(second, LineDesign("second.dgn"));
  ASSERT_TRUE(IsOpen(second));
  int first_calls = 0, second_calls = 0, resets = 0;
  int32_t accepted = 0;
  const uint32_t a = Register({[&](double, double, double) { ++first_calls; }, nullptr});
  const uint32_t b = Register({[&](double, double, double) { ++second_calls; }, [&](int32_t v) { accepted = v; }});
  const uint32_t r = Register({[&](double, double, double) { ++resets; }, nullptr});
  EXPECT_EQ(Call("CallBackDataPoint", {Variant::I4(static_cast<int32_t>(a))}), 0);
  // The callbacks are shared by the controls: storing b through the second replaces a, which was
  // stored through the first. Both presses below, one in each window, therefore reach b, giving 0
  // and 2.
  EXPECT_EQ(Call("CallBackDataPoint", {Variant::I4(static_cast<int32_t>(b))}, second), 0);
  EXPECT_EQ(Call("CallBackResetPoint", {Variant::I4(static_cast<int32_t>(r))}, second), 0);
  EXPECT_EQ(Call("CallBackLocate", {Variant::I4(static_cast<int32_t>(b))}), 0);
  platform::SendMessage(c_->window(), platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(50, 50));
  platform::SendMessage(second->window(), platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(50, 50));
  EXPECT_EQ(first_calls, 0);
  EXPECT_EQ(second_calls, 2);
  // The reset callback was stored through the second control, yet a right press in the first one's
  // window calls it.
  platform::SendMessage(c_->window(), platform::WM_RBUTTONDOWN, platform::MK_RBUTTON, platform::MakeLParam(50, 50));
  EXPECT_EQ(resets, 1);

  // The located-element callback hears the accept value the event's handlers left.
  c_->connection().Advise([](platform::DispId id, std::span<Variant> args) {
    // The handler writes its answer through the event's by-reference argument, and that value is
    // what the callback's integer function must receive.
    if (id == kKrtLocate) *args[0].ref_i2() = -3;
  });
  LocatedElementReport report;
  // The report is handed to the host directly, with no locate carried out; its instance index
  // decides which control fires the event.
  report.instance = c_->instance_index();
  HostElementLocated(report);
  EXPECT_EQ(accepted, -3);
}

}  // namespace
}  // namespace krt::control
