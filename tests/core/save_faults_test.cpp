// Every save of a user's file, with its N-th write, rename, truncate, sync or close failing (ENOSPC
// and EIO by turns) for every N up to the save's last call: the save says it failed and the old
// file is what it was, or it succeeded and the new file is whole; no temporary is left beside it.
// Then a compress killed at points spread over its run: the design is always the old or the new.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/design_preparation.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/directories.h"
#include "engine/core/element_access.h"
#include "engine/core/result_codes.h"
#include "engine/elements/element_chain.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/geometry_state.h"
#include "engine/geometry/hpgl_writer.h"
#include "platform/registry/registry_store.h"
#include "platform/system/files.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace fs = std::filesystem;
using platform::FaultKind;

const char* KindName(FaultKind k) {
  switch (k) {
    case FaultKind::kWrite: return "write";
    case FaultKind::kRename: return "rename";
    case FaultKind::kTruncate: return "truncate";
    case FaultKind::kSync: return "sync";
    case FaultKind::kClose: return "close";
    default: return "other";
  }
}

// The calls that put bytes on the disk or give a file its name.
bool Counted(FaultKind k) {
  // Other kinds of call are let through uncounted, so N numbers only these.
  return k == FaultKind::kWrite || k == FaultKind::kRename || k == FaultKind::kTruncate ||
         k == FaultKind::kSync || k == FaultKind::kClose;
}

// One run of a save: n is the call meant to fail, fired tells whether the save got that far, and a
// result of 0 means it reported success.
struct SaveRun {
  int n = 0;
  bool fired = false;
  FaultKind kind = FaultKind::kWrite;
  int result = 0;
};

// Runs prepare then save once for every N, the N-th counted call of save failing, until a run
// meets no fault; check judges each run. The number of counted calls of a clean save.
int ForEveryFault(const std::function<void()>& prepare, const std::function<int()>& save,
                  const std::function<void(const SaveRun&)>& check) {
  // The bound turns a save that keeps making more calls into a test failure instead of an endless
  // loop.
  for (int n = 1; n < 5000; ++n) {
    // Prepared before the hook is installed, so writes that set up the old file are neither
    // counted nor failed.
    prepare();
    SaveRun run;
    run.n = n;
    int calls = 0;
    platform::InstallFaultHook([&](FaultKind k) {
      // The kind is tested first, so an uncounted call does not advance the counter. Exactly one
      // call fails: with n = 2 the first passes, the second gets EIO and the third passes again,
      // as calls is then 3.
      if (!Counted(k) || ++calls != n) return 0;
      run.fired = true;
      run.kind = k;
      return n % 2 ? ENOSPC : EIO;
    });
    run.result = save();
    // Removed before check reads files and closes instances, and before the locals that the hook
    // refers to go out of scope.
    platform::ClearInjectedFaults();
    SCOPED_TRACE(::testing::Message() << "call " << n << (run.fired ? " failed: " : " clean")
                                      << (run.fired ? KindName(run.kind) : ""));
    check(run);
    // A failed write, rename or truncate can never pass for a saved file.
    if (run.fired && run.kind != FaultKind::kClose && run.kind != FaultKind::kSync) {
      EXPECT_NE(run.result, 0) << "a failed " << KindName(run.kind) << " was reported as saved";
    }
    // A save of three calls fires for n = 1, 2 and 3; the run with n = 4 is clean, has been judged
    // by check like the others, and 3 is returned.
    if (!run.fired) return n - 1;
  }
  ADD_FAILURE() << "the save never ran without a fault";
  return 0;
}

std::vector<uint16_t> WordsOf(const std::string& bytes) {
  // An odd last byte is dropped: five bytes give two words.
  std::vector<uint16_t> w(bytes.size() / 2);
  std::memcpy(w.data(), bytes.data(), w.size() * 2);
  return w;
}

