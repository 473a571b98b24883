/*
 * Writes bytes as spaced upper-case hex pairs into one static buffer, so a later call overwrites
 * the text an earlier one returned.
 */
#include "util_hex.h"

namespace {
char g_hex_text[kHexDumpBufferSize];
}  // namespace

const char* hex_dump(const void* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  g_hex_text[0] = '\0';
  // The limit is 511 / 3 = 170 bytes, which fill 509 characters plus the NUL.
  if (count > (kHexDumpBufferSize - 1) / 3) return nullptr;
  if (bytes == nullptr && count != 0) return nullptr;
  const auto* data = static_cast<const uint8_t*>(bytes);
  size_t out = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) g_hex_text[out++] = ' ';
    g_hex_text[out++] = kDigits[data[i] >> 4];
    g_hex_text[out++] = kDigits[data[i] & 0x0F];
  }
  g_hex_text[out] = '\0';
  return g_hex_text;
}
