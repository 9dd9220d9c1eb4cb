// The UDL members over the master file's line-style table, the line-style folder and scale.
// TrueTypeMapFontNumber: a font number mapped to the installed family of that full name, named
// without regard to case, with no file open; a family the system lacks, or a number the map has no
// slot for, is refused and maps nothing. ImportFont: its array's five texts compiled into a font
// file, its misuses raised.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "control/font_members.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_state.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

using platform::SafeArray;
using platform::Variant;

// Checks three groups of members against the state they change: the engine's font map, the
// line-style table of the open master file, and the font file that ImportFont writes. The font
// map, the style folder and the scale work with no file open, while the style table answers with
// an error code until Open has succeeded. Most refusals come back as a number or an empty text;
// the misuses of ImportFont's array are raised as errors instead.
class StyleFontMembers : public ControlFixture {
 protected:
  // A refused font is still a successful call, so S_OK is expected here and the refusal is read
  // from the returned number. The -9999 marks a result that is no integer.
  int32_t Map(KrtcustomCtrl* c, int32_t font, const std::string& face) {
    const platform::InvokeResult r = Get(c, "TrueTypeMapFontNumber", {Variant::I4(font), Variant::Str(face)});
    EXPECT_EQ(r.hr, platform::S_OK);
    return r.value.i4().value_or(-9999);
  }
};

TEST_F(StyleFontMembers, MapsAnInstalledFamilyWithoutAFile) {
  KrtcustomCtrl* c = Embed();
  // This refers to the engine's own map, so each later call through the control is visible in it
  // without fetching it again.
  const TrueTypeFontMap& map = *Engine().display.fonts;
  struct Case {
    int32_t font;
    std::string face;
    int32_t result;
  };
  // Each case uses its own font number, so the unmapped state checked for 5 and 6 cannot come from
  // an earlier case.
  for (const Case& k : {Case{3, "DejaVu Sans", 0}, Case{4, "dejavu SANS mono", 0},
                        Case{5, "No Such Family Anywhere", kNoSuchFontFamily}, Case{6, "", kNoSuchFontFamily}}) {
    EXPECT_EQ(Map(c, k.font, k.face), k.result) << k.face;
    // IsUnmapped returns 0 for a mapped number and -1 for an unmapped one.
    EXPECT_EQ(map.IsUnmapped(k.font), k.result == 0 ? 0 : -1) << k.face;
  }
  char face[kTrueTypeFaceChars];
  // The map keeps two names: the face as the caller wrote it, and the installed family's own name
  // in the font description.
  map.GetFaceName(4, face);
  EXPECT_STREQ(face, "dejavu SANS mono") << "the name as given";
  platform::LogFont lf;
  map.GetLogFont(4, &lf);
  EXPECT_STREQ(lf.faceName, "DejaVu Sans Mono") << "the family's own description";
  EXPECT_DOUBLE_EQ(map.GetScale(4), 1.0);
  // Outside the map's 256 numbers nothing is looked up or mapped, whatever the name.
  for (int32_t font : {256, 300, -1}) {
    EXPECT_EQ(Map(c, font, "DejaVu Sans"), kFontNumberOutsideMap) << font;
    EXPECT_EQ(Map(c, font, "No Such Family Anywhere"), kFontNumberOutsideMap) << font;
  }
  // A name no family has keeps the mapping the number had.
  EXPECT_EQ(Map(c, 4, "No Such Family Anywhere"), kNoSuchFontFamily);
  map.GetFaceName(4, face);
  EXPECT_STREQ(face, "dejavu SANS mono");
}

