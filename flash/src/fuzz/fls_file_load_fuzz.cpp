// Any bytes as a file to load: detection and the chosen reader must answer
// or throw, never crash; what loads must also survive the version search.
#include "FlsFile.h"
#include "SystemVersionSearch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string& image_path() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("fls-file-fuzz-" + std::to_string(std::rand()) + ".bin")).string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The record search over the raw bytes must stay inside them.
  for (size_t at = qorv::fls::find_system_version_record(data, size, 0); at < size;
       at = qorv::fls::find_system_version_record(data, size, at + 1)) {
    qorv::fls::system_version_address(data, at);
  }
  {
    std::ofstream out(image_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    qorv::fls::FlsFile::detect_type(image_path());
    qorv::fls::FlsFile image(image_path(), 0);
    qorv::fls::SystemVersionLabelType labels {};
    image.system_version(&labels);
    qorv::fls::free_system_version_labels(&labels);
  } catch (const std::exception&) {
  }
  std::remove(image_path().c_str());
  return 0;
}
