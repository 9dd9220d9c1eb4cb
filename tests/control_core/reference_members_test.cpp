// The reference members driven by name over a copy of a 2D seed with copies of real designs as
// its references: naming a reference by position or file name, its texts, switches, clips,
// placement and names, attaching for the session or into the file, and detaching.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
#include "engine/attachments/reference_iterator.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/reference_dialogs.h"
#include "platform/dialogs/dialogs.h"
#include "tests/support/dialog_input.h"
#include "engine/core/engine_state.h"
#include "engine/display/view_record.h"
#include "platform/automation/converters.h"
#include "tests/control_core/attachment_fixture.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

namespace fs = std::filesystem;
using platform::Variant;

// Fixture for the reference members. A test attaches copies of designs, names them by position
// from 1 or by file name, and reads the outcome through other members, the reference iterator or
// the master's bytes. Session attachments must leave those bytes alone, while attachments into the
// file must add elements that come back after a reopen.
class ReferenceMembers : public AttachmentFixture {
 protected:
  ReferenceMembers() : AttachmentFixture("reference_members") {}

  // Copies of the real designs beside a fresh master, which is opened for writing.
  bool OpenMaster() { return OpenSeedWith({"dgn-v7/smalltest.dgn", "dgn-v7/out.dgn", "dgn-v7/samp15.dgn"}); }
  int32_t AttachSession(const std::string& text) {
    return Call("ReferenceFileAttachSession", {Variant::Str(text)});
  }
  // Where the design's end word stands, walking its elements by their word counts.
  static size_t EndWordOffset(const std::string& path) {
    const std::string bytes = test::ReadWholeFile(path);
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
      // Words are stored low byte first. The casts to uint8_t keep bytes above 0x7F from turning
      // negative and spoiling the sum.
      const auto word = [&](size_t i) { return static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8; };
      if (word(at) == 0xFFFF) break;
      // The second word counts the words after the first two, so an element takes 2 * count + 4
      // bytes. A count of 265 gives 534 bytes, or 267 words.
      at += 2 * static_cast<size_t>(word(at + 2)) + 4;
    }
    return at;
  }
};

// GTEST_SKIP returns from the function it is used in, so the check has to expand in the test body
// itself.
#define KRT_OPEN_MASTER() \
  if (!OpenMaster()) GTEST_SKIP() << "shared test data absent: dgn-v7/seed_2d.dgn, smalltest.dgn, out.dgn, samp15.dgn"

