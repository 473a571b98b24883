// The Windows build takes COM from the system; registering a class made in
// this process is a class object for the calling thread's apartment.
#include "platform/com.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace platform {
namespace {

class Factory final : public IClassFactory {
 public:
  explicit Factory(ComCreateFunction create) : create_(create) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (same_guid(riid, IID_IUnknown) || same_guid(riid, IID_IClassFactory)) {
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
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return create_(riid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  ComCreateFunction create_;
  std::atomic<ULONG> count_{1};
};

struct Registration {
  CLSID clsid;
  DWORD cookie;
};
std::mutex g_lock;
std::vector<Registration> g_registrations;

}  // namespace

void com_register_class(REFCLSID clsid, ComCreateFunction create) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (auto it = g_registrations.begin(); it != g_registrations.end(); ++it) {
    if (same_guid(it->clsid, clsid)) {
      CoRevokeClassObject(it->cookie);
      g_registrations.erase(it);
      break;
    }
  }
  if (create == nullptr) return;
  auto* factory = new Factory(create);
  DWORD cookie = 0;
  if (SUCCEEDED(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie))) {
    g_registrations.push_back(Registration{clsid, cookie});
  }
  factory->Release();
}

}  // namespace platform
