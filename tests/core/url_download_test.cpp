// URL downloads from a real HTTP server on the loopback: designs and packages open, failures
// open nothing, and only http and https URLs are fetched.
#include "engine/core/url_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/attachments/attached_file_lookup.h"
#include "engine/attachments/reference_attach.h"
#include "engine/core/attached_files.h"
#include "engine/core/directories.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "platform/net/http.h"
#include "platform/system/files.h"
#include "platform/window/window.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/package_writer.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using Answer = test::HttpServer::Answer;

// Serves a scratch directory holding one design under two names and inside a package, so that
// whatever a test opens can be compared with design_. Instance 1 is allocated but still empty.
class UrlDownload : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    sample_ = test::TestDataFile("dgn-v7/samp15.dgn");
    // A skip here still runs TearDown, which then meets no allocated instance and an empty server
    // pointer.
    if (sample_.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/samp15.dgn";
    design_ = test::ReadWholeFile(sample_);
    const std::string root = test::ScratchDir() + "/served";
    std::filesystem::create_directories(root);
    test::WriteScratchFile("served/samp15.dgn", design_);
    // On a file system that tells case apart this is found only if the request keeps the capitals.
    test::WriteScratchFile("served/MixedCase.DGN", design_);
    test::WriteScratchFile("served/site.pkg",
                           test::PackageWriter()
                               .Add(2, "PLANS\\SITE\\MASTER.DGN", "c:\\plans\\master.dgn", design_)
                               .Add(200, "REF.DGN", "ref.dgn", design_)
                               .Bytes());
    server_ = std::make_unique<test::HttpServer>(root);
    ASSERT_TRUE(server_->Running());
    ASSERT_EQ(AllocateInstance(), 1);
  }
  void TearDown() override {
    CloseInstance(1);
    server_.reset();
    test::EngineTest::TearDown();
  }
  std::string Url(const std::string& path) const { return server_->Url(path); }
  bool Opened() const {
    InstanceRecord* r = GetInstanceRecord(1);
    return r && r->State == kInstanceOpen;
  }

  std::string sample_, design_;
  std::unique_ptr<test::HttpServer> server_;
};

TEST_F(UrlDownload, ADesignOpensWithTheBytesTheServerSent) {
  ASSERT_EQ(StreamUrl(1, Url("/samp15.dgn").c_str()), 0);
  InstanceRecord* r = GetInstanceRecord(1);
  EXPECT_TRUE(Opened());
  EXPECT_EQ(r->MasterKind, 2);
  EXPECT_NE(r->Prepared, 0);
  EXPECT_EQ(r->StreamArriving, 0);
  ASSERT_TRUE(r->Streams);
  const std::string name = std::string(kReceivedFileMark) + "1";
  const uint8_t* data = nullptr;
  int32_t size = 0;
  ASSERT_EQ(r->Streams->GetEntryData(name.c_str(), &data, &size), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)), design_);
  // The receiver stays with the instance until it closes.
  ASSERT_TRUE(r->DownloadReceiver);
  EXPECT_EQ(r->DownloadReceiver->Download, 1);
  EXPECT_EQ(r->DownloadReceiver->DocumentOpened, 1);
  EXPECT_TRUE(r->Popup && r->MainMenu);
  // Closes early to see the receiver and the store dropped; TearDown's own call then meets an
  // instance already closed.
  CloseInstance(1);
  EXPECT_FALSE(r->DownloadReceiver);
  EXPECT_FALSE(r->Streams);
}

