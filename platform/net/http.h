// HTTP downloads over libcurl: one request whose body arrives whole in memory, then is handed
// out in blocks at increasing offsets.
//
// Only http and https are fetched, also where a redirect leads; anything else is refused before
// a connection is made. A body is at most 2^31 - 1 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

inline constexpr int64_t kMaxHttpBody = 0x7FFFFFFF;

struct HttpReply {
  // The transfer ran to its end: the connection worked, and the whole body announced arrived.
  bool complete = false;
  int status = 0;              // the last response's status code, 0 without one
  int64_t announced = -1;      // its Content-Length, -1 without one
  std::vector<uint8_t> body;   // what arrived
  std::string error;           // why the transfer did not complete
};

// True for an "http://" or "https://" URL (either case).
bool IsHttpUrl(const std::string& url);

// When a download gives up: a connection not made in connect_seconds, or fewer than
// low_speed_bytes a second for low_speed_seconds on end (a server that stalls). abort, when
// set, is asked about once a second and more often while data flows; true ends the transfer.
struct HttpLimits {
  long connect_seconds = 30;
  long low_speed_bytes = 1;
  long low_speed_seconds = 60;
  std::function<bool()> abort;
};

// Fetches the URL with that agent name; redirects are followed (http and https only).
HttpReply HttpGet(const std::string& url, const std::string& agent, const HttpLimits& limits = {});

}  // namespace platform
