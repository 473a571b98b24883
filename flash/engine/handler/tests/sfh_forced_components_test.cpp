// A boot from a flash file with forced boot components: a forced PSI or EBL
// comes from its component file, whatever is not forced from the flash file.
#include "boot_flash_file.h"
#include "handler/sfh.h"
#include "handler/sfh_calls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace k270test;
using sim::BootChannel;
constexpr uint8_t kChannel = HandlerRig::kChannel;

struct ForcedCase {
  const char* name;
  bool psi_forced;
  bool ebl_forced;
};

const ForcedCase kForced[] = {
    {"none", false, false},
    {"psi_only", true, false},
    {"ebl_only", false, true},
    {"both", true, true},
};

class ForcedComponents : public testing::TestWithParam<ForcedCase> {};

// Over USB, where no built-in image stands in for a missing one.
TEST_P(ForcedComponents, EachImageComesFromItsForcedFileElseFromTheFlashFile) {
  const ForcedCase& c = GetParam();
  HandlerRig rig(booting(BootChannel::usb));
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  const Bytes file_psi = image(3000, 1), file_ebl = image(20000, 2);
  const Bytes forced_psi = image(4001, 3), forced_ebl = image(9001, 4);
  const std::string path = rig.write_flash_file(boot_flash_file(file_psi, file_ebl));
  // A component file carries its image as region 0 of its first download file.
  const std::string psi_file = rig.write_file("psi.fls", boot_flash_file(Bytes(), Bytes(), 20, 0, forced_psi));
  const std::string ebl_file = rig.write_file("ebl.fls", boot_flash_file(Bytes(), Bytes(), 20, 0, forced_ebl));
  {
    EngineLock lock;
    ASSERT_TRUE(SFH_force_boot_components(kChannel, c.psi_forced ? psi_file.c_str() : nullptr,
                                          c.ebl_forced ? ebl_file.c_str() : nullptr));
  }
  ASSERT_TRUE(rig.boot(path)) << rig.call_status();
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  const auto& record = rig.target().boot_record();
  EXPECT_EQ(record.psi_length, (c.psi_forced ? forced_psi : file_psi).size());
  EXPECT_EQ(record.ebl_length, (c.ebl_forced ? forced_ebl : file_ebl).size());
  EXPECT_TRUE(record.psi_checksum_ok);
  EXPECT_TRUE(record.ebl_checksum_ok);
}

INSTANTIATE_TEST_SUITE_P(Components, ForcedComponents, testing::ValuesIn(kForced),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
