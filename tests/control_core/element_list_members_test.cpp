// The element-list members over a small design: three lines joined end to end round three
// sides of a square of side 100 and one line apart from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/elements/element_list.h"
#include "tests/control_core/control_fixture.h"
#include "tests/control_core/design_elements.h"

namespace krt::control {
namespace {

using platform::Variant;

// These tests build a small design file, open it for writing and call the element-list members by
// name, checking return codes, list contents and the saved file. A list is known to the caller
// only by an integer handle; scans hand out new handles, and the other members take one back.
// Entries are counted from 0 in file order, so an entry's index also picks the expected line from
// the fixture. Negative results are error codes, which differ for a bad handle, a bad index and a
// closed file. The tolerance and the marks belong to a list and steer the later scans made from
// it.
class ElementListMembers : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    site_.roots = {test::ScratchDir()};
    c_ = Embed();
    test::DesignBuilder b;
    // With units of one to one, the numbers the lines are written with are those the members take
    // and return: the end at (100, 0) is found as 100, 0, 0.
    b.WorkingUnits(1, 1, "mu", "su");
    lines_.push_back(b.Line2d(0, 0, 100, 0));
    lines_.push_back(b.Line2d(100, 0, 100, 100));
    lines_.push_back(b.Line2d(100, 100, 0, 100));
    lines_.push_back(b.Line2d(300, 300, 400, 300));
    b.EndWord();
    path_ = b.WriteTo("lists.dgn");
    Open(c_, path_, kVerbOpenForWrite);
    ASSERT_TRUE(IsOpen(c_));
  }

  // Yields -99999 when the result is no 32-bit integer, a value apart from all the error codes
  // tested here.
  int32_t Call(const char* member, std::vector<Variant> args = {}) {
    return c_->InvokeByName(member, platform::DISPATCH_METHOD, args).value.i4().value_or(-99999);
  }
  // For members that answer with a real number. Their error codes arrive as reals too, such as
  // -25.0.
  double Real(const char* member, std::vector<Variant> args) {
    return c_->InvokeByName(member, platform::DISPATCH_METHOD, args).value.r8().value_or(-99999);
  }
  // The handle of a list of the four lines, scanned under the type criteria.
  int32_t ScanLines() {
    // The criteria have to be set before the scan, which reads them. The result can also be an
    // error code instead of a handle, as when no slot is left.
    EXPECT_EQ(Call("LocateSetSearchCriteria", {Variant::Str("TYPE=3")}), 0);
    return Call("ElementListScan");
  }
  static Variant H(int32_t h) { return Variant::I4(h); }
  // ElementListGetFoundCoordinate into an array that held -1 three times, and what it holds then.
  int32_t Found(int32_t h, int32_t n, std::vector<double>* xyz) {
    // The arguments stay in a local vector because the point comes back through the array in
    // args[2]; Call takes its vector by value and returns only the number. The -1 values show
    // whether the member wrote anything.
    std::vector<Variant> args{H(h), Variant::I4(n), Values({-1, -1, -1})};
    const int32_t rc = c_->InvokeByName("ElementListGetFoundCoordinate", platform::DISPATCH_METHOD, args)
                           .value.i4().value_or(-99999);
    xyz->clear();
    for (size_t i = 0; i < 3; ++i) xyz->push_back(args[2].array()->GetR8(i).value_or(-99999));
    return rc;
  }

  // Kept so that a test can reopen the design, or read it after closing.
  std::string path_;
  KrtcustomCtrl* c_ = nullptr;
  // What the builder returned for each line, in file order. The file position a member reports is
  // twice this value.
  std::vector<int> lines_;
};

