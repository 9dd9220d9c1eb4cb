// The raster members driven by name over a copy of a 2D seed: rasters from the shared TIFF files
// and a generated 400 x 100 BMP, named by position or by file name, switched, placed, recoloured,
// renamed, attached into the file and detached, and the view written as G4 TIFF, CIT and BMP.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
#include "engine/attachments/dib_toolkit.h"
#include "engine/attachments/raster_file_iterator.h"
#include "engine/core/view_switches.h"
#include "engine/display/view_record.h"
#include "platform/automation/converters.h"
#include "tests/control_core/attachment_fixture.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

namespace fs = std::filesystem;
using platform::Variant;

// Fixture for the raster members. A test calls a member by its name and checks the code it
// returns, then confirms the effect through another member, the raster iterator or the bytes on
// disk. The members count rasters from 1, while RasterFileIterator::Select counts from 0.
class RasterMembers : public AttachmentFixture {
 protected:
  RasterMembers() : AttachmentFixture("raster_members") {}

  // A fresh master beside a copy of byte.tif and a generated 400 x 100 BMP.
  bool OpenMaster() {
    // The BMP is written before the master is opened. A result of false from either step makes the
    // calling test skip.
    int32_t stride = 0;
    if (WriteBmpFile(Path("wide.bmp").c_str(), CreateGreyDib(400, 100, &stride, 0x80)) != 1) return false;
    return OpenSeedWith({"tiff/byte.tif"});
  }
  int32_t AttachSession(const std::string& text) {
    return Call("RasterAttachFileSession", {Variant::Str(text), Variant::Missing()});
  }
  // The two corners RasterGetFileExtents writes.
  std::vector<double> Extents(int32_t n, int32_t* rc = nullptr) {
    // The arguments need a named vector because the member writes the corners back into args[1].
    // The array goes in empty and comes out holding two corners of x, y and z. A result that is
    // not an I4 becomes -9999, so it cannot pass for one of the expected codes.
    std::vector<Variant> args{Variant::I4(n), Values({})};
    const int32_t result = Invoke("RasterGetFileExtents", args).value.i4().value_or(-9999);
    if (rc) *rc = result;
    return DoublesOf(args[1], 6);
  }
};

// This is a macro because GTEST_SKIP returns from the function it stands in. Inside a helper it
// would leave only the helper, and the test body would run on without a master.
#define KRT_OPEN_MASTER() \
  if (!OpenMaster()) GTEST_SKIP() << "shared test data absent: dgn-v7/seed_2d.dgn, tiff/byte.tif"

