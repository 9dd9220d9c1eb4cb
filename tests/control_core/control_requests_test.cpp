// The engine's WM_USER requests to the control window: the codes that fire events, opening a
// file by name, the menu command, the redline requests, and the redline file's name.
#include <gtest/gtest.h>

#include "platform/dialogs/dialogs.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "control/redline_name.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/core/not_built.h"
#include "engine/display/view_geometry.h"
#include "platform/system/files.h"
#include "tests/control_core/control_fixture.h"

namespace krt::control {
namespace {

using platform::LPARAM;
using platform::Variant;
using platform::WM_USER;

using ControlRequests = ControlFixture;

// Sends the request whose code is an offset from WM_USER, so 0x53 goes out as WM_USER + 0x53. The
// text travels as a bare pointer in LPARAM, which is good enough because SendMessage returns only
// after the window has handled it.
platform::LRESULT Request(KrtcustomCtrl* c, uint32_t code, platform::WPARAM w, const char* text) {
  return platform::SendMessage(c->window(), WM_USER + code, w, reinterpret_cast<LPARAM>(text));
}

TEST_F(ControlRequests, TheStatusCodesFireTheirEventsWithCodeAndText) {
  KrtcustomCtrl* c = Embed();
  struct Case {
    uint32_t code;
    platform::WPARAM w;
    platform::DispId event;
    std::optional<int32_t> number;
  };
  // Only the error and the command-done events carry a number, and it is cut to 16 bits: 0x10007
  // arrives as 7. The others must have no number at all, which nullopt checks and a 0 would not.
  const Case cases[] = {
      {0x53, 333, kKrtError, 333},         {0x59, 0x10007, kKrtCommandDone, 7},
      {0x4E, 0, kKrtMessage, std::nullopt}, {0x50, 0, kKrtNMEASentence, std::nullopt},
      {0x54, 0, kKrtCommand, std::nullopt}, {0x55, 0, kKrtPrompt, std::nullopt},
      {0x58, 0, kKrtVoiceSentence, std::nullopt},
  };
  for (const Case& k : cases) {
    EventsOf(c).clear();
    EXPECT_EQ(Request(c, k.code, k.w, "the text"), 0);
    // This check ends the test on a wrong count, because the lines below read the first event.
    ASSERT_EQ(EventsOf(c).size(), 1u) << std::hex << k.code;
    EXPECT_EQ(EventsOf(c)[0].dispid, k.event) << std::hex << k.code;
    EXPECT_EQ(EventsOf(c)[0].number, k.number) << std::hex << k.code << ": the code as 16 bits";
    EXPECT_EQ(EventsOf(c)[0].text, "the text");
  }
}

TEST_F(ControlRequests, CodesOutsideTheTableAreNotHandled) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("unhandled.dgn"));
  EventsOf(c).clear();
  // A file is open, so no code can pass merely for want of one. The service note is cleared on
  // each round so that a failure names the code that caused it.
  for (uint32_t code : {0x01u, 0x25u, 0x2Au, 0x31u, 0x33u, 0x3Bu, 0x41u, 0x4Du, 0x4Fu, 0x57u, 0x5Cu}) {
    ClearNotBuilt();
    EXPECT_EQ(Request(c, code, 333, "text"), 0) << std::hex << code;
    EXPECT_EQ(NotBuiltService(), "") << std::hex << code << " reached a service";
  }
  EXPECT_TRUE(EventsOf(c).empty());
  EXPECT_TRUE(IsOpen(c));
}

TEST_F(ControlRequests, ViewRotationTurnsViewZeroOfATwoDimensionalDesign) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("rotated.dgn"));
  ASSERT_TRUE(IsOpen(c));
  InstanceRecord* r = GetInstanceRecord(c->instance_index());
  r->ViewAngle2d = 30;
  ClearNotBuilt();
  // This request carries the instance index in LPARAM and not a text, so the Request helper does
  // not fit.
  EXPECT_EQ(platform::SendMessage(c->window(), WM_USER + 0x2C, 0, c->instance_index()), 0);
  EXPECT_EQ(NotBuiltService(), "");
  // The angle is read for the current view, while the request turned view 0. The test therefore
  // makes 0 current for the reading and then restores the old number.
  const int32_t current = r->CurrentView;
  r->CurrentView = 0;
  EXPECT_NEAR(GetViewRotationAngle(c->instance_index()), 30, 1e-9);
  r->CurrentView = current;
}

