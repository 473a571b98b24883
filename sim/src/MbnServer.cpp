/*
 * Serves the Mobile Broadband COM interfaces in process, backed by an AtModule instead of
 * hardware. The two create functions hand out managers; from the device services manager a client
 * gets a context and then a device service, and it advises its event sink through a connection
 * point. Requests on the service return an id at once, and their completions reach the sinks later
 * on the module's delivery thread. The sinks sit in one process-wide list, so each completion goes
 * to every sink advised at that moment. The module's fault setting decides which step misbehaves.
 */
#include "MbnServer.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {
namespace {

// Not owned. Each server object copies the pointer when it is created, so changing it affects only
// managers created later, and the module must outlive the objects already handed out.
std::atomic<AtModule*> g_module{nullptr};
std::atomic<long> g_live_objects{0};

const wchar_t* const kInterfaceId = L"{7A1F7C2E-3B0B-4E1B-9D2C-5A6B7C8D9E01}";

// Reference counting and QueryInterface for one interface plus IUnknown.
template <typename Interface>
class ComObject : public Interface {
 public:
  // An object starts with a count of one, which belongs to whoever called new. A null iid leaves
  // QueryInterface answering for IUnknown alone.
  ComObject(const GUID* iid) : iid_(iid) { ++g_live_objects; }
  virtual ~ComObject() { --g_live_objects; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (platform::same_guid(riid, IID_IUnknown) || (iid_ != nullptr && platform::same_guid(riid, *iid_))) {
      this->AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because the object, and count_ with it, is gone after the
    // delete.
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  const GUID* iid_;
  std::atomic<ULONG> count_{1};
};

bool same_text_nocase(const wchar_t* a, const wchar_t* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
  }
  // The loop stops at the shorter text, so this is true only when both ended together: "ab"
  // against "abc" compares 0 with 'c' and fails. A null on either side does not match, not even
  // another null.
  return *a == *b;
}

// The caller owns the array and must destroy it. An empty string gives an array of zero elements,
// which differs from the null returned when creation fails.
SAFEARRAY* byte_array(const std::string& bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  if (array != nullptr && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
    SafeArrayUnaccessData(array);
  }
  return array;
}

std::string array_bytes(SAFEARRAY* array) {
  LONG lower = 0;
  LONG upper = -1;
  void* data = nullptr;
  if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper)) || upper < lower ||
      FAILED(SafeArrayAccessData(array, &data))) {
    return std::string();
  }
  // Bounds are inclusive: 0 and 3 mean four bytes. An empty array has an upper bound below its
  // lower one and has already returned as an empty string. The bytes are copied out before the
  // array is unlocked.
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(upper - lower) + 1);
  SafeArrayUnaccessData(array);
  return bytes;
}

// Every advised sink, across all device services managers.
class SinkList {
 public:
  DWORD add(IMbnDeviceServicesEvents* sink) {
    std::lock_guard<std::mutex> guard(lock_);
    // The list holds a reference of its own, given back in remove; the caller keeps the one it
    // came with.
    sink->AddRef();
    // Cookies start at 1 and count up, so a removed sink's cookie does not soon come to mean
    // another sink.
    entries_.push_back({++last_cookie_, sink});
    return last_cookie_;
  }
  bool remove(DWORD cookie) {
    IMbnDeviceServicesEvents* sink = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == cookie) {
          sink = it->second;
          entries_.erase(it);
          break;
        }
      }
    }
    if (sink == nullptr) return false;
    // Released after the lock is dropped, since the last Release may run the client's destructor,
    // and that could call back into this list.
    sink->Release();
    return true;
  }
  // Calls each sink with a reference held across the call.
  template <typename Call>
  void for_each(Call call) {
    // Calling from a snapshot lets a sink advise or unadvise inside its own callback without
    // deadlocking on lock_. A sink removed after the snapshot was taken still gets this one call.
    std::vector<IMbnDeviceServicesEvents*> sinks;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto& entry : entries_) {
        entry.second->AddRef();
        sinks.push_back(entry.second);
      }
    }
    for (IMbnDeviceServicesEvents* sink : sinks) {
      call(sink);
      sink->Release();
    }
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<DWORD, IMbnDeviceServicesEvents*>> entries_;
  DWORD last_cookie_ = 0;
};

SinkList& sinks() {
  static SinkList* list = new SinkList;  // outlives late deliveries at exit
  return *list;
}

