// The block-attribute members on a real drawing's attribute definition, their answers on a
// design, and RasterDecompress on a JPEG and on a file that is none.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/control_core/control_fixture.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

namespace fs = std::filesystem;
using platform::Variant;

// The tests call the control's members by name through Get and compare the returned codes and
// texts. Long and Text turn a result into a plain value. The attribute members work on the current
// element, so the tests that need an entity first step to it with LocateInitScan and
// LocateNextElement. The raster test opens no drawing and depends on site_.roots instead, which it
// sets and later empties.
class AttributeMembers : public ControlFixture {
 protected:
  // A result that holds no I4 becomes -999, which no test here expects, so a raised error or a
  // text cannot pass for a code.
  static int32_t Long(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args = {}) {
    return Get(c, name, std::move(args)).value.i4().value_or(-999);
  }
  static std::string Text(KrtcustomCtrl* c, const std::string& name) {
    const platform::InvokeResult r = Get(c, name);
    return r.value.str() ? r.value.str()->ToUtf8() : "<not a text>";
  }
};

TEST_F(AttributeMembers, AnAttributeDefinitionOfADrawingIsReadAndChanged) {
  KRT_REQUIRE_TESTDATA(drawing, "dwg/text_mtext_attdef_r2000.dwg");
  KrtcustomCtrl* c = Embed();
  Open(c, drawing);
  ASSERT_TRUE(IsOpen(c));
  ASSERT_EQ(Long(c, "LocateInitScan"), 0);
  bool found = false;
  // Ten steps bound the search, so a scan that does not end cannot hang the test. A nonzero
  // LocateNextElement stops it early and leaves found false, which the ASSERT below reports.
  for (int i = 0; i < 10 && !found; ++i) {
    if (Long(c, "LocateNextElement") != 0) break;
    found = Text(c, "AttribGetTagCurrentElement") == "TESTTAG";
  }
  ASSERT_TRUE(found) << "the scan reaches the attribute definition";
  EXPECT_EQ(Text(c, "AttribGetValueCurrentElement"), "");
  // A definition has no value to set; its prompt is set and read back once decoded again.
  EXPECT_EQ(Long(c, "AttribSetValueCurrentElement", {Variant::Str("v")}), -155);
  // Saved before the prompt and tag change, so the last check compares with the drawing's own
  // default value.
  const std::string default_value = Text(c, "AttribGetDefValueCurrentElement");
  EXPECT_EQ(Long(c, "AttribSetPromptCurrentElement", {Variant::Str("P")}), 0);
  EXPECT_EQ(Long(c, "AttribSetTagCurrentElement", {Variant::Str("NEWTAG")}), 0);
  EXPECT_EQ(Text(c, "AttribGetTagCurrentElement"), "TESTTAG") << "until the entity is decoded again";
  // The scan starts over to have the entity decoded again. It now looks for NEWTAG, so finding it
  // proves that the new tag was stored.
  ASSERT_EQ(Long(c, "LocateInitScan"), 0);
  found = false;
  for (int i = 0; i < 10 && !found; ++i) {
    if (Long(c, "LocateNextElement") != 0) break;
    found = Text(c, "AttribGetTagCurrentElement") == "NEWTAG";
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(Text(c, "AttribGetPromptCurrentElement"), "P");
  EXPECT_EQ(Text(c, "AttribGetDefValueCurrentElement"), default_value) << "the default value stays";
}

// Each setter names what the current entity lacks: none at all, or an entity that is neither an
// attribute nor its definition (a block reference here), for which each setter has its own code.
TEST_F(AttributeMembers, EachSetterRefusesAMissingOrWrongEntity) {
  KRT_REQUIRE_TESTDATA(drawing, "dxf/gdal_attrib.dxf");
  KrtcustomCtrl* c = Embed();
  Open(c, drawing);
  ASSERT_TRUE(IsOpen(c));
  struct Case {
    const char* setter;
    int32_t no_entity, block_reference;
  };
  // With a block reference current, the prompt and default value setters share -157, so that code
  // alone does not tell which of them refused.
  const Case cases[] = {{"AttribSetValueCurrentElement", -2, -155},
                        {"AttribSetTagCurrentElement", -2, -156},
                        {"AttribSetPromptCurrentElement", -2, -157},
                        {"AttribSetDefValueCurrentElement", -2, -157}};
  // This pass must come before the scan, while opening the drawing has left no element current.
  for (const Case& k : cases) EXPECT_EQ(Long(c, k.setter, {Variant::Str("x")}), k.no_entity) << k.setter;
  ASSERT_EQ(Long(c, "LocateInitScan"), 0);
  ASSERT_EQ(Long(c, "LocateNextElement"), 0) << "the first block reference";
  for (const Case& k : cases) EXPECT_EQ(Long(c, k.setter, {Variant::Str("x")}), k.block_reference) << k.setter;
}

TEST_F(AttributeMembers, OnADesignTheGettersAreEmptyAndTheSettersSaySo) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/smalltest.dgn");
  KrtcustomCtrl* c = Embed();
  Open(c, design);
  ASSERT_TRUE(IsOpen(c));
  for (const char* name : {"AttribGetValueCurrentElement", "AttribGetDefValueCurrentElement",
                           "AttribGetTagCurrentElement", "AttribGetPromptCurrentElement"})
    EXPECT_EQ(Text(c, name), "") << name;
  // No scan has run here, yet the answer is -154 and not the -2 a drawing gives in the same state.
  for (const char* name : {"AttribSetValueCurrentElement", "AttribSetDefValueCurrentElement",
                           "AttribSetTagCurrentElement", "AttribSetPromptCurrentElement"})
    EXPECT_EQ(Long(c, name, {Variant::Str("x")}), -154) << name;
}

