// "boot_struct.bin": written in the library's temporary folder at the end of
// a boot, read back on a USB channel that did not boot the loader itself,
// and ignored when its size or values are not what a boot writes.
#include "boot_flash_file.h"
#include "handler/sfh.h"
#include "handler/sfh_boot_struct.h"

#include "protocol/prot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace k270test;
using sim::BootChannel;
// The tests check the file from both ends: a real boot writes it and its bytes are compared with
// the engine's own tables, or a hand-made file is put in place and a restore is tried on an opened
// channel. The negotiated capabilities are kept per channel outside the rig, so tests clear
// channels 0 to 32 to make sure that what they find came from the file. The last two tests join
// both ends: boot, close, clear, reopen, and run a job that depends on the restored frames.
constexpr uint8_t kChannel = HandlerRig::kChannel;

// Offset of the capability table, right behind the loader's 76-byte record. Channels 0 to 32 take
// 12 bytes each: 76 + 33 * 12 = 472, where the reserved table of 396 bytes begins, and 472 + 396 =
// 868 is the whole file.
constexpr size_t kTable = 76;

// A missing file reads as empty, which the size check in the caller then reports.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Does not create folders, so callers make burnkit first. The file is closed when the statement
// ends, before a restore opens it.
void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// Points the library's temporary folder at base/sub.
void temp_folder(const std::string& base) {
  // Called once the rig exists and before the port opens. Parameter 46 takes the base folder and
  // 38 the name below it.
  char status[kStatusTextSize];
  PARAM_set(46, reinterpret_cast<intptr_t>(base.c_str()), status);
  PARAM_set(38, reinterpret_cast<intptr_t>("burnkit"), status);
}

