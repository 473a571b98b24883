// The folder of 32-bit programs that installed tools live in.
#pragma once

#include <string>

namespace platform {

// "C:\Program Files (x86)" on Windows, where installers of 32-bit tools put
// them; posix: "<stand-in root>/Program Files (x86)". No trailing separator.
std::string program_files_x86_folder();

}  // namespace platform
