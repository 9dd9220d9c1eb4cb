// The engine's host operations as the control's events: status texts through the control
// window's requests, the rest fired at once on the control that owns the instance.
#include <gtest/gtest.h>

#include "engine/core/engine_host.h"
#include "engine/core/instance_table.h"
#include "engine/tools/content_trust.h"
#include "platform/dialogs/dialogs.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/design_builder.h"

namespace krt::control {
namespace {

using platform::Variant;

using ControlEvents = ControlFixture;

// Calls the host functions in a fixed order, then compares the recorded events one by one and
// reads the texts kept in the instance record.
TEST_F(ControlEvents, StatusTextsFireTheirEventsAndFillTheirSlots) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("events.dgn"));
  ASSERT_TRUE(IsOpen(c));
  const int i = c->instance_index();
  // Embedding and opening may fire events of their own, so the list is emptied to start with the
  // first host call.
  EventsOf(c).clear();

  HostShowError(i, "Cannot Open File");
  // At 120 characters the prompt is longer than its slot: the event carries all of it, while the
  // slot checked below keeps the first 99.
  const std::string prompt(120, 'p');
  HostShowPrompt(i, prompt);
  HostShowCommand(i, "Place Line");
  HostShowMessage(i, "message");
  HostShowReadout(i, "readout");
  HostReportError(i, 2008, "Insufficient Parameters");

  struct Expected {
    platform::DispId id;
    // Stays empty for events that carry no integer argument, which the fixture records as nullopt.
    std::optional<int32_t> number;
    std::string text;
  };
  // HostShowError is given no number and its event arrives with 333, while HostReportError passes
  // its own 2008. Message and readout share one event id.
  const std::vector<Expected> expected = {
      {kKrtError, 333, "Cannot Open File"}, {kKrtPrompt, std::nullopt, prompt},
      {kKrtCommand, std::nullopt, "Place Line"}, {kKrtMessage, std::nullopt, "message"},
      {kKrtMessage, std::nullopt, "readout"},   {kKrtError, 2008, "Insufficient Parameters"}};
  const std::vector<FiredEvent>& got = EventsOf(c);
  // Fatal on purpose: the loop below indexes both lists by the same counter.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t n = 0; n < got.size(); ++n) {
    EXPECT_EQ(got[n].dispid, expected[n].id) << n;
    EXPECT_EQ(got[n].number, expected[n].number) << n;
    EXPECT_EQ(got[n].text, expected[n].text) << n;
  }
  const InstanceRecord* r = GetInstanceRecord(i);
  EXPECT_EQ(std::string(r->ToolStatus.Texts[1].data()), std::string(99, 'p')) << "the prompt slot holds 99";
  EXPECT_STREQ(r->ToolStatus.Texts[0].data(), "Place Line");
  EXPECT_STREQ(r->ToolStatus.Texts[3].data(), "readout");
}

TEST_F(ControlEvents, EveryRedrawReportsUpdateCompleteOnTheControlThatPaints) {
  KrtcustomCtrl* first = Embed();
  KrtcustomCtrl* second = Embed();
  Open(first, LineDesign("first.dgn"));
  Open(second, LineDesign("second.dgn"));
  // Paints still pending from opening are carried out now, so their events fall before the lists
  // are cleared.
  platform::UpdateWindow(first->window());
  platform::UpdateWindow(second->window());
  EventsOf(first).clear();
  EventsOf(second).clear();

  // The first control is bound last, yet the second's paint is heard by the second only.
  Get(first, "IsFileOpen");
  platform::InvalidateRect(second->window(), nullptr, false);
  // Setting the zoom gives two command-done events on the second control, 206 from the fit and
  // then 8000 from the paint.
  Put(second, "Zoom", Variant::I2(7));
  // The fit reports its own command first, then the paint its update.
  ASSERT_EQ(EventsOf(second, kKrtCommandDone).size(), 2u);
  EXPECT_EQ(EventsOf(second, kKrtCommandDone)[0].number, 206);
  EXPECT_EQ(EventsOf(second, kKrtCommandDone)[1].number, 8000);
  EXPECT_EQ(EventsOf(second, kKrtCommandDone)[1].text, "update complete");
  // An update sent to whichever control was bound last would turn up in this list.
  EXPECT_TRUE(EventsOf(first).empty());

  // The immediate notifications find the owner through the record's cookie.
  HostDataReceived(second->instance_index(), 4, "data");
  ASSERT_EQ(EventsOf(second, kDataReceived).size(), 1u);
  EXPECT_EQ(EventsOf(second, kDataReceived)[0].text, "data");
  EXPECT_TRUE(EventsOf(first).empty());
}

