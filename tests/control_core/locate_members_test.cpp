// The locate scan, the searches and the operator input, driven by name. Found elements are
// named by the byte offset LocateGetFilePos gives, checked against where the design holds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_engine.h"
#include "platform/automation/converters.h"
#include "tests/control_core/control_fixture.h"
#include "tests/control_core/design_elements.h"
#include "tests/support/design_builder.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

using platform::Variant;
using test::DesignBuilder;
using test::ElementSpec;

// A 2D text at (x, y) whose characters are the string.
ElementSpec Text(const std::string& s, int32_t x = 0, int32_t y = 0) {
  ElementSpec e;
  e.type = 17;
  e.range = {x, y, 0, x + 100, y + 100, 0};
  e.body.assign(12 + (s.size() + 1) / 2, 0);
  DesignBuilder::PutLong(e.body, 25 - 18, x);
  DesignBuilder::PutLong(e.body, 27 - 18, y);
  e.body[29 - 18] = static_cast<uint16_t>(s.size());
  for (size_t i = 0; i < s.size(); ++i)
    e.body[12 + i / 2] |= static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << (i % 2 ? 8 : 0));
  return e;
}

// A line carrying a 4-word database linkage of that MSLINK.
ElementSpec LinkedLine(int32_t mslink) {
  ElementSpec e;
  e.range = {0, 0, 0, 10, 10, 0};
  e.body.assign(8, 0);
  DesignBuilder::PutLong(e.body, 4, 10);
  DesignBuilder::PutLong(e.body, 6, 10);
  e.linkages = {0x0000, 7, static_cast<uint16_t>(mslink & 0xFFFF), static_cast<uint16_t>(mslink >> 16)};
  return e;
}

class LocateMembers : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    site_.roots = {test::ScratchDir()};
    c_ = Embed(200, 100);
  }

  void OpenDesign(const DesignBuilder& b, int16_t verb = kVerbOpenForWrite) {
    path_ = b.WriteTo("locate.dgn");
    Open(c_, path_, verb);
    ASSERT_TRUE(IsOpen(c_));
  }
  int32_t Call(const std::string& name, std::vector<Variant> args = {}) {
    const platform::InvokeResult r = Get(c_, name, std::move(args));
    EXPECT_EQ(r.hr, platform::S_OK) << name;
    return r.value.i4().value_or(-9999);
  }
  // The word position of the current element, -1 when none is.
  int32_t Found() {
    return Call("LocateGetElementType") < 0 ? -1 : Call("LocateGetFilePos") / 2;
  }
  // Every hit of a search and of SearchAgain after it, until one answers -1.
  std::vector<int32_t> Hits(int32_t first) {
    std::vector<int32_t> out;
    for (int32_t rc = first; rc == 0 && out.size() < 20; rc = Call("SearchAgain")) out.push_back(Found());
    return out;
  }

  KrtcustomCtrl* c_ = nullptr;
  std::string path_;
};

TEST_F(LocateMembers, TheScanFindsTheLinesOfARealDesign) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/smalltest.dgn");
  const DesignContents contents = ReadDesign(design);
  const std::vector<FileElement> lines = OfType(contents, 3);
  ASSERT_FALSE(lines.empty());
  site_.roots.push_back(test::TestDataDir());
  Open(c_, design, kVerbOpen);
  ASSERT_TRUE(IsOpen(c_));
  EXPECT_EQ(Call("LocateSetSearchCriteria", {Variant::Str("TYPE=3")}), 0);
  EXPECT_EQ(Call("LocateInitScan"), 0);
  EXPECT_EQ(Call("LocateStatus"), 0);
  for (const FileElement& line : lines) {
    ASSERT_EQ(Call("LocateNextElement"), 0);
    EXPECT_EQ(Call("LocateStatus"), 0);
    EXPECT_EQ(Call("LocateGetElementType"), 3);
    EXPECT_EQ(Call("LocateGetFilePos"), 2 * line.position);
    EXPECT_EQ(Call("LocateIsReference"), 0);
    EXPECT_EQ(Get(c_, "LocateGetFileName").value.str()->ToUtf8(), design);
  }
  EXPECT_EQ(Call("LocateNextElement"), -1);
  EXPECT_EQ(Call("LocateStatus"), -1);
  EXPECT_EQ(Call("LocateGetElementType"), -2);
  EXPECT_EQ(Get(c_, "LocateGetFileName").value.str()->ToUtf8(), "");
  EXPECT_EQ(Call("LocateGetEndOfFile"), 2 * contents.end_word);
  // Started again, the scan finds the first line again.
  EXPECT_EQ(Call("LocateInitScan"), 0);
  ASSERT_EQ(Call("LocateNextElement"), 0);
  EXPECT_EQ(Call("LocateGetFilePos"), 2 * lines[0].position);
  EXPECT_EQ(Call("LocateSetSearchCriteria", {Variant::I4(3)}), platform::kConvertNoString);
}

