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
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

namespace fs = std::filesystem;
using platform::InvokeResult;
using platform::Variant;

// The tests call the cell members of an embedded control and check the returned codes, the texts
// fired as KrtError and what stands on disk. CellLibraryMembers opens a small design for each test
// and reaches a library through CellAttachLibrary or through NameLibrary, which puts a name
// straight into the settings. Access hangs on two fields of site_: roots limits where files may
// lie, and trusted decides whether library writes are allowed. CellLibraryDelete uses copies of
// real files and counts their live elements from the raw words.
constexpr platform::HResult kBadArgument = static_cast<platform::HResult>(0x800A03E9);

class CellLibraryMembers : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    // The scratch folder is the only root, so a path beside it, as Outside builds, falls under the
    // access rules.
    site_.roots = {test::ScratchDir()};
    test::DesignBuilder b;
    line_ = b.Line2d(0, 0, 1000, 500);
    b.EndWord();
    path_ = b.WriteTo("cells.dgn");
    c_ = Embed();
    Open(c_, path_, kVerbOpenForWrite);
    ASSERT_TRUE(IsOpen(c_));
  }

  // The arguments are taken by value because InvokeByName needs a vector it may write into. The
  // whole result is returned, so a test can also read the error a member raised.
  InvokeResult Invoke(const char* member, std::vector<Variant> args = {}) {
    return c_->InvokeByName(member, platform::DISPATCH_METHOD, args);
  }
  // A result without an I4, such as a raised error, becomes -99999 and cannot match an expected
  // code.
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
    // The library object is made only when the settings have none; otherwise just its name
    // changes. Since this goes around CellAttachLibrary, tests can name a file that does not exist
    // or that lies outside the roots.
    FileSettings* s = GetInstanceRecord(c_->instance_index())->Settings;
    if (!s->Cells) s->Cells = std::make_unique<CellLibrary>(c_->instance_index());
    s->Cells->SetFileName(name);
  }
  // Events pile up until a test clears them, so this is the newest error so far and may stem from
  // an earlier call than the last one.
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
  // Position of the line in 16-bit words; a member that takes a byte position needs twice this
  // value.
  int line_ = 0;
};

TEST_F(CellLibraryMembers, WithoutALibraryEachMemberSaysSo) {
  // The answer differs by member: -4 for the count, an empty text for the name and description,
  // -27 for the lookup, the delete and the steps of making a cell. CellSetActive returns 0
  // although it keeps nothing, so its code alone proves little.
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
    // A plain number cannot serve as an origin. It is raised as an error with a text, whereas the
    // same call with a usable origin came back above with -27.
    const InvokeResult r = Invoke(member, {Variant::I4(5), Variant::Str("TST"), Variant::Missing(), Variant::Missing()});
    ASSERT_TRUE(r.error.has_value()) << member;
    EXPECT_EQ(r.error->code, kBadArgument) << member;
    EXPECT_EQ(r.error->text, "could not obtain origin from parameter 1") << member;
  }
}

TEST_F(CellLibraryMembers, WithoutAFileTheyGiveMinus11OrNoText) {
  // SetUp left the design open, so it is closed here. The control itself lives on and its members
  // still answer.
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
  // Code 1 stands for a refused path as well as for a file that is not there, so the text fired as
  // KrtError is what shows that the access rules were the reason.
  EXPECT_EQ(Call("CellAttachLibrary", {Variant::Str(Outside("lib.cel"))}), 1);
  EXPECT_EQ(LastError(), "Access denied: " + Outside("lib.cel"));
  EXPECT_EQ(Call("CellAttachLibrary", {Variant::Str(Outside("lib"))}), 1) << "nor with the default extension";

  const std::string inside = test::ScratchDir() + "/lib.cel";
  EXPECT_EQ(Call("CellAttachLibrary", {Variant::Str(inside)}), 1) << "no such file";
  EXPECT_EQ(Call("CellGetNumberOf"), -4) << "the settings keep no half-attached library";

  // A name is put in place first, to show that a failed attach does not replace it.
  NameLibrary("named.cel");
  EXPECT_EQ(Call("CellAttachLibrary", {Variant::Str(inside)}), 1);
  EXPECT_EQ(Text("CellLibraryGetNameOf"), "named.cel") << "the library named before stays";
  // Indices start at 0, so of these two cells "door" is 0 and "win" is 1. The name comes back in
  // capitals, and a lookup in small letters still finds it.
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
  // The handle and the position together choose the current element. The position is in bytes
  // while line_ counts 16-bit words, hence the doubling.
  Call("SetFilePosCurrentElement", {Variant::I4(2 * line_)});
  EXPECT_EQ(Call("CellCreateAddCurrentElement"), -144) << "no cell started";
  ASSERT_EQ(Call("CellCreateStart", {Values({0, 0}), Variant::Str("TST"), Variant::Str("test"), Variant::Missing()}), 0);
  ASSERT_EQ(Call("CellCreateAddCurrentElement"), 0);
  ASSERT_EQ(Call("CellCreateFinish"), 0);
  EXPECT_EQ(Call("CellCreateFinish"), -144) << "the cell is finished";
  // The library is attached again before the new cell is counted. After the delete below, the
  // count drops without another attach.
  ASSERT_EQ(Call("CellAttachLibrary", {Variant::Str(library)}), 0);
  EXPECT_EQ(Call("CellGetNumberOf"), 1);
  EXPECT_EQ(Text("CellGetNameByIndex", {Variant::I4(0)}), "TST");
  EXPECT_EQ(Call("CellGetIndexByName", {Variant::Str("TST")}), 0);
  EXPECT_EQ(Call("CellDeleteFromLibrary", {Variant::Str("TST")}), 0);
  // -26 says that the library has no such cell, unlike -27, which says that there is no library.
  EXPECT_EQ(Call("CellGetIndexByName", {Variant::Str("TST")}), -26);
  EXPECT_EQ(Call("CellGetNumberOf"), 0);
}

