#include "platform/known_folders.h"

#include "platform/stand_in_root.h"

namespace platform {

bool common_app_data_folder(std::string& folder) {
  const std::string root = stand_in_root();
  if (root.empty()) return false;
  folder = root + "/ProgramData";
  return true;
}

bool common_app_data_path(std::filesystem::path& folder) {
  std::string text;
  if (!common_app_data_folder(text)) return false;
  folder = text;
  return true;
}

}  // namespace platform