TEST_F(ReferenceMembers, AReferenceIsNamedByPositionOrByItsFileName) {
  KRT_OPEN_MASTER();
  // Taken before the first attach, to show after Close that neither the session attachments nor
  // the switches below reached the design.
  const std::string before = test::ReadWholeFile(master_);
  ASSERT_EQ(AttachSession("FILE=" + Path("smalltest.dgn") + ",LOGICAL=small,DESCRIPTION=first one"), 0);
  ASSERT_EQ(AttachSession("FILE=" + Path("out.dgn") + ",LOGICAL=outer,DESCRIPTION=second one"), 0);
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 2);
  // Both lookups return a position from 1, with 0 for no match. File names match in either case.
  EXPECT_EQ(Call("ReferenceFileGetIndexByName", {Variant::Str("OUT.dgn")}), 2);
  EXPECT_EQ(Call("ReferenceFileGetIndexByName", {Variant::Str("samp15.dgn")}), 0);
  EXPECT_EQ(Call("ReferenceFileGetIndexByLogical", {Variant::Str("small")}), 1);
  EXPECT_EQ(Call("ReferenceFileGetIndexByLogical", {Variant::Str("none")}), 0);
  EXPECT_EQ(Text("ReferenceFileGetLogical", {Variant::I4(2)}), "outer");
  EXPECT_EQ(Text("ReferenceFileGetDescription", {Variant::I4(1)}), "first one");
  EXPECT_EQ(fs::path(Text("ReferenceFileGetFileName", {Variant::I4(2)})).filename(), "out.dgn");
  // The text getters answer a position outside the list, 0 included, with an empty text and no
  // error code.
  EXPECT_EQ(Text("ReferenceFileGetFileName", {Variant::I4(3)}), "");
  EXPECT_EQ(Text("ReferenceFileGetFileName", {Variant::I4(0)}), "");

  // Six ways to name the second reference. Unlike for rasters, the text "2" is a position here,
  // and 2.7 is cut to 2. Reading the state of both references after each switch shows that only
  // the second one changed.
  const std::vector<Variant> second = {Variant::I4(2), Variant::Str("2"), Variant::R8(2.7), Variant::Str("out.dgn"),
                                       Variant::Str("OUT.DGN"), Variant::Str(Path("out.dgn"))};
  for (const Variant& v : second) {
    ASSERT_EQ(Call("ReferenceFileOff", {v}), 0);
    EXPECT_EQ(Call("ReferenceFileOnOffStatus", {Variant::I4(2)}), 0);
    EXPECT_EQ(Call("ReferenceFileOnOffStatus", {Variant::I4(1)}), 1);
    ASSERT_EQ(Call("ReferenceFileOn", {v}), 0);
    EXPECT_EQ(Call("ReferenceFileOnOffStatus", {Variant::I4(2)}), 1);
  }
  // A leading number is a position, whatever follows it.
  for (const Variant& v : {Variant::I4(0), Variant::I4(3), Variant::Str("samp15.dgn"), Variant::Str("3rd.dgn"),
                           Variant::Str("1st.dgn")}) {
    // "1st.dgn" is read as position 1 and succeeds although no such file is attached, while
    // "3rd.dgn" means position 3, past the two attached. "samp15.dgn" starts with no digit, so it
    // is looked up as a name and not found. str() is tested first because the numeric variants
    // hold no text.
    const int32_t expected = v.str() && v.str()->ToUtf8() == "1st.dgn" ? 0 : -3;
    EXPECT_EQ(Call("ReferenceFileOn", {v}), expected);
  }

  EXPECT_EQ(Call("ReferenceFileLocateOff", {Variant::I4(1)}), 0);
  EXPECT_EQ(Call("ReferenceFileLocateOnOffStatus", {Variant::I4(1)}), 0);
  EXPECT_EQ(Call("ReferenceFileLocateOn", {Variant::I4(1)}), 0);
  EXPECT_EQ(Call("ReferenceFileLocateOnOffStatus", {Variant::I4(1)}), 1);
  // Level 70 does not exist, since a V7 design has 63 levels. The status member says so with -1,
  // which cannot be mistaken for on or off.
  EXPECT_EQ(Call("ReferenceFileLevelOnOffStatus", {Variant::I4(1), Variant::I4(70)}), -1);
  EXPECT_EQ(Call("ReferenceFileSetLevelOff", {Variant::I4(1), Variant::I4(5)}), 0);
  EXPECT_EQ(Call("ReferenceFileLevelOnOffStatus", {Variant::I4(1), Variant::I4(5)}), 0);
  EXPECT_EQ(Call("ReferenceFileSetLevelOn", {Variant::I4(1), Variant::I4(5)}), 0);
  EXPECT_EQ(Call("ReferenceFileLevelOnOffStatus", {Variant::I4(1), Variant::I4(5)}), 1);
  // A plain number is not accepted as the set of levels.
  EXPECT_EQ(Call("ReferenceFileSetLevels", {Variant::I4(1), Variant::I4(5)}), -1);
  EXPECT_EQ(Call("ReferenceFileGetXrefType", {Variant::I4(1)}), 0);
  // These act on a reference without detaching it. The count below must still be 2, even after the
  // reload.
  for (const char* name : {"ReferenceFileFit", "ReferenceFileRedraw", "ReferenceFileErase", "ReferenceFileReload"})
    EXPECT_EQ(Call(name, {Variant::I4(2)}), 0) << name;
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 2);
  Close();
  EXPECT_EQ(test::ReadWholeFile(master_), before);
}

