// Package descriptions come from downloaded packages and from the database
// folder: any bytes must parse or be refused, and whatever parses must come
// back the same through the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "PackageInfo.h"
#include "VersionCompare.h"

namespace {

std::filesystem::path ScratchFile() {
  static const std::filesystem::path path = [] {
    std::random_device random;
    return std::filesystem::temp_directory_path() / ("k270-package-info-fuzz-" + std::to_string(random()) + ".xml");
  }();
  return path;
}

bool Same(const PackageInfo& a, const PackageInfo& b) {
  if (a.package_ver != b.package_ver || a.package_type != b.package_type || a.carriers.size() != b.carriers.size()) {
    return false;
  }
  for (size_t i = 0; i < a.carriers.size(); ++i) {
    const CarrierInfo& x = a.carriers[i];
    const CarrierInfo& y = b.carriers[i];
    if (x.id != y.id || x.ver != y.ver || x.fw_image_file != y.fw_image_file || x.fw_image_ver != y.fw_image_ver ||
        x.cust_pack_file != y.cust_pack_file || x.cust_pack_ver != y.cust_pack_ver) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  PackageInfo info;
  if (!ParsePackageInfo(text, info)) return 0;
  // The version rules take any text.
  for (const CarrierInfo& carrier : info.carriers) {
    VersionNotOlder(3, carrier.ver, info.package_ver);
    VersionNotOlder(4, carrier.fw_image_ver, carrier.cust_pack_ver);
  }
  const std::filesystem::path path = ScratchFile();
  const bool written = WritePackageInfo(path, info);
  if (written != PackageInfoIsWritable(info)) std::abort();
  if (!written) return 0;
  PackageInfo again;
  const bool read = ReadPackageInfo(path, again);
  std::filesystem::remove(path);
  if (!read || !Same(again, info)) std::abort();
  return 0;
}
