// The GPS reader over a pseudo-terminal that the configuration list names as a COM port: the
// sentences it fires, the noise it drops, its start and stop, and the sentence reader's buffer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/gps_reader.h"
#include "engine/core/instance_table.h"
#include "engine/core/text_util.h"
#include "platform/system/files.h"
#include "platform/system/serial.h"
#include "tests/control_core/control_fixture.h"

namespace krt::control {
namespace {

using Clock = std::chrono::steady_clock;

// A receiver on the far side of a pseudo-terminal.
class Receiver {
 public:
  Receiver() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) port_ = ::ptsname(master_);
  }
  ~Receiver() {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& port() const { return port_; }
  // True once the reader has made the port raw: bytes sent before that would be cooked.
  bool WaitUntilRaw() const {
    const auto limit = Clock::now() + std::chrono::seconds(5);
    termios t{};
    while (Clock::now() < limit) {
      if (::tcgetattr(master_, &t) == 0 && !(t.c_lflag & ICANON)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  void Send(const std::string& bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int master_ = -1;
  std::string port_;
};

class GpsReader : public ControlFixture {
 protected:
  void TearDown() override {
    ControlFixture::TearDown();
    EXPECT_EQ(platform::OpenSerialPortCount(), 0u) << "a port was left open";
  }
  // COMn names the device from now on.
  static void NamePort(int n, const std::string& device) {
    ASSERT_EQ(AddNameValuePair(&Engine().dialogs.options.NameList, "COM" + std::to_string(n), device, false),
              kPairAdded);
  }
  static int32_t Start(KrtcustomCtrl* c, int32_t port) {
    return Get(c, "GPSStartListen", {platform::Variant::I4(port)}).value.i4().value_or(99);
  }
  static int32_t Stop(KrtcustomCtrl* c) { return Get(c, "GPSStopListen").value.i4().value_or(99); }
  // Pumps the UI thread's messages until the control has fired count sentences, at most 5 s.
  std::vector<std::string> Sentences(KrtcustomCtrl* c, size_t count) {
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (EventsOf(c, kKrtNMEASentence).size() < count && Clock::now() < limit) {
      platform::PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Texts(c);
  }
  // Gives the reader time to deliver what it would, then the sentences fired.
  std::vector<std::string> SentencesAfterAWhile(KrtcustomCtrl* c) {
    const auto limit = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < limit) {
      platform::PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Texts(c);
  }
  std::vector<std::string> Texts(KrtcustomCtrl* c) {
    std::vector<std::string> texts;
    for (const FiredEvent& e : EventsOf(c, kKrtNMEASentence)) texts.push_back(e.text);
    return texts;
  }
  static std::string MessageSlot(KrtcustomCtrl* c) {
    return Engine().core.instances[static_cast<size_t>(c->instance_index())]->ToolStatus.Texts[3].data();
  }
};

TEST_F(GpsReader, OneBurstGivesEachSentenceOnTheUiThreadWithoutTheNoise) {
  Receiver gps;
  ASSERT_FALSE(gps.port().empty());
  KrtcustomCtrl* c = Embed();
  ASSERT_FALSE(IsOpen(c));  // the reader needs no file
  NamePort(3, gps.port());
  std::vector<std::thread::id> fired_on;
  c->connection().Advise([&fired_on](platform::DispId id, std::span<platform::Variant>) {
    if (id == kKrtNMEASentence) fired_on.push_back(std::this_thread::get_id());
  });

  ASSERT_EQ(Start(c, 3), 0);
  ASSERT_TRUE(gps.WaitUntilRaw());
  gps.Send("xx$GPGGA,1\r\n$GPRMC,2\r\n");
  EXPECT_EQ(Sentences(c, 2), (std::vector<std::string>{"$GPGGA,1", "$GPRMC,2"}));
  EXPECT_EQ(MessageSlot(c), "$GPRMC,2");
  EXPECT_EQ(fired_on, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
  EXPECT_EQ(Stop(c), 0);
  EXPECT_EQ(platform::OpenSerialPortCount(), 0u);
}

TEST_F(GpsReader, SentencesSplitOverReadsOrAfterLongNoiseArriveOnceWhole) {
  Receiver gps;
  KrtcustomCtrl* c = Embed();
  NamePort(3, gps.port());
  ASSERT_EQ(Start(c, 3), 0);
  ASSERT_TRUE(gps.WaitUntilRaw());

  for (const char* part : {"$GPG", "GA,4", "\r", "\n"}) {
    gps.Send(part);
    EXPECT_TRUE(SentencesAfterAWhile(c).size() <= 1);
  }
  EXPECT_EQ(Texts(c), std::vector<std::string>{"$GPGGA,4"});

  // 2,000 bytes of noise, then a sentence that outgrows the buffer: neither arrives, and what
  // follows is whole.
  EventsOf(c).clear();
  gps.Send(std::string(2000, 'n'));
  gps.Send("$" + std::string(2000, 'y') + "\r\n");
  gps.Send("$GPGSV,3\r\n");
  EXPECT_EQ(Sentences(c, 1), std::vector<std::string>{"$GPGSV,3"});
  EXPECT_EQ(SentencesAfterAWhile(c), std::vector<std::string>{"$GPGSV,3"});
  EXPECT_EQ(Stop(c), 0);
}

TEST_F(GpsReader, ASecondStartWhileHeldGivesAlreadyListeningEvenWhenThePortIsMissing) {
  Receiver gps;
  KrtcustomCtrl* c = Embed();
  NamePort(3, gps.port());
  NamePort(5, gps.port() + "-missing");
  EXPECT_EQ(Start(c, 3), 0);
  EXPECT_EQ(Start(c, 3), kGpsAlreadyListening);
  EXPECT_EQ(Stop(c), 0);
  EXPECT_EQ(Stop(c), 0);  // nothing held: nothing to end

  // A port that does not exist: the start succeeds, the reader ends at once without a port,
  // and the reader stays held until the stop.
  EXPECT_EQ(Start(c, 5), 0);
  EXPECT_EQ(Start(c, 3), kGpsAlreadyListening);
  EXPECT_EQ(platform::OpenSerialPortCount(), 0u);
  EXPECT_EQ(Stop(c), 0);
  EXPECT_EQ(Start(c, 3), 0);
  EXPECT_EQ(Stop(c), 0);
}

TEST_F(GpsReader, ThreadThatCannotBeMadeGivesNotCreatedAndHoldsNothing) {
  Receiver gps;
  KrtcustomCtrl* c = Embed();
  NamePort(3, gps.port());
  platform::FailNthCall(platform::FaultKind::kThread, 1);
  EXPECT_EQ(Start(c, 3), kGpsThreadNotCreated);
  platform::ClearInjectedFaults();
  EXPECT_EQ(Start(c, 3), 0);
  EXPECT_EQ(Stop(c), 0);
}

TEST_F(GpsReader, StopEndsTheReaderWithinASecondAlsoWhileItWaitsInItsSend) {
  Receiver gps;
  KrtcustomCtrl* c = Embed();
  NamePort(3, gps.port());

  // Waiting for input.
  ASSERT_EQ(Start(c, 3), 0);
  ASSERT_TRUE(gps.WaitUntilRaw());
  auto begun = Clock::now();
  EXPECT_EQ(Stop(c), 0);
  EXPECT_LT(Clock::now() - begun, std::chrono::seconds(1));

  // Blocked in its send: the UI thread pumps nothing until the stop, which serves the send.
  ASSERT_EQ(Start(c, 3), 0);
  ASSERT_TRUE(gps.WaitUntilRaw());
  gps.Send("$GPGLL,5\r\n$GPGLL,6\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(Texts(c).empty());
  begun = Clock::now();
  EXPECT_EQ(Stop(c), 0);
  EXPECT_LT(Clock::now() - begun, std::chrono::seconds(1));
  EXPECT_FALSE(Texts(c).empty());
  EXPECT_EQ(Texts(c).front(), "$GPGLL,5");
  EXPECT_EQ(platform::OpenSerialPortCount(), 0u);
}

TEST_F(GpsReader, ContainerThatStopsFromItsSentenceHandlerHearsNoMoreAndCanStartAgain) {
  Receiver gps;
  KrtcustomCtrl* c = Embed();
  NamePort(3, gps.port());
  std::vector<int32_t> stops;
  c->connection().Advise([&stops, c](platform::DispId id, std::span<platform::Variant>) {
    if (id == kKrtNMEASentence && stops.empty()) stops.push_back(Stop(c));
  });
  ASSERT_EQ(Start(c, 3), 0);
  ASSERT_TRUE(gps.WaitUntilRaw());
  gps.Send("$GPGGA,7\r\n$GPGGA,8\r\n");
  EXPECT_EQ(Sentences(c, 1), std::vector<std::string>{"$GPGGA,7"});
  EXPECT_EQ(stops, std::vector<int32_t>{0});
  EXPECT_EQ(SentencesAfterAWhile(c), std::vector<std::string>{"$GPGGA,7"});
  EXPECT_EQ(platform::OpenSerialPortCount(), 0u);

  EXPECT_EQ(Start(c, 3), 0);
  ASSERT_TRUE(gps.WaitUntilRaw());
  gps.Send("$GPGGA,9\r\n");
  EXPECT_EQ(Sentences(c, 2), (std::vector<std::string>{"$GPGGA,7", "$GPGGA,9"}));
  EXPECT_EQ(Stop(c), 0);
}

TEST_F(GpsReader, TwoControlsListenOnTwoPortsAndAPortInUseEndsTheSecondReader) {
  Receiver first, second;
  KrtcustomCtrl* a = Embed();
  KrtcustomCtrl* b = Embed();
  NamePort(3, first.port());
  NamePort(4, second.port());
  ASSERT_EQ(Start(a, 3), 0);
  ASSERT_EQ(Start(b, 4), 0);
  ASSERT_TRUE(first.WaitUntilRaw());
  ASSERT_TRUE(second.WaitUntilRaw());
  first.Send("$GPVTG,a\r\n");
  second.Send("$GPVTG,b\r\n");
  EXPECT_EQ(Sentences(a, 1), std::vector<std::string>{"$GPVTG,a"});
  EXPECT_EQ(Sentences(b, 1), std::vector<std::string>{"$GPVTG,b"});

  // The port is not shared: a third reader on COM3 finds it in use and ends.
  KrtcustomCtrl* third = Embed();
  EXPECT_EQ(Start(third, 3), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(platform::OpenSerialPortCount(), 2u);
  first.Send("$GPZDA,c\r\n");
  EXPECT_EQ(Sentences(a, 2), (std::vector<std::string>{"$GPVTG,a", "$GPZDA,c"}));
  EXPECT_TRUE(Texts(third).empty());

  // Controls that go while their readers run end them.
  controls_.clear();
  EXPECT_EQ(platform::OpenSerialPortCount(), 0u);
}

TEST_F(GpsReader, PortDeviceIsTheConfiguredNameElseTheSerialDeviceBelowIt) {
  InitializeEngine();
  EXPECT_EQ(GpsPortDevice(1), "/dev/ttyS0");
  EXPECT_EQ(GpsPortDevice(3), "/dev/ttyS2");
  EXPECT_EQ(GpsPortDevice(0), "");
  AddNameValuePair(&Engine().dialogs.options.NameList, "COM3", "/dev/pts/9", false);
  EXPECT_EQ(GpsPortDevice(3), "/dev/pts/9");
}

TEST_F(GpsReader, ThreadOfAPortThatCannotBeOpenedEndsAtOnce) {
  for (const char* device : {"", "/nonexistent/ttyS0", "/dev/null"}) {
    SCOPED_TRACE(device);
    krt::control::GpsReader reader;
    reader.device = device;
    const auto begun = Clock::now();
    GpsReaderThread(reader);
    EXPECT_LT(Clock::now() - begun, std::chrono::milliseconds(500));
    EXPECT_EQ(platform::OpenSerialPortCount(), 0u);
  }
}

TEST_F(GpsReader, SentencesRunFromDollarToCarriageReturnAndOverlongOnesAreDropped) {
  const std::string fits = "$" + std::string(kSentenceBufferBytes - 2, 'f');  // with its terminator
  const std::string too_long = "$" + std::string(kSentenceBufferBytes - 1, 'l');
  struct Case {
    std::string bytes;
    std::vector<std::string> sentences;
  } cases[] = {
      {"$GPGGA,1\r\n", {"$GPGGA,1"}},
      {"noise\r\n$A\r", {"$A"}},                  // a carriage return before any '$' ends nothing
      {"$A\r\r\n$B\r\n", {"$A", "$B"}},           // nor does a second one
      {"$A$B\r", {"$B"}},                         // a '$' starts over
      {"$A\rjunk$B\r", {"$A", "$B"}},
      {"$A\n,B\r", {"$A\n,B"}},                   // only a carriage return ends a sentence
      {"$A", {}},
      {fits + "\r", {fits}},
      {too_long + "\r$C\r", {"$C"}},
      {std::string(3000, 'z') + "$D\r", {"$D"}},
      {std::string("$E\0F\r", 5), {"$E"}},        // the text ends at a zero byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    NmeaSentenceReader reader;
    std::vector<std::string> got;
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    // Byte by byte and in one piece alike.
    for (size_t i = 0; i < c.bytes.size(); ++i)
      reader.Put(data + i, 1, [&got](const std::string& s) { got.push_back(s); });
    EXPECT_EQ(got, c.sentences);
    NmeaSentenceReader whole;
    got.clear();
    whole.Put(data, c.bytes.size(), [&got](const std::string& s) { got.push_back(s); });
    EXPECT_EQ(got, c.sentences);
  }
}

}  // namespace
}  // namespace krt::control
