#include "legacy/gpuk_certificate.h"

#include "byte_order.h"

GpukCheck gpuk_check(const uint8_t* code, size_t length, uint8_t target_customer_id) {
  if (code == nullptr || length < kGpukOffsetField + 4) return GpukCheck::missing;
  const uint32_t offset = read_le32(code + kGpukOffsetField);
  // Compared as a remainder so that a huge offset cannot wrap the sum.
  if (offset > length || length - offset < kGpukHeaderSize) return GpukCheck::missing;
  const uint8_t* certificate = code + offset;
  if (read_le32(certificate + 16) != 1024 || read_le32(certificate + 20) != 3) return GpukCheck::missing;
  if ((certificate[24] & 0x0F) != (target_customer_id & 0x0F)) return GpukCheck::customer_mismatch;
  return GpukCheck::ok;
}
