// Managers that refuse where the simulated module's stand-in never does: a
// device services manager without connection points, a connection point
// that is missing, refuses the advise or refuses to let go, a device service
// that refuses the session open or the command. The interface manager offers
// a point for every event kind the port lets go of.
#pragma once

#include "tools/mbn/MbnApi.h"
#include "tools/mbn/MbnEvents.h"

#include <atomic>
#include <string>
#include <vector>

namespace oem_test {

// Which refusals the fakes act out. The defaults refuse nothing, so a test sets only the fault it
// is about.
struct SourceFaults {
  // Read when the services manager is constructed, so it must be set before that; the other faults
  // are read at the time of the call.
  bool services_without_container = false;
  bool no_point = false;
  // Takes effect only as a failure code; a success code other than S_OK still ends in S_OK.
  HRESULT advise_result = S_OK;
  HRESULT unadvise_result = S_OK;
  bool session_open_refused = false;  // a request id of 0
  HRESULT set_command_result = S_OK;
};

// What the fake device service was asked, in order.
inline std::vector<std::string>& service_calls() {
  // One list for the whole process. It keeps growing across tests until someone clears it.
  static std::vector<std::string> calls;
  return calls;
}

// Shared by all fakes and kept for the life of the process, so a test that sets a fault has to put
// it back.
inline SourceFaults& source_faults() {
  static SourceFaults faults;
  return faults;
}

// Reference counting for the fakes. An object starts with one reference, owned by whoever created
// it, and deletes itself when the last one goes, so it must be made with new.
template <typename Interface>
class FakeObject : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because the object, and count_ with it, may be gone by the
    // return.
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  // Virtual so that delete this in the base destroys the derived fake completely.
  virtual ~FakeObject() = default;

 private:
  std::atomic<ULONG> count_{1};
};

// A connection point for a single event kind. It keeps no sink and never raises an event; it only
// answers the advise and the unadvise.
class FakePoint final : public FakeObject<IConnectionPoint> {
 public:
  explicit FakePoint(const GUID& iid) : iid_(iid) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    *iid = iid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  // The sink must answer for the point's own kind.
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    void* part = nullptr;
    if (sink == nullptr || FAILED(sink->QueryInterface(iid_, &part)) || part == nullptr) return E_NOINTERFACE;
    // Checked after the sink's interface, so a sink of the wrong kind gets E_NOINTERFACE even
    // while an advise fault is set.
    if (FAILED(source_faults().advise_result)) return source_faults().advise_result;
    *cookie = 7;
    return S_OK;
  }
  // The cookie is not looked at; the configured result is returned for any value.
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return source_faults().unadvise_result; }
#ifdef _WIN32
  // The parameter type differs by platform, and the signature has to match the interface for
  // override to compile.
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
#else
  HRESULT STDMETHODCALLTYPE EnumConnections(void**) override { return E_NOTIMPL; }
#endif

 private:
  const GUID iid_;
};

// A manager that is also the container of its event points.
template <typename Manager>
class FakeSource : public FakeObject<Manager>, public IConnectionPointContainer {
 public:
  // container decides whether the manager admits to having connection points, and is fixed for the
  // object's life.
  FakeSource(const GUID& iid, bool container) : iid_(iid), container_(container) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    *object = nullptr;
    // IUnknown is answered through the Manager base, so asking for it gives the same pointer each
    // time, as COM identity requires. The casts matter: the two bases sit at different addresses
    // in the object.
    if (platform::same_guid(riid, iid_) || platform::same_guid(riid, IID_IUnknown)) {
      *object = static_cast<Manager*>(this);
    } else if (container_ && platform::same_guid(riid, IID_IConnectionPointContainer)) {
      *object = static_cast<IConnectionPointContainer*>(this);
    } else {
      return E_NOINTERFACE;
    }
    // Both interfaces share this one count, so a reference taken through either keeps the whole
    // object alive.
    FakeObject<Manager>::AddRef();
    return S_OK;
  }
  // Overrides the method in both bases at once. Without it the container's AddRef would stay pure
  // virtual and the class could not be created.
  ULONG STDMETHODCALLTYPE AddRef() override { return FakeObject<Manager>::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return FakeObject<Manager>::Release(); }
