// Packages are outside input: any bytes given as a ZIP file must be refused
// or unpacked with every file inside the target folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "ZipEntryName.h"
#include "ZipUnpack.h"

namespace {

const std::filesystem::path& Root() {
  static const std::filesystem::path root = [] {
    std::random_device random;
    return std::filesystem::temp_directory_path() / ("k270-zip-fuzz-" + std::to_string(random()));
  }();
  return root;
}

void MakeWritable(const std::filesystem::path& root) {
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path root = Root();
  const std::filesystem::path target = root / "target";
  std::filesystem::create_directories(root);
  const std::filesystem::path archive = root / "input.zip";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  if (ZipHandle* zip = OpenZipFile(archive)) {
    ZipEntryInfo count;
    GetZipEntry(zip, -1, count);
    // Bound the work per input; counts come from the file.
    for (int i = 0; i < count.index && i < 64; ++i) {
      ZipEntryInfo info;
      if (GetZipEntry(zip, i, info) != kZipOk) continue;
      UnzipEntry(zip, i, target / PathFromWide(info.name));
    }
    CloseZipFile(zip);
  }
  // Nothing but the input and the target folder may exist below the root.
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.path() != archive && entry.path() != target) std::abort();
  }
  MakeWritable(root);
  std::filesystem::remove_all(root);
  return 0;
}
