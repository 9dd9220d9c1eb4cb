// The cell-library members without a library, with one the file's settings name, and the
// access rules every road into a library file keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dimensions/cells_and_tags.h"
#include "tests/control_core/control_fixture.h"
#include "platform/dialogs/dialogs.h"
#include "tests/support/cell_library.h"

namespace krt::control {
namespace {

namespace fs = std::filesystem;
using platform::InvokeResult;
using platform::Variant;

constexpr platform::HResult kBadArgument = static_cast<platform::HResult>(0x800A03E9);

class CellLibraryMembers : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    site_.roots = {test::ScratchDir()};
    test::DesignBuilder b;
    line_ = b.Line2d(0, 0, 1000, 500);
    b.EndWord();
    path_ = b.WriteTo("cells.dgn");
    c_ = Embed();
    Open(c_, path_, kVerbOpenForWrite);
    ASSERT_TRUE(IsOpen(c_));
  }

  InvokeResult Invoke(const char* member, std::vector<Variant> args = {}) {
    return c_->InvokeByName(member, platform::DISPATCH_METHOD, args);
  }
  int32_t Call(const char* member, std::vector<Variant> args = {}) {
    return Invoke(member, std::move(args)).value.i4().value_or(-99999);
  }
  std::string Text(const char* member, std::vector<Variant> args = {}) {
    const InvokeResult r = Invoke(member, std::move(args));
    return r.value.str() ? r.value.str()->ToUtf8() : "<no text>";
  }
  // The library the file's settings name, as the design header or the settings element of a
  // design would name it.
  void NameLibrary(const std::string& name) {
    FileSettings* s = GetInstanceRecord(c_->instance_index())->Settings;
    if (!s->Cells) s->Cells = std::make_unique<CellLibrary>(c_->instance_index());
    s->Cells->SetFileName(name);
  }
  std::string LastError() {
    const std::vector<FiredEvent> errors = EventsOf(c_, kKrtError);
    return errors.empty() ? "" : errors.back().text;
  }
  static Variant Origin() { return Values({10, 20}); }
  // The outside of the control's roots: beside the scratch folder, never in it.
  static std::string Outside(const std::string& name) {
    return (fs::path(test::ScratchDir()).parent_path() / name).string();
  }

  std::string path_;
  KrtcustomCtrl* c_ = nullptr;
  int line_ = 0;
};

TEST_F(CellLibraryMembers, WithoutALibraryEachMemberSaysSo) {
  EXPECT_EQ(Call("CellGetNumberOf"), -4);
  EXPECT_EQ(Call("CellGetIndexByName", {Variant::Str("TST")}), -27);
  EXPECT_EQ(Text("CellGetNameByIndex", {Variant::I4(0)}), "");
  EXPECT_EQ(Text("CellGetDescriptionByIndex", {Variant::I4(0)}), "");
  EXPECT_EQ(Call("CellSetActive", {Variant::Str("TST")}), 0);
  EXPECT_EQ(Text("CellGetActive"), "") << "nothing happens without a library";
  EXPECT_EQ(Call("CellDeleteFromLibrary", {Variant::Str("TST")}), -27);
  EXPECT_EQ(Call("CellCreateStart", {Origin(), Variant::Str("TST"), Variant::Missing(), Variant::Missing()}), -27);
  EXPECT_EQ(Call("CellCreateFromFence", {Origin(), Variant::Str("TST"), Variant::Missing(), Variant::Missing()}), -27);
  EXPECT_EQ(Call("CellCreateAddCurrentElement"), -27);
  EXPECT_EQ(Call("CellCreateAddObject", {Variant::I4(1)}), -27);
  EXPECT_EQ(Call("CellCreateFinish"), -27);

  // The origin is read before the library is looked for.
  for (const char* member : {"CellCreateStart", "CellCreateFromFence"}) {
    const InvokeResult r = Invoke(member, {Variant::I4(5), Variant::Str("TST"), Variant::Missing(), Variant::Missing()});
    ASSERT_TRUE(r.error.has_value()) << member;
    EXPECT_EQ(r.error->code, kBadArgument) << member;
    EXPECT_EQ(r.error->text, "could not obtain origin from parameter 1") << member;
  }
}