TEST_F(LocateMembers, SteppingIntoAChainMakesOneComponentCurrentForChanges) {
  test::ChainDesign chain = test::MakeChainDesign();
  OpenDesign(chain.builder);
  Call("LocateSetSearchCriteria", {Variant::Str("TYPE=12")});
  Call("LocateInitScan");
  ASSERT_EQ(Call("LocateNextElement"), 0);
  EXPECT_EQ(Found(), chain.complex_chain);
  EXPECT_EQ(Call("LocateGetElementCount"), 4);
  EXPECT_EQ(Call("LocateStepIntoElement", {Variant::I4(4)}), -136);
  EXPECT_EQ(Call("LocateStepIntoElement", {Variant::I4(-1)}), -136);
  ASSERT_EQ(Call("LocateStepIntoElement", {Variant::I4(2)}), 0);
  ASSERT_EQ(Call("ChangeColorCurrentElement", {Variant::I4(9)}), 0);
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  const DesignContents after = ReadDesign(path_);
  std::vector<int> colours;
  for (const FileElement& e : after.elements)
    if (e.position >= chain.complex_chain && colours.size() < 4) colours.push_back(e.words[17] >> 8);
  EXPECT_EQ(colours, std::vector<int>({0, 0, 9, 0}));
}

TEST_F(LocateMembers, TextSearchMatchesByTheWildcardAndCaseSwitches) {
  DesignBuilder b;
  const int upper = b.Element(Text("xxABCxx"));
  const int lower = b.Element(Text("xxabcxx", 50000, 40000));
  const int star = b.Element(Text("q*abcq"));
  const int whole = b.Element(Text("ABCDE"));
  b.Element(Text("abz"));
  b.EndWord();
  OpenDesign(b);
  const struct {
    bool wildcard, case_sensitive;
    const char* pattern;
    std::vector<int32_t> hits;
  } cases[] = {
      {false, false, "abc", {lower, star}},
      {false, true, "abc", {lower, star}},
      {false, false, "*abc", {star}},
      {true, false, "a?c*", {whole}},
      {true, true, "a?c*", {}},
      {true, false, "zzz", {}},
  };
  for (const auto& c : cases) {
    Put(c_, "SearchTextWildCard", Variant::Bool(c.wildcard));
    Put(c_, "SearchCaseSensitive", Variant::Bool(c.case_sensitive));
    EXPECT_EQ(Hits(Call("TextSearch", {Variant::Str(c.pattern)})), c.hits)
        << c.pattern << " wildcard " << c.wildcard << " case " << c.case_sensitive;
    EXPECT_EQ(Found(), -1);
  }
  (void)upper;
  EXPECT_EQ(Call("TextSearch", {Variant::I4(5)}), -11);
}

TEST_F(LocateMembers, AFoundTextIsFittedIntoTheViewAndSearchPreviousGoesOn) {
  DesignBuilder b;
  const int far = b.Element(Text("xxabcxx", 50000, 40000));
  const int near = b.Element(Text("abc"));
  b.EndWord();
  OpenDesign(b);
  ASSERT_EQ(Call("TextSearch", {Variant::Str("abc")}), 0);
  EXPECT_EQ(Found(), far);
  double range[6];
  for (int i = 0; i < 6; ++i) range[i] = Get(c_, "ViewGetRange", {Variant::I4(i)}).value.r8().value_or(-1);
  EXPECT_LE(range[0], 50000);
  EXPECT_GE(range[3], 50100);
  EXPECT_LE(range[1], 40000);
  EXPECT_GE(range[4], 40100);
  ASSERT_EQ(Call("SearchPrevious"), 0);
  EXPECT_EQ(Found(), near);
  EXPECT_EQ(Call("SearchAgain"), -1);
}

TEST_F(LocateMembers, LinkSearchStopsAtTheNumberedHit) {
  DesignBuilder b;
  const int first = b.Element(LinkedLine(12));
  b.Element(LinkedLine(13));
  const int second = b.Element(LinkedLine(12));
  const int third = b.Element(LinkedLine(12));
  b.EndWord();
  OpenDesign(b);
  ASSERT_EQ(Call("LinkSearch", {Variant::Str("MSLINK=12,LINKNUMBER=2")}), 0);
  EXPECT_EQ(Found(), second);
  EXPECT_EQ(Hits(Call("LinkSearch", {Variant::Str("MSLINK=12")})), std::vector<int32_t>({first, second, third}));
  EventsOf(c_).clear();
  EXPECT_EQ(Call("LinkSearch", {Variant::Str("MSLINK=99")}), -1);
  platform::PumpMessages();
  const std::vector<FiredEvent> received = EventsOf(c_, kDataReceived);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].number, 54);
  EXPECT_EQ(received[0].text, "Linkage Not Found");

  const platform::InvokeResult r = Get(c_, "LinkSearch", {Variant::I4(12)});
  ASSERT_EQ(r.hr, platform::DISP_E_EXCEPTION);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, platform::E_INVALIDARG);
  EXPECT_EQ(r.error->text, "Invalid argument, expecting string");
}