TEST_F(AttributeMembers, RasterDecompressWritesIndicesAndPaletteOnceAndRefusesOtherFiles) {
  KRT_REQUIRE_TESTDATA(jpeg, "jpeg/albania.jpg");
  KRT_REQUIRE_TESTDATA(tiff, "tiff/byte.tif");
  KrtcustomCtrl* c = Embed();
  const fs::path dir = test::ScratchDir();
  const std::string in = (dir / "albania.jpg").string(), tif = (dir / "byte.tif").string();
  fs::copy_file(jpeg, in, fs::copy_options::overwrite_existing);
  fs::copy_file(tiff, tif, fs::copy_options::overwrite_existing);
  const std::string out = (dir / "albania.raw").string(), none = (dir / "byte.raw").string();
  site_.roots = {dir.string()};
  // Leftovers of an earlier run must go: an old byte.raw would fail the check below, and an old
  // albania.raw could pass for a finished decode.
  fs::remove(out);
  fs::remove(none);

  EXPECT_EQ(Long(c, "RasterDecompress", {Variant::Str(tif), Variant::Str(none)}), -153);
  EXPECT_FALSE(fs::exists(none));

  EXPECT_EQ(Long(c, "RasterDecompress", {Variant::Str(in), Variant::Str(out)}), 0);
  ASSERT_TRUE(fs::exists(out));
  // 361 * 260 gives 93860 index bytes, and 768 more for the palette make 94628.
  EXPECT_EQ(fs::file_size(out), 361u * 260u + 768u) << "one index a pixel, then the palette";
  // An outfile that holds a decode of this image already is not decoded again.
  std::string kept = test::ReadWholeFile(out);
  // Flipping bits changes the first byte but not the file's size. A second decode would restore
  // the byte, so the comparison below shows what the returned 0 cannot.
  kept[0] = static_cast<char>(kept[0] ^ 0x5A);
  test::WriteScratchFile("albania.raw", kept);
  EXPECT_EQ(Long(c, "RasterDecompress", {Variant::Str(in), Variant::Str(out)}), 0);
  EXPECT_EQ(test::ReadWholeFile(out), kept);
  // A name outside the roots is neither read nor written.
  const std::string outside = (dir.parent_path() / "albania-outside.raw").string();
  fs::remove(outside);
  EXPECT_EQ(Long(c, "RasterDecompress", {Variant::Str(in), Variant::Str(outside)}), -153);
  EXPECT_FALSE(fs::exists(outside));
  // With no root granted, even the pair of names that worked before is refused. The output is
  // removed first, or the last check would find the earlier decode.
  site_.roots.clear();
  fs::remove(out);
  EXPECT_EQ(Long(c, "RasterDecompress", {Variant::Str(in), Variant::Str(out)}), -153);
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace krt::control
