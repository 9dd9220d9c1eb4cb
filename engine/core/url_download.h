// Downloads of a URL into an instance: the reply's body is handed to the stream sink in blocks
// of at most 0x3000 bytes at increasing offsets, and the instance then shows the document.
//
// Only http and https URLs of at most 128 characters are fetched, and only a 2xx answer
// delivers data: an error page must never open as a document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/stream_sink.h"
#include "platform/window/window.h"

namespace krt {

inline constexpr int kStreamUrlFailed = -99;
inline constexpr size_t kMaxDownloadUrlChars = 128;
inline constexpr int32_t kDownloadReadSize = 0x3000;
inline constexpr char kDownloadAgent[] = "RR";
inline constexpr int32_t kDownloadFailed = static_cast<int32_t>(0x80004005);  // E_FAIL

inline constexpr int32_t kDownloadStart = 0, kDownloadData = 1, kDownloadEnd = 2;

// What the block callback is handed.
struct DownloadBlock {
  int32_t Size = 28;
  int32_t Phase = kDownloadStart;
  PluginInstance* Receiver = nullptr;
  int32_t OffsetOrResult = 0;  // phase 1 the block's offset, phase 2 the result
  const void* Data = nullptr;  // phase 0 the status code
  int32_t Bytes = 0;
  int32_t Total = 0;
};

using DownloadCallback = int (*)(DownloadBlock* block);

class UrlDownloader {
 public:
  // Fetches the reply; without a receiver afterwards nothing can be delivered.
  UrlDownloader(int instance, const char* url);
  ~UrlDownloader();
  UrlDownloader(const UrlDownloader&) = delete;
  UrlDownloader& operator=(const UrlDownloader&) = delete;

  // Start, data blocks, end; 1.
  int Run(DownloadCallback callback);
  void Close();
  PluginInstance* GetReceiver() const { return receiver_.get(); }
  // The receiver, for the instance to keep.
  std::unique_ptr<PluginInstance> TakeReceiver() { return std::move(receiver_); }
  int QueryReply();
  int StatusCode() const { return status_; }
  int32_t ResourceLength() const { return length_; }
  const std::string& Url() const { return url_; }
  const std::string& Error() const { return error_; }

 private:
  std::string url_;
  int instance_;
  platform::Window window_;
  std::unique_ptr<PluginInstance> receiver_;
  std::string body_;
  int status_ = 0;
  int32_t length_ = 0;
  std::string error_;
  DownloadBlock block_;
};

// Fetches the URL as a download does: at most 128 characters, http or https only, and only a
// 2xx answer with data counts. False with the reason; the URL as fetched and the status code
// when asked for.
// While it runs, the thread's windows are painted and the user may stop it
// (DownloadShouldStop for the instance; an instance below 0 gives no such stop).
bool FetchDownloadBody(const char* url, std::string* body, std::string* error,
                       std::string* normalized = nullptr, int* status = nullptr, int instance = -1);
// Asked while a download for the instance runs: the paint messages waiting for the thread's
// windows are handled, so that they stay drawn, and true comes back when the user asks to stop
// (Escape, or a right-button press, taken out of the queue) or the window the instance showed
// when the download began has gone. Any other input waits in the queue until the download has
// ended: nothing re-enters the engine's work on the instance meanwhile.
class DownloadWatch {
 public:
  explicit DownloadWatch(int instance);
  bool ShouldStop();

 private:
  int instance_;
  platform::Window window_;
};
// Phase 1 hands the block to ReceiveDesignStream; 1 lets the download go on.
int DownloadBlockCallback(DownloadBlock* block);
// 0 with the document open, or -99 when nothing could be fetched (a URL refused, no
// connection, an answer other than 2xx, a body cut short). The plug-in fetches through its
// browser: there both do nothing and give 0.
int StreamUrl(int instance, const char* url);
// The same without the receiver test and without marking the receiver as a download.
int StreamUrlUnchecked(int instance, const char* url);

}  // namespace krt
