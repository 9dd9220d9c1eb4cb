// The working-unit members over a design of 12 sub-units a master and 1000 UORs a sub-unit: texts
// to UORs and back by the readout format, the readout settings and their ranges, the unit names
// and values, a window pixel as a design point; and the design-double and RGB conversions, which
// need no file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/geometry/field_codecs.h"
#include "platform/window/window.h"
#include "tests/control_core/control_fixture.h"

namespace krt::control {
namespace {

using platform::SafeArray;
using platform::Variant;

constexpr int kGlobalOriginWord = 620;
constexpr int kWorkAreaWord = 554;

class UnitMembers : public ControlFixture {
 protected:
  // FT and IN, 12 IN a FT and 1000 UORs an IN, global origin (1000, 2000, 0), working area 5000.
  KrtcustomCtrl* OpenUnits() {
    test::DesignBuilder b;
    b.WorkingUnits(12, 1000, "FT", "IN");
    const double origin[3] = {1000, 2000, 0};
    for (int axis = 0; axis < 3; ++axis) {
      uint16_t w[4];
      SetElementDouble(w, 0, origin[axis]);
      for (int i = 0; i < 4; ++i) b.HeaderWord(kGlobalOriginWord + 4 * axis + i, w[i]);
    }
    b.HeaderWord(kWorkAreaWord, 0).HeaderWord(kWorkAreaWord + 1, 5000);
    b.Line2d(0, 0, 10000, 5000);
    b.EndWord();
    KrtcustomCtrl* c = Embed();
    Open(c, b.WriteTo("units.dgn"));
    EXPECT_TRUE(IsOpen(c));
    return c;
  }
  static std::string Text(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args = {}) {
    const platform::InvokeResult r = Get(c, name, std::move(args));
    EXPECT_EQ(r.hr, platform::S_OK) << name;
    return r.value.str() ? r.value.str()->ToUtf8() : "<no text>";
  }
  static double Double(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args = {}) {
    return Get(c, name, std::move(args)).value.r8().value_or(-9999);
  }
  static int Short(KrtcustomCtrl* c, const std::string& name) { return Get(c, name).value.i2().value_or(-9999); }
  static int32_t Long(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args) {
    return Get(c, name, std::move(args)).value.i4().value_or(-9999);
  }
  // A call whose last argument is an array the member fills: its result, the array's three values.
  static int32_t Filled(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args, double out[3]) {
    args.push_back(Variant::Array(*SafeArray::Create1D(platform::VT_R8, 0, 3)));
    const platform::InvokeResult r = c->InvokeByName(name, platform::DISPATCH_METHOD, args);
    for (size_t i = 0; i < 3; ++i) out[i] = args.back().array()->GetR8(i).value_or(-9999);
    return r.value.i4().value_or(-9999);
  }
};

TEST_F(UnitMembers, WorkingUnitTextsToUorsAndBackByTheReadoutFormat) {
  KrtcustomCtrl* c = OpenUnits();
  EXPECT_EQ(Double(c, "ConvertWorkingUnitsToUors", {Variant::Str("2:6:500")}), 30500);
  EXPECT_EQ(Double(c, "ConvertWorkingUnitsToUors", {Variant::Str("")}), 0);
  EXPECT_EQ(Double(c, "ConvertWorkingUnitsToUors", {Variant::Str("1:1/2")}), 12500);
  EXPECT_EQ(Text(c, "GetWorkingUnitString"), "FT,IN,12,1000,5000");

  struct Case {
    int16_t format;
    int16_t accuracy;  // -1 leaves it
    double uors;
    std::string text;
  };
  for (const Case& k : {Case{2, -1, 30500, "2:6:500"}, Case{2, -1, -30500, "-2:6:500"},
                        Case{1, 2, 30500, "2:6.50"}, Case{0, 3, 30500, "2.542"}, Case{0, 9, 30500, "2 4/8"},
                        Case{1, 10, 30750, "2:6 12/16"}}) {
    Put(c, "ReadOutCoordinateFormat", Variant::I2(k.format));
    if (k.accuracy >= 0) Put(c, "ReadOutCoordinateAccuracy", Variant::I2(k.accuracy));
    EXPECT_EQ(Short(c, "ReadOutCoordinateFormat"), k.format);
    EXPECT_EQ(Text(c, "ConvertUorsToWorkingUnits", {Variant::R8(k.uors)}), k.text) << k.format << "/" << k.accuracy;
  }
  // Out of range: kept as they were.
  Put(c, "ReadOutCoordinateFormat", Variant::I2(3));
  Put(c, "ReadOutCoordinateAccuracy", Variant::I2(13));
  EXPECT_EQ(Short(c, "ReadOutCoordinateFormat"), 1);
  EXPECT_EQ(Short(c, "ReadOutCoordinateAccuracy"), 10);

  // Points: each axis moved by the global origin, and back relative to it.
  Put(c, "ReadOutCoordinateFormat", Variant::I2(2));
  double target[3];
  EXPECT_EQ(Filled(c, "ConvertWorkingUnitsToUorsEx", {Variant::Str("1,2:6")}, target), 0);
  EXPECT_EQ(target[0], 12000 + 1000);
  EXPECT_EQ(target[1], 30000 + 2000);
  EXPECT_EQ(target[2], 0);
  EXPECT_EQ(Text(c, "ConvertUorsToWorkingUnitsEx", {Values({13000, 32500})}), "1:0:0,2:6:500");

  // A change of the unit values changes what a text means.
  EXPECT_EQ(Double(c, "WorkSubPerMaster"), 12);
  EXPECT_EQ(Double(c, "WorkPosPerSub"), 1000);
  Put(c, "WorkPosPerSub", Variant::R8(100));
  Put(c, "WorkArea", Variant::R8(1));
  EXPECT_EQ(Double(c, "WorkArea"), 5000) << "the working area is not set";
  EXPECT_EQ(Double(c, "ConvertWorkingUnitsToUors", {Variant::Str("1:1")}), 1300);
}

TEST_F(UnitMembers, UnitNamesKeepThreeCharactersOfAnyText) {
  KrtcustomCtrl* c = OpenUnits();
  EXPECT_EQ(Text(c, "WorkMasterUnitsName"), "FT");
  Put(c, "WorkSubUnitsName", Variant::Str("inches"));
  EXPECT_EQ(Text(c, "WorkSubUnitsName"), "inc");
  Put(c, "WorkMasterUnitsName", Variant::Str("m" + std::string(5000, 'x')));
  EXPECT_EQ(Text(c, "WorkMasterUnitsName"), "mxx");
  EXPECT_EQ(Text(c, "GetWorkingUnitString"), "mxx,inc,12,1000,5000");
}

TEST_F(UnitMembers, AngleReadoutsTakeOnlyTheirRanges) {
  KrtcustomCtrl* c = OpenUnits();
  struct Case {
    std::string name;
    int16_t taken, refused;
  };
  for (const Case& k : {Case{"ReadOutAngleFormat", 1, 2}, Case{"ReadOutAngleMode", 2, 3},
                        Case{"ReadOutAngleAccuracy", 3, 5}}) {
    Put(c, k.name, Variant::I2(k.taken));
    EXPECT_EQ(Short(c, k.name), k.taken) << k.name;
    Put(c, k.name, Variant::I2(k.refused));
    EXPECT_EQ(Short(c, k.name), k.taken) << k.name;
  }
  Put(c, "ReadOutAngleAccuracy", Variant::I2(0));
  EXPECT_EQ(Short(c, "ReadOutAngleAccuracy"), 0);
}

TEST_F(UnitMembers, WithoutAFileGettersGiveTheirEmptyValuesAndNamesStillMarkModified) {
  KrtcustomCtrl* c = Embed();
  for (const char* name : {"ReadOutCoordinateFormat", "ReadOutCoordinateAccuracy", "ReadOutAngleFormat",
                           "ReadOutAngleMode", "ReadOutAngleAccuracy"})
    EXPECT_EQ(Short(c, name), -11) << name;
  EXPECT_EQ(Double(c, "WorkSubPerMaster"), -11);
  EXPECT_EQ(Double(c, "WorkPosPerSub"), 0);
  EXPECT_EQ(Double(c, "WorkArea"), 0);
  EXPECT_EQ(Double(c, "ConvertWorkingUnitsToUors", {Variant::Str("1")}), -11);
  EXPECT_EQ(Text(c, "ConvertUorsToWorkingUnits", {Variant::R8(1)}), "");
  EXPECT_EQ(Text(c, "GetWorkingUnitString"), "");
  EXPECT_EQ(Text(c, "WorkMasterUnitsName"), "");
  c->SetModifiedFlag(false);
  Put(c, "WorkSubUnitsName", Variant::Str("mm"));
  EXPECT_TRUE(c->IsModified());
}

TEST_F(UnitMembers, AScreenPixelBecomesTheDesignPointUnderIt) {
  KrtcustomCtrl* c = Embed();
  double point[3];
  EXPECT_EQ(Filled(c, "ConvertScreenToUor", {Variant::I4(1), Variant::I4(1)}, point), -11);
  Open(c, LineDesign("screen.dgn"));
  Put(c, "Zoom", Variant::I2(7));
  // A pixel of the drawn line y = x / 2.
  const platform::ColorRef background = Pixel(c, 0, 0);
  int px = -1, py = -1;
  for (int y = 30; y < 70 && px < 0; ++y)
    for (int x = 80; x < 120 && px < 0; ++x)
      if (platform::GetWindowPixel(c->window(), x, y) != background) px = x, py = y;
  ASSERT_GE(px, 0) << "no line pixel near the middle";
  const double pixel = 1.0 / GetInstanceRecord(c->instance_index())->Views[0]->XScale;
  EXPECT_EQ(Filled(c, "ConvertScreenToUor", {Variant::I4(px), Variant::I4(py)}, point), 0);
  const double x = point[0], y = point[1];
  EXPECT_GT(x, 0);
  EXPECT_LT(x, 10000);
  EXPECT_NEAR(y, x / 2, 2 * pixel) << "the point lies on the line";
  // Without the coordinate readout the engine gives no point.
  Engine().dialogs.options.CoordinateReadout = false;
  EXPECT_EQ(Filled(c, "ConvertScreenToUor", {Variant::I4(px), Variant::I4(py)}, point), 0);
  EXPECT_EQ(point[0], 0);
  EXPECT_EQ(point[1], 0);
}

Variant Array1D(platform::VarType type, uint32_t count) { return Variant::Array(*SafeArray::Create1D(type, 0, count)); }

TEST_F(UnitMembers, DesignDoublesConvertThroughEveryArrayForm) {
  KrtcustomCtrl* c = Embed();
  // 1.5 into the design-file form, which the element codec reads back as 1.5.
  SafeArray longs = *SafeArray::Create1D(platform::VT_I4, 0, 3);
  EXPECT_EQ(Long(c, "ConvertIEEEToPDP", {Variant::R8(1.5), Variant::RefArray(&longs)}), 0);
  int32_t stored[2] = {*longs.GetI4(0), *longs.GetI4(1)};
  uint16_t words[4];
  std::memcpy(words, stored, sizeof words);
  EXPECT_EQ(GetElementDouble(words, 0), 1.5);

  // Back from three longs (two are used), and through bytes and shorts.
  SafeArray back = *SafeArray::Create1D(platform::VT_R8, 0, 1);
  EXPECT_EQ(Long(c, "ConvertPDPToIEEE", {Variant::Array(longs), Variant::RefArray(&back)}), 0);
  EXPECT_EQ(back.GetR8(0), 1.5);
  SafeArray bytes = *SafeArray::Create1D(platform::VT_UI1, 0, 8);
  EXPECT_EQ(Long(c, "ConvertIEEEToPDP", {Variant::R8(-2.25), Variant::RefArray(&bytes)}), 0);
  SafeArray shorts = *SafeArray::Create1D(platform::VT_I2, 0, 4);
  EXPECT_EQ(Long(c, "ConvertPDPToIEEE", {Variant::Array(bytes), Variant::RefArray(&shorts)}), 0);
  double value = 0;
  const int16_t parts[4] = {*shorts.GetI2(0), *shorts.GetI2(1), *shorts.GetI2(2), *shorts.GetI2(3)};
  std::memcpy(&value, parts, sizeof value);
  EXPECT_EQ(value, -2.25);

  struct Misuse {
    std::string what;
    Variant input, output;
    int32_t code;
  };
  const Variant doubles = Array1D(platform::VT_R8, 1);
  for (const Misuse& m : {Misuse{"2D input", Variant::Array(*SafeArray::Create(platform::VT_I4, {{0, 2}, {0, 2}})), doubles, -109},
                          Misuse{"two bytes", Array1D(platform::VT_UI1, 2), doubles, -110},
                          Misuse{"one long", Array1D(platform::VT_I4, 1), doubles, -110},
                          Misuse{"a string", Variant::Str("1.5"), doubles, -111},
                          Misuse{"texts", Array1D(platform::VT_BSTR, 8), doubles, -111},
                          Misuse{"no output array", Variant::R8(1.5), Variant::R8(0), -111},
                          Misuse{"a small output", Variant::R8(1.5), Array1D(platform::VT_I2, 3), -110}})
    EXPECT_EQ(Long(c, "ConvertPDPToIEEE", {m.input, m.output}), m.code) << m.what;
}

TEST_F(UnitMembers, RgbPartsComeOutOfAColourValue) {
  KrtcustomCtrl* c = Embed();
  const int32_t rgb = 51 | 34 << 8 | 17 << 16;
  EXPECT_EQ(Long(c, "RGBGetRed", {Variant::I4(rgb)}), 51);
  EXPECT_EQ(Long(c, "RGBGetGreen", {Variant::I4(rgb)}), 34);
  EXPECT_EQ(Long(c, "RGBGetBlue", {Variant::I4(rgb)}), 17);
}

}  // namespace
}  // namespace krt::control
