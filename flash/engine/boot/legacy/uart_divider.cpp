/*
 * Lowers b until the rounded divider fits: 115200 gives 544, then 526, then 508 at b = 27.
 */
#include "legacy/uart_divider.h"

uint32_t legacy_uart_divider_word(uint32_t rate) {
  constexpr uint32_t kMaxDivider = 511;
  uint32_t divider = 0;
  uint32_t b = 29;
  for (;; --b) {
    divider = static_cast<uint32_t>(rate / (6348.0 / (b + 1)) + 0.5);
    if (divider <= kMaxDivider) break;
    // Must stop here, as an unsigned b would wrap below 0.
    if (b == 0) {
      divider = kMaxDivider;
      break;
    }
  }
  return divider | (b << 16);
}