TEST_F(RasterMembers, ARasterIsNamedByPositionOrAnyStringAsAFileName) {
  EXPECT_EQ(Call("RasterGetNumberOf"), -11);
  EXPECT_EQ(Text("RasterGetFileName", {Variant::I4(1)}), "");
  KRT_OPEN_MASTER();
  // An open file without rasters counts 0, while no open file gives -11.
  EXPECT_EQ(Call("RasterGetNumberOf"), 0);
  EXPECT_EQ(Text("RasterGetFileName", {Variant::I4(0)}), "");
  EXPECT_EQ(Call("RasterFileOn", {Variant::I4(1)}), -63);
  int32_t rc = 0;
  Extents(1, &rc);
  EXPECT_EQ(rc, -2);

  // The bytes are taken before the first attach, so the comparison after Close covers everything
  // the session did, the close included.
  const std::string before = test::ReadWholeFile(master_);
  ASSERT_EQ(AttachSession(Path("byte.tif")), 0);
  // The attach text is either a bare path or a list of KEY=value parts.
  ASSERT_EQ(AttachSession("FILE=" + Path("wide.bmp") + ",DESCRIPTION=wide"), 0);
  EXPECT_EQ(Call("RasterGetNumberOf"), 2);
  EXPECT_EQ(fs::path(Text("RasterGetFileName", {Variant::I4(1)})).filename(), "byte.tif");
  // Once rasters are listed, RasterGetFileName answers a position outside the list with the last
  // raster instead of an empty text.
  for (int32_t past : {0, 3, 99})
    EXPECT_EQ(fs::path(Text("RasterGetFileName", {Variant::I4(past)})).filename(), "wide.bmp") << "the last one";

  // Five ways to name the first raster. 1.9 is cut to 1, not rounded to 2, and a file name matches
  // in either case, with or without its folder. Both rasters' states are read after the switch, so
  // acting on the wrong one would show.
  for (const Variant& v : {Variant::I4(1), Variant::R8(1.9), Variant::Str("byte.tif"), Variant::Str("BYTE.TIF"),
                           Variant::Str(Path("byte.tif"))}) {
    ASSERT_EQ(Call("RasterFileOff", {v}), 0);
    EXPECT_EQ(Call("RasterFileOnOffStatus", {Variant::I4(1)}), 0);
    EXPECT_EQ(Call("RasterFileOnOffStatus", {Variant::I4(2)}), 1);
    ASSERT_EQ(Call("RasterFileOn", {v}), 0);
    EXPECT_EQ(Call("RasterFileOnOffStatus", {Variant::I4(1)}), 1);
  }
  // A text is a file name here, so "1" and "2" match nothing. Positions 0 and 3 are refused too,
  // unlike in RasterGetFileName, which falls back to the last raster.
  for (const Variant& v :
       {Variant::Str("1"), Variant::Str("2"), Variant::I4(0), Variant::I4(3), Variant::Str("none.tif")})
    EXPECT_EQ(Call("RasterFileOn", {v}), -63);

  EXPECT_EQ(Call("RasterInvertImage", {Variant::I4(2), Variant::I4(1)}), 0);
  RasterFileIterator it(c_->instance_index());
  // Select(1) is the raster the members call 2.
  ASSERT_EQ(it.Select(1), 0);
  EXPECT_EQ(it.GetInvert(), 1);
  const int foreground = it.GetForeground();
  // The three numbers are foreground, background and transparency. The foreground of 0 leaves the
  // old value, which is why that was read first, and the transparency of 5 reads back as 1.
  EXPECT_EQ(Call("RasterSetColor", {Variant::I4(2), Variant::I4(0), Variant::I4(7), Variant::I4(5)}), 0);
  ASSERT_EQ(it.Select(1), 0);
  EXPECT_EQ(it.GetForeground(), foreground) << "0 keeps the foreground";
  EXPECT_EQ(it.GetBackground(), 7);
  EXPECT_EQ(it.GetTransparent(), 1);
  EXPECT_EQ(Call("RasterSetColor", {Variant::Str("1"), Variant::I4(3), Variant::I4(3), Variant::I4(0)}), -63);

  EXPECT_EQ(Call("RasterDetachFile", {Variant::I4(3)}), -63);
  EXPECT_EQ(Call("RasterDetachFileSession", {Variant::Str("2")}), -63);
  EXPECT_EQ(Call("RasterGetNumberOf"), 2) << "a failed detach changes nothing";
  // Detaching the first raster moves the others up, so wide.bmp is found at position 1 afterwards.
  EXPECT_EQ(Call("RasterDetachFileSession", {Variant::Str("byte.tif")}), 0);
  EXPECT_EQ(Call("RasterGetNumberOf"), 1);
  EXPECT_EQ(fs::path(Text("RasterGetFileName", {Variant::I4(1)})).filename(), "wide.bmp");
  Close();
  EXPECT_EQ(test::ReadWholeFile(master_), before) << "session attachments write nothing";
}

