// Loading a library at run time and finding its functions by name, with the
// error codes a caller reports, and the file of the module that holds a given
// address. Windows: LoadLibrary and GetProcAddress. Posix: dlopen and dlsym,
// with the Windows error codes for a missing file or function so callers
// print the same.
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

// The file name a library of this base name has: the base name and
// kSharedLibrarySuffix ("Name.dll", "Name.so").
std::string shared_library_file_name(const std::string& base_name);

// The full path of the executable or library whose code holds address;
// empty when unknown.
std::string module_path_of(const void* address);

// A library loaded by path for as long as the object lives.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary() { close(); }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool open(const std::string& path);
  bool is_open() const { return handle_ != nullptr; }
  // Null when the library has no such symbol.
  void* symbol(const char* name) const;
  void close();

 private:
  LibraryHandle handle_ = nullptr;
};

}  // namespace platform
