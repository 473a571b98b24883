// The handler's calls outside the boot and download jobs, reached through
// the job table as the exports reach them: the port's control lines, the
// chip response and the loader's values after a boot, the progress-bar count
// of a download, and the Prolific reset set-up.
#include "boot_flash_file.h"
#include "download_rig.h"
#include "handler/sfh.h"
#include "handler/sfh_calls.h"
#include "handler/sfh_job_table.h"

#include "ports/gpio_reset.h"
#include "recording_gpio_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace k270test;
using sim::BootChannel;
constexpr uint8_t kChannel = HandlerRig::kChannel;
using testing::Contains;

// The table is built on the first call and kept for the rest of the run, so the tests share one
// instance and the reference stays valid.
const SingleFileJobs& table() {
  static const SingleFileJobs jobs = sfh_job_table();
  return jobs;
}

// ---- control lines ----

struct LineCase {
  const char* name;
  // In the rows below, 0 keeps the present level, 1 sets the line low and 2 sets it high.
  uint8_t dtr_mode, rts_mode;
  uint8_t dtr, rts;  // levels the port holds afterwards (0 or 255)
  // In these rows the input follows DTR and not RTS: it is clear with DTR low and RTS high, and
  // set the other way round.
  bool input_set;
};

// Each row starts from DTR high and RTS low; outside a boot's synchronising
// phase mode 3 is low and any other mode high.
const LineCase kLines[] = {
    {"leave_both", 0, 0, 255, 0, true},
    {"dtr_low_rts_high", 1, 2, 0, 255, false},
    {"dtr_high_rts_low", 2, 1, 255, 0, true},
    {"synchronising_modes_outside_the_sync", 3, 3, 0, 0, false},
    {"other_modes_outside_the_sync", 9, 9, 255, 255, true},
};

class ControlLines : public testing::TestWithParam<LineCase> {};

TEST_P(ControlLines, AppliesTheModesAndReportsTheInputLine) {
  const LineCase& c = GetParam();
  HandlerRig rig(booting(BootChannel::serial));
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  EngineLock lock;
  char status[kChannelStatusSize];
  // Mode 2 raises DTR and mode 1 lowers RTS. Without this known start the row that leaves both
  // lines alone would have no fixed levels to compare with.
  uint8_t start[8] = {2, 1, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(table().set_get_control_signal(kChannel, start, SFH_COMPLETION_EVENT, status), 0) << status;
  // Bytes 2, 4 and 5 start as 0xEE, so the zeros found afterwards must have been written by the
  // call.
  uint8_t record[8] = {c.dtr_mode, c.rts_mode, 0xEE, 0, 0xEE, 0xEE, 0x77, 0x77};
  EXPECT_EQ(table().set_get_control_signal(kChannel, record, SFH_COMPLETION_EVENT, status), 0);
  EXPECT_STREQ(status, "");
  uint8_t lines[6];
  bool input_set = false;
  // Reads the levels from the port itself, with DTR in entry 5 and RTS in entry 4, so the test
  // does not rely on the call's own answer.
  COMM_line_status(kChannel, lines, &input_set);
  EXPECT_EQ(lines[5], c.dtr);
  EXPECT_EQ(lines[4], c.rts);
  EXPECT_EQ(record[2], 0);
  EXPECT_EQ(record[3], c.input_set ? 1 : 0);
  EXPECT_EQ(record[4], 0);
  EXPECT_EQ(record[5], 0);
  EXPECT_EQ(record[0], c.dtr_mode);  // the caller's modes stay
}

INSTANTIATE_TEST_SUITE_P(Modes, ControlLines, testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ControlLinesCall, RefusedOnAnUnknownOrBusyChannel) {
  HandlerRig rig(booting(BootChannel::serial));
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  EngineLock lock;
  char status[kChannelStatusSize];
  uint8_t record[8] = {2, 2};
  // An unknown channel is refused with 2 and a text naming it, and this is checked while another
  // channel is open.
  EXPECT_EQ(table().set_get_control_signal(11, record, SFH_COMPLETION_EVENT, status), 2);
  EXPECT_STREQ(status, "Channel 11 is not in use.");
  // Setting the state by hand makes the channel busy without running a boot. The refusal must
  // leave that state as it is.
  SFH_record(kChannel)->state = SFH_BOOT_DISPATCH;
  EXPECT_EQ(table().set_get_control_signal(kChannel, record, SFH_COMPLETION_EVENT, status), 2);
  EXPECT_STREQ(status, "Can not start boot when not in idle state.");
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_BOOT_DISPATCH);
}

