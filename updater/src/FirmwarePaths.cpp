#include "FirmwarePaths.h"

#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/process.h"

namespace {

std::filesystem::path SystemDatabaseRoot() {
  std::string common;
  if (platform::common_app_data_folder(common)) {
    return std::filesystem::path(common) / "Corvane" / "MBIM Workbench" / "FirmwareDatabase";
  }
  return std::filesystem::path(platform::module_file_name()).parent_path();
}

std::filesystem::path SystemUnpackRoot() { return std::filesystem::path(platform::temp_path()) / "zoltaryziptmp"; }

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
