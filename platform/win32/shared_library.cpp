/*
 * Loads and unloads DLLs, looks up their symbols, and finds the file of the module that contains a
 * given address.
 */
#include "platform/shared_library.h"

#include <windows.h>

namespace platform {

bool SharedLibrary::open(const std::string& path) {
  // Releases the earlier library first, so a failed load leaves the object empty.
  close();
  handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
  return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void SharedLibrary::close() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

std::string shared_library_file_name(const std::string& base_name) { return base_name + ".dll"; }

std::string module_path_of(const void* address) {
  HMODULE module = nullptr;
  // UNCHANGED_REFCOUNT means no reference is taken, so none has to be freed.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module)) {
    return "";
  }
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  // A length of MAX_PATH means a truncated path, which is answered with an empty string.
  return length == 0 || length >= MAX_PATH ? "" : std::string(path, length);
}

}  // namespace platform
