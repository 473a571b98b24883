/*
 * Checks which control requests the GPIO parameter and the board reset send to a port, using a
 * recording bridge in place of a real device. The fixture installs the bridge and a handle lookup
 * that knows channel 4 alone, and each test then compares the recorded codes and payload bytes
 * with literal values. Hold comes from the init call and release from the callback, so the tests
 * clear the record between the two.
 */
#include "ports/gpio_reset.h"
#include "recording_gpio_bridge.h"

#include "core/params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using k270test::RecordingBridge;

intptr_t fake_handle(uint8_t channel) { return channel == 4 ? 444 : 0; }

class GpioResetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = set_gpio_bridge(&bridge_);
    set_gpio_port_handle_lookup(fake_handle);
  }
  // Stops the resets while the recording bridge is still installed, because a stop can close a
  // handle through it. The bridge dies with the fixture, so the previous one has to be back before
  // then.
  void TearDown() override {
    for (uint8_t channel = 0; channel <= 32; ++channel) COMPORT_stop_prolific_board_reset(channel);
    set_gpio_bridge(previous_);
    set_gpio_port_handle_lookup(nullptr);
  }
  std::vector<uint32_t> codes() const {
    std::vector<uint32_t> out;
    for (const auto& r : bridge_.requests) out.push_back(r.code);
    return out;
  }
  RecordingBridge bridge_;
  GpioBridge* previous_ = nullptr;
};

// The value request carries just the low byte of 0x1A5, which is 0xA5.
TEST_F(GpioResetTest, ParameterSendsEnableThenValueToTheChannelsPort) {
  EXPECT_EQ(PARAM_set_gpio(0x1A5, 4), 0);
  ASSERT_EQ(bridge_.requests.size(), 2u);
  EXPECT_EQ(bridge_.requests[0].handle, 444);
  EXPECT_EQ(bridge_.requests[0].code, 0x222050u);
  EXPECT_EQ(bridge_.requests[0].in, std::vector<uint8_t>{1});
  EXPECT_EQ(bridge_.requests[1].code, 0x222058u);
  EXPECT_EQ(bridge_.requests[1].in, std::vector<uint8_t>{0xA5});
}

TEST_F(GpioResetTest, ParameterFailsWithoutAPortOrWhenARequestFails) {
  EXPECT_EQ(PARAM_set_gpio(1, 5), 1) << "channel 5 has no open port";
  EXPECT_TRUE(bridge_.requests.empty());
  // The bridge records a request before failing it, so the failed enable itself makes the count 1.
  bridge_.fail_at = 1;
  EXPECT_EQ(PARAM_set_gpio(1, 4), 1);
  EXPECT_EQ(bridge_.requests.size(), 1u) << "the value is not sent after a failed enable";
}

TEST_F(GpioResetTest, HoldAndReleaseDriveTheSelectedPins) {
  // Pin 0 held high in reset, pin 2 held low; pins 1 and 3 not selected.
  ASSERT_TRUE(COMPORT_init_prolific_board_reset(4, nullptr, 0x00010005));
  // Set after the hold, whose register read was answered with 0; the release then reads 3 and has
  // to keep the other pin's bit.
  bridge_.register_value = 0x0003;
  const std::vector<uint32_t> hold = {0x222050, 0x222058, 0x222098, 0x22200C};
  EXPECT_EQ(codes(), hold);
  EXPECT_EQ(bridge_.requests[1].in, std::vector<uint8_t>{1});
  EXPECT_EQ(bridge_.requests[2].in, (std::vector<uint8_t>{141, 0, 0, 0}));
  // Register 0 read back: pin 2 (mask 1) cleared stays 0.
  EXPECT_EQ(bridge_.requests[3].in, (std::vector<uint8_t>{13, 0, 0x00, 0x00}));

  bridge_.requests.clear();
  COMPORT_prolific_port_reset_cb(4);
  EXPECT_EQ(codes(), hold);
  EXPECT_EQ(bridge_.requests[1].in, std::vector<uint8_t>{0}) << "pin 0 driven low at release";
  EXPECT_EQ(bridge_.requests[3].in, (std::vector<uint8_t>{13, 0, 0x03, 0x00})) << "pin 2 set, pin 3 kept";
  EXPECT_TRUE(bridge_.closed.empty()) << "the channel's own port is not closed";
}

// The bridge numbers handles from 901, so closing 901 shows that channel 6 took over the port
// opened for channel 0.
TEST_F(GpioResetTest, PendingSetOfChannelZeroIsTakenOverAndClosed) {
  ASSERT_TRUE(COMPORT_init_prolific_board_reset(0, "COM9", 0x00020002));
  ASSERT_EQ(bridge_.opened, std::vector<std::string>{"COM9"});
  EXPECT_EQ(codes(), (std::vector<uint32_t>{0x222054, 0x22205C}));
  EXPECT_EQ(bridge_.requests[1].in, std::vector<uint8_t>{1});
  bridge_.requests.clear();
  COMPORT_prolific_port_reset_cb(6);
  EXPECT_EQ(bridge_.requests[1].in, std::vector<uint8_t>{0});
  EXPECT_TRUE(COMPORT_stop_prolific_board_reset(6));
  EXPECT_EQ(bridge_.closed, std::vector<intptr_t>{901});
}

TEST_F(GpioResetTest, ResetSetUpFailures) {
  EXPECT_FALSE(COMPORT_init_prolific_board_reset(5, nullptr, 1)) << "no open port on channel 5";
  bridge_.fail_open = true;
  EXPECT_FALSE(COMPORT_init_prolific_board_reset(0, "COM9", 1));
  // Opening still fails here, so success means that no open was needed.
  EXPECT_TRUE(COMPORT_init_prolific_board_reset(40, "COM9", 1)) << "channels above 32 do nothing";
  EXPECT_EQ(gpio_set_pin(444, 4, 1), 50);
}

}  // namespace
