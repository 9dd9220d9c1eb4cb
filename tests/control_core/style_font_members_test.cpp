// TrueTypeMapFontNumber: a font number mapped to an installed family, named without regard to
// case, with no file open; a family the system lacks is refused and maps nothing. ImportFont: its
// array's five texts compiled into a font file, its misuses raised.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "control/font_members.h"
#include "engine/core/engine_state.h"
#include "engine/display/display_state.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

using platform::SafeArray;
using platform::Variant;

class FontMembers : public ControlFixture {
 protected:
  int32_t Map(KrtcustomCtrl* c, int32_t font, const std::string& face) {
    const platform::InvokeResult r = Get(c, "TrueTypeMapFontNumber", {Variant::I4(font), Variant::Str(face)});
    EXPECT_EQ(r.hr, platform::S_OK);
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

Variant Texts(const std::vector<std::string>& texts) {
  std::optional<SafeArray> a = SafeArray::Create1D(platform::VT_BSTR, 0, static_cast<uint32_t>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) a->PutStr(i, platform::Bstr::FromUtf8(texts[i]));
  return Variant::Array(*a);
}

TEST_F(FontMembers, ImportFontCompilesTheArraysLibraryIntoItsFile) {
  KrtcustomCtrl* c = Embed();
  site_.roots = {scratch_};
  site_.trusted = true;  // the container's own script
  // A library of one cell, "A", on its 12 x 16 box.
  test::DesignBuilder b;
  const test::ElementSpec cell = test::LibraryCellHeader("A");
  b.Element(cell);
  b.Line2d(0, 0, 12, 16);
  b.EndWord();
  const std::string library = scratch_ + "/glyphs.cel", out = scratch_ + "/font60.fon";
  {
    const std::string bytes = b.Bytes();
    std::ofstream(library, std::ios::binary) << bytes;
  }
  const platform::InvokeResult done = Get(c, "ImportFont", {Texts({library, out, "60", "0", "0"})});
  EXPECT_EQ(done.value.i4().value_or(-9999), 0);
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(Get(c, "ImportFont", {Texts({library, out, "", "0", "0"})}).value.i4().value_or(-9999), -116);

  struct Misuse {
    Variant argument;
    std::string text;
  };
  std::vector<Misuse> misuses;
  misuses.push_back({Variant::Str("no array"), "Paramamter must be array"});
  misuses.push_back({Variant::Array(*SafeArray::Create(platform::VT_BSTR, {{0, 2}, {0, 3}})),
                     "Array must be one dimensional"});
  misuses.push_back({Texts({library, out, "60", "0"}), "third parameter is out of bounds"});
  for (Misuse& m : misuses) {
    const platform::InvokeResult r = Get(c, "ImportFont", {m.argument});
    ASSERT_TRUE(r.error) << m.text;
    EXPECT_EQ(r.error->code, 6000);
    EXPECT_EQ(r.error->text, m.text);
  }
  std::optional<SafeArray> numbers = SafeArray::Create1D(platform::VT_I4, 0, 5);
  EXPECT_EQ(Get(c, "ImportFont", {Variant::Array(*numbers)}).value.i4().value_or(-9999), kImportNotTexts);
  // Outside the roots the control allows, and for outside content, nothing is written.
  EXPECT_EQ(Get(c, "ImportFont", {Texts({library, "/proc/font61.fon", "61", "0", "0"})}).value.i4().value_or(0),
            -114);
  site_.trusted = false;
  const std::string refused = scratch_ + "/font62.fon";
  EXPECT_EQ(Get(c, "ImportFont", {Texts({library, refused, "62", "0", "0"})}).value.i4().value_or(0), -114);
  EXPECT_FALSE(std::filesystem::exists(refused));
}

}  // namespace
}  // namespace krt::control
