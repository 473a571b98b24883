// Loading a library at run time and finding its functions by name, with the
// error codes a caller reports. Windows:
// LoadLibrary and GetProcAddress. Posix: dlopen and dlsym, with the Windows
// error codes for a missing file or function so callers print the same.
#pragma once

#include <string>

namespace platform {

// The file name ending of a loadable library: ".dll" on Windows, ".so" on posix.
extern const char* const kSharedLibrarySuffix;

constexpr unsigned long kLibraryNotFound = 126;   // ERROR_MOD_NOT_FOUND
constexpr unsigned long kFunctionNotFound = 127;  // ERROR_PROC_NOT_FOUND

// Opaque handle; null when loading failed.
using LibraryHandle = void*;

// Loads a library by its full path; null on failure with the error code in
// error.
LibraryHandle load_library(const std::string& path, unsigned long& error);
// Loads a library by a plain file name the way Windows looks for it: the
// running program's folder first, then the system's search path.
LibraryHandle load_library_by_name(const std::string& file_name, unsigned long& error);
// The function's address; null with the error code in error when missing.
void* library_function(LibraryHandle library, const char* name, unsigned long& error);
void free_library(LibraryHandle library);

}  // namespace platform
