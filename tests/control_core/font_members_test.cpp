// TrueTypeMapFontNumber: a font number mapped to an installed family, named without regard to
// case, with no file open; a family the system lacks is refused and maps nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/font_members.h"
#include "engine/core/engine_state.h"
#include "engine/display/display_state.h"
#include "tests/control_core/control_fixture.h"

namespace krt::control {
namespace {

using platform::Variant;

// Maps font numbers by member name on an embedded control, then reads the engine's own font map to
// see whether the number was taken. Map sends the call and hands back its code, and the test
// compares that code with what the map holds afterwards.
class FontMembers : public ControlFixture {
 protected:
  int32_t Map(KrtcustomCtrl* c, int32_t font, const std::string& face) {
    const platform::InvokeResult r = Get(c, "TrueTypeMapFontNumber", {Variant::I4(font), Variant::Str(face)});
    EXPECT_EQ(r.hr, platform::S_OK);
    // -9999 stands for a result that is no I4, a value that matches none of the expected codes.
    return r.value.i4().value_or(-9999);
  }
};

TEST_F(FontMembers, MapsAnInstalledFamilyWithoutAFile) {
  KrtcustomCtrl* c = Embed();
  const TrueTypeFontMap& map = *Engine().display.fonts;
  struct Case {
    int32_t font;
    std::string face;
    int32_t result;
  };
  for (const Case& k : {Case{3, "DejaVu Sans", 0}, Case{4, "dejavu SANS mono", 0},
                        Case{5, "No Such Family Anywhere", kNoSuchFontFamily}, Case{6, "", kNoSuchFontFamily}}) {
    EXPECT_EQ(Map(c, k.font, k.face), k.result) << k.face;
    // IsUnmapped gives 0 for a mapped number and -1 for one left free, so a refused family must
    // leave its number at -1.
    EXPECT_EQ(map.IsUnmapped(k.font), k.result == 0 ? 0 : -1) << k.face;
  }
  char face[kTrueTypeFaceChars];
  map.GetFaceName(4, face);
  EXPECT_STREQ(face, "dejavu SANS mono") << "the name as given";
  platform::LogFont lf;
  map.GetLogFont(4, &lf);
  EXPECT_STREQ(lf.faceName, "DejaVu Sans Mono") << "the family's own description";
  EXPECT_DOUBLE_EQ(map.GetScale(4), 1.0);
  EXPECT_EQ(Map(c, 300, "DejaVu Sans"), -1) << "outside the map's 256 numbers";
}

}  // namespace
}  // namespace krt::control
