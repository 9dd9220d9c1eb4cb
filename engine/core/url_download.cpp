// URL downloads into an instance.
#include "engine/core/url_download.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/core/engine_host.h"
#include "engine/core/instance_table.h"
#include "engine/tools/tool_engine.h"
#include "platform/net/http.h"

namespace krt {
namespace {

// Scheme and host are compared without case; the path and the query keep theirs, since a server
// may tell files apart by it.
std::string NormalizeDownloadUrl(std::string url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  // The search starts behind "://" so that its own slashes do not end the host. With no path or
  // query the result is npos, and min turns that into the whole length.
  const size_t host_end = std::min(url.find_first_of("/?#", scheme + 3), url.size());
  std::transform(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(host_end), url.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return url;
}

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

constexpr int kPaintsPerPoll = 16;

// Gives an empty window for a null record, a view number out of range or an empty view slot, so
// callers pass the record on without testing it.
platform::Window CurrentViewWindow(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return platform::Window();
  const auto& view = r->Views[static_cast<size_t>(r->CurrentView)];
  return view ? view->Window : platform::Window();
}

// Runs the download into the instance; whether the document opened.
bool Download(int instance, UrlDownloader& downloader, bool mark_download) {
  InstanceRecord* r = GetInstanceRecord(instance);
  PluginInstance* receiver = downloader.GetReceiver();
  // A failed fetch leaves the downloader without a receiver, which ends the download here with the
  // instance untouched.
  if (!receiver) return false;
  receiver->Window = CurrentViewWindow(r);
  if (mark_download) receiver->Download = 1;
  downloader.Run(DownloadBlockCallback);
  const bool opened = receiver->DocumentOpened != 0;
  // The callbacks have run engine code since the first lookup, so the record is looked up afresh.
  // If it is gone, the receiver stays with the downloader and is destroyed with it.
  r = GetInstanceRecord(instance);
  if (!r) return opened;
  // The receiver's store belongs to the document now: it stays with the instance until closed.
  if (opened) r->DownloadReceiver = downloader.TakeReceiver();
  else r->StreamArriving = 0;
  return opened;
}

}  // namespace

// Remembers the window shown at the start. A negative instance is not looked up and leaves the
// window empty, which turns off the window test in ShouldStop.
DownloadWatch::DownloadWatch(int instance) : instance_(instance) {
  InstanceRecord* r = instance >= 0 ? GetInstanceRecord(instance) : nullptr;
  window_ = CurrentViewWindow(r);
}

bool DownloadWatch::ShouldStop() {
  if (window_ && !platform::IsWindow(window_)) return true;
  platform::Message m;
  // A window that stays invalid is not painted for ever within one poll.
  for (int n = 0; n < kPaintsPerPoll && platform::PeekMessage(&m, {}, platform::WM_PAINT, platform::WM_PAINT,
                                                                 platform::PM_REMOVE);
       ++n)
    platform::DispatchMessage(m);
  // The key is first looked at without being taken, so that one other than Escape stays queued.
  if (platform::PeekMessage(&m, {}, platform::WM_KEYDOWN, platform::WM_KEYDOWN, platform::PM_NOREMOVE) &&
      m.wParam == platform::VK_ESCAPE) {
    platform::PeekMessage(&m, {}, platform::WM_KEYDOWN, platform::WM_KEYDOWN, platform::PM_REMOVE);
    return true;
  }
  return PollAbortInput(instance_) == kAbortPollStop;
}

bool FetchDownloadBody(const char* url, std::string* body, std::string* error, std::string* normalized,
                       int* status, int instance) {
  const std::string given = url ? url : "";
  // 128 characters pass and 129 are refused, before anything is written to normalized or status.
  if (given.size() > kMaxDownloadUrlChars) {
    *error = "the URL is longer than " + std::to_string(kMaxDownloadUrlChars) + " characters";
    return false;
  }
  const std::string fetched = NormalizeDownloadUrl(given);
  if (normalized) *normalized = fetched;
  if (!platform::IsHttpUrl(fetched)) {
    *error = "only http and https URLs are downloaded";
    return false;
  }
  platform::HttpLimits limits;
  DownloadWatch watch(instance);
  // The lambda holds watch by reference; watch must therefore be declared outside this condition
  // and live until HttpGet returns.
  if (instance >= 0) limits.abort = [&watch] { return watch.ShouldStop(); };
  platform::HttpReply reply = platform::HttpGet(fetched, kDownloadAgent, limits);
  // Stored before the tests below, so the caller also has the code of a refused answer such as
  // 404.
  if (status) *status = reply.status;
  if (!reply.complete) {
    *error = reply.error;
    return false;
  }
  if (!IsSuccess(reply.status)) {
    *error = "the server answered " + std::to_string(reply.status);
    return false;
  }
  if (reply.body.empty()) {
    *error = "the server sent no data";
    return false;
  }
  body->assign(reply.body.begin(), reply.body.end());
  return true;
}

// The whole fetch happens here. On failure the constructor returns before a receiver exists, and
// error_ holds the reason.
UrlDownloader::UrlDownloader(int instance, const char* url) : instance_(instance) {
  if (!FetchDownloadBody(url, &body_, &error_, &url_, &status_, instance)) return;
  block_.Size = static_cast<int32_t>(sizeof(int32_t) * 7);
  receiver_ = std::make_unique<PluginInstance>(1, 1, 0, nullptr, instance);
  QueryReply();
}

UrlDownloader::~UrlDownloader() { Close(); }

int UrlDownloader::QueryReply() {
  length_ = static_cast<int32_t>(std::min<size_t>(body_.size(), platform::kMaxHttpBody));
  return 1;
}

// Run delivers what the constructor fetched. In the start phase Data carries the status code
// itself, cast to a pointer, so a callback must not dereference it then.
int UrlDownloader::Run(DownloadCallback callback) {
  if (!callback) return 1;
  block_.Receiver = receiver_.get();
  block_.Phase = kDownloadStart;
  block_.Data = reinterpret_cast<const void*>(static_cast<intptr_t>(status_));
  block_.Total = length_;
  callback(&block_);
  block_.Phase = kDownloadData;
  int32_t offset = 0, remaining = length_;
  // A body of 0x7000 bytes goes out as 0x3000 at offset 0, 0x3000 at 0x3000 and 0x1000 at 0x6000.
  while (remaining > 0) {
    const int32_t bytes = std::min(kDownloadReadSize, remaining);
    block_.OffsetOrResult = offset;
    block_.Data = body_.data() + offset;
    block_.Bytes = bytes;
    // A callback answering 0 ends the data blocks, but the end phase below is still sent.
    if (callback(&block_) == 0) break;
    offset += bytes;
    remaining -= bytes;
  }
  block_.Phase = kDownloadEnd;
  block_.OffsetOrResult = 0;
  block_.Data = nullptr;
  block_.Bytes = 0;
  callback(&block_);
  return 1;
}

// Drops the body but not the receiver. A second call, as from the destructor after an explicit
// Close, finds nothing left to release.
void UrlDownloader::Close() {
  body_.clear();
  body_.shrink_to_fit();
}

// Start and end phases need no work here, and the answer is 1 even for a null block, so Run goes
// through the whole body.
int DownloadBlockCallback(DownloadBlock* block) {
  if (block && block->Phase == kDownloadData)
    ReceiveDesignStream(block->Receiver, block->Total, nullptr, block->OffsetOrResult, block->Bytes,
                        block->Data);
  return 1;
}

int StreamUrl(int instance, const char* url) {
  if (CurrentEngineHost().runs_in_plugin) return 0;
  UrlDownloader downloader(instance, url);
  const bool opened = Download(instance, downloader, true);
  downloader.Close();
  // A body that was fetched but did not open as a document also gives kStreamUrlFailed.
  return opened ? 0 : kStreamUrlFailed;
}

int StreamUrlUnchecked(int instance, const char* url) {
  if (CurrentEngineHost().runs_in_plugin) return 0;
  UrlDownloader downloader(instance, url);
  Download(instance, downloader, false);
  downloader.Close();
  return 0;
}

}  // namespace krt
