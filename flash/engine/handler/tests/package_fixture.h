// Firmware packages for the file-request tests: boot component files laid
// out by the FLS2 fixture, packed into a ZIP built byte by byte.
#pragma once

#include "fls2_fixture.h"
#include "zip_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace k270test {

inline std::vector<uint8_t> package_image(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + seed + (i >> 9));
  return bytes;
}

// A boot component file: its data is download file 0, region 0.
inline std::vector<uint8_t> component_file(const std::vector<uint8_t>& data, uint32_t memory_class,
                                           const char* name) {
  Fls2Image file;
  file.hardware(20, 0x4000000, 115200, 0);
  const uint32_t size = static_cast<uint32_t>(data.size());
  file.memory_map({{0x1000, size, memory_class, 0, "BOOT"}}, 0x40000000, 0x1234);
  file.toc({{0, memory_class, name}});
  file.download_data(0, 0, data);
  file.sec_pack(0, memory_class, {{0x1000, size, size, 0}});
  file.end();
  return file.bytes;
}

struct PackageMember {
  std::string name;
  std::vector<uint8_t> data;
  bool deflated;
};

inline std::vector<uint8_t> zip_of(const std::vector<PackageMember>& members) {
  ZipBuilder zip;
  for (const PackageMember& m : members) add_member(zip, m.name, m.data, m.deflated);
  return zip.finish();
}

}  // namespace k270test
