#include "ServerModule.h"

#include "MbnServer.h"
#include "platform/debug_output.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace sim {

namespace {

class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(HRESULT (*create)(REFIID, void**)) : create_(create) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (platform::same_guid(riid, IID_IUnknown) || platform::same_guid(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    server_module();
    return create_(riid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  HRESULT (*create_)(REFIID, void**);
  std::atomic<ULONG> count_{1};
};

}  // namespace

AtModule& server_module() {
  static AtModule* instance = [] {
    auto* created = new AtModule();  // lives as long as the process
    install_families(*created);
    if (const char* transcript = std::getenv("K270_SIM_AT_TRANSCRIPT")) created->set_transcript_file(transcript);
    if (const char* script = std::getenv("K270_SIM_AT_SCRIPT")) {
      std::string error;
      if (!load_script(*created, script, error)) platform::debug_output(error.c_str());
    }
    set_server_module(created);
    return created;
  }();
  return *instance;
}

HRESULT server_class_object(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  HRESULT (*create)(REFIID, void**) = nullptr;
  if (platform::same_guid(clsid, mbn::kClsidInterfaceManager)) create = create_interface_manager;
  if (platform::same_guid(clsid, mbn::kClsidDeviceServicesManager)) create = create_device_services_manager;
  if (create == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new ClassFactory(create);
  const HRESULT hr = factory->QueryInterface(riid, object);
  factory->Release();
  return hr;
}

}  // namespace sim