// Every element up to the end word (deleted ones too), as its words; what a reader of the design
// sees, whatever lies after the end word.
std::vector<std::vector<uint16_t>> ElementsOf(const std::string& bytes, int* deleted = nullptr) {
  std::vector<uint16_t> w = WordsOf(bytes);
  std::vector<std::vector<uint16_t>> out;
  if (deleted) *deleted = 0;
  size_t at = 0;
  while (at + 1 < w.size() && w[at] != kEndWord) {
    // The second word counts the words that follow it, so an element is two longer: a 2D line with
    // 24 there takes 26 words.
    size_t words = w[at + 1] + 2u;
    if (at + words > w.size()) {
      // A one-word marker that matches no real element, so a comparison with a whole design fails.
      out.push_back({0xDEAD});  // cut off: never a whole design
      break;
    }
    if (deleted && (w[at] & 0x8000)) ++*deleted;
    out.emplace_back(w.begin() + static_cast<long>(at), w.begin() + static_cast<long>(at + words));
    at += words;
  }
  // Not reached together with the cut-off case above, which leaves at inside the data.
  if (at >= w.size()) out.push_back({0xDEAD});  // no end word
  return out;
}

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  // Every entry is taken, so comparing the set with the expected names also reveals a temporary
  // left behind.
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

void PutFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

test::ElementSpec DeletedLine() {
  test::ElementSpec s;
  s.deleted = true;
  s.body.assign(8, 0);
  return s;
}

class SaveFaults : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    dir_ = test::ScratchDir() + "/faults-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Cleared first, so that a fault left by a test that ended early cannot strike the engine's
    // own shutdown.
    platform::ClearInjectedFaults();
    test::EngineTest::TearDown();
  }
  std::string dir_;
};

TEST_F(SaveFaults, CompressLeavesTheOldDesignOrAWholeNewOne) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 10);
  b.Element(DeletedLine());
  b.Line2d(1, 1, 2, 2);
  b.Element(DeletedLine());
  b.EndWord();
  const std::string original = b.Bytes();
  const std::string path = dir_ + "/design.dgn";
  // The expected result, worked out from the original bytes: each element whose high bit in the
  // first word is clear, in the old order. The header element is among them.
  const auto live = [&] {
    auto all = ElementsOf(original);
    std::vector<std::vector<uint16_t>> kept;
    for (auto& e : all)
      if (!(e[0] & 0x8000)) kept.push_back(e);
    return kept;
  }();
  int calls = ForEveryFault([&] { PutFile(path, original); },
                            [&] { return CompressFileInPlace(path.c_str(), 0, nullptr, nullptr, nullptr); },
                            [&](const SaveRun& run) {
                              // Holds for failed runs as well: a save that gives up has to remove
                              // its own temporary.
                              EXPECT_EQ(FilesIn(dir_), std::set<std::string>{"design.dgn"});
                              std::string now = test::ReadWholeFile(path);
                              if (run.result != 0) {
                                EXPECT_EQ(now, original) << "a failed compress changed the design";
                              } else {
                                int deleted = -1;
                                // Elements are compared rather than bytes, so what follows the end
                                // word plays no part.
                                EXPECT_EQ(ElementsOf(now, &deleted), live);
                                EXPECT_EQ(deleted, 0);
                              }
                            });
  EXPECT_GE(calls, 4) << "writes, a close and a rename";
}

// The design opened for writing into instance 1; closed again by Close().
class DesignSaveFaults : public SaveFaults {
 protected:
  // Serves as the prepare step, so it runs once for every N. It needs instance 1 to be free, which
  // is why the check of each run ends by closing it. A failed ASSERT leaves only this function,
  // not the whole test.
  void Open(const std::string& bytes) {
    PutFile(path_ = dir_ + "/edit.dgn", bytes);
    ASSERT_EQ(AllocateInstance(), 1);
    ASSERT_EQ(OpenInstance(1, path_.c_str(), kKindDgn2d, 0, kFileModeReadWrite, nullptr), 1);
    r_ = GetInstanceRecord(1);
    // The saves under test work on a design that has been scanned, so this comes before any of
    // them.
    ASSERT_EQ(ScanDesignFile(1, File(), Node()), 0);
  }
  void Close() {
    if (r_) CloseInstance(1);
    // Makes a second call harmless; TearDown closes again after the last run has already done so.
    r_ = nullptr;
  }
  void TearDown() override {
    // The instance has to be closed while the engine is still running.
    Close();
    SaveFaults::TearDown();
  }
  // Usable only between Open and Close, as r_ is null otherwise.
  AttachedFileNode* Node() { return r_->AttachedFiles; }
  FileBlock* File() { return r_->AttachedFiles->File; }

