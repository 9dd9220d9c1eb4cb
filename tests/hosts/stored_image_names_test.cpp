// Image names a design or a drawing stores are held to the allowed folders on every road: a
// raster element and a DXF IMAGE that name a FIFO outside them are listed and said to be denied,
// while krtview and the plug-in open, fit and paint the rest. The FIFO tells any open: a writer
// waits on it, so an open by the program under test is counted (and never blocks it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/design_builder.h"
#include "tests/support/http_server.h"
#include "tests/support/png_reader.h"
#include "tests/support/raster_element_words.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using krt::test::ProgramOutcome;
using krt::test::RunProgram;

// A FIFO in a folder of its own outside every root, and a writer that counts each reader.
class FifoWatch {
 public:
  FifoWatch() {
    // Lower case only: a road that lower-cases the name must still find the FIFO.
    for (int n = 0; folder_.empty() && n < 1000; ++n) {
      const std::string folder = "/tmp/krtfifo" + std::to_string(::getpid()) + "-" + std::to_string(n);
      if (::mkdir(folder.c_str(), 0700) == 0) folder_ = folder;
    }
    if (folder_.empty()) return;
    path_ = folder_ + "/far.tif";
    if (::mkfifo(path_.c_str(), 0600) != 0) return;
    writer_ = std::thread([this] {
      for (;;) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (stopping_) {
          if (fd >= 0) ::close(fd);
          return;
        }
        if (fd >= 0) {
          ++opens_;
          ::close(fd);
        }
      }
    });
  }
  ~FifoWatch() {
    if (writer_.joinable()) {
      stopping_ = true;
      // Our own reader lets the waiting writer through.
      const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      writer_.join();
      if (fd >= 0) ::close(fd);
    }
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  bool Ready() const { return writer_.joinable(); }
  const std::string& Path() const { return path_; }
  int Opens() const { return opens_; }

 private:
  std::string folder_, path_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> opens_{0};
  std::thread writer_;
};

// Lines, and a raster attachment naming the image over part of them.
std::string DesignNaming(const std::string& image) {
  krt::test::DesignBuilder b;
  for (int i = 0; i < 5; ++i) b.Line2d(0, i * 500, 2000, i * 500);
  if (!image.empty()) {
    b.Raw(krt::test::RasterElementWords(image, 100, 100, 800, 600));
    b.Raw(krt::test::RasterComponentWords(1, 0, 0));
  }
  b.EndWord();
  return b.Bytes();
}

// A drawing of lines, with an IMAGE of the named file when one is named; empty when the peer
// is missing.
std::string DrawingNaming(const std::string& folder, const std::string& name, const std::string& image) {
  const std::string path = folder + "/" + name;
  const ProgramOutcome o = RunProgram(
      "/usr/bin/python3",
      {"-c",
       "import ezdxf,sys\n"
       "doc = ezdxf.new('R2000')\n"
       "msp = doc.modelspace()\n"
       "for i in range(5): msp.add_line((0, i * 50), (200, i * 50))\n"
       "if sys.argv[2]:\n"
       "    d = doc.add_image_def(filename=sys.argv[2], size_in_pixel=(64, 48))\n"
       "    msp.add_image(d, insert=(10, 10), size_in_units=(80, 60))\n"
       "doc.saveas(sys.argv[1])\n",
       path, image});
  return o.exit_code == 0 ? path : "";
}

bool Clean(const std::string& err) {
  return err.find("Sanitizer") == std::string::npos && err.find("runtime error") == std::string::npos;
}

class StoredImageNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fifo_.Ready());
    folder_ = krt::test::ScratchDir() + "/stored images/" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder_);
    const std::string design = folder_ + "/with.dgn";
    krt::test::WriteScratchFile(fs::relative(design, krt::test::ScratchDir()).string(), DesignNaming(fifo_.Path()));
    krt::test::WriteScratchFile(fs::relative(folder_ + "/alone.dgn", krt::test::ScratchDir()).string(),
                                DesignNaming(""));
    drawing_ = DrawingNaming(folder_, "with.dxf", fifo_.Path());
    if (drawing_.empty()) GTEST_SKIP() << "python3-ezdxf is needed";
    ASSERT_FALSE(DrawingNaming(folder_, "alone.dxf", "").empty());
  }

  FifoWatch fifo_;
  std::string folder_, drawing_;
};

// krtview lists the image, says it is denied, fits and paints the rest as if it were not there.
TEST_F(StoredImageNames, KrtviewListsARefusedImageAndNeverOpensIt) {
  const std::string script = krt::test::WriteScratchFile(
      "stored-images.txt", "RasterGetNumberOf\nRasterGetFileName 0\nZoom = 7\n");
  for (const char* kind : {"dgn", "dxf"}) {
    const std::string with = folder_ + "/with." + kind, alone = folder_ + "/alone." + kind;
    const ProgramOutcome listed = RunProgram(KRTVIEW_PATH, {with, "--script", script, "--events"});
    ASSERT_EQ(listed.exit_code, 0) << kind << listed.err;
    EXPECT_TRUE(Clean(listed.err)) << listed.err;
    EXPECT_NE(listed.out.find("event KrtError 333 \"Access denied: " + fifo_.Path() + "\"\n"), std::string::npos)
        << kind << listed.out;
    EXPECT_NE(listed.out.find("RasterGetNumberOf -> 1\n"), std::string::npos) << kind << listed.out;
    EXPECT_NE(listed.out.find("RasterGetFileName -> \"" + fifo_.Path() + "\"\n"), std::string::npos)
        << kind << listed.out;

    std::vector<int> ink;
    for (const std::string& design : {with, alone}) {
      const std::string png = design + ".png";
      const ProgramOutcome drawn = RunProgram(KRTVIEW_PATH, {design, "--png", png, "--size", "400x300"});
      ASSERT_EQ(drawn.exit_code, 0) << design << drawn.err;
      EXPECT_TRUE(Clean(drawn.err)) << drawn.err;
      ink.push_back(krt::test::NonWhitePixels(png));
    }
    EXPECT_GT(ink[1], 0) << kind;
    EXPECT_GT(ink[0], 0) << kind << ": the lines are drawn beside the refused image";
  }
  EXPECT_EQ(fifo_.Opens(), 0) << "the image outside the roots was opened";
}

// The plug-in streams the design and the drawing from loopback and paints them whole.
TEST_F(StoredImageNames, ThePluginPaintsBesideARefusedImageAndNeverOpensIt) {
  krt::test::HttpServer server(folder_);
  ASSERT_TRUE(server.Running());
  for (const char* name : {"with.dgn", "with.dxf"}) {
    const std::string png = folder_ + "/" + name + ".browser.png";
    const ProgramOutcome o = RunProgram(KRTBROWSER_PATH, {"--plugin", KRT_PLUGIN_MODULE, "--size", "400x300",
                                                          "--png", png, server.Url(std::string("/") + name)});
    ASSERT_EQ(o.exit_code, 0) << name << o.err;
    EXPECT_TRUE(Clean(o.err)) << o.err;
    EXPECT_GT(krt::test::NonWhitePixels(png), 0) << name;
  }
  EXPECT_EQ(fifo_.Opens(), 0) << "the image outside the roots was opened";
}

}  // namespace