// A refused call in the middle of a download is no job start: the download's
// flags and its first failure text stay as they were.
TEST(ControlLinesCall, RefusedDuringADownloadLeavesTheJobsFlagsAndTextAlone) {
  using namespace k270test::download;
  Booted b(module(BootChannel::serial), image_of({code_file()}), BootChannel::serial);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  {
    // The lock lasts only for the call that starts the download and is released before run_until
    // drives the job.
    EngineLock lock;
    char status[kChannelStatusSize];
    ASSERT_EQ(SFH_download_fls_file(kChannel, b.spec(0).c_str(), SFH_COMPLETION_CALLBACK, status), kSfhAccepted)
        << status;
  }
  sim::FlashTarget& target = b.rig.target();
  // Waits until the target has seen at least one block write, so the refused call falls in the
  // middle of a running download.
  ASSERT_TRUE(run_until(b.rig, [&] { return count_of(target, sim::T_FLASH_WRITE_BLOCK) > 0; }));
  ASSERT_NE(SFH_record(kChannel)->state, SFH_IDLE);
  const SfhRecord* r = SFH_record(kChannel);
  // A copy of the flags at this moment. r points at the live record, so reading r->flags again
  // after the call shows any change.
  const uint32_t flags = r->flags;
  ASSERT_NE(flags & SFH_FLAG_FLS_DOWNLOAD, 0u);
  EngineLock lock;
  // Plants a text that a job start would have to clear. The refusal goes to the caller's own
  // buffer, so the channel's text must survive.
  channel_status_set_first(kChannel, "first failure of the download");
  char status[kChannelStatusSize];
  uint8_t record[8] = {2, 2};
  EXPECT_EQ(table().set_get_control_signal(kChannel, record, SFH_COMPLETION_EVENT, status), 2);
  EXPECT_STREQ(status, "Can not start boot when not in idle state.");
  EXPECT_EQ(r->flags, flags);
  EXPECT_STREQ(channel_status_text(kChannel), "first failure of the download");
}

// ---- chip response and the loader's values after a boot ----

struct ValueCase {
  uint32_t code;
  uint32_t value;
};

TEST(LoaderValues, ReadBackAfterABootThroughTheTable) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  // The values differ from one another, so a code that returned its neighbour's field would be
  // noticed.
  setup.boot.chip_id = 24;
  setup.boot.version = 4;
  setup.boot.ebl_info.boot_mode = 0xCC;
  setup.boot.ebl_info.major = 12;
  setup.boot.ebl_info.minor = 34;
  setup.boot.ebl_info.value_a = 0x5A;
  setup.boot.ebl_info.value_b = 0x1234;
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  {
    EngineLock lock;
    uint8_t chip[32];
    // Before the boot there is no chip data, and the call has to say so with false.
    EXPECT_FALSE(table().get_chip_response(kChannel, chip));  // nothing read yet
  }
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(3000, 1), image(20000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EngineLock lock;

  // Codes 1 to 5 read the loader information set above, so 0xCC comes from boot_mode and 12 from
  // major. Code 6 gives the flash ID.
  const ValueCase kValues[] = {
      {1, 0xCC}, {2, 12}, {3, 34}, {4, 0x5A}, {5, 0x1234}, {6, 0x227E0089}, {7, 0x2201},
  };
  for (const ValueCase& c : kValues) {
    // Starts with all bits set, so a call that reports success without storing a value fails the
    // comparison.
    uint32_t value = 0xFFFFFFFF;
    EXPECT_EQ(table().get_value(c.code, &value, "4"), 0) << c.code;
    EXPECT_EQ(value, c.value) << c.code;
  }
  uint32_t value = 0;
  // Code 8 is the first one past the table and is refused.
  EXPECT_EQ(table().get_value(8, &value, "4"), 2);
  // The channel is passed as text. The refused forms are null, empty, 0, 33, a number with a
  // trailing letter, and 5, which is well formed but not the open channel.
  for (const char* bad : {static_cast<const char*>(nullptr), "", "0", "33", "4x", "5"}) {
    EXPECT_EQ(table().get_value(1, &value, bad), 2) << (bad != nullptr ? bad : "null");
  }

  uint8_t chip[32];
  std::memset(chip, 0xEE, sizeof chip);
  ASSERT_TRUE(table().get_chip_response(kChannel, chip));
  EXPECT_EQ(chip[1], 24);
  EXPECT_EQ(chip[2], 4);
  for (int i = 9; i < 21; ++i) EXPECT_EQ(chip[i], 0) << i;  // the serial number stays with the target
  // Byte 0 counts the bytes behind it, so with itself included the response may take at most 27
  // bytes, indexes 0 to 26. Index 27 must keep its fill value.
  EXPECT_LE(chip[0] + 1, 27);
  EXPECT_EQ(chip[27], 0xEE);  // never more than the 27 bytes
  EXPECT_FALSE(table().get_chip_response(12, chip));
}