TEST_F(RasterMembers, ExtentsAndOriginPlaceTheRaster) {
  KRT_OPEN_MASTER();
  ASSERT_EQ(AttachSession(Path("wide.bmp")), 0);
  EXPECT_EQ(Extents(1), (std::vector<double>{0, 0, 0, 400, 100, 0}));
  // The six values are the origin, then the width and height. With a width of 200 and a height of
  // 0, the height is 200 * 100 / 400 = 50, which puts the far corner at 1200, 2050.
  EXPECT_EQ(Call("RasterSetExtents", {Variant::I4(1), Values({1000, 2000, 0, 200, 0, 0})}), 0);
  EXPECT_EQ(Extents(1), (std::vector<double>{1000, 2000, 0, 1200, 2050, 0})) << "the height follows the aspect";
  EXPECT_EQ(Kept(6), (std::vector<double>{1000, 2000, 0, 1200, 2050, 0})) << "the double buffer keeps the corners";
  // The other way round: a height of 25 with a width of 0 gives a width of 25 * 400 / 100 = 100.
  EXPECT_EQ(Call("RasterSetExtents", {Variant::Str("wide.bmp"), Values({0, 0, 0, 0, 25, 0})}), 0);
  EXPECT_EQ(Extents(1), (std::vector<double>{0, 0, 0, 100, 25, 0}));
  EXPECT_EQ(Call("RasterSetExtents", {Variant::I4(1), Values({0, 0, 0})}), platform::kConvertArrayTooSmall);
  EXPECT_EQ(Call("RasterSetExtents", {Variant::I4(2), Values({0, 0, 0, 10, 10, 0})}), -63);

  // Two coordinates are enough for an origin. The raster keeps its 100 x 25 size, so the far
  // corner becomes -500 + 100 = -400 and 700 + 25 = 725.
  EXPECT_EQ(Call("RasterSetOrigin", {Variant::I4(1), Values({-500, 700})}), 0);
  EXPECT_EQ(Extents(1), (std::vector<double>{-500, 700, 0, -400, 725, 0}));
  EXPECT_EQ(Call("RasterSetOrigin", {Variant::I4(1), Variant::I4(3)}), platform::kConvertNotHandled);
  EXPECT_EQ(Call("RasterSetOrigin", {Variant::Str("1"), Values({0, 0})}), -63);
  // This member reports a missing raster as 1, not as -63 like the placement members above.
  EXPECT_EQ(Call("RasterScaleToFence", {Variant::I4(2), Values({0, 0, 10, 10}), Variant::Bool(false)}), 1)
      << "no such raster";
}

TEST_F(RasterMembers, TheAttachReportsWhyNothingWasAttached) {
  KRT_OPEN_MASTER();
  // The codes tell the causes apart: -11 for an argument that is not a text, -3 for a text that
  // names no file, -4 for a file that cannot be had.
  EXPECT_EQ(Call("RasterAttachFileSession", {Variant::I4(1), Variant::Missing()}), -11);
  EXPECT_EQ(AttachSession("DESCRIPTION=no file,XY=1 2"), -3);
  EXPECT_EQ(AttachSession(Path("absent.tif")), -4);
  // A refused path returns the same -4 as an absent file, so only the error event separates them.
  // The events are cleared first so that LastError can come only from the call below.
  EventsOf(c_).clear();
  const std::string outside = (fs::path(test::ScratchDir()).parent_path() / "elsewhere.tif").string();
  EXPECT_EQ(AttachSession("FILE=" + outside), -4);
  EXPECT_EQ(LastError(), "Access denied: " + outside);
  EXPECT_EQ(Call("RasterGetNumberOf"), 0);
  // Opened, but it would lie outside the design plane: the attach fails and lists nothing.
  EXPECT_EQ(AttachSession("FILE=" + Path("byte.tif") + ",XY=3000000000 0"), -5);
  EXPECT_EQ(Call("RasterGetNumberOf"), 0);
  // A placement transform of 16 numbers is taken from an array of any length.
  std::vector<double> identity(16, 0.0);
  // Indexes 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, which makes this the identity.
  for (int i = 0; i < 4; ++i) identity[static_cast<size_t>(5 * i)] = 1.0;
  EXPECT_EQ(Call("RasterAttachFileSession", {Variant::Str(Path("byte.tif")), Values(identity)}), 0);
  EXPECT_EQ(Call("RasterGetNumberOf"), 1);
}

