/*
 * Loads a shared library with dlopen, looks up its symbols and finds the file that holds a loaded
 * address. Opening closes the former library first, so pointers taken from it must not be used
 * afterwards.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace platform {

bool SharedLibrary::open(const std::string& path) {
  close();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name) const { return handle_ == nullptr ? nullptr : dlsym(handle_, name); }

void SharedLibrary::close() {
  if (handle_ != nullptr) dlclose(handle_);
  // Cleared so that a second close does nothing.
  handle_ = nullptr;
}

std::string shared_library_file_name(const std::string& base_name) { return "lib" + base_name + ".so"; }

std::string module_path_of(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  char resolved[PATH_MAX];
  return realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
}

}  // namespace platform
