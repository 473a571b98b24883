// The word the older platforms' boot code takes to set its UART rate:
// divider | b << 16, for the first b from 29 down whose divider fits 9 bits.
#pragma once

#include <cstdint>

uint32_t legacy_uart_divider_word(uint32_t rate);
