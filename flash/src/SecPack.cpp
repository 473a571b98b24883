#include "SecPack.h"

#include "EmbeddedFile.h"
#include "Fls2Format.h"
#include "GenericFile.h"

#include <vector>

namespace qorv {
namespace fls {

const std::string& sec_pack_template() {
  // Same bytes as the FLS2 form; only some stretches carry other names.
  static const std::string text = "{\n  " + partition_entry_definition() + ",\n  " + load_map_entry_definition() +
                                  R"(,
  "sec_pack": [
    "SecureBlock0 uint8 256", "SecureBlock1 uint8 256", "Type uint32", "Version uint32",
    "SignatureInfo uint8 12", "DataBlock uint8 119", "UseAlternatePartition uint8", "PartitionId uint32",
    "CompressAlgorithm uint32", "UncompressedLength uint32 8", "FileHashSha2 uint8 32",
    "BootCoreVersion uint32", "EblVersion uint32", "Timestamp uint32", "Spare uint32 6", "FileHash uint32 5",
    "PartitionMarker uint32", "Partition partition_entry 28", "PartitionReserved uint32 3",
    "LoadAddrToPartition uint32 28", "LoadMagic uint32", "LoadMap load_map_entry 8"
  ]
})";
  return text;
}

SecPack::SecPack() : StructParser(sec_pack_template(), "sec_pack") {}

void SecPack::dump() { dump_structure("sec_pack", 0); }

void SecPack::read_from(GenericFile& file) {
  // An empty file has no bytes to read, not even from its holding file.
  if (file.size() == 0) return;
  std::vector<uint8_t> bytes;
  file.read_range(bytes, 0, 0);
  read_buffer(bytes.data(), bytes.size());
}

void SecPack::store_into(EmbeddedFile& file) {
  // A pack read from a longer file keeps those bytes in its buffer; the file
  // gets the pack alone.
  file.store(buffer(), size());
}

}  // namespace fls
}  // namespace qorv
