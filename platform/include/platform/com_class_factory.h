// A class factory whose instances come from one create function: what an
// in-process server hands out, and what a class registered in the process
// is made through.
#pragma once

#include "platform/com.h"

#include <atomic>

namespace platform {

class ComClassFactory final : public IClassFactory {
 public:
  explicit ComClassFactory(ComCreateFunction create) : create_(create) {}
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

// A new factory of create, as riid.
inline HRESULT com_class_factory(ComCreateFunction create, REFIID riid, void** object) {
  auto* factory = new ComClassFactory(create);
  const HRESULT hr = factory->QueryInterface(riid, object);
  factory->Release();
  return hr;
}

}  // namespace platform
