// The print properties the control keeps, the print switches of the user options, and the
// line-width and plot-width tables, with the width a line weight is then drawn at.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "engine/geometry/hpgl_writer.h"
#include "platform/automation/font_object.h"
#include "platform/print/print.h"
#include "tests/support/cups_server.h"
#include "tests/support/test_files.h"
#include "tests/control_core/control_fixture.h"

namespace krt::control {

using platform::Variant;

class PrintPropertyMembers : public ControlFixture {
 protected:
  static int32_t Long(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args = {}) {
    return Get(c, name, std::move(args)).value.i4().value_or(-999);
  }
  static int16_t Short(KrtcustomCtrl* c, const std::string& name) { return Get(c, name).value.i2().value_or(-999); }
  static std::vector<Variant> Args(int32_t a) { return {Variant::I4(a)}; }
  static std::vector<Variant> Args(int32_t a, int32_t b) { return {Variant::I4(a), Variant::I4(b)}; }
};

namespace {

TEST_F(PrintPropertyMembers, TheSizeKeepsItsRatioAndReadsHeldToAShort) {
  KrtcustomCtrl* c = Embed();
  Put(c, "PrintWidth", Variant::I2(100));
  EXPECT_EQ(Short(c, "PrintHeight"), 100) << "both sides 0: ratio 1";
  // The members keep the ratio, so a page of 200 x 100 comes from the container's saved state.
  platform::PropertyBag page;
  page.Write("PrintWidth", Variant::I4(200));
  page.Write("PrintHeight", Variant::I4(100));
  ASSERT_EQ(c->Load(page), platform::S_OK);
  Put(c, "PrintHeight", Variant::I2(50));
  EXPECT_EQ(Short(c, "PrintWidth"), 100);
  EXPECT_EQ(Short(c, "PrintHeight"), 50);
  // Twice as wide as high: a height of 30,000 keeps a width of 60,000.
  Put(c, "PrintHeight", Variant::I2(30000));
  EXPECT_EQ(Short(c, "PrintWidth"), 32767);
  EXPECT_EQ(c->properties().PrintWidth, 60000);
  EXPECT_EQ(Short(c, "PrintHeight"), 30000);
}

TEST_F(PrintPropertyMembers, TheSwitchesAndThePositionLiveInTheUserOptions) {
  KrtcustomCtrl* c = Embed();
  KrtcustomCtrl* other = Embed();
  Put(c, "PrintPosition", Variant::I2(3));
  Put(c, "PrintPosition", Variant::I2(5));
  EXPECT_EQ(Short(c, "PrintPosition"), 3) << "5 is no position";
  Put(c, "PrintPosition", Variant::I2(-1));
  EXPECT_EQ(Short(c, "PrintPosition"), 3);
  EXPECT_EQ(Engine().dialogs.options.PrintPosition, 3);
  EXPECT_EQ(Short(other, "PrintPosition"), 3) << "the options are the process's";

  Put(c, "PrintWhiteAsBlack", Variant::I2(2));
  EXPECT_TRUE(Engine().dialogs.options.PrintWhiteAsBlack);
  EXPECT_EQ(Get(c, "PrintWhiteAsBlack").value.boolean(), true);
  EXPECT_EQ(Get(other, "PrintWhiteAsBlack").value.boolean(), true);
  Put(other, "PrintWhiteAsBlack", Variant::I2(0));
  EXPECT_EQ(Get(c, "PrintWhiteAsBlack").value.boolean(), false);

  Put(c, "PrintLabel", Variant::Str("Sheet 1 of 3"));
  const platform::InvokeResult label = Get(c, "PrintLabel");
  ASSERT_NE(label.value.str(), nullptr);
  EXPECT_EQ(label.value.str()->ToUtf8(), "Sheet 1 of 3");
}

// The label font is a font object: read back as 12 point bold, changed field by field through the
// object the container holds, replaced by another font object or by its text; each change reaches
// the instance's print labels at once.
TEST_F(PrintPropertyMembers, TheLabelFontIsAFontObjectThatTakesANewFont) {
  KrtcustomCtrl* c = Embed();
  auto object = [&] {
    const platform::InvokeResult r = Get(c, "PrintLabelFont");
    EXPECT_EQ(r.value.type(), platform::VT_DISPATCH);
    return r.value.object();
  };
  auto field = [](const std::shared_ptr<platform::AutomationObject>& font, const char* name) {
    Variant v;
    EXPECT_EQ(font ? font->GetProperty(name, &v) : platform::E_POINTER, platform::S_OK) << name;
    return v;
  };
  std::shared_ptr<platform::AutomationObject> font = object();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(field(font, "Name").str()->ToUtf8(), "MS Sans Serif");
  EXPECT_EQ(field(font, "size").r8(), 12.0);
  EXPECT_EQ(field(font, "Bold").boolean(), true);
  EXPECT_EQ(field(font, "Weight").i2(), 700);
  EXPECT_EQ(field(font, "Italic").boolean(), false);
  Variant none;
  EXPECT_EQ(font->GetProperty("Colour", &none), platform::DISP_E_UNKNOWNNAME);

  Open(c, LineDesign("label.dgn"));
  ASSERT_TRUE(IsOpen(c));
  const InstanceRecord* r = GetInstanceRecord(c->instance_index());
  ASSERT_NE(r, nullptr);
  c->SetModifiedFlag(false);
  // The object the container holds is the control's font.
  EXPECT_EQ(font->PutProperty("Size", Variant::R8(20)), platform::S_OK);
  EXPECT_EQ(font->PutProperty("Italic", Variant::Bool(true)), platform::S_OK);
  EXPECT_EQ(r->PrintLabelFont.height, -27) << "20 points at 96 pixels an inch";
  EXPECT_EQ(r->PrintLabelFont.italic, 1);
  EXPECT_TRUE(c->IsModified());
  EXPECT_EQ(object(), font) << "one holder";
  EXPECT_EQ(platform::FontToText(c->properties().PrintLabelFont), "MS Sans Serif,20,700,0,1,0,0");

  // Field values that are no font leave it whole.
  const struct { const char* name; Variant value; platform::HResult hr; } bad[] = {
      {"Size", Variant::R8(0.2), platform::E_INVALIDARG},
      {"Size", Variant::R8(std::nan("")), platform::E_INVALIDARG},
      {"Size", Variant::Str("big"), platform::DISP_E_TYPEMISMATCH},
      {"Name", Variant::Str(""), platform::E_INVALIDARG},
      {"Weight", Variant::I2(1001), platform::E_INVALIDARG},
      {"Charset", Variant::I4(256), platform::E_INVALIDARG},
      {"Shadow", Variant::Bool(true), platform::DISP_E_UNKNOWNNAME},
  };
  for (const auto& b : bad) EXPECT_EQ(font->PutProperty(b.name, b.value), b.hr) << b.name;
  EXPECT_EQ(platform::FontToText(c->properties().PrintLabelFont), "MS Sans Serif,20,700,0,1,0,0");

  // A new font object is copied: the one given stays the container's own.
  auto other = platform::FontObject::Create({"Serif, Bold", 14, 400, 0, false, true, false});
  EXPECT_EQ(Put(c, "PrintLabelFont", Variant::Object(other)).hr, platform::S_OK);
  EXPECT_STREQ(r->PrintLabelFont.faceName, "Serif, Bold");
  EXPECT_EQ(field(font, "Underline").boolean(), true) << "the holder follows";
  other->PutProperty("Size", Variant::R8(30));
  EXPECT_EQ(c->properties().PrintLabelFont.points, 14);
  // Its text, as the property bag keeps it, is a font too.
  EXPECT_EQ(Put(c, "PrintLabelFont", Variant::Str("Serif,10,400,0,0,0,0")).hr, platform::S_OK);
  EXPECT_EQ(field(font, "Size").r8(), 10.0);

  for (const Variant& v : {Variant::Str("Serif"), Variant::Str("Serif,0,400,0,0,0,0"), Variant::Str(",12,700,0,0,0,0"),
                           Variant::I4(12)}) {
    EXPECT_EQ(Put(c, "PrintLabelFont", v).hr, platform::DISP_E_EXCEPTION);
    EXPECT_EQ(platform::FontToText(c->properties().PrintLabelFont), "Serif,10,400,0,0,0,0") << "nothing changed";
  }
}

// A container that keeps the font after the control is gone holds a plain font.
TEST_F(PrintPropertyMembers, AKeptLabelFontOutlivesItsControl) {
  std::shared_ptr<platform::AutomationObject> font = Get(Embed(), "PrintLabelFont").value.object();
  ASSERT_NE(font, nullptr);
  controls_.clear();
  EXPECT_EQ(font->PutProperty("Bold", Variant::Bool(false)), platform::S_OK);
  Variant weight;
  font->GetProperty("Weight", &weight);
  EXPECT_EQ(weight.i2(), 400);
}

TEST_F(PrintPropertyMembers, LineAndPlotWidthTablesWorkWithoutAFile) {
  KrtcustomCtrl* c = Embed();
  struct Case {
    const char* member;
    std::vector<Variant> args;
    int32_t result;
  };
  const Case cases[] = {
      {"LineWidthGetScreenPixels", Args(7), 3},        {"LineWidthGetScreenPixels", Args(31), 15},
      {"LineWidthGetPrintPixels", Args(7), 7},         {"LineWidthGetPrintPixels", Args(32), -66},
      {"LineWidthGetScreenPixels", Args(-1), -66},     {"LineWidthSetPrintPixels", Args(32, 4), -66},
      {"LineWidthSetScreenPixels", Args(-1, 4), -66},  {"LineWidthSetPrintPixels", Args(31, 9), 0},
      {"LineWidthGetPrintPixels", Args(31), 9},        {"LineWidthSetScreenPixels", Args(0, 2), 0},
      {"LineWidthGetScreenPixels", Args(0), 2},        {"PlotGetWidth", Args(3), -1},
      {"PlotSetWidth", Args(3, 4), 0},                 {"PlotGetWidth", Args(3), 4},
      {"PlotGetWidth", Args(255), -1},                 {"PlotGetWidth", Args(256), -37},
      {"PlotGetWidth", Args(-1), -37},                 {"PlotSetWidth", Args(256, 4), -37},
      {"PlotSetWidth", Args(-2147483647 - 1, 4), -37},
  };
  for (const Case& k : cases) EXPECT_EQ(Long(c, k.member, k.args), k.result) << k.member;
  EXPECT_EQ(Engine().dialogs.options.PlotWidthByColor[3], 4);
}

TEST_F(PrintPropertyMembers, AWeightIsDrawnAsWideAsItsScreenWidth) {
  // View 1 shows line weights; a weight-7 line crosses the design horizontally.
  test::DesignBuilder b;
  constexpr uint16_t kOnWithWeights = 0x0001 | 0x0008;
  b.View(1, kOnWithWeights, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {2000, 1000, 0});
  test::ElementSpec line;
  line.type = 3;
  line.weight = 7;
  line.range = {0, 500, 0, 2000, 500, 0};
  line.body.assign(8, 0);
  test::DesignBuilder::PutLong(line.body, 0, 0);
  test::DesignBuilder::PutLong(line.body, 2, 500);
  test::DesignBuilder::PutLong(line.body, 4, 2000);
  test::DesignBuilder::PutLong(line.body, 6, 500);
  b.Element(line);
  // A thin upright line on the left gives the design its height for the fit.
  b.Line2d(0, 0, 0, 1000);
  b.EndWord();
  KrtcustomCtrl* c = Embed(200, 100);
  Put(c, "BackColor", Variant::Colour(0x00FF00));
  Open(c, b.WriteTo("weights.dgn"));
  ASSERT_TRUE(IsOpen(c));
  Put(c, "Zoom", Variant::I2(7));
  auto rows_drawn = [&] {
    const std::vector<platform::ColorRef> pixels = Pixels(c, 200, 100);
    const platform::ColorRef background = pixels[0];
    int rows = 0;
    for (int y = 0; y < 100; ++y) rows += pixels[static_cast<size_t>(y * 200 + 100)] != background;
    return rows;
  };
  EXPECT_EQ(rows_drawn(), 3) << "weight 7 is 3 pixels after start-up";
  ASSERT_EQ(Long(c, "LineWidthSetScreenPixels", Args(7, 5)), 0);
  EXPECT_EQ(rows_drawn(), 5);
}


TEST_F(PrintPropertyMembers, ThePageBoundsAndOffsetsAreTheInstancesAndNeedAFile) {
  KrtcustomCtrl* c = Embed();
  for (const char* member : {"PrintMinPage", "PrintMaxPage", "PrintXOffset", "PrintYOffset", "PrintGetXPages"})
    EXPECT_EQ(Long(c, member), -11) << member;
  EXPECT_EQ(Long(c, "HpglCreatePlotFile", {Variant::Str("")}), -11);
  Put(c, "PrintXOffset", Variant::I4(9));
  Open(c, LineDesign("bounds.dgn"));
  ASSERT_TRUE(IsOpen(c));
  EXPECT_EQ(Long(c, "PrintXOffset"), 0) << "a put without a file keeps nothing";
  const InstanceRecord* r = GetInstanceRecord(c->instance_index());
  const std::pair<const char*, const int32_t*> fields[] = {{"PrintMinPage", &r->Print.FirstPage},
                                                           {"PrintMaxPage", &r->Print.LastPage},
                                                           {"PrintXOffset", &r->PlotOffsetX},
                                                           {"PrintYOffset", &r->PlotOffsetY}};
  int32_t value = 40;
  for (const auto& [member, field] : fields) {
    Put(c, member, Variant::I4(++value));
    EXPECT_EQ(*field, value) << member;
    EXPECT_EQ(Long(c, member), value) << member;
  }
  // Both offsets back at 0, so the screen draws where it did.
  Put(c, "PrintXOffset", Variant::I4(0));
  Put(c, "PrintYOffset", Variant::I4(0));
}

// The pen-down points of an HPGL plot, in plotter units.
std::vector<std::pair<long, long>> PenDownPoints(const std::string& plot) {
  std::vector<std::pair<long, long>> points;
  const std::regex run("PD(-?[0-9]+,-?[0-9]+(,-?[0-9]+,-?[0-9]+)*)");
  for (auto it = std::sregex_iterator(plot.begin(), plot.end(), run); it != std::sregex_iterator(); ++it) {
    const std::string numbers = (*it)[1];
    std::vector<long> values;
    for (const char* at = numbers.c_str(); *at;) {
      char* end = nullptr;
      values.push_back(std::strtol(at, &end, 10));
      at = *end == ',' ? end + 1 : end;
    }
    for (size_t i = 0; i + 1 < values.size(); i += 2) points.emplace_back(values[i], values[i + 1]);
  }
  return points;
}

TEST_F(PrintPropertyMembers, APlotWithoutASizeIsTwoMetresWideBesideTheDesign) {
  KRT_REQUIRE_TESTDATA(original, "dgn-v7/smalltest.dgn");
  namespace fs = std::filesystem;
  const std::string design = test::ScratchDir() + "/SmallTest.DGN";
  fs::copy_file(original, design, fs::copy_options::overwrite_existing);
  KrtcustomCtrl* c = Embed(400, 300);
  Open(c, design);
  ASSERT_TRUE(IsOpen(c));
  Put(c, "Zoom", Variant::I2(7));
  Pixels(c, 400, 300);
  const InstanceRecord* r = GetInstanceRecord(c->instance_index());
  const ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  const double x_scale = v->XScale, y_scale = v->YScale;
  const int32_t pixel_width = v->PixelWidth;
  Put(c, "PrintLabel", Variant::Str("plotted"));

  // An empty name, and one of blanks, both give the design's name in lower case.
  const std::string plot = test::ScratchDir() + "/smalltest.000";
  for (const char* name : {"", "   "}) {
    fs::remove(plot);
    ASSERT_EQ(Long(c, "HpglCreatePlotFile", {Variant::Str(name)}), 0) << '"' << name << '"';
    ASSERT_TRUE(fs::exists(plot)) << '"' << name << '"';
  }
  const std::string bytes = test::ReadWholeFile(plot);
  const std::vector<std::pair<long, long>> points = PenDownPoints(bytes);
  ASSERT_GT(points.size(), 10u) << bytes.substr(0, 200);
  long widest = 0;
  for (const auto& [x, y] : points) {
    EXPECT_LE(std::labs(x), 80000) << "2000 mm at 40 units a millimetre";
    EXPECT_LE(std::labs(y), 80000);
    widest = std::max(widest, std::labs(x));
  }
  EXPECT_GT(widest, 20000) << "the drawing spans a good part of the plot";
  // The view is as it was; the label went to the print settings.
  EXPECT_EQ(v->XScale, x_scale);
  EXPECT_EQ(v->YScale, y_scale);
  EXPECT_EQ(v->PixelWidth, pixel_width);
  EXPECT_STREQ(r->Print.Label, "plotted");
  EXPECT_EQ(GetOutputMode(), 0);

  // A named file goes there; the same size gives the same commands.
  const std::string named = test::ScratchDir() + "/named.plt";
  ASSERT_EQ(Long(c, "HpglCreatePlotFile", {Variant::Str(named)}), 0);
  EXPECT_EQ(test::ReadWholeFile(named), bytes);
  // At half the width every point comes nearer the origin.
  Put(c, "PrintWidth", Variant::I2(1000));
  ASSERT_EQ(Long(c, "HpglCreatePlotFile", {Variant::Str(named)}), 0);
  long half_widest = 0;
  for (const auto& [x, y] : PenDownPoints(test::ReadWholeFile(named))) half_widest = std::max(half_widest, std::labs(x));
  EXPECT_NEAR(half_widest, widest / 2, 2);
}

// With a printer of its own as the default, a plot without a size is that printer's printable
// width: the private queue's Letter, 216 mm, at 40 units a millimetre. The suite's server is its
// own, so the default it sets ends with it.
class PlotOnTheDefaultPrinter : public test::WithCupsServer<PrintPropertyMembers> {};

TEST_F(PlotOnTheDefaultPrinter, APlotWithoutASizeTakesThePrintersWidth) {
  if (!server_) GTEST_SKIP() << "no private cupsd: " << reason_;
  KRT_REQUIRE_TESTDATA(original, "dgn-v7/smalltest.dgn");
  namespace fs = std::filesystem;
  test::PrivateCupsServer::Run("/usr/sbin/lpadmin -h '" + server_->socket() + "' -d KrtTest");
  if (platform::DefaultPrinterName() != "KrtTest") GTEST_SKIP() << "the private queue did not become the default";
  const std::string design = test::ScratchDir() + "/plotwidth.dgn";
  fs::copy_file(original, design, fs::copy_options::overwrite_existing);
  KrtcustomCtrl* c = Embed(400, 300);
  Open(c, design);
  ASSERT_TRUE(IsOpen(c));
  Put(c, "Zoom", Variant::I2(7));
  const std::string plot = test::ScratchDir() + "/plotwidth.000";
  fs::remove(plot);
  ASSERT_EQ(Long(c, "HpglCreatePlotFile", {Variant::Str("")}), 0);
  long widest = 0;
  for (const auto& [x, y] : PenDownPoints(test::ReadWholeFile(plot))) widest = std::max(widest, std::labs(x));
  EXPECT_LE(widest, 216 * 40) << "216 mm at 40 units a millimetre";
  EXPECT_GT(widest, 216 * 40 / 4) << "the drawing spans a good part of the plot";
}

}  // namespace
}  // namespace krt::control
