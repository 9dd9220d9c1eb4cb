// The stream sink fed block by block: packages and plain designs open at their last block, the
// receiver's window hears of it, the menus are built; mismatch records, totals and names.
#include "engine/core/stream_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "platform/window/window.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/package_writer.h"

namespace krt {
namespace {

namespace p = platform;

// The window procedure is a plain function with no access to the fixture, so messages go to this
// shared list, which SetUp clears for each test.
std::vector<std::pair<uint32_t, p::LPARAM>>& Heard() {
  static std::vector<std::pair<uint32_t, p::LPARAM>> heard;
  return heard;
}

p::LRESULT RecordingProc(p::Window w, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  if (message >= p::WM_USER) Heard().emplace_back(message, lParam);
  return p::DefWindowProc(w, message, wParam, lParam);
}

// The size matters to the tests: the design has to fit one 4096-byte block, while a package around
// it has to need two.
std::string Design() {
  test::DesignBuilder design;
  for (int i = 0; i < 40; ++i) design.Line2d(i * 100, 0, i * 100 + 50, 5000);
  design.EndWord();
  return design.Bytes();
}

class StreamSink : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    Heard().clear();
    p::WindowClass wc;
    wc.className = "SinkTestWindow";
    wc.proc = RecordingProc;
    p::RegisterWindowClass(wc);
    window_ = p::CreateWindowEx(0, "SinkTestWindow", "", p::WS_POPUP, 0, 0, 320, 240, p::Window(), p::Menu());
    ASSERT_EQ(AllocateInstance(), 1);
  }
  // Undoes SetUp in reverse: the receiver goes before the instance it feeds, and the window before
  // its class.
  void TearDown() override {
    receiver_.reset();
    CloseInstance(1);
    p::DestroyWindow(window_);
    p::UnregisterWindowClass("SinkTestWindow");
    test::EngineTest::TearDown();
  }
  PluginInstance* NewReceiver() {
    // The new receiver is built before the assignment destroys the old one. A test that needs the
    // old one gone first resets receiver_ itself.
    receiver_ = std::make_unique<PluginInstance>(1, 1, 0, nullptr, 1);
    receiver_->Window = window_;
    return receiver_.get();
  }
  // Feeds the bytes in blocks of that size; the number of the block during which it opened
  // (from 1), 0 when it never did.
  int Feed(const std::string& bytes, size_t block, int32_t total, const char* url = nullptr) {
    // An existing receiver is kept, so a test can send a block by hand and go on with Feed. The
    // offsets still start at 0 for each call.
    PluginInstance* r = receiver_ ? receiver_.get() : NewReceiver();
    int opened_at = 0, n = 0;
    for (size_t at = 0; at < bytes.size(); at += block) {
      // The last block may be shorter: 1500 bytes in blocks of 700 go as 700, 700 and 100.
      const auto length = static_cast<int32_t>(std::min(block, bytes.size() - at));
      EXPECT_EQ(ReceiveDesignStream(r, total, url, static_cast<int32_t>(at), length, bytes.data() + at), length);
      ++n;
      if (!opened_at && r->DocumentOpened) opened_at = n;
    }
    return opened_at;
  }
  p::Window window_;
  std::unique_ptr<PluginInstance> receiver_;
};

TEST_F(StreamSink, APackageInBlocksOpensAtItsLastBlock) {
  const std::string design = Design();
  const std::string package = test::PackageWriter()
                                  .Add(2, "JOBS\\SITE\\MASTER.DGN", "c:\\jobs\\master.dgn", design)
                                  .Add(200, "REF.DGN", "ref.dgn", design)
                                  .ServerVersion(61)
                                  .Bytes();
  // Rounds up so that a partly filled last block counts: 1401 bytes give 2100 / 700 = 3 blocks.
  const int blocks = static_cast<int>((package.size() + 699) / 700);
  PluginInstance* receiver = NewReceiver();
  // Making the receiver already marks the stream as arriving; the mark is gone once the document
  // is open.
  EXPECT_EQ(GetInstanceRecord(1)->StreamArriving, 1);
  EXPECT_EQ(Feed(package, 700, static_cast<int32_t>(package.size())), blocks);
  InstanceRecord* r = GetInstanceRecord(1);
  EXPECT_EQ(r->State, kInstanceOpen);
  EXPECT_EQ(r->MasterKind, 2);
  EXPECT_EQ(r->StreamArriving, 0);
  EXPECT_EQ(r->OwnsStatusBar, 1);
  EXPECT_EQ(r->PackageServerVersion, 61);
  // The first block ended before the first entry's name: no name arrived with it.
  EXPECT_STREQ(r->ServedFileName, "");
  EXPECT_EQ(receiver->IsPackage, 1);
  EXPECT_EQ(receiver->PluginFields[1], 1);
  EXPECT_EQ(r->Streams, receiver->Store);
  ASSERT_TRUE(r->Popup);
  ASSERT_TRUE(r->MainMenu);
  EXPECT_EQ(p::GetMenuItemCount(r->Popup->TopMenu()), 4);  // File, Edit, View, About
  // The whole list is compared, so a second message to the window would fail the test as well.
  const std::vector<std::pair<uint32_t, p::LPARAM>> told = {{0x404, 1}};
  EXPECT_EQ(Heard(), told);
}

