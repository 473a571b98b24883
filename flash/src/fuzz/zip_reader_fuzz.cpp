// Loads the input as a ZIP archive (at offset 0, or at the offset the first
// byte gives when the input starts with 'O') and extracts every entry: each
// step either works or throws, and what extracts has the size and CRC-32 the
// directory gives.
#include "ZIP.h"
#include "ZipCrc32.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

// The reader takes a path: each input goes through one scratch file.
class ScratchFile {
 public:
  ScratchFile() {
    std::random_device random;
    path_ = (std::filesystem::temp_directory_path() / ("k270-zip-fuzz-" + std::to_string(random()) + ".zip")).string();
  }
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& scratch_path() {
  static const ScratchFile file;
  return file.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t offset = 0;
  if (size >= 2 && data[0] == 'O') offset = data[1];
  {
    std::ofstream out(scratch_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::streambuf* saved = std::cout.rdbuf(nullptr);
  try {
    qorv::ZIP zip;
    zip.load(scratch_path(), offset, 0);
    for (const qorv::ZipEntry& listed : zip.entries()) {
      try {
        const qorv::ZipEntry* entry = zip.get_file(listed.name);
        if (entry == nullptr || !entry->extracted) std::abort();
        if (entry->data.size() != entry->uncompressed_size) std::abort();
        if (qorv::zip_crc32(entry->data.data(), entry->data.size()) != entry->crc32) std::abort();
      } catch (const std::runtime_error&) {
      }
    }
  } catch (const std::runtime_error&) {
  }
  std::cout.rdbuf(saved);
  std::cout.clear();
  return 0;
}