  // end receives the word position of the end word, which is where an appended element has to
  // begin.
  static std::string TwoLines(int* end = nullptr) {
    test::DesignBuilder b;
    b.Line2d(0, 0, 100, 100);
    b.Line2d(5, 5, 50, 60);
    int e = b.EndWord();
    if (end) *end = e;
    return b.Bytes();
  }
  static std::vector<uint16_t> Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    test::DesignBuilder b;
    // The line is built in a throwaway design and its words are cut out, from its start through
    // its length word plus two.
    int at = b.Line2d(x1, y1, x2, y2);
    const auto& w = b.Words();
    return {w.begin() + at, w.begin() + at + w[static_cast<size_t>(at) + 1] + 2};
  }
  // After a failure the design holds what it held; after a success the change; and the
  // instance reads what the disk holds.
  void ExpectOldOrNew(const SaveRun& run, const std::string& original,
                      const std::vector<std::vector<uint16_t>>& changed) {
    std::string now = test::ReadWholeFile(path_);
    // The saves passed in turn their success value into 0, so a negative result or kShortWrite is
    // a failure; any other result is held to the changed design.
    bool failed = run.result < 0 || run.result == kShortWrite;
    if (failed) {
      EXPECT_EQ(ElementsOf(now), ElementsOf(original)) << "a failed save changed the design";
    } else {
      EXPECT_EQ(ElementsOf(now), changed);
    }
    EXPECT_EQ(FilesIn(dir_), std::set<std::string>{"edit.dgn"});
    // Frees instance 1 for the next run's Open.
    Close();
  }

  std::string path_;
  InstanceRecord* r_ = nullptr;
};

TEST_F(DesignSaveFaults, AppendLeavesTheOldDesignOrTheOneWithTheElement) {
  int end = 0;
  const std::string original = TwoLines(&end);
  const std::vector<uint16_t> line = Line(1, 2, 3, 4);
  auto changed = ElementsOf(original);
  changed.push_back(line);
  int calls = ForEveryFault([&] { Open(original); },
                            [&] {
                              // Armed anew before each append, within the save itself.
                              ArmElementAppend();
                              int32_t at = AppendElement(1, Node(), line.data(), 0);
                              // Success is reported as the position where the element was put, the
                              // old end word's place; ForEveryFault expects 0 for it.
                              return at == end ? 0 : at;
                            },
                            [&](const SaveRun& run) { ExpectOldOrNew(run, original, changed); });
  // The order protects the old design. For a line of 26 words the new end word goes 26 words
  // beyond the old one, which still closes the design if the second write fails; the element then
  // overwrites it.
  EXPECT_EQ(calls, 2) << "the end word, then the element";
}

TEST_F(DesignSaveFaults, ChainAppendLeavesTheOldDesignOrTheOneWithTheWholeChain) {
  int end = 0;
  const std::string original = TwoLines(&end);
  std::vector<uint16_t> a = Line(1, 2, 3, 4), b = Line(5, 6, 7, 8);
  std::vector<uint16_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  // The end word stops the reader after the second line.
  both.push_back(kEndWord);
  auto changed = ElementsOf(original);
  changed.push_back(a);
  changed.push_back(b);
  int calls = ForEveryFault(
      [&] { Open(original); },
      [&] {
        ElementChain chain;
        // The length is in bytes: two lines of 26 words and the end word are 53 words, or 106
        // bytes.
        if (ReadElementsFromBuffer(both.data(), static_cast<int32_t>(both.size() * 2), &chain) < 0)
          return -1;
        // The chain is saved as one unit: changed holds both lines, so a design with just the
        // first of them fails the check.
        int32_t at = AppendElementChain(1, File(), &chain);
        return at == end ? 0 : at;
      },
      [&](const SaveRun& run) { ExpectOldOrNew(run, original, changed); });
  EXPECT_EQ(calls, 3);
}

TEST_F(DesignSaveFaults, RewriteLeavesTheOldElementOrTheNewOne) {
  const std::string original = TwoLines();
  const std::vector<uint16_t> line = Line(9, 9, 90, 90);
  auto changed = ElementsOf(original);
  changed[2] = line;  // after the header element and the first line
  // The first line takes 26 words, so this is where the second one starts, the element at index 2
  // once the header is counted.
  const int position = kFirstElementWord + 26;
  int calls = ForEveryFault([&] { Open(original); },
                            [&] {
                              // Returns the position it was given when the element was written,
                              // which is mapped to 0.
                              int rc = RewriteElementAt(1, File(), position, line.data());
                              return rc == position ? 0 : rc;
                            },
                            [&](const SaveRun& run) {
                              if (run.result != 0) {
                                // Stricter than the comparison of elements: a failed rewrite may
                                // not touch any byte, not even after the end word.
                                EXPECT_EQ(test::ReadWholeFile(path_), original);
                              }
                              ExpectOldOrNew(run, original, changed);
                            });
  // Old and new line have the same length, so nothing moves and a single write in place is enough.
  EXPECT_EQ(calls, 1);
}

