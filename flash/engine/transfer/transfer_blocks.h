// Small sums over transfer blocks: the XOR-16 of sent data, the all-0xFF
// test for skipped blocks and the progress percentage.
#pragma once

#include <cstdint>

// Little-endian 16-bit words XORed together; an odd last byte is left out.
uint16_t xor16_fold(uint16_t running, const uint8_t* data, uint32_t length);
bool block_is_erased(const uint8_t* data, uint32_t length);
// 100 - remaining * 100 / total, in unsigned arithmetic; large totals are
// scaled down first so the product cannot overflow.
uint32_t progress_percent(uint32_t remaining, uint32_t total);
