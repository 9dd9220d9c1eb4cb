// Names a design stores resolve only inside the access policy's roots: an absolute name, one
// that climbs out with "..", and one that leaves through a link found by the case-insensitive
// lookup are refused with "Access denied: <name>" and never opened (inotify watches the folder
// outside for any open), while a name beside the master is found there and never in the
// process's working directory.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/attachments/attached_file_lookup.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/reference_iterator.h"
#include "engine/core/attached_files.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/tools/content_trust.h"
#include "tests/attachments/reference_fixtures.h"
#include "tests/support/test_files.h"

namespace krt::test {
namespace {

namespace fs = std::filesystem;

// Counts the opens of any file in a folder from the moment it is made.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Watching() const { return fd_ >= 0; }
  int Opens() const {
    int n = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
        ++n;
    return n;
  }

 private:
  int fd_;
};

class TrustGate : public ReferenceTest {
 protected:
  void SetUp() override {
    ReferenceTest::SetUp();
    char outside[] = "/tmp/krtoutXXXXXX";
    ASSERT_NE(::mkdtemp(outside), nullptr);
    outside_ = outside;
    master_dir_ = ScratchDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(master_dir_);
    fs::create_directories(master_dir_);
  }
  void TearDown() override {
    ReferenceTest::TearDown();
    fs::remove_all(outside_);
  }
  static std::string Lines(const std::string& path) {
    DesignBuilder b;
    for (int y = 0; y < 100; y += 10) b.Line2d(0, y, 99, y);
    b.EndWord();
    const std::string bytes = b.Bytes();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  bool Denied(const std::string& name) {
    const std::vector<std::string> errors = host_.Texts("error");
    return std::find(errors.begin(), errors.end(), "Access denied: " + name) != errors.end();
  }

  std::string outside_, master_dir_;
};

TEST_F(TrustGate, StoredNamesOutsideTheRootsAreRefusedAndNeverOpened) {
  Lines(outside_ + "/o.dgn");
  Lines(outside_ + "/nogeo.dgn");
  Lines(master_dir_ + "/beside.dgn");
  fs::create_directory_symlink(outside_, master_dir_ + "/link");
  const std::string climbing = fs::path(outside_ + "/o.dgn").lexically_relative(master_dir_).string();
  const std::vector<std::string> refused = {outside_ + "/o.dgn", climbing, "LINK/NOGEO.DGN"};
  for (const std::string& name : refused) ASSERT_LE(name.size(), 64u) << name;

  OpenWatch watch(outside_);
  ASSERT_TRUE(watch.Watching());
  DesignBuilder b;
  for (const std::string& name : refused) b.Raw(AttachmentWords(name));
  b.Raw(AttachmentWords("BESIDE.DGN"));
  ASSERT_NE(OpenMaster(&b, fs::relative(master_dir_ + "/master.dgn", ScratchDir()).string()), nullptr);
  ShowWindow(0, 0, 1);
  const std::vector<Pixel> drawn = Draw();

  // The refused ones are not attached at all; the one beside the master is found there.
  ReferenceFileIterator it(slot_);
  ASSERT_EQ(it.GetCount(), 1);
  for (const std::string& name : refused) EXPECT_TRUE(Denied(name)) << name;
  const ReferenceAttachment* beside = GetAttachedFileNode(slot_, 1, kLookupReferences)->Reference;
  EXPECT_EQ(beside->FoundStatus, 1);
  EXPECT_EQ(fs::path(beside->FileName), fs::path(master_dir_ + "/beside.dgn"));
  EXPECT_FALSE(drawn.empty()) << "the reference beside the master is drawn";
  EXPECT_EQ(watch.Opens(), 0) << "nothing outside the roots was opened";
}

TEST_F(TrustGate, ARelativeNameIsLookedUpBesideTheMasterNeverInTheWorkingDirectory) {
  const std::string here = master_dir_ + "/cwd";
  fs::create_directories(here);
  Lines(here + "/elsewhere.dgn");
  const fs::path before = fs::current_path();
  fs::current_path(here);
  DesignBuilder b;
  b.Raw(AttachmentWords("elsewhere.dgn"));
  ASSERT_NE(OpenMaster(&b, fs::relative(master_dir_ + "/master.dgn", ScratchDir()).string()), nullptr);
  fs::current_path(before);
  ReferenceFileIterator it(slot_);
  ASSERT_EQ(it.GetCount(), 1);
  EXPECT_EQ(GetAttachedFileNode(slot_, 1, kLookupReferences)->Reference->FoundStatus, 0);
}

// A cell library the design names is opened beside the master, and one named outside the roots
// (absolute, climbing out, or through a link) is refused with "Access denied: <name>" unread.
TEST_F(TrustGate, ACellLibraryNameOutsideTheRootsIsRefusedAndNeverOpened) {
  Lines(outside_ + "/far.cel");
  Lines(master_dir_ + "/beside.cel");
  fs::create_directory_symlink(outside_, master_dir_ + "/link");
  const std::string climbing = fs::path(outside_ + "/far.cel").lexically_relative(master_dir_).string();
  ASSERT_NE(OpenMaster(nullptr, fs::relative(master_dir_ + "/master.dgn", ScratchDir()).string()), nullptr);
  OpenWatch outside(outside_), inside(master_dir_);
  for (const std::string& name : {outside_ + "/far.cel", climbing, std::string("LINK/FAR.CEL")}) {
    CellLibrary library(slot_);
    library.SetFileName(name);
    EXPECT_EQ(library.FindCell("ABC"), -1) << name;
    EXPECT_TRUE(Denied(name)) << name;
  }
  EXPECT_EQ(outside.Opens(), 0) << "nothing outside the roots was opened";
  CellLibrary beside(slot_);
  beside.SetFileName("BESIDE.CEL");
  EXPECT_EQ(beside.FindCell("ABC"), -1) << "the library holds no such cell";
  EXPECT_FALSE(Denied("BESIDE.CEL"));
  EXPECT_GT(inside.Opens(), 0) << "the library beside the master was read";
}

TEST_F(TrustGate, ARasterOutsideContentNamesOutsideTheRootsIsNotOpened) {
  // Any bytes do: the file must not be opened at all.
  const std::string raster = outside_ + "/nogeo.tif";
  {
    std::FILE* f = std::fopen(raster.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("II*\0", f);
    std::fclose(f);
  }
  ASSERT_NE(OpenMaster(nullptr, fs::relative(master_dir_ + "/master.dgn", ScratchDir()).string()), nullptr);
  OpenWatch watch(outside_);
  OutsideContentScope outside;
  EXPECT_EQ(AttachRasterFromString(slot_, raster.c_str(), 0, nullptr, 0), kAttachTextCannotOpen);
  EXPECT_EQ(watch.Opens(), 0);
  EXPECT_TRUE(Denied(raster));
}

}  // namespace
}  // namespace krt::test
