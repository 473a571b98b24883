#include "platform/known_folders.h"

#include <cstdlib>

namespace platform {

bool common_app_data_folder(std::string& folder) {
  const char* root = std::getenv("K270_ROOT");
  if (root == nullptr || *root == '\0') return false;
  folder = std::string(root) + "/ProgramData";
  return true;
}

}  // namespace platform
