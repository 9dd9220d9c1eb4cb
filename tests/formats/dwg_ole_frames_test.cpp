// OLE frames of drawings: the picture record taken from the frame's compound file in memory,
// and the frame drawn with its presentation metafile or its native bitmap.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "engine/formats/dwg_document.h"
#include "platform/dwgkit/data_stream.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dwg_writer.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/gdi/gdi.h"
#include "tests/formats/dwg_fixtures.h"
#include "tests/support/canvas.h"
#include "tests/support/compound_file_writer.h"
#include "tests/support/metafile_builder.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace dk = platform::dwgkit;
using platform::RgbColor;

const std::string kPresentation = std::string("\x02") + "OlePres000";
const std::string kNative = std::string("\x01") + "Ole10Native";

std::string Compound(const std::vector<std::pair<std::string, std::string>>& streams) {
  test::CompoundFileWriter w;
  for (const auto& [name, bytes] : streams) w.AddStream(name, bytes);
  return w.Write();
}

// The record the export made: its kind byte and the bytes after it.
bool Export(const std::string& frame, int* kind, std::string* bytes, size_t* size = nullptr) {
  dk::DataStream s;
  const bool ok = ExportOleFrameData(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), &s);
  if (size) *size = s.Size();
  s.Close();
  std::string all(s.Size(), '\0');
  if (!all.empty()) s.ReadBytes(all.data(), all.size());
  s.Free();
  if (!ok || all.empty()) return false;
  *kind = static_cast<uint8_t>(all[0]);
  *bytes = all.substr(1);
  return true;
}

// A drawing of 100 x 100 units with a blue line across row 30 and an OLE2FRAME over
// (20, 20)-(80, 80) whose data is the frame given.
std::string FrameDrawing(const std::string& frame) {
  std::string hex;
  char b[3];
  for (unsigned char c : frame) std::snprintf(b, sizeof b, "%02X", c), hex += b;
  test::Groups g = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {0, "ENDSEC"},
                    {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "VPORT"}, {0, "VPORT"}, {2, "*ACTIVE"},
                    {12, "50"}, {22, "50"}, {40, "100"}, {41, "1"}, {0, "ENDTAB"}, {0, "ENDSEC"},
                    {0, "SECTION"}, {2, "ENTITIES"},
                    {0, "LINE"}, {5, "A1"}, {8, "0"}, {62, "5"}, {10, "0"}, {20, "30"}, {11, "100"}, {21, "30"},
                    {0, "OLE2FRAME"}, {5, "A2"}, {8, "0"}, {62, "1"}, {70, "2"}, {3, "Paintbrush Picture"},
                    {10, "20"}, {20, "80"}, {30, "0"}, {11, "80"}, {21, "20"}, {31, "0"}, {71, "2"}, {72, "0"},
                    {90, std::to_string(frame.size())}};
  for (size_t i = 0; i < hex.size(); i += 254) g.emplace_back(310, hex.substr(i, 254));
  g.emplace_back(1, "OLE");
  g.emplace_back(0, "ENDSEC");
  g.emplace_back(0, "EOF");
  return test::Dxf(g);
}

