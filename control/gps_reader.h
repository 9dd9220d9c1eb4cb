// The GPS reader: a thread that reads NMEA 0183 sentences from a serial GPS receiver and sends
// each one to the control window, whose thread fires it as KrtNMEASentence.
//
// The thread touches no engine state: the port's device and the window are settled on the UI
// thread when the reader starts. Its sends are plain cross-thread sends, which the UI thread
// serves also while it waits for the reader to end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/system/threads.h"
#include "platform/window/window.h"

namespace krt::control {

inline constexpr int kGpsAlreadyListening = -168;
inline constexpr int kGpsThreadNotCreated = -143;
inline constexpr size_t kSentenceBufferBytes = 1024;

// Sentences out of a port's bytes: '$' starts one, a carriage return ends it, and what lies
// between a carriage return and the next '$' is noise. A sentence that would not fit the buffer
// with its terminator is dropped whole: its bytes are dropped until the next '$'.
class NmeaSentenceReader {
 public:
  using Sink = std::function<void(const std::string& sentence)>;
  // Each sentence the bytes complete goes to the sink, from its '$' up to the carriage return
  // (excluded), cut at a zero byte as the text it becomes.
  void Put(const uint8_t* data, size_t size, const Sink& sink);

 private:
  std::array<char, kSentenceBufferBytes> buffer_{};
  size_t index_ = 0;
  bool collecting_ = false;
};

// The device of port n (the name "COMn:"): the configuration list's logical name COMn when it
// is set, else /dev/ttyS(n-1); "" for a port number below 1. On the UI thread.
std::string GpsPortDevice(int port);

struct GpsReader {
  int instance = 0;
  std::string device;
  platform::Window window;  // where the sentences go
  platform::StopSignal stop;
  platform::Thread thread;
};

// The reader thread's body: opens and sets up the port, then reads until stopped; the port
// closes when it returns. A port that cannot be opened or set up ends it at once.
void GpsReaderThread(GpsReader& reader);

}  // namespace krt::control
