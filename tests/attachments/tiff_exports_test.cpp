/*
 * Calls the exported TIFF functions the way an outside caller does and checks what they give
 * against libtiff, gdalinfo or a pattern the test drew itself. On the reading side a handle from
 * Newtiff is asked for its size and tags, converted to a file or a caller's buffer, and released
 * with Deletetiff. On the writing side the order is NewtiffWH, Create, one WriteScanLine a row,
 * Close, Deletetiff. A converted bilevel page is a header, 1024 bytes by default, followed by
 * uncompressed rows of (width + 7) / 8 bytes in which a set bit is black. Later tests make single
 * reads or writes fail and pass in broken files and stale handles.
 */
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "engine/attachments/tiff_exports.h"
#include "platform/system/files.h"
#include "tests/attachments/raster_fixtures.h"
#include "tests/support/test_files.h"

// The mangled name of the one export that keeps C++ linkage: int krtTiffVersion().
extern "C" int _Z14krtTiffVersionv();

// Declared again from another scope: this only compiles and links when the exports have C
// linkage, that is plain unmangled symbols a version script can name.
namespace plain_names {
extern "C" TiffHandle* Newtiff(const char* path);
extern "C" int32_t DecompressToFileEx(TiffHandle* handle, const char* output,
                                      const uint8_t* header);
}  // namespace plain_names

