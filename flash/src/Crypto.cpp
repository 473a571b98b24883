#include "Crypto.h"

#include "Error.h"

#include <cstring>

namespace qorv {
namespace {

// The whole XOR as one 32-bit word. Eight bytes per step: a little-endian
// 64-bit word holds two consecutive 32-bit words, so folding its halves at the
// end gives the same XOR in half the steps.
uint32_t xor_words(const uint8_t* data, size_t size) {
  uint64_t wide[4] = {0, 0, 0, 0};
  size_t at = 0;
  for (; size - at >= 32; at += 32) {
    for (int lane = 0; lane < 4; ++lane) {
      uint64_t word;
      std::memcpy(&word, data + at + 8 * lane, sizeof word);
      wide[lane] ^= word;
    }
  }
  uint64_t folded = wide[0] ^ wide[1] ^ wide[2] ^ wide[3];
  uint32_t result = static_cast<uint32_t>(folded) ^ static_cast<uint32_t>(folded >> 32);
  // The rest, byte by byte into its place within a little-endian word.
  for (size_t i = 0; at + i < size; ++i) {
    result ^= static_cast<uint32_t>(data[at + i]) << (8 * (i % 4));
  }
  return result;
}

}  // namespace

uint64_t xor_checksum(const uint8_t* data, size_t size, int algorithm) {
  if (algorithm != HASH_XOR16 && algorithm != HASH_XOR32 && algorithm != HASH_CRC8) {
    throw_error("Crypto", 134, "Hash algorithm (" + std::to_string(algorithm) + ") not supported");
  }
  const uint32_t x = (data == nullptr || size == 0) ? 0 : xor_words(data, size);
  switch (algorithm) {
    case HASH_XOR16: return (x ^ (x >> 16)) & 0xFFFFu;
    case HASH_CRC8: return (x ^ (x >> 8) ^ (x >> 16) ^ (x >> 24)) & 0xFFu;
    default: return x;
  }
}

uint64_t xor_checksum(const std::vector<uint8_t>& buffer, int algorithm) {
  return xor_checksum(buffer.data(), buffer.size(), algorithm);
}

std::string hash_algorithm_name(int algorithm) {
  switch (algorithm) {
    case HASH_SHA1: return "sha1";
    case HASH_XOR16: return "xor16";
    case HASH_CRC8: return "crc8";
    case HASH_CRC16: return "crc16";
    case HASH_SHA256: return "sha256";
    default: break;
  }
  throw_error("Crypto", 41, "getHashAlgorithm " + std::to_string(algorithm) + " does not exist");
}

}  // namespace qorv