class DwgOleFrames : public test::DwgDocumentTest {
 protected:
  void TearDown() override {
    if (view_) view_->Dc = {};
    test::DwgDocumentTest::TearDown();
  }
  // The drawing is drawn as DXF, or as the DWG the kit writes of it.
  void Draw(const std::string& frame, const char* png = nullptr, bool as_dwg = false) {
    std::string path = test::WriteScratchFile("frame.dxf", FrameDrawing(frame));
    if (as_dwg) {
      dk::Drawing drawing;
      dk::KitStatus status;
      ASSERT_TRUE(dk::ReadDrawingFile(path.c_str(), &drawing, &status));
      path = test::ScratchDir() + "/frame.dwg";
      ASSERT_TRUE(dk::WriteDwgFile(path.c_str(), drawing, nullptr, &status)) << status.error;
    }
    DwgDocument* d = Loaded(path, 100, 100);
    ASSERT_NE(d, nullptr);
    view_ = record_->Views[static_cast<size_t>(record_->CurrentView)].get();
    view_->PixelWidth = view_->PixelHeight = 100;
    ASSERT_EQ(d->RefreshScreenSize(), 0);
    view_->Dc = canvas_.dc();
    view_->Display = nullptr;
    ASSERT_EQ(d->Display(record_->AttachedFiles), 0);
    if (png) {
      auto bitmap = platform::BitmapHandle::From(platform::GetCurrentObject(canvas_.dc(), platform::GdiKind::kBitmap));
      platform::WritePngFile(bitmap, test::ScratchDir() + "/" + png);
    }
    doc_ = d;
  }
  ViewRecord* view_ = nullptr;
  DwgDocument* doc_ = nullptr;
  test::Canvas canvas_;
};

constexpr platform::ColorRef kWhite = RgbColor(255, 255, 255);

TEST_F(DwgOleFrames, ThePresentationFirstThenTheNativeData) {
  const std::string header40(40, 'h'), picture = "the picture's metafile";
  int kind = -1;
  std::string bytes;
  ASSERT_TRUE(Export(Compound({{kNative, "\x05\0\0\0native"}, {kPresentation, header40 + picture}}), &kind, &bytes));
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(bytes, picture);
  ASSERT_TRUE(Export(Compound({{kNative, std::string("\x06\0\0\0", 4) + "native"}}), &kind, &bytes));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(bytes, "native");
  // A frame whose data has a header of its own before the compound file.
  ASSERT_TRUE(Export(std::string(72, '\x55') + Compound({{kPresentation, header40 + "x"}}), &kind, &bytes));
  EXPECT_EQ(bytes, "x");
  // No compound file, neither stream, or a presentation no longer than its header: no picture,
  // and the record is left as it was.
  size_t size = 99;
  EXPECT_FALSE(Export("just some bytes of a frame", &kind, &bytes, &size));
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(Export(Compound({{"Contents", "abc"}}), &kind, &bytes, &size));
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(Export(Compound({{kPresentation, header40}}), &kind, &bytes, &size));
  EXPECT_EQ(size, 0u);
  // A damaged compound file: its directory sector cut away.
  std::string cut = Compound({{kPresentation, header40 + picture}});
  cut.resize(600);
  EXPECT_FALSE(Export(cut, &kind, &bytes, &size));
}

TEST_F(DwgOleFrames, AMetafilePresentationFillsTheFrameWhiteThenDrawsItsPicture) {
  const std::string wmf = test::FilledRectangleMetafile(255, 0, 0);
  Draw(Compound({{kPresentation, std::string(40, '\0') + wmf}}), "ole_metafile.png");
  // The frame covers pixels 20..80; the picture's middle half is 35..65.
  EXPECT_EQ(canvas_.At(50, 50), RgbColor(255, 0, 0));
  EXPECT_EQ(canvas_.At(36, 36), RgbColor(255, 0, 0));
  EXPECT_EQ(canvas_.At(30, 50), kWhite);
  // The blue line under the frame is painted over; outside it stays.
  EXPECT_EQ(canvas_.At(25, 70), kWhite);
  EXPECT_NE(canvas_.At(10, 70), kWhite);
  EXPECT_NE(canvas_.At(90, 70), kWhite);
  EXPECT_EQ(doc_->picture_drawn, 1);
}

