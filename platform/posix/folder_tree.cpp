#include "platform/folder_tree.h"

namespace platform {

bool remove_folder_tree(const std::filesystem::path& folder, std::error_code& error) {
  error.clear();
  // "folder/" would name what a link there points to.
  const std::filesystem::path entry = folder.has_filename() ? folder : folder.parent_path();
  std::filesystem::remove_all(entry, error);
  return !error;
}

}  // namespace platform
