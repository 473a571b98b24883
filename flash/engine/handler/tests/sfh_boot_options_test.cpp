// Boot roads the library parameters and the target choose, through the job
// API against the simulated module: the speed-up exchange before the PSI,
// the EXEC start without a sync, the NVM files injected into a flashless
// boot file, and the PSI's MRC training with the target's training file.
#include "boot_flash_file.h"
#include "handler/sfh.h"

#include "FlsFile.h"
#include "fls2_model_compare.h"
#include "multi_file/mfh.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace k270test;
using sim::BootChannel;
// Each test describes a simulated target in a TargetSetup, builds a HandlerRig on it, opens the
// port of one channel and boots a flash file made in memory. The job's result and status text are
// then held against the module's boot record, which shows what really went over the wire. Library
// parameters and the flashless option are set after the rig exists and before the port opens. Two
// things outlive a rig: the g_sent buffer, cleared by its test, and the flashless option, reset by
// the NvmFolder fixture. Engine records are read directly only under an EngineLock.
constexpr uint8_t kChannel = HandlerRig::kChannel;

// The value is an intptr_t so that plain numbers and addresses, such as that of recording_tx, go
// the same way. A failed ASSERT here leaves only this helper: the test is marked as failed but
// runs on.
void set_param(uint32_t code, intptr_t value) {
  char status[kStatusTextSize];
  ASSERT_EQ(PARAM_set(code, value, status), 0) << code << ": " << status;
}

// ---- the time-critical marker ----

// Worker passes until pred holds or the job is back in idle.
template <typename Predicate>
bool pass_until(HandlerRig& rig, Predicate pred) {
  // The bound keeps a job that never ends from hanging the test. The lock is taken afresh for each
  // pass, and the clock moves by one step after it, so timers in the engine can run out.
  for (int i = 0; i < 120000; ++i) {
    EngineLock lock;
    // The predicate comes before the idle check, so a condition that holds once the job is back in
    // idle still counts.
    if (pred()) return true;
    if (SFH_record(kChannel)->state == SFH_IDLE) return false;
    ENGINE_pass();
    rig.clock().advance(1);
  }
  // Running out of passes looks the same to the caller as a job that went idle; the checks after
  // the call have to tell the two apart.
  return false;
}

struct MarkerCase {
  const char* name;
  int ebl_answer;  // -1: the right one
  uint32_t result;
};

class TimeCriticalMarker : public testing::TestWithParam<MarkerCase> {};

// The marker must be clear before the start, be seen set in some pass of the boot, and be clear
// again in idle, whether the boot succeeds or the EBL gives the wrong answer 0xA4.
TEST_P(TimeCriticalMarker, HeldWhileTheImagesLoadAndDroppedAtTheEnd) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.ebl_answer_override = GetParam().ebl_answer;
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  const std::string path = rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)));
  {
    EngineLock lock;
    // Looked at under the same lock as the start of the job, so the starting state and the start
    // belong together. The block then gives the lock up, since pass_until takes its own.
    EXPECT_FALSE(BOOT_time_critical());
    char status[kChannelStatusSize];
    ASSERT_EQ(SFH_boot_target(kChannel, path.c_str(), nullptr, SFH_COMPLETION_CALLBACK, status), kSfhAccepted);
  }
  EXPECT_TRUE(pass_until(rig, [] { return BOOT_time_critical(); }));
  // A predicate that never holds makes pass_until run until idle, so false is the wanted outcome
  // here.
  EXPECT_FALSE(pass_until(rig, [] { return false; }));  // to the job's end
  EngineLock lock;
  EXPECT_EQ(SFH_record(kChannel)->result, GetParam().result);
  EXPECT_FALSE(BOOT_time_critical());
}

