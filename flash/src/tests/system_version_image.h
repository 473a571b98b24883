// FLS2 images of code regions that carry a system version record and its
// texts, for the version search tests and benchmark.
#pragma once

#include "fls2_fixture.h"

#include <string>
#include <vector>

namespace k270test {

constexpr uint32_t kVersionAreaBase = 0x10000000;
constexpr uint32_t kVersionAreaStride = 0x01000000;

inline uint32_t version_area_start(size_t region) {
  return kVersionAreaBase + static_cast<uint32_t>(region) * kVersionAreaStride;
}

// The marker with its NUL, 12 bytes, then the texts' target address.
inline void put_version_record(Bytes& region, size_t at, uint32_t texts_address) {
  const std::string marker("!SYSTEM_VERSION DATA STRUCTURE!", 32);
  put_text(region, at, marker);
  put32(region, at + 44, texts_address);
}

inline void put_texts(Bytes& region, size_t at, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    put_text(region, at, text);
    region[at + text.size()] = 0;
    at += text.size() + 1;
  }
}

// One code download file whose regions each fill their own mapped area.
inline Bytes version_image(const std::vector<Bytes>& regions) {
  Fls2Image image;
  image.hardware(3, 0x4000000, 921600, 1);
  std::vector<MapEntry> map;
  std::vector<LoadMapEntry> load_map;
  for (size_t i = 0; i < regions.size(); ++i) {
    const uint32_t size = static_cast<uint32_t>(regions[i].size());
    map.push_back({version_area_start(i), size, 4, 0, "CODE" + std::to_string(i)});
    load_map.push_back({version_area_start(i), size, size, 0});
  }
  image.memory_map(map, kVersionAreaBase, 0);
  image.toc({{0, 4, "code.fls"}});
  for (size_t i = 0; i < regions.size(); ++i) image.download_data(0, static_cast<uint32_t>(i), regions[i]);
  image.sec_pack(0, 4, load_map);
  image.end();
  return image.bytes;
}

}  // namespace k270test