// A DWG frame has no corners of its own: they are read from the head of its data, where
// DXF's 10 and 11 come from too.
TEST_F(DwgOleFrames, ADwgFrameTakesItsCornersFromItsData) {
  std::string head = "\x01\x55";
  for (double v : {20.0, 80.0, 0.0, 80.0, 80.0, 0.0, 80.0, 20.0, 0.0, 20.0, 20.0, 0.0})
    head.append(reinterpret_cast<const char*>(&v), sizeof v);
  const std::string wmf = test::FilledRectangleMetafile(255, 0, 0);
  ASSERT_NO_FATAL_FAILURE(Draw(head + Compound({{kPresentation, std::string(40, '\0') + wmf}}), "ole_dwg.png", true));
  EXPECT_EQ(canvas_.At(50, 50), RgbColor(255, 0, 0));
  EXPECT_EQ(canvas_.At(30, 50), kWhite);
  EXPECT_NE(canvas_.At(10, 70), kWhite);
  EXPECT_EQ(doc_->picture_drawn, 1);
}

// Data whose head holds no upright rectangle gives the frame no corners: nothing is drawn.
TEST_F(DwgOleFrames, ADwgFrameWhoseDataHoldsNoCornersIsNotDrawn) {
  const std::string wmf = test::FilledRectangleMetafile(255, 0, 0);
  ASSERT_NO_FATAL_FAILURE(Draw(std::string(98, '\x55') + Compound({{kPresentation, std::string(40, '\0') + wmf}}), nullptr, true));
  EXPECT_NE(canvas_.At(50, 70), kWhite);
  EXPECT_EQ(canvas_.At(50, 50), kWhite);
}

TEST_F(DwgOleFrames, NativeDataIsDrawnOnlyWhenItIsABitmap) {
  // A 2 x 2 bitmap file of 24 bits: green on the bottom row, blue on the top.
  std::string bmp = "BM";
  test::MetafileBuilder::Long(bmp, 14 + 40 + 16);
  test::MetafileBuilder::Long(bmp, 0);
  test::MetafileBuilder::Long(bmp, 54);
  for (uint32_t v : {40u, 2u, 2u}) test::MetafileBuilder::Long(bmp, v);
  test::MetafileBuilder::Word(bmp, 1);
  test::MetafileBuilder::Word(bmp, 24);
  for (int i = 0; i < 6; ++i) test::MetafileBuilder::Long(bmp, 0);
  bmp += std::string("\x00\xFF\x00\x00\xFF\x00\x00\x00", 8) + std::string("\xFF\x00\x00\xFF\x00\x00\x00\x00", 8);
  std::string native;
  test::MetafileBuilder::Long(native, static_cast<uint32_t>(bmp.size()));
  Draw(Compound({{kNative, native + bmp}}), "ole_native.png");
  EXPECT_EQ(canvas_.At(30, 30), RgbColor(0, 0, 255));
  EXPECT_EQ(canvas_.At(30, 70), RgbColor(0, 255, 0));
  EXPECT_EQ(canvas_.At(10, 50), kWhite);
}

TEST_F(DwgOleFrames, AnEightBitBitmapReadsItsColourTableOf1024Bytes) {
  // 2 x 1 pixels of 8 bits: index 3 then index 255, the table's entries 3 red and 255 blue.
  std::string table(1024, '\0');
  table[3 * 4 + 2] = '\xFF';
  table[255 * 4 + 0] = '\xFF';
  std::string bmp = "BM";
  test::MetafileBuilder::Long(bmp, 14 + 40 + 1024 + 4);
  test::MetafileBuilder::Long(bmp, 0);
  test::MetafileBuilder::Long(bmp, 14 + 40 + 1024);
  for (uint32_t v : {40u, 2u, 1u}) test::MetafileBuilder::Long(bmp, v);
  test::MetafileBuilder::Word(bmp, 1);
  test::MetafileBuilder::Word(bmp, 8);
  for (int i = 0; i < 6; ++i) test::MetafileBuilder::Long(bmp, 0);
  bmp += table + std::string("\x03\xFF\x00\x00", 4);
  std::string native;
  test::MetafileBuilder::Long(native, static_cast<uint32_t>(bmp.size()));
  Draw(Compound({{kNative, native + bmp}}));
  EXPECT_EQ(canvas_.At(30, 50), RgbColor(255, 0, 0));
  EXPECT_EQ(canvas_.At(70, 50), RgbColor(0, 0, 255));
}

