// PCX files: the header, lines whose runs cross line ends, the palette at the end, the layouts
// drawn and refused, and a real file drawn pixel for pixel against ImageMagick's decode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/attachments/dib_toolkit.h"
#include "engine/attachments/file_probe.h"
#include "engine/attachments/pcx_reader.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "tests/attachments/dib_fixtures.h"
#include "tests/attachments/raster_attach_support.h"
#include "tests/support/test_files.h"

namespace krt::test {
namespace {

struct PcxLayout {
  uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint8_t bits = 8, planes = 1;
  uint16_t bytes_per_line = 0;
  std::vector<uint8_t> palette16;  // 48 bytes or none
};

// A PCX of the given encoded bytes, with the 256-colour palette when one is given.
std::string PcxBytes(const PcxLayout& l, const std::vector<uint8_t>& data,
                     const std::vector<uint8_t>& palette = {}, uint8_t marker = 12) {
  std::string s(128, '\0');
  auto put16 = [&](size_t at, uint16_t v) { s[at] = static_cast<char>(v), s[at + 1] = static_cast<char>(v >> 8); };
  s[0] = 10, s[1] = 5, s[2] = 1, s[3] = static_cast<char>(l.bits);
  put16(4, l.xmin), put16(6, l.ymin), put16(8, l.xmax), put16(10, l.ymax);
  for (size_t i = 0; i < l.palette16.size() && i < 48; ++i) s[16 + i] = static_cast<char>(l.palette16[i]);
  s[65] = static_cast<char>(l.planes);
  put16(66, l.bytes_per_line);
  s.append(data.begin(), data.end());
  if (!palette.empty()) {
    s.push_back(static_cast<char>(marker));
    s.append(palette.begin(), palette.end());
  }
  return s;
}

class PcxRaster : public RasterAttachTest {
 protected:
  // The image decoded from the file as the drawer decodes it.
  PackedDib Decode(const std::string& path, int instance = 0) {
    FileHandle f = OpenFileForRead(path.c_str());
    if (f == kInvalidHandle) return {};
    ResetPcxDecoder();
    PcxInput in(f);
    PcxHeader h;
    uint8_t palette[768];
    bool has = false;
    PackedDib dib;
    if (ReadPcxHeader(&h, in, palette, &has)) dib = DecodePcxImage(instance, in, h, palette, has);
    CloseFileHandle(f);
    return dib;
  }
  std::vector<uint8_t> Row(const PackedDib& dib, int y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < DibHeader(dib).width; ++x) row.push_back(static_cast<uint8_t>(DibValue(dib, x, y)));
    return row;
  }
};

TEST_F(PcxRaster, SizeFromTheHeader) {
  struct Case {
    uint16_t xmin, xmax, ymin, ymax;
    int32_t width, height;
  };
  const Case cases[] = {{10, 19, 0, 4, 10, 5}, {0, 0, 0, 0, 1, 1}, {5, 4, 0, 0, -7, -7}};
  for (const Case& c : cases) {
    PcxLayout l;
    l.xmin = c.xmin, l.xmax = c.xmax, l.ymin = c.ymin, l.ymax = c.ymax, l.bytes_per_line = 10;
    const std::string path = WriteScratchFile("size.pcx", PcxBytes(l, {}));
    int32_t w = -7, h = -7;
    EXPECT_EQ(GetPcxSize(path.c_str(), &w, &h), 0);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
  int32_t w = 3, h = 4;
  EXPECT_EQ(GetPcxSize((ScratchDir() + "/none.pcx").c_str(), &w, &h), 0);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 4);
}

TEST_F(PcxRaster, RunCrossingALineEndContinuesOnTheNextLine) {
  PcxLayout l;
  l.xmax = 3, l.ymax = 1, l.bytes_per_line = 4;
  // A run of six 7s, then two single pixels.
  const std::string path = WriteScratchFile("runs.pcx", PcxBytes(l, {0xC6, 7, 1, 2}));
  PackedDib dib = Decode(path);
  ASSERT_FALSE(dib.empty());
  EXPECT_EQ(Row(dib, 0), (std::vector<uint8_t>{7, 7, 7, 7}));
  EXPECT_EQ(Row(dib, 1), (std::vector<uint8_t>{7, 7, 1, 2}));
  // A new file starts without the run the last one ended in.
  const std::string cut = WriteScratchFile("cut.pcx", PcxBytes(l, {0xC6, 7}));
  Decode(cut);
  dib = Decode(WriteScratchFile("after.pcx", PcxBytes(l, {1, 2, 3, 4, 5, 6, 7, 8})));
  EXPECT_EQ(Row(dib, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(PcxRaster, FullWidthLinesGiveAStrideOfTheWidth) {
  PcxLayout l;
  l.xmax = 319, l.ymax = 199, l.bytes_per_line = 320;
  std::vector<uint8_t> data;
  for (int i = 0; i < 200 * 320 / 63 + 1; ++i) data.insert(data.end(), {0xFF, 9});
  PackedDib dib = Decode(WriteScratchFile("wide.pcx", PcxBytes(l, data)));
  ASSERT_FALSE(dib.empty());
  const platform::BitmapInfoHeader h = DibHeader(dib);
  EXPECT_EQ(h.width, 320);
  EXPECT_EQ(h.height, 200);
  EXPECT_EQ(DibRowStride(h.width, h.bitCount), 320);
  EXPECT_EQ(DibValue(dib, 319, 199), 9u);
}

TEST_F(PcxRaster, PaletteAtTheEndColoursItsBitmapAndTheDesignOnlyAsTheDocument) {
  InstanceRecord* r = OpenMaster();
  ASSERT_NE(r, nullptr);
  PcxLayout l;
  l.xmax = 1, l.ymax = 0, l.bytes_per_line = 2;
  std::vector<uint8_t> palette(768, 0);
  palette[3] = 11, palette[4] = 22, palette[5] = 33;  // entry 1
  const ColorTable before = r->Settings->ColorTables[kDrawingColors];
  for (uint8_t marker : {uint8_t{12}, uint8_t{13}}) {
    SCOPED_TRACE(marker);
    PackedDib dib = Decode(WriteScratchFile("pal.pcx", PcxBytes(l, {1, 1}, palette, marker)), slot_);
    ASSERT_FALSE(dib.empty());
    const uint8_t* entry = dib.data() + 40 + 4;
    if (marker == 12) {
      EXPECT_EQ(std::vector<uint8_t>(entry, entry + 3), (std::vector<uint8_t>{33, 22, 11}));
    } else {
      // Without the marker the design's colours stay.
      const auto& c = before[1];
      EXPECT_EQ(std::vector<uint8_t>(entry, entry + 3), (std::vector<uint8_t>{c[2], c[1], c[0]}));
    }
  }
  // Drawn attached to a design, the design keeps its colours; as the instance's document it
  // takes the file's.
  const std::string path = WriteScratchFile("doc.pcx", PcxBytes(l, {1, 1}, palette));
  AttachRasterFromString(slot_, ("FILE=" + path + ",XY=0 0,WIDTH=100").c_str(), 0, nullptr, 0);
  RasterAttachment* a = r->AttachedFiles->Next ? r->AttachedFiles->Next->Raster : nullptr;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Kind, kKindPcx);
  EXPECT_EQ(DrawPcxFile(a, r), 0);
  EXPECT_EQ(r->Settings->ColorTables[kDrawingColors], before);
  r->MasterKind = kKindPcx;
  EXPECT_EQ(DrawPcxFile(a, r), 0);
  EXPECT_EQ(r->Settings->ColorTables[kDrawingColors][1], (std::array<uint8_t, 3>{11, 22, 33}));
}

TEST_F(PcxRaster, LayoutsDrawnAndRefused) {
  PcxLayout l;
  l.xmax = 9, l.ymax = 0, l.bits = 1, l.bytes_per_line = 2;
  l.palette16.assign(48, 0);
  // Single plane: bits 1 0 1 1 0 0 0 0 | 1 1, the second byte as a run of one.
  PackedDib one = Decode(WriteScratchFile("one.pcx", PcxBytes(l, {0xB0, 0xC1, 0xC0})));
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(Row(one, 0), (std::vector<uint8_t>{1, 0, 1, 1, 0, 0, 0, 0, 1, 1}));
  // Four planes: plane p gives bit p.
  l.planes = 4;
  for (int i = 0; i < 48; ++i) l.palette16[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  PackedDib four = Decode(WriteScratchFile("four.pcx", PcxBytes(l, {0x80, 0, 0x40, 0, 0x20, 0, 0x10, 0})));
  ASSERT_FALSE(four.empty());
  EXPECT_EQ(Row(four, 0), (std::vector<uint8_t>{1, 2, 4, 8, 0, 0, 0, 0, 0, 0}));
  // The header's 16 colours: entry 4 is bytes 12-14.
  const uint8_t* entry = four.data() + 40 + 4 * 4;
  EXPECT_EQ(std::vector<uint8_t>(entry, entry + 3), (std::vector<uint8_t>{14, 13, 12}));
  // Three planes of 8 bits: red, green and blue lines of one scan line make 24-bit pixels.
  PcxLayout rgb;
  rgb.xmax = 1, rgb.ymax = 1, rgb.bits = 8, rgb.planes = 3, rgb.bytes_per_line = 2;
  PackedDib true_colour = Decode(WriteScratchFile(
      "rgb.pcx", PcxBytes(rgb, {10, 20, 30, 40, 50, 60, /*second line*/ 0xC2, 0xC8, 0xC2, 0, 0xC2, 0x90})));
  ASSERT_FALSE(true_colour.empty());
  EXPECT_EQ(DibHeader(true_colour).bitCount, 24);
  EXPECT_EQ(DibValue(true_colour, 0, 0), 0x0A1E32u);
  EXPECT_EQ(DibValue(true_colour, 1, 0), 0x14283Cu);
  EXPECT_EQ(DibValue(true_colour, 1, 1), 0xC80090u);
  // One plane of 4-bit pixels, two to a byte, high nibble first, in the header's colours.
  PcxLayout nibbles;
  nibbles.xmax = 2, nibbles.bits = 4, nibbles.bytes_per_line = 2;
  for (int i = 0; i < 48; ++i) nibbles.palette16.push_back(static_cast<uint8_t>(i));
  PackedDib sixteen = Decode(WriteScratchFile("nibbles.pcx", PcxBytes(nibbles, {0x1F, 0x30})));
  ASSERT_FALSE(sixteen.empty());
  EXPECT_EQ(Row(sixteen, 0), (std::vector<uint8_t>{1, 15, 3}));
  const uint8_t* fifteen = sixteen.data() + 40 + 4 * 15;
  EXPECT_EQ(std::vector<uint8_t>(fifteen, fifteen + 3), (std::vector<uint8_t>{47, 46, 45}));
  // Other layouts and backward edges draw nothing, and are said so.
  l.planes = 2, l.bits = 8;
  const std::string two = WriteScratchFile("two.pcx", PcxBytes(l, {1, 2}));
  EXPECT_TRUE(Decode(two).empty());
  EXPECT_NE(PcxRefusal(two.c_str()).find("8 bits in 2 planes"), std::string::npos);
  l.planes = 1, l.xmin = 20;
  const std::string backward = WriteScratchFile("backward.pcx", PcxBytes(l, {1, 2}));
  EXPECT_TRUE(Decode(backward).empty());
  EXPECT_EQ(PcxRefusal(backward.c_str()), "its header describes no picture");
  EXPECT_EQ(PcxRefusal(WriteScratchFile("fine.pcx", PcxBytes(nibbles, {0x1F, 0x30})).c_str()), "");
}

TEST_F(PcxRaster, SharedFilesDecodeWithinTheirBuffers) {
  KRT_REQUIRE_TESTDATA(dir, "pcx");
  // A line shorter than the width leaves the rest of the row in the background index.
  PackedDib narrow = Decode(dir + "/01r_00.pcx");
  ASSERT_FALSE(narrow.empty());
  EXPECT_EQ(DibHeader(narrow).width, 88);
  for (int y = 0; y < 52; ++y)
    for (int x = 12; x < 88; ++x) ASSERT_EQ(DibValue(narrow, x, y), 255u) << x << "," << y;
  PackedDib pil = Decode(dir + "/pil184.pcx");
  ASSERT_FALSE(pil.empty());
  EXPECT_EQ(DibHeader(pil).width, 447);
  EXPECT_EQ(DibHeader(pil).height, 144);
  EXPECT_FALSE(Decode(dir + "/p_4_planes.pcx").empty());
  EXPECT_TRUE(Decode(dir + "/ossfuzz-4836216264589312.pcx").empty());
}

// The bytes ImageMagick decodes the file to (RGB, top row first); empty when it is not installed.
std::string MagickRgb(const std::string& path) {
  std::string command = "convert '" + path + "' rgb:- 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  return out;
}

TEST_F(PcxRaster, RealFileDrawsEachPixelInItsPaletteColour) {
  KRT_REQUIRE_TESTDATA(path, "pcx/odd_stride.pcx");
  const std::string expected = MagickRgb(path);
  if (expected.size() != 371u * 150 * 3) GTEST_SKIP() << "ImageMagick's convert is not installed";
  InstanceRecord* r = OpenMaster();
  ASSERT_NE(r, nullptr);
  ViewRecord* view = r->Views[static_cast<size_t>(r->CurrentView)].get();
  platform::BitmapHandle bitmap = platform::CreateBitmap(400, 200, 1, 32);
  platform::DcHandle dc = platform::CreateCompatibleDC({});
  platform::BitmapHandle old = platform::SelectObject(dc, bitmap);
  view->WindowArea[0] = view->WindowArea[1] = 0;
  view->XScale = view->YScale = 1;
  view->PixelWidth = 400;
  view->PixelHeight = 200;
  view->Dc = dc;
  AttachRasterFromString(slot_, ("FILE=" + path + ",XY=0 0,WIDTH=371").c_str(), 0, nullptr, 0);
  RasterAttachment* a = r->AttachedFiles->Next ? r->AttachedFiles->Next->Raster : nullptr;
  ASSERT_NE(a, nullptr);
  // The image spans its origin upwards: its top row lies 150 pixels above the origin.
  a->Origin[0] = 0;
  a->Origin[1] = 50;
  EXPECT_EQ(DrawRasterAttachment(a, r), 0);
  int wrong = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 371; ++x) {
      const size_t at = 3 * (static_cast<size_t>(y) * 371 + static_cast<size_t>(x));
      const platform::ColorRef want = platform::RgbColor(static_cast<uint8_t>(expected[at]), static_cast<uint8_t>(expected[at + 1]),
                                                         static_cast<uint8_t>(expected[at + 2]));
      if (platform::GetPixel(dc, x, y) != want && ++wrong < 5) ADD_FAILURE() << x << "," << y;
    }
  EXPECT_EQ(wrong, 0);
  view->Dc = {};
  platform::SelectObject(dc, old);
  platform::DeleteDC(dc);
  platform::DeleteObject(bitmap);
}

}  // namespace
}  // namespace krt::test
