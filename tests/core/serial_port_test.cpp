// The system layer's serial ports, over a pseudo-terminal: the settings a GPS receiver needs,
// reads that return at once, a port for one user, and a wait that a stop or a hang-up ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/system/serial.h"
#include "platform/system/threads.h"

namespace {

using Clock = std::chrono::steady_clock;

// The test holds the master end and plays the receiver, while the port under test opens the slave
// end by its path.
class SerialPort : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY keeps this from becoming the process's controlling terminal. grantpt and unlockpt
    // have to come before the slave is opened.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    device_ = ::ptsname(master_);
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    // Ports local to the test body are destroyed before this runs, so a count above 0 means that a
    // close was missed.
    EXPECT_EQ(platform::OpenSerialPortCount(), 0u);
  }
  int master_ = -1;
  std::string device_;
};

TEST_F(SerialPort, TakesTheReceiversSettingsAndReadsWhatHasArrived) {
  platform::SerialPort port;
  ASSERT_TRUE(port.Open(device_));
  ASSERT_TRUE(port.Configure(platform::SerialSettings{}));
  termios t{};
  // On Linux the master reports the slave's settings, so the port's own descriptor is not needed.
  ASSERT_EQ(::tcgetattr(master_, &t), 0);
  EXPECT_EQ(::cfgetispeed(&t), B4800);
  EXPECT_EQ(::cfgetospeed(&t), B4800);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  // ICRNL, IGNCR or INLCR would alter the line end that is sent below.
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | IGNCR | INLCR | ISTRIP | IGNBRK), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  // With VMIN and VTIME both 0 a read returns at once, even with nothing to give.
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);

  char buffer[64];
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);  // nothing yet: at once
  ASSERT_EQ(::write(master_, "$A\r\n", 4), 4);
  platform::StopSignal stop;
  uint32_t events = 0;
  EXPECT_EQ(port.WaitForEvent(stop, &events), platform::SerialWait::kEvent);
  EXPECT_EQ(events, platform::kSerialCharReceived);
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "$A\r\n");  // line ends as they came
  EXPECT_EQ(platform::OpenSerialPortCount(), 1u);
}

TEST_F(SerialPort, IsNotSharedAndRefusesWhatIsNoPort) {
  platform::SerialPort first, second, none;
  ASSERT_TRUE(first.Open(device_));
  EXPECT_FALSE(second.Open(device_));
  first.Close();
  EXPECT_TRUE(second.Open(device_));
  second.Close();
  // /dev/null can be opened but is no terminal, so a successful open is not enough.
  for (const char* device : {"", "/nonexistent/ttyS0", "/dev/null"}) EXPECT_FALSE(none.Open(device)) << device;
  EXPECT_FALSE(none.Configure(platform::SerialSettings{}));
  char byte;
  EXPECT_EQ(none.Read(&byte, 1), -1);
}

TEST_F(SerialPort, WaitEndsOnTheStopFromAnotherThreadAndOnAHangUp) {
  platform::SerialPort port;
  ASSERT_TRUE(port.Open(device_));
  ASSERT_TRUE(port.Configure(platform::SerialSettings{}));
  platform::StopSignal stop;
  platform::Thread stopper;
  ASSERT_TRUE(stopper.Start([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.Raise();
  }));
  // Starts at 1 to show that a stopped wait clears it.
  uint32_t events = 1;
  const auto begun = Clock::now();
  EXPECT_EQ(port.WaitForEvent(stop, &events), platform::SerialWait::kStopped);
  EXPECT_LT(Clock::now() - begun, std::chrono::seconds(1));
  EXPECT_EQ(events, 0u);
  stopper.Join();
  EXPECT_TRUE(stopper.finished());

  // Never raised, so only the closed master can end the second wait.
  platform::StopSignal quiet;
  ::close(master_);
  // Keeps TearDown from closing the same descriptor again.
  master_ = -1;
  EXPECT_EQ(port.WaitForEvent(quiet, &events), platform::SerialWait::kFailed);
}

}  // namespace