// The AT service of the module. Sessions and commands follow one pattern: take a request id,
// change or ask the module, schedule the completion, and return S_OK before the outcome is known.
class DeviceService final : public ComObject<IMbnDeviceService> {
 public:
  explicit DeviceService(AtModule* module) : ComObject(nullptr), module_(module) {}

  HRESULT STDMETHODCALLTYPE QuerySupportedCommands(ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenCommandSession(ULONG* requestID) override { return OpenSession(false, requestID); }
  HRESULT STDMETHODCALLTYPE CloseCommandSession(ULONG* requestID) override {
    return CloseSession(false, requestID);
  }
  // The answer is worked out now, on the caller's thread, and only its delivery is put off. Later
  // changes to the module's replies or faults therefore do not alter a request already made.
  HRESULT STDMETHODCALLTYPE SetCommand(ULONG commandID, SAFEARRAY* deviceServiceData, ULONG* requestID) override {
    if (requestID == nullptr) return E_POINTER;
    const std::string command = array_bytes(deviceServiceData);
    const ULONG id = module_->next_request_id();
    *requestID = id;
    // Only command id 1 reaches the module; other ids complete with a default Answer.
    Answer answer = commandID == 1 ? module_->answer_for(command) : Answer{};
    const Fault fault = answer.fault;
    std::string reply = answer.text;
    HRESULT status = S_OK;
    ULONG completion_id = id;
    uint32_t delay = 0;
    switch (fault) {
      // The answer's delay counts only together with this fault; with another one the completion
      // is due at once.
      case Fault::delayed_reply: delay = answer.delay_ms; break;
      // Request 7 completes as 1007, so a client that matches ids finds no completion for its own.
      case Fault::mismatched_request_id: completion_id = id + 1000; break;
      case Fault::failure_status: status = E_FAIL; break;
      case Fault::empty_data: reply.clear(); break;
      default: break;
    }
    // The command is recorded and accepted, but nothing is scheduled: the client is left waiting
    // for a completion that does not come.
    if (fault == Fault::no_reply) {
      module_->record_command(command);
      return S_OK;
    }
    // Keeps this object alive until the callback has run, even if the client releases the service
    // first. The Release at the end of the callback pairs with it.
    AddRef();
    const size_t ticket = module_->schedule(delay, [this, reply, status, completion_id, fault] {
      // The empty_data fault hands the sinks a null array pointer, not an array of length zero.
      SAFEARRAY* data = fault == Fault::empty_data ? nullptr : byte_array(reply);
      // Recorded before the sinks are told, so a command that a sink sends in response lands after
      // this reply in the transcript.
      module_->record_reply(reply);
      sinks().for_each([&](IMbnDeviceServicesEvents* sink) {
        sink->OnSetCommandComplete(this, 1, data, status, completion_id);
      });
      // The array belongs to this callback and goes away after the last sink returns, so a sink
      // must copy what it wants to keep.
      if (data != nullptr) SafeArrayDestroy(data);
      Release();
    });
    // Recorded once its completion is timed, so a test that saw the command
    // may move the clock.
    module_->record_command(command);
    // The client reads its id only after this call returns, so holding the call back lets the
    // completion start first. The wait ends after ten seconds at the latest. It covers the start
    // of the delivery, not its end.
    if (fault == Fault::completion_before_request_id) {
      // The completion must be under way before the caller learns its id.
      module_->wait_for_delivery_start(ticket, 10000);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryCommand(ULONG, SAFEARRAY*, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDataSession(ULONG* requestID) override { return OpenSession(true, requestID); }
  HRESULT STDMETHODCALLTYPE CloseDataSession(ULONG* requestID) override { return CloseSession(true, requestID); }
  HRESULT STDMETHODCALLTYPE WriteData(SAFEARRAY*, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR* interfaceID) override {
    if (interfaceID == nullptr) return E_POINTER;
    *interfaceID = SysAllocString(kInterfaceId);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DeviceServiceID(BSTR* deviceServiceID) override {
    if (deviceServiceID == nullptr) return E_POINTER;
    *deviceServiceID = SysAllocString(kAtServiceId);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsCommandSessionOpen(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = module_->command_session_open() ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsDataSessionOpen(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = module_->data_session_open() ? TRUE : FALSE;
    return S_OK;
  }

 private:
  // The request id is given out even when the module refuses to open, so the client sees an
  // accepted request. The module's flag is already set when the completion is scheduled, and
  // get_IsCommandSessionOpen can report true before the sink hears of it.
  HRESULT OpenSession(bool data, ULONG* requestID) {
    if (requestID == nullptr) return E_POINTER;
    *requestID = module_->next_request_id();
    if (!module_->open_session(data)) return S_OK;  // never completes
    Complete(data, *requestID);
    return S_OK;
  }
  HRESULT CloseSession(bool data, ULONG* requestID) {
    if (requestID == nullptr) return E_POINTER;
    *requestID = module_->next_request_id();
    module_->close_session(data);
    Complete(data, *requestID);
    return S_OK;
  }
  void Complete(bool data, ULONG id) {
    // Read at request time and captured. Whether the open or the close event fires follows from
    // this flag, and a close requested before the delivery would have flipped it by then.
    const bool opening = data ? module_->data_session_open() : module_->command_session_open();
    AddRef();
    module_->schedule(0, [this, data, opening, id] {
      sinks().for_each([&](IMbnDeviceServicesEvents* sink) {
        if (data) {
          opening ? sink->OnOpenDataSessionComplete(this, S_OK, id) : sink->OnCloseDataSessionComplete(this, S_OK, id);
        } else {
          opening ? sink->OnOpenCommandSessionComplete(this, S_OK, id)
                  : sink->OnCloseCommandSessionComplete(this, S_OK, id);
        }
      });
      Release();
    });
  }

  AtModule* module_;
};

// Gives out the one device service this server has. GetDeviceService compares ids without regard
// to case and clears the result before it can fail, so a client does not see a stale pointer.
class Context final : public ComObject<IMbnDeviceServicesContext> {
 public:
  explicit Context(AtModule* module) : ComObject(nullptr), module_(module) {}
  HRESULT STDMETHODCALLTYPE EnumerateDeviceServices(SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceService(BSTR deviceServiceID, IMbnDeviceService** service) override {
    if (service == nullptr) return E_POINTER;
    *service = nullptr;
    // The fault is read on each call, so a test can make the service vanish and come back while a
    // client holds this context.
    if (module_->fault() == Fault::unknown_service || !same_text_nocase(deviceServiceID, kAtServiceId)) {
      return E_INVALIDARG;
    }
    *service = new DeviceService(module_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_MaxCommandSize(ULONG* size) override {
    if (size == nullptr) return E_POINTER;
    *size = 4096;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_MaxDataSize(ULONG* size) override {
    if (size == nullptr) return E_POINTER;
    *size = 4096;
    return S_OK;
  }

 private:
  AtModule* module_;
};

// The single network interface, which reports its id and a ready state of initialised; the
// remaining queries return E_NOTIMPL.
class Interface final : public ComObject<IMbnInterface> {
 public:
  Interface() : ComObject(nullptr) {}
  HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR* interfaceID) override {
    if (interfaceID == nullptr) return E_POINTER;
    *interfaceID = SysAllocString(kInterfaceId);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInterfaceCapability(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSubscriberInformation(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetReadyState(MBN_READY_STATE* readyState) override {
    if (readyState == nullptr) return E_POINTER;
    *readyState = MBN_READY_STATE_INITIALIZED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InEmergencyMode(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHomeProvider(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPreferredProviders(SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPreferredProviders(SAFEARRAY*, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVisibleProviders(ULONG*, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ScanNetwork(ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetConnection(IUnknown**) override { return E_NOTIMPL; }
};

class InterfaceManager final : public ComObject<IMbnInterfaceManager> {
 public:
  explicit InterfaceManager(AtModule* module) : ComObject(&mbn::kIidInterfaceManager), module_(module) {}
  HRESULT STDMETHODCALLTYPE GetInterface(LPCWSTR interfaceID, IMbnInterface** found) override {
    if (found == nullptr) return E_POINTER;
    *found = nullptr;
    // The no_interface fault looks just like an unknown id to the client.
    if (module_->fault() == Fault::no_interface || !same_text_nocase(interfaceID, kInterfaceId)) return E_INVALIDARG;
    *found = new Interface();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInterfaces(SAFEARRAY** list) override {
    if (list == nullptr) return E_POINTER;
    // Here the missing interface is no error: the client gets S_OK and an array of zero elements,
    // unlike GetInterface, which fails.
    const bool present = module_->fault() != Fault::no_interface;
    *list = SafeArrayCreateVector(VT_UNKNOWN, 0, present ? 1 : 0);
    if (*list == nullptr) return E_OUTOFMEMORY;
    if (present) {
      Interface* item = new Interface();
      LONG index = 0;
      // Putting an element into a VT_UNKNOWN array adds a reference, so the Release that follows
      // drops only the creator's. Destroying the array then frees the item, unless the client
      // holds it too.
      SafeArrayPutElement(*list, &index, static_cast<IUnknown*>(item));
      item->Release();
    }
    return S_OK;
  }

 private:
  AtModule* module_;
};

// Holds no state of its own. The sinks are in the shared list, so an advised sink outlives this
// object and its cookie can be given to another connection point's Unadvise.
class ConnectionPoint final : public ComObject<IConnectionPoint> {
 public:
  ConnectionPoint() : ComObject(&IID_IConnectionPoint) {}
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    if (iid == nullptr) return E_POINTER;
    *iid = mbn::kIidDeviceServicesEvents;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    IMbnDeviceServicesEvents* events = nullptr;
    const HRESULT hr = sink->QueryInterface(mbn::kIidDeviceServicesEvents, reinterpret_cast<void**>(&events));
    // A sink that reports success but gives no pointer is turned into E_NOINTERFACE, so Advise
    // does not report success without having a sink to call.
    if (FAILED(hr) || events == nullptr) return hr == S_OK ? E_NOINTERFACE : hr;
    *cookie = sinks().add(events);
    // SinkList::add took its own reference; this gives back the one from QueryInterface.
    events->Release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    return sinks().remove(cookie) ? S_OK : static_cast<HRESULT>(0x80040200UL);  // no such connection
  }
#ifdef _WIN32
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
#else
  // The parameter type differs between the two builds' declarations, and override requires an
  // exact match with the base.
  HRESULT STDMETHODCALLTYPE EnumConnections(void**) override { return E_NOTIMPL; }
#endif
};

// Combines two interfaces that each derive from IUnknown. AddRef and Release are overridden here
// so that calls through either base reach the single count in ComObject.
class DeviceServicesManager final : public ComObject<IMbnDeviceServicesManager>, public IConnectionPointContainer {
 public:
  explicit DeviceServicesManager(AtModule* module)
      : ComObject(&mbn::kIidDeviceServicesManager), module_(module) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    // ComObject knows one interface id only, so the second is answered here; the cast matters,
    // because the two bases have different addresses. IUnknown still goes to ComObject, so asking
    // for it gives the same pointer each time.
    if (object != nullptr && platform::same_guid(riid, IID_IConnectionPointContainer)) {
      ComObject::AddRef();
      *object = static_cast<IConnectionPointContainer*>(this);
      return S_OK;
    }
    return ComObject::QueryInterface(riid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ComObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return ComObject::Release(); }

  HRESULT STDMETHODCALLTYPE GetDeviceServicesContext(BSTR networkInterfaceID,
                                                     IMbnDeviceServicesContext** context) override {
    if (context == nullptr) return E_POINTER;
    *context = nullptr;
    if (module_->fault() == Fault::no_interface || !same_text_nocase(networkInterfaceID, kInterfaceId)) {
      return E_INVALIDARG;
    }
    *context = new Context(module_);
    return S_OK;
  }
#ifdef _WIN32
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
#else
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(void**) override { return E_NOTIMPL; }
#endif
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    // Device service events are the only events offered; each successful call makes a new
    // ConnectionPoint, owned by the caller.
    if (!platform::same_guid(riid, mbn::kIidDeviceServicesEvents)) return E_NOINTERFACE;
    *point = new ConnectionPoint();
    return S_OK;
  }

 private:
  AtModule* module_;
};

// Turns the creator's reference into the client's. On success the count goes 1, 2, 1 and the
// client holds the last one; if the interface is not supported it goes from 1 to 0 and the object
// deletes itself.
template <typename Object>
HRESULT hand_out(Object* object, REFIID iid, void** out) {
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

}  // namespace

void set_server_module(AtModule* module) { g_module = module; }

// Covers each object built on ComObject, so it returns to its earlier value once a client has
// released what it was given.
long live_server_objects() { return g_live_objects.load(); }

HRESULT create_interface_manager(REFIID iid, void** object) {
  AtModule* module = g_module.load();
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The same code COM gives for a class that is not registered, so without a module the client
  // sees a machine that lacks the service.
  if (module == nullptr) return REGDB_E_CLASSNOTREG;
  return hand_out(new InterfaceManager(module), iid, object);
}

HRESULT create_device_services_manager(REFIID iid, void** object) {
  AtModule* module = g_module.load();
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (module == nullptr) return REGDB_E_CLASSNOTREG;
  return hand_out(new DeviceServicesManager(module), iid, object);
}

}  // namespace sim