TEST_F(ReferenceMembers, OnlyATextAttachesAndDetachingNamesTheReference) {
  KRT_OPEN_MASTER();
  // A number is refused with -11 even though a file is open, and nothing is added to the list.
  EXPECT_EQ(Call("ReferenceFileAttach", {Variant::I4(1)}), -11);
  EXPECT_EQ(Call("ReferenceFileAttachSession", {Variant::R8(1)}), -11);
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 0);
  ASSERT_EQ(AttachSession("FILE=" + Path("smalltest.dgn")), 0);
  ASSERT_EQ(AttachSession("FILE=" + Path("samp15.dgn")), 0);
  EXPECT_EQ(Call("ReferenceFileDetachSession", {Variant::I4(3)}), -3);
  // ReferenceFileDetach also takes off a reference that was attached for the session only. The
  // name is given in capitals to show that case does not matter here either.
  EXPECT_EQ(Call("ReferenceFileDetach", {Variant::Str("SAMP15.DGN")}), 0);
  ASSERT_EQ(Call("ReferenceFileGetNumberOf"), 1);
  EXPECT_EQ(fs::path(Text("ReferenceFileGetFileName", {Variant::I4(1)})).filename(), "smalltest.dgn");
  EXPECT_EQ(Call("ReferenceFileDetachSession", {Variant::I4(1)}), 0);
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 0);
}

TEST_F(ReferenceMembers, DetachAllDetachesEveryReference) {
  KRT_OPEN_MASTER();
  // A copy under a third name gives three distinct files. With three references, a loop that
  // stepped forward while the list shrank would leave the middle one attached.
  fs::copy_file(folder_ / "out.dgn", folder_ / "third.dgn", fs::copy_options::overwrite_existing);
  for (const char* name : {"smalltest.dgn", "out.dgn", "third.dgn"}) ASSERT_EQ(AttachSession(Path(name)), 0);
  ASSERT_EQ(Call("ReferenceFileGetNumberOf"), 3);
  EXPECT_EQ(Call("ReferenceFileDetachAll"), 0);
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 0);
  EXPECT_EQ(Call("ReferenceFileOn", {Variant::I4(1)}), -3);
  EXPECT_EQ(Text("ReferenceFileGetLevels", {Variant::I4(1)}), "");
  Close();
  // With the file closed the count is an error, -11, and not the 0 of an open file without
  // references.
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), -11);
  EXPECT_EQ(Text("ReferenceFileGetFileName", {Variant::I4(1)}), "");
}