INSTANTIATE_TEST_SUITE_P(Ends, TimeCriticalMarker,
                         testing::Values(MarkerCase{"success", -1, SFH_RESULT_OK},
                                         MarkerCase{"failure", 0xA4, SFH_RESULT_FAILED}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- speed-up ----

struct SpeedUpCase {
  const char* name;
  uint8_t boot_config;
  // Library parameter 33: 1 when true, 0 when false.
  bool parameter;
  Bytes exchanged;  // bytes of the exchange the ROM saw
};

// The exchange needs both sides: a boot configuration of 21 or 28 and the parameter switched on.
// The last two rows each take one of these away, and the ROM must then see no byte of it.
const SpeedUpCase kSpeedUps[] = {
    {"config_21", 21, true, {0x40, 0x10}},
    {"config_28", 28, true, {0x40, 0x10}},
    {"other_config", 20, true, {}},
    {"parameter_off", 21, false, {}},
};

class SpeedUp : public testing::TestWithParam<SpeedUpCase> {};

// The same boot has to succeed with and without the exchange, so only the bytes seen by the ROM
// and the rates it used tell the cases apart.
TEST_P(SpeedUp, RaisesTheRateBeforeThePsiWhenBothAskForIt) {
  const SpeedUpCase& c = GetParam();
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.boot_config = c.boot_config;
  HandlerRig rig(setup);
  set_param(33, c.parameter ? 1 : 0);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  const sim::BootRecord& rom = rig.target().boot_record();
  EXPECT_EQ(rom.speed_up_bytes, c.exchanged);
  EXPECT_TRUE(rom.psi_checksum_ok);
  // The host moved with the ROM: nothing it sent was garbled.
  EXPECT_EQ(rig.target().garbled_bytes(), 0u);
  // The rate is looked for only when an exchange took place. Contains is enough, as the list may
  // hold other rates of the same boot.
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
  // True from boot says only that the job came to its end, not that it went well; the failure
  // shows in the result.
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)))));
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(rig.status_text(), "Unkown error occurred in the boot sequence");
  EXPECT_EQ(rig.target().boot_record().psi_length, 0u);  // no PSI without the confirmation
}

// ---- a boot time-out of 0 ----

// Library parameter 1 of 0 is no time-out on every road: the wait for the
// USB boot port, and a boot left to its timer, go on without end.
TEST(NoBootTimeout, AUsbBootWaitsForItsPortAndBoots) {
  // The default target boots normally here: a time-out of 0 must not be taken for one that has
  // already run out.
  HandlerRig rig(booting(BootChannel::usb));
  set_param(1, 0);
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)))));
  EXPECT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_TRUE(rig.target().boot_record().ebl_checksum_ok);
}

// The counterpart of ASilentRomEndsTheBootByItsTimer: the same silent ROM, but with parameter 1 at
// 0 the job must neither fail nor leave its state.
TEST(NoBootTimeout, ASilentSpeedUpExchangeIsNotEndedByATimer) {
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.boot_config = 21;
  setup.boot.silent_at = sim::BootStep::speed_up;
  HandlerRig rig(setup);
  set_param(33, 1);
  set_param(1, 0);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  // Three times the default time-out: the job still waits.
  EXPECT_FALSE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2))), 30000));
  EXPECT_EQ(rig.status_text(), "");
  EXPECT_EQ(SFH_record(HandlerRig::kChannel)->state, SFH_BOOT_DISPATCH);
  // The full exchange is 0x40 0x10. Just the first byte arrived, so the host holds the second back
  // until the ROM has answered.
  EXPECT_EQ(rig.target().boot_record().speed_up_bytes, Bytes{0x40});
}

// ---- the first sync ----

// The bytes the host sends, on their way to the module.
Bytes g_sent;
// Installed through parameter 21 as the library's transmit function. It notes the bytes and then
// hands them on unchanged, so the boot runs as it would without it. A plain function address
// carries no context, hence the global buffer.
void recording_tx(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* written) {
  g_sent.insert(g_sent.end(), data, data + size);
  sim::FlashTarget::port_tx(channel, data, size, written);
}

struct SyncCase {
  const char* name;
  uint8_t platform;
  // Compared as the exact start of the stream, so neither a missing nor an added sync passes.
  const char* first;  // what goes out before the PSI header
};

// One row for each outcome: platform 20 gets the sync twice, platform 17 once.
const SyncCase kSyncs[] = {
    {"listed_platform_twice", 20, "ATAT"},
    {"other_platform_once", 17, "AT"},
};

class FirstSync : public testing::TestWithParam<SyncCase> {};

