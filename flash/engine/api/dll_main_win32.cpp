// Load and unload of Burnkit.dll.
#include "library.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    char path[MAX_PATH + 1] = {0};
    GetModuleFileNameA(instance, path, MAX_PATH);
    library_attach(path);
  } else if (reason == DLL_PROCESS_DETACH) {
    library_detach();
  }
  return TRUE;
}
