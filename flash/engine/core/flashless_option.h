// The host's flashless NVM option: the folder of the target's NVM files and
// the flags for their injection into the boot file. The multi-file handler
// answers the NVM count by it and the boot sequence injects by it.
#pragma once

#include <cstdint>

// A null folder clears the option; a longer folder than the access layer
// takes is cut at its size.
void flashless_option_set(const char* nvm_folder, uint32_t flags);
bool flashless_option_active();
const char* flashless_option_folder();  // empty when cleared
uint32_t flashless_option_flags();