TEST_F(CellLibraryMembers, WithoutAFileTheyGiveMinus11OrNoText) {
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  for (const char* member : {"CellGetIndexByName", "CellSetActive", "CellAttachLibrary", "CellDeleteFromLibrary"})
    EXPECT_EQ(Call(member, {Variant::Str("TST")}), -11) << member;
  for (const char* member : {"CellGetNumberOf", "CellCreateAddCurrentElement", "CellCreateFinish"})
    EXPECT_EQ(Call(member), -11) << member;
  EXPECT_EQ(Call("CellCreateAddObject", {Variant::I4(1)}), -11);
  EXPECT_EQ(Call("CellCreateStart", {Origin(), Variant::Str("TST")}), -11);
  EXPECT_EQ(Call("CellCreateFromFence", {Origin(), Variant::Str("TST")}), -11);
  EXPECT_EQ(Text("CellGetActive"), "");
  for (const char* member : {"CellGetNameByIndex", "CellGetDescriptionByIndex"})
    EXPECT_EQ(Text(member, {Variant::I4(0)}), "") << member;
}

TEST_F(CellLibraryMembers, AttachingKeepsToThePolicyAndTheNameBefore) {
  EXPECT_EQ(Call("CellAttachLibrary", {Variant::Str(Outside("lib.cel"))}), 1);
  EXPECT_EQ(LastError(), "Access denied: " + Outside("lib.cel"));
  EXPECT_EQ(Call("CellAttachLibrary", {Variant::Str(Outside("lib"))}), 1) << "nor with the default extension";

  const std::string inside = test::ScratchDir() + "/lib.cel";
  EXPECT_EQ(Call("CellAttachLibrary", {Variant::Str(inside)}), 1) << "no such file";
  EXPECT_EQ(Call("CellGetNumberOf"), -4) << "the settings keep no half-attached library";

  NameLibrary("named.cel");
  EXPECT_EQ(Call("CellAttachLibrary", {Variant::Str(inside)}), 1);
  EXPECT_EQ(Text("CellLibraryGetNameOf"), "named.cel") << "the library named before stays";
  test::WriteCellLibrary(c_->instance_index(), "lib.cel", {"door", "win"});
  EXPECT_EQ(Call("CellAttachLibrary", {Variant::Str(inside)}), 0);
  EXPECT_EQ(Call("CellGetNumberOf"), 2);
  EXPECT_EQ(Text("CellGetNameByIndex", {Variant::I4(1)}), "WIN");
  EXPECT_EQ(Text("CellGetDescriptionByIndex", {Variant::I4(1)}), "CELL");
  EXPECT_EQ(Call("CellGetIndexByName", {Variant::Str("win")}), 1);
}

TEST_F(CellLibraryMembers, ACellMadeFromTheCurrentElementIsOneCellMore) {
  const std::string library = test::WriteCellLibrary(c_->instance_index(), "made.cel", {});
  ASSERT_EQ(Call("CellAttachLibrary", {Variant::Str(library)}), 0);
  ASSERT_EQ(Call("CellGetNumberOf"), 0);
  const int32_t master = Call("FileHandleGetHandle", {Variant::I4(0)});
  Call("SetFileHandleCurrentElement", {Variant::I4(master)});
  Call("SetFilePosCurrentElement", {Variant::I4(2 * line_)});
  EXPECT_EQ(Call("CellCreateAddCurrentElement"), -144) << "no cell started";
  ASSERT_EQ(Call("CellCreateStart", {Values({0, 0}), Variant::Str("TST"), Variant::Str("test"), Variant::Missing()}), 0);
  ASSERT_EQ(Call("CellCreateAddCurrentElement"), 0);
  ASSERT_EQ(Call("CellCreateFinish"), 0);
  EXPECT_EQ(Call("CellCreateFinish"), -144) << "the cell is finished";
  ASSERT_EQ(Call("CellAttachLibrary", {Variant::Str(library)}), 0);
  EXPECT_EQ(Call("CellGetNumberOf"), 1);
  EXPECT_EQ(Text("CellGetNameByIndex", {Variant::I4(0)}), "TST");
  EXPECT_EQ(Call("CellGetIndexByName", {Variant::Str("TST")}), 0);
  EXPECT_EQ(Call("CellDeleteFromLibrary", {Variant::Str("TST")}), 0);
  EXPECT_EQ(Call("CellGetIndexByName", {Variant::Str("TST")}), -26);
  EXPECT_EQ(Call("CellGetNumberOf"), 0);
}

