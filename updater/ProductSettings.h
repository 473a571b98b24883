// The product's built-in settings (build configuration, the same in every
// copy of the program).
#pragma once

#include <string>

std::string DefaultAccessCode();
std::string PlainHardwareTag();
std::string SecureHardwareTag();
