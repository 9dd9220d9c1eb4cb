/*
 * Drives a RasterFileIterator over the rasters of slot_ and checks its return codes, the
 * attachment it selects and the words on disk. Tests that need a raster attach it before they
 * build the iterator. The element is then read at end_word_ in a fresh DiskWords(), so a change
 * must have reached the file to be seen. The detach test runs once with writing off and once with
 * it on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_file_iterator.h"
#include "engine/core/instance_table.h"
#include "engine/geometry/field_codecs.h"
#include "tests/attachments/raster_attach_support.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

class RasterIterator : public test::RasterAttachTest {
 protected:
  // A master with one 600 x 400 JPEG attached and recorded in it.
  void AttachRecorded() {
    jpg_ = test::WriteJpeg("wide.jpg", 600, 400);
    InstanceRecord* r = OpenMaster();
    // Raised before the attach, so that the raster's element is written to the master and the
    // tests can look for it there.
    r->AttachmentWriteEnabled = 1;
    ASSERT_EQ(AttachRasterFromString(slot_, ("FILE=" + jpg_).c_str(), 1, nullptr, 0), 0);
  }
  std::string jpg_;
};

TEST_F(RasterIterator, WithoutRastersNothingIsSelected) {
  OpenMaster();
  RasterFileIterator it(slot_);
  EXPECT_EQ(it.GetCount(), 0);
  EXPECT_EQ(it.Select(0), -1);
  char name[kMaxPath] = "x";
  EXPECT_EQ(it.GetFileName(name), 0);
  EXPECT_EQ(std::string(name), "");
  // The name buffer is real, so GetReasonText must fail for want of a selection and not with
  // kRasterNoBuffer. RewriteElement must give the same answer in spite of its null pointers.
  const int results[] = {it.GetOnOff(),      it.SetOnOff(0),        it.GetInvert(),
                         it.SetInvert(1),    it.GetTransparent(),   it.SetTransparent(1),
                         it.GetForeground(), it.SetForeground(3),   it.GetBackground(),
                         it.SetBackground(3), it.GetReasonText(name),
                         it.RewriteElement(nullptr, 1, 1, nullptr, nullptr, nullptr)};
  for (int rc : results) EXPECT_EQ(rc, kRasterNoSelection);
  EXPECT_EQ(it.Release(nullptr), -1);
  // Detach and SetOrigin take an index of their own, so they report a bad index where the calls
  // above report no selection.
  EXPECT_EQ(it.Detach(0, 1), kRasterBadIndex);
  const double p[3] = {};
  EXPECT_EQ(it.SetOrigin(0, p), kRasterBadIndex);
}

TEST_F(RasterIterator, FlagsColoursAndNames) {
  AttachRecorded();
  RasterFileIterator it(slot_);
  ASSERT_EQ(it.GetCount(), 1);
  ASSERT_EQ(it.Select(0), 0);
  EXPECT_EQ(it.GetOnOff(), 1);
  EXPECT_EQ(it.SetOnOff(0), 0);
  EXPECT_EQ(it.GetOnOff(), 0);
  // Any non-zero flag reads back as 1.
  EXPECT_EQ(it.SetTransparent(7), 0);
  EXPECT_EQ(it.GetTransparent(), 1);
  for (int bad : {0, 256}) {
    EXPECT_EQ(it.SetForeground(bad), kRasterBadColour);
    EXPECT_EQ(it.SetBackground(bad), kRasterBadColour);
  }
  // Still the starting colours, so the refused values changed nothing. The foreground starts at 0,
  // a value that SetForeground itself refuses.
  EXPECT_EQ(it.GetForeground(), 0);
  EXPECT_EQ(it.GetBackground(), 255);
  EXPECT_EQ(it.SetForeground(12), 0);
  EXPECT_EQ(it.GetForeground(), 12);
  EXPECT_EQ(it.GetReasonText(nullptr), kRasterNoBuffer);

  EXPECT_EQ(it.FindByName("WIDE.JPG"), 0) << "a bare name matches the stored full path";
  EXPECT_EQ(it.FindByName(jpg_.c_str()), 0);
  // A name with a directory must match in the directory too; only a bare name is compared with the
  // last part alone.
  EXPECT_EQ(it.FindByName("other/wide.jpg"), -1);
  EXPECT_EQ(it.FindByName("narrow.jpg"), -1);

  // The element keeps 64 characters: a longer name is refused, never cut; one of 64 is kept whole.
  const std::string long_name = test::ScratchDir() + "/" + std::string(90, 'n') + ".jpg";
  // Selected again, so that the renames work on raster 0 whatever the failed searches did to the
  // selection.
  ASSERT_EQ(it.Select(0), 0);
  std::vector<uint16_t> before = DiskWords();
  EXPECT_EQ(it.Rename(long_name.c_str(), "LOGICAL", "about it"), kRasterWriteDisabled);
  EXPECT_EQ(std::string(it.SelectedRaster()->FileName), jpg_);
  EXPECT_EQ(DiskWords(), before);
  const std::string name64 = std::string(60, 'n') + ".jpg";
  EXPECT_EQ(it.Rename(name64.c_str(), "LOGICAL", "about it"), 0);
  EXPECT_EQ(std::string(it.SelectedRaster()->FileName), name64);
  std::vector<uint16_t> w = DiskWords();
  // The name starts at byte 42 of the element. 60 letters and ".jpg" fill all 64 characters, and
  // the byte after them must be zero.
  std::string stored(reinterpret_cast<const char*>(w.data() + end_word_) + 42, 66);
  EXPECT_EQ(stored.substr(0, 64), name64);
  EXPECT_EQ(stored[64], '\0');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.data() + end_word_) + 154), "LOGICAL");
}

TEST_F(RasterIterator, OriginAndSizeFollowTheAspectAndRewriteTheElement) {
  AttachRecorded();
  RasterFileIterator it(slot_);
  const double p[3] = {100.7, 50.2, 0};
  EXPECT_EQ(it.SetOriginAndSize(1, p, 300, 0), kRasterBadIndex);
  // A height of 0 is worked out from the 600 x 400 pixels: 300 * 400 / 600 = 200, which makes both
  // scales 0.5. The raster becomes the selected one without a call to Select.
  ASSERT_EQ(it.SetOriginAndSize(0, p, 300, 0), 0);
  RasterAttachment* a = it.SelectedRaster();
  EXPECT_EQ(a->Origin[0], 100);
  EXPECT_EQ(a->Origin[1], 50);
  EXPECT_EQ(a->PixelScale[0], 0.5);
  EXPECT_EQ(a->PixelScale[1], 0.5);
  std::vector<uint16_t> w = DiskWords();
  const uint16_t* e = w.data() + end_word_;
  // The element keeps the full 100.7, while the attachment's Origin holds the whole number 100. A
  // double takes four words, so x at 57 puts z at 65.
  EXPECT_EQ(GetElementDouble(e, 57), 100.7);
  EXPECT_EQ(GetElementDouble(e, 69), 300.0);
  EXPECT_EQ(GetElementDouble(e, 73), 200.0);

  const double q[3] = {1, 2, 3};
  EXPECT_EQ(it.SetOrigin(0, q), 0);
  w = DiskWords();
  EXPECT_EQ(GetElementDouble(w.data() + end_word_, 65), 3.0);
  EXPECT_EQ(GetElementDouble(w.data() + end_word_, 69), 300.0) << "the size stays";

  GetInstanceRecord(slot_)->DisableWrite = 1;
  EXPECT_EQ(it.UpdatePlacementInElement(q, 1, 1), kRasterWriteDisabled);
}

TEST_F(RasterIterator, UnsizedImagesAndUnrecordedRastersRefuseChanges) {
  // A BMP whose header the reader refuses has no size.
  KRT_REQUIRE_TESTDATA(bmp, "bmp/bmpsuite_b_badheadersize.bmp");
  OpenMaster();
  ASSERT_EQ(AttachRasterFromString(slot_, ("FILE=" + bmp).c_str(), 0, nullptr, 0), 0);
  RasterFileIterator it(slot_);
  const double p[3] = {1, 2, 0};
  EXPECT_EQ(it.SetOriginAndSize(0, p, 300, 0), kRasterNoSelection) << "no pixel size";
  // Selecting works even without a size, so the refusal below is due to the missing element.
  ASSERT_EQ(it.Select(0), 0);
  EXPECT_EQ(it.UpdatePlacementInElement(p, 1, 1), kRasterNoElementFile);
}

class RasterDetach : public RasterIterator, public ::testing::WithParamInterface<int> {};

TEST_P(RasterDetach, DeletesTheElementsOnlyWhileWritingIsOn) {
  const int enabled = GetParam();
  AttachRecorded();
  // Changed only after the attach, so the elements exist in both runs and the parameter governs
  // the detach alone.
  GetInstanceRecord(slot_)->AttachmentWriteEnabled = enabled;
  RasterFileIterator it(slot_);
  EXPECT_EQ(it.Detach(1, 1), kRasterBadIndex);
  EXPECT_EQ(it.Detach(0, 1), 0);
  EXPECT_EQ(it.GetCount(), 0);
  std::vector<uint16_t> w = DiskWords();
  // The raster leaves the list in both runs; only the top bit of the two element headers differs,
  // as in 0x5A3F | 0x8000 = 0xDA3F.
  const uint16_t deleted = enabled ? 0x8000 : 0;
  EXPECT_EQ(w[static_cast<size_t>(end_word_)], 0x5A3F | deleted);
  EXPECT_EQ(w[static_cast<size_t>(end_word_) + 111], 0x5ABF | deleted);
}
INSTANTIATE_TEST_SUITE_P(RasterIterator, RasterDetach, ::testing::Values(0, 1));

}  // namespace
}  // namespace krt
