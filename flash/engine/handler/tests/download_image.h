// Flash files for download jobs, described in the test (download files,
// their regions and areas), laid out by the file layer's fixture and then
// written again by the project's own FLS2 writer, which is what the handler
// reads. Also the expected flash after a download.
#pragma once

#include "Fls2Parser.h"
#include "FlsMetaFile.h"
#include "fls2_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace k270test {

struct RegionSpec {
  uint32_t address;
  uint32_t area_length;
  Bytes data;          // empty: a size-0 region
  uint32_t flags = 0;  // the area's option word
};

struct FileSpec {
  uint32_t uid;
  uint32_t memory_class;
  std::string name;
  std::vector<RegionSpec> regions;
};

struct ImageSpec {
  uint32_t platform = 20;
  uint32_t technology = 0;
  uint32_t system_size = 0x4000000;
  Bytes psi;
  Bytes ebl;
  std::vector<FileSpec> files;
};

inline Bytes described_image(const ImageSpec& spec) {
  Fls2Image file;
  file.hardware(spec.platform, spec.system_size, 115200, spec.technology);
  std::vector<MapEntry> map;
  std::vector<TocEntry> toc;
  for (const FileSpec& f : spec.files) {
    toc.push_back({f.uid, f.memory_class, f.name});
    for (size_t j = 0; j < f.regions.size(); ++j) {
      const RegionSpec& r = f.regions[j];
      map.push_back({r.address, r.area_length, f.memory_class, r.flags, f.name.substr(0, 4) + std::to_string(j)});
    }
  }
  file.memory_map(map, 0, 0x1234);
  file.toc(toc);
  file.injected(18, spec.psi);
  file.injected(19, spec.ebl);
  for (const FileSpec& f : spec.files) {
    std::vector<LoadMapEntry> load_map;
    for (size_t j = 0; j < f.regions.size(); ++j) {
      const RegionSpec& r = f.regions[j];
      if (!r.data.empty()) file.download_data(f.uid, static_cast<uint32_t>(j), r.data);
      load_map.push_back({r.address, r.area_length, static_cast<uint32_t>(r.data.size()), r.flags});
    }
    file.sec_pack(f.uid, f.memory_class, load_map);
  }
  file.end();
  return file.bytes;
}

// The description laid out at described_path, read and written again by the
// file layer's writer to written_path.
inline void write_with_project_writer(const std::string& described_path, const std::string& written_path) {
  qorv::fls::FlsMetaFile model;
  qorv::fls::Fls2Parser(model, described_path, 0);
  qorv::fls::Fls2Parser::save(model, written_path, 0);
}

// The pre-filled flash with every range the image erases back to 0xFF (whole
// sectors) and the regions' data on top.
inline Bytes expected_flash(const Bytes& before, const std::vector<const FileSpec*>& files, uint32_t sector) {
  Bytes flash = before;
  for (const FileSpec* f : files) {
    for (const RegionSpec& r : f->regions) {
      const uint32_t erased = r.data.empty() ? r.area_length : static_cast<uint32_t>(r.data.size());
      const uint32_t first = r.address / sector * sector;
      // The erase's end is the last 16-bit word, start + length - 2.
      const uint32_t end = (r.address + erased - 1) / sector * sector + sector;
      for (uint32_t a = first; a < end; ++a) flash[a] = 0xFF;
    }
  }
  for (const FileSpec* f : files) {
    for (const RegionSpec& r : f->regions) {
      for (size_t i = 0; i < r.data.size(); ++i) flash[r.address + i] &= r.data[i];
    }
  }
  return flash;
}

}  // namespace k270test
