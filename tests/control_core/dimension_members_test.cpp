// The dimension members over a real design: its dimension settings, shared by every control that
// shows the file, and the queries of its first dimension as the current element.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/control_core/control_fixture.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

using platform::SafeArray;
using platform::Variant;

// Byte position of tag.dgn's first dimension (word 44,715).
constexpr int32_t kFirstDimensionByte = 89430;
// Compared with bits 8 to 14 of an element's first word, so a first word of 0x0380 matches:
// shifted right by 8 and masked with 0x7F it gives 3.
constexpr int kLineType = 3;

// The getters read one exact variant type and fall back to -999 when the member answers with
// another. The fallback must stay apart from the codes the tests expect (-2, -5 and -11), or a
// wrong return type would pass as an error code.
class DimensionMembers : public ControlFixture {
 protected:
  static int32_t Long(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args = {}) {
    return Get(c, name, std::move(args)).value.i4().value_or(-999);
  }
  static double Double(KrtcustomCtrl* c, const std::string& name) {
    return Get(c, name).value.r8().value_or(-999.0);
  }
  static int16_t Short(KrtcustomCtrl* c, const std::string& name) { return Get(c, name).value.i2().value_or(-999); }
  // An answer that is no string becomes a visible marker, because the empty string is itself an
  // expected result in these tests.
  static std::string Text(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args = {}) {
    const platform::InvokeResult r = Get(c, name, std::move(args));
    return r.value.str() ? r.value.str()->ToUtf8() : "<not a text>";
  }
  // The query with a growable array of doubles; the array comes back as the member left it.
  static int32_t WithArray(KrtcustomCtrl* c, const std::string& name, std::vector<double>* values) {
    // Starts with a single zero element and no fixed-size flag, so a member with more values to
    // give has to grow the array.
    std::vector<Variant> args{Variant::Array(*SafeArray::Create1D(platform::VT_R8, 0, 1, 0))};
    // The arguments are passed as a named vector because the member changes the array in place;
    // the values are then read back from args[0], not from the return value.
    const int32_t rc = c->InvokeByName(name, platform::DISPATCH_METHOD, args).value.i4().value_or(-999);
    values->clear();
    if (const SafeArray* a = args[0].array())
      for (size_t i = 0; i < a->size(); ++i) values->push_back(*a->GetR8(i));
    return rc;
  }
  // The element at the byte position of the master becomes current, as a container makes it.
  static void Current(KrtcustomCtrl* c, int32_t byte) {
    // Two steps: the handle obtained for 0 selects the file, then the position selects the element
    // in it. The position counts bytes, twice the word position.
    Long(c, "SetFileHandleCurrentElement", {Variant::I4(Long(c, "FileHandleGetHandle", {Variant::I4(0)}))});
    Long(c, "SetFilePosCurrentElement", {Variant::I4(byte)});
  }
};