TEST_F(DwgOleFrames, NativeDataThatIsNoBitmapLeavesTheFrameEmpty) {
  std::string native;
  test::MetafileBuilder::Long(native, 4);
  // Native data that is no bitmap: the frame stays empty, the line under it shows.
  Draw(Compound({{kNative, native + "DOCX"}}));
  EXPECT_NE(canvas_.At(50, 70), kWhite);
  EXPECT_EQ(canvas_.At(50, 50), kWhite);
}

TEST_F(DwgOleFrames, ADataThatIsNoCompoundFileLeavesTheFrameBorder) {
  Draw("not a compound file");
  EXPECT_NE(canvas_.At(50, 20), kWhite);
  EXPECT_NE(canvas_.At(20, 50), kWhite);
  EXPECT_EQ(canvas_.At(50, 50), kWhite);
}

// Pictures a drawing places in their frames, as the frame builder makes them.
class DrawingPictures : public DwgOleFrames {};

// An 8 x 8 two-colour DIB: blue in the upper left and lower right quarters, black elsewhere.
std::string QuarterDib() {
  std::string dib;
  for (uint32_t v : {40u, 8u, 8u}) test::MetafileBuilder::Long(dib, v);
  test::MetafileBuilder::Word(dib, 1);
  test::MetafileBuilder::Word(dib, 1);
  for (uint32_t v : {0u, 0u, 0u, 0u, 2u, 0u}) test::MetafileBuilder::Long(dib, v);
  dib += std::string("\x00\x00\x00\x00\xFF\x00\x00\x00", 8);  // black, blue (BGR0)
  // Rows bottom up, each a byte padded to four: the lower half's right pixels, then the upper
  // half's left ones.
  for (int row = 0; row < 8; ++row) dib += std::string(1, row < 4 ? '\x0F' : '\xF0') + std::string(3, '\0');
  return dib;
}

// How much of the frame's pixels 20..80 agree with the bitmap stretched into it (IoU of blue).
double BlitAgreement(const test::Canvas& canvas) {
  int both = 0, either = 0;
  for (int y = 20; y < 80; ++y)
    for (int x = 20; x < 80; ++x) {
      const bool want = (x < 50) == (y < 50);
      const bool got = canvas.At(x, y) == RgbColor(0, 0, 255);
      both += want && got;
      either += want || got;
    }
  return either ? static_cast<double>(both) / either : 0;
}

// A presentation metafile that blits the bitmap by the function, with the words between its rop
// and its DIB.
std::string BlitPresentation(uint16_t function, const std::vector<int>& words) {
  std::string params;
  test::MetafileBuilder::Long(params, platform::SRCCOPY);
  for (int w : words) test::MetafileBuilder::Word(params, static_cast<uint16_t>(w));
  params += QuarterDib();
  test::MetafileBuilder m;
  m.Record(0x0103, {8})  // anisotropic mapping
      .Record(0x020B, {0, 0})
      .Record(0x020C, {8, 8})
      .Raw(function, params);
  return Compound({{kPresentation, std::string(40, '\0') + m.Build()}});
}

TEST_F(DrawingPictures, AFramesStretchedBitmapBlitShowsInTheFrame) {
  // Source height, width, y, x; destination height, width, y, x.
  Draw(BlitPresentation(0x0B41, {8, 8, 0, 0, 8, 8, 0, 0}), "ole_dib_stretch.png");
  EXPECT_GE(BlitAgreement(canvas_), 0.9);
}

TEST_F(DrawingPictures, AFramesBitmapBlitShowsInTheFrame) {
  // Source y, x; height, width; destination y, x.
  Draw(BlitPresentation(0x0940, {0, 0, 8, 8, 0, 0}));
  EXPECT_GE(BlitAgreement(canvas_), 0.9);
}

}  // namespace
}  // namespace krt
