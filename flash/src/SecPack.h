// The security pack of a download file: the 2048-byte record sent to the
// module ahead of the file's data, read and written by field name through
// its standalone template.
#pragma once

#include "StructParser.h"

#include <cstdint>
#include <string>

namespace qorv {

class GenericFile;

namespace fls {

class EmbeddedFile;

// What the generator writes into an empty pack.
constexpr uint32_t kSecPackBootCoreVersion = 0x20000;
constexpr uint32_t kSecPackEblVersion = 0x20000;
constexpr uint32_t kSecPackLoadMagic = 0x1FEDABE;

// "partition_entry", "load_map_entry" and "sec_pack".
const std::string& sec_pack_template();

// Lives for one operation: made over an all-zero pack, filled from a file,
// changed by name and stored back.
class SecPack : public StructParser {
 public:
  SecPack();

  // Always the whole pack, whatever is selected.
  void dump() override;

  // Takes the file's bytes; fewer than a pack's fail in the structure engine
  // and an empty file leaves the pack as it was.
  void read_from(GenericFile& file);
  // The file holds exactly the pack's bytes from then on, in memory.
  void store_into(EmbeddedFile& file);
};

}  // namespace fls
}  // namespace qorv