TEST_F(SaveFaults, PlotOutputLeavesTheOldPlotOrTheWholeNewOne) {
  const std::string path = dir_ + "/out.plt";
  std::string whole;
  auto plot = [&] {
    int rc = BeginPlotOutput(kOutputPlotFile, path.c_str());
    if (rc != 0) return rc;
    // The segments' own results are not looked at, so a write that fails along the way has to be
    // remembered and reported by EndPlotOutput.
    for (int i = 0; i < 400; ++i) WritePlotSegment(i, 2 * i, 3 * i, 4 * i);
    return EndPlotOutput();
  };
  // A clean run first, whose file is the reference for the later successful ones.
  ASSERT_EQ(plot(), 0);
  whole = test::ReadWholeFile(path);
  ASSERT_GT(whole.size(), 4096u) << "more than one write";
  int calls = ForEveryFault([&] { PutFile(path, "old plot"); }, plot, [&](const SaveRun& run) {
    // Output must be back on the screen after a failure too, including one in BeginPlotOutput.
    EXPECT_EQ(GetOutputMode(), kOutputScreen);
    EXPECT_EQ(FilesIn(dir_), std::set<std::string>{"out.plt"});
    EXPECT_EQ(test::ReadWholeFile(path), run.result != 0 ? "old plot" : whole);
  });
  EXPECT_GE(calls, 3);
}

// Points an environment variable at a folder for one test.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, since the pointer from getenv may not stay valid
    // after it. had_ keeps a variable that was unset apart from one that was empty.
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object, as a string literal does.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST_F(SaveFaults, HistoryLeavesTheOldListOrTheWholeNewOne) {
  ScopedEnvironment krtpath("KRTPATH", dir_);
  const std::string path = dir_ + "/" + kHistoryFileName;
  RecentFileList list;
  for (const char* name : {"/d/one.dgn", "/d/two.dgn", "/d/three.dgn"})
    std::snprintf(list.Lines[static_cast<size_t>(list.Count++)].data(), kMaxPath, "%s", name);
  const std::string old = "/d/old.dgn\n";
  // One path to a line, in the order of the list.
  const std::string fresh = "/d/one.dgn\n/d/two.dgn\n/d/three.dgn\n";
  int calls = ForEveryFault([&] { PutFile(path, old); }, [&] { return SaveRecentFiles(list); },
                            [&](const SaveRun& run) {
                              EXPECT_EQ(FilesIn(dir_), std::set<std::string>{kHistoryFileName});
                              EXPECT_EQ(test::ReadWholeFile(path), run.result != 0 ? old : fresh);
                            });
  EXPECT_EQ(calls, 3) << "a write, a close and a rename";
}

TEST_F(SaveFaults, RegistryStoreLeavesTheOldStoreOrTheWholeNewOne) {
  ScopedEnvironment config("KRT_CONFIG_HOME", dir_);
  const std::string path = platform::RegistryStorePath();
  // Creates or opens the key, stores the value and closes the key, returning the first failure.
  // When no key was obtained there is nothing to close.
  auto set = [](const std::string& value) {
    platform::RegistryKeyHandle* key = nullptr;
    int32_t disposition = 0;
    int32_t rc = platform::CreateRegistryKey(platform::RegistryRoot::kCurrentUser,
                                             "Software\\Maker\\Viewer", "", &key, &disposition);
    if (rc != platform::kRegistryOk) return rc;
    rc = platform::SetRegistryValue(key, "Path", platform::kRegistryString, value);
    platform::CloseRegistryKey(key);
    return rc;
  };
  ASSERT_EQ(set("old"), platform::kRegistryOk);
  const std::string old = test::ReadWholeFile(path);
  const std::string folder = path.substr(0, path.rfind('/'));
  // Taken after a first save, so it includes whatever files the store keeps beside it for good;
  // each later run must leave the same set.
  const std::set<std::string> files = FilesIn(folder);
  // The key exists by now, so this snapshot and the old one differ by the value that was set, just
  // as each run's save does.
  ASSERT_EQ(set("new"), platform::kRegistryOk);
  const std::string fresh = test::ReadWholeFile(path);
  int calls = ForEveryFault([&] { PutFile(path, old); }, [&] { return set("new"); },
                            [&](const SaveRun& run) {
                              EXPECT_EQ(FilesIn(folder), files);
                              EXPECT_EQ(test::ReadWholeFile(path), run.result != 0 ? old : fresh);
                            });
  EXPECT_EQ(calls, 4) << "a write, a sync, a close and a rename";
}

