/*
 * Loads DLLs, finds their functions and names the module that holds an address. The loading and
 * lookup calls report their outcome twice, as a pointer and as an error code that is 0 on success.
 */
#include "platform/library_loading.h"

#include <windows.h>

namespace platform {

const char* const kSharedLibrarySuffix = ".dll";

LibraryHandle load_library(const std::string& path, unsigned long& error) {
  HMODULE module = LoadLibraryA(path.c_str());
  // The last error means something only after a failure, so success writes 0 and not a stale code.
  error = module != nullptr ? 0 : GetLastError();
  return module;
}

LibraryHandle load_library_by_name(const std::string& file_name, unsigned long& error) {
  return load_library(file_name, error);
}

void* library_function(LibraryHandle library, const char* name, unsigned long& error) {
  FARPROC function = GetProcAddress(static_cast<HMODULE>(library), name);
  error = function != nullptr ? 0 : GetLastError();
  return reinterpret_cast<void*>(function);
}

void free_library(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

std::string module_path_of(const void* address) {
  HMODULE module = nullptr;
  // With these flags the argument is an address inside the module and not a name, and the
  // reference count stays as it was, so the handle must not be freed.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module)) {
    return "";
  }
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  // A path that was cut reports the full buffer size, so a length of MAX_PATH is refused.
  return length == 0 || length >= MAX_PATH ? "" : std::string(path, length);
}

}  // namespace platform