TEST_F(ReferenceMembers, ClipMasksAndTheBoundaryAreSetReadAndRemoved) {
  KRT_OPEN_MASTER();
  ASSERT_EQ(AttachSession(Path("smalltest.dgn")), 0);
  // Points go in as a flat list of x and y pairs, and the count is in points, not in numbers. The
  // count is passed separately so that the refusals below can make the two disagree.
  auto set = [&](const char* member, std::vector<double> xy, int count) {
    std::vector<Variant> args{Variant::I4(1), Values(xy), Variant::I4(count)};
    return Invoke(member, args).value.i4().value_or(-9999);
  };
  EXPECT_EQ(set("ReferenceFileSetClipMask", {100, 100, 200, 100, 200, 200, 100, 200}, 4), 0);
  EXPECT_EQ(set("ReferenceFileSetClipMask", {300, 300, 400, 300, 350, 400}, 3), 0);
  EXPECT_EQ(Call("ReferenceFileGetNumClipMasks", {Variant::I4(1)}), 2);

  // Masks are counted from 0, so index 1 is the triangle set second. The result is the number of
  // values written: 3 points with x, y and z make 9, and the z that was never given comes back as
  // 0.
  std::vector<Variant> read{Variant::I4(1), Values({}), Variant::I4(1)};
  EXPECT_EQ(Invoke("ReferenceFileGetClipMask", read).value.i4(), 9);
  const std::vector<double> second = {300, 300, 0, 400, 300, 0, 350, 400, 0};
  EXPECT_EQ(DoublesOf(read[1], 9), second);
  EXPECT_EQ(Kept(9), second) << "the double buffer keeps them too";
  // With two masks the last index is 1, so 2 is refused with -130 by the read and by the delete
  // alike.
  read[2] = Variant::I4(2);
  EXPECT_EQ(Invoke("ReferenceFileGetClipMask", read).value.i4(), -130);
  EXPECT_EQ(Call("ReferenceFileDeleteClipMask", {Variant::I4(1), Variant::I4(2)}), -130);
  // Deleting mask 0 moves the later ones down, so the triangle is read at index 0 afterwards. A
  // caller that deletes several by index has to allow for that.
  EXPECT_EQ(Call("ReferenceFileDeleteClipMask", {Variant::I4(1), Variant::I4(0)}), 0);
  EXPECT_EQ(Call("ReferenceFileGetNumClipMasks", {Variant::I4(1)}), 1);
  read[2] = Variant::I4(0);
  EXPECT_EQ(Invoke("ReferenceFileGetClipMask", read).value.i4(), 9) << "the second mask is the first now";

  // Refusals: no points, more than the clip holds, an array too short for the count, no reference.
  EXPECT_EQ(set("ReferenceFileSetClipMask", {}, 0), -131);
  // 204 values are enough for 102 points, so the array fits its count and the refusal with -132 is
  // about the number of points alone.
  EXPECT_EQ(set("ReferenceFileSetClipMask", std::vector<double>(204, 5.0), 102), -132);
  EXPECT_EQ(set("ReferenceFileSetClipBoundary", std::vector<double>(204, 5.0), 102), -132);
  // 6 points need 12 values and only 4 are given. This is a conversion error and not one of the
  // clip codes.
  EXPECT_EQ(set("ReferenceFileSetClipMask", {1, 2, 3, 4}, 6), platform::kConvertArrayTooSmall);
  std::vector<Variant> none{Variant::I4(2), Values({1, 2}), Variant::I4(1)};
  EXPECT_EQ(Invoke("ReferenceFileSetClipMask", none).value.i4(), -3);

  // The square repeats its first point to close itself. All 5 points are kept, so reading the
  // boundary gives 5 * 3 = 15 values.
  const std::vector<double> square = {0, 0, 1000, 0, 1000, 1000, 0, 1000, 0, 0};
  EXPECT_EQ(set("ReferenceFileSetClipBoundary", square, 5), 0);
  EXPECT_EQ(Call("ReferenceFileGetNumClipMasks", {Variant::I4(1)}), 0) << "the boundary replaces every mask";
  std::vector<Variant> boundary{Variant::I4(1), Values({})};
  EXPECT_EQ(Invoke("ReferenceFileGetClipBoundary", boundary).value.i4(), 15);
  EXPECT_EQ(DoublesOf(boundary[1], 6), (std::vector<double>{0, 0, 0, 1000, 0, 0}));

  EXPECT_EQ(set("ReferenceFileSetClipMask", {100, 100, 200, 100, 200, 200}, 3), 0);
  // A boundary of no points removes the clip, and the mask set just before goes with it. For a
  // mask the same empty input is an error, -131.
  EXPECT_EQ(set("ReferenceFileSetClipBoundary", {}, 0), 0);
  EXPECT_EQ(Call("ReferenceFileGetNumClipMasks", {Variant::I4(1)}), 0);
  EXPECT_EQ(Invoke("ReferenceFileGetClipBoundary", boundary).value.i4(), 0);
}

