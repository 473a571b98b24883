/*
 * Fills the security pack of one download file from the flash file's model. The work starts from
 * an empty pack or from the bytes already stored, and the partition table, type, load map and
 * alternate partition are then written over it by field name. Fields that are not written keep
 * what the pack held before. All this happens in a local pack, which reaches the file only in the
 * last step.
 */
#include "SecPackGenerator.h"

#include "AreaTag.h"
#include "Error.h"
#include "Fls2Parser.h"
#include "FlsMetaFile.h"
#include "SecPack.h"
#include "util_text.h"

#include <string>

namespace qorv {
namespace fls {
namespace {

// The model keeps addresses and sizes in 64 bits, the pack in 32; the upper half is dropped, so
// 0x100000010 becomes 0x10.
uint32_t low32(uint64_t value) { return static_cast<uint32_t>(value); }

// Compares addresses, not names, since several download files may share a name.
size_t position_in(const FlsMetaFile& model, const DownloadFile& file) {
  for (size_t n = 0; n < model.download_files.size(); ++n) {
    if (model.download_files[n].get() == &file) return n;
  }
  throw_error("FlsFile", __LINE__, "Download file " + file.name + " is not part of the flash file");
}

void write_partitions(const FlsMetaFile& model, SecPack& pack) {
  // Without partitions in the model, a table already in the pack stays as it is.
  if (model.partitions.empty()) return;
  model.detail() << " [SecPack] Creating Partition table (" << to_hex_text(low32(model.partition_marker), 8, '0')
                 << ")..." << std::endl;
  pack.set_uint32("PartitionMarker", low32(model.partition_marker));
  for (size_t i = 0; i < model.partitions.size(); ++i) {
    const Partition& partition = *model.partitions[i];
    // The structure engine refuses an index beyond the table.
    StructParser& entry = pack.child("Partition", static_cast<int>(i));
    entry.set_uint32("ID", partition.id);
    entry.set_uint32("StartBlock", low32(partition.start_block));
    entry.set_uint32("EndBlock", low32(partition.end_block));
    entry.set_uint32("MaxBlocksInSubPartition", low32(partition.max_blocks_in_sub_partition));
    entry.set_uint32("StartReservoirBlock", low32(partition.start_reservoir_block));
    entry.set_uint32("EndReservoirBlock", low32(partition.end_reservoir_block));
    entry.set_uint32("ImageType", low32(partition.image_type));
    entry.set_uint32("Options", low32(partition.options));
    entry.set_uint32("Reserved", partition.reserved);
  }
  // A separate array that runs parallel to the table: index i means the same partition in both.
  for (size_t i = 0; i < model.partitions.size(); ++i) {
    pack.set_uint32("LoadAddrToPartition", low32(model.partitions[i]->load_address), static_cast<int>(i));
  }
}

void write_load_map(const DownloadFile& file, SecPack& pack) {
  for (size_t j = 0; j < file.regions.size(); ++j) {
    const MemoryRegion& region = *file.regions[j];
    const MemoryArea* area = region.area();
    StructParser& entry = pack.child("LoadMap", static_cast<int>(j));
    // A region without an area gets zeros; check_load_map later exempts such a region from the
    // overflow test.
    entry.set_uint32("StartAddr", area != nullptr ? low32(area->start) : 0);
    entry.set_uint32("TotalLength", area != nullptr ? low32(area->length) : 0);
    entry.set_uint32("UsedLength", low32(region.size()));
    entry.set_uint32("ImageFlags", low32(flags_of(region.options)));
  }
}

void write_alternate_partition(const FlsMetaFile& model, const DownloadFile& file, SecPack& pack) {
  if (file.regions.empty()) return;
  // The first region's area alone decides; without a # in its tag both fields keep their values.
  const MemoryArea* area = file.regions.front()->area();
  if (area == nullptr || area->tag.find('#') == std::string::npos) return;
  uint32_t tag_id = 0;
  uint32_t partition_id = 0;
  parse_area_tag(area->tag, &tag_id, &partition_id);
  model.detail() << " [SecPack] Use Partition ID #" << partition_id << std::endl;
  pack.set_uint8("UseAlternatePartition", 1);
  pack.set_uint32("PartitionId", partition_id);
}

}  // namespace

// The file must belong to the model: the position lookup throws otherwise, before anything has
// been changed.
void generate_sec_pack(FlsMetaFile& model, DownloadFile& file) {
  SecPack pack;
  // Named by the file's own position so that packs of equally named files
  // of one class never share a name.
  const std::string name = Fls2Parser::element_file_name(
      file.name, static_cast<int64_t>(position_in(model, file)), file.memory_class.name, "SecureBlock.bin");
  EmbeddedFile& pack_file = file.sec_pack;
  // Versions and magic are written only into an empty pack; an existing one keeps its own.
  if (pack_file.size() == 0) {
    model.info() << " [SecPack] Generating empty " << name << std::endl;
    pack.set_uint32("BootCoreVersion", kSecPackBootCoreVersion);
    pack.set_uint32("EblVersion", kSecPackEblVersion);
    pack.set_uint32("LoadMagic", kSecPackLoadMagic);
  } else {
    model.info() << " [SecPack] Overwriting " << name << " (Size: " << to_hex_text(pack_file.size(), 8, '0') << ")"
                 << std::endl;
    pack.read_from(pack_file);
  }
  write_partitions(model, pack);
  pack.set_uint32("Type", file.memory_class.code);
  // The pack file has the class its Type names, as a pack read from FLS2 has.
  pack_file.memory_class = file.memory_class;
  write_load_map(file, pack);
  write_alternate_partition(model, file, pack);
  // Renamed only now, so that a failed generation leaves the file as it was.
  pack_file.set_name(name);
  pack.store_into(pack_file);
}

}  // namespace fls
}  // namespace qorv
