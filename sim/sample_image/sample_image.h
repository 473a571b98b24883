// Sample flash images for the simulated module, written by the project's own
// FLS2 writer: a firmware image (PSI and EBL to boot from, a boot-core file
// and a code file of two regions) and a customisation image (one region).
// The bytes every region must leave in the module's flash are known here,
// apart from the images, so a run can be checked without reading them back
// through the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct ExpectedRegion {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

struct SampleImages {
  std::string firmware;       // path of the firmware image
  std::string customisation;  // path of the customisation image
  uint32_t psi_length = 0;    // what the module's PCIe boot ROM expects
  std::vector<ExpectedRegion> regions;
};

// Writes both images into folder (which must exist); seed varies every byte
// of the data so that two runs never leave the same flash. Throws the
// writer's error when an image cannot be written.
SampleImages write_sample_images(const std::string& folder, uint8_t seed);

// The regions as "address length" lines with the data in hexadecimal, for
// scripts that compare a flash dump.
std::string regions_text(const std::vector<ExpectedRegion>& regions);

// Region by region, where the flash differs first; empty when it holds
// every region.
std::string flash_mismatch(const std::vector<uint8_t>& flash, const std::vector<ExpectedRegion>& regions);

}  // namespace sim
