// Field-by-field comparison of two image models, file contents included
// (offsets differ between images, the bytes they stand for must not).
#pragma once

#include "FlsMetaFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace k270test {

// An empty file gives an empty vector without a read. read_range takes the size before the offset,
// so this reads from 0 to the end of the file's own range.
inline std::vector<uint8_t> contents_of(qorv::GenericFile& file) {
  std::vector<uint8_t> bytes;
  if (file.size() != 0) file.read_range(bytes, file.size(), 0);
  return bytes;
}

// Two absent areas are equal, while one absent area is a failure. The assertion leaves only this
// helper, so the caller goes on to its next comparison, and where tells the failures apart.
inline void expect_same_area(const qorv::fls::MemoryArea* a, const qorv::fls::MemoryArea* b, const std::string& where) {
  ASSERT_EQ(a == nullptr, b == nullptr) << where;
  if (a == nullptr) return;
  EXPECT_EQ(a->tag, b->tag) << where;
  EXPECT_EQ(a->memory_class.code, b->memory_class.code) << where;
  EXPECT_EQ(a->options, b->options) << where;
  EXPECT_EQ(a->start, b->start) << where;
  EXPECT_EQ(a->length, b->length) << where;
}

// Compares the recorded hashes as well as the bytes, so a model that kept the data but lost or
// changed its checksum is not taken as equal.
inline void expect_same_file(qorv::fls::EmbeddedFile& a, qorv::fls::EmbeddedFile& b, const std::string& where) {
  EXPECT_EQ(a.name(), b.name()) << where;
  EXPECT_EQ(a.memory_class.code, b.memory_class.code) << where;
  EXPECT_EQ(a.hashes, b.hashes) << where;
  EXPECT_EQ(a.size(), b.size()) << where;
  EXPECT_EQ(contents_of(a), contents_of(b)) << where;
}

// Order counts, since entries are paired by index. Each list's size is asserted before its loop,
// because the loop indexes both lists by the length of the first. path and creation_date are not
// compared, so models read from two different files can be equal.
inline void expect_same_model(qorv::fls::FlsMetaFile& a, qorv::fls::FlsMetaFile& b) {
  EXPECT_EQ(a.file_type, b.file_type);
  EXPECT_EQ(a.chip_name, b.chip_name);
  EXPECT_EQ(a.chip_version, b.chip_version);
  EXPECT_EQ(a.technology, b.technology);
  EXPECT_EQ(a.flash_start_address, b.flash_start_address);
  EXPECT_EQ(a.system_size, b.system_size);
  EXPECT_EQ(a.boot_speed, b.boot_speed);
  EXPECT_EQ(a.sw_version_string_location, b.sw_version_string_location);
  EXPECT_EQ(a.partition_marker, b.partition_marker);
  ASSERT_EQ(a.memory_map.size(), b.memory_map.size());
  for (size_t i = 0; i < a.memory_map.size(); ++i) {
    expect_same_area(a.memory_map[i].get(), b.memory_map[i].get(), "area " + std::to_string(i));
  }
  ASSERT_EQ(a.partitions.size(), b.partitions.size());
  for (size_t i = 0; i < a.partitions.size(); ++i) {
    const qorv::fls::Partition& p = *a.partitions[i];
    const qorv::fls::Partition& q = *b.partitions[i];
    // Both lists name the fields in the same order and widen them to 64 bits, so one failure
    // prints all ten values of a partition side by side. A field added here must go into both
    // lists at the same place.
    EXPECT_EQ(std::vector<uint64_t>({p.id, p.image_type, p.load_address, p.start_block, p.end_block,
                                     p.start_reservoir_block, p.end_reservoir_block, p.options, p.reserved,
                                     p.max_blocks_in_sub_partition}),
              std::vector<uint64_t>({q.id, q.image_type, q.load_address, q.start_block, q.end_block,
                                     q.start_reservoir_block, q.end_reservoir_block, q.options, q.reserved,
                                     q.max_blocks_in_sub_partition}))
        << "partition " << i;
  }
  ASSERT_EQ(a.meta_files.size(), b.meta_files.size());
  for (size_t i = 0; i < a.meta_files.size(); ++i) {
    expect_same_file(*a.meta_files[i], *b.meta_files[i], "meta file " + std::to_string(i));
  }
  ASSERT_EQ(a.boot_files.size(), b.boot_files.size());
  for (size_t i = 0; i < a.boot_files.size(); ++i) {
    expect_same_file(*a.boot_files[i], *b.boot_files[i], "boot file " + std::to_string(i));
  }
  ASSERT_EQ(a.download_files.size(), b.download_files.size());
  for (size_t n = 0; n < a.download_files.size(); ++n) {
    qorv::fls::DownloadFile& f = *a.download_files[n];
    qorv::fls::DownloadFile& g = *b.download_files[n];
    const std::string where = "download file " + std::to_string(n);
    EXPECT_EQ(f.name, g.name) << where;
    EXPECT_EQ(f.memory_class.code, g.memory_class.code) << where;
    // The sec pack is held by value, so it is compared even if neither image had one.
    expect_same_file(f.sec_pack, g.sec_pack, where + " sec pack");
    ASSERT_EQ(f.regions.size(), g.regions.size()) << where;
    for (size_t j = 0; j < f.regions.size(); ++j) {
      qorv::fls::MemoryRegion& r = *f.regions[j];
      qorv::fls::MemoryRegion& s = *g.regions[j];
      const std::string at = where + " region " + std::to_string(j);
      // Regions are compared here and not through expect_same_file because they also carry options
      // and an area.
      EXPECT_EQ(r.name(), s.name()) << at;
      EXPECT_EQ(r.size(), s.size()) << at;
      EXPECT_EQ(r.hashes, s.hashes) << at;
      EXPECT_EQ(r.options, s.options) << at;
      EXPECT_EQ(contents_of(r), contents_of(s)) << at;
      // Areas are compared by value: each region points to an area of its own model, so the
      // pointers themselves differ.
      expect_same_area(r.area(), s.area(), at);
    }
  }
}

}  // namespace k270test
