#include "platform/program_files.h"

namespace platform {

// The fixed path the tools are installed under, whatever the system's own
// program folder is called.
std::string program_files_x86_folder() { return "C:\\Program Files (x86)"; }

}  // namespace platform