TEST_F(CellLibraryMembers, ALibraryNamedByTheFileIsWrittenByTheUserOnly) {
  // The named file does not exist, but the name alone makes the members act as if a library were
  // there: the count is 0 and not -4, and a lookup gives -26 and not -27.
  NameLibrary(test::ScratchDir() + "/named.cel");
  // Blanks around the name are cut off, so "  TST  " is kept as "TST".
  EXPECT_EQ(Call("CellSetActive", {Variant::Str("  TST  ")}), 0);
  EXPECT_EQ(Text("CellGetActive"), "TST");
  EXPECT_EQ(Call("CellGetNumberOf"), 0) << "named, never attached";
  EXPECT_EQ(Call("CellGetIndexByName", {Variant::Str("TST")}), -26) << "the file is not there";
  EXPECT_EQ(Text("CellGetNameByIndex", {Variant::I4(0)}), "");

  // Defining a cell: the name must be a text; the writes are the user's own work only.
  site_.trusted = false;
  // An array is no text, so the name cannot be read. With trust off this still raises its own
  // error and not -3, so the name is read before the right to write is tested.
  const InvokeResult no_name = Invoke("CellCreateStart", {Origin(), Values({1}), Variant::Missing(), Variant::Missing()});
  ASSERT_TRUE(no_name.error.has_value());
  EXPECT_EQ(no_name.error->code, kBadArgument);
  EXPECT_EQ(no_name.error->text, "could not obtain cellname from parameter 2");
  EXPECT_EQ(Call("CellCreateStart", {Origin(), Variant::Str("TST"), Variant::Missing(), Variant::Missing()}), -3);
  EXPECT_EQ(LastError(), "Not allowed from outside content: writing cell library " + test::ScratchDir() + "/named.cel");
  // No cell was started, yet the answer is -3 and not the -144 given below once trust is back: the
  // right to write is tested first.
  EXPECT_EQ(Call("CellCreateFinish"), -3);
  EXPECT_EQ(Call("CellDeleteFromLibrary", {Variant::Str("TST")}), -3);
  EXPECT_FALSE(fs::exists(test::ScratchDir() + "/named.cel"));

  // Past the trust check, each call now fails for its own reason: the library cannot be opened, no
  // cell is started, the cell is not found, no element is current, or no object has that number.
  site_.trusted = true;
  EXPECT_EQ(Call("CellCreateStart", {Origin(), Variant::Str("TST"), Variant::Str("a test cell"), Variant::Missing()}),
            kCellLibraryCannotOpen);
  EXPECT_EQ(Call("CellCreateFinish"), -144);
  EXPECT_EQ(Call("CellDeleteFromLibrary", {Variant::Str("TST")}), -26);
  EXPECT_EQ(Call("CellCreateAddCurrentElement"), -2) << "no element is current";
  EXPECT_EQ(Call("CellCreateAddObject", {Variant::I4(12345)}), -25);
}