TEST_F(ReferenceMembers, MoveAndScaleTakeTheirPointsOrRaiseWhichOneFailed) {
  KRT_OPEN_MASTER();
  ASSERT_EQ(AttachSession(Path("smalltest.dgn")), 0);
  // The clip is set before the move so that the test can tell whether it travels with the
  // reference.
  std::vector<Variant> clip{Variant::I4(1), Values({0, 0, 1000, 0, 1000, 1000}), Variant::I4(3)};
  ASSERT_EQ(Invoke("ReferenceFileSetClipBoundary", clip).value.i4(), 0);

  ReferenceFileIterator it(c_->instance_index());
  // The iterator counts from 0, so this is the reference the members call 1. Its record is read
  // directly, so the checks below do not depend on the members under test.
  ASSERT_EQ(it.Select(0), 0);
  const int32_t x0 = it.attachment()->StoredMasterOrigin[0], y0 = it.attachment()->StoredMasterOrigin[1];
  // Only the difference of the two points counts: 1010 - 10 = 1000 and 520 - 20 = 500. The clip's
  // first point goes from 0, 0 to 1000, 500 by the same amount.
  EXPECT_EQ(Call("ReferenceFileMove", {Variant::I4(1), Values({10, 20}), Values({1010, 520})}), 0);
  EXPECT_EQ(it.attachment()->StoredMasterOrigin[0], x0 + 1000);
  EXPECT_EQ(it.attachment()->StoredMasterOrigin[1], y0 + 500);
  std::vector<Variant> boundary{Variant::I4(1), Values({})};
  ASSERT_EQ(Invoke("ReferenceFileGetClipBoundary", boundary).value.i4(), 9);
  EXPECT_EQ(DoublesOf(boundary[1], 2), (std::vector<double>{1000, 500})) << "the clip moves with it";

  // The first point is the fixed one and the x of the second is the factor. About 0, 0 a factor of
  // 2 doubles the moved origin to 2 * (x0 + 1000).
  EXPECT_EQ(Call("ReferenceFileScale", {Variant::I4(1), Values({0, 0}), Values({2, 0})}), 0);
  EXPECT_EQ(it.attachment()->StoredScale, 2.0);
  EXPECT_EQ(it.attachment()->StoredMasterOrigin[0], 2 * (x0 + 1000));
  EXPECT_EQ(Call("ReferenceFileScale", {Variant::Str("smalltest.dgn"), Variant::Str("0, 0"), Variant::Str("3, 0")}), 0)
      << "points may be texts";
  // The factor replaces the stored scale instead of multiplying it: 3 after 2 gives 3, not 6.
  EXPECT_EQ(it.attachment()->StoredScale, 3.0);

  struct Case {
    const char* member;
    std::vector<Variant> args;
    const char* text;
  };
  // A point that cannot be read raises an error with a text that says which one failed. A bare
  // number is no point, not even for the scale, and neither is an empty array or a text without
  // coordinates.
  const Case cases[] = {
      {"ReferenceFileMove", {Variant::I4(1), Variant::I4(5), Values({0, 0})},
       "could not obtain from point from first parameter 1"},
      {"ReferenceFileMove", {Variant::I4(1), Values({0, 0}), Values({})}, "could not obtain to point from second parameter 1"},
      {"ReferenceFileMove", {Variant::I4(1), Variant::Str("none"), Values({0, 0})},
       "could not obtain from point from first parameter 1"},
      {"ReferenceFileScale", {Variant::I4(1), Variant::R8(1.5), Values({2, 0})},
       "could not obtain from point from first parameter 1"},
      {"ReferenceFileScale", {Variant::I4(1), Values({0, 0}), Variant::R8(2)},
       "could not obtain the scale from second parameter 1"},
  };
  // Get is used because the raised error travels in the InvokeResult and not in the returned
  // value. The ASSERT keeps a call that raised nothing from being dereferenced.
  for (const Case& k : cases) {
    const platform::InvokeResult r = Get(c_, k.member, k.args);
    ASSERT_TRUE(r.error) << k.text;
    EXPECT_EQ(r.error->code, platform::kBadArgumentError);
    EXPECT_EQ(r.error->text, k.text);
  }
  EXPECT_EQ(it.attachment()->StoredScale, 3.0) << "a failed call changes nothing";
  // Both points are bad here as well, yet the call returns -3 instead of raising, because the
  // reference is looked up before the points are read.
  EXPECT_EQ(Call("ReferenceFileMove", {Variant::I4(2), Variant::I4(5), Variant::I4(5)}), -3) << "the index comes first";
}

