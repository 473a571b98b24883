// Removing a folder with everything in it, where a link inside (a symbolic
// link, junction or other reparse point) is removed as a link and never
// followed. Windows: FindFirstFileW walk with the reparse attribute checked.
// Posix: the standard library's removal, which does not follow links.
#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// False with the first error when something could not be removed; a folder
// that is not there is removed already.
bool remove_folder_tree(const std::filesystem::path& folder, std::error_code& error);

}  // namespace platform