// The running command's data-point and reset slots record what reaches them.
std::vector<std::array<int32_t, 3>> g_points;
int g_resets = 0;
int RecordPoint(ToolEvent& e) {
  g_points.push_back(GetInstanceRecord(e.Instance)->Settings->GivenPoint);
  return 0;
}
int RecordReset(ToolEvent&) { return ++g_resets, 0; }
std::vector<int32_t> g_snap_kinds;
int RecordSnap(ToolEvent& e) {
  g_snap_kinds.push_back(e.Kind);
  return RecordPoint(e);
}

TEST_F(LocateMembers, OperatorInputReachesTheRunningCommand) {
  DesignBuilder b;
  b.Line2d(0, 0, 100, 100);
  b.EndWord();
  OpenDesign(b, kVerbOpen);
  g_points.clear();
  g_resets = 0;
  ToolHandlerSlots* slots = GetToolHandlerSlots(c_->instance_index());
  ASSERT_NE(slots, nullptr);
  slots->DataPoint = RecordPoint;
  slots->Reset = RecordReset;
  for (const char* text : {"1000,2000,3000", "5", "", "7 8", "-1, 2"})
    EXPECT_EQ(Call("SendDataPoint", {Variant::Str(text)}), 0) << text;
  EXPECT_EQ(g_points, (std::vector<std::array<int32_t, 3>>{{1000, 2000, 3000}, {5, 0, 0}, {7, 8, 0}, {-1, 2, 0}}));
  EXPECT_EQ(Call("SendDataPoint", {Variant::I4(5)}), -11);
  EXPECT_EQ(g_points.size(), 4u);
  Get(c_, "SendReset");
  EXPECT_EQ(g_resets, 1);

  // A snap takes three values whatever the file's kind; one that cannot be read is not sent.
  g_snap_kinds.clear();
  slots->Snap = RecordSnap;
  Variant snap = Variant::Array(*platform::SafeArray::Create1D(platform::VT_R8, 0, 6, 0));
  for (int i = 0; i < 3; ++i) snap.array()->PutR8(static_cast<size_t>(i), 10.0 * (i + 1));
  EXPECT_EQ(Call("SendSnap", {snap}), 0);
  EXPECT_EQ(Call("SendSnap", {Variant::I4(1)}), platform::kConvertNotHandled);
  EXPECT_EQ(g_snap_kinds, std::vector<int32_t>({kToolEventSnap}));
  EXPECT_EQ(g_points.back(), (std::array<int32_t, 3>{10, 20, 30}));
  g_points.pop_back();

  ClearDataPoints();
  AddDataPoint(c_->instance_index(), {1, 1, 0});
  AddDataPoint(c_->instance_index(), {2, 2, 0});
  EXPECT_EQ(Call("SendRemoveLastDataPoint"), 0);
  EXPECT_EQ(GetDataPointCount(), 1);
  EXPECT_EQ(Call("SendRemoveLastDataPoint"), 0);
  EXPECT_EQ(Call("SendRemoveLastDataPoint"), 0);
  EXPECT_EQ(GetDataPointCount(), 0);

  // No command runs any more: the input goes nowhere.
  Get(c_, "SetNoActiveCommand");
  EXPECT_EQ(GetToolHandlerSlots(c_->instance_index())->DataPoint, nullptr);
  EXPECT_EQ(Call("SendDataPoint", {Variant::Str("1,1")}), 0);
  EXPECT_EQ(g_points.size(), 4u);
}

TEST_F(LocateMembers, WithoutAFileTheMembersAnswerMinusEleven) {
  for (const char* member : {"LocateInitScan", "LocateNextElement", "LocateStatus", "LocateGetElementType",
                             "LocateGetEndOfFile", "SearchAgain", "SendRemoveLastDataPoint"})
    EXPECT_EQ(Call(member), -11) << member;
  for (const char* member : {"TextSearch", "LinkSearch", "SendDataPoint", "LocateSetSearchCriteria"})
    EXPECT_EQ(Call(member, {Variant::Str("a")}), -11) << member;
  EXPECT_EQ(Call("LocateStepIntoElement", {Variant::I4(0)}), -11);
  EXPECT_EQ(Get(c_, "LocateGetFileName").value.str()->ToUtf8(), "");
}

}  // namespace
}  // namespace krt::control