TEST_F(ElementListMembers, HandlesAreCheckedAgainstTheControlsTable) {
  const int32_t h = Call("ElementListCreate");
  EXPECT_EQ(Call("ElementListCheckHandle", {H(h)}), 0);
  EXPECT_EQ(Call("ElementListGetNumberOf", {H(h)}), 0);
  // Only one list exists in this control, so h + 1 is a handle not yet given out.
  for (int32_t other : {0, h + 1, -1})
    EXPECT_EQ(Call("ElementListCheckHandle", {H(other)}), -25) << other;
  EXPECT_EQ(Call("ElementListGetNumberOf", {H(h + 1)}), -25);
  EXPECT_EQ(Real("ElementListGetDistance", {H(h + 1), Variant::I4(0)}), -25.0);

  // A list another control made is not this control's.
  KrtcustomCtrl* other = Embed();
  // Goes to the second control directly, since Call always addresses c_.
  std::vector<Variant> args{H(h)};
  EXPECT_EQ(other->InvokeByName("ElementListCheckHandle", platform::DISPATCH_METHOD, args).value.i4(), -25);

  // The check needs no file; the other members do.
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  EXPECT_EQ(Call("ElementListCheckHandle", {H(h)}), 0);
  EXPECT_EQ(Call("ElementListCreate"), -11);
  EXPECT_EQ(Call("ElementListGetNumberOf", {H(h)}), -11);
  Open(c_, path_, kVerbOpenForWrite);
  ASSERT_TRUE(IsOpen(c_));

  EXPECT_EQ(Call("ElementListDestroy", {H(h)}), 0);
  EXPECT_EQ(Call("ElementListDestroy", {H(h)}), -25);
  EXPECT_EQ(Call("ElementListCheckHandle", {H(h)}), -25);
}

