// What an older target and a flash file hand the legacy road: the chip bytes
// after the acknowledge, a boot code that may carry a GPuK certificate, and
// the loader's security record. Input: one byte choosing the platform, five
// acknowledge bytes, then the bytes read as boot code and as security record.
#include "boot/legacy/gpuk_certificate.h"
#include "boot/legacy/legacy_chip.h"
#include "boot/legacy/security_record.h"

#include "byte_order.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static const uint32_t kPlatforms[] = {1, 7, 8, 11, 13};
  const uint32_t platform = kPlatforms[data[0] % 5];
  const LegacyChip chip = legacy_chip(platform, data + 1, legacy_ack_size(platform) < 3 ? 3 : legacy_ack_size(platform));
  if (chip.revision == nullptr || chip.sec_x > 7 || chip.sec_y > 7 || chip.row_bit > 1) std::abort();
  const uint8_t* code = data + 6;
  const size_t length = size - 6;
  if (gpuk_check(code, length, chip.customer_id) != GpukCheck::missing) {
    // Found: the certificate lies inside the code.
    const uint32_t offset = read_le32(code + kGpukOffsetField);
    if (offset > length || length - offset < kGpukHeaderSize) std::abort();
  }
  LegacySecurityRecord record;
  if (legacy_security_read(code, length, record) != (length >= kLegacySecurityRecordSize)) std::abort();
  if (record.version_name.size() > 8) std::abort();
  if (legacy_revision_name(record.fusing) == nullptr) std::abort();
  return 0;
}
