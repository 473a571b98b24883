// Checksums that image files record for their pieces: the algorithm ids that
// key the hash maps, their names, and the word-wise XOR that Burnkit computes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qorv {

enum HashAlgorithm : int {
  HASH_SHA1 = 0,
  HASH_XOR16 = 1,   // 32-bit XOR folded to 16 bits
  HASH_XOR32 = 2,   // 32-bit XOR; has no name
  HASH_CRC8 = 3,    // named "crc8", computed as the 8-bit fold of the XOR
  HASH_CRC16 = 4,
  HASH_SHA256 = 5,
};

// XOR of the buffer's little-endian 32-bit words (the last one padded with
// zero bytes), folded for the algorithm. Ids other than 1, 2 and 3 throw.
uint64_t xor_checksum(const uint8_t* data, size_t size, int algorithm);
uint64_t xor_checksum(const std::vector<uint8_t>& buffer, int algorithm);

// The name a description file uses for the algorithm; ids without one throw.
std::string hash_algorithm_name(int algorithm);

}  // namespace qorv