// Automation calls are outside content unless the site vouches for them: only a trusting
// container writes attachment elements.
TEST_F(ReferenceMembers, AttachingIntoTheFileAppendsTheElementAndDetachingDeletesIt) {
  KRT_OPEN_MASTER();
  site_.trusted = true;
  // The offset of the end word is compared rather than the file size, so the growth counted is
  // that of the elements only.
  const size_t before = EndWordOffset(master_);
  // Bare names: the element keeps them as given and the load pass finds them beside the master.
  ASSERT_EQ(Call("ReferenceFileAttach", {Variant::Str("FILE=smalltest.dgn,LOGICAL=small,DESCRIPTION=kept")}), 0);
  ASSERT_EQ(Call("ReferenceFileAttach", {Variant::Str("out.dgn")}), 0);
  Close();
  // 267 words are 534 bytes, so the two attachments move the end word by 1068.
  EXPECT_EQ(EndWordOffset(master_), before + 2 * 534) << "one 267-word element each";
  Reopen();
  ASSERT_EQ(Call("ReferenceFileGetNumberOf"), 2) << "the load pass attaches them again";

  // Neither a missing nor an empty argument clears a text: after the reopen the description is
  // still "kept" and only the logical name has changed.
  EXPECT_EQ(Call("ReferenceFileChangeName", {Variant::I4(1), Variant::Missing(), Variant::Str("renamed"), Variant::Str("")}), 0);
  EXPECT_EQ(Call("ReferenceFileChangeName", {Variant::I4(1), Variant::Str(std::string(128, 'n')), Variant::Missing(),
                                             Variant::Missing()}),
            -3);
  EXPECT_EQ(Call("ReferenceFileChangeName", {Variant::I4(1), Variant::Str("/etc/passwd"), Variant::Missing(),
                                             Variant::Missing()}),
            -3);
  EXPECT_EQ(Call("ReferenceFileChangeName", {Variant::I4(3), Variant::Str("x.dgn"), Variant::Missing(), Variant::Missing()}),
            -3);
  // The texts are read after a reopen, so they come from the stored element. They also show that
  // the refused changes left its file name as it was.
  Close();
  Reopen();
  EXPECT_EQ(Text("ReferenceFileGetLogical", {Variant::I4(1)}), "renamed");
  EXPECT_EQ(Text("ReferenceFileGetDescription", {Variant::I4(1)}), "kept");
  EXPECT_EQ(fs::path(Text("ReferenceFileGetFileName", {Variant::I4(1)})).filename(), "smalltest.dgn");

  // Position 2 is detached first, because removing position 1 would have moved the other reference
  // down to 1.
  EXPECT_EQ(Call("ReferenceFileDetachSession", {Variant::I4(2)}), 0);
  EXPECT_EQ(Call("ReferenceFileDetach", {Variant::I4(1)}), 0);
  Close();
  Reopen();
  ASSERT_EQ(Call("ReferenceFileGetNumberOf"), 1) << "only the session detach left its element";
  EXPECT_EQ(fs::path(Text("ReferenceFileGetFileName", {Variant::I4(1)})).filename(), "out.dgn");
  EXPECT_EQ(Call("ReferenceFileChangeName", {Variant::I4(1), Variant::Missing(), Variant::Str("x"), Variant::Missing()}), 0);
  ASSERT_EQ(AttachSession(Path("samp15.dgn")), 0);
  EXPECT_EQ(Call("ReferenceFileChangeName", {Variant::I4(2), Variant::Missing(), Variant::Str("x"), Variant::Missing()}), -3)
      << "a session attachment has no element to rewrite";
}

TEST_F(ReferenceMembers, AnUntrustedScriptAttachesForTheSessionOnly) {
  KRT_OPEN_MASTER();
  site_.trusted = false;
  const std::string before = test::ReadWholeFile(master_);
  // Attached for the session; the refused write is told, never reported as success.
  EXPECT_EQ(Call("ReferenceFileAttach", {Variant::Str(Path("smalltest.dgn"))}), -3);
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 1);
  EXPECT_EQ(LastError(), "Not allowed from outside content: writing a reference attachment element");
  Close();
  EXPECT_EQ(test::ReadWholeFile(master_), before);
}

