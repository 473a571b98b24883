#include "FirmwarePaths.h"

#include <system_error>

#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/process.h"

namespace {

// Paths stay in the system's own form from the call that gives them to the
// file calls that take them: an 8-bit form would go through the ANSI code
// page one way and UTF-8 the other.
std::filesystem::path SystemDatabaseRoot() {
  std::filesystem::path common;
  if (platform::common_app_data_path(common)) return common / "Corvane" / "MBIM Workbench" / "FirmwareDatabase";
  return platform::module_file_path().parent_path();
}

std::filesystem::path SystemUnpackRoot() { return platform::temp_folder_path() / "zoltaryziptmp"; }

}  // namespace

CFirmwarePaths::CFirmwarePaths(const std::filesystem::path& database_root, const std::filesystem::path& unpack_root)
    : root_(database_root), unpack_root_(unpack_root) {
  std::error_code ignored;
  std::filesystem::create_directories(unpack_root_, ignored);
}

const CFirmwarePaths& CFirmwarePaths::Instance() {
  static const CFirmwarePaths* const paths = new CFirmwarePaths(SystemDatabaseRoot(), SystemUnpackRoot());
  return *paths;
}
