// Load and unload of Oem.dll: the host needs no initialisation call.
#include "OemLibrary.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) oem::LoadLibraryState();
  if (reason == DLL_PROCESS_DETACH) oem::UnloadLibraryState();
  return TRUE;
}
