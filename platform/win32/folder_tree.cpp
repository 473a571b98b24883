/*
 * Deletes a folder and its contents depth first, since Windows removes only empty folders. The
 * walk goes on after a failure, so as much as possible is removed, and the error code shared by
 * the whole recursion decides the final result.
 */
#include "platform/folder_tree.h"

#include <windows.h>

namespace platform {
namespace {

std::error_code last_error() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

// A read-only entry is made writable first, as Windows will not remove it.
bool remove_entry(const std::wstring& path, DWORD attributes, std::error_code& error) {
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link to a folder is removed as a folder entry; its target is left alone.
  if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW found{};
    HANDLE walk = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (walk != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        // In a do-while loop, continue still runs the condition, so the walk moves on to the next
        // entry.
        if (name == L"." || name == L"..") continue;
        remove_entry(path + L"\\" + name, found.dwFileAttributes, error);
      } while (FindNextFileW(walk, &found));
      // The search handle keeps the folder in use, so it is closed before the folder itself is
      // removed.
      FindClose(walk);
    }
  }
  const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  // Only the first failure is kept. A file that cannot be deleted also makes its parent folders
  // fail as not empty, and those later errors would hide the cause.
  if (!removed && !error) error = last_error();
  return removed != 0;
}

}  // namespace

bool remove_folder_tree(const std::filesystem::path& folder, std::error_code& error) {
  error.clear();
  std::wstring path = folder.native();
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    // A folder that does not exist already meets the goal, so it counts as success.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    error = std::error_code(static_cast<int>(code), std::system_category());
    return false;
  }
  remove_entry(path, attributes, error);
  return !error;
}

}  // namespace platform
