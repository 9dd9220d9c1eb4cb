// GPSStartListen and GPSStopListen, the reader thread they start and end, and the voice
// members. None binds the instance or needs a file: the reader reports to the control window
// all the same.
#include <map>
#include <memory>
#include <string>

#include "control/gps_reader.h"
#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_state.h"
#include "engine/core/text_util.h"
#include "engine/core/voice_commands.h"
#include "platform/system/serial.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// Received characters, CTS, DSR, carrier detect and ring; carrier detect only for the first
// wait.
constexpr uint32_t kFirstWaitEvents = platform::kSerialCharReceived | platform::kSerialCtsChanged |
                                      platform::kSerialDsrChanged | platform::kSerialRlsdChanged |
                                      platform::kSerialRing;
constexpr uint32_t kLaterWaitEvents = kFirstWaitEvents & ~platform::kSerialRlsdChanged;
constexpr size_t kReadChunk = 256;

}  // namespace

void NmeaSentenceReader::Put(const uint8_t* data, size_t size, const Sink& sink) {
  for (size_t i = 0; i < size; ++i) {
    const char byte = static_cast<char>(data[i]);
    if (byte == '$') {
      index_ = 0;
      collecting_ = true;
    } else if (byte == '\r') {
      if (collecting_) {
        buffer_[index_] = 0;
        sink(std::string(buffer_.data()));
      }
      collecting_ = false;
      continue;
    }
    if (!collecting_) continue;
    // One byte stays for the terminator.
    if (index_ + 1 >= buffer_.size()) {
      collecting_ = false;
      continue;
    }
    buffer_[index_++] = byte;
  }
}

std::string GpsPortDevice(int port) {
  std::string device;
  const std::string name = "COM" + std::to_string(port);
  if (FindNameValue(Engine().dialogs.options.NameList, name, &device, 0) == 1 && !device.empty()) return device;
  return port >= 1 ? "/dev/ttyS" + std::to_string(port - 1) : "";
}

void GpsReaderThread(GpsReader& reader) {
  platform::SerialPort port;
  // Step 1: a port that does not exist, is in use or refuses the settings ends the reader
  // without a word.
  if (!port.Open(reader.device) || !port.Configure(platform::SerialSettings{})) return;
  port.SetEventMask(kFirstWaitEvents);
  NmeaSentenceReader sentences;
  const NmeaSentenceReader::Sink send = [&reader](const std::string& sentence) {
    // Nothing more after the stop, also from the rest of a burst already read.
    if (reader.stop.IsRaised()) return;
    platform::SendMessage(reader.window, platform::WM_USER + kNmeaEvent,
                          static_cast<platform::WPARAM>(reader.instance),
                          reinterpret_cast<platform::LPARAM>(sentence.c_str()));
  };
  uint8_t chunk[kReadChunk];
  uint32_t events = 0;
  // A port that hangs up or fails gives no more input: the reader ends, and its port closes.
  while (port.WaitForEvent(reader.stop, &events) == platform::SerialWait::kEvent) {
    port.SetEventMask(kLaterWaitEvents);
    if (!(events & platform::kSerialCharReceived)) continue;
    int64_t n;
    while (!reader.stop.IsRaised() && (n = port.Read(chunk, sizeof chunk)) > 0)
      sentences.Put(chunk, static_cast<size_t>(n), send);
  }
}

namespace {

void JoinGpsReader(GpsReader& reader) {
  reader.stop.Raise();
  // The reader may be sending a sentence to this thread: serve it, or each would wait for the
  // other.
  platform::WaitServingSentMessages([&reader] { return !reader.thread.held() || reader.thread.finished(); });
  reader.thread.Join();
}

}  // namespace

void KrtcustomCtrl::FireNmeaSentence(const std::string& text) {
  ++sentence_handling_depth_;
  FireText(kKrtNMEASentence, text);
  --sentence_handling_depth_;
  // The reader's thread leaves the engine's records alone: the slot is filled here.
  KeepMessageText(instance_index_, text);
}

namespace {

// How deep the UI thread is in handlers of voice sentences; the listening thread is one for the
// process, so any control's handler counts.
int& VoiceSentencesInHand() {
  static int depth = 0;
  return depth;
}

}  // namespace

void KrtcustomCtrl::FireVoiceSentence(const std::string& text) {
  ++VoiceSentencesInHand();
  FireText(kKrtVoiceSentence, text);
  --VoiceSentencesInHand();
}

void KrtcustomCtrl::JoinStoppedGpsReaders() {
  if (sentence_handling_depth_ > 0) return;
  for (std::unique_ptr<GpsReader>& reader : stopped_gps_readers_) JoinGpsReader(*reader);
  stopped_gps_readers_.clear();
}

void KrtcustomCtrl::StopGpsReader() {
  if (gps_thread_) {
    gps_thread_->stop.Raise();
    // A container that stops the reader from its sentence handler: the reader's send waits for
    // this handler to return, so the reader cannot be waited for here.
    stopped_gps_readers_.push_back(std::move(gps_thread_));
  }
  JoinStoppedGpsReaders();
}

struct GpsMembers {
  static Variant Start(KrtcustomCtrl& c, Invocation& call) {
    c.gps_instance_ = c.instance_index_;
    c.gps_port_ = call.arg(0).i4().value_or(0);
    if (c.gps_thread_) return Variant::I4(kGpsAlreadyListening);
    // A reader stopped from a sentence handler may still hold the port.
    c.JoinStoppedGpsReaders();
    auto reader = std::make_unique<GpsReader>();
    reader->instance = c.gps_instance_;
    reader->device = GpsPortDevice(c.gps_port_);
    reader->window = c.window();
    GpsReader* r = reader.get();
    if (!reader->thread.Start([r] { GpsReaderThread(*r); })) return Variant::I4(kGpsThreadNotCreated);
    // Held until GPSStopListen, also when the reader ended at once.
    c.gps_thread_ = std::move(reader);
    return Variant::I4(0);
  }

  static Variant Stop(KrtcustomCtrl& c, Invocation&) {
    c.StopGpsReader();
    return Variant::I4(0);
  }

  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    MemberBodies b;
    if (name == "GPSStartListen") b.method_or_get = [&c](Invocation& call) { return Start(c, call); };
    if (name == "GPSStopListen") b.method_or_get = [&c](Invocation& call) { return Stop(c, call); };
    if (name == "VoiceStartListen")
      b.method_or_get = [&c](Invocation&) { return Variant::I4(StartVoiceListening(c.instance_index_)); };
    // From a sentence's handler the thread is told to stop; waiting for it there would wait for
    // the handler itself.
    if (name == "VoiceStopListen")
      b.method_or_get = [](Invocation&) { return Variant::I4(StopVoiceListening(VoiceSentencesInHand() == 0)); };
    return b;
  }
};

MemberBodies GpsMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return GpsMembers::Find(control, name);
}

}  // namespace krt::control