// The control's open-for-write setting decides the mode, not the request: the same code 0x00
// leaves DesignFileFunction at 1 the first time and at 4 once the setting is on. The second file
// replaces the first in the same control.
TEST_F(ControlRequests, AFileNameOpensTheFileForReadingOrForWriting) {
  KrtcustomCtrl* c = Embed();
  const std::string first = LineDesign("posted-first.dgn");
  EXPECT_EQ(Request(c, 0x00, 0, first.c_str()), 0);
  EXPECT_TRUE(IsOpen(c));
  EXPECT_EQ(Get(c, "DesignFile").value.str()->ToUtf8(), first);
  EXPECT_EQ(Get(c, "DesignFileFunction").value.i2(), 1);

  const std::string second = LineDesign("posted-second.dgn");
  c->set_open_for_write(true);
  Request(c, 0x00, 0, second.c_str());
  EXPECT_TRUE(IsOpen(c));
  EXPECT_EQ(Get(c, "DesignFile").value.str()->ToUtf8(), second);
  EXPECT_EQ(Get(c, "DesignFileFunction").value.i2(), 4);
  EXPECT_STREQ(GetInstanceRecord(c->instance_index())->MasterFileName, second.c_str());
}

TEST_F(ControlRequests, MenuCommand106ShowsTheAboutBoxAndDispatchesNothing) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("menu.dgn"));
  ClearNotBuilt();
  // The observer captures nothing, so the list it fills has to be static. A static list outlives
  // the test, hence the clearing before use.
  static std::vector<std::string> shown;
  shown.clear();
  platform::SetDialogShownObserver([](platform::Window d) { shown.push_back(platform::GetWindowText(d)); });
  Request(c, 0x56, 106, nullptr);
  EXPECT_EQ(shown, std::vector<std::string>{"About Krtcustom Control"});
  EXPECT_EQ(NotBuiltService(), "") << "id 106 reached the dispatcher";

  // Every other id goes to the dispatcher: 1072 opens the hatch dialog.
  Request(c, 0x56, 1072, nullptr);
  platform::PumpMessages();
  platform::SetDialogShownObserver(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"About Krtcustom Control", "Hatching Parameters"}));
  EXPECT_EQ(NotBuiltService(), "");
  // The hatch dialog is modeless and outlives the request that opened it, so it is cancelled here
  // and does not stay open for later tests.
  if (const platform::Window hatch = ModelessSlotWindow(kSlotHatch))
    platform::SendMessage(hatch, platform::WM_COMMAND, platform::IDCANCEL, 0);
}

// Without a file both requests answer -11. With one, 0x51 returns 0 and sets AccessMode to 2
// whatever the user answers, so the return value does not tell whether a redline exists;
// RedlineOpen and the file name do.
TEST_F(ControlRequests, TheRedlineRequestsNeedAFile) {
  KrtcustomCtrl* c = Embed();
  EXPECT_EQ(Request(c, 0x51, 0, nullptr), -11);
  EXPECT_EQ(Request(c, 0x52, 0, nullptr), -11);
  // The options ask before a redline file is made; the box is the container's to answer, and
  // one it leaves unanswered counts as cancelled.
  for (int answer : {0, platform::IDCANCEL, platform::IDOK}) {
    std::vector<std::string> asked;
    platform::SetMessageBoxResponder([&](const platform::MessageBoxRequest& box) {
      asked.push_back(box.caption);
      return answer;
    });
    // The redline file goes to the shared temporary folder: a name of this run's own.
    Open(c, LineDesign("site-" + std::to_string(::getpid()) + "-" + std::to_string(answer) + ".dgn"));
    ClearNotBuilt();
    EXPECT_EQ(Request(c, 0x51, 0, nullptr), 0);
    const InstanceRecord* r = GetInstanceRecord(c->instance_index());
    EXPECT_EQ(r->AccessMode, 2);
    EXPECT_EQ(NotBuiltService(), "");
    EXPECT_EQ(asked, std::vector<std::string>{"Redline file does not exist"}) << answer;
    const bool created = answer == platform::IDOK;
    EXPECT_EQ(r->RedlineOpen, created ? 1 : 0) << "a redline that did not open is not marked open";
    EXPECT_EQ(r->RedlineFileName[0] != 0, created) << answer;
    // The name is copied before the close request, which may clear the record's buffer. The
    // request returns 0 even when the user had cancelled and no redline was open.
    const std::string redline = r->RedlineFileName;
    EXPECT_EQ(Request(c, 0x52, 0, nullptr), 0);
    if (!redline.empty()) platform::RemoveFile(redline);
  }
}

