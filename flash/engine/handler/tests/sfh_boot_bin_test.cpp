// The boot jobs besides the flash-file boot, against the simulated module:
// the boot from the flash file's own boot files (the EBL of a NAND file taken
// from its first download file), and the pre-boot that only meets the boot
// ROM, after which the next boot goes on without a second sync.
#include "boot_flash_file.h"
#include "core/channel_status.h"
#include "handler/sfh.h"
#include "handler/sfh_calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace k270test;
using sim::BootChannel;
constexpr uint8_t kChannel = HandlerRig::kChannel;
using testing::Contains;

// The complete list of requests after a boot, in this order. The tests compare the whole
// transcript with it, so one request more, less or out of turn fails them.
const std::vector<uint16_t> kSetUpRequests = {sim::T_SET_PROT_CONF, sim::T_CNF_BAUD_CHANGE, sim::T_FLASH_ID,
                                              sim::T_CFI_INFO_1, sim::T_CFI_INFO_2};

// Only starts the job and answers whether it was taken; the boot itself happens in the worker
// passes that run_job makes afterwards.
uint32_t boot_bin(HandlerRig& rig, const std::string& path, char* status) {
  return SFH_boot_bin_target(kChannel, path.c_str(), &rig.signals(), SFH_COMPLETION_CALLBACK, status);
}

// ---- boot from the flash file's boot files ----

TEST(BootBinTarget, BootsWithTheFilesBootFilesAndReportsTheStart) {
  HandlerRig rig(booting(BootChannel::serial));
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  const std::string path = rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)));
  ASSERT_TRUE(rig.run_job([&](char* status) { return boot_bin(rig, path, status); })) << rig.call_status();
  // run_job tells only that the channel came back to idle, which a failed job does too, so the
  // outcome needs its own check.
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  ASSERT_FALSE(host_reports().empty());
  EXPECT_EQ(host_reports().front().kind, HOST_INFO);
  // This must be the very first report the host gets, so opening the port may not have reported
  // anything before it.
  EXPECT_EQ(host_reports().front().text, "Start boot process.");
  EXPECT_TRUE(rig.target().boot_record().psi_checksum_ok);
  EXPECT_TRUE(rig.target().boot_record().ebl_checksum_ok);
  // The length of the second image. The first has 5000 bytes, so taking the wrong boot file would
  // show here as well as in the checksum.
  EXPECT_EQ(rig.target().boot_record().ebl_length, 20000u);
  EXPECT_EQ(request_types(rig.target()), kSetUpRequests);
  EXPECT_EQ(rig.target().garbled_bytes(), 0u);
  EXPECT_EQ(host_reports().back().kind, HOST_JOB_DONE);
}

// A NAND flash file carries its EBL as its first download file.
TEST(BootBinTarget, WithoutAnEblBootFileTheFirstRegionIsTheEbl) {
  HandlerRig rig(booting(BootChannel::usb));
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  // 7001 differs from the 3000 bytes of the PSI and isn't a multiple of four, so the length seen
  // by the module shows both where the EBL came from and that it was neither padded nor cut.
  const Bytes ebl = image(7001, 5);
  // The empty second argument leaves the file without an EBL boot file, and the last one puts the
  // image into the first download region, where the job has to find it.
  const std::string path = rig.write_flash_file(boot_flash_file(image(3000, 1), Bytes(), 20, 1, ebl));
  ASSERT_TRUE(rig.run_job([&](char* status) { return boot_bin(rig, path, status); })) << rig.call_status();
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_EQ(rig.target().boot_record().ebl_length, 7001u);
  EXPECT_TRUE(rig.target().boot_record().ebl_checksum_ok);
}

// A PSI boot file that is there but holds nothing.
Bytes empty_psi_file() {
  Fls2Image file;
  file.hardware(20, 0x4000000, kBootBaud, 0);
  // The region's size of 0x100 is the same in the map, the download data and the security pack, so
  // the file is consistent apart from its empty boot file.
  file.memory_map({{0x1000, 0x100, 4, 0x10000, "CODE"}}, 0x40000000, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}});
  // Entry 18 is present with no bytes while entry 19 holds 9000, so the refusal can only come from
  // the empty one.
  file.injected(18, Bytes());
  file.injected(19, image(9000, 2));
  file.download_data(0, 0, image(0x100, 9));
  file.sec_pack(0, 4, {{0x1000, 0x100, 0x100, 0}});
  file.end();
  return file.bytes;
}

