// The in-process COM server that stands in for the Mobile Broadband API under
// Wine: the two manager classes, answering from one simulated module.
#include "MbnServer.h"
#include "ServerModule.h"

#include <windows.h>

#include <string>

namespace {

HMODULE g_self = nullptr;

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
  return sim::server_class_object(clsid, riid, object);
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