TEST_P(FirstSync, GoesTwiceOnTheListedPlatforms) {
  const SyncCase& c = GetParam();
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.platform = c.platform;
  HandlerRig rig(setup);
  set_param(21, reinterpret_cast<intptr_t>(&recording_tx));
  // The buffer is shared by the cases of this suite; without the clear, the second case would look
  // at the first one's bytes.
  g_sent.clear();
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  // The platform goes into the flash file as well as into the target, so that the two agree.
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2), c.platform))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  const std::string first(c.first);
  // Guards the reads below: the byte after the sync must exist before it is indexed.
  ASSERT_GT(g_sent.size(), first.size());
  EXPECT_EQ(std::string(g_sent.begin(), g_sent.begin() + static_cast<long>(first.size())), first);
  // This catches a sync too many. On platform 17 the prefix AT would also match ATAT, but index 2
  // would then hold 'A', 0x41, instead of 0x30.
  EXPECT_EQ(g_sent[first.size()], 0x30);  // the PSI header follows at once
}

INSTANTIATE_TEST_SUITE_P(Platforms, FirstSync, testing::ValuesIn(kSyncs),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- chip 11 ----

// Chip 11's EBL sends its information right after the target's; a boot
// without a time-out still ends, after 10 s, when it never comes.
TEST(Chip11, WithoutABootTimeOutWaitsTenSecondsForTheEbl) {
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.chip_id = 11;
  HandlerRig rig(setup);
  set_param(1, 0);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  // Taken after the port is open, so the measured span covers the boot alone.
  const uint64_t start = platform::now_ms();
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)))));
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(rig.status_text(), "Timeout waiting for EBL version.");
  const uint64_t took = platform::now_ms() - start;
  EXPECT_GE(took, 10000u);
  // The upper bound leaves 100 ms for the rest of the job around the wait of 10000 ms.
  EXPECT_LT(took, 10100u);
  EXPECT_EQ(rig.target().boot_record().psi_length, 0u);  // no PSI for chip 11
}

// ---- chip 81's PSI header ----

struct HeaderCase {
  const char* name;
  uint8_t version;
  uint32_t third_serial_word;  // its low byte is the top byte of the word at 14
  // Expected length of the header in bytes.
  size_t header;
};

// The serial words 0x10 and 0x18 differ in bit 3 alone. With version 1 that bit moves the header
// from 3 to 4 bytes; version 147 gives 4 bytes even with 0x10, so there the version decides.
const HeaderCase kHeaders[] = {
    {"old_version_bits_of_2", 1, 0x00000010, 3},
    {"old_version_bits_above_2", 1, 0x00000018, 4},
    {"new_version", 147, 0x00000010, 4},
};

class Chip81Header : public testing::TestWithParam<HeaderCase> {};

// Only the header is looked at: the module reads it as the target
// information says.
TEST_P(Chip81Header, TakesItsSizeFromTheVersionAndTheInformation) {
  const HeaderCase& c = GetParam();
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.chip_id = 81;
  setup.boot.version = c.version;
  setup.boot.serial = {0x11111111, 0x00000000, c.third_serial_word};
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  // Neither the return value nor the job's result is checked, as the record of the PSI is all this
  // test is about.
  rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2))));
  EXPECT_EQ(rig.target().boot_record().psi_header.size(), c.header);
  // The length of the first image must come through both header sizes: a header of the wrong size
  // would shift the fields, and the module would read another length or checksum.
  EXPECT_EQ(rig.target().boot_record().psi_length, 5000u);
  EXPECT_TRUE(rig.target().boot_record().psi_checksum_ok);
}

