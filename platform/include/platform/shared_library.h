// Libraries loaded by path at run time, and the file of the module that holds
// a given address. Windows: LoadLibrary and friends. Posix: dlopen.
#pragma once

#include <string>

namespace platform {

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
  void* handle_ = nullptr;
};

// The file name a library of this base name has on the platform:
// "Name.dll" on Windows, "libName.so" on posix.
std::string shared_library_file_name(const std::string& base_name);

// The full path of the executable or library whose code holds address;
// empty when unknown.
std::string module_path_of(const void* address);

}  // namespace platform
