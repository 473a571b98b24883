// The folders the firmware-switch service reads: the firmware database below
// the common application data folder and the staging folder below the
// Windows folder. Built from the system's known folders.
#pragma once

#include <string>
#include <vector>

struct FirmwareFolders {
  // ProgramData\Corvane, ...\MBIM Workbench, ...\FirmwareDatabase,
  // ...\PreInstalled: made in this order when missing.
  std::vector<std::string> database_chain;
  std::string preinstalled;  // the last of the chain
  // Windows\Firmware, Windows\Firmware\Corvane.
  std::vector<std::string> staging_chain;
  std::string staging;  // the last of the chain
};

// False when a known folder cannot be found.
bool FindFirmwareFolders(FirmwareFolders& out);

// The installed package description.
std::string InstalledPackageInfoPath(const FirmwareFolders& folders);

std::string JoinPath(const std::string& folder, const std::string& name);