INSTANTIATE_TEST_SUITE_P(Versions, Chip81Header, testing::ValuesIn(kHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- EXEC start ----

struct ExecCase {
  const char* name;
  uint32_t ignored;  // EXECs the module lets pass before its EBL runs
};

class ExecStart : public testing::TestWithParam<ExecCase> {};

// With the PSI and EBL lengths both at 0, nothing was loaded: the EBL was already there and EXEC
// alone woke it. The set-up requests still follow as after a full boot.
TEST_P(ExecStart, RepeatsExecUntilTheEblAnswersAndSkipsTheRom) {
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.exec_start = true;
  setup.boot.exec_ignored = GetParam().ignored;
  HandlerRig rig(setup);
  set_param(35, 1);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  const sim::BootRecord& rom = rig.target().boot_record();
  // Each ignored command costs one repeat and the next is answered: with 3 ignored, the module
  // counts 4.
  EXPECT_EQ(rom.exec_commands, GetParam().ignored + 1);
  EXPECT_EQ(rom.psi_length, 0u);
  EXPECT_EQ(rom.ebl_length, 0u);
  EXPECT_EQ(request_types(rig.target()), (std::vector<uint16_t>{sim::T_SET_PROT_CONF, sim::T_CNF_BAUD_CHANGE,
                                                                sim::T_FLASH_ID, sim::T_CFI_INFO_1,
                                                                sim::T_CFI_INFO_2}));
  EXPECT_THAT(host_texts_of(HOST_DETAIL), testing::Contains("Boot-loader is active"));
}

INSTANTIATE_TEST_SUITE_P(Repeats, ExecStart, testing::Values(ExecCase{"first", 0}, ExecCase{"fourth", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExecStartFaults, AnEblThatNeverAnswersEndsByTheBootTimer) {
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.exec_start = true;
  // Far more than the boot time-out leaves room for, so the module never gets to answer.
  setup.boot.exec_ignored = 1000000;
  HandlerRig rig(setup);
  set_param(35, 1);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)))));
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(rig.status_text(), "Timeout waiting for EBL version.");
  // Every 50 ms over the boot time-out of 10 s.
  EXPECT_GE(rig.target().boot_record().exec_commands, 190u);
  // 10000 ms at one command every 50 ms makes 200; the bounds allow for some drift at either end.
  EXPECT_LE(rig.target().boot_record().exec_commands, 202u);
}

// ---- NVM injection and MRC training ----

constexpr uint32_t kFlashless = 0x40000000;

// A flashless flash file with boot files: CODE and a static NVM area that
// the load map names, its data to come from the target's NVM folder.
Bytes flashless_file() {
  // The calls lay the elements down in file order, and the NVM area exists only as an address
  // range with the flashless flag. Tests that inject need exactly this shape, while the MRC tests
  // need it just to count as flashless.
  Fls2Image file;
  file.hardware(20, 0x4000000, kBootBaud, 2);
  file.memory_map({{0x0, 0x1000, 4, 0, "CODE"}, {0x80000, 0x100, 7, kFlashless, "STATIC_NVM"}}, 0, 0);
  file.toc({{0, 4, "modem.fls"}});
  file.injected(18, image(3000, 1));
  file.injected(19, image(20000, 2));
  file.download_data(0, 0, image(0x20, 3));
  // The NVM region comes first and carries 0 bytes, so the injection test finds it as regions[0].
  // CODE follows with the 0x20 bytes of the download data above.
  file.sec_pack(0, 4, {{0x80000, 0x100, 0, kFlashless}, {0x0, 0x1000, 0x20, 0}});
  file.end();
  return file.bytes;
}

// The target's folder below the NVM folder: its serial number as three
// big-endian words.
std::string target_folder(const std::string& nvm, const sim::BootSetup& boot) {
  // Each word is padded to eight upper-case hex digits, so 0xAB becomes 000000AB. Three words make
  // 24 characters and a terminator, which fits the 32 bytes. The library has to arrive at the same
  // name, or it will not find the files put there.
  char name[32];
  std::snprintf(name, sizeof name, "%08X%08X%08X", boot.serial[0], boot.serial[1], boot.serial[2]);
  return (std::filesystem::path(nvm) / name).string();
}

// The folder must exist already, as a stream does not create it. An existing file is replaced, and
// the temporary stream closes at the end of the statement, so the data are on disk before a job
// reads them.
void write_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// A file that is not there gives empty Bytes rather than an error, and the comparison in the test
// then fails.
Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class NvmFolder : public testing::Test {
 protected:
  // The option is set through a free function and not through the rig, so it would carry over into
  // later tests if it were not taken back here.
  void TearDown() override { MFH_set_flashless_option(nullptr, 0); }
  std::string nvm() const { return nvm_.path().string(); }
  TempFolder nvm_;
};