TEST_F(StreamSink, APackageWhoseFirstBlockHoldsTheNameIsServedUnderIt) {
  const std::string package =
      test::PackageWriter().Add(2, "JOBS/SITE/MASTER.DGN", "x", Design()).Bytes();
  // The name lies within the first 4096 bytes, and just the part after its last slash is kept.
  EXPECT_EQ(Feed(package, 4096, static_cast<int32_t>(package.size())), 2);
  EXPECT_STREQ(GetInstanceRecord(1)->ServedFileName, "MASTER.DGN");
}

TEST_F(StreamSink, APlainDesignInOneBlockOpensDuringThatCall) {
  const std::string design = Design();
  EXPECT_EQ(Feed(design, design.size(), static_cast<int32_t>(design.size())), 1);
  EXPECT_EQ(GetInstanceRecord(1)->MasterKind, 2);
  EXPECT_EQ(receiver_->IsPackage, 0);
}

TEST_F(StreamSink, TotalsDecideCompletion) {
  const std::string design = Design();
  // A first total of 0 never completes, whatever later blocks say.
  NewReceiver();
  EXPECT_EQ(ReceiveDesignStream(receiver_.get(), 0, nullptr, 0, 100, design.data()), 100);
  // The remaining bytes come with the right total and still nothing opens, because the total of
  // the first block stands.
  EXPECT_EQ(Feed(design.substr(100), 100, static_cast<int32_t>(design.size())), 0);
  EXPECT_EQ(ReceiveDesignStream(receiver_.get(), static_cast<int32_t>(design.size()), nullptr, 5, 0, nullptr), 0);
  EXPECT_EQ(receiver_->DocumentOpened, 0);
  EXPECT_NE(GetInstanceRecord(1)->State, kInstanceOpen);
  // A negative total is ignored.
  receiver_.reset();
  NewReceiver();
  // The length is returned as if the bytes were taken, but no store is made for them.
  EXPECT_EQ(ReceiveDesignStream(receiver_.get(), -1, nullptr, 0, 10, design.data()), 10);
  EXPECT_EQ(receiver_->Store, nullptr);
}

TEST_F(StreamSink, ASecondFirstBlockAppendsToTheStore) {
  const std::string design = Design();
  const auto total = static_cast<int32_t>(design.size());
  // Both halves are sent with offset 0. The second must go behind the first in the same store, and
  // the design opens once the two lengths add up to the total.
  const size_t half = design.size() / 2;
  PluginInstance* r = NewReceiver();
  ReceiveDesignStream(r, total, nullptr, 0, static_cast<int32_t>(half), design.data());
  StreamStore* store = r->Store;
  EXPECT_EQ(r->DocumentOpened, 0);
  ReceiveDesignStream(r, total, nullptr, 0, static_cast<int32_t>(design.size() - half), design.data() + half);
  EXPECT_EQ(r->Store, store);
  EXPECT_EQ(r->DocumentOpened, 1);
}

