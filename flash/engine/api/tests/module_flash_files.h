// What the export tests over the simulated module share: a module that
// checks what it is sent, and a flash file of one code region.
#pragma once

#include "flash_target.h"
#include "fls2_fixture.h"

#include <cstdint>

namespace k270test {

// A module that boots over USB.
inline sim::TargetSetup usb_module() {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::usb;
  setup.boot.ack = 0xF1;
  return setup;
}

// Boots over USB; its loader takes the data package by package and leaves
// the data checksum to be compared.
inline sim::TargetSetup checking_usb_module() {
  sim::TargetSetup setup = usb_module();
  setup.boot.ebl_info.caps[3] = 0;
  setup.boot.ebl_info.ext[1] = 0;
  return setup;
}

// One code file of one region at address, in a 16 KiB area tagged "CODE";
// the checksum it stores is the data's xor16 with flip XORed in.
inline Bytes one_code_file(uint32_t address, const Bytes& data, uint32_t flip = 0) {
  Fls2Image file;
  file.hardware(20, 0x4000000, 115200, 0);
  file.memory_map({{address, 0x4000, 4, 0, "CODE"}}, 0, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}});
  file.injected(18, pattern(4000, 1));
  file.injected(19, pattern(9000, 2));
  file.download_data_with_crc(0, 0, data, xor16_of(data) ^ flip);
  file.sec_pack(0, 4, {{address, 0x4000, static_cast<uint32_t>(data.size()), 0}});
  file.end();
  return file.bytes;
}

}  // namespace k270test
