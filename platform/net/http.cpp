// HTTP downloads over libcurl.
#include "platform/net/http.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

namespace platform {
namespace {

constexpr long kMaxRedirects = 10;

// libcurl's global setup has to come before any session is opened. Callers racing here wait until
// the first one has finished it.
void InitializeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// libcurl hands over the body piece by piece. Returning any count but bytes fails the transfer
// with a write error, which stops a body that outgrows the limit without having announced its
// length.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<HttpReply*>(user);
  const size_t bytes = size * count;
  if (static_cast<int64_t>(reply->body.size() + bytes) > kMaxHttpBody) return 0;  // aborts
  reply->body.insert(reply->body.end(), data, data + bytes);
  return bytes;
}

// A non-zero return makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK, which HttpGet
// turns into its own message.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* limits = static_cast<const HttpLimits*>(user);
  return limits->abort && limits->abort() ? 1 : 0;
}

}  // namespace

bool IsHttpUrl(const std::string& url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

HttpReply HttpGet(const std::string& url, const std::string& agent, const HttpLimits& limits) {
  HttpReply reply;
  if (!IsHttpUrl(url)) {
    reply.error = "only http and https URLs are fetched";
    return reply;
  }
  InitializeOnce();
  CURL* curl = curl_easy_init();
  if (!curl) {
    reply.error = "no HTTP session";
    return reply;
  }
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  // This turns away a body whose announced length is too large; Collect does the counting for the
  // others.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxHttpBody));
  // Keeps libcurl from using signals for its timeouts, which would disturb other threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  // A server that never answers or stalls must not hold its caller for ever.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds);
  if (limits.abort) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    // Only the address is passed, so limits must outlive the transfer; it does, as perform returns
    // before HttpGet does.
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &limits);
  }
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  curl_easy_cleanup(curl);
  reply.status = static_cast<int>(status);
  reply.announced = length;
  // An HTTP error is still a complete transfer: a 404 with its page gives complete true and status
  // 404, so callers must check both.
  reply.complete = result == CURLE_OK;
  // libcurl may leave the buffer empty, and then the general text for the result code stands in.
  if (result == CURLE_ABORTED_BY_CALLBACK) reply.error = "the download was aborted";
  else if (!reply.complete) reply.error = error[0] ? error : curl_easy_strerror(result);
  return reply;
}

}  // namespace platform
