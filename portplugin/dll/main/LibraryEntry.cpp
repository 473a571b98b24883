// Process attach and detach of the plug-in: logged, never refused.
#include "PortkeepLog.h"

#include "platform/library_loading.h"

#ifdef _WIN32
#include <windows.h>

namespace {
HMODULE g_module = nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The instance handle passed to DllMain is the DLL's own module handle.
    g_module = instance;
    // Zeroed, so a failed lookup logs an empty path.
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(g_module, path, MAX_PATH);
    portkeep::log("process attach at %s\n", path);
  } else if (reason == DLL_PROCESS_DETACH) {
    portkeep::log("process detach\n");
  }
  // Returning FALSE on attach would make loading the DLL fail.
  return TRUE;
}

#else

namespace {

// Runs when the library is loaded; its own address identifies the module whose path is logged.
__attribute__((constructor)) void process_attach() {
  portkeep::log("process attach at %s\n",
                platform::module_path_of(reinterpret_cast<const void*>(&process_attach)).c_str());
}

__attribute__((destructor)) void process_detach() { portkeep::log("process detach\n"); }

}  // namespace

#endif