TEST_F(CellLibraryMembers, ALibraryNamedByTheFileIsWrittenByTheUserOnly) {
  NameLibrary(test::ScratchDir() + "/named.cel");
  EXPECT_EQ(Call("CellSetActive", {Variant::Str("  TST  ")}), 0);
  EXPECT_EQ(Text("CellGetActive"), "TST");
  EXPECT_EQ(Call("CellGetNumberOf"), 0) << "named, never attached";
  EXPECT_EQ(Call("CellGetIndexByName", {Variant::Str("TST")}), -26) << "the file is not there";
  EXPECT_EQ(Text("CellGetNameByIndex", {Variant::I4(0)}), "");

  // Defining a cell: the name must be a text; the writes are the user's own work only.
  site_.trusted = false;
  const InvokeResult no_name = Invoke("CellCreateStart", {Origin(), Values({1}), Variant::Missing(), Variant::Missing()});
  ASSERT_TRUE(no_name.error.has_value());
  EXPECT_EQ(no_name.error->code, kBadArgument);
  EXPECT_EQ(no_name.error->text, "could not obtain cellname from parameter 2");
  EXPECT_EQ(Call("CellCreateStart", {Origin(), Variant::Str("TST"), Variant::Missing(), Variant::Missing()}), -3);
  EXPECT_EQ(LastError(), "Not allowed from outside content: writing cell library " + test::ScratchDir() + "/named.cel");
  EXPECT_EQ(Call("CellCreateFinish"), -3);
  EXPECT_EQ(Call("CellDeleteFromLibrary", {Variant::Str("TST")}), -3);
  EXPECT_FALSE(fs::exists(test::ScratchDir() + "/named.cel"));

  site_.trusted = true;
  EXPECT_EQ(Call("CellCreateStart", {Origin(), Variant::Str("TST"), Variant::Str("a test cell"), Variant::Missing()}),
            kCellLibraryCannotOpen);
  EXPECT_EQ(Call("CellCreateFinish"), -144);
  EXPECT_EQ(Call("CellDeleteFromLibrary", {Variant::Str("TST")}), -26);
  EXPECT_EQ(Call("CellCreateAddCurrentElement"), -2) << "no element is current";
  EXPECT_EQ(Call("CellCreateAddObject", {Variant::I4(12345)}), -25);
}

TEST_F(CellLibraryMembers, ALibraryTheFileNamesOutsideThePolicyIsNeverWritten) {
  site_.trusted = true;
  const std::string outside = Outside("elsewhere.cel");
  NameLibrary(outside);
  EventsOf(c_).clear();
  EXPECT_EQ(Call("CellCreateStart", {Origin(), Variant::Str("TST"), Variant::Missing(), Variant::Missing()}), -3);
  EXPECT_EQ(LastError(), "Access denied: " + outside);
  EXPECT_EQ(Call("CellCreateFromFence", {Origin(), Variant::Str("TST"), Variant::Missing(), Variant::Missing()}), -3);
  EXPECT_EQ(Call("CellCreateFinish"), -3);
  EXPECT_EQ(Call("CellDeleteFromLibrary", {Variant::Str("TST")}), -3);
  EXPECT_FALSE(fs::exists(outside));
}

// The control's window hands the cell dialog's requests to the engine: +0x3E attaches the
// library the dialog names, +0x3C lists the attached library again, but a name the design
// stores lists nothing outside the access policy.
TEST_F(CellLibraryMembers, TheWindowRoutesTheCellDialogsRequests) {
  const int instance = c_->instance_index();
  InstanceRecord* r = GetInstanceRecord(instance);
  const std::string library = test::WriteCellLibrary(instance, "dialog.cel", {"abc", "door"});
  platform::Window dialog = test::MakeCellDialog();
  ASSERT_TRUE(dialog);
  r->DialogWindow = dialog;
  std::snprintf(r->DialogTexts[0].data(), r->DialogTexts[0].size(), "%s", library.c_str());
  auto rows = [&] { return platform::SendDlgItemMessage(dialog, kCellListControl, platform::LB_GETCOUNT, 0, 0); };
  EXPECT_EQ(platform::SendMessage(c_->window(), platform::WM_USER + 0x3E, 0, instance), 0);
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(Call("CellGetNumberOf"), 2);
  EXPECT_EQ(platform::SendMessage(c_->window(), platform::WM_USER + 0x3C, 0, instance), 0);
  EXPECT_EQ(rows(), 4) << "the dialog empties its own list";

  platform::SendDlgItemMessage(dialog, kCellListControl, platform::LB_RESETCONTENT, 0, 0);
  std::filesystem::copy_file(library, Outside("stored.cel"), std::filesystem::copy_options::overwrite_existing);
  NameLibrary(Outside("stored.cel"));
  EXPECT_EQ(platform::SendMessage(c_->window(), platform::WM_USER + 0x3C, 0, instance), 0);
  EXPECT_EQ(rows(), 0) << "a stored name outside the roots";
  std::filesystem::remove(Outside("stored.cel"));
  r->DialogWindow = {};
  platform::DestroyWindow(dialog);
}

}  // namespace
}  // namespace krt::control
