// Posix has no service manager, process list of Windows programs or Windows
// system folder; the posix back-ends keep file-backed stand-ins of them below
// this folder, which tests set. Unused by the Windows back-ends.
#pragma once

#include <string>

namespace platform {

void set_stand_in_root(const std::string& folder);
// $K270_ROOT until set; empty when neither is given.
std::string stand_in_root();

}  // namespace platform
