// A design keeps an attached file's name in a field of fixed size. A name is stored whole, as
// given or relative to the design, or the attachment is refused with the member's error and a
// message: never cut, for a cut name opens some other file, or none, next time.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/attachments/attached_file_lookup.h"
#include "engine/attachments/fitted_names.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_access_policy.h"
#include "tests/attachments/raster_attach_support.h"
#include "tests/support/design_builder.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace fs = std::filesystem;

// A folder name of n characters.
std::string Folder(size_t n) { return std::string(n, 'd'); }

// Where each name lies, relative to the master's folder ("" above it: in a folder of its own
// beside the scratch folder), and how it is stored: "given" when the name as given fits,
// "relative" when only the path relative to the master fits, "" when it is refused.
struct NameCase {
  const char* what;
  std::string below_master;  // the file's path below the master's folder
  bool outside;              // the file lies outside the master's folder
  const char* stored;
};

class FittedNames : public test::RasterAttachTest, public ::testing::WithParamInterface<NameCase> {
 protected:
  void TearDown() override {
    fs::remove_all(test::ScratchDir() + "_outside");
    RasterAttachTest::TearDown();
  }
};

std::vector<NameCase> Cases() {
  return {
      {"a short name", "short.jpg", false, "given"},
      {"relative fits in 64", Folder(50) + "/photo.jpg", false, "relative"},
      {"exactly 64 below the master", Folder(54) + "/photo.jpg", false, "relative"},
      {"65 below the master", Folder(55) + "/photo.jpg", false, ""},
      {"outside the master's folder", Folder(70) + "/photo.jpg", true, ""},
  };
}

std::string PathOf(const NameCase& c, const std::string& master_folder) {
  const std::string base = c.outside ? test::ScratchDir() + "_outside" : master_folder;
  const std::string path = base + "/" + c.below_master;
  fs::create_directories(fs::path(path).parent_path());
  return path;
}

TEST_P(FittedNames, RastersWrittenKeepTheirWholeNameOrAreRefused) {
  {
    const NameCase& c = GetParam();
    InstanceRecord* r = OpenMaster();
    r->AttachmentWriteEnabled = 1;
    const std::string folder = fs::path(master_path_).parent_path().string();
    const std::string path = PathOf(c, folder);
    fs::copy_file(test::WriteJpeg("fitted_source.jpg", 16, 8), path, fs::copy_options::overwrite_existing);
    // The short name is given relative, the others as full paths, as a user types them.
    const std::string given = std::string(c.stored) == "given" ? c.below_master : path;
    host_.Clear();
    const std::vector<uint16_t> before = DiskWords();
    const int rc = AttachRasterFromString(slot_, ("FILE=" + given).c_str(), 1, nullptr, 0);
    if (!*c.stored) {
      EXPECT_EQ(rc, kAttachTextCannotOpen);
      EXPECT_EQ(host_.Texts("error"), (std::vector<std::string>{kNameTooLongText + given}));
      EXPECT_EQ(DiskWords(), before) << "nothing is written";
      EXPECT_EQ(GetRasterFileName(slot_, nullptr, 1000), 0) << "nothing is listed";
      return;
    }
    ASSERT_EQ(rc, 0);
    const std::string expected = std::string(c.stored) == "given" ? given : c.below_master;
    EXPECT_EQ(ReadRasterElementName(DiskWords().data() + end_word_), expected);
    // Opened again, the stored name finds the same file.
    Reopen();
    AttachedFileNode* node = GetAttachedFileNode(slot_, 1, kLookupRasters);
    ASSERT_TRUE(node && node->Raster);
    EXPECT_EQ(FileAccessPolicy::Canonical(node->Raster->FileName), FileAccessPolicy::Canonical(path));
    EXPECT_EQ(node->Raster->Attached, 1);
  }
}

TEST_P(FittedNames, ReferencesWrittenKeepTheirWholeNameOrAreRefused) {
  {
    const NameCase& c = GetParam();
    InstanceRecord* r = OpenMaster();
    r->AttachmentWriteEnabled = 1;
    const std::string folder = fs::path(master_path_).parent_path().string();
    const std::string path = PathOf(c, folder);
    fs::copy_file(test::DesignBuilder().WriteTo("fitted_reference.dgn"), path,
                  fs::copy_options::overwrite_existing);
    const std::string given = std::string(c.stored) == "given" ? c.below_master : path;
    host_.Clear();
    const std::vector<uint16_t> before = DiskWords();
    const int rc = AttachReferenceFile(r, given.c_str(), nullptr, nullptr, nullptr, nullptr, 1, nullptr);
    if (!*c.stored) {
      EXPECT_EQ(rc, kReferenceNoName);
      EXPECT_EQ(host_.Texts("error"), (std::vector<std::string>{kNameTooLongText + given}));
      EXPECT_EQ(DiskWords(), before) << "nothing is written";
      EXPECT_EQ(GetAttachedFileNode(slot_, 1, kLookupReferences), nullptr) << "nothing is attached";
      return;
    }
    ASSERT_EQ(rc, kReferenceAttached);
    Reopen();
    AttachedFileNode* node = GetAttachedFileNode(slot_, 1, kLookupReferences);
    ASSERT_TRUE(node && node->Reference);
    const std::string expected = std::string(c.stored) == "given" ? given : c.below_master;
    EXPECT_EQ(std::string(node->Reference->GivenName), expected);
    EXPECT_EQ(FileAccessPolicy::Canonical(node->Reference->FileName), FileAccessPolicy::Canonical(path));
  }
}

INSTANTIATE_TEST_SUITE_P(LongNames, FittedNames, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           std::string name = info.param.what;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace krt