TEST_F(CellLibraryMembers, ALibraryTheFileNamesOutsideThePolicyIsNeverWritten) {
  // Trust is on, so the refusals below can only come from where the library lies.
  site_.trusted = true;
  const std::string outside = Outside("elsewhere.cel");
  NameLibrary(outside);
  // Earlier events are dropped, so the error read below must come from the call just made.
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
  // The instance record is how the control's window gets at the dialog, so it has to be set before
  // the requests are sent.
  r->DialogWindow = dialog;
  // The path is handed over in the dialog's first text. snprintf cuts a path longer than that
  // buffer and still ends it with a zero.
  std::snprintf(r->DialogTexts[0].data(), r->DialogTexts[0].size(), "%s", library.c_str());
  auto rows = [&] { return platform::SendDlgItemMessage(dialog, kCellListControl, platform::LB_GETCOUNT, 0, 0); };
  EXPECT_EQ(platform::SendMessage(c_->window(), platform::WM_USER + 0x3E, 0, instance), 0);
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(Call("CellGetNumberOf"), 2);
  // Listing again adds to the rows already there, so the 2 rows become 4.
  EXPECT_EQ(platform::SendMessage(c_->window(), platform::WM_USER + 0x3C, 0, instance), 0);
  EXPECT_EQ(rows(), 4) << "the dialog empties its own list";

  platform::SendDlgItemMessage(dialog, kCellListControl, platform::LB_RESETCONTENT, 0, 0);
  // A real, readable library is copied outside the roots, so an empty list below cannot be put
  // down to a missing file. NameLibrary then stores its name as a design would.
  std::filesystem::copy_file(library, Outside("stored.cel"), std::filesystem::copy_options::overwrite_existing);
  NameLibrary(Outside("stored.cel"));
  EXPECT_EQ(platform::SendMessage(c_->window(), platform::WM_USER + 0x3C, 0, instance), 0);
  EXPECT_EQ(rows(), 0) << "a stored name outside the roots";
  std::filesystem::remove(Outside("stored.cel"));
  // The record lets go of the dialog before the window is destroyed, so it does not keep a dead
  // handle.
  r->DialogWindow = {};
  platform::DestroyWindow(dialog);
}

// A cell made in a copy of a real seed file and deleted again: nothing of it is left live, as
// the engine counts and as a second reader of the file (ogrinfo) sees.
class CellLibraryDelete : public ControlFixture {
 protected:
  int32_t Call(KrtcustomCtrl* c, const char* member, std::vector<Variant> args = {}) {
    return c->InvokeByName(member, platform::DISPATCH_METHOD, args).value.i4().value_or(-99999);
  }
  // The live elements of a design past a word position, from its words.
  static int LiveElementsFrom(const std::string& path, size_t from) {
    // Each element starts with a word whose top bit, 0x8000, marks it deleted, followed by the
    // number of words after these two. A count of 10 therefore moves the walk on by 12. The walk
    // ends at the end word 0xFFFF or where the file runs out. The start must be the first word of
    // an element, or body words would be read as headers.
    const std::vector<uint16_t> w = test::ReadFileWords(path);
    int live = 0;
    for (size_t at = from; at + 1 < w.size() && w[at] != 0xFFFF; at += w[at + 1] + 2u) live += !(w[at] & 0x8000);
    return live;
  }
  // ogrinfo's feature count of the file; -1 when ogrinfo cannot be run.
  static int OgrFeatures(const std::string& path) {
    const test::ProgramOutcome o = test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", "-q", path});
    if (o.exit_code != 0) return -1;
    int n = 0;
    // ogrinfo heads each feature with this text, so the hits are the features. Each search resumes
    // one character past the last hit.
    for (size_t at = o.out.find("OGRFeature("); at != std::string::npos; at = o.out.find("OGRFeature(", at + 1)) ++n;
    return n;
  }
  // The end word of a design: where a cell made into it begins.
  static size_t EndWordOf(const std::string& path) {
    const std::vector<uint16_t> w = test::ReadFileWords(path);
    // The same walk as in LiveElementsFrom, deleted elements included. A file without an end word
    // gives the position where the walk ran out.
    size_t at = 0;
    while (at + 1 < w.size() && w[at] != 0xFFFF) at += w[at + 1] + 2u;
    return at;
  }
  // Makes a cell of the shape and the line of smalltest.dgn in the library.
  void MakeCell(KrtcustomCtrl* c, const char* name, const std::string& library) {
    // A failed ASSERT leaves only this helper, so the calling test goes on to its own checks. The
    // cell has to be started before elements are added, and finished after them.
    ASSERT_EQ(Call(c, "CellAttachLibrary", {Variant::Str(library)}), 0);
    ASSERT_EQ(Call(c, "CellCreateStart", {Values({45000, 40000, 0, 0, 0}), Variant::Str(name),
                                          Variant::Str("two elements"), Variant::Missing()}), 0);
    const int32_t master = Call(c, "FileHandleGetHandle", {Variant::I4(0)});
    // Fixed byte positions that hold for smalltest.dgn alone, so the control must have a copy of
    // that file open.
    for (int32_t byte : {10278, 10372}) {
      Call(c, "SetFileHandleCurrentElement", {Variant::I4(master)});
      Call(c, "SetFilePosCurrentElement", {Variant::I4(byte)});
      ASSERT_EQ(Call(c, "CellCreateAddCurrentElement"), 0) << byte;
    }
    ASSERT_EQ(Call(c, "CellCreateFinish"), 0);
  }
};