// RedLineFileOpen opens or creates the redline file under the name it is given, as the verb 5
// does under the name it works out; a name outside the allowed folders is refused unopened.
TEST_F(ControlRequests, RedLineFileOpenOpensTheNamedRedlineFile) {
  site_.trusted = true;
  site_.roots = {scratch_};
  KrtcustomCtrl* c = Embed();
  // Calls the method and returns its code. A missing value becomes 1, which none of the checks
  // expects, so it cannot pass for success.
  auto open = [&](const std::string& name) {
    return Get(c, "RedLineFileOpen", {platform::Variant::Str(name)}).value.i4().value_or(1);
  };
  EXPECT_EQ(open(scratch_ + "/none.rdl"), -11) << "no file open";
  Open(c, LineDesign("named.dgn"));
  ASSERT_TRUE(IsOpen(c));
  platform::SetMessageBoxResponder([](const platform::MessageBoxRequest&) { return platform::IDOK; });
  const std::string redline = scratch_ + "/marks.rdl";
  EXPECT_EQ(open(redline), 0);
  const InstanceRecord* r = GetInstanceRecord(c->instance_index());
  EXPECT_EQ(r->RedlineOpen, 1);
  // Both names are brought to one form first, because the same file can be spelled in different
  // ways, for instance through a symbolic link.
  EXPECT_EQ(std::filesystem::weakly_canonical(r->RedlineFileName), std::filesystem::weakly_canonical(redline));
  EXPECT_TRUE(platform::FileExists(redline));
  EXPECT_EQ(Request(c, 0x52, 0, nullptr), 0);
  EXPECT_EQ(r->RedlineOpen, 0) << "the close request closes it";

  const std::string outside = "/nonexistent-folder-of-no-root/marks.rdl";
  EXPECT_EQ(open(outside), -39);
  EXPECT_EQ(r->RedlineOpen, 0);
  const std::vector<FiredEvent> errors = EventsOf(c, kKrtError);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().text, "Access denied: " + outside);
}

TEST(RedlineName, TheFolderComesFromTheVariableThePackageOrTheOptions) {
  struct Case {
    const char* what;
    std::string environment;
    bool package;
    std::string package_directory;
    int package_mode;
    bool same_directory;
    std::string expected;
    bool ask = false;
  };
  // A usable package folder wins over the variable, the variable over the options, and the
  // temporary folder is the last resort. The package folder is trimmed, so "  marks  " becomes
  // /scratch/w/marks, and blanks alone count as none. An absolute, drive-letter or climbing folder
  // leads to the temporary folder even when the variable is set: /etc with /data/red gives
  // /scratch/w/site.rdl.
  const Case cases[] = {
      {"the variable", "/data/red", false, "", 0, true, "/data/red/site.rdl"},
      {"the variable ending in a separator", "/data/red/", false, "", 0, true, "/data/red/site.rdl"},
      {"nothing: the temporary folder", "", false, "", 0, true, "/scratch/w/site.rdl"},
      {"REDLINESAMEDIR NO", "", false, "", 0, false, "/opt/marks/site.rdl"},
      {"the variable before the options", "/data/red", false, "", 0, false, "/data/red/site.rdl"},
      {"a package's folder replaces the variable", "/data/red", true, "  marks  ", 0, true,
       "/scratch/w/marks/site.rdl"},
      {"an empty package folder keeps the variable", "/data/red", true, "   ", 0, true, "/data/red/site.rdl"},
      {"an absolute package folder", "/data/red", true, "/etc", 0, true, "/scratch/w/site.rdl"},
      {"a drive-letter package folder", "", true, "c:\\red", 0, true, "/scratch/w/site.rdl"},
      {"a package folder climbing out", "", true, "marks/../../etc", 0, true, "/scratch/w/site.rdl"},
      {"package mode 1 asks the user", "", true, "", 1, true, "/scratch/w/site.rdl", true},
  };
  for (const Case& k : cases) {
    RedlineNameSources s;
    s.design_name = "/plans/site.dgn";
    s.temp_directory = "/scratch/w";
    s.environment_directory = k.environment;
    s.from_package = k.package;
    s.package_directory = k.package_directory;
    s.package_mode = k.package_mode;
    s.same_directory = k.same_directory;
    s.redline_path = "/opt/marks";
    const RedlineNameChoice choice = ChooseRedlineName(s);
    EXPECT_EQ(choice.name, k.expected) << k.what;
    EXPECT_EQ(choice.ask_user, k.ask) << k.what;
  }
}

// The base name is what follows the last slash or backslash, so a URL and a drive-letter path work
// alike. The extension is dropped and so are the dots left inside the name: floor.v1.dgn becomes
// floorv1.rdl.
TEST(RedlineName, ThePackageNameAndAUrlGiveTheBaseName) {
  RedlineNameSources s;
  s.temp_directory = "/scratch/w";
  s.design_name = "http://server/plans/plan.dgn";
  EXPECT_EQ(ChooseRedlineName(s).name, "/scratch/w/plan.rdl");
  s.design_name = "C:\\plans\\floor.v1.dgn";
  EXPECT_EQ(ChooseRedlineName(s).name, "/scratch/w/floorv1.rdl");
}

}  // namespace
}  // namespace krt::control