TEST_F(DimensionMembers, SettingsAreTheFilesAndKeepOnlyAcceptedValues) {
  KRT_REQUIRE_TESTDATA(tag, "dgn-v7/tag.dgn");
  KrtcustomCtrl* c = Embed();
  Open(c, tag);
  KrtcustomCtrl* other = Embed();
  Open(other, tag);
  ASSERT_TRUE(IsOpen(c));
  ASSERT_TRUE(IsOpen(other));
  // Header accuracy word 0x8282 in English units: two decimals.
  EXPECT_EQ(Short(c, "DimPrimaryAccuracy"), 2);
  EXPECT_EQ(Short(c, "DimPrimaryUnits"), 0);

  // One whole-number setting with a value it must refuse and one it must take. Except for
  // DimExtensionLines, the refused value is one above the accepted one, so the pair marks the
  // upper limit: 14 decimals are kept, 15 are not.
  struct Whole {
    const char* name;
    int16_t refused, accepted;
  };
  const Whole wholes[] = {
      {"DimPrimaryAccuracy", 15, 14},     {"DimTextUnderLine", 2, 1},      {"DimPlacementLocation", 3, 2},
      {"DimTerminatorsArrowHead", 4, 3},  {"DimTerminatorsPlacement", 5, 4}, {"DimTextOrientation", 4, 3},
      {"DimUnitsFormat", 3, 2},           {"DimPrimaryUnits", 2, 1},       {"DimExtensionLines", 2, 0},
      {"DimPlacementAlignment", 4, 3},    {"DimTextJustification", 4, 3},  {"DimTextFrame", 3, 2},
  };
  for (const Whole& w : wholes) {
    SCOPED_TRACE(w.name);
    // Read anew for each row, since a refused value must leave whatever the setting held, not a
    // default.
    const int16_t before = Short(c, w.name);
    Put(c, w.name, Variant::I2(w.refused));
    EXPECT_EQ(Short(c, w.name), before);
    Put(c, w.name, Variant::I2(-1));
    EXPECT_EQ(Short(c, w.name), before);
    // The accepted value goes in last and stays, which is why the other control is expected to
    // read an accuracy of 14 further down.
    Put(c, w.name, Variant::I2(w.accepted));
    EXPECT_EQ(Short(c, w.name), w.accepted);
  }

  // One distance and whether it is taken; a refused one must leave the value that was there
  // before. The limits differ by setting: zero is refused for the terminator width but taken for
  // the stack offset, and the extension offset takes negative values.
  struct Distance {
    const char* name;
    double value;
    bool taken;
  };
  // NaN equals nothing, itself included, so if a member stored it the comparison with the earlier
  // value would fail.
  const double nan = std::nan("");
  // Rows run in order and build on each other: DimExtensionOffset takes -5 first, and the later
  // NaN row must leave that -5 in place.
  const Distance distances[] = {
      {"DimTerminatorsWidth", 0, false},    {"DimTerminatorsWidth", 2.5, true},  {"DimTerminatorsHeight", -1, false},
      {"DimTerminatorsHeight", 0.25, true}, {"DimStackOffset", 0, true},         {"DimStackOffset", -0.5, false},
      {"DimExtensionOffset", -5, true},     {"DimExtensionExtension", -7, true}, {"DimMinimumLeader", 0, true},
      {"DimTextMargin", -1, false},         {"DimTextMargin", 0.75, true},       {"DimExtensionOffset", nan, false},
      {"DimTerminatorsWidth", nan, false},  {"DimStackOffset", nan, false},
  };
  for (const Distance& d : distances) {
    SCOPED_TRACE(std::string(d.name) + " " + std::to_string(d.value));
    const double before = Double(c, d.name);
    Put(c, d.name, Variant::R8(d.value));
    EXPECT_EQ(Double(c, d.name), d.taken ? d.value : before);
  }

  // The second control on the same file reads the settings the first one changed.
  EXPECT_EQ(Short(other, "DimPrimaryAccuracy"), 14);
  // Still -5 after the NaN row, so the refusal holds for the shared settings as well.
  EXPECT_EQ(Double(other, "DimExtensionOffset"), -5);
  EXPECT_EQ(Double(other, "DimTextMargin"), 0.75);
  // The other direction: the table left this setting at 1, so reading 0 through the first control
  // shows that its change arrived.
  Put(other, "DimTextUnderLine", Variant::I2(0));
  EXPECT_EQ(Short(c, "DimTextUnderLine"), 0);
}

TEST_F(DimensionMembers, WithoutAFileNothingIsKept) {
  KrtcustomCtrl* c = Embed();
  // Both values would be accepted with a file open, so the -11 read back comes from the missing
  // file and not from a range check.
  Put(c, "DimPrimaryAccuracy", Variant::I2(3));
  Put(c, "DimStackOffset", Variant::R8(4));
  EXPECT_EQ(Short(c, "DimPrimaryAccuracy"), -11);
  EXPECT_EQ(Double(c, "DimStackOffset"), -11.0);
  EXPECT_EQ(Double(c, "DimTextMargin"), -11.0);
  EXPECT_EQ(Long(c, "DimGetNumberOfCurrentElement"), -11);
  EXPECT_EQ(Double(c, "DimGetTextHeightCurrentElement"), -11.0);
  EXPECT_EQ(Text(c, "DimGetTypeCurrentElement"), "");
  EXPECT_EQ(Text(c, "DimGetTextCurrentElement", {Variant::I4(0)}), "");
  std::vector<double> values;
  EXPECT_EQ(WithArray(c, "DimGetVerticesCurrentElement", &values), -11);
}