// The count of elements of the design as the engine's scan walks it, and whether it opened.
int OpenAndCount(const std::string& path, std::string* why) {
  if (AllocateInstance() != 1 ||
      OpenInstance(1, path.c_str(), kKindDgn2d, -1, kFileModeReadOnly, nullptr) != 1) {
    *why = "does not open";
    // Told apart from every real count, so the caller's comparison fails as well.
    return -1;
  }
  InstanceRecord* r = GetInstanceRecord(1);
  // A failure here is noted in why but does not stop the scan, and the instance is still closed
  // below. On success why is left alone, so it must come in empty.
  if (PrepareActiveDesign(1) != 0) *why = "cannot be prepared";
  int count = -1;
  if (ScanDesignFile(1, r->AttachedFiles->File, r->AttachedFiles) != 0) *why = "does not scan";
  else count = static_cast<int>(ElementsOf(test::ReadWholeFile(path)).size());
  CloseInstance(1);
  return count;
}

TEST_F(SaveFaults, CompressKilledAtAnyPointLeavesTheOldOrTheNewDesign) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v7/samp7.dgn");
  // Every third element past the header's, deleted: compress then has a file to write.
  std::string bytes = test::ReadWholeFile(sample);
  std::vector<uint16_t> w = WordsOf(bytes);
  size_t at = 0;
  for (int n = 0; at + 1 < w.size() && w[at] != kEndWord; ++n) {
    int type = (w[at] >> 8) & 0x7F;
    // n counts elements from the header on. The first candidate is n = 6, as 3 is excluded by n >
    // 3, then 9, 12 and so on; the listed types and elements with bit 0x80 set are kept.
    if (n > 3 && n % 3 == 0 && type != 9 && type != 8 && type != 10 && !(w[at] & 0x80))
      w[at] |= 0x8000;
    at += w[at + 1] + 2u;
  }
  std::memcpy(bytes.data(), w.data(), w.size() * 2);
  const std::string path = dir_ + "/samp7.dgn";
  int old_count = static_cast<int>(ElementsOf(bytes).size());
  int deleted = 0;
  ElementsOf(bytes, &deleted);
  ASSERT_GT(deleted, 10);
  // ElementsOf counts deleted elements too: 100 elements of which 20 are deleted must come out as
  // 80.
  const int new_count = old_count - deleted;

  // Run in a process of its own, so that the kill cannot hit the test.
  auto compress_in_child = [&] {
    pid_t child = ::fork();
    if (child == 0) {
      int rc = CompressFileInPlace(path.c_str(), 0, nullptr, nullptr, nullptr);
      ::_exit(rc == 0 ? 0 : 1);
    }
    return child;
  };
  // How long a whole compress takes here, so that the kills spread over it.
  PutFile(path, bytes);
  // The time includes starting the child and waiting for it, as the delays below are also counted
  // from the fork.
  auto start = std::chrono::steady_clock::now();
  pid_t child = compress_in_child();
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto whole = std::chrono::steady_clock::now() - start;

  std::set<int> seen;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(::testing::Message() << "kill " << i);
    PutFile(path, bytes);
    child = compress_in_child();
    ASSERT_GT(child, 0);
    // Kill 0 comes at once, kill 10 halfway and kill 19 after 95 percent of the measured time.
    std::this_thread::sleep_for(whole * i / 20);
    ::kill(child, SIGKILL);
    // The child must be gone before the design is opened, or it might still be changing the
    // folder.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::string why;
    int count = OpenAndCount(path, &why);
    EXPECT_TRUE(why.empty()) << "the design " << why;
    // The two counts differ by more than ten, so a design cut short or half compressed is unlikely
    // to pass for either.
    EXPECT_TRUE(count == old_count || count == new_count)
        << count << " elements: neither the old " << old_count << " nor the new " << new_count;
    seen.insert(count);
    // A temporary a killed compress left is the only file besides the design.
    for (const std::string& name : FilesIn(dir_))
      if (name != "samp7.dgn") fs::remove(dir_ + "/" + name);
  }
  // How many different counts were met is only recorded, not checked, since it depends on timing
  // whether kills fell on both sides of the switch.
  RecordProperty("outcomes", static_cast<int>(seen.size()));
}

}  // namespace
}  // namespace krt