TEST_F(StreamSink, AMismatchRecordShowsItsBoxAndOpensNothing) {
  // The record arrives in place of a design. Byte 4 carries the version, 60 here, which comes back
  // in the caption of the box.
  const uint8_t* record = MakeMismatchRecord(60);
  EXPECT_EQ(record[0], 0x3E);
  EXPECT_EQ(record[1], 0x42);
  EXPECT_EQ(record[2], 0x2A);
  EXPECT_EQ(record[3], 0x00);
  EXPECT_EQ(record[4], 60);
  EXPECT_EQ(record[84], 0);
  EXPECT_EQ(Feed(std::string(reinterpret_cast<const char*>(record), kMismatchRecordSize), 88, 88), 0);
  ASSERT_EQ(host_.Texts("box").size(), 1u);
  EXPECT_EQ(host_.calls().back().text, "Client/Server Software mismatch");
  EXPECT_EQ(host_.calls().back().caption, "Requires Quilla Version 60 or greater");
  EXPECT_EQ(host_.calls().back().buttons, p::MB_OK | p::MB_ICONINFORMATION);
  EXPECT_NE(GetInstanceRecord(1)->State, kInstanceOpen);
  EXPECT_TRUE(Heard().empty());
}

TEST_F(StreamSink, TheServedNameComesOnlyFromBytesThatArrived) {
  const std::string package =
      test::PackageWriter().Add(2, "SITE\\MASTER.DGN", "x", Design()).Bytes();
  PluginInstance* r = NewReceiver();
  // The block ends six characters into the name.
  ReceiveDesignStream(r, static_cast<int32_t>(package.size()), nullptr, 0, kFirstEntryNameOffset + 6, package.data());
  EXPECT_STREQ(GetInstanceRecord(1)->ServedFileName, "M");  // of "SITE\\M"
  receiver_.reset();
  // The same instance goes on with a new receiver. This block ends right where the name starts, so
  // the earlier name stays.
  r = NewReceiver();
  ReceiveDesignStream(r, static_cast<int32_t>(package.size()), nullptr, 0, kFirstEntryNameOffset, package.data());
  EXPECT_STREQ(GetInstanceRecord(1)->ServedFileName, "M");  // nothing new arrived
}

TEST_F(StreamSink, AFileUrlNamesTheDocumentOutsideThePlugin) {
  const std::string design = Design();
  const auto total = static_cast<int32_t>(design.size());
  // The scheme and its two slashes are dropped, and the path that remains becomes both file names.
  EXPECT_EQ(Feed(design, 4096, total, "file:///plans/site/samp.dgn"), 1);
  InstanceRecord* r = GetInstanceRecord(1);
  EXPECT_STREQ(r->SourceUrl, "file:///plans/site/samp.dgn");
  EXPECT_EQ(r->SourceIsFileUrl, 1);
  EXPECT_STREQ(r->MasterFileName, "/plans/site/samp.dgn");
  EXPECT_STREQ(r->ServedFileName, "/plans/site/samp.dgn");
  // The plug-in never names a local path.
  receiver_.reset();
  // Closing and allocating again gives slot 1 anew, so names set by the first part cannot decide
  // the checks that follow.
  CloseInstance(1);
  ASSERT_EQ(AllocateInstance(), 1);
  host_.SetRunsInPlugin(true);
  EXPECT_EQ(Feed(design, 4096, total, "file:///plans/site/samp.dgn"), 1);
  EXPECT_STRNE(GetInstanceRecord(1)->MasterFileName, "/plans/site/samp.dgn");
  // A URL that does not fit is not cut.
  receiver_.reset();
  CloseInstance(1);
  ASSERT_EQ(AllocateInstance(), 1);
  // The URL has 14 + 300 = 314 characters. It is dropped as a whole, and SourceUrl stays empty.
  const std::string long_url = "http://server/" + std::string(300, 'a');
  Feed(design, 4096, total, long_url.c_str());
  EXPECT_STREQ(GetInstanceRecord(1)->SourceUrl, "");
}

TEST_F(StreamSink, OpenReceivedDesignRefusesNamesAndKinds) {
  // A null name gives -1 and an empty one -2. The loop passes a usable name, so there the refusal
  // comes from the kind.
  EXPECT_EQ(OpenReceivedDesign(1, nullptr, 2, 2, window_, nullptr), -1);
  EXPECT_EQ(OpenReceivedDesign(1, "", 2, 2, window_, nullptr), -2);
  for (int kind : {0, 1, 7, 11, 14, 49, 61, 64, 68})
    EXPECT_EQ(OpenReceivedDesign(1, "x.dgn", kind, 2, window_, nullptr), -1) << kind;
}

}  // namespace
}  // namespace krt
