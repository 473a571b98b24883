// Writes the sample images into a folder, and what their regions must leave
// in the module's flash:
//   k270_sample_image <folder> [seed]
// prints "firmware <path>", "customisation <path>", "psi_length <n>" and
// writes <folder>/expected_regions.txt.
#include "sample_image.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: k270_sample_image <folder> [seed]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const uint8_t seed = static_cast<uint8_t>(argc == 3 ? std::strtoul(argv[2], nullptr, 0) : 1);
  try {
    const sim::SampleImages images = sim::write_sample_images(folder, seed);
    std::ofstream(folder + "/expected_regions.txt") << sim::regions_text(images.regions);
    std::printf("firmware %s\ncustomisation %s\npsi_length %u\n", images.firmware.c_str(),
                images.customisation.c_str(), images.psi_length);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "k270_sample_image: %s\n", error.what());
    return 1;
  }
  return 0;
}
