#include "FirmwareFolders.h"

#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/os_info.h"

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
  return folder + platform::kPathSeparator + name;
}

bool FindFirmwareFolders(FirmwareFolders& out) {
  std::string data;
  const std::string windows = platform::windows_folder();
  if (!platform::common_app_data_folder(data) || data.empty() || windows.empty()) return false;
  out = FirmwareFolders{};
  std::string folder = data;
  for (const char* name : {"Corvane", "MBIM Workbench", "FirmwareDatabase", "PreInstalled"}) {
    folder = JoinPath(folder, name);
    out.database_chain.push_back(folder);
  }
  out.preinstalled = folder;
  folder = windows;
  for (const char* name : {"Firmware", "Corvane"}) {
    folder = JoinPath(folder, name);
    out.staging_chain.push_back(folder);
  }
  out.staging = folder;
  return true;
}

std::string InstalledPackageInfoPath(const FirmwareFolders& folders) {
  return JoinPath(folders.preinstalled, "package_info.xml");
}
