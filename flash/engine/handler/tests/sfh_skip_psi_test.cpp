// The skip-PSI road through the handler: a serial boot ROM that acknowledges
// with 0xF1 or 0xF2 sends its target information, takes the skip request and
// is asked with command 7 whether its system software runs. Running: the
// boot ends at once and later downloads are skipped; otherwise the EBL is
// started and loaded as usual.
#include "boot_flash_file.h"
#include "handler/sfh.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace k270test;
using sim::BootChannel;
using testing::Contains;
constexpr uint8_t kChannel = HandlerRig::kChannel;

// The complete list in its order, since the test compares it as a whole with what the module
// received after the EBL started. A new set-up request in the handler has to be added here.
const std::vector<uint16_t> kSetUpRequests = {sim::T_SET_PROT_CONF, sim::T_CNF_BAUD_CHANGE, sim::T_FLASH_ID,
                                              sim::T_CFI_INFO_1, sim::T_CFI_INFO_2};

// The acknowledge selects the skip-PSI road; the other answers keep the defaults of a serial boot
// until a test changes them.
sim::TargetSetup skipping_rom(uint8_t ack) {
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.ack = ack;
  return setup;
}

struct RunningCase {
  const char* name;
  uint8_t ack;
};

class SkipPsiRunning : public testing::TestWithParam<RunningCase> {};

TEST_P(SkipPsiRunning, BootEndsAtOnceAndADownloadIsSkipped) {
  sim::TargetSetup setup = skipping_rom(GetParam().ack);
  // Answer 0 to command 7 means that the system software runs.
  setup.boot.rpsi.confirm = 0;
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  const std::string path = rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)));
  ASSERT_TRUE(rig.boot(path)) << rig.call_status();
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  const sim::BootRecord& rom = rig.target().boot_record();
  // 0x20 and the index of 921600.
  EXPECT_EQ(rom.skip_psi_request, (Bytes{0x20, 3}));
  ASSERT_EQ(rom.rpsi.size(), 2u);
  EXPECT_EQ(rom.rpsi[0].code, 7);
  // Command 2 follows once the software is known to run, so exactly two commands are recorded.
  EXPECT_EQ(rom.rpsi[1].code, 2);
  EXPECT_TRUE(rom.system_running);
  // Lengths of 0 show that neither the PSI nor the EBL was sent, and the empty request list that
  // no protocol exchange took place.
  EXPECT_EQ(rom.psi_length, 0u);
  EXPECT_EQ(rom.ebl_length, 0u);
  EXPECT_TRUE(request_types(rig.target()).empty());
  EXPECT_THAT(host_texts_of(HOST_INFO), Contains("Device synchronized."));
  ASSERT_FALSE(host_reports().empty());
  EXPECT_EQ(host_reports().back().kind, HOST_JOB_DONE);
  EXPECT_EQ(host_reports().back().text, "Sys SW is running - skip downloads");

  // The boot ended with the same text the download is expected to give, so its reports must go
  // first or they could satisfy the checks below.
  host_reports().clear();
  const std::string spec = "|0|" + path;
  ASSERT_TRUE(rig.run_job([&](char* status) {
    return SFH_download_fls_file(kChannel, spec.c_str(), SFH_COMPLETION_CALLBACK, status);
  })) << rig.call_status();
  EXPECT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_THAT(host_texts_of(HOST_DETAIL), Contains("System SW is validated and running. Skipping download."));
  EXPECT_EQ(host_reports().back().kind, HOST_JOB_DONE);
  EXPECT_EQ(host_reports().back().text, "Sys SW is running - skip downloads");
  // The transcript still covers the target's whole life, so the download sent no request either,
  // although the job counts as successful.
  EXPECT_TRUE(request_types(rig.target()).empty());
}

