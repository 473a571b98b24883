// The serial transport against a pseudo-terminal standing in for the port.
#include "CSerial.h"

#include "fake_clock.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Each test holds the master end of a pseudo-terminal, while the CSerial under test opens the
// other end as port 7.
class SerialFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // The other end cannot be opened until grantpt and unlockpt have both succeeded.
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    std::filesystem::create_directories(folder_.path() / "dosdevices");
    // Open(7) reaches the terminal through this link. No com8 is made, which is what the
    // missing-port test relies on.
    std::filesystem::create_symlink(ptsname(master_), folder_.path() / "dosdevices" / "com7");
    setenv("K270_ROOT", folder_.path().c_str(), 1);
    serial_ = new CSerial();
  }
  void TearDown() override {
    // Also runs after tests that closed the port or never opened it; closing again does no harm
    // and returns 1.
    serial_->Close();
    serial_->Release();
    close(master_);
  }
  std::string from_port(size_t count) {
    std::string bytes;
    char buffer[256];
    // One read may bring only part of the bytes, so it loops until count is reached. It blocks
    // while fewer have arrived.
    while (bytes.size() < count) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }
  void to_port(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

  k270test::TempFolder folder_;
  int master_ = -1;
  CSerial* serial_ = nullptr;
};

TEST_F(SerialFixture, MissingPortFailsAndStaysClosed) {
  EXPECT_EQ(serial_->Open(8), kToolFailure);
  EXPECT_EQ(serial_->Send("at", 2), kToolFailure);
  EXPECT_EQ(serial_->Close(), 1);
}

TEST_F(SerialFixture, SendWritesTheExactBytes) {
  ASSERT_EQ(serial_->Open(7), S_OK);
  EXPECT_EQ(serial_->Open(7), S_OK) << "an open port stays open";
  EXPECT_EQ(serial_->Send("at\r\n", 4), S_OK);
  EXPECT_EQ(from_port(4), "at\r\n");
  EXPECT_EQ(serial_->Send("", 0), S_OK);
}

TEST_F(SerialFixture, ReceiveWithNothingQueuedFailsAtOnce) {
  ASSERT_EQ(serial_->Open(7), S_OK);
  std::string reply = "untouched";
  EXPECT_EQ(serial_->Receive(reply), kToolFailure);
  EXPECT_EQ(reply, "untouched");
}

TEST_F(SerialFixture, OneByteIsNoReply) {
  ASSERT_EQ(serial_->Open(7), S_OK);
  to_port("K");
  // Gives the byte time to arrive, so the failure comes from the reply's length and not from an
  // empty queue.
  usleep(20000);
  std::string reply = "untouched";
  EXPECT_EQ(serial_->Receive(reply), kToolFailure);
  EXPECT_EQ(reply, "untouched");
}

TEST_F(SerialFixture, SendAndReceiveTakesTheReplyAfterThePause) {
  k270test::FakeClock clock;
  ASSERT_EQ(serial_->Open(7), S_OK);
  // Queuing the reply first spares a second thread, and works only while sending does not drop
  // input already waiting.
  to_port("\r\nOK\r\n");  // queued before the pause ends
  usleep(20000);
  std::string reply;
  EXPECT_EQ(serial_->SendAndReceive("at\r\n", 4, reply), S_OK);
  EXPECT_EQ(reply, "\r\nOK\r\n");
  EXPECT_EQ(clock.slept_ms(), 200u);
  // Had the terminal echoed the reply written above, the echo would come first here and the
  // comparison would fail.
  EXPECT_EQ(from_port(4), "at\r\n");
}

TEST_F(SerialFixture, ClosedPortRefusesEverything) {
  std::string reply;
  EXPECT_EQ(serial_->SendAndReceive("at\r\n", 4, reply), kToolFailure);
  EXPECT_EQ(serial_->Receive(reply), kToolFailure);
  ASSERT_EQ(serial_->Open(7), S_OK);
  EXPECT_EQ(serial_->Close(), 1);
  EXPECT_EQ(serial_->Send("at", 2), kToolFailure);
}

}  // namespace
#endif
