#include "FolderMoves.h"

std::error_code CFolderMoves::Move(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  // A posix rename would replace an empty destination folder; Windows refuses
  // any existing one. Both builds refuse.
  if (std::filesystem::exists(std::filesystem::symlink_status(to, error))) {
    return std::make_error_code(std::errc::file_exists);
  }
  std::filesystem::rename(from, to, error);
  return error;
}

void CFolderMoves::RemoveTree(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (!error) return;
  // Unpacked files may be read-only, which Windows will not delete: make
  // them writable and try once more. Links are not followed.
  std::filesystem::recursive_directory_iterator walk(folder, error);
  for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
    std::error_code ignored;
    if (!walk->is_symlink(ignored)) {
      std::filesystem::permissions(walk->path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(folder, error);
}
