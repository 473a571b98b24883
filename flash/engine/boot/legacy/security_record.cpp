/*
 * Unpacks a loader's security record field by field from fixed offsets, after one size check that
 * covers every read.
 */
#include "legacy/security_record.h"

#include "byte_order.h"

#include <cstring>

bool legacy_security_read(const uint8_t* bytes, size_t size, LegacySecurityRecord& out) {
  if (bytes == nullptr || size < kLegacySecurityRecordSize) return false;
  // A name that fills all 8 bytes has no NUL, so the search is bounded.
  const void* end = std::memchr(bytes, 0, 8);
  const size_t name_length = end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes) : 8;
  out.version_name.assign(reinterpret_cast<const char*>(bytes), name_length);
  out.major = bytes[8];
  out.minor = bytes[9];
  out.fusing = bytes[10];
  out.boot_mode = read_le32(bytes + 12);
  for (int i = 0; i < 8; ++i) out.serial[i] = read_le16(bytes + 16 + 2 * i);
  // The last word ends at 32 + 15 * 4 = 92, the record size.
  for (int i = 0; i < 15; ++i) out.hash[i] = read_le32(bytes + 32 + 4 * i);
  return true;
}