// A reference named by URL is asked of the server with "?refattach" and its answer, a package
// or a plain file, attached from memory under the name it was asked by; a request that fails
// attaches nothing.
TEST_F(UrlDownload, AReferenceNamedByUrlIsFetchedAndAttachedFromMemory) {
  ASSERT_EQ(StreamUrl(1, Url("/samp15.dgn").c_str()), 0);
  for (const char* served : {"/samp15.dgn", "/site.pkg"}) {
    const std::string url = Url(served);
    EXPECT_EQ(AttachReferenceFromText(1, url.c_str(), 0), 0) << served;
    // The query is added on the way to the server only: GivenName, checked below, keeps the URL
    // without it.
    EXPECT_EQ(server_->Requests().back(), std::string(served) + "?refattach");
  }
  // References are numbered from 1 in the order attached, so 1 is the plain file and 2 the
  // package.
  for (int n = 1; n <= 2; ++n) {
    const AttachedFileNode* node = GetAttachedFileNode(1, n, kLookupReferences);
    ASSERT_NE(node, nullptr) << n;
    EXPECT_STREQ(node->Reference->GivenName, Url(n == 1 ? "/samp15.dgn" : "/site.pkg").c_str());
    EXPECT_EQ(std::string(node->Reference->FileName).rfind(GetWorkDirectory(), 0), 0u) << "a work file of its own";
    EXPECT_EQ(test::ReadWholeFile(node->Reference->FileName), design_);
  }
  EXPECT_EQ(AttachReferenceFromText(1, Url("/absent.dgn").c_str(), 0), kStreamUrlFailed);
  EXPECT_EQ(GetAttachedFileNode(1, 3, kLookupReferences), nullptr);
}

// The callback gets nothing but the block, so the list it fills has to be static; it outlives a
// test and is cleared before use.
std::vector<DownloadBlock>& Blocks() {
  static std::vector<DownloadBlock> blocks;
  return blocks;
}

// Copies the block's fields but not the bytes behind Data. The test reads those after Run has
// returned, so they must stay valid until then.
int RecordBlock(DownloadBlock* block) {
  Blocks().push_back(*block);
  return 1;
}

TEST_F(UrlDownload, DataArrivesInReadsOfAtMost0x3000Bytes) {
  Blocks().clear();
  UrlDownloader downloader(1, Url("/samp15.dgn").c_str());
  ASSERT_TRUE(downloader.GetReceiver()) << downloader.Error();
  EXPECT_EQ(downloader.StatusCode(), 200);
  EXPECT_EQ(downloader.ResourceLength(), static_cast<int32_t>(design_.size()));
  EXPECT_EQ(downloader.Run(RecordBlock), 1);
  ASSERT_GE(Blocks().size(), 3u);
  EXPECT_EQ(Blocks().front().Phase, kDownloadStart);
  // In the start block Data is no pointer: it carries the HTTP status as a number and must not be
  // followed.
  EXPECT_EQ(reinterpret_cast<intptr_t>(Blocks().front().Data), 200);
  EXPECT_EQ(Blocks().back().Phase, kDownloadEnd);
  // OffsetOrResult changes meaning with the phase: the result here, 0 for success, and the byte
  // offset in the data blocks.
  EXPECT_EQ(Blocks().back().OffsetOrResult, 0);
  std::string joined;
  for (size_t i = 1; i + 1 < Blocks().size(); ++i) {
    const DownloadBlock& b = Blocks()[i];
    EXPECT_EQ(b.Size, 28);
    EXPECT_EQ(b.Phase, kDownloadData);
    // The offset must equal the bytes already joined, so there is neither gap nor overlap: 0, then
    // 12288, then 24576.
    EXPECT_EQ(b.OffsetOrResult, static_cast<int32_t>(joined.size()));
    EXPECT_LE(b.Bytes, 0x3000);
    EXPECT_EQ(b.Total, static_cast<int32_t>(design_.size()));
    // Every data block but the last is full. A body of 30000 bytes comes as 12288, 12288 and 5424;
    // in that list of five blocks only indexes 1 and 2 meet this condition.
    if (i + 2 < Blocks().size()) EXPECT_EQ(b.Bytes, 0x3000);
    joined.append(static_cast<const char*>(b.Data), static_cast<size_t>(b.Bytes));
  }
  EXPECT_EQ(joined, design_);
}