// The file is given as a function, so a flash file is built only when its case runs, inside the
// test, and not while the static table is being set up.
struct RefusalCase {
  const char* name;
  Bytes (*file)();  // null: no file at all
  bool busy;
  const char* text;  // "%s" stands for the path
};

// The busy case uses a file that would boot, which leaves the channel's state as the only ground
// for refusing. In the last case both the EBL boot file and the first region are empty, so the
// fallback finds nothing either.
const RefusalCase kRefusals[] = {
    {"missing_file", nullptr, false, "File %s not found."},
    {"busy_channel", [] { return boot_flash_file(image(3000, 1), image(9000, 2)); }, true,
     "Can not start boot when not in idle state."},
    // A PSI boot file that is there but holds nothing is not booted without.
    {"empty_psi_boot_file", empty_psi_file, false, "Copy of PSI data failed"},
    {"no_ebl_anywhere", [] { return boot_flash_file(image(3000, 1), Bytes(), 20, 1, Bytes()); }, false,
     "Copy of EBL data failed"},
};

class BootBinRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(BootBinRefusal, FailsWithItsTextAndStartsNothing) {
  const RefusalCase& c = GetParam();
  HandlerRig rig(booting(BootChannel::serial));
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  std::string path = "/no/such/boot.fls";
  if (c.file != nullptr) path = rig.write_flash_file(c.file());
  // Kept until the end of the test. No worker pass is made here, so what is read from the record
  // below is what the call itself left.
  EngineLock lock;
  SfhRecord* r = SFH_record(kChannel);
  // State, flags and text are given values a fresh channel wouldn't have, so a call that resets
  // any of them before it checks for idle is caught.
  if (c.busy) {
    r->state = SFH_BOOT_DISPATCH;
    r->flags = SFH_FLAG_SEC_PACK;
    channel_status_set_first(kChannel, "the running job's text");
  }
  char status[kChannelStatusSize];
  EXPECT_EQ(boot_bin(rig, path, status), kSfhFailed);
  if (c.busy) {
    // The refusal leaves the running job as it was.
    EXPECT_EQ(r->flags, static_cast<uint32_t>(SFH_FLAG_SEC_PACK));
    EXPECT_STREQ(channel_status_text(kChannel), "the running job's text");
  }
  std::string expected = c.text;
  // The path is known only at run time, as it lies in the rig's folder, so it is filled into the
  // expected text here. Texts without a placeholder stay as they are.
  const size_t at = expected.find("%s");
  if (at != std::string::npos) expected.replace(at, 2, path);
  EXPECT_EQ(std::string(status), expected);
  EXPECT_EQ(r->state, c.busy ? SFH_BOOT_DISPATCH : SFH_IDLE);
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores and must not repeat.
INSTANTIATE_TEST_SUITE_P(Calls, BootBinRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BootBinTarget, UnknownChannelIsRefused) {
  HandlerRig rig(booting(BootChannel::serial));
  EngineLock lock;
  char status[kChannelStatusSize];
  EXPECT_EQ(SFH_boot_bin_target(9, "x.fls", nullptr, SFH_COMPLETION_CALLBACK, status), kSfhFailed);
  EXPECT_STREQ(status, "Channel 9 is not in use.");
  // The status buffer is optional: with null the call has to refuse in the same way without
  // writing a text.
  EXPECT_EQ(SFH_boot_bin_target(9, "x.fls", nullptr, SFH_COMPLETION_CALLBACK, nullptr), kSfhFailed);
}

// ---- pre-boot ----

uint32_t pre_boot(uint32_t platform, char* status) {
  return SFH_pre_boot_target(kChannel, platform, SFH_COMPLETION_CALLBACK, status);
}

TEST(PreBoot, MeetsTheRomOnlyAndTheNextBootGoesOnWithoutASecondSync) {
  // The module reports chip 22 while the job is started for platform 20, so the 22 found in the
  // chip response must have come from the module and not from the argument.
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.chip_id = 22;
  setup.boot.version = 7;
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  ASSERT_TRUE(rig.run_job([](char* status) { return pre_boot(20, status); })) << rig.call_status();
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_TRUE(rig.target().boot_record().synchronised);
  EXPECT_EQ(rig.target().boot_record().psi_length, 0u);  // nothing past the ROM
  EXPECT_THAT(host_texts_of(HOST_INFO), Contains("Device synchronized."));
  EXPECT_THAT(host_texts_of(HOST_DETAIL), testing::Not(Contains("Injecting RPSI")));
  EXPECT_EQ(host_reports().back().kind, HOST_JOB_DONE);
  uint8_t chip[32] = {0};
  {
    // The record is read under the lock, and the block ends before the next boot, which takes the
    // lock for itself.
    EngineLock lock;
    ASSERT_TRUE(SFH_get_chip_response(kChannel, chip));
  }
  EXPECT_EQ(chip[1], 22);
  EXPECT_EQ(chip[2], 7);
  // The target's record goes on over both jobs, so this count would grow if the second boot sent
  // sync bytes again.
  const size_t syncs = rig.target().boot_record().sync_bytes.size();

  // Drops the first job's reports. Its "Device synchronized." would otherwise make the check on
  // the second boot fail.
  host_reports().clear();
  // Runs on the same rig with the port left open, because the boot has to carry on from where the
  // pre-boot left the module.
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_EQ(rig.target().boot_record().sync_bytes.size(), syncs);
  EXPECT_THAT(host_texts_of(HOST_INFO), testing::Not(Contains("Device synchronized.")));
  EXPECT_TRUE(rig.target().boot_record().psi_checksum_ok);
  EXPECT_TRUE(rig.target().boot_record().ebl_checksum_ok);
  // The transcript covers both jobs, so one plain set of requests also shows that the pre-boot
  // sent none.
  EXPECT_EQ(request_types(rig.target()), kSetUpRequests);
  EXPECT_EQ(rig.target().garbled_bytes(), 0u);
}

TEST(PreBoot, SilentRomFailsTheJob) {
  sim::TargetSetup setup = booting(BootChannel::serial);
  // The module stays quiet from the sync step on, so the job can end only by its timeout, which
  // passes on the fake clock without real waiting.
  setup.boot.silent_at = sim::BootStep::sync;
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  // True even though the boot fails: the call was accepted and the channel went back to idle. The
  // failure shows in the result, the text and the last report, which is an error in place of the
  // job-done report.
  ASSERT_TRUE(rig.run_job([](char* status) { return pre_boot(20, status); }));
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(rig.status_text(), "Rx timeout while booting");
  EXPECT_EQ(host_reports().back().kind, HOST_ERROR);
}

TEST(PreBoot, RefusedOnABusyOrUnknownChannel) {
  HandlerRig rig(booting(BootChannel::serial));
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  EngineLock lock;
  char status[kChannelStatusSize];
  EXPECT_EQ(SFH_pre_boot_target(12, 20, SFH_COMPLETION_CALLBACK, status), kSfhFailed);
  EXPECT_STREQ(status, "Channel 12 is not in use.");
  // Any state but idle counts as busy, not just a running boot.
  SFH_record(kChannel)->state = SFH_AT_MODE;
  EXPECT_EQ(pre_boot(20, status), kSfhFailed);
  EXPECT_STREQ(status, "Can not start boot when not in idle state.");
  // The refused call must not leave its mark on the record, where a later boot job would find it.
  EXPECT_FALSE(SFH_record(kChannel)->pre_boot);
  // The channel is still in AT mode, so this call is refused too, now with event completion and no
  // buffer for the text.
  EXPECT_EQ(SFH_pre_boot_target(kChannel, 20, SFH_COMPLETION_EVENT, nullptr), kSfhFailed);
}

}  // namespace
