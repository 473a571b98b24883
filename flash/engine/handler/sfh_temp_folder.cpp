/*
 * Builds the folder's path from the library settings, read anew at each call; it does not create
 * the folder.
 */
#include "sfh_temp_folder.h"

#include "params.h"

#include "platform/files.h"

#include <filesystem>

std::string sfh_temp_folder() {
  const DllSettings& settings = dll_settings();
  std::filesystem::path base;
  if (settings.temp_base_folder[0] != '\0') {
    base = settings.temp_base_folder;
  } else {
    const std::string system = platform::temp_path();
    base = system.empty() ? std::string(".") : system;
  }
  // An absolute subfolder replaces the base, as operator/= defines.
  if (settings.temp_subfolder[0] != '\0') base /= settings.temp_subfolder;
  return base.string();
}
