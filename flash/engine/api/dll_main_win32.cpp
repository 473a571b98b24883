// Load and unload of Burnkit.dll.
#include "library.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    char path[MAX_PATH + 1] = {0};
    GetModuleFileNameA(instance, path, MAX_PATH);
    library_attach(path);
  } else if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
    // The process ends: the worker is gone already, waiting for it would only
    // report it as stuck to a host that is ending too.
    library_detach_at_process_end();
  } else if (reason == DLL_PROCESS_DETACH) {
    library_detach();
  }
  return TRUE;
}
