// The folders the firmware-switch service reads: the firmware database below
// the common application data folder and the staging folder below the
// Windows folder. Built from the system's known folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct FirmwareFolders {
  // ProgramData\Corvane, ...\MBIM Workbench, ...\FirmwareDatabase,
  // ...\PreInstalled: made in this order when missing.
  std::vector<std::filesystem::path> database_chain;
  std::filesystem::path preinstalled;  // the last of the chain
  // Windows\Firmware, Windows\Firmware\Corvane.
  std::vector<std::filesystem::path> staging_chain;
  std::filesystem::path staging;  // the last of the chain
};

// False when a known folder cannot be found. The folders are in the system's
// own form (wide on Windows), as every path of the run.
bool FindFirmwareFolders(FirmwareFolders& out);

// The installed package description.
std::filesystem::path InstalledPackageInfoPath(const FirmwareFolders& folders);

// A path for a log line: UTF-8, whatever the system's form.
std::string PathText(const std::filesystem::path& path);
