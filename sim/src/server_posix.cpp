// The in-process server of the Mobile Broadband stand-in as a shared object,
// for programs that load their COM classes through the posix COM stand-in
// (the native twins of the Windows libraries).
#include "ServerModule.h"
#include "platform/registry.h"
#include "tools/mbn/MbnApi.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace {

bool register_class(const GUID& clsid, const std::string& path) {
  const std::string key = "Software\\Classes\\CLSID\\" + platform::guid_text(clsid) + "\\InprocServer32";
  platform::RegistryKey handle;
  return platform::registry_create(platform::RegistryRoot::local_machine, key, handle) == platform::kRegistryOk &&
         platform::registry_set_string(handle, "", path) == platform::kRegistryOk &&
         platform::registry_set_string(handle, "ThreadingModel", "Both") == platform::kRegistryOk;
}

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return sim::server_class_object(clsid, riid, object);
}

// Registers both classes to this file in the registry stand-in.
extern "C" HRESULT DllRegisterServer() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &self) == 0 || self.dli_fname == nullptr) return E_FAIL;
  std::error_code error;
  const std::string path = std::filesystem::absolute(self.dli_fname, error).string();
  if (error) return E_FAIL;
  const bool ok = register_class(mbn::kClsidInterfaceManager, path) &&
                  register_class(mbn::kClsidDeviceServicesManager, path);
  return ok ? S_OK : E_FAIL;
}
