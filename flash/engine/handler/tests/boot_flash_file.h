// Flash files for the boot jobs: a PSI and an EBL boot file (an empty
// image leaves that boot file out), XML meta data when given, and one
// download file whose first region holds `code`, laid out by the file
// layer's fixture.
#pragma once

#include "handler_rig.h"

namespace k270test {

constexpr uint32_t kBootBaud = 115200;

inline Bytes boot_flash_file(const Bytes& psi, const Bytes& ebl, uint32_t platform = 20, uint32_t technology = 0,
                             const Bytes& code = image(0x100, 9), const Bytes& xml = Bytes()) {
  Fls2Image file;
  file.hardware(platform, 0x4000000, kBootBaud, technology);
  const uint32_t length = static_cast<uint32_t>(code.size());
  file.memory_map({{0x1000, length, 4, 0x10000, "CODE"}}, 0x40000000, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}});
  if (!psi.empty()) file.injected(18, psi);
  if (!ebl.empty()) file.injected(19, ebl);
  if (!xml.empty()) file.injected(32, xml);  // the XML meta data
  file.download_data(0, 0, code);
  file.sec_pack(0, 4, {{0x1000, length, length, 0}});
  file.end();
  return file.bytes;
}

}  // namespace k270test
