// Texts of drawings and their block attributes as the engine reads and changes them: the real
// R2000 drawing whose TEXT is Cyrillic in its code page, and drawings ezdxf writes for the
// paragraph breaks and the attribute kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/dwg_text.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/regenerator.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace dk = platform::dwgkit;

// The drawing of ezdxf's making: an MTEXT "ab\Pcd", a TEXT "x\Py", a LINE, a centred ATTDEF and an
// INSERT carrying one ATTRIB.
constexpr const char* kFixtureScript = R"(
import sys, ezdxf
from ezdxf.enums import TextEntityAlignment
doc = ezdxf.new('R2000')
msp = doc.modelspace()
msp.add_mtext('ab\\Pcd')
msp.add_text('x\\Py')
msp.add_line((0, 0), (1, 1))
d = msp.add_attdef('OLDTAG', (0, 0), dxfattribs={'height': 2.0, 'prompt': 'Prompt?', 'text': 'default'})
d.set_placement((10, 5), align=TextEntityAlignment.CENTER)
doc.blocks.new('B').add_line((0, 0), (1, 0))
msp.add_blockref('B', (0, 0)).add_attrib('TAG1', 'value1', (0, 0))
doc.saveas(sys.argv[1])
)";

class DwgTextTest : public test::EngineTest {
 protected:
  DwgDocument* Load(const std::string& path) {
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), 1);
    InstanceRecord* r = GetInstanceRecord(1);
    DwgDocument* d = r && r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr;
    if (!d || d->Prepare() != 0 || d->Load() != 0 || d->OpenEntitySpace(0) != 0) return nullptr;
    return d;
  }
  // The fixture above, or "" when ezdxf is not there to write it.
  std::string EzdxfFixture() {
    if (!std::filesystem::exists("/usr/bin/python3")) return "";
    std::string path = test::ScratchDir() + "/texts.dxf";
    test::ProgramOutcome out = test::RunProgram("/usr/bin/python3", {"-c", kFixtureScript, path});
    return out.exit_code == 0 ? path : "";
  }
  // The first model-space entity of the kind: its record, and the handle the setters act on.
  uint32_t Entity(DwgDocument* d, int type) {
    for (uint32_t e : *d->entity_list)
      if (d->drawing->records[e].type == type) return e;
    ADD_FAILURE() << "no entity of type " << type;
    return 0;
  }
  uint32_t Attribute(DwgDocument* d) {
    const dk::Drawing& dr = *d->drawing;
    for (uint32_t i = 0; i < dr.records.size(); ++i)
      if (dr.records[i].type == dk::kTypeAttrib) return i;
    ADD_FAILURE() << "no ATTRIB";
    return 0;
  }
  std::string Text(DwgDocument* d, uint32_t record, int mode, int size = 256, int* rc = nullptr) {
    ElementChain chain;
    EXPECT_EQ(LoadEntityCarrier(*d, record, &chain), 0);
    std::vector<char> buffer(static_cast<size_t>(size) + 8, '#');
    int r = d->GetEntityText(&chain, buffer.data(), size, mode);
    if (rc) *rc = r;
    for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i)
      EXPECT_EQ(buffer[i], '#') << "written past the buffer of " << size;
    ReleaseEntityStreams(*d, &chain);
    return std::string(buffer.data(), strnlen(buffer.data(), static_cast<size_t>(size)));
  }
};

using DwgTextAttributes = DwgTextTest;

TEST_F(DwgTextAttributes, RealDrawingReadsInItsCodePage) {
  KRT_REQUIRE_TESTDATA(path, "dwg/text_mtext_attdef_r2000.dwg");
  DwgDocument* d = Load(path);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->entity_list->size(), 3u);
  // The same three texts GDAL's CAD driver reads.
  EXPECT_EQ(Text(d, Entity(d, dk::kTypeText), 0), "Русские буквы");
  EXPECT_EQ(Text(d, Entity(d, dk::kTypeMText), 0), "English letters");
  int rc = 0;
  Text(d, Entity(d, dk::kTypeAttdef), 0, 256, &rc);
  EXPECT_EQ(rc, kDwgNotAText);
  // The current element's text extraction reaches the document for an entity it carries.
  {
    ElementChain chain;
    ASSERT_EQ(LoadEntityCarrier(*d, Entity(d, dk::kTypeText), &chain), 0);
    CurrentElement e(1);
    e.SetFromNode(&chain);
    char buffer[4096];
    EXPECT_EQ(e.ExtractText(buffer, sizeof buffer, 0), 0);
    EXPECT_STREQ(buffer, "Русские буквы");
    ReleaseEntityStreams(*d, &chain);
  }
  DwgAttributeTexts area;
  DecodeAttributeTexts(*d, Entity(d, dk::kTypeAttdef), &area);
  EXPECT_STREQ(area.Tag.data(), "TESTTAG");

  // A tag set in Cyrillic is stored in the drawing's page, a byte a letter, and reads back.
  d->current_handle = d->drawing->records[Entity(d, dk::kTypeAttdef)].handle;
  ASSERT_EQ(d->SetAttribTag("ТЕГ"), 0);
  dk::RecordView v(*d->drawing, d->drawing->records[Entity(d, dk::kTypeAttdef)]);
  EXPECT_EQ(v.Text(2), "\xD2\xC5\xC3");
  EXPECT_EQ(dk::TextToUtf8(*d->drawing, v.Text(2)), "ТЕГ");
}