TEST_F(RasterMembers, AttachingIntoTheFileWritesItsElementsAndDetachingDeletesThem) {
  KRT_OPEN_MASTER();
  // Without this the attach would hold for the session only and return -3.
  site_.trusted = true;
  const uintmax_t before = fs::file_size(master_);
  // Bare names: the elements keep them as given and the load pass finds them beside the master.
  ASSERT_EQ(Call("RasterAttachFile", {Variant::Str("byte.tif"), Variant::Missing()}), 0);
  ASSERT_EQ(Call("RasterAttachFile", {Variant::Str("wide.bmp"), Variant::Missing()}), 0);
  // A missing argument leaves that part alone: the raster still answers to wide.bmp after the
  // reopen. The two calls below are refused, one for a name of 128 characters, the other for a
  // third raster that does not exist.
  EXPECT_EQ(Call("RasterChangeName", {Variant::I4(2), Variant::Missing(), Variant::Str("wide"), Variant::Str("grey")}),
            0);
  EXPECT_EQ(Call("RasterChangeName",
                 {Variant::I4(2), Variant::Str(std::string(128, 'n')), Variant::Missing(), Variant::Missing()}),
            -63);
  EXPECT_EQ(Call("RasterChangeName", {Variant::I4(3), Variant::Str("x.tif"), Variant::Missing(), Variant::Missing()}),
            -63);
  Close();
  EXPECT_GT(fs::file_size(master_), before);
  // After a reopen the list can come only from the elements stored in the design.
  Reopen();
  ASSERT_EQ(Call("RasterGetNumberOf"), 2) << "the load pass attaches them again";
  // The two detaches differ only in what they leave on disk. The second names its raster by file
  // name because wide.bmp has moved to position 1 by then.
  EXPECT_EQ(Call("RasterDetachFileSession", {Variant::I4(1)}), 0);
  EXPECT_EQ(Call("RasterDetachFile", {Variant::Str("wide.bmp")}), 0);
  EXPECT_EQ(Call("RasterGetNumberOf"), 0);
  Close();
  Reopen();
  ASSERT_EQ(Call("RasterGetNumberOf"), 1) << "only the session detach left its elements";
  EXPECT_EQ(fs::path(Text("RasterGetFileName", {Variant::I4(1)})).filename(), "byte.tif");
}

TEST_F(RasterMembers, AnUntrustedScriptAttachesForTheSessionOnly) {
  KRT_OPEN_MASTER();
  site_.trusted = false;
  const std::string before = test::ReadWholeFile(master_);
  // Attached for the session; the refused write is told, never reported as success.
  EXPECT_EQ(Call("RasterAttachFile", {Variant::Str(Path("byte.tif")), Variant::Missing()}), -3);
  EXPECT_EQ(Call("RasterGetNumberOf"), 1);
  EXPECT_EQ(LastError(), "Not allowed from outside content: writing a raster attachment element");
  Close();
  EXPECT_EQ(test::ReadWholeFile(master_), before);
}