#ifdef _WIN32
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
#else
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(void**) override { return E_NOTIMPL; }
#endif
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
    *point = nullptr;
    // The caller gets a failure code and a null point, as if this event kind were not offered.
    if (source_faults().no_point) return static_cast<HRESULT>(0x80040200UL);
    *point = new FakePoint(riid);
    return S_OK;
  }

 private:
  const GUID iid_;
  const bool container_;
};

// Always a container, so an advise on it can fail only through the point faults.
class FakeInterfaceManager final : public FakeSource<IMbnInterfaceManager> {
 public:
  FakeInterfaceManager() : FakeSource(mbn::kIidInterfaceManager, true) {}
  HRESULT STDMETHODCALLTYPE GetInterface(LPCWSTR, IMbnInterface**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInterfaces(SAFEARRAY**) override { return E_NOTIMPL; }
};

// Records the session and command calls and answers each at once with a fixed request id. No
// completion event follows, so code that waits for one will not get it from here.
class FakeService final : public FakeObject<IMbnDeviceService> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE QuerySupportedCommands(ULONG*) override { return E_NOTIMPL; }
  // A refused open still returns S_OK; the refusal shows only in the request id, 0 instead of 11.
  HRESULT STDMETHODCALLTYPE OpenCommandSession(ULONG* requestID) override {
    service_calls().push_back("open command");
    *requestID = source_faults().session_open_refused ? 0 : 11;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CloseCommandSession(ULONG* requestID) override {
    service_calls().push_back("close command");
    *requestID = 12;
    return S_OK;
  }
  // The call is recorded and the request id written even when the configured result is a failure.
  HRESULT STDMETHODCALLTYPE SetCommand(ULONG, SAFEARRAY*, ULONG* requestID) override {
    service_calls().push_back("set command");
    *requestID = 13;
    return source_faults().set_command_result;
  }
  HRESULT STDMETHODCALLTYPE QueryCommand(ULONG, SAFEARRAY*, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDataSession(ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloseDataSession(ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteData(SAFEARRAY*, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DeviceServiceID(BSTR*) override { return E_NOTIMPL; }
  // Reports closed even after an open was accepted, because the fake keeps no session state.
  HRESULT STDMETHODCALLTYPE get_IsCommandSessionOpen(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsDataSessionOpen(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
};

class FakeContext final : public FakeObject<IMbnDeviceServicesContext> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE EnumerateDeviceServices(SAFEARRAY**) override { return E_NOTIMPL; }
  // Each call makes a new service whose only reference passes to the caller. The service id is
  // ignored, and all services record into the same list.
  HRESULT STDMETHODCALLTYPE GetDeviceService(BSTR, IMbnDeviceService** service) override {
    *service = new FakeService();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_MaxCommandSize(ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MaxDataSize(ULONG*) override { return E_NOTIMPL; }
};

// Hands out contexts without checking the interface id, so a test reaches the service faults with
// any id.
class FakeServicesManager final : public FakeSource<IMbnDeviceServicesManager> {
 public:
  FakeServicesManager()
      : FakeSource(mbn::kIidDeviceServicesManager, !source_faults().services_without_container) {}
  HRESULT STDMETHODCALLTYPE GetDeviceServicesContext(BSTR, IMbnDeviceServicesContext** context) override {
    *context = new FakeContext();
    return S_OK;
  }
};

// Creates an object the way a class factory would. The count goes from 1 to 2 with a successful
// query and back to 1 with the release, leaving the caller the only owner; when the query is
// refused, the release deletes the object.
template <typename Object>
HRESULT create_fake(REFIID iid, void** object) {
  auto* made = new Object();
  const HRESULT hr = made->QueryInterface(iid, object);
  made->Release();
  return hr;
}

// Has the same signature as create_fake, so it can stand where a creation function is expected.
inline HRESULT refuse_class(REFIID, void** object) {
  *object = nullptr;
  return static_cast<HRESULT>(0x80040154UL);  // class not registered
}

}  // namespace oem_test