TEST_F(UrlDownload, APackageOpensItsMasterUnderItsFirstEntrysName) {
  ASSERT_EQ(StreamUrl(1, Url("/site.pkg").c_str()), 0);
  InstanceRecord* r = GetInstanceRecord(1);
  EXPECT_EQ(r->MasterKind, 2);
  // Only the last part of the first entry's path, PLANS\SITE\MASTER.DGN, is kept.
  EXPECT_STREQ(r->ServedFileName, "MASTER.DGN");
  ASSERT_TRUE(r->Streams);
  EXPECT_TRUE(r->Streams->IsPackage());
  EXPECT_EQ(r->Streams->GetEntryCount(), 2);
}

TEST_F(UrlDownload, ABodyWithoutALengthStillOpens) {
  server_->SetAnswer("/samp15.dgn", Answer::kNoLength);
  ASSERT_EQ(StreamUrl(1, Url("/samp15.dgn").c_str()), 0);
  EXPECT_EQ(GetInstanceRecord(1)->MasterKind, 2);
}

TEST_F(UrlDownload, FailuresOpenNothing) {
  int refused_port = 0;
  {
    // Started and stopped at once to obtain a port where nothing listens any more, so a connection
    // to it is refused.
    test::HttpServer gone(test::ScratchDir());
    refused_port = gone.Port();
  }
  server_->SetAnswer("/missing.dgn", Answer::kNotFound);
  server_->SetAnswer("/cut.dgn", Answer::kCutShort);
  // The file has to exist so that the answer starts well and then ends early; a partial design
  // must not open.
  test::WriteScratchFile("served/cut.dgn", design_);
  // The scheme rule has to hold for the target of a redirect as well as for the URL first given.
  server_->SetAnswer("/away", Answer::kRedirect, "file:///etc/passwd");
  // The long name makes a path of 125 characters; scheme, host and port bring the URL past 128. If
  // it were sent, the length check at the end would find it, as 125 is not under 100.
  const std::string cases[] = {
      Url("/missing.dgn"),
      Url("/nothing-here.dgn"),
      "http://127.0.0.1:" + std::to_string(refused_port) + "/samp15.dgn",
      Url("/cut.dgn"),
      Url("/away"),
      "ftp://127.0.0.1/samp15.dgn",
      "file://" + sample_,
      Url("/" + std::string(120, 'x') + ".dgn"),
      "",
  };
  // The cases share one instance, so each failure must leave it allocated, closed and without
  // leftovers, ready for the next try.
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(StreamUrl(1, url.c_str()), kStreamUrlFailed);
    EXPECT_FALSE(Opened());
    InstanceRecord* r = GetInstanceRecord(1);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->Streams);
    EXPECT_EQ(r->StreamArriving, 0);
    EXPECT_FALSE(r->DownloadReceiver);
  }
  EXPECT_EQ(StreamUrl(1, nullptr), kStreamUrlFailed);
  // The URL longer than 128 characters never reached the server.
  for (const std::string& asked : server_->Requests()) EXPECT_LT(asked.size(), 100u) << asked;
}

TEST_F(UrlDownload, OnlySchemeAndHostLoseTheirCase) {
  std::string url = Url("/MixedCase.DGN?Sheet=A");
  url.replace(0, 4, "HTTP");
  ASSERT_EQ(StreamUrl(1, url.c_str()), 0);
  ASSERT_FALSE(server_->Requests().empty());
  EXPECT_EQ(server_->Requests().back(), "/MixedCase.DGN?Sheet=A");
}

TEST_F(UrlDownload, ARedirectToHttpIsFollowed) {
  server_->SetAnswer("/moved", Answer::kRedirect, Url("/samp15.dgn"));
  EXPECT_EQ(StreamUrl(1, Url("/moved").c_str()), 0);
  EXPECT_TRUE(Opened());
}