TEST_F(CellLibraryDelete, TheHeaderAndEveryComponentAreMarkedDeleted) {
  KRT_REQUIRE_TESTDATA(design_source, "dgn-v7/smalltest.dgn");
  KRT_REQUIRE_TESTDATA(seed_source, "dgn-v7/seed_2d.dgn");
  const fs::path dir = fs::path(test::ScratchDir()) / "cell delete";
  fs::create_directories(dir);
  const std::string design = (dir / "smalltest.dgn").string(), library = (dir / "lib.cel").string();
  fs::copy_file(design_source, design, fs::copy_options::overwrite_existing);
  fs::copy_file(seed_source, library, fs::copy_options::overwrite_existing);
  // Both baselines are taken while the library is still the plain seed, so later counts from
  // seed_end cover only the cells made here.
  const size_t seed_end = EndWordOf(library);
  const int seed_features = OgrFeatures(library);
  site_.roots = {dir.string()};
  KrtcustomCtrl* c = Embed();
  Open(c, design, kVerbOpenForWrite);
  ASSERT_TRUE(IsOpen(c));

  MakeCell(c, "TWO", library);
  ASSERT_EQ(Call(c, "CellAttachLibrary", {Variant::Str(library)}), 0);
  EXPECT_EQ(Call(c, "CellGetNumberOf"), 1);
  EXPECT_EQ(LiveElementsFrom(library, seed_end), 3) << "the header, the shape and the line";
  EXPECT_EQ(Call(c, "CellDeleteFromLibrary", {Variant::Str("TWO")}), 0);
  EXPECT_EQ(Call(c, "CellGetNumberOf"), 0);
  EXPECT_EQ(LiveElementsFrom(library, seed_end), 0);
  // Without a working ogrinfo the baseline is -1 and the comparison is skipped; the word count
  // above still holds the test up.
  if (seed_features >= 0) EXPECT_EQ(OgrFeatures(library), seed_features);

  // Of two cells, deleting the first leaves the second whole, found and placeable.
  MakeCell(c, "ONE", library);
  // Taken between the two cells, this is where TWO begins. Later, 3 live elements from here show
  // that TWO is whole, and the same 3 from seed_end show that nothing of ONE is left live.
  const size_t second_at = EndWordOf(library);
  MakeCell(c, "TWO", library);
  ASSERT_EQ(Call(c, "CellAttachLibrary", {Variant::Str(library)}), 0);
  EXPECT_EQ(Call(c, "CellGetNumberOf"), 2);
  EXPECT_EQ(Call(c, "CellDeleteFromLibrary", {Variant::Str("ONE")}), 0);
  EXPECT_EQ(Call(c, "CellGetNumberOf"), 1);
  // TWO moves from index 1 to 0 once ONE is gone, so an index must not be kept across a delete.
  EXPECT_EQ(Call(c, "CellGetIndexByName", {Variant::Str("TWO")}), 0);
  EXPECT_EQ(LiveElementsFrom(library, seed_end), 3);
  EXPECT_EQ(LiveElementsFrom(library, second_at), 3);
  // TWO has three live elements but adds two features: the shape and the line count, the header
  // does not.
  if (seed_features >= 0) EXPECT_EQ(OgrFeatures(library), seed_features + 2);
  // Taken before the cell is placed, so the count below covers the placed elements only.
  const size_t design_end = EndWordOf(design);
  EXPECT_EQ(Call(c, "CellSetActive", {Variant::Str("TWO")}), 0);
  EXPECT_EQ(Call(c, "PlaceCellByUors", {Values({1000, 1000, 0})}), 0);
  EXPECT_EQ(LiveElementsFrom(design, design_end), 3) << "the placed cell's header and its two components";
}

}  // namespace
}  // namespace krt::control