// Injection has three visible effects, each checked on its own: the channel's record names the
// copy, the copy parses with the NVM bytes in its first region, and the module still boots from
// it.
TEST_F(NvmFolder, TheTargetsNvmFilesGoIntoACopyThatBecomesTheBootFile) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  HandlerRig rig(setup);
  const std::string folder = target_folder(nvm(), setup.boot);
  std::filesystem::create_directories(folder);
  // As long as the STATIC_NVM area in the load map, 0x100 bytes.
  const Bytes static_nvm = image(0x100, 77);
  write_bytes((std::filesystem::path(folder) / "static.nvm").string(), static_nvm);
  MFH_set_flashless_option(nvm().c_str(), 0);
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  const std::string path = rig.write_flash_file(flashless_file());
  write_bytes(path + ".fls", Bytes{1, 2, 3});  // an old copy is replaced
  ASSERT_TRUE(rig.boot(path));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  {
    EngineLock lock;
    // The copy's name is the full original name with .fls added, not with its extension replaced.
    EXPECT_EQ(std::string(SFH_record(kChannel)->boot_file), path + ".fls");
  }
  qorv::fls::FlsFile injected(path + ".fls", 0);
  // ASSERT rather than EXPECT here and on the next line: the first elements are used right after.
  ASSERT_EQ(injected.download_files.size(), 1u);
  ASSERT_GE(injected.download_files[0]->regions.size(), 1u);
  EXPECT_EQ(contents_of(*injected.download_files[0]->regions[0]), static_nvm);
  EXPECT_TRUE(rig.target().boot_record().ebl_checksum_ok);
}

// The injection comes before anything is sent: a PSI length of 0 shows that the module never
// received a boot image.
TEST_F(NvmFolder, AFailedInjectionFailsTheBoot) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  HandlerRig rig(setup);
  MFH_set_flashless_option(nvm().c_str(), 0);
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  // A NAND flash file takes no NVM files.
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(3000, 1), image(20000, 2), 20, 1))));
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(rig.status_text(), "NVM injection failed!");
  EXPECT_EQ(rig.target().boot_record().psi_length, 0u);
}

TEST_F(NvmFolder, ANvmFolderTooLongForTheTargetsPathFailsTheBoot) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  HandlerRig rig(setup);
  // The folder is never created, as the length of the name is what counts. 490 characters plus the
  // 24 digits of the target's own folder make 514, before the temporary path is added.
  const std::string long_folder = nvm() + "/" + std::string(490, 'n');
  MFH_set_flashless_option(long_folder.c_str(), 0);
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(flashless_file())));
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(rig.status_text(), "Fls path too long!");
}

// MRC training: chip 94 with a non-zero version byte and a flashless boot
// file, the PSI in command mode on USB.
sim::TargetSetup mrc_target() {
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.chip_id = 94;
  setup.boot.version = 1;
  setup.boot.ready_code = 0xCD00;
  setup.boot.rpsi.ebl_ready = 0xAA00;
  return setup;
}

// Keeps the order of arrival, so the tests compare the sequence of commands and not just which
// ones came.
std::vector<uint16_t> rpsi_codes(const sim::BootRecord& record) {
  std::vector<uint16_t> codes;
  for (const auto& command : record.rpsi) codes.push_back(command.code);
  return codes;
}

TEST_F(NvmFolder, MrcTrainingSendsTheTargetsTrainingFile) {
  sim::TargetSetup setup = mrc_target();
  HandlerRig rig(setup);
  const std::string folder = target_folder(nvm(), setup.boot);
  std::filesystem::create_directories(folder);
  const Bytes training = image(700, 5);
  write_bytes((std::filesystem::path(folder) / "training.mrc").string(), training);
  MFH_set_flashless_option(nvm().c_str(), 0);
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(flashless_file())));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  const sim::BootRecord& rom = rig.target().boot_record();
  // 32 offers the training file with its size as the value, 700 here. 2 is what a boot without
  // training sends too, so training adds one command before it.
  EXPECT_EQ(rpsi_codes(rom), (std::vector<uint16_t>{32, 2}));
  ASSERT_FALSE(rom.rpsi.empty());
  EXPECT_EQ(rom.rpsi[0].value, training.size());
  EXPECT_EQ(rom.mrc_data, training);
  EXPECT_TRUE(rom.ebl_checksum_ok);
}

