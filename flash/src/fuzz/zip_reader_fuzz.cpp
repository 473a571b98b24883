// Loads the input as a ZIP archive (at offset 0, or at the offset the first
// byte gives when the input starts with 'O') and extracts every entry: each
// step either works or throws, and what extracts has the size and CRC-32 the
// directory gives.
#include "ZIP.h"
#include "ZipCrc32.h"

#include <algorithm>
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

const std::string& output_path() {
  static const ScratchFile file;
  return file.path();
}

// Far above what a seed holds, low enough that a run never nears the
// fuzzer's own memory limit.
constexpr uint64_t kMemoryLimit = 256u << 20;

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
    zip.set_memory_limit(kMemoryLimit);
    zip.load(scratch_path(), offset, 0);
    // Written to a file, the first entry of each name has its size (its
    // CRC-32 is checked on the way) or throws and leaves no file.
    for (const qorv::ZipEntry& listed : zip.entries()) {
      const qorv::ZipEntry& first = *std::find_if(zip.entries().begin(), zip.entries().end(),
                                                  [&](const qorv::ZipEntry& e) { return e.name == listed.name; });
      try {
        if (!zip.extract_to_file(listed.name, output_path())) std::abort();
        if (std::filesystem::file_size(output_path()) != first.uncompressed_size) std::abort();
      } catch (const std::runtime_error&) {
        if (std::filesystem::exists(output_path())) std::abort();
      }
      std::error_code ignored;
      std::filesystem::remove(output_path(), ignored);
    }
    for (const qorv::ZipEntry& listed : zip.entries()) {
      try {
        const qorv::ZipEntry* entry = zip.get_file(listed.name);
        if (entry == nullptr || !entry->extracted) std::abort();
        if (entry->data.size() != entry->uncompressed_size) std::abort();
        if (qorv::zip_crc32(entry->data.data(), entry->data.size()) != entry->crc32) std::abort();
      } catch (const std::runtime_error&) {
      }
    }
    if (zip.memory_held() > kMemoryLimit) std::abort();
  } catch (const std::runtime_error&) {
  }
  std::cout.rdbuf(saved);
  std::cout.clear();
  return 0;
}
