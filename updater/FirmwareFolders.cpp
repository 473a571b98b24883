/*
 * Derives the database and staging folders from two system folders by appending one name at a
 * time; it only builds paths and creates nothing on disk.
 */
#include "FirmwareFolders.h"

#include "platform/known_folders.h"
#include "platform/os_info.h"

std::string PathText(const std::filesystem::path& path) { return path.u8string(); }

bool FindFirmwareFolders(FirmwareFolders& out) {
  std::filesystem::path data;
  const std::filesystem::path windows = platform::windows_folder_path();
  if (!platform::common_app_data_path(data) || data.empty() || windows.empty()) return false;
  // Cleared because the chains are appended to: a reused struct would otherwise hold every folder
  // twice. On a false return out is left untouched.
  out = FirmwareFolders{};
  std::filesystem::path folder = data;
  for (const char* name : {"Corvane", "MBIM Workbench", "FirmwareDatabase", "PreInstalled"}) {
    folder /= name;
    out.database_chain.push_back(folder);
  }
  out.preinstalled = folder;
  folder = windows;
  for (const char* name : {"Firmware", "Corvane"}) {
    folder /= name;
    out.staging_chain.push_back(folder);
  }
  out.staging = folder;
  return true;
}

std::filesystem::path InstalledPackageInfoPath(const FirmwareFolders& folders) {
  return folders.preinstalled / "package_info.xml";
}
