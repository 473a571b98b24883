/*
 * Loads shared libraries, finds functions in them and tells which module holds an address. Loads
 * and lookups set the error to zero or to one fixed code. A library named without a folder is
 * taken from beside the running program if it exists there, otherwise the loader searches for it.
 */
#include "platform/library_loading.h"

#include "platform/process.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace platform {

const char* const kSharedLibrarySuffix = ".so";

LibraryHandle load_library(const std::string& path, unsigned long& error) {
  // RTLD_NOW makes an unresolved function fail the load here and not at its first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  error = handle != nullptr ? 0 : kLibraryNotFound;
  return handle;
}

LibraryHandle load_library_by_name(const std::string& file_name, unsigned long& error) {
  const std::filesystem::path beside = std::filesystem::path(module_file_name()).parent_path() / file_name;
  std::error_code ignored;
  if (std::filesystem::exists(beside, ignored)) return load_library(beside.string(), error);
  return load_library(file_name, error);
}

void* library_function(LibraryHandle library, const char* name, unsigned long& error) {
  void* function = library != nullptr ? dlsym(library, name) : nullptr;
  error = function != nullptr ? 0 : kFunctionNotFound;
  return function;
}

void free_library(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

std::string module_path_of(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  char resolved[PATH_MAX];
  return realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
}

}  // namespace platform
