// Errors of the file classes: a runtime error whose text is the source file's
// base name, a colon, the line number, " - " and the message.
#pragma once

#include <string>

namespace qorv {

// "FileIO" for ".../src/FileIO.cpp".
std::string source_base_name(const char* path);

std::string error_text(const char* source, int line, const std::string& message);

[[noreturn]] void throw_error(const char* source, int line, const std::string& message);

}  // namespace qorv

#define QORV_THROW(message) ::qorv::throw_error(__FILE__, __LINE__, (message))