namespace krt {
namespace {

using test::BilevelRows;
using test::ReadStoredRows;
using test::StoredRows;

std::string Tiff(const std::string& name) { return test::TestDataFile("tiff/" + name); }

// Copied out with memcpy because the record is a plain byte array, which need not be aligned for a
// double.
double DoubleAt(const uint8_t* record, int offset) {
  double d;
  std::memcpy(&d, record + offset, sizeof d);
  return d;
}

// Puts the bytes together low byte first. The top byte is widened to unsigned before the shift,
// since shifting it as an int could reach the sign bit.
uint32_t U32At(const uint8_t* record, int offset) {
  return record[offset] | record[offset + 1] << 8 | record[offset + 2] << 16 |
         static_cast<uint32_t>(record[offset + 3]) << 24;
}

// Flips the padding bits along with the pixels, so WhitePadding has to run after it and not
// before.
std::string Invert(std::string row) {
  for (char& c : row) c = static_cast<char>(~c);
  return row;
}

// The bits past the width are white in a converted row, whatever the decoder left there.
std::string WhitePadding(std::string row, int width) {
  // Keeps the top width % 8 bits of the last byte. For width 50 that is 2 bits: 0xFF00 >> 2 is
  // 0x3FC0, whose low byte 0xC0 is the mask. A width divisible by 8 has no padding and is left
  // alone.
  if (width % 8 && !row.empty()) row.back() = static_cast<char>(row.back() & (0xFF00 >> (width % 8)));
  return row;
}

// Draws the expected rows straight from the TiledInk pattern. The leftmost pixel of a byte is its
// highest bit, so x = 10 lands in byte 1 as 0x20.
StoredRows TiledRows(int width, int height) {
  StoredRows rows;
  rows.width = width;
  rows.height = height;
  for (int y = 0; y < height; ++y) {
    std::string row(static_cast<size_t>(width + 7) / 8, '\0');
    for (int x = 0; x < width; ++x)
      if (test::TiledInk(x, y)) row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
    rows.rows.push_back(row);
  }
  return rows;
}

// Equal rows, or the first row that differs.
::testing::AssertionResult SameRows(const std::vector<std::string>& got,
                                    const std::vector<std::string>& want) {
  // Tells only the row counts or the number of the first differing row, because printing whole
  // binary rows in a failure message would be unreadable.
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " rows, not " << want.size();
  for (size_t y = 0; y < got.size(); ++y)
    if (got[y] != want[y]) return ::testing::AssertionFailure() << "row " << y << " differs";
  return ::testing::AssertionSuccess();
}

// Sets the offsets of the tiles from the first given one on past the end of the file (a
// little-endian TIFF as libtiff writes one here); false when the tag is not found.
bool PointTilesPastTheEnd(std::string& bytes, uint32_t first) {
  // The bytes go through uint8_t first; a char of 0x80 or more could otherwise be sign-extended
  // and spoil the bits above it.
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // Bytes 4 to 7 of a TIFF header hold the position of the first directory. It starts with a
  // 2-byte entry count, followed by entries of 12 bytes: tag, type, value count at + 4, value at +
  // 8.
  size_t ifd = u32(4);
  for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    size_t entry = ifd + 2 + 12 * i;
    if (u16(entry) != TIFFTAG_TILEOFFSETS) continue;
    uint32_t count = u32(entry + 4);
    // A single 4-byte offset is stored in the entry itself; with more than one, the entry holds
    // the position of the array instead.
    size_t values = count == 1 ? entry + 8 : u32(entry + 8);
    // Each offset becomes 0x7F7F7F7F, close to 2 GB and far past the end of these small files.
    // Tiles before the first given one keep their true offsets and stay readable.
    for (uint32_t k = first; k < count; ++k)
      for (int b = 0; b < 4; ++b) bytes[values + 4 * k + b] = '\x7F';
    return true;
  }
  return false;
}

class TiffExports : public test::RasterTest {};

TEST_F(TiffExports, VersionAndPlainNames) {
  EXPECT_EQ(krtTiffVersion(), 59);
  EXPECT_EQ(_Z14krtTiffVersionv(), 59);
  // Equal addresses show that both declarations, made in different scopes, name one and the same
  // symbol.
  EXPECT_EQ(&plain_names::Newtiff, &::Newtiff);
  EXPECT_EQ(&plain_names::DecompressToFileEx, &::DecompressToFileEx);
}

TEST_F(TiffExports, DescribesPagesAndTheFirstImage) {
  KRT_REQUIRE_TESTDATA(dir, "tiff");
  // A width or height of 0 in the table means that the expected size is taken from libtiff's
  // reading of the first page.
  struct Case {
    const char* file;
    int pages, width, height, bits;
    uint32_t photometric;
  } cases[] = {
      {"twoimages.tif", 2, 20, 20, 8, PHOTOMETRIC_MINISBLACK},
      {"g4-multi.tiff", 3, 0, 0, 1, PHOTOMETRIC_MINISWHITE},
      {"hopper_g4.tif", 1, 128, 128, 1, PHOTOMETRIC_MINISWHITE},
      {"rgbsmall.tif", 1, 50, 50, 8, PHOTOMETRIC_RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TiffHandle* h = Newtiff(Tiff(c.file).c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetNumImages(h), c.pages);
    StoredRows first = ReadStoredRows(Tiff(c.file), 0);
    EXPECT_EQ(GetWidth(h), c.width ? c.width : first.width);
    EXPECT_EQ(GetHeight(h), c.height ? c.height : first.height);
    EXPECT_EQ(GetBitsPerSample(h), c.bits);
    EXPECT_EQ(GetPhotoMetric(h), c.photometric);
    EXPECT_EQ(GetOrientation(h), 1u);
    Deletetiff(h);
  }
}

// Every bilevel page converts to rows equal to libtiff's own decode, in stored row order,
// inverted for min-is-black and for a colour map whose 0 is the darker so that a set bit is black. All handles are made first, so each
// conversion runs after another file was described.
TEST_F(TiffExports, BilevelRowsEqualLibtiffsDecode) {
  KRT_REQUIRE_TESTDATA(dir, "tiff");
  std::string tiled = test::ScratchDir() + "/tiled1bit.tif";
  // Neither 40 nor 35 is a multiple of the tile size 16, so the tiles form a 3 x 3 grid whose
  // right and bottom ones reach past the image. This covers the clipping of partial tiles.
  test::WriteTiled1BitTiff(tiled, 40, 35, 16);
  struct Case {
    std::string path;
    int image;
  };
  // Image indexes start at 0, so 2 is the third page of the multi-page file.
  std::vector<Case> cases = {{Tiff("g4-multi.tiff"), 2}, {Tiff("hopper_g4.tif"), 0},
                             {Tiff("g4-fillorder-test.tif"), 0}, {Tiff("slim_g4.tif"), 0},
                             {Tiff("oddsize1bit.tif"), 0}, {tiled, 0}};
  // One file for each of the eight TIFF orientations. The rows are expected as stored, neither
  // turned nor mirrored.
  for (int i = 1; i <= 8; ++i)
    cases.push_back({Tiff("g4_orientation_" + std::to_string(i) + ".tif"), 0});
  std::vector<TiffHandle*> handles;
  for (const Case& c : cases) {
    handles.push_back(Newtiff(c.path.c_str()));
    ASSERT_NE(handles.back(), nullptr) << c.path;
    // A new handle already stands on the first page, so SetImage is called only for a later one.
    if (c.image) {
      EXPECT_EQ(SetImage(handles.back(), c.image), 0);
    }
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    TiffHandle* h = handles[i];
    // libtiff reads no scan lines of a tiled image: there the pattern written is the truth.
    StoredRows want = cases[i].path == tiled ? TiledRows(40, 35)
                                             : ReadStoredRows(cases[i].path, cases[i].image);
    ASSERT_EQ(GetWidth(h), want.width);
    ASSERT_EQ(GetHeight(h), want.height);
    // slim_g4's colour map makes 0 black, as min-is-black does.
    const bool inverted = want.photometric == PHOTOMETRIC_MINISBLACK || cases[i].path == Tiff("slim_g4.tif");
    // The order matters: inverting turns cleared padding bits into set ones, so the padding is
    // whitened last.
    for (std::string& row : want.rows) row = WhitePadding(inverted ? Invert(row) : row, want.width);
    size_t row_bytes = static_cast<size_t>(want.width + 7) / 8;
    std::string out = test::ScratchDir() + "/converted.cit";
    EXPECT_EQ(DecompressToFile(h, out.c_str()), 0);
    std::string file = test::ReadWholeFile(out);
    ASSERT_EQ(file.size(), 1024 + row_bytes * want.height);
    EXPECT_TRUE(SameRows(BilevelRows(file, want.width, want.height), want.rows));

    // The 16 extra bytes hold a known value and are compared after the conversion, which reveals a
    // write past the end of the block.
    std::vector<uint8_t> block(1024 + row_bytes * want.height + 16, 0xA5);
    EXPECT_EQ(DecompressToBufferEx(h, block.data(), nullptr), 0);
    std::string in_memory(block.begin(), block.end() - 16);
    EXPECT_EQ(in_memory.size(), file.size());
    // Finds the first differing byte, so that a failure names a position instead of printing two
    // whole files.
    size_t first = std::mismatch(in_memory.begin(), in_memory.end(), file.begin(), file.end()).first - in_memory.begin();
    EXPECT_EQ(first, in_memory.size()) << "the block differs from the file at byte " << first;
    EXPECT_EQ(std::string(block.end() - 16, block.end()), std::string(16, '\xA5'));
  }
  for (TiffHandle* h : handles) Deletetiff(h);
}

TEST_F(TiffExports, HeaderOfTheDefaultRaster) {
  KRT_REQUIRE_TESTDATA(path, "tiff/hopper_g4.tif");
  TiffHandle* h = Newtiff(path.c_str());
  std::string out = test::ScratchDir() + "/header.cit";
  ASSERT_EQ(DecompressToFile(h, out.c_str()), 0);
  std::string file = test::ReadWholeFile(out);
  ASSERT_GE(file.size(), 1024u);
  // Starts from all zeros and sets just the listed bytes, so the comparison also demands that the
  // rest of the header is zero.
  std::string expected(1024, '\0');
  // Bytes 2 and 3 hold 510, low byte first, which puts the rows at (510 + 2) * 2 = 1024. The
  // values at 184 and 188 equal the 128 x 128 size of this image.
  const std::pair<int, uint8_t> set[] = {{0, 0x08}, {1, 0x09}, {2, 0xFE}, {3, 0x01}, {4, 24},
                                         {184, 128}, {188, 128}, {192, 0x70}, {193, 0xFE},
                                         {194, 4}, {515, 3}};
  for (auto [at, value] : set) expected[static_cast<size_t>(at)] = static_cast<char>(value);
  EXPECT_EQ(file.substr(0, 1024), expected);
  Deletetiff(h);
}

// GDAL's checksum of the converted rows of min-is-white files, as gdalinfo reports it.
TEST_F(TiffExports, ChecksumsMatchGdal) {
  KRT_REQUIRE_TESTDATA(dir, "tiff");
  const std::pair<const char*, int> cases[] = {
      {"hopper_g4.tif", 10014}, {"g4-fillorder-test.tif", 1851}, {"g4_orientation_1.tif", 5762}};
  // A negative result for the first file is taken to mean that gdalinfo cannot be run. The fixed
  // table is checked in either case.
  bool gdal = test::GdalinfoChecksum(Tiff(cases[0].first)) >= 0;
  for (auto [name, checksum] : cases) {
    SCOPED_TRACE(name);
    TiffHandle* h = Newtiff(Tiff(name).c_str());
    std::vector<uint8_t> block(1024 + static_cast<size_t>((GetWidth(h) + 7) / 8) * GetHeight(h));
    DecompressToBufferEx(h, block.data(), nullptr);
    std::vector<std::string> rows =
        BilevelRows(std::string(block.begin(), block.end()), GetWidth(h), GetHeight(h));
    // Computed from our converted rows, while gdalinfo below reads the TIFF itself. Agreement of
    // the two shows that the conversion kept the pixels.
    EXPECT_EQ(test::GdalChecksum(rows, GetWidth(h)), checksum);
    if (gdal) {
      EXPECT_EQ(test::GdalinfoChecksum(Tiff(name)), checksum);
    }
    Deletetiff(h);
  }
  // Skips only at the end, when the comparison with the table has already run for each file.
  if (!gdal) GTEST_SKIP() << "gdalinfo is not installed: the checksums were checked against the table only";
}

TEST_F(TiffExports, CallersHeaderMovesTheRowStart) {
  KRT_REQUIRE_TESTDATA(path, "tiff/hopper_g4.tif");
  TiffHandle* h = Newtiff(path.c_str());
  uint8_t header[kBilevelHeaderBytes];
  // Filler that differs from byte to byte, so that a header copied with a shift or a gap would not
  // compare equal.
  for (int i = 0; i < kBilevelHeaderBytes; ++i) header[i] = static_cast<uint8_t>(i * 7);
  // 766 is stored low byte first, as 0xFE and 0x02. The rows then start at (766 + 2) * 2 = 1536
  // instead of 1024.
  header[2] = 766 & 0xFF;
  header[3] = 766 >> 8;
  std::string out = test::ScratchDir() + "/header766.cit";
  ASSERT_EQ(plain_names::DecompressToFileEx(h, out.c_str(), header), 0);
  std::string file = test::ReadWholeFile(out);
  // 128 pixels make 16 bytes a row, so the 128 rows take 2048 bytes after the 1536 of header and
  // gap.
  ASSERT_EQ(file.size(), 1536u + 16 * 128);
  EXPECT_EQ(file.substr(0, kBilevelHeaderBytes),
            std::string(reinterpret_cast<char*>(header), kBilevelHeaderBytes));
  // The space between the caller's header and the first row must be filled with zeros.
  EXPECT_EQ(file.substr(kBilevelHeaderBytes, 1536 - kBilevelHeaderBytes),
            std::string(1536 - kBilevelHeaderBytes, '\0'));
  StoredRows want = ReadStoredRows(path, 0);
  // Compared without Invert or WhitePadding: the image is min-is-white, and its width of 128
  // leaves no padding bits.
  EXPECT_EQ(file.substr(1536, 16), want.rows[0]);
  EXPECT_EQ(file.substr(1536 + 16 * 127), want.rows[127]);
  Deletetiff(h);
}

TEST_F(TiffExports, RgbaRasterEqualsLibtiffs) {
  KRT_REQUIRE_TESTDATA(path, "tiff/rgbsmall.tif");
  TiffHandle* h = Newtiff(path.c_str());
  ASSERT_EQ(GetWidth(h), 50);
  // The buffers start with different values, so they cannot compare equal if neither call writes
  // anything.
  std::vector<uint32_t> ours(50 * 50, 0), theirs(50 * 50, 1);
  EXPECT_EQ(DecompressToBuffer(h, ours.data()), 0);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  // libtiff fills this raster from the bottom row up, so equality also fixes the row order that
  // DecompressToBuffer must give.
  ASSERT_TRUE(TIFFReadRGBAImage(tif, 50, 50, theirs.data(), 0));
  TIFFClose(tif);
  EXPECT_EQ(ours, theirs);
  Deletetiff(h);
}

// Each handle keeps its own GeoTIFF record, whatever was opened after it.
TEST_F(TiffExports, GeoTiffRecordPerHandle) {
  KRT_REQUIRE_TESTDATA(dir, "tiff");
  // The three handles are opened before the first record is read, so a record shared between
  // handles would show the values of the last file.
  TiffHandle* byte = Newtiff(Tiff("byte.tif").c_str());
  TiffHandle* matrix = Newtiff(Tiff("geomatrix.tif").c_str());
  TiffHandle* plain = Newtiff(Tiff("byte_nogeoref.tif").c_str());
  uint8_t g[kGeoTiffInfoBytes];

  EXPECT_EQ(GetGeoTiff(byte, g), 1);
  EXPECT_EQ(U32At(g, 0), 1u);
  EXPECT_EQ(U32At(g, 4), 1u);
  EXPECT_EQ(U32At(g, 8), 0u);
  EXPECT_EQ(U32At(g, 12), 5u);
  // Six tie point values from byte 16 end at byte 64, where three scale values begin and run up to
  // byte 88.
  const double tie[6] = {0, 0, 0, 440720, 3751320, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(DoubleAt(g, 16 + 8 * i), tie[i]) << i;
  const double scale[3] = {60, 60, 0};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(DoubleAt(g, 64 + 8 * i), scale[i]) << i;
  EXPECT_EQ(U32At(g, 88), 0u);
  // The matrix part begins at byte 88 with a number that is 1 when a matrix is present, and its 16
  // values follow from byte 96. Without a matrix all 136 bytes are zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g) + 88, 136), std::string(136, '\0'));

  EXPECT_EQ(GetGeoTiff(matrix, g), 1);
  EXPECT_EQ(U32At(g, 12), 3u);
  EXPECT_EQ(U32At(g, 88), 1u);
  const double m[16] = {1.5, -5, 0, 1841000, -5, -1.5, 0, 1144000, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(DoubleAt(g, 96 + 8 * i), m[i]) << i;

  // Filled with a value other than zero first, to prove that the call itself clears the record
  // when the file has no georeference.
  std::memset(g, 0xCC, sizeof g);
  EXPECT_EQ(GetGeoTiff(plain, g), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g), sizeof g), std::string(sizeof g, '\0'));
  // A caller may pass null for the record and still learn from the result whether there is one.
  EXPECT_EQ(GetGeoTiff(plain, nullptr), 0);
  Deletetiff(byte);
  Deletetiff(matrix);
  Deletetiff(plain);
}

// A checkerboard of 10-pixel squares crossed by the line x = 2y, packed into 200 / 8 = 25 bytes.
// At y = 5 the line sets x = 10, in an otherwise blank square, which is bit 0x20 of byte 1.
std::string PatternRow(int y) {
  std::string row(25, '\0');
  for (int x = 0; x < 200; ++x)
    if ((x / 10 + y / 10) % 2 == 0 || x == 2 * y) row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
  return row;
}

// Writes the pattern through the whole writer sequence and returns the first result other than 0,
// from Create or from Close. The handle is deleted in either case.
int WriteG4(const std::string& path) {
  TiffHandle* h = NewtiffWH(path.c_str(), 200, 100);
  int result = Create(h);
  for (int y = 0; y < 100 && result == 0; ++y) {
    std::string row = PatternRow(y);
    // WriteScanLine answers with the number of rows taken so far. This is expected in the runs
    // with failing writes too, so there the failure has to come out of Create or Close.
    EXPECT_EQ(WriteScanLine(h, reinterpret_cast<const uint8_t*>(row.data())), y + 1);
  }
  if (result == 0) result = Close(h);
  Deletetiff(h);
  return result;
}

TEST_F(TiffExports, WriterMakesAGroup4TiffLibtiffReads) {
  std::string path = test::ScratchDir() + "/written.tif";
  ASSERT_EQ(WriteG4(path), 0);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint32_t width = 0, length = 0;
  // The photometric value starts at 9 because the expected value is 0; starting at 0 would hide a
  // missing tag.
  uint16_t compression = 0, photometric = 9, fill = 0, unit = 0;
  float xres = 0;
  char* software = nullptr;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_FILLORDER, &fill);
  TIFFGetField(tif, TIFFTAG_SOFTWARE, &software);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
  TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  EXPECT_EQ(width, 200u);
  EXPECT_EQ(length, 100u);
  // In TIFF's own numbering these are Group 4 compression, 0 for min-is-white, fill order 2 for
  // the lowest bit first, and below them resolution unit 1 for no unit.
  EXPECT_EQ(compression, 4);
  EXPECT_EQ(photometric, 0);
  EXPECT_EQ(fill, 2);
  // The text belongs to the open TIFF, so it has to be compared before TIFFClose.
  EXPECT_STREQ(software, "KrtCustom");
  EXPECT_EQ(xres, 200.0f);
  EXPECT_EQ(unit, 1);
  EXPECT_EQ(TIFFNumberOfStrips(tif), 1u);
  TIFFClose(tif);
  StoredRows rows = ReadStoredRows(path, 0);
  ASSERT_EQ(rows.rows.size(), 100u);
  for (int y = 0; y < 100; ++y) ASSERT_EQ(rows.rows[y], PatternRow(y)) << y;
}

// A write that fails at any point leaves nothing under the name and the old file whole.
TEST_F(TiffExports, FailedWritesLeaveTheOldFileWhole) {
  std::string path = test::ScratchDir() + "/rewritten.tif";
  test::WriteScratchFile("rewritten.tif", "old contents");
  int failures = 0;
  // Fails the first write, then the second, and so on. Once n is greater than the number of writes
  // made, the file is written whole and the loop ends; 1000 is only a stop for a writer that never
  // succeeds.
  for (int n = 1; n < 1000; ++n) {
    platform::FailNthCall(platform::FaultKind::kWrite, n);
    int result = WriteG4(path);
    platform::ClearInjectedFaults();
    if (result == 0) break;
    ++failures;
    EXPECT_EQ(result, 1);
    ASSERT_EQ(test::ReadWholeFile(path), "old contents") << "write " << n;
  }
  // Guards against a loop that passes without testing anything, as it would if the injected fault
  // never reached the writer.
  EXPECT_GT(failures, 0);
  // The successful last round must have replaced the old contents with a readable image.
  EXPECT_EQ(ReadStoredRows(path, 0).rows.size(), 100u);

  TiffHandle* h = NewtiffWH((test::ScratchDir() + "/no/such/dir.tif").c_str(), 8, 8);
  EXPECT_EQ(Create(h), 1);
  Deletetiff(h);
  // The name comes to 304 characters, more than the 255 bytes that common Linux file systems
  // allow, so the failure is already due in Create.
  h = NewtiffWH((test::ScratchDir() + "/" + std::string(300, 'n') + ".tif").c_str(), 8, 8);
  EXPECT_EQ(Create(h), 1);
  Deletetiff(h);
}

TEST_F(TiffExports, ConversionNeverFollowsAPlantedLink) {
  KRT_REQUIRE_TESTDATA(path, "tiff/hopper_g4.tif");
  std::string victim = test::WriteScratchFile("victim.txt", "keep me");
  std::string out = test::ScratchDir() + "/planted.cit";
  ::unlink(out.c_str());
  // Needs the name to be free, which is why a file left from an earlier run is removed just
  // before.
  ASSERT_EQ(::symlink(victim.c_str(), out.c_str()), 0);
  TiffHandle* h = Newtiff(path.c_str());
  EXPECT_EQ(DecompressToFile(h, out.c_str()), 0);
  EXPECT_EQ(test::ReadWholeFile(victim), "keep me");
  struct stat st;
  // lstat looks at the name itself where stat would follow a link. A regular file here means that
  // the link was replaced and its target left alone.
  ASSERT_EQ(::lstat(out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 1024 + 16 * 128);

  EXPECT_EQ(DecompressToFile(h, (test::ScratchDir() + "/no/such/dir.cit").c_str()), 1);
  Deletetiff(h);
}

// Broken files give their libtiff error in a box and convert without reading or writing
// outside the data; foreign and missing files give no handle.
TEST_F(TiffExports, BrokenAndForeignFiles) {
  KRT_REQUIRE_TESTDATA(dir, "tiff");
  for (const char* name : {"byte_truncated.tif", "tiled_bad_offset.tif", "1bit_2bands.tif",
                           "empty1bit.tif"}) {
    SCOPED_TRACE(name);
    TiffHandle* h = Newtiff(Tiff(name).c_str());
    // Some of these files may be too damaged for a handle, which is accepted; the conversion is
    // tried only where there is one.
    if (!h) continue;
    int64_t w = GetWidth(h), rows = GetHeight(h);
    // One block serves both conversions: header and bilevel rows for the first, four bytes a pixel
    // for the second, and 16 to spare. The sizes are 64-bit so that the products cannot overflow
    // an int.
    std::vector<uint8_t> block(static_cast<size_t>(1024 + (w + 7) / 8 * rows + 4 * w * rows + 16));
    DecompressToBufferEx(h, block.data(), nullptr);
    DecompressToBuffer(h, reinterpret_cast<uint32_t*>(block.data()));
    EXPECT_EQ(DecompressToFile(h, (test::ScratchDir() + "/broken.cit").c_str()), 0);
    Deletetiff(h);
  }
  // A bilevel page whose compressed data turn to garbage, and tiles whose offsets point past
  // the file: both convert whole; the tiles that cannot be read stay white.
  std::string hopper = test::ReadWholeFile(Tiff("hopper_g4.tif"));
  // Overwrites bytes in place and keeps the length of the file, so the positions stored in it do
  // not shift.
  std::fill(hopper.begin() + 600, hopper.begin() + 1900, '\xFF');
  std::string tiled = test::ScratchDir() + "/tiled_whole.tif";
  test::WriteTiled1BitTiff(tiled, 40, 35, 16);
  std::string tiles = test::ReadWholeFile(tiled);
  // With three tiles across, tile 3 starts the second row of tiles. Image rows 0 to 15 can still
  // be read, while the tiles below them cannot.
  ASSERT_TRUE(PointTilesPastTheEnd(tiles, 3));
  for (const std::string& cut : {test::WriteScratchFile("hopper_garbled.tif", hopper),
                                 test::WriteScratchFile("tiled_bad.tif", tiles)}) {
    SCOPED_TRACE(cut);
    TiffHandle* h = Newtiff(cut.c_str());
    ASSERT_NE(h, nullptr);
    int64_t size = 1024 + (GetWidth(h) + 7) / 8 * GetHeight(h);
    std::vector<uint8_t> block(static_cast<size_t>(size) + 16, 0xA5);
    DecompressToBufferEx(h, block.data(), nullptr);
    EXPECT_EQ(std::string(block.end() - 16, block.end()), std::string(16, '\xA5'));
    size_t last_row = static_cast<size_t>((GetWidth(h) + 7) / 8);
    // Only the tiled file has a known last row: its tiles are unreadable, so it must be white.
    // What the garbled Group 4 data decode to is not fixed.
    if (cut.find("tiled") != std::string::npos) {
      EXPECT_EQ(std::string(block.end() - 16 - last_row, block.end() - 16), std::string(last_row, '\0'));
    }
    // Some ink must survive in both files, so giving back an empty page for a damaged one would
    // fail here.
    EXPECT_NE(std::string(block.begin() + 1024, block.end() - 16), std::string(static_cast<size_t>(size - 1024), '\0'));
    std::string out = test::ScratchDir() + "/cut.cit";
    EXPECT_EQ(DecompressToFile(h, out.c_str()), 0);
    std::string file = test::ReadWholeFile(out);
    EXPECT_TRUE(file == std::string(block.begin(), block.end() - 16)) << "file and block differ";
    Deletetiff(h);
  }
  // Drops the calls recorded for the broken files above, so that the first box found below comes
  // from opening the JPEG.
  host_.Clear();
  KRT_REQUIRE_TESTDATA(jpeg, "jpeg/albania.jpg");
  EXPECT_EQ(Newtiff(jpeg.c_str()), nullptr);
  std::vector<std::string> boxes;
  for (const test::HostCall& call : host_.calls())
    if (call.op == "box") boxes.push_back(call.caption);
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes[0].find(" Error"), std::string::npos) << boxes[0];
  EXPECT_EQ(Newtiff((test::ScratchDir() + "/missing.tif").c_str()), nullptr);
  EXPECT_EQ(Newtiff(nullptr), nullptr);
}

// A read that fails at any point of describing or converting gives less, never a fault; once
// the failing read lies past the last one, the result is the whole page.
std::vector<uint8_t> ConvertPage(const std::string& path, int image) {
  // The handle is passed on unchecked, so the runs with failing reads also cover what the other
  // exports do with whatever Newtiff gave back. If the size reads as 0, the block is just the 1024
  // header bytes.
  TiffHandle* h = Newtiff(path.c_str());
  SetImage(h, image);
  std::vector<uint8_t> block(static_cast<size_t>(1024 + (GetWidth(h) + 7) / 8 * int64_t{GetHeight(h)}));
  DecompressToBufferEx(h, block.data(), nullptr);
  Deletetiff(h);
  return block;
}

TEST_F(TiffExports, FailedReadsAtEveryPoint) {
  KRT_REQUIRE_TESTDATA(path, "tiff/g4-multi.tiff");
  std::vector<uint8_t> whole = ConvertPage(path, 1);
  ASSERT_GT(whole.size(), 1024u);
  int differing = 0;
  std::vector<uint8_t> last;
  // The range must reach beyond the last read of a full conversion, since the final round is
  // expected to give the whole page. A change that needs more than 150 reads calls for a higher
  // limit.
  for (int n = 1; n <= 150; ++n) {
    platform::FailNthCall(platform::FaultKind::kRead, n);
    last = ConvertPage(path, 1);
    platform::ClearInjectedFaults();
    differing += last != whole;
  }
  // Shows that at least one injected failure really changed the result.
  EXPECT_GT(differing, 0);
  EXPECT_TRUE(last == whole);
}

TEST_F(TiffExports, StaleAndForeignHandlesAreRefused) {
  KRT_REQUIRE_TESTDATA(path, "tiff/hopper_g4.tif");
  TiffHandle* h = Newtiff(path.c_str());
  EXPECT_EQ(GetWidth(h), 128);
  Deletetiff(h);
  // A deleted handle is answered with 0 like an empty image, not treated as live.
  EXPECT_EQ(GetWidth(h), 0);
  // The result is 0 even though nothing is converted, so the absence of the file is the real check
  // here.
  EXPECT_EQ(DecompressToFile(h, (test::ScratchDir() + "/stale.cit").c_str()), 0);
  EXPECT_FALSE(platform::FileExists(test::ScratchDir() + "/stale.cit"));
  Deletetiff(h);
  Deletetiff(nullptr);
  // This address never came from Newtiff, and an int is too small to stand in for a handle, so it
  // has to be refused without reading handle fields through it.
  int local = 0;
  EXPECT_EQ(GetHeight(reinterpret_cast<TiffHandle*>(&local)), 0);
}

}  // namespace
}  // namespace krt