TEST_F(RasterMembers, TheWritersWriteTheViewAtTheSizeAskedWithoutItsGrid) {
  EXPECT_EQ(Call("RasterCreateMonochromeBmp", {Variant::Str(Path("none.bmp")), Variant::I4(10), Variant::I4(10)}), -11);
  KRT_OPEN_MASTER();
  // A real design, fitted into the window.
  const std::string design = test::TestDataFile("dgn-v7/samp15.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/samp15.dgn";
  fs::copy_file(design, Path("samp15.dgn"), fs::copy_options::overwrite_existing);
  Open(c_, Path("samp15.dgn"), kVerbOpen);
  ASSERT_TRUE(IsOpen(c_));
  Put(c_, "Zoom", Variant::I2(7));
  const ViewRecord* view = ControlCurrentView(*c_);
  ASSERT_NE(view, nullptr);
  // The scale and pixel rectangle are copied now because the view is a live record. The writers
  // draw at other sizes and must put both back, which is compared after the last sized write.
  const double x_scale = view->XScale;
  const std::vector<int32_t> rect(view->PixelRect, view->PixelRect + 4);
  ASSERT_EQ(Call("RasterCreateTiffCit4", {Variant::Str(Path("v.tif")), Variant::I4(640), Variant::I4(480)}), 0);
  TIFF* tif = TIFFOpen(Path("v.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint32_t width = 0, height = 0;
  uint16_t compression = 0;
  // TIFFGetField stores through untyped pointers, so each variable must have the exact width of
  // its tag: 32 bits for the sizes, 16 for the compression.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFClose(tif);
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 480u);
  EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);

  ASSERT_EQ(Call("RasterCreateMonochromeBmp", {Variant::Str(Path("v.bmp")), Variant::I4(123), Variant::I4(45)}), 0);
  const std::string bmp = test::ReadWholeFile(Path("v.bmp"));
  ASSERT_GE(bmp.size(), 30u);
  int32_t bmp_width = 0, bmp_height = 0;
  uint16_t bits = 0;
  // In a BMP header the width is at byte 18, the height at 22 and the bit count at 28, hence the
  // check for 30 bytes above. memcpy avoids misaligned reads. The height may be negative for rows
  // stored from the top, so its absolute value is compared.
  std::memcpy(&bmp_width, bmp.data() + 18, 4);
  std::memcpy(&bmp_height, bmp.data() + 22, 4);
  std::memcpy(&bits, bmp.data() + 28, 2);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(bmp_width, 123);
  EXPECT_EQ(std::abs(bmp_height), 45);
  EXPECT_EQ(bits, 1);
  // The elements are the ink: set bits, white in the two-colour table.
  uint32_t offset = 0;
  std::memcpy(&offset, bmp.data() + 10, 4);
  ASSERT_LE(offset, bmp.size());
  size_t ink = 0;
  for (size_t i = offset; i < bmp.size(); ++i)
    ink += static_cast<size_t>(__builtin_popcount(static_cast<uint8_t>(bmp[i])));
  EXPECT_GT(ink, 100u);
  // The colour table follows 14 + 40 = 54 bytes of headers with 4 bytes an entry, so entry 1, the
  // colour of set bits, starts at 58.
  EXPECT_EQ(bmp.substr(54 + 4, 3), std::string(3, '\xFF'));
  ASSERT_EQ(Call("RasterCreateMonochromeBmp", {Variant::Str(Path("half.bmp")), Variant::I4(300), Variant::I4(0)}), 0);
  const std::string half = test::ReadWholeFile(Path("half.bmp"));
  ASSERT_GE(half.size(), 30u);
  std::memcpy(&bmp_height, half.data() + 22, 4);
  EXPECT_EQ(std::abs(bmp_height), 150) << "a height of 0 follows the window's proportions";
  EXPECT_EQ(view->XScale, x_scale) << "the view is given back as it was";
  EXPECT_EQ(std::vector<int32_t>(view->PixelRect, view->PixelRect + 4), rect);

  const int instance = c_->instance_index();
  // The two files differ only in the grid switch, so equal bytes prove that the grid is left out.
  // The switch must still read 1 afterwards, because the writer may suppress it only while
  // drawing.
  SetViewGrid(instance, 0);
  ASSERT_EQ(Call("RasterCreateCit", {Variant::Str(Path("plain.cit")), Variant::I4(200), Variant::I4(100)}), 0);
  SetViewGrid(instance, 1);
  ASSERT_EQ(Call("RasterCreateCit", {Variant::Str(Path("grid.cit")), Variant::I4(200), Variant::I4(100)}), 0);
  EXPECT_EQ(GetViewGrid(instance), 1) << "the grid stays on";
  EXPECT_EQ(test::ReadWholeFile(Path("grid.cit")), test::ReadWholeFile(Path("plain.cit"))) << "no grid dots";

  EventsOf(c_).clear();
  const fs::path outside = fs::path(test::ScratchDir()).parent_path() / "krt-refused.bmp";
  // The refusal must come before the file is created, so the test also looks for the path on disk.
  EXPECT_EQ(Call("RasterCreateMonochromeBmp", {Variant::Str(outside.string()), Variant::I4(10), Variant::I4(10)}), -4);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(LastError(), "Access denied: " + outside.string());
}

}  // namespace
}  // namespace krt::control
