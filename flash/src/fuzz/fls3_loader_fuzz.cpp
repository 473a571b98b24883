// Loads arbitrary bytes as an FLS3 archive and as a meta.json description:
// every input must load or fail with an exception, never crash.
#include "Fls3MetaParser.h"
#include "Fls3Parser.h"
#include "FlsMetaFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string& archive_path() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("fls3-fuzz-" + std::to_string(std::rand()) + ".fls3")).string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    qorv::fls::FlsMetaFile model;
    qorv::fls::Fls3MetaParser reader(model, bytes, 0);
  } catch (const std::exception&) {
  }
  {
    std::ofstream out(archive_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    qorv::fls::FlsMetaFile model;
    qorv::fls::Fls3Parser::load_file(model, archive_path(), 0);
    // What loaded must also read its attached members.
    for (qorv::GenericFile* file : model.all_files()) {
      std::vector<uint8_t> content;
      file->read_range(content, 0, 0);
    }
  } catch (const std::exception&) {
  }
  std::remove(archive_path().c_str());
  return 0;
}