TEST_F(DimensionMembers, TheFirstDimensionOfARealDesign) {
  KRT_REQUIRE_TESTDATA(tag, "dgn-v7/tag.dgn");
  KrtcustomCtrl* c = Embed();
  Open(c, tag);
  ASSERT_TRUE(IsOpen(c));
  Current(c, kFirstDimensionByte);
  EXPECT_EQ(Text(c, "DimGetTypeCurrentElement"), "linear");
  EXPECT_EQ(Long(c, "DimGetNumberOfCurrentElement"), 1);
  EXPECT_EQ(Double(c, "DimGetTextHeightCurrentElement"), 6000);
  EXPECT_EQ(Double(c, "DimGetTermWidthCurrentElement"), 6000);
  EXPECT_EQ(Double(c, "DimGetTermHeightCurrentElement"), 3000);
  EXPECT_EQ(Double(c, "DimGetWitnessOffCurrentElement"), 3000);
  EXPECT_EQ(Long(c, "DimGetPrimaryAccCurrentElement"), 102);
  EXPECT_EQ(Long(c, "DimGetWitnessDispCurrentElement"), 3);
  EXPECT_EQ(Long(c, "DimGetFormatCurrentElement"), 0);
  EXPECT_EQ(Long(c, "DimGetSecUnitCurrentElement"), 0);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the text open.
  EXPECT_EQ(Text(c, "DimGetTextCurrentElement", {Variant::I4(0)}).rfind("949.58", 0), 0u);
  // The index counts from 0; with one dimension in the element, 1 is already past the end and
  // gives an empty text.
  EXPECT_EQ(Text(c, "DimGetTextCurrentElement", {Variant::I4(1)}), "") << "no second dimension";
  EXPECT_EQ(Text(c, "DimGetSecTextCurrentElement", {Variant::I4(0)}), "") << "no secondary units";

  std::vector<double> values;
  // The result counts doubles, not points: two points of three coordinates make 6. Their x values
  // differ by 949577, the digits that the text above shows rounded as 949.58.
  EXPECT_EQ(WithArray(c, "DimGetVerticesCurrentElement", &values), 6);
  // The array may come back longer than the count, so it is cut to 6 before the comparison. The
  // assertion comes first because resizing a shorter one would pad it with zeros.
  ASSERT_GE(values.size(), 6u);
  values.resize(6);
  EXPECT_EQ(values, (std::vector<double>{400947658, -1563648141, 0, 401897235, -1563648141, 0}));
  EXPECT_EQ(Long(c, "GetDoubleArrayElementCount"), 6) << "the buffer keeps the points";
  EXPECT_EQ(WithArray(c, "DimGetWitnessLngCurrentElement", &values), 2);
  EXPECT_EQ(values, (std::vector<double>{18000, 455038}));
  EXPECT_EQ(WithArray(c, "DimGetTextOffsetsCurrentElement", &values), 1);
  EXPECT_EQ(values, std::vector<double>{455038});

  // A fixed array too small for the points raises the array error.
  std::vector<Variant> fixed{Variant::Array(*SafeArray::Create1D(platform::VT_R8, 0, 2, platform::FADF_FIXEDSIZE))};
  // Called directly because WithArray returns only the value, while this check needs the HRESULT.
  // The array has room for 2 of the 6 doubles and may not grow.
  const platform::InvokeResult r = c->InvokeByName("DimGetVerticesCurrentElement", platform::DISPATCH_METHOD, fixed);
  EXPECT_EQ(r.hr, platform::DISP_E_EXCEPTION);
}