TEST_F(ControlEvents, AContainerThatRejectsALocateCandidateIsReadBack) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("locate.dgn"));
  // This handler joins the fixture's recorder instead of replacing it, which is why the locate
  // event can still be found in the list below. It writes through the by-reference arguments, a
  // 32-bit one for the first event and a 16-bit one for the second.
  c->connection().Advise([](platform::DispId id, std::span<Variant> args) {
    if (id == kKrtPreLocate) *args[0].ref_i4() = 0;
    if (id == kKrtLocate) *args[0].ref_i2() = 5;
  });
  // Starts as accepted, so the 0 afterwards can only come from the handler.
  int32_t accept = 1;
  HostPreLocate(c->instance_index(), &accept, 42);
  EXPECT_EQ(accept, 0);
  LocatedElementReport located;
  located.instance = c->instance_index();
  located.file_name = "locate.dgn";
  // The value the handler wrote into the event's argument comes back as the function's result.
  EXPECT_EQ(HostElementLocated(located), 5);
  ASSERT_EQ(EventsOf(c, kKrtLocate).size(), 1u);
  EXPECT_EQ(EventsOf(c, kKrtLocate)[0].text, "locate.dgn");
}

TEST_F(ControlEvents, NavigationReachesOnlyAHostingBrowser) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("navigate.dgn"));
  HostNavigate(c->instance_index(), "http://example.test/next.dgn", "main");
  // The site reports no browser yet, so the request is dropped without an error.
  EXPECT_TRUE(site_.navigations.empty());
  site_.browser = true;
  EXPECT_EQ(HostFollowLink(c->instance_index(), "http://example.test/next.dgn", "main"), 0);
  ASSERT_EQ(site_.navigations.size(), 1u);
  EXPECT_EQ(site_.navigations[0], "http://example.test/next.dgn | main");
  // A negative instance or an empty slot is ignored.
  HostNavigate(-1, "http://example.test/x", "");
  // Only one control is embedded, so the last slot of the table is empty.
  HostNavigate(kInstanceSlots - 1, "http://example.test/x", "");
  EXPECT_EQ(site_.navigations.size(), 1u);
}

// The engine's boxes and save dialog belong to the control's window and are the container's to
// answer; the engine's paths pass the control's access policy.
TEST_F(ControlEvents, BoxesDialogsAndPathsAreAnsweredForTheEngine) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("answers.dgn"));
  ASSERT_TRUE(IsOpen(c));
  const int i = c->instance_index();
  platform::Window owner;
  // Replaces the fixture's responder and captures a local by reference, so it must be removed
  // before the test ends.
  platform::SetMessageBoxResponder([&](const platform::MessageBoxRequest& box) {
    owner = box.owner;
    return box.caption == "Question" ? platform::IDNO : platform::IDOK;
  });
  EXPECT_EQ(HostMessageBox(i, "Question", "Go on?", kBoxYesNo), kAnswerNo);
  EXPECT_EQ(owner, c->window());
  // The responder answers OK to any caption but Question. A yes/no box has no such button, so the
  // answer becomes cancel.
  EXPECT_EQ(HostMessageBox(i, "Other", "Go on?", kBoxYesNo), kAnswerCancel) << "OK is no button of the box";
  platform::SetMessageBoxResponder(nullptr);
  EXPECT_EQ(HostMessageBox(i, "Question", "Go on?", kBoxOkCancel), kAnswerCancel) << "nobody answers";

  platform::OpenFileRequest seen;
  // Captured by reference below: clearing it later turns the same responder into a user who
  // cancels the dialog.
  std::string answer = scratch_ + "/chosen.dgn";
  platform::SetOpenFileResponder([&](platform::OpenFileRequest* dialog) {
    seen = *dialog;
    dialog->fileName = answer;
    return !answer.empty();
  });
  SaveFileRequest request;
  request.instance = i;
  request.filter = "Design Files(*.DGN)|*.dgn";
  request.initial_dir = scratch_;
  request.file_name = "PLAN.DGN";
  EXPECT_EQ(HostChooseSaveFile(request), answer);
  EXPECT_TRUE(seen.save);
  EXPECT_EQ(seen.owner, c->window());
  EXPECT_EQ(seen.filter, request.filter);
  EXPECT_EQ(seen.initialDir, scratch_);
  EXPECT_EQ(seen.fileName, "PLAN.DGN");
  answer.clear();
  // An empty answer makes the responder return false, and the cancelled dialog comes back as no
  // value, not as an empty path.
  EXPECT_EQ(HostChooseSaveFile(request), std::nullopt);
  platform::SetOpenFileResponder(nullptr);

  // The scratch folder becomes the one granted root, and the events so far are dropped so that
  // only the path checks are counted.
  site_.roots = {scratch_};
  EventsOf(c).clear();
  // The path is judged after its dots are resolved: sub/../copy.dgn is copy.dgn directly under the
  // root, so it is allowed and fires nothing.
  EXPECT_TRUE(PathAllowed(i, scratch_ + "/sub/../copy.dgn"));
  EXPECT_TRUE(EventsOf(c, kKrtError).empty());
  const std::string outside = "/nowhere-granted/copy.dgn";
  // A refusal returns false and also fires one error event that names the path.
  EXPECT_FALSE(PathAllowed(i, outside));
  const std::vector<FiredEvent> errors = EventsOf(c, kKrtError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, kAccessDeniedText + outside);
}

}  // namespace
}  // namespace krt::control