// ---- progress bars ----

// A download file of the given class with regions of these sizes.
Bytes regions_file(uint32_t memory_class, const std::vector<uint32_t>& sizes) {
  Fls2Image file;
  file.hardware(20, 0x4000000, kBootBaud, 0);
  file.memory_map({{0x1000, 0x100000, memory_class, 0x10000, "CODE"}}, 0x40000000, 0x1234);
  file.toc({{0, memory_class, "modem_code.fls"}});
  std::vector<LoadMapEntry> map;
  uint32_t start = 0x1000;
  for (size_t j = 0; j < sizes.size(); ++j) {
    file.download_data(0, static_cast<uint32_t>(j), image(sizes[j], static_cast<uint8_t>(j)));
    // The entries follow each other without gaps: sizes 0x300, 0x200 and 0x100 start at 0x1000,
    // 0x1300 and 0x1500.
    map.push_back({start, sizes[j], sizes[j], 0});
    start += sizes[j];
  }
  file.sec_pack(0, memory_class, map);
  file.end();
  return file.bytes;
}

struct BarsCase {
  const char* name;
  uint32_t memory_class;
  uint8_t pre_erase;
  uint8_t erase_total;
  uint32_t boot_mode;
  // The returned count, which can be one more than the sizes written. Class 4 without an erase
  // total on boot mode 1 returns 4 but fills in three sizes.
  uint32_t bars;
  std::vector<uint32_t> sizes;
};

// With pre-erase each region gets two bars, half its size and then its full size: 0x300 gives
// 0x180 and 0x300. With the erase total the full size appears twice.
const BarsCase kBars[] = {
    {"one_per_region", 5, 0, 0, 1, 3, {0x300, 0x200, 0x100}},
    {"pre_erase_two_per_region", 5, 1, 0, 1, 6, {0x180, 0x300, 0x100, 0x200, 0x80, 0x100}},
    {"code_with_erase_total", 4, 0, 1, 204, 6, {0x300, 0x300, 0x200, 0x200, 0x100, 0x100}},
    {"code_adds_the_erase_bar", 4, 0, 0, 1, 4, {0x300, 0x200, 0x100}},
    {"code_on_boot_mode_204", 4, 0, 0, 204, 3, {0x300, 0x200, 0x100}},
};

class ProgressBars : public testing::TestWithParam<BarsCase> {};

TEST_P(ProgressBars, CountsTheBarsAndTheirSizes) {
  const BarsCase& c = GetParam();
  HandlerRig rig(booting(BootChannel::serial));
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  const std::string path = rig.write_file("code.fls", regions_file(c.memory_class, {0x300, 0x200, 0x100}));
  EngineLock lock;
  dll_settings().pre_erase = c.pre_erase;
  dll_settings().erase_total_length = c.erase_total;
  // The first byte of the loader information holds the boot mode. It is written directly because
  // this test runs no boot.
  SFH_record(kChannel)->ebl_info[0] = static_cast<uint8_t>(c.boot_mode);
  // The marker value in each entry lets the last check show that nothing was stored beyond the
  // expected sizes.
  std::vector<uint32_t> sizes(17, 0xFFFFFFFF);
  const std::string spec = "|0|" + path;
  EXPECT_EQ(table().nof_progressbars(kChannel, spec.c_str(), sizes.data()), static_cast<int>(c.bars));
  const std::vector<uint32_t> written(sizes.begin(), sizes.begin() + static_cast<long>(c.sizes.size()));
  EXPECT_EQ(written, c.sizes);
  EXPECT_EQ(sizes[c.sizes.size()], 0xFFFFFFFF);  // nothing behind them
}

INSTANTIATE_TEST_SUITE_P(Downloads, ProgressBars, testing::ValuesIn(kBars),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressBarsCall, NoneForAnUnknownChannelAnEmptySpecOrAMissingFile) {
  HandlerRig rig(booting(BootChannel::serial));
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  const std::string path = rig.write_file("code.fls", regions_file(5, {0x300}));
  EngineLock lock;
  uint32_t sizes[16] = {0};
  const std::string spec = "|0|" + path;
  EXPECT_EQ(table().nof_progressbars(12, spec.c_str(), sizes), 0);
  EXPECT_EQ(table().nof_progressbars(kChannel, "", sizes), 0);
  EXPECT_EQ(table().nof_progressbars(kChannel, nullptr, sizes), 0);
  EXPECT_EQ(table().nof_progressbars(kChannel, "|0|/no/such/file.fls", sizes), 0);
  // The same file and buffer work with the open channel, so each zero above comes from the one
  // argument that was changed.
  EXPECT_EQ(table().nof_progressbars(kChannel, spec.c_str(), sizes), 1);
}

