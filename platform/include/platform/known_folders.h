// Machine-wide folders. Windows asks the shell; posix maps them below the root
// folder named by the environment variable K270_ROOT, so that tests never
// touch the real system.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// The common application data folder (C:\ProgramData), without a trailing
// separator; false when it cannot be resolved.
bool common_app_data_folder(std::string& folder);
// The same in the system's own form (wide on Windows).
bool common_app_data_path(std::filesystem::path& folder);

}  // namespace platform