// The loader's record and this channel's 12 bytes are compared with the engine's live tables and
// not with constants, so the test holds the file to what the boot negotiated.
TEST(BootStruct, ABootWritesItsRecordAndTheNegotiatedTable) {
  TempFolder temp;
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.ebl_info.caps[0] = 3;
  HandlerRig rig(setup);
  temp_folder(temp.path().string());
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(3000, 1), image(30000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();

  const Bytes file = read_file(temp / "burnkit/boot_struct.bin");
  ASSERT_EQ(file.size(), 868u);
  EngineLock lock;
  EXPECT_EQ(Bytes(file.begin(), file.begin() + kTable),
            Bytes(SFH_record(kChannel)->ebl_info, SFH_record(kChannel)->ebl_info + kTable));
  const uint8_t* negotiated = negotiated_capabilities(kChannel);
  EXPECT_EQ(Bytes(file.begin() + kTable + kChannel * 12, file.begin() + kTable + kChannel * 12 + 12),
            Bytes(negotiated, negotiated + 12));
  EXPECT_EQ(file[kTable + kChannel * 12], 3);  // protocol 3 as negotiated
  EXPECT_EQ(Bytes(file.begin() + 472, file.end()), Bytes(396, 0));  // the reserved table
}

// A boot on another library instance left the file; this one has no boot
// file of its own on the channel.
class BootStructRestore : public testing::Test {
 protected:
  // Opens the channel without booting, so its record has no boot file, which a restore requires.
  // No boot has made the burnkit folder either, so it is created here.
  void SetUp() override {
    for (uint8_t channel = 0; channel <= 32; ++channel) clear_negotiated_capabilities(channel);
    rig_ = std::make_unique<HandlerRig>(sim::TargetSetup{});
    temp_folder(temp_.path().string());
    std::filesystem::create_directories(temp_.path() / "burnkit");
    ASSERT_EQ(rig_->open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  }
  void TearDown() override {
    EngineLock lock;
    for (uint8_t channel = 0; channel <= 32; ++channel) clear_negotiated_capabilities(channel);
    rig_.reset();
  }
  // A file that a restore accepts. The first 76 bytes count from 1 to 76, so a shift by even one
  // byte shows at either end of the record. In the channel's entry, byte 0 is the protocol and
  // byte 1 the package size in KiB; the other channels stay zero.
  Bytes written(uint8_t protocol, uint8_t kib) {
    Bytes bytes(868, 0);
    for (size_t i = 0; i < 76; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    bytes[kTable + kChannel * 12] = protocol;
    bytes[kTable + kChannel * 12 + 1] = kib;
    bytes[kTable + kChannel * 12 + 2] = 1;
    return bytes;
  }
  std::string path() const { return temp_ / "burnkit/boot_struct.bin"; }

  TempFolder temp_;
  std::unique_ptr<HandlerRig> rig_;
};

TEST_F(BootStructRestore, ReadsTheLoadersRecordAndTheChannelsPackageSize) {
  write_file(path(), written(1, 128));
  EngineLock lock;
  SfhRecord* r = SFH_record(kChannel);
  ASSERT_TRUE(sfh_restore_boot_struct(r));
  EXPECT_EQ(r->ebl_info[0], 1);
  EXPECT_EQ(r->ebl_info[75], 76);
  EXPECT_EQ(negotiated_capabilities(kChannel)[1], 128);
  EXPECT_EQ(negotiated_capabilities(kChannel)[2], 1);
  // The size byte counts KiB: 128 becomes 131072 bytes.
  EXPECT_EQ(PROT_package_size(kChannel), 128u * 1024);
  // Above 2048 bytes the channel frames as protocol 3.
  EXPECT_EQ(PROT_header_type(kChannel), 0x220);
  // The handler's record and the protocol layer number the same frames differently, 0x320 and
  // 0x220, and the restore has to set both.
  EXPECT_EQ(r->header_type, 0x320);
}

// A size byte of 0 is valid and not a reason to refuse: the restore succeeds, but the package
// stays at 2048 bytes and the frame type does not change.
TEST_F(BootStructRestore, APackageSizeOfZeroKeepsTheSmallFrames) {
  write_file(path(), written(1, 0));
  EngineLock lock;
  const uint16_t before = PROT_header_type(kChannel);
  ASSERT_TRUE(sfh_restore_boot_struct(SFH_record(kChannel)));
  EXPECT_EQ(PROT_package_size(kChannel), 2048u);
  EXPECT_EQ(PROT_header_type(kChannel), before);
}

struct IgnoredCase {
  const char* name;
  // Changes a good file in one place. The lambdas capture nothing, so they convert to this plain
  // function pointer.
  void (*spoil)(Bytes&);
};

// The first three rows break the size, the others a value. 128 KiB is accepted while 200 and 255
// are not, and a bad entry for channel 9 rejects the whole file, not just that channel.
const IgnoredCase kIgnored[] = {
    {"one_byte_short", [](Bytes& b) { b.pop_back(); }},
    {"one_byte_long", [](Bytes& b) { b.push_back(0); }},
    {"empty", [](Bytes& b) { b.clear(); }},
    {"protocol_no_negotiation_gives", [](Bytes& b) { b[kTable + kChannel * 12] = 2; }},
    {"package_above_the_hosts", [](Bytes& b) { b[kTable + kChannel * 12 + 1] = 255; }},
    {"other_channels_record_spoilt", [](Bytes& b) { b[kTable + 9 * 12 + 1] = 200; }},
};

class BootStructIgnored : public BootStructRestore, public testing::WithParamInterface<IgnoredCase> {};

// A refused file must leave no trace: the loader's record, the capabilities and the package size
// are all looked at, so a restore that copies first and checks later would fail here.
TEST_P(BootStructIgnored, LeavesTheChannelAsItWas) {
  Bytes bytes = written(1, 128);
  GetParam().spoil(bytes);
  write_file(path(), bytes);
  EngineLock lock;
  SfhRecord* r = SFH_record(kChannel);
  const uint32_t package = PROT_package_size(kChannel);
  EXPECT_FALSE(sfh_restore_boot_struct(r));
  EXPECT_EQ(r->ebl_info[0], 0);
  EXPECT_EQ(negotiated_capabilities(kChannel)[1], 0);
  EXPECT_EQ(PROT_package_size(kChannel), package);
}

INSTANTIATE_TEST_SUITE_P(Files, BootStructIgnored, testing::ValuesIn(kIgnored),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootStructRestore, NotReadOnAChannelWithItsOwnBootFile) {
  write_file(path(), written(1, 128));
  EngineLock lock;
  SfhRecord* r = SFH_record(kChannel);
  // Any name will do, as the file is not opened. A channel that has a boot file of its own must
  // not take over another boot's values, even from a valid file.
  std::snprintf(r->boot_file, sizeof r->boot_file, "%s", "own.fls");
  EXPECT_FALSE(sfh_restore_boot_struct(r));
  EXPECT_EQ(r->ebl_info[0], 0);
}

// The protocol and size bytes are the ones a USB channel accepts, so the port is the reason for
// the refusal.
TEST(BootStructSerial, NotReadOnASerialChannel) {
  TempFolder temp;
  for (uint8_t channel = 0; channel <= 32; ++channel) clear_negotiated_capabilities(channel);
  HandlerRig rig(sim::TargetSetup{});
  temp_folder(temp.path().string());
  std::filesystem::create_directories(temp.path() / "burnkit");
  Bytes bytes(868, 0);
  bytes[kTable + kChannel * 12] = 1;
  bytes[kTable + kChannel * 12 + 1] = 128;
  write_file(temp / "burnkit/boot_struct.bin", bytes);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  EngineLock lock;
  EXPECT_FALSE(sfh_restore_boot_struct(SFH_record(kChannel)));
  EXPECT_EQ(negotiated_capabilities(kChannel)[1], 0);
}

// Another library instance booted the module; this one opens the channel
// afresh and talks to the loader in the frames the file names.
TEST(BootStructInAnotherInstance, AnOutOfSessionJobUsesTheRestoredFrames) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.ebl_info.caps[0] = 3;  // protocol 3: frames the protocol layer knows as 0x220
  // The simulated wire has to use the same frames, or the jobs after the boot could not talk to
  // it.
  setup.wire.kind = 0x220;
  HandlerRig rig(setup);
  const char* port = port_of(BootChannel::usb);
  ASSERT_EQ(rig.open(port, port), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(3000, 1), image(20000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  {
    EngineLock lock;
    char status[kChannelStatusSize];
    ASSERT_EQ(SFH_close_comm_port(kChannel, status), kSfhAccepted) << status;
    // Closing the port and clearing the table leaves the file as the source of the negotiated
    // values, as it would be in a fresh instance. The check for 128 KiB at the end relies on this.
    for (uint8_t channel = 0; channel <= 32; ++channel) clear_negotiated_capabilities(channel);
  }
  ASSERT_EQ(rig.open(port, port), kSfhAccepted);
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(rig.run_job([&](char*) {
    return SFH_out_of_session_comm(kChannel, 1, 11, sizeof data, 0, data, SFH_COMPLETION_CALLBACK);
  }));
  EXPECT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_EQ(request_types(rig.target()).back(), sim::T_OOS_DATA_WRITE);
  EngineLock lock;
  EXPECT_EQ(PROT_header_type(kChannel), 0x220);
  EXPECT_EQ(PROT_package_size(kChannel), 128u * 1024);
}

// The erase takes another way into the engine than the out-of-session job, so the restore has to
// happen there as well. Without it the job would start with the small frames.
TEST(BootStructInAnotherInstance, AnEraseJobUsesTheRestoredFrames) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.ebl_info.caps[0] = 3;
  setup.wire.kind = 0x220;
  HandlerRig rig(setup);
  const char* port = port_of(BootChannel::usb);
  ASSERT_EQ(rig.open(port, port), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(3000, 1), image(20000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  {
    EngineLock lock;
    char status[kChannelStatusSize];
    ASSERT_EQ(SFH_close_comm_port(kChannel, status), kSfhAccepted) << status;
    for (uint8_t channel = 0; channel <= 32; ++channel) clear_negotiated_capabilities(channel);
  }
  ASSERT_EQ(rig.open(port, port), kSfhAccepted);
  ASSERT_TRUE(rig.run_job([&](char* status) {
    return SFH_erase_image(kChannel, 0x1000, 0x1000, nullptr, SFH_COMPLETION_CALLBACK, status);
  })) << rig.call_status();
  EXPECT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_THAT(request_types(rig.target()), testing::Contains(sim::T_FLASH_ERASE_START));
  EngineLock lock;
  EXPECT_EQ(PROT_header_type(kChannel), 0x220);
}

}  // namespace
