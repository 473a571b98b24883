// Burnkit loaded by name as a host loads it: LoadLibrary and GetProcAddress
// under Windows (the test program sits beside Burnkit.dll), dlopen and dlsym
// natively (the build names the shared object).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace k270test {

#ifdef _WIN32
using LibraryHandle = HMODULE;
inline LibraryHandle load_burnkit() { return LoadLibraryA("Burnkit.dll"); }
inline void* bind_export(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(library, name));
}
inline void unload_burnkit(LibraryHandle library) { FreeLibrary(library); }
#else
using LibraryHandle = void*;
inline LibraryHandle load_burnkit() { return dlopen(BURNKIT_LIBRARY, RTLD_NOW | RTLD_LOCAL); }
inline void* bind_export(LibraryHandle library, const char* name) { return dlsym(library, name); }
inline void unload_burnkit(LibraryHandle library) { dlclose(library); }
#endif

// An export bound by name to its function type; null when missing.
template <typename Function>
Function bound(LibraryHandle library, const char* name) {
  return reinterpret_cast<Function>(bind_export(library, name));
}

}  // namespace k270test