TEST_F(ElementListMembers, TheScanHoldsTheLinesInFileOrderAndStepsThroughThem) {
  const int32_t h = ScanLines();
  ASSERT_EQ(Call("ElementListCheckHandle", {H(h)}), 0);
  ASSERT_EQ(Call("ElementListGetNumberOf", {H(h)}), 4);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(Call("ElementListMakeCurrentElement", {H(h), Variant::I4(i)}), 0);
    // The file position proves which element became current, and the index lookup then has to lead
    // back to the same entry.
    EXPECT_EQ(Call("GetFilePosCurrentElement"), 2 * lines_[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(Call("ElementListGetIndCurrentElement", {H(h)}), i);
  }
  // Four entries make 0 to 3 valid, so -1 and 4 are the nearest indexes outside on either side,
  // and 9 lies well beyond.
  for (int bad : {-1, 4, 9}) {
    EXPECT_EQ(Call("ElementListMakeCurrentElement", {H(h), Variant::I4(bad)}), -49) << bad;
    EXPECT_EQ(Call("ElementListMark", {H(h), Variant::I4(bad), Variant::I4(1)}), -49) << bad;
    EXPECT_EQ(Call("ElementListGetMarkStatus", {H(h), Variant::I4(bad)}), -49) << bad;
    EXPECT_EQ(Real("ElementListGetDistance", {H(h), Variant::I4(bad)}), -49.0) << bad;
  }

  // The current element (the separate line) goes into an empty list and is found there; a list
  // without it gives -51.
  const int32_t empty = Call("ElementListCreate");
  EXPECT_EQ(Call("ElementListGetIndCurrentElement", {H(empty)}), -51);
  EXPECT_EQ(Call("ElementListAddCurrentElement", {H(empty)}), 0);
  EXPECT_EQ(Call("ElementListGetNumberOf", {H(empty)}), 1);
  EXPECT_EQ(Call("ElementListGetIndCurrentElement", {H(empty)}), 0);
  // Makes the first line current. The list named empty now holds only the fourth line, so the
  // lookup fails although the list has an entry.
  ASSERT_EQ(Call("ElementListMakeCurrentElement", {H(h), Variant::I4(0)}), 0);
  EXPECT_EQ(Call("ElementListGetIndCurrentElement", {H(empty)}), -51);

  // The mark is a number kept as given, here 7, and 0 means unmarked.
  EXPECT_EQ(Call("ElementListMark", {H(h), Variant::I4(2), Variant::I4(7)}), 0);
  EXPECT_EQ(Call("ElementListGetMarkStatus", {H(h), Variant::I4(2)}), 7);
  EXPECT_EQ(Call("ElementListUnMark", {H(h), Variant::I4(2)}), 0);
  EXPECT_EQ(Call("ElementListGetMarkStatus", {H(h), Variant::I4(2)}), 0);
  // Entry 2 was cleared just above, so another entry is marked to give the clearing of all marks
  // something to do.
  Call("ElementListMark", {H(h), Variant::I4(1), Variant::I4(3)});
  EXPECT_EQ(Call("ElementListUnMarkAll", {H(h)}), 0);
  EXPECT_EQ(Call("ElementListGetMarkStatus", {H(h), Variant::I4(1)}), 0);
}

TEST_F(ElementListMembers, WithoutACurrentElementNothingIsAdded) {
  const int32_t h = Call("ElementListCreate");  // a file just opened has no element current
  // The refusal leaves the list usable and still empty.
  EXPECT_EQ(Call("ElementListAddCurrentElement", {H(h)}), -2);
  EXPECT_EQ(Call("ElementListGetNumberOf", {H(h)}), 0);
}

TEST_F(ElementListMembers, EndPointAndSegmentScansRecordDistanceAndPoint) {
  const int32_t h = ScanLines();
  ASSERT_EQ(Call("ElementListGetNumberOf", {H(h)}), 4);
  const auto at = [](double x, double y) {
    return std::vector<Variant>{Variant::R8(x), Variant::R8(y), Variant::R8(0)};
  };
  // Scans from list h around the point and returns the handle of a new list with the hits.
  const auto scan = [&](const char* member, double x, double y) {
    std::vector<Variant> args{H(h)};
    for (Variant& v : at(x, y)) args.push_back(v);
    return Call(member, args);
  };

  // The distance must be below the tolerance: 0 finds nothing, even at an end point.
  const int32_t none = scan("ElementListScanForEndPoint", 100, 0);
  // A scan without hits still gives a valid handle, to a list of no entries, not an error code.
  EXPECT_EQ(Call("ElementListGetNumberOf", {H(none)}), 0);

  // Set on the source list, and in force for all the scans made from it below.
  EXPECT_EQ(Call("ElementListSetTolerance", {H(h), Variant::R8(1.0)}), 0);
  const int32_t both = scan("ElementListScanForEndPoint", 100, 0);
  // The first line ends at (100, 0) and the second starts there. The third comes no nearer than
  // (100, 100), which is 100 away.
  ASSERT_EQ(Call("ElementListGetNumberOf", {H(both)}), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Real("ElementListGetDistance", {H(both), Variant::I4(i)}), 0.0);
    std::vector<double> xyz;
    EXPECT_EQ(Found(both, i, &xyz), 0);
    EXPECT_EQ(xyz, (std::vector<double>{100, 0, 0})) << i;
    ASSERT_EQ(Call("ElementListMakeCurrentElement", {H(both), Variant::I4(i)}), 0);
    // The hits keep the order of the source list, so hit 0 is the first line and hit 1 the second.
    EXPECT_EQ(Call("GetFilePosCurrentElement"), 2 * lines_[static_cast<size_t>(i)]);
  }
  std::vector<double> untouched;
  // With two hits, index 2 is the first one past the end, and the caller's array keeps its -1
  // values.
  EXPECT_EQ(Found(both, 2, &untouched), -49);
  EXPECT_EQ(untouched, (std::vector<double>{-1, -1, -1}));

  // A marked entry is left out; the source list stays as it was.
  Call("ElementListMark", {H(h), Variant::I4(0), Variant::I4(1)});
  const int32_t one = scan("ElementListScanForEndPoint", 100, 0);
  ASSERT_EQ(Call("ElementListGetNumberOf", {H(one)}), 1);
  ASSERT_EQ(Call("ElementListMakeCurrentElement", {H(one), Variant::I4(0)}), 0);
  EXPECT_EQ(Call("GetFilePosCurrentElement"), 2 * lines_[1]);
  EXPECT_EQ(Call("ElementListGetNumberOf", {H(h)}), 4);
  // Without this the first line would still be marked and the segment scan below, which expects
  // exactly that line, would leave it out.
  Call("ElementListUnMarkAll", {H(h)});

  // The perpendicular from (50, 0.5) to the first line is 0.5 long, below the tolerance.
  const int32_t seg = scan("ElementListScanForSegment", 50, 0.5);
  // From (50, 0.5) the second line is 50 away and the third 99.5, so only the first is within 1.0.
  ASSERT_EQ(Call("ElementListGetNumberOf", {H(seg)}), 1);
  EXPECT_DOUBLE_EQ(Real("ElementListGetDistance", {H(seg), Variant::I4(0)}), 0.5);
  std::vector<double> foot;
  EXPECT_EQ(Found(seg, 0, &foot), 0);
  EXPECT_EQ(foot, (std::vector<double>{50, 0, 0}));
  // From (50, 2) the nearest line is 2 away, above the tolerance of 1.0.
  const int32_t far = scan("ElementListScanForSegment", 50, 2);
  EXPECT_EQ(Call("ElementListGetNumberOf", {H(far)}), 0);
}

