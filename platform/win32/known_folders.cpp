/*
 * Looks up the application data folder shared by all users, as 8-bit text or as a wide path. The
 * caller's folder is changed only on success.
 */
#include "platform/known_folders.h"

#include <windows.h>
#include <shlobj.h>

namespace platform {

bool common_app_data_folder(std::string& folder) {
  char buffer[MAX_PATH];
  // The call is given no buffer size and expects room for MAX_PATH characters.
  if (SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) return false;
  folder = buffer;
  return true;
}

bool common_app_data_path(std::filesystem::path& folder) {
  wchar_t buffer[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) return false;
  folder = buffer;
  return true;
}

}  // namespace platform