TEST_F(UrlDownload, ThePluginFetchesThroughItsBrowser) {
  host_.SetRunsInPlugin(true);
  // Here 0 means only that the request was passed on: nothing is open yet, and the engine must not
  // contact the server itself.
  EXPECT_EQ(StreamUrl(1, Url("/samp15.dgn").c_str()), 0);
  EXPECT_EQ(StreamUrlUnchecked(1, Url("/samp15.dgn").c_str()), 0);
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_FALSE(Opened());
}

// A server that stalls and a caller that gives up both end a download, however much was
// announced: nothing holds the caller until the server goes away.
TEST(HttpDownloadLimits, AStalledServerAndAnAbortEndTheDownload) {
  const std::string root = test::ScratchDir() + "/stalled";
  std::filesystem::create_directories(root);
  test::WriteScratchFile("stalled/big.dgn", std::string(100000, 'x'));
  test::HttpServer server(root);
  ASSERT_TRUE(server.Running());
  server.SetAnswer("/big.dgn", Answer::kStall);
  using Clock = std::chrono::steady_clock;

  platform::HttpLimits slow;
  slow.low_speed_seconds = 2;
  Clock::time_point start = Clock::now();
  platform::HttpReply reply = platform::HttpGet(server.Url("/big.dgn"), kDownloadAgent, slow);
  EXPECT_FALSE(reply.complete);
  // Of the 100000 bytes 16 arrive before the stall. They stay in the reply, so a caller must look
  // at complete and not at the body to know whether the download succeeded.
  EXPECT_EQ(reply.body.size(), 16u) << "what arrived before the stall";
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));

  platform::HttpLimits aborted;
  int asked = 0;
  start = Clock::now();
  // Asked during the transfer; true ends it. The lambda reads start by reference, so start is
  // reset before the request, and the answer turns true once 300 milliseconds have passed.
  aborted.abort = [&] {
    ++asked;
    return Clock::now() - start > std::chrono::milliseconds(300);
  };
  reply = platform::HttpGet(server.Url("/big.dgn"), kDownloadAgent, aborted);
  EXPECT_FALSE(reply.complete);
  EXPECT_EQ(reply.error, "the download was aborted");
  EXPECT_GT(asked, 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the low-speed limit did not end it";
}

// The user's stop keys end a download the server holds: Escape and the right button, waiting in
// the queue while the download runs, are taken as the request to stop; a key that is not Escape
// leaves the download to its limits.
TEST_F(UrlDownload, EscapeOrTheRightButtonEndsAStalledDownload) {
  using namespace platform;
  test::WriteScratchFile("served/stall.dgn", design_);
  server_->SetAnswer("/stall.dgn", Answer::kStall);
  WindowClass c;
  c.className = "download-stop";
  c.proc = [](Window w, uint32_t m, WPARAM wp, LPARAM lp) -> LRESULT { return DefWindowProc(w, m, wp, lp); };
  ASSERT_NE(RegisterWindowClass(c), 0);
  const Window window = CreateWindowEx(0, "download-stop", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, Window(), Menu());
  ASSERT_TRUE(window);
  using Clock = std::chrono::steady_clock;
  const std::pair<uint32_t, WPARAM> stops[] = {{WM_KEYDOWN, VK_ESCAPE}, {WM_RBUTTONDOWN, 0}};
  for (const auto& [message, key] : stops) {
    SCOPED_TRACE(message);
    // Posted before the fetch because the fetch holds this thread: it has to look into the queue
    // itself to find the stop.
    ASSERT_TRUE(PostMessage(window, message, key, 0));
    const Clock::time_point start = Clock::now();
    std::string body, error;
    EXPECT_FALSE(FetchDownloadBody(Url("/stall.dgn").c_str(), &body, &error, nullptr, nullptr, 1));
    EXPECT_EQ(error, "the download was aborted");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the stop key did not end it";
    // Looks without removing. A stop left in the queue could still reach the window after the
    // download it was meant for.
    Message left;
    EXPECT_FALSE(PeekMessage(&left, {}, message, message, PM_NOREMOVE)) << "the stop was taken out of the queue";
  }
  DestroyWindow(window);
}

}  // namespace
}  // namespace krt