TEST_F(NvmFolder, NewTrainingDataFromThePsiAreStored) {
  sim::TargetSetup setup = mrc_target();
  setup.boot.rpsi.mrc = 5;
  // Answer 5 with result 0 is the one pairing here that hands over new data; the failure table
  // below uses the same answer with other results.
  setup.boot.rpsi.mrc_result = 0;
  setup.boot.rpsi.mrc_data = image(333, 8);
  HandlerRig rig(setup);
  const std::string folder = target_folder(nvm(), setup.boot);
  // The target's folder is there but empty, so the host has nothing to send and a place to store
  // what comes back.
  std::filesystem::create_directories(folder);
  MFH_set_flashless_option(nvm().c_str(), 0);
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(flashless_file())));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_EQ(rig.target().boot_record().mrc_data, Bytes{});  // no file yet: size 0
  EXPECT_EQ(read_bytes((std::filesystem::path(folder) / "training.mrc").string()), setup.boot.rpsi.mrc_data);
}

// A core dump the PSI announces is read first; the training follows it.
TEST_F(NvmFolder, TrainingFollowsTheCoreDumpList) {
  sim::TargetSetup setup = mrc_target();
  // Replaces the plain command-mode code of mrc_target. The extra command 16 must then come ahead
  // of 32. No NVM folder is set, so 32 goes out even when there is no file to look for.
  setup.boot.ready_code = 0xDD01;
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(flashless_file())));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_EQ(rpsi_codes(rig.target().boot_record()), (std::vector<uint16_t>{16, 32, 2}));
}

struct MrcFailure {
  const char* name;
  // What the PSI answers to the training command; the result counts as the cause of failure only
  // beside answer 5.
  uint16_t answer;
  uint32_t result;
  const char* text;
};

// Under answer 5 the result decides, and 2, 3 and the unknown 9 share one text. The other answers
// fail although their result is 0, so a good result must not hide a wrong answer.
const MrcFailure kMrcFailures[] = {
    {"failed_in_module_mrc", 5, 2, "RPSI MRC training failed"},
    {"failed_in_module_boot", 5, 3, "RPSI MRC training failed"},
    {"unknown_result", 5, 9, "RPSI MRC training failed"},
    {"answer_0", 0, 0, "RPSI did not signal running state correctly."},
    {"answer_1", 1, 0, "RPSI did not signal running state correctly."},
    {"answer_3", 3, 0, "RPSI did not signal running state correctly."},
    {"answer_unknown", 7, 0, "RPSI response unknown"},
};

// Takes its parameter through WithParamInterface, because NvmFolder is already a testing::Test and
// TestWithParam would bring in a second one.
class MrcTraining : public NvmFolder, public testing::WithParamInterface<MrcFailure> {};

TEST_P(MrcTraining, FailsTheBootWithItsText) {
  const MrcFailure& c = GetParam();
  sim::TargetSetup setup = mrc_target();
  setup.boot.rpsi.mrc = c.answer;
  setup.boot.rpsi.mrc_result = c.result;
  // Data are on offer in every case, so a failure cannot be put down to their absence.
  setup.boot.rpsi.mrc_data = image(16, 8);
  HandlerRig rig(setup);
  std::filesystem::create_directories(target_folder(nvm(), setup.boot));
  MFH_set_flashless_option(nvm().c_str(), 0);
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(flashless_file())));
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(rig.status_text(), c.text);
  // A failed training stops the boot before the EBL is loaded.
  EXPECT_EQ(rig.target().boot_record().ebl_length, 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, MrcTraining, testing::ValuesIn(kMrcFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Only chip 94 with a version byte and a flashless boot file trains.
TEST_F(NvmFolder, NoTrainingForAnotherChipOrAVersionOfZero) {
  // Each pair breaks one condition: the right chip with version 0, then another chip with version
  // 1. The file stays flashless, so that condition is met both times. Target and rig are built
  // anew for each pair.
  for (const auto& [chip, version] : {std::pair<uint8_t, uint8_t>{94, 0}, {95, 1}}) {
    sim::TargetSetup setup = mrc_target();
    setup.boot.chip_id = chip;
    setup.boot.version = version;
    HandlerRig rig(setup);
    ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
    ASSERT_TRUE(rig.boot(rig.write_flash_file(flashless_file())));
    ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
    EXPECT_EQ(rpsi_codes(rig.target().boot_record()), std::vector<uint16_t>{2});
  }
}

}  // namespace