INSTANTIATE_TEST_SUITE_P(Acknowledges, SkipPsiRunning,
                         testing::Values(RunningCase{"ack_f1", 0xF1}, RunningCase{"ack_f2", 0xF2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Answer 4 to command 7: the software does not run, the EBL is started.
TEST(SkipPsi, WithoutRunningSoftwareTheEblIsStartedAndSetUp) {
  sim::TargetSetup setup = skipping_rom(0xF1);
  setup.boot.rpsi.confirm = 4;
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  const sim::BootRecord& rom = rig.target().boot_record();
  // Only the PSI is left out: its length is 0, while the EBL arrives whole with a matching
  // checksum.
  EXPECT_EQ(rom.psi_length, 0u);
  EXPECT_TRUE(rom.ebl_checksum_ok);
  EXPECT_EQ(request_types(rig.target()), kSetUpRequests);
  EXPECT_EQ(host_reports().back().text, "");
}

struct RefusalCase {
  const char* name;
  // Changes one answer of an otherwise working module, so that the resulting text can be traced to
  // that answer.
  void (*spoil)(sim::TargetSetup&);
  const char* text;
};

// The first two rows fail at the skip request itself, the other three at the answer to command 7.
// There 0 and 4 are the answers the handler goes on with, 2 and 3 have texts of their own, and 9
// stands for an answer it does not know.
const RefusalCase kRefusals[] = {
    {"skip_refused", [](sim::TargetSetup& s) { s.boot.skip_psi_answer = 0x02; },
     "Boot rom failed the process of skipping the PSI."},
    {"not_running", [](sim::TargetSetup& s) { s.boot.skip_psi_running = 0x00; },
     "RPSI did not signal running state correctly."},
    {"command_7_unknown", [](sim::TargetSetup& s) { s.boot.rpsi.confirm = 2; }, "RPSI command unknown"},
    {"command_7_crc", [](sim::TargetSetup& s) { s.boot.rpsi.confirm = 3; }, "RPSI command crc mismatch"},
    {"command_7_other", [](sim::TargetSetup& s) { s.boot.rpsi.confirm = 9; }, "RPSI response unknown"},
};

class SkipPsiRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(SkipPsiRefusal, FailsTheJobWithItsText) {
  sim::TargetSetup setup = skipping_rom(0xF1);
  // Has to happen before the rig is built, because the rig makes its module from this setup.
  GetParam().spoil(setup);
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  // True although the boot fails: it says that the job was accepted and ended, and the result is
  // checked separately.
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)))));
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(rig.status_text(), GetParam().text);
  EXPECT_EQ(host_reports().back().kind, HOST_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Answers, SkipPsiRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A spoilt check word in the answer to command 7 is neither trusted nor
// refused: the boot timer ends the boot.
TEST(SkipPsi, ASpoiltCheckWordOfTheCommand7AnswerEndsByTheBootTimer) {
  sim::TargetSetup setup = skipping_rom(0xF1);
  // Spoils the first answer, counted from 0, which is the one to command 7.
  setup.boot.rpsi.bad_check_at = 0;
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)))));
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(rig.status_text(), "Unkown error occurred in the boot sequence");
  // One recorded command shows that command 7 was not repeated and command 2 never followed.
  EXPECT_EQ(rig.target().boot_record().rpsi.size(), 1u);
}

// Without a boot time-out (library parameter 1 of 0) nothing ends that wait.
TEST(SkipPsi, WithoutABootTimeoutASpoiltCommand7AnswerLeavesTheBootWaiting) {
  sim::TargetSetup setup = skipping_rom(0xF1);
  setup.boot.rpsi.bad_check_at = 0;
  HandlerRig rig(setup);
  char status[kStatusTextSize];
  // Set before the open and the boot, so the job runs without a time-out from its start.
  PARAM_set(1, 0, status);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  // False because the job is still not over when the limit of 30000 is used up. The limit is the
  // test's own, and without it the call would not return.
  EXPECT_FALSE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2))), 30000));
  EXPECT_EQ(rig.status_text(), "");
  // The job is still in the boot with no error text, so the channel stays busy until something
  // outside the job stops it.
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_BOOT_DISPATCH);
}

}  // namespace
