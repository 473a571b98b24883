// Boot roads off the main one, through the handler's boot job against the
// simulated module: the PSI's switch to USB and the reopen on the control
// port, a "VEKT" control port, the NAND control string, the XML meta data,
// and the MIPI 0x32 and PCIe channels.
#include "boot_flash_file.h"
#include "handler/sfh.h"

#include "handler/capabilities.h"
#include "protocol/prot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace k270test;
using sim::BootChannel;
using testing::Contains;
constexpr uint8_t kChannel = HandlerRig::kChannel;

void set_param(uint32_t code, intptr_t value) {
  char status[kStatusTextSize];
  ASSERT_EQ(PARAM_set(code, value, status), 0) << status;
}

std::vector<uint16_t> rpsi_codes(const sim::FlashTarget& target) {
  std::vector<uint16_t> codes;
  for (const sim::RpsiCommand& c : target.boot_record().rpsi) codes.push_back(c.code);
  return codes;
}

const std::vector<uint16_t> kSetUp = {sim::T_SET_PROT_CONF, sim::T_CNF_BAUD_CHANGE, sim::T_FLASH_ID,
                                      sim::T_CFI_INFO_1, sim::T_CFI_INFO_2};

std::vector<uint16_t> with(std::vector<uint16_t> types, std::initializer_list<uint16_t> more) {
  types.insert(types.end(), more);
  return types;
}

// ---- the PSI in command mode on a serial port with a control port ----

// A control port of another name: the PSI is told to switch to USB
// (command 8), the port closes and the channel comes back on the control
// port, where the EBL is started and loaded.
TEST(PsiCommandMode, SwitchesToUsbAndReopensOnTheControlPort) {
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.ready_code = 0xCD00;
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open("COM2", "COM3"), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_EQ(rpsi_codes(rig.target()), (std::vector<uint16_t>{8, 2}));
  EXPECT_EQ(rig.target().boot_record().rpsi[0].value, 2u);
  EXPECT_THAT(host_texts_of(HOST_INFO), Contains("    - Switch comm to USB"));
  EXPECT_TRUE(rig.target().boot_record().ebl_checksum_ok);
  EXPECT_EQ(request_types(rig.target()), with(kSetUp, {sim::T_CHANGE_PROTOCOL}));
  EXPECT_TRUE(COMM_port_is_open(kChannel));
}

// A "VEKT" control port stays serial: the PSI gets the baud rate (command 1)
// instead, and after the move to the control port writes go unconfirmed.
TEST(PsiCommandMode, AVektControlPortSetsTheRateAndEndsWithUnconfirmedWrites) {
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.ready_code = 0xCD00;
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open("COM2", "COMVEKT3"), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_EQ(rpsi_codes(rig.target()), (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(rig.target().boot_record().rpsi[0].value, HandlerRig::kOpenBaud);
  EXPECT_EQ(rig.target().garbled_bytes(), 0u);
  EXPECT_EQ(request_types(rig.target()), with(kSetUp, {sim::T_CHANGE_PROTOCOL}));
  EXPECT_EQ(negotiated_capabilities(kChannel)[CAP_UNCONFIRMED_WRITES], 1);
}

// ---- what the loader gets besides the set-up requests ----

TEST(LoaderSetUp, ANandFileWithAControlStringSendsIt) {
  HandlerRig rig(booting(BootChannel::usb));
  static const uint8_t control[34] = {'N', 'A', 'N', 'D', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                      14,  15,  16,  17,  18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
  set_param(13, reinterpret_cast<intptr_t>(control));
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2), 20, 1))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_EQ(request_types(rig.target()), with(kSetUp, {sim::T_NAND_CONTROL}));
  const sim::Exchange* nand = rig.target().last(sim::T_NAND_CONTROL);
  ASSERT_NE(nand, nullptr);
  EXPECT_EQ(nand->payload, Bytes(control, control + 34));
}

TEST(LoaderSetUp, WithoutAControlStringOrOnNorNothingIsSent) {
  for (uint32_t technology : {0u, 1u}) {
    SCOPED_TRACE(technology);
    HandlerRig rig(booting(BootChannel::usb));
    static const uint8_t control[34] = {'N', 'A', 'N', 'D'};
    if (technology == 0) set_param(13, reinterpret_cast<intptr_t>(control));
    ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
    ASSERT_TRUE(
        rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2), 20, technology))));
    ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
    EXPECT_EQ(request_types(rig.target()), kSetUp);
  }
}

// A flash file carrying XML meta data: the loader that takes it (extended
// byte 0 bit 4) gets an out-of-session write of it before the boot ends.
struct XmlCase {
  const char* name;
  uint8_t extended_0;
  bool sent;
};

class XmlMetaData : public testing::TestWithParam<XmlCase> {};

TEST_P(XmlMetaData, GoesToALoaderThatTakesIt) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.ebl_info.ext[0] = GetParam().extended_0;
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  const std::string text = "<meta><version>7.1</version></meta>";
  const Bytes xml(text.begin(), text.end());
  ASSERT_TRUE(
      rig.boot(rig.write_flash_file(boot_flash_file(image(5000, 1), image(20000, 2), 20, 0, image(0x100, 9), xml))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  if (!GetParam().sent) {
    EXPECT_EQ(request_types(rig.target()), kSetUp);
    return;
  }
  EXPECT_EQ(request_types(rig.target()), with(kSetUp, {sim::T_OOS_CONTROL, sim::T_OOS_DATA_WRITE}));
  const Bytes control = {1, 0, 0, 0, 11, 0, 0, 0, static_cast<uint8_t>(xml.size()), 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(rig.target().last(sim::T_OOS_CONTROL)->payload, control);
  EXPECT_EQ(rig.target().last(sim::T_OOS_DATA_WRITE)->payload, xml);
}

INSTANTIATE_TEST_SUITE_P(Loaders, XmlMetaData,
                         testing::Values(XmlCase{"takes_xml", 0x5F, true}, XmlCase{"without_bit_4", 0x4F, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- MIPI 0x32 and PCIe ----

TEST(HandlerChannels, Mipi32BootsWithoutABaudChange) {
  sim::TargetSetup setup = booting(BootChannel::mipi32);
  setup.wire.mipi = true;
  setup.wire.alignment = 4;
  HandlerRig rig(setup);
  set_param(26, 1);
  ASSERT_EQ(rig.open("COM7", "COM7"), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(4097, 1), image(30001, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_TRUE(rig.target().boot_record().psi_checksum_ok);
  EXPECT_TRUE(rig.target().boot_record().ebl_header_ok);
  EXPECT_TRUE(rig.target().boot_record().ebl_checksum_ok);
  EXPECT_EQ(request_types(rig.target()), (std::vector<uint16_t>{sim::T_SET_PROT_CONF, sim::T_FLASH_ID,
                                                                sim::T_CFI_INFO_1, sim::T_CFI_INFO_2}));
}

TEST(HandlerChannels, PcieBootsFromWhatTheTargetSendsFirst) {
  sim::TargetSetup setup = booting(BootChannel::pcie);
  setup.boot.pcie_psi_length = 6000;
  HandlerRig rig(setup);
  set_param(39, reinterpret_cast<intptr_t>("PCIE"));
  ASSERT_EQ(rig.open("COM8", "COM8"), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(boot_flash_file(image(6000, 1), image(30000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_TRUE(rig.target().boot_record().psi_checksum_ok);
  EXPECT_TRUE(rig.target().boot_record().psi_header.empty());
  EXPECT_TRUE(rig.target().boot_record().ebl_checksum_ok);
  EXPECT_EQ(request_types(rig.target()), kSetUp);
}

}  // namespace
