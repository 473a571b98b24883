// The in-process COM server that stands in for the Mobile Broadband API under
// Wine: the two manager classes, answering from one simulated module.
#include "MbnServer.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

HMODULE g_self = nullptr;

sim::AtModule& module() {
  static sim::AtModule* instance = [] {
    auto* created = new sim::AtModule();  // lives as long as the process
    sim::install_families(*created);
    // A test drives this module through files: it cannot reach into the process.
    if (const char* transcript = std::getenv("K270_SIM_AT_TRANSCRIPT")) created->set_transcript_file(transcript);
    if (const char* script = std::getenv("K270_SIM_AT_SCRIPT")) {
      std::string error;
      if (!sim::load_script(*created, script, error)) OutputDebugStringA(error.c_str());
    }
    sim::set_server_module(created);
    return created;
  }();
  return *instance;
}

class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(HRESULT (*create)(REFIID, void**)) : create_(create) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&count_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&count_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    module();
    return create_(riid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  HRESULT (*create_)(REFIID, void**);
  LONG count_ = 1;
};

bool register_class_in(HKEY root, const GUID& clsid, const std::wstring& dll_path) {
  wchar_t text[64];
  StringFromGUID2(clsid, text, 64);
  const std::wstring key = std::wstring(L"Software\\Classes\\CLSID\\") + text + L"\\InprocServer32";
  HKEY handle = nullptr;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const std::wstring model = L"Both";
  bool ok = RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dll_path.c_str()),
                           static_cast<DWORD>((dll_path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  ok = ok && RegSetValueExW(handle, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model.c_str()),
                            static_cast<DWORD>((model.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  RegCloseKey(handle);
  return ok;
}

// Machine-wide where allowed (a test prefix), else for the current user.
bool register_class(const GUID& clsid, const std::wstring& dll_path) {
  return register_class_in(HKEY_LOCAL_MACHINE, clsid, dll_path) ||
         register_class_in(HKEY_CURRENT_USER, clsid, dll_path);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  HRESULT (*create)(REFIID, void**) = nullptr;
  if (platform::same_guid(clsid, mbn::kClsidInterfaceManager)) create = sim::create_interface_manager;
  if (platform::same_guid(clsid, mbn::kClsidDeviceServicesManager)) create = sim::create_device_services_manager;
  if (create == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new ClassFactory(create);
  const HRESULT hr = factory->QueryInterface(riid, object);
  factory->Release();
  return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

// Registers both classes to this DLL.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(g_self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return E_FAIL;
  const bool ok = register_class(mbn::kClsidInterfaceManager, path) &&
                  register_class(mbn::kClsidDeviceServicesManager, path);
  return ok ? S_OK : E_FAIL;
}
