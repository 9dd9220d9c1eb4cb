// Outside content through the programs a user runs: krtview refuses a broken package with exit 1
// and a clean stderr, and krtbrowser streaming a design from loopback draws nothing of a
// reference that names a file outside the roots, and never opens that file.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/attachments/reference_attach.h"
#include "engine/core/file_kind.h"
#include "tests/support/child_process.h"
#include "tests/support/design_builder.h"
#include "tests/support/http_server.h"
#include "tests/support/package_writer.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Counted from an entry's offset to where its data is taken to begin; the cut case keeps this many
// bytes and 100 more, so its file ends inside the design and not inside the header.
constexpr size_t kEntryHeaderBytes = 544;

// Black pixels of a print, inside its frame.
int BlackInPrint(const std::string& png) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  // An unreadable print gives -1, which no count can be, so it stays distinct from a print without
  // black.
  if (!krt::test::ReadPng(png, &w, &h, &rgb)) return -1;
  int black = 0;
  // The outermost row and column on each side are left out, since the frame is black too and would
  // count as ink; a 400 by 300 print is counted over 398 by 298 pixels.
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const uint8_t* p = &rgb[static_cast<size_t>((y * w + x) * 3)];
      black += p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
  return black;
}

// A few short lines, and (when named) an attachment of the reference.
std::string Master(const std::string& reference) {
  krt::test::DesignBuilder b;
  for (int i = 0; i < 4; ++i) b.Line2d(0, i * 1000, 3000, i * 1000);
  // An empty name gives the same four lines without any attachment, the baseline the other
  // pictures are compared with.
  if (!reference.empty()) {
    std::vector<uint16_t> e(krt::reference_word::kElementWords);
    // All 64 level bits are set, so a level switched off cannot be the reason that a reference
    // draws nothing.
    const uint16_t levels[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    krt::BuildReferenceAttachmentElement(e.data(), reference, "", "", nullptr, levels, nullptr, 0, 1,
                                         krt::RotationMatrix{}, krt::kKindDgn2d, nullptr);
    b.Raw(e);
  }
  b.EndWord();
  return b.Bytes();
}

// A design with ink everywhere a fit would reach, had it been attached as a reference.
bool WriteFarDesign(const std::string& path) {
  krt::test::DesignBuilder b;
  // The lines run from y -20000 to 49 * 800 - 20000 = 19200 and so cross the master's area of 0 to
  // 3000 both ways; if the reference were drawn, the count of inked pixels would change.
  for (int i = 0; i < 50; ++i) b.Line2d(-20000, i * 800 - 20000, 20000, i * 800 - 20000);
  b.EndWord();
  const std::string bytes = b.Bytes();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed after a short write too, and so
  // that an error in flushing the last bytes counts as a failure.
  return std::fclose(f) == 0 && written;
}

TEST(PackageFaults, KrtviewRefusesABrokenPackageWithExitOne) {
  krt::test::DesignBuilder b;
  for (int i = 0; i < 40; ++i) b.Line2d(0, i * 100, 10000, i * 100 + 5000);
  b.EndWord();
  krt::test::PackageWriter writer;
  writer.Add(2, "plan.dgn", "plan.dgn", b.Bytes());
  const std::string whole = writer.Bytes();
  const size_t entry = writer.EntryOffset(0);
  std::string long_size = whole, bad_magic = whole;
  // The size field, 8 bytes into the entry, claims 4096 bytes more than the design has, while the
  // data itself stays whole.
  krt::test::PackageWriter::PutLe32(long_size, entry + 8, static_cast<uint32_t>(b.Bytes().size()) + 4096);
  krt::test::PackageWriter::PutLe32(bad_magic, entry, 87654321);
  const std::pair<const char*, std::string> cases[] = {
      {"cut-view", whole.substr(0, entry + kEntryHeaderBytes + 100)},
      {"size-view", long_size},
      {"magic-view", bad_magic},
  };
  for (const auto& [name, bytes] : cases) {
    const std::string package = krt::test::WriteScratchFile(std::string(name) + ".pkg", bytes);
    const std::string png = krt::test::ScratchDir() + "/" + name + ".png";
    const krt::test::ProgramOutcome o = krt::test::RunProgram(KRTVIEW_PATH, {package, "--png", png});
    EXPECT_EQ(o.exit_code, 1) << name << o.err;
    EXPECT_NE(o.err.find("Cannot Open File"), std::string::npos) << name << o.err;
    // The missing first letter lets the search match the word with a capital or a small c.
    EXPECT_EQ(o.err.find("orrupted"), std::string::npos) << name << o.err;
    // AddressSanitizer can end a program with exit code 1 as well, so the code alone does not tell
    // a refusal from a crash; its report, or UBSan's "runtime error", on stderr does.
    EXPECT_EQ(o.err.find("Sanitizer"), std::string::npos) << name << o.err;
    EXPECT_EQ(o.err.find("runtime error"), std::string::npos) << name << o.err;
    EXPECT_FALSE(fs::exists(png)) << name << ": nothing written";
  }
}

TEST(TrustGate, KrtbrowserDrawsNothingOfAReferenceOutsideTheRoots) {
  // mkdtemp writes the real name over the six X's, so this must be a writable array and not a
  // pointer to a literal.
  char outside[] = "/tmp/krtoutXXXXXX";
  ASSERT_NE(::mkdtemp(outside), nullptr);
  const std::string far = std::string(outside) + "/far.dgn";
  ASSERT_TRUE(WriteFarDesign(far));
  const std::string served = krt::test::ScratchDir() + "/served";
  fs::create_directories(served);
  krt::test::WriteScratchFile("served/with.dgn", Master(far));
  krt::test::WriteScratchFile("served/alone.dgn", Master(""));
  krt::test::HttpServer server(served);
  ASSERT_TRUE(server.Running());

  // The watch starts after the far design is written, so the test's own open is not recorded. It
  // is non-blocking because the expected outcome is an empty queue, on which a blocking read would
  // wait forever.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ::inotify_add_watch(watch, outside, IN_OPEN | IN_ACCESS);
  std::vector<int> black;
  // The order fixes the indices compared at the end: black[0] is the master with the reference,
  // black[1] the one without.
  for (const char* name : {"with", "alone"}) {
    const std::string print = served + "/" + name + ".png";
    const krt::test::ProgramOutcome o = krt::test::RunProgram(
        KRTBROWSER_PATH, {"--plugin", KRT_PLUGIN_MODULE, "--size", "400x300", "--print", print,
                          server.Url(std::string("/") + name + ".dgn")});
    ASSERT_EQ(o.exit_code, 0) << o.err;
    black.push_back(BlackInPrint(print));
  }
  char events[4096];
  // With no event queued, read returns -1. It has to come before remove_all, which opens the
  // watched folder itself and would queue an event of its own.
  const ssize_t got = ::read(watch, events, sizeof events);
  ::close(watch);
  fs::remove_all(outside);
  EXPECT_LE(got, 0) << "the file outside the roots was opened";
  EXPECT_EQ(black[0], black[1]) << "the print shows the master alone";
}

// A package's master is outside content wherever the package came from: the references it
// names outside the roots, by an absolute name or by climbing out of the work folder, are not
// opened, and krtview's picture is the master's alone.
TEST(TrustGate, APackagesMasterOpensNoReferenceOutsideTheRoots) {
  char outside[] = "/tmp/krtoutXXXXXX";
  ASSERT_NE(::mkdtemp(outside), nullptr);
  const std::string far = std::string(outside) + "/far.dgn";
  ASSERT_TRUE(WriteFarDesign(far));
  // The far path starts with a slash, so the two join into "../..(and so on)/tmp/...". Surplus
  // ".." steps at the root stay at the root, so the work folder's exact depth need not be known,
  // only that it is no deeper than the steps given.
  const std::string climbing = "../../../../../../../../.." + far;
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ::inotify_add_watch(watch, outside, IN_OPEN | IN_ACCESS);
  std::vector<int> ink;
  // The first element spells out its pair type because the list's type is deduced from it; the
  // bare braces after it offer none. The order again sets the indices: ink[2] is the master alone.
  for (const auto& [name, reference] : {std::pair<std::string, std::string>{"absolute", far},
                                        {"climbing", climbing},
                                        {"alone", ""}}) {
    krt::test::PackageWriter writer;
    writer.Add(2, "plan.dgn", "plan.dgn", Master(reference));
    const std::string package = writer.WriteTo(name + ".pkg");
    const std::string png = krt::test::ScratchDir() + "/" + name + "-package.png";
    const krt::test::ProgramOutcome o =
        krt::test::RunProgram(KRTVIEW_PATH, {package, "--png", png, "--size", "400x300"});
    ASSERT_EQ(o.exit_code, 0) << name << o.err;
    ink.push_back(krt::test::NonWhitePixels(png));
  }
  char events[4096];
  const ssize_t got = ::read(watch, events, sizeof events);
  ::close(watch);
  fs::remove_all(outside);
  EXPECT_LE(got, 0) << "the file outside the roots was opened";
  // Without this check three blank pictures would pass the two comparisons below.
  EXPECT_GT(ink[2], 0) << "the master alone has ink";
  EXPECT_EQ(ink[0], ink[2]) << "the absolute name drew nothing";
  EXPECT_EQ(ink[1], ink[2]) << "the climbing name drew nothing";
}

// krtview downloads a design named by URL, as the control does for a container, and draws it.
TEST(KrtviewUrl, ADesignNamedByUrlIsDownloadedAndDrawn) {
  const std::string served = krt::test::ScratchDir() + "/served-url";
  fs::create_directories(served);
  krt::test::WriteScratchFile("served-url/lines.dgn", Master(""));
  krt::test::HttpServer server(served);
  ASSERT_TRUE(server.Running());
  const std::string png = krt::test::ScratchDir() + "/url.png";
  const krt::test::ProgramOutcome o =
      krt::test::RunProgram(KRTVIEW_PATH, {server.Url("/lines.dgn"), "--png", png, "--size", "400x300"});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_GT(krt::test::NonWhitePixels(png), 0);
  const std::string missing = krt::test::ScratchDir() + "/missing.png";
  // The server's folder holds no such file, so the download itself fails; that must end in exit 1
  // and leave no picture behind.
  const krt::test::ProgramOutcome gone =
      krt::test::RunProgram(KRTVIEW_PATH, {server.Url("/none.dgn"), "--png", missing});
  EXPECT_EQ(gone.exit_code, 1) << gone.err;
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
