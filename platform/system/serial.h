// Serial ports through termios: a port opened for this process alone, its line settings, reads
// that return at once with what has arrived, and a wait for port events that a stop signal
// interrupts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/system/threads.h"

namespace platform {

// The line settings; the defaults are a GPS receiver's: 4800 baud, 8 data bits, no parity, one
// stop bit, DTR and RTS held on, no hardware or software flow control, every byte passed as it
// came (no null stripping, no error character, no translation of line ends).
struct SerialSettings {
  uint32_t baud = 4800;
  int data_bits = 8;      // 5 to 8
  char parity = 'N';      // 'N', 'E' or 'O'
  int stop_bits = 1;      // 1 or 2
  bool dtr_on = true;
  bool rts_on = true;
};

// Port events, with the values the serial communications interface gives them.
inline constexpr uint32_t kSerialCharReceived = 0x0001;
inline constexpr uint32_t kSerialCtsChanged = 0x0008;
inline constexpr uint32_t kSerialDsrChanged = 0x0010;
inline constexpr uint32_t kSerialRlsdChanged = 0x0020;  // carrier detect
inline constexpr uint32_t kSerialRing = 0x0100;

enum class SerialWait { kEvent, kStopped, kFailed };

// One open port. A port is used by one thread at a time; Close and the destructor end it.
class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort() { Close(); }
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // An existing terminal device only, for reading and writing; while it is open no one else may
  // open it. False (errno set) for a device that does not exist, is in use or is no port.
  bool Open(const std::string& device);
  // Raw bytes with these settings, reads returning at once; false when the port refuses them.
  // Ports without modem lines (a pseudo-terminal) take the settings without DTR and RTS.
  bool Configure(const SerialSettings& settings);
  // The events the next waits watch; received characters are always watched.
  void SetEventMask(uint32_t mask) { mask_ = mask | kSerialCharReceived; }
  // Until an event of the mask (its bits in *events), the stop (kStopped) or a port that failed
  // or hung up (kFailed). Line changes are seen only on ports with modem lines.
  SerialWait WaitForEvent(const StopSignal& stop, uint32_t* events);
  // What has arrived, at most count bytes: 0 when nothing has, -1 on failure.
  int64_t Read(void* buffer, size_t count);
  void Close();
  bool is_open() const { return fd_ >= 0; }

 private:
  // The modem lines of the mask as event bits; false for a port without them.
  bool LineEvents(uint32_t* lines) const;

  int fd_ = -1;
  uint32_t mask_ = kSerialCharReceived;
  bool have_lines_ = false;
  uint32_t last_lines_ = 0;
};

// Ports open now in the process, for tests that check that everything was closed.
size_t OpenSerialPortCount();

}  // namespace platform