TEST_F(StyleFontMembers, TheStyleTableNamesEachNumberOnce) {
  KrtcustomCtrl* c = Embed();
  // Here value_or(0) makes a result that is no integer fail against -11; where 0 is the expected
  // result, the fallback is -9999 for the same reason.
  EXPECT_EQ(Get(c, "UDLGetNumberOf").value.i4().value_or(0), -11);
  EXPECT_EQ(Get(c, "UDLGetStyleNumber", {Variant::I4(0)}).value.i4().value_or(0), -11);
  EXPECT_EQ(Get(c, "UDLLoadStyleAs", {Variant::Str("DASHDOT"), Variant::I4(5)}).value.i4().value_or(0), -11);
  EXPECT_EQ(Get(c, "UDLGetName", {Variant::I4(0)}).value.str()->ToUtf8(), "");

  Open(c, LineDesign("styles.dgn"));
  ASSERT_TRUE(IsOpen(c));
  const auto count = [&] { return Get(c, "UDLGetNumberOf").value.i4().value_or(-9999); };
  // The counts are compared with this starting value, since the table may already hold styles
  // after the open.
  const int32_t before = count();
  EXPECT_EQ(Get(c, "UDLLoadStyleAs", {Variant::Str("DASHDOT"), Variant::I4(5)}).value.i4().value_or(-9999), 0);
  // Number 5 is loaded twice. The second load replaces the name DASHDOT with CENTER in the same
  // entry, so the count rises by one and not by two.
  EXPECT_EQ(Get(c, "UDLLoadStyleAs", {Variant::Str("CENTER"), Variant::I4(5)}).value.i4().value_or(-9999), 0);
  EXPECT_EQ(count(), before + 1);
  // A name of 60 characters is stored cut to 40, and a negative style number is accepted.
  const std::string long_name(60, 'L');
  Get(c, "UDLLoadStyleAs", {Variant::Str(long_name), Variant::I4(-3)});
  ASSERT_EQ(count(), before + 2);
  // New entries go to the end of the table, so the first is at index before and the second at
  // before + 1.
  EXPECT_EQ(Get(c, "UDLGetName", {Variant::I4(before)}).value.str()->ToUtf8(), "CENTER");
  EXPECT_EQ(Get(c, "UDLGetStyleNumber", {Variant::I4(before)}).value.i4(), 5);
  EXPECT_EQ(Get(c, "UDLGetName", {Variant::I4(before + 1)}).value.str()->ToUtf8(), long_name.substr(0, 40));
  EXPECT_EQ(Get(c, "UDLGetStyleNumber", {Variant::I4(before + 1)}).value.i4(), -3);
  // The count is the first index past the end and gives -46, as does -1. Style numbers may be
  // negative themselves, as -3 above, so a negative result alone does not mean an error.
  EXPECT_EQ(Get(c, "UDLGetStyleNumber", {Variant::I4(count())}).value.i4(), -46);
  EXPECT_EQ(Get(c, "UDLGetStyleNumber", {Variant::I4(-1)}).value.i4(), -46);
  EXPECT_EQ(Get(c, "UDLGetName", {Variant::I4(count())}).value.str()->ToUtf8(), "");
}

TEST_F(StyleFontMembers, TheStyleFolderAndScaleNeedNoFile) {
  KrtcustomCtrl* c = Embed();
  const std::string folder = scratch_ + "/styles";
  EXPECT_EQ(Get(c, "UDLSetPath", {Variant::Str(folder)}).value.i4().value_or(-9999), 0);
  // The folder is stored with one closing slash whether or not the caller gave it, so a file name
  // can be appended directly.
  const std::string without = Engine().display.line_style_path;
  Get(c, "UDLSetPath", {Variant::Str(folder + "/")});
  EXPECT_EQ(Engine().display.line_style_path, without);
  EXPECT_EQ(without, folder + "/");

  c->SetModifiedFlag(false);
  Put(c, "LineStyleScaleFactor", Variant::R8(2.5));
  // A negative scale is ignored and the 2.5 stays. Neither put marks the control as modified.
  Put(c, "LineStyleScaleFactor", Variant::R8(-1));
  EXPECT_EQ(Get(c, "LineStyleScaleFactor").value.r8(), 2.5);
  EXPECT_FALSE(c->IsModified());
  Open(c, LineDesign("scaled.dgn"));
  ASSERT_TRUE(IsOpen(c));
  // Reading a pixel makes the control paint, which brings the kept scale into the instance record.
  // With the file open, the later puts are checked in the record without another paint.
  Pixel(c, 0, 0);
  EXPECT_EQ(GetInstanceRecord(c->instance_index())->LineStyleScaleFactor, 2.5) << "the kept scale once painted";
  Put(c, "LineStyleScaleFactor", Variant::R8(0.5));
  EXPECT_EQ(GetInstanceRecord(c->instance_index())->LineStyleScaleFactor, 0.5);
  Put(c, "LineStyleScaleFactor", Variant::R8(-2));
  EXPECT_EQ(GetInstanceRecord(c->instance_index())->LineStyleScaleFactor, 0.5);
}

// Builds the string array that ImportFont takes, one element per text from index 0, so the number
// of texts decides whether the array is long enough.
Variant Texts(const std::vector<std::string>& texts) {
  std::optional<SafeArray> a = SafeArray::Create1D(platform::VT_BSTR, 0, static_cast<uint32_t>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) a->PutStr(i, platform::Bstr::FromUtf8(texts[i]));
  return Variant::Array(*a);
}

TEST_F(StyleFontMembers, ImportFontCompilesTheArraysLibraryIntoItsFile) {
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
  // The texts are the library, the output file, the font number and two further values, in that
  // order. An empty font number is answered with -116.
  const platform::InvokeResult done = Get(c, "ImportFont", {Texts({library, out, "60", "0", "0"})});
  EXPECT_EQ(done.value.i4().value_or(-9999), 0);
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(Get(c, "ImportFont", {Texts({library, out, "", "0", "0"})}).value.i4().value_or(-9999), -116);

  struct Misuse {
    Variant argument;
    std::string text;
  };
  // These three are raised as errors with code 6000: no array, an array of two dimensions, and
  // four texts where five are needed.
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
  // An array of five integers has the right shape but the wrong element type, which gives a return
  // code and no raised error.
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