TEST_F(DimensionMembers, ALineGivesNotADimensionAndNoElementNoElement) {
  KRT_REQUIRE_TESTDATA(tag, "dgn-v7/tag.dgn");
  const std::vector<uint16_t> words = test::ReadFileWords(tag);
  // Walks from element to element: the second word counts the words after it, so a count of 34
  // moves on by 36. The bound keeps that second word readable.
  size_t at = 0;
  while (at + 1 < words.size() && (words[at] >> 8 & 0x7F) != kLineType) at += words[at + 1] + 2u;
  // Without a line in the file the walk runs off the end, and the position must not be used.
  ASSERT_LT(at + 1, words.size());
  KrtcustomCtrl* c = Embed();
  Open(c, tag);
  ASSERT_TRUE(IsOpen(c));
  // Has to come before Current: with no current element the answer is -2, while an element of the
  // wrong type gives -5.
  EXPECT_EQ(Long(c, "DimGetNumberOfCurrentElement"), -2) << "nothing is current after the open";
  EXPECT_EQ(Double(c, "DimGetWitnessExtCurrentElement"), -2.0);
  Current(c, static_cast<int32_t>(2 * at));
  for (const char* name : {"DimGetNumberOfCurrentElement", "DimGetAlignmentCurrentElement",
                           "DimGetPrimaryUnitCurrentElement", "DimGetSecAccCurrentElement"})
    EXPECT_EQ(Long(c, name), -5) << name;
  for (const char* name : {"DimGetTextWidthCurrentElement", "DimGetWitnessExtCurrentElement"})
    EXPECT_EQ(Double(c, name), -5.0) << name;
  EXPECT_EQ(Text(c, "DimGetTypeCurrentElement"), "");
  EXPECT_EQ(Text(c, "DimGetTextCurrentElement", {Variant::I4(0)}), "");
  std::vector<double> values;
  EXPECT_EQ(WithArray(c, "DimGetVerticesCurrentElement", &values), -5);
  // The single zero is what WithArray put in, so the refused call neither grew the array nor wrote
  // to it.
  EXPECT_EQ(values, std::vector<double>{0}) << "the array is left as it was";
}

// The units the container reads: 1 metric, 0 English, as the member's help says (the engine's
// accessor tells the format with them: 3 is mechanical English).
TEST_F(DimensionMembers, PrimaryUnitsAreOneForMetricAndZeroForEnglish) {
  KRT_REQUIRE_TESTDATA(tag, "dgn-v7/tag.dgn");
  // This test adds an element, so it works on a copy. Overwriting replaces a copy left by an
  // earlier run, which would already hold the added dimension.
  const std::string copy = test::ScratchDir() + "/units tag.dgn";
  std::filesystem::copy_file(tag, copy, std::filesystem::copy_options::overwrite_existing);
  KrtcustomCtrl* c = Embed();
  Open(c, copy, kVerbOpenForWrite);
  ASSERT_TRUE(IsOpen(c));
  Current(c, kFirstDimensionByte);
  EXPECT_EQ(Long(c, "DimGetPrimaryUnitCurrentElement"), 0) << "English";

  const std::vector<uint16_t> words = test::ReadFileWords(copy);
  // Finds the end marker before anything is placed. The new dimension is expected to start at that
  // word, so the position must be taken now.
  size_t end = 0;
  while (end + 1 < words.size() && words[end] != 0xFFFF) end += words[end + 1] + 2u;
  // Set before placing, because the new dimension is expected to carry the units in force when it
  // is made; the existing one was read as English just above.
  Put(c, "DimPrimaryUnits", Variant::I2(1));
  Put(c, "DimPlacementLocation", Variant::I2(0));
  Put(c, "Place", Variant::I2(20));
  for (const char* point : {"xy=401000,-1563000", "xy=401000,-1562900", "xy=401800,-1563000"})
    Long(c, "SendKeyin", {Variant::Str(point)});
  Long(c, "SendReset");
  ASSERT_GT(test::ReadFileWords(copy).size(), end + 2) << "the dimension is written";
  // The old end position, doubled from words to bytes, now addresses the added dimension.
  Current(c, static_cast<int32_t>(2 * end));
  EXPECT_EQ(Text(c, "DimGetTypeCurrentElement"), "linear");
  EXPECT_EQ(Long(c, "DimGetPrimaryUnitCurrentElement"), 1) << "metric";
}

}  // namespace
}  // namespace krt::control
