// Boot roads the library parameters and the target choose, through the job
// API against the simulated module: the speed-up exchange before the PSI.
#include "sfh.h"
#include "sfh_handler_rig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace sfh_test;

void set_param(uint32_t code, intptr_t value) {
  char status[kStatusTextSize];
  ASSERT_EQ(PARAM_set(code, value, status), 0) << code << ": " << status;
}

// ---- speed-up ----

struct SpeedUpCase {
  const char* name;
  uint8_t boot_config;
  bool parameter;
  Bytes exchanged;  // bytes of the exchange the ROM saw
};

const SpeedUpCase kSpeedUps[] = {
    {"config_21", 21, true, {0x40, 0x10}},
    {"config_28", 28, true, {0x40, 0x10}},
    {"other_config", 20, true, {}},
    {"parameter_off", 21, false, {}},
};

class SpeedUp : public testing::TestWithParam<SpeedUpCase> {};

TEST_P(SpeedUp, RaisesTheRateBeforeThePsiWhenBothAskForIt) {
  const SpeedUpCase& c = GetParam();
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.boot_config = c.boot_config;
  HandlerRig rig(setup);
  set_param(33, c.parameter ? 1 : 0);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(flash_file(image(5000, 1), image(20000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  const sim::BootRecord& rom = rig.target().boot_record();
  EXPECT_EQ(rom.speed_up_bytes, c.exchanged);
  EXPECT_TRUE(rom.psi_checksum_ok);
  // The host moved with the ROM: nothing it sent was garbled.
  EXPECT_EQ(rig.target().garbled_bytes(), 0u);
  if (!c.exchanged.empty()) {
    EXPECT_THAT(rom.bauds, testing::Contains(921600u));
  }
}

INSTANTIATE_TEST_SUITE_P(Configs, SpeedUp, testing::ValuesIn(kSpeedUps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpeedUpFaults, ASilentRomEndsTheBootByItsTimer) {
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.boot_config = 21;
  setup.boot.silent_at = sim::BootStep::speed_up;
  HandlerRig rig(setup);
  set_param(33, 1);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(flash_file(image(5000, 1), image(20000, 2)))));
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(rig.status_text(), "Rx timeout while booting");
  EXPECT_EQ(rig.target().boot_record().psi_length, 0u);  // no PSI without the confirmation
}

}  // namespace