TEST_F(ElementListMembers, AConnectedRunBecomesOneComplexString) {
  const int32_t h = ScanLines();
  Call("ElementListSetTolerance", {H(h), Variant::R8(1.0)});
  // The arguments after the handle are the first and last entry and the mark to set. Entry 2 ends
  // at (0, 100) and entry 3 starts at (300, 300), about 360 apart against a tolerance of 1.0, so
  // no chain is made and entry 2 stays unmarked.
  EXPECT_EQ(Call("ElementListCreateComplexString", {H(h), Variant::I4(2), Variant::I4(3), Variant::I4(5)}), -53);
  EXPECT_EQ(Call("ElementListGetMarkStatus", {H(h), Variant::I4(2)}), 0);
  // Entries 0 to 2 meet exactly at (100, 0) and (100, 100). The last index is included, as the
  // marks on all three show.
  EXPECT_EQ(Call("ElementListCreateComplexString", {H(h), Variant::I4(0), Variant::I4(2), Variant::I4(5)}), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Call("ElementListGetMarkStatus", {H(h), Variant::I4(i)}), 5) << i;
  EXPECT_EQ(Call("ElementListGetMarkStatus", {H(h), Variant::I4(3)}), 0);

  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  const DesignContents contents = ReadDesign(path_);
  const std::vector<FileElement> chains = OfType(contents, 12);
  ASSERT_EQ(chains.size(), 1u);
  // The three lines copied into the chain as its components; the originals stay.
  int components = 0, free_lines = 0;
  // The read gives copies and originals alike as type 3, seven in all; the component flag tells
  // them apart.
  for (const FileElement& e : OfType(contents, 3)) (e.component() ? components : free_lines)++;
  EXPECT_EQ(components, 3);
  EXPECT_EQ(free_lines, 4);
}

TEST_F(ElementListMembers, AHundredAndFirstListIsRefusedAndNotKept) {
  // The count covers more than this control's lists, so the checks compare with the number found
  // at the start instead of with 0.
  const int before = CountElementLists();
  std::vector<int32_t> handles;
  for (int i = 0; i < kElementListSlots; ++i) handles.push_back(Call("ElementListCreate"));
  EXPECT_EQ(CountElementLists(), before + kElementListSlots);
  EXPECT_EQ(Call("ElementListCreate"), -100);
  // The scan needs a slot for its result as well, so it is refused with the same code, and the
  // count below shows that neither attempt left a list behind.
  EXPECT_EQ(ScanLines(), -100);
  EXPECT_EQ(CountElementLists(), before + kElementListSlots);

  // A destroyed list frees its slot for the next.
  EXPECT_EQ(Call("ElementListDestroy", {H(handles[40])}), 0);
  const int32_t again = Call("ElementListCreate");
  EXPECT_GT(again, 0);
  EXPECT_EQ(Call("ElementListCheckHandle", {H(again)}), 0);

  // Lists of another instance stay; the instance's own go, slots and all.
  c_->FreeInstanceElementLists(c_->instance_index() + 1);
  EXPECT_EQ(Call("ElementListCheckHandle", {H(again)}), 0);
  c_->FreeInstanceElementLists(c_->instance_index());
  EXPECT_EQ(Call("ElementListCheckHandle", {H(again)}), -25);
  EXPECT_EQ(CountElementLists(), before);
  // Shows that the slots were freed along with the lists; with the table still full this would
  // give -100.
  EXPECT_GT(Call("ElementListCreate"), 0);

  // The control's lists go with it.
  controls_.clear();
  EXPECT_EQ(CountElementLists(), before);
}

}  // namespace
}  // namespace krt::control
