/*
 * Checks the TIFF and JPEG adapters from opening through decoding to cleanup, along with the file
 * probe that reports image sizes. Each test gets its source as a path, a package entry or bytes in
 * memory, decodes it, and compares sizes, pixels and palettes with known values or a second
 * decode. Files are the state the adapters share: temporary copies and caches in the work
 * directory, which normally go when their adapter does. Inner scopes therefore matter, since the
 * checks after them look at what the destructors left on disk.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_adapters.h"
#include "engine/core/directories.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "platform/system/files.h"
#include "tests/attachments/raster_fixtures.h"
#include "tests/support/package_writer.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// Lists full paths in directory order, unsorted. Passing an error code makes a work directory that
// cannot be opened give an empty list instead of an exception.
std::vector<std::string> WorkFiles(const std::string& prefix, const std::string& suffix) {
  std::vector<std::string> out;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(GetWorkDirectory(), error)) {
    std::string name = e.path().filename().string();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The size check comes before the subtraction, which would otherwise wrap for a name shorter
    // than the suffix. An empty suffix accepts every name with the prefix.
    if (name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(e.path().string());
  }
  return out;
}

class RasterAdapters : public test::RasterTest {
 protected:
  // Instance 1 with a package of a master and the file under the entry name.
  void LoadPackage(const std::string& entry, const std::string& path) {
    test::PackageWriter package;
    package.Add(kKindDgn2d, "MASTER.DGN", "c:\\plans\\master.dgn", std::string(2048, '\0'))
        .AddFile(kEntryReference, entry, path);
    // The store below and the adapters in the tests name instance 1 outright, so any other number
    // would part them from the package. A failed assertion here leaves only this helper, not the
    // calling test.
    ASSERT_EQ(AllocateInstance(), 1);
    auto* store = new StreamStore(1);
    ASSERT_EQ(store->LoadPackageFile(package.WriteTo("rasters.qui").c_str()), 0);
    // The tests hand the adapters just an instance number and an entry name; this pointer is what
    // ties that number to the loaded package.
    GetInstanceRecord(1)->Streams = store;
  }
};

// A package entry is read through a private "krt" copy that goes with the adapter; a name the
// store does not hold is read in place.
TEST_F(RasterAdapters, TiffPackageEntryThroughATemporaryCopy) {
  KRT_REQUIRE_TESTDATA(hopper, "tiff/hopper_g4.tif");
  LoadPackage("HOPPER.TIF", hopper);
  // Taken before the adapter exists, so copies already lying in the work directory do not count
  // against it.
  std::vector<std::string> before = WorkFiles(kTiffCopyPrefix, "");
  {
    TiffAdapter adapter(1, "HOPPER.TIF");
    ASSERT_TRUE(adapter.HasHandle());
    const std::string& copy = adapter.TemporaryFileName();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.rfind(GetWorkDirectory() + kTiffCopyPrefix, 0), 0u) << copy;
    EXPECT_EQ(test::ReadWholeFile(copy), test::ReadWholeFile(hopper));
    struct stat st;
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(adapter.GetWidth(), 128);
    EXPECT_EQ(adapter.GetHeight(), 128);
    EXPECT_EQ(adapter.GetNumImages(), 1);
    // The rows start at offset 1024. At one bit per pixel, 128 pixels take 16 bytes, so 128 rows
    // need 16 * 128 = 2048 bytes more.
    std::vector<uint8_t> block(1024 + 16 * 128);
    EXPECT_EQ(adapter.DecompressToBufferEx(block.data(), nullptr), 0);
    // Bytes 1024 to 1039 are the first row of the block and must equal row 0 as stored in the
    // file.
    EXPECT_EQ(std::string(block.begin() + 1024, block.begin() + 1040),
              test::ReadStoredRows(hopper, 0).rows[0]);
  }
  EXPECT_EQ(WorkFiles(kTiffCopyPrefix, ""), before) << "the copy outlived its adapter";

  // Instance 1 still has its package, but the full path is no entry name in it, so no copy is
  // made.
  TiffAdapter in_place(1, hopper.c_str());
  EXPECT_TRUE(in_place.TemporaryFileName().empty());
  EXPECT_EQ(in_place.GetWidth(), 128);

  std::string bytes = test::ReadWholeFile(hopper);
  // Bytes in memory also go through a temporary file, which is why this form has a name where the
  // in-place one has none.
  TiffAdapter from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  EXPECT_FALSE(from_bytes.TemporaryFileName().empty());
  EXPECT_EQ(from_bytes.GetHeight(), 128);
}

TEST_F(RasterAdapters, AdapterWithoutHandleGivesMinusOne) {
  std::string junk = test::WriteScratchFile("junk.tif", "II*\0 not a tiff at all");
  // Three ways to end up without a handle: a path that does not exist, a file that is not a TIFF,
  // and a null buffer of length zero.
  TiffAdapter missing(0, (test::ScratchDir() + "/missing.tif").c_str());
  TiffAdapter foreign(0, junk.c_str());
  TiffAdapter empty(nullptr, 0);
  for (TiffAdapter* a : {&missing, &foreign, &empty}) {
    EXPECT_FALSE(a->HasHandle());
    uint8_t buffer[kGeoTiffInfoBytes * 4] = {};
    EXPECT_EQ(a->GetWidth(), -1);
    EXPECT_EQ(a->GetHeight(), -1);
    EXPECT_EQ(a->GetNumImages(), -1);
    EXPECT_EQ(a->GetBitsPerSample(), -1);
    EXPECT_EQ(a->GetPhotoMetric(), -1);
    EXPECT_EQ(a->GetOrientation(), -1);
    EXPECT_EQ(a->SetImage(0), -1);
    EXPECT_EQ(a->GetGeoTiff(buffer), -1);
    EXPECT_EQ(a->GetPalette(buffer), -1);
    EXPECT_EQ(a->DecompressToFile((test::ScratchDir() + "/none.cit").c_str()), -1);
    EXPECT_EQ(a->DecompressToFileEx((test::ScratchDir() + "/none.cit").c_str(), buffer), -1);
    EXPECT_EQ(a->DecompressToBuffer(reinterpret_cast<uint32_t*>(buffer)), -1);
    EXPECT_EQ(a->DecompressToBufferEx(buffer, nullptr), -1);
    // The writing calls answer with the same -1, though these adapters were made for reading.
    EXPECT_EQ(a->Create(), -1);
    EXPECT_EQ(a->WriteScanLine(buffer), -1);
    EXPECT_EQ(a->Close(), -1);
  }
  // A refused conversion must not leave even an empty target behind.
  EXPECT_FALSE(platform::FileExists(test::ScratchDir() + "/none.cit"));
}

TEST_F(RasterAdapters, TiffWriterForm) {
  std::string path = test::ScratchDir() + "/adapter.tif";
  {
    // Sixteen pixels at one bit each make the two-byte rows written below.
    TiffAdapter writer(path.c_str(), 16, 4);
    ASSERT_EQ(writer.Create(), 0);
    const uint8_t row[2] = {0xF0, 0x0F};
    // Success is the number of rows written so far, 1 to 4 here, and not zero as with Create and
    // Close.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(writer.WriteScanLine(row), i + 1);
    EXPECT_EQ(writer.Close(), 0);
    EXPECT_TRUE(writer.TemporaryFileName().empty());
  }
  test::StoredRows rows = test::ReadStoredRows(path, 0);
  ASSERT_EQ(rows.height, 4);
  EXPECT_EQ(rows.rows[3], std::string("\xF0\x0F", 2));
  // A writer destroyed before Close leaves no file behind.
  std::string abandoned = test::ScratchDir() + "/abandoned.tif";
  {
    TiffAdapter writer(abandoned.c_str(), 16, 4);
    ASSERT_EQ(writer.Create(), 0);
  }
  EXPECT_FALSE(platform::FileExists(abandoned));
  // Besides the target itself, no working file with ".krt" in its name may remain in the scratch
  // directory.
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(test::ScratchDir(), error))
    EXPECT_EQ(e.path().filename().string().find(".krt"), std::string::npos) << e.path();
}

// The default cache lies in the private work directory under a name that carries the source's
// identity, so two files of one base name get two caches; a cache is reused only when it has
// this image's size.
TEST_F(RasterAdapters, JpegCacheFiles) {
  KRT_REQUIRE_TESTDATA(albania, "jpeg/albania.jpg");
  KRT_REQUIRE_TESTDATA(small, "jpeg/rgbsmall_rgb.jpg");
  std::filesystem::create_directories(test::ScratchDir() + "/one");
  std::filesystem::create_directories(test::ScratchDir() + "/two");
  std::string first = test::ScratchDir() + "/one/photo.jpg";
  std::string second = test::ScratchDir() + "/two/photo.jpg";
  std::filesystem::copy_file(albania, first, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(small, second, std::filesystem::copy_options::overwrite_existing);

  std::string cache;
  {
    // This adapter has to stay alive while the next one opens the same source: its cache is
    // deleted with it, and there would be nothing to reuse.
    JpegAdapter a(0, first.c_str());
    ASSERT_EQ(a.GetWidth(), 361);
    EXPECT_EQ(a.DecodeToDefaultCache(), 0);
    EXPECT_EQ(a.State(), kJpegDecodedToCacheFile);
    // Kept as a string of its own because the name is needed after the adapter is gone.
    cache = a.CacheFileName();
    EXPECT_EQ(cache.rfind(GetWorkDirectory() + "photo", 0), 0u) << cache;
    // One byte per pixel and then the palette: 361 * 260 = 93860, plus 768 gives 94628 bytes.
    EXPECT_EQ(platform::FileSizeOfPath(cache), 361 * 260 + 768);
    EXPECT_FALSE(a.PaletteFromCache());

    JpegAdapter again(0, first.c_str());
    EXPECT_EQ(again.DecodeToDefaultCache(), 0);
    EXPECT_STREQ(again.CacheFileName(), cache.c_str());
    EXPECT_TRUE(again.PaletteFromCache());
    uint8_t p1[kJpegPaletteBytes], p2[kJpegPaletteBytes];
    a.GetPalette(p1);
    again.GetPalette(p2);
    EXPECT_EQ(std::memcmp(p1, p2, sizeof p1), 0);

    // Same base name but another directory and image, so it must neither share the first cache nor
    // take its palette from it.
    JpegAdapter other(0, second.c_str());
    EXPECT_EQ(other.DecodeToDefaultCache(), 0);
    EXPECT_STRNE(other.CacheFileName(), cache.c_str());
    EXPECT_FALSE(other.PaletteFromCache());
    EXPECT_EQ(platform::FileSizeOfPath(other.CacheFileName()), 50 * 50 + 768);
  }
  EXPECT_FALSE(platform::FileExists(cache)) << "a cache not kept outlived its adapter";

  // A caller's cache survives with the keep flag; one of the wrong size is decoded anew.
  std::string kept = test::WriteScratchFile("kept.jug", "not a decode of this image");
  {
    // The text in the file is far shorter than the 94628 bytes this image needs, so it is
    // overwritten by a fresh decode.
    JpegAdapter a(0, albania.c_str());
    EXPECT_EQ(a.DecodeToCacheFile(kept.c_str(), true), 0);
    EXPECT_FALSE(a.PaletteFromCache());
  }
  EXPECT_EQ(platform::FileSizeOfPath(kept), 361 * 260 + 768);
  {
    // Now the size fits and the file is reused. Without the keep flag it is deleted at the end of
    // the scope, although an earlier adapter wrote it.
    JpegAdapter a(0, albania.c_str());
    EXPECT_EQ(a.DecodeToCacheFile(kept.c_str(), false), 0);
    EXPECT_TRUE(a.PaletteFromCache());
  }
  EXPECT_FALSE(platform::FileExists(kept));
}

TEST_F(RasterAdapters, JpegFromMemoryAndDecodedImage) {
  KRT_REQUIRE_TESTDATA(albania, "jpeg/albania.jpg");
  std::string bytes = test::ReadWholeFile(albania);
  JpegAdapter memory(0, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  JpegAdapter file(0, albania.c_str());
  ASSERT_EQ(memory.GetWidth(), 361);
  // There is no buffer until DecodeToMemory has succeeded.
  EXPECT_EQ(memory.GetDecodedBuffer(), nullptr);
  EXPECT_EQ(memory.DecodeToMemory(), 0);
  EXPECT_EQ(memory.State(), kJpegDecodedToMemory);
  ASSERT_EQ(file.DecodeToMemory(), 0);
  EXPECT_EQ(std::memcmp(memory.GetDecodedBuffer(), file.GetDecodedBuffer(), 361 * 260), 0);
  EXPECT_EQ(memory.SetMemoryLimit(kDefaultJpegMemoryLimit), 0);

  // The in-memory form's cache is named by its bytes.
  EXPECT_EQ(memory.DecodeToDefaultCache(), 0);
  EXPECT_EQ(std::string(memory.CacheFileName()).rfind(GetWorkDirectory(), 0), 0u);
  EXPECT_EQ(platform::FileSizeOfPath(memory.CacheFileName()), 361 * 260 + 768);

  JpegAdapter unreadable(0, (test::ScratchDir() + "/missing.jpg").c_str());
  // An unreadable JPEG reports a size of 0, unlike the TIFF adapter's -1. The decodes differ too:
  // -1 to memory, 1 to the default cache.
  EXPECT_EQ(unreadable.GetWidth(), 0);
  EXPECT_EQ(unreadable.GetHeight(), 0);
  EXPECT_EQ(unreadable.DecodeToMemory(), -1);
  EXPECT_EQ(unreadable.DecodeToDefaultCache(), 1);
  EXPECT_FALSE(platform::FileExists(unreadable.CacheFileName()));
}

// A JPEG package entry is decoded from the owner's store by its name.
TEST_F(RasterAdapters, JpegPackageEntryThroughTheOwnersStore) {
  KRT_REQUIRE_TESTDATA(albania, "jpeg/albania.jpg");
  LoadPackage("PHOTO.JPG", albania);
  JpegAdapter adapter(1, "PHOTO.JPG");
  EXPECT_EQ(adapter.GetWidth(), 361);
  EXPECT_EQ(adapter.GetHeight(), 260);
  EXPECT_EQ(adapter.DecodeToMemory(), 0);
}

// The probe takes JPEG and TIFF sizes from the adapters; a ".tif" libtiff cannot read is no TIFF.
TEST_F(RasterAdapters, ProbeAsksTheAdapters) {
  KRT_REQUIRE_TESTDATA(byte, "tiff/byte.tif");
  KRT_REQUIRE_TESTDATA(albania, "jpeg/albania.jpg");
  FileTypeInfo info;
  EXPECT_EQ(ProbeFileType(0, byte.c_str(), &info), kKindTiff);
  EXPECT_EQ(info.width, 20);
  EXPECT_EQ(info.height, 20);
  EXPECT_EQ(info.bits_per_sample, 8);
  EXPECT_EQ(info.image_count, 1);
  EXPECT_EQ(info.geotiff_flag, 1);
  double tie_x = 0;
  // The value sits at byte 40 of a plain byte array, so it is copied out rather than read through
  // a double pointer, which could be misaligned.
  std::memcpy(&tie_x, info.geotiff.bytes + 16 + 24, sizeof tie_x);
  EXPECT_EQ(tie_x, 440720.0);

  // Reset before each probe, so that values from the last file cannot satisfy the checks for the
  // next.
  info = FileTypeInfo{};
  EXPECT_EQ(ProbeFileType(0, albania.c_str(), &info), kKindJpeg);
  EXPECT_EQ(info.width, 361);
  EXPECT_EQ(info.height, 260);

  std::string junk = test::WriteScratchFile("junk.tif", "II*\0" + std::string(200, 'x'));
  info = FileTypeInfo{};
  // A refused file shows both in the return value and in the kind left in the record.
  EXPECT_EQ(ProbeFileType(0, junk.c_str(), &info), 0);
  EXPECT_EQ(info.kind, 0);

  std::string tiff = test::ReadWholeFile(test::TestDataFile("tiff/g4-multi.tiff"));
  info = FileTypeInfo{};
  EXPECT_EQ(ProbeFileBuffer(0, reinterpret_cast<const uint8_t*>(tiff.data()), &info,
                            static_cast<int32_t>(tiff.size())),
            kKindTiff);
  EXPECT_EQ(info.image_count, 3);
  EXPECT_GT(info.width, 0);
  std::string jpeg = test::ReadWholeFile(albania);
  info = FileTypeInfo{};
  EXPECT_EQ(ProbeFileBuffer(0, reinterpret_cast<const uint8_t*>(jpeg.data()), &info,
                            static_cast<int32_t>(jpeg.size())),
            kKindJpeg);
  EXPECT_EQ(info.width, 361);
  // Probing a buffer must clean up after itself as well: no ".tif" copy may be left once the calls
  // return.
  EXPECT_EQ(WorkFiles(kTiffCopyPrefix, ".tif"), std::vector<std::string>{});
}

}  // namespace
}  // namespace krt
