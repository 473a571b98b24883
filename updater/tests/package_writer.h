// Firmware packages for the installer tests, written with minizip's writer.
#pragma once

#include <minizip/zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace k270test {

using PackageFiles = std::vector<std::pair<std::string, std::string>>;  // name, content

// Builds a new zip at the given path and deflates each name and content pair into it in list
// order. It returns true only if creating, writing and closing all succeed.
inline bool WritePackage(const std::filesystem::path& path, const PackageFiles& files) {
  zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  bool written = true;
  for (const auto& [name, content] : files) {
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2024;
    info.tmz_date.tm_mday = 1;
    info.external_fa = 0x20;
    // After one failure the && chain skips every later minizip call, but the loop still finishes
    // normally and reaches zipClose.
    written = written &&
              zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0) ==
                  ZIP_OK &&
              zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())) == ZIP_OK &&
              zipCloseFileInZip(zip) == ZIP_OK;
  }
  // zipClose stands first so that the handle is closed even when written is false.
  return zipClose(zip, nullptr) == ZIP_OK && written;
}

}  // namespace k270test