TEST_F(DwgTextAttributes, ParagraphBreaksByModeWithinTheBuffer) {
  std::string path = EzdxfFixture();
  if (path.empty()) GTEST_SKIP() << "python3-ezdxf absent (scripts/setup installs it)";
  DwgDocument* d = Load(path);
  ASSERT_NE(d, nullptr);
  const uint32_t mtext = Entity(d, dk::kTypeMText), text = Entity(d, dk::kTypeText);
  struct Case {
    uint32_t record;
    int mode, size;
    const char* expected;
  } cases[] = {
      {mtext, 0, 256, "ab\ncd"},
      {mtext, 1, 256, "ab\r\ncd"},
      {mtext, 2, 256, "ab\ncd"},
      {text, 0, 256, "x\\Py"},     // a TEXT keeps the pair
      {text, 1, 256, "x\r\ny"},
      {mtext, 0, 5, "ab\n"},       // "ab\P" fits, and is rewritten inside it
      {mtext, 0, 4, "ab\\"},       // the cut falls between the two characters
      {mtext, 1, 3, "ab"},
      {mtext, 0, 1, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(d, c.record, c.mode, c.size), c.expected) << "mode " << c.mode << " size " << c.size;
  int rc = 0;
  EXPECT_EQ(Text(d, Entity(d, dk::kTypeLine), 0, 256, &rc), "");
  EXPECT_EQ(rc, kDwgNotAText);
}

TEST_F(DwgTextAttributes, SettersCheckTheKindCutTheTextAndWriteTheDrawing) {
  std::string path = EzdxfFixture();
  if (path.empty()) GTEST_SKIP() << "python3-ezdxf absent (scripts/setup installs it)";
  DwgDocument* d = Load(path);
  ASSERT_NE(d, nullptr);
  dk::Drawing& dr = *d->drawing;
  const uint32_t attdef = Entity(d, dk::kTypeAttdef), attrib = Attribute(d), line = Entity(d, dk::kTypeLine);
  auto set_all = [&](KitHandle h) {
    d->current_handle = h;
    return std::vector<int>{d->SetAttribPrompt("p"), d->SetAttribTag("t"), d->SetAttribDefValue("v"),
                            d->SetAttribValue("x")};
  };
  // The kind decides which fields exist; a refusal changes nothing.
  const size_t groups = dr.groups.size();
  EXPECT_EQ(set_all(0), (std::vector<int>{-2, -2, -2, -2})) << "no current entity";
  EXPECT_EQ(set_all(0xFFFFFF), (std::vector<int>{-2, -2, -2, -2})) << "a handle the drawing lacks";
  EXPECT_EQ(set_all(dr.records[line].handle), (std::vector<int>{-157, -156, -157, -155}));
  EXPECT_EQ(dr.groups.size(), groups);
  EXPECT_EQ(d->modified, 0);

  d->current_handle = dr.records[attdef].handle;
  EXPECT_EQ(d->SetAttribValue("x"), kDwgNotAnAttribute);
  EXPECT_EQ(d->SetAttribPrompt("Which?"), 0);
  EXPECT_EQ(d->modified, 1);
  EXPECT_EQ(d->SetAttribDefValue("none"), 0);
  // The tag of a centred definition hangs from its alignment point: the start moves by half the
  // new tag's width in the kit's font.
  dk::TextFields before = dk::ViewText(dk::RecordView(dr, dr.records[attdef]));
  ASSERT_EQ(before.horizontal, 1);
  ASSERT_EQ(d->SetAttribTag("A MUCH LONGER TAG"), 0);
  dk::TextFields after = dk::ViewText(dk::RecordView(dr, dr.records[attdef]));
  const double w = dk::KitTextWidth("A MUCH LONGER TAG", after.height, after.width_factor);
  ASSERT_GT(w, 0);
  EXPECT_NEAR(after.insert.x, after.align.x - w / 2, 1e-9);
  EXPECT_NEAR(after.insert.y, after.align.y, 1e-9);
  EXPECT_NE(after.insert.x, before.insert.x);
  EXPECT_EQ(after.tag, "A MUCH LONGER TAG");
  EXPECT_EQ(after.prompt, "Which?");
  EXPECT_EQ(after.text, "none");

  // An ATTRIB: its tag is stored unjustified, cut at 511; the area keeps the last decode's.
  d->current_handle = dr.records[attrib].handle;
  DwgAttributeTexts area;
  DecodeAttributeTexts(*d, attrib, &area);
  EXPECT_STREQ(area.Tag.data(), "TAG1");
  EXPECT_STREQ(area.Value.data(), "value1");
  EXPECT_EQ(d->SetAttribPrompt("p"), kDwgNotAnAttributeDefinition);
  EXPECT_EQ(d->SetAttribDefValue("v"), kDwgNotAnAttributeDefinition);
  const dk::Point3 start = dk::ViewText(dk::RecordView(dr, dr.records[attrib])).insert;
  ASSERT_EQ(d->SetAttribTag(std::string(600, 'T').c_str()), 0);
  EXPECT_STREQ(area.Tag.data(), "TAG1") << "the area changes only when the entity is decoded again";
  dk::TextFields a = dk::ViewText(dk::RecordView(dr, dr.records[attrib]));
  EXPECT_EQ(a.tag, std::string(511, 'T'));
  EXPECT_EQ(a.insert.x, start.x);
  DecodeAttributeTexts(*d, attrib, &area);
  EXPECT_EQ(std::string(area.Tag.data()), std::string(511, 'T'));
  ASSERT_EQ(d->SetAttribValue(std::string(3000, 'v').c_str()), 0);
  DecodeAttributeTexts(*d, attrib, &area);
  EXPECT_EQ(std::strlen(area.Value.data()), 2047u);
  EXPECT_EQ(dk::RecordView(dr, dr.records[attrib]).Text(1).size(), 2047u);
}

}  // namespace
}  // namespace krt