TEST_F(ReferenceMembers, ClipDisableIsKeptAndSwitchesTheCurrentViewsClipping) {
  // The property is set before a file is open, when there is no view to apply it to. The control
  // must hold the value and hand it to the view at the open, and later changes reach the view at
  // once.
  Put(c_, "ReferenceFileClipDisable", Variant::Bool(true));
  EXPECT_EQ(Get(c_, "ReferenceFileClipDisable").value.boolean(), true) << "kept without a file";
  KRT_OPEN_MASTER();
  ViewRecord* v = ControlCurrentView(*c_);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->ReferenceClipOff, 1) << "the open takes the kept value";
  Put(c_, "ReferenceFileClipDisable", Variant::Bool(false));
  EXPECT_EQ(v->ReferenceClipOff, 0);
  // A number is converted, so 1 reads back as true.
  Put(c_, "ReferenceFileClipDisable", Variant::I4(1));
  EXPECT_EQ(v->ReferenceClipOff, 1);
  EXPECT_EQ(Get(c_, "ReferenceFileClipDisable").value.boolean(), true);
}

TEST_F(ReferenceMembers, TheSearchPathIsStoredOnlyWhenTheScriptMayReadEachDirectory) {
  const std::string allowed = folder_.string() + ";" + (folder_ / "sub").string();
  // The directories are separated by semicolons and the list is taken whole or not at all. One
  // refused directory gives -3 and leaves the earlier path in place, even though the other
  // directory was allowed.
  EXPECT_EQ(Call("ReferenceFileSetPath", {Variant::Str(allowed)}), 0);
  EXPECT_EQ(Engine().dialogs.options.ReferenceSearchPath, allowed);
  EXPECT_EQ(Call("ReferenceFileSetPath", {Variant::Str(folder_.string() + ";/etc")}), -3);
  EXPECT_EQ(Engine().dialogs.options.ReferenceSearchPath, allowed);
  // The options belong to the engine and outlive this test, so the path is cleared to keep it from
  // changing how later tests find their references.
  Engine().dialogs.options.ReferenceSearchPath.clear();
}

// "Reference Files" opened through KrtDialogs on a design opened for writing: its Attach asks the
// control, which attaches and writes the attachment element; AttachSessionOnly attaches without
// writing.
TEST_F(ReferenceMembers, TheDialogsAttachButtonsAttachThroughTheControl) {
  KRT_OPEN_MASTER();
  const std::string before = test::ReadWholeFile(master_);
  // Setting the property opens the dialog as a modeless window, so the test carries on and finds
  // it through its slot.
  Put(c_, "KrtDialogs", Variant::I2(12));
  const platform::Window d = ModelessSlotWindow(kSlotReference);
  ASSERT_TRUE(d);
  ASSERT_TRUE(platform::IsWindowEnabled(platform::GetDlgItem(d, kRefAttach))) << "opened for writing: an editor";
  platform::SetDlgItemText(d, kRefFileName, Path("smalltest.dgn"));
  platform::SetDlgItemText(d, kRefLogicalName, "small");
  platform::SetDlgItemText(d, kRefDescription, "kept in the file");
  test::ClickMiddle(platform::GetDlgItem(d, kRefAttach));
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 1);
  EXPECT_EQ(platform::GetDlgItemText(d, kRefCount), "1 Reference File");
  EXPECT_EQ(Text("ReferenceFileGetLogical", {Variant::I4(1)}), "small");
  // This becomes the new baseline: the session attach below must leave the design exactly as the
  // first button wrote it.
  const std::string written = test::ReadWholeFile(master_);
  EXPECT_GT(written.size(), before.size()) << "the attachment element went into the design";

  platform::SetDlgItemText(d, kRefFileName, Path("out.dgn"));
  platform::SetDlgItemText(d, kRefLogicalName, "outer");
  test::ClickMiddle(platform::GetDlgItem(d, kRefAttachSession));
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 2);
  EXPECT_EQ(platform::GetDlgItemText(d, kRefCount), "2 Reference Files");
  EXPECT_EQ(test::ReadWholeFile(master_), written) << "a session attach writes nothing";
  // The same file and logical name again: already attached, the list unchanged.
  test::ClickMiddle(platform::GetDlgItem(d, kRefAttachSession));
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 2);
  // The list box is counted as well as the control's references, since the dialog could show a
  // double entry that the control had refused.
  EXPECT_EQ(platform::SendDlgItemMessage(d, kRefList, platform::LB_GETCOUNT, 0, 0), 2);
  platform::SendMessage(d, platform::WM_COMMAND, platform::IDCANCEL, 0);
}

}  // namespace
}  // namespace krt::control
