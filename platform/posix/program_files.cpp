#include "platform/program_files.h"

#include "platform/stand_in_root.h"

namespace platform {

std::string program_files_x86_folder() { return stand_in_root() + "/Program Files (x86)"; }

}  // namespace platform
