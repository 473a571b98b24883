/*
 * Keeps the recorded xor16 in step with a file's contents: the base class takes the new bytes
 * first, then the checksum is computed over them and stored as text.
 */
#include "EmbeddedFile.h"

#include "Crypto.h"
#include "Error.h"
#include "util_text.h"

namespace qorv {
namespace fls {

std::string xor16_text(uint64_t checksum) { return to_hex_text(checksum, 4, '0'); }

// A recorded checksum of 0 and a missing one look the same to the caller.
uint32_t stored_xor16(const HashTexts& hashes) {
  const auto found = hashes.find(HASH_XOR16);
  return found != hashes.end() ? text_to_number(found->second) : 0;
}

void EmbeddedFile::store(const std::vector<uint8_t>& bytes, uint64_t count) {
  FlsEmbedFile::store(bytes, count);
  hashes[HASH_XOR16] = xor16_text(checksum(HASH_XOR16));
}

void EmbeddedFile::load(const std::string& path) {
  FlsEmbedFile::load(path);
  hashes[HASH_XOR16] = xor16_text(checksum(HASH_XOR16));
}

void MemoryRegion::load(const std::string& path) {
  if (area_ == nullptr) throw_error("FlsMetaFile", __LINE__, "MemoryRegion is missing an area!");
  // Hashes of other algorithms would still describe the old contents, so they all go, unlike in
  // EmbeddedFile::load.
  hashes.clear();
  FlsEmbedFile::load(path);
  hashes[HASH_XOR16] = xor16_text(checksum(HASH_XOR16));
}

}  // namespace fls
}  // namespace qorv