// ---- Prolific reset ----

intptr_t own_handle(uint8_t channel) { return channel == kChannel ? 444 : 0; }

class ProlificReset : public testing::Test {
 protected:
  void SetUp() override {
    // Keeps the bridge that was installed before, so TearDown can put it back for later tests.
    previous_ = set_gpio_bridge(&bridge_);
    set_gpio_port_handle_lookup(own_handle);
  }
  void TearDown() override {
    // The resets are stopped while the recording bridge is still installed. The bridge is a member
    // of the fixture, so nothing may go on using it after the test.
    for (uint8_t channel = 0; channel <= 32; ++channel) COMPORT_stop_prolific_board_reset(channel);
    set_gpio_bridge(previous_);
    set_gpio_port_handle_lookup(nullptr);
  }
  std::vector<intptr_t> handles() const {
    std::vector<intptr_t> out;
    for (const auto& r : bridge_.requests) out.push_back(r.handle);
    return out;
  }
  RecordingBridge bridge_;
  GpioBridge* previous_ = nullptr;
};

TEST_F(ProlificReset, OnTheChannelsOwnPortWithoutOpeningItAgain) {
  HandlerRig rig(booting(BootChannel::serial));
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  EngineLock lock;
  char status[kChannelStatusSize];
  EXPECT_EQ(table().setup_prolific_reset(kChannel, "COM2", 0x10001, status), 0);
  EXPECT_TRUE(bridge_.opened.empty());
  // Each also holds for an empty list, so this check is needed for the next one to mean anything.
  ASSERT_FALSE(bridge_.requests.empty());
  EXPECT_THAT(handles(), testing::Each(444));
}

TEST_F(ProlificReset, OnAnotherPortOpensThatOne) {
  HandlerRig rig(booting(BootChannel::serial));
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  EngineLock lock;
  char status[kChannelStatusSize];
  EXPECT_EQ(table().setup_prolific_reset(kChannel, "COM7", 0x10001, status), 0);
  EXPECT_EQ(bridge_.opened, std::vector<std::string>{"COM7"});
  ASSERT_FALSE(bridge_.requests.empty());
  // 444 is the handle the lookup gives for the channel's own port, so a different one shows that
  // the reset uses the newly opened port.
  EXPECT_NE(bridge_.requests.front().handle, 444);
}

TEST_F(ProlificReset, WithoutAnOpenChannelItWaitsForOne) {
  EngineLock lock;
  char status[kChannelStatusSize];
  // No rig is built here, so channel 7 is not open, yet the set-up succeeds and opens the named
  // port itself.
  EXPECT_EQ(table().setup_prolific_reset(7, "COM9", 0x10001, status), 0);
  EXPECT_EQ(bridge_.opened, std::vector<std::string>{"COM9"});
}

TEST_F(ProlificReset, RefusalsOpenNothing) {
  HandlerRig rig(booting(BootChannel::serial));
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  EngineLock lock;
  char status[kChannelStatusSize];
  // 0 and 33 lie just outside the channel range of 1 to 32.
  EXPECT_EQ(table().setup_prolific_reset(0, "COM7", 1, status), 2);
  EXPECT_EQ(table().setup_prolific_reset(33, "COM7", 1, status), 2);
  EXPECT_EQ(table().setup_prolific_reset(kChannel, "", 1, status), 2);
  EXPECT_EQ(table().setup_prolific_reset(kChannel, nullptr, 1, status), 2);
  EXPECT_EQ(table().setup_prolific_reset(kChannel, "COM7", 1, nullptr), 2);
  // Checked before the failing open below, so these lists cover only the calls refused for their
  // arguments.
  EXPECT_TRUE(bridge_.opened.empty());
  EXPECT_TRUE(bridge_.requests.empty());
  // A port that does not open is a failure, not a reset set up.
  bridge_.fail_open = true;
  EXPECT_EQ(table().setup_prolific_reset(kChannel, "COM7", 1, status), 2);
  EXPECT_STREQ(status, "Port COM7 could not be opened.");
}

}  // namespace
