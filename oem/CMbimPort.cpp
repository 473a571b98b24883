/*
 * Sends text to a mobile broadband module through a device service of the Windows Mobile Broadband
 * API and receives the reply as a COM event. Open() starts COM, creates the two managers and
 * registers this object as the event sink; SendData() then goes from the first interface to the
 * configured service and issues one command. The reply arrives in OnSetCommandComplete(), so a
 * caller sends, waits with WaitSetCommandFinished() and then reads ReplyText(). advised_ and
 * com_starts_ record what has to be undone, which Disconnect() does for both Close() and the
 * destructor.
 */
#include "CMbimPort.h"

#include "MbnFirstInterface.h"
#include "platform/clock.h"

#include <cstring>

namespace {

// Also returned where a COM call reports success but yields no object, so a caller testing
// FAILED() still sees the failure.
constexpr HRESULT kPortFailure = static_cast<HRESULT>(0x80004005UL);
constexpr ULONG kAtCommandId = 1;

// Clearing the pointer lets Disconnect() run twice, as it does when the destructor follows
// Close(), without a second Release.
template <typename T>
void release_and_clear(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

struct KindInfo {
  CMbimPort::EventKind kind;
  const GUID* iid;
  const char* name;  // as the Close failure line names it
};
// Close's order.
const KindInfo kKinds[] = {
    {CMbimPort::EventKind::device_services, &mbn::kIidDeviceServicesEvents, "IID_IMbnDeviceServicesEventsp"},
    {CMbimPort::EventKind::interface_manager, &mbn::kIidInterfaceManagerEvents, "IID_IMbnInterfaceManagerEventsp"},
    {CMbimPort::EventKind::mbn_interface, &mbn::kIidInterfaceEvents, "IID_IMbnInterfaceEventsp"},
    {CMbimPort::EventKind::sms, &mbn::kIidSmsEvents, "IID_IMbnSmsEventsp"},
    {CMbimPort::EventKind::signal, &mbn::kIidSignalEvents, "IID_IMbnSignalEventsp"},
    {CMbimPort::EventKind::radio, &mbn::kIidRadioEvents, "IID_IMbnRadioEventsp"},
    {CMbimPort::EventKind::pin_manager, &mbn::kIidPinManagerEvents, "IID_IMbnPinManagerEventsp"},
    {CMbimPort::EventKind::pin, &mbn::kIidPinEvents, "IID_IMbnPinEventsp"},
    {CMbimPort::EventKind::registration, &mbn::kIidRegistrationEvents, "IID_IMbnRegistrationEventsp"},
};

// A kind without a row gets the first one, device services. Each EventKind in use needs its own
// row, also because Disconnect() walks this table and would neither unadvise nor release an entry
// whose kind is not in it.
const KindInfo& info_of(CMbimPort::EventKind kind) {
  for (const KindInfo& info : kKinds) {
    if (info.kind == kind) return info;
  }
  return kKinds[0];
}

// The reply's bytes, element by element, when it is a byte array.
std::string array_text(SAFEARRAY* data) {
  LONG lower = 0;
  LONG upper = -1;
  void* bytes = nullptr;
  if (data == nullptr || data->cbElements != 1 || FAILED(SafeArrayGetLBound(data, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(data, 1, &upper)) || upper < lower || FAILED(SafeArrayAccessData(data, &bytes))) {
    return std::string();
  }
  // Both bounds are inclusive: 0 and 4 give 4 - 0 + 1 = 5 bytes. The explicit length keeps zero
  // bytes in the text, and the copy is made before the array is unlocked.
  std::string text(static_cast<const char*>(bytes), static_cast<size_t>(upper - lower) + 1);
  SafeArrayUnaccessData(data);
  return text;
}

// Identifiers are plain ASCII; anything else shows as '?'.
std::string narrow(BSTR text) {
  std::string out;
  for (const OLECHAR* c = text; c != nullptr && *c != 0; ++c) out += *c < 0x80 ? static_cast<char>(*c) : '?';
  return out;
}

}  // namespace

// A null serviceId becomes an empty string, which SendData() refuses. COM is not touched before
// Open().
CMbimPort::CMbimPort(const wchar_t* serviceId, CInstallLog& log, std::FILE* out)
    : log_(log), out_(out), service_id_(serviceId != nullptr ? serviceId : L"") {}

// Undoes what Close() has not, or what a failed Open() left behind, without logging.
CMbimPort::~CMbimPort() { Disconnect(false); }

// Each event interface is a separate base with its own vtable, so the pointer handed out has to be
// cast to exactly the interface asked for. A new sink interface needs a branch here before a
// connection point can obtain it.
HRESULT STDMETHODCALLTYPE CMbimPort::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The device services part is the object's identity (a sink handed to an
  // out-of-process service must answer IUnknown to be marshalled).
  if (platform::same_guid(riid, mbn::kIidDeviceServicesEvents) || platform::same_guid(riid, IID_IUnknown)) {
    *object = static_cast<IMbnDeviceServicesEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidConnectionEvents)) {
    *object = static_cast<IMbnConnectionEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidInterfaceEvents)) {
    *object = static_cast<IMbnInterfaceEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidInterfaceManagerEvents)) {
    *object = static_cast<IMbnInterfaceManagerEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidRegistrationEvents)) {
    *object = static_cast<IMbnRegistrationEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidConnectionManagerEvents)) {
    *object = static_cast<IMbnConnectionManagerEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidPinManagerEvents)) {
    *object = static_cast<IMbnPinManagerEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidPinEvents)) {
    *object = static_cast<IMbnPinEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidSignalEvents)) {
    *object = static_cast<IMbnSignalEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidConnectionContextEvents)) {
    *object = static_cast<IMbnConnectionContextEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidConnectionProfileEvents)) {
    *object = static_cast<IMbnConnectionProfileEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidSmsEvents)) {
    *object = static_cast<IMbnSmsEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidRadioEvents)) {
    *object = static_cast<IMbnRadioEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidDeviceServiceStateEvents)) {
    *object = static_cast<IMbnDeviceServiceStateEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidConnectionProfileManagerEvents)) {
    *object = static_cast<IMbnConnectionProfileManagerEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidServiceActivationEvents)) {
    *object = static_cast<IMbnServiceActivationEvents*>(this);
  } else if (platform::same_guid(riid, mbn::kIidMultiCarrierEvents)) {
    *object = static_cast<IMbnMultiCarrierEvents*>(this);
  } else {
    return E_NOINTERFACE;
  }
  return S_OK;
}

// The port is owned by whoever made it; the count never ends it.
ULONG STDMETHODCALLTYPE CMbimPort::AddRef() { return ++count_; }

ULONG STDMETHODCALLTYPE CMbimPort::Release() { return --count_; }

// A failure part way leaves the earlier steps in place: a later Open() reuses the managers already
// made, and Disconnect() cleans up after either outcome. COM is started per thread, so Close() and
// the destructor belong on the thread that called Open().
HRESULT CMbimPort::Open() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    log_.WriteToLog(0, "[error]Open() COM Initialize failed");
    return hr;
  }
  // Counted before the steps that may still fail, because each successful CoInitializeEx, S_FALSE
  // included, needs its own CoUninitialize.
  ++com_starts_;
  if (interface_manager_ == nullptr) {
    hr = CoCreateInstance(mbn::kClsidInterfaceManager, nullptr, CLSCTX_ALL, mbn::kIidInterfaceManager,
                          reinterpret_cast<void**>(&interface_manager_));
    if (FAILED(hr) || interface_manager_ == nullptr) {
      interface_manager_ = nullptr;
      log_.WriteToLog(0, "[error]Open() failed: IID_IMbnInterfaceManager");
      return FAILED(hr) ? hr : kPortFailure;
    }
  }
  if (services_manager_ == nullptr) {
    hr = CoCreateInstance(mbn::kClsidDeviceServicesManager, nullptr, CLSCTX_ALL, mbn::kIidDeviceServicesManager,
                          reinterpret_cast<void**>(&services_manager_));
    if (FAILED(hr) || services_manager_ == nullptr) {
      services_manager_ = nullptr;
      log_.WriteToLog(0, "[error]Open() failed: IID_IMbnDeviceServicesManager");
      return FAILED(hr) ? hr : kPortFailure;
    }
  }
  IConnectionPointContainer* container = nullptr;
  hr = services_manager_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr) || container == nullptr) {
    log_.WriteToLog(0, "[error]Open() failed: connPointContainer != NULL");
    return FAILED(hr) ? hr : kPortFailure;
  }
  IConnectionPoint* point = nullptr;
  hr = container->FindConnectionPoint(mbn::kIidDeviceServicesEvents, &point);
  // The connection point holds its own reference, so the container can go before the result is
  // checked.
  container->Release();
  if (FAILED(hr) || point == nullptr) {
    log_.WriteToLog(0, "[error]Open() failed: IID_IMbnDeviceServicesEventsp != NULL");
    return FAILED(hr) ? hr : kPortFailure;
  }
  DWORD cookie = 0;
  hr = point->Advise(static_cast<IMbnDeviceServicesEvents*>(this), &cookie);
  if (FAILED(hr)) {
    // The point is not yet in advised_, so Disconnect() would not release it.
    point->Release();
    log_.WriteToLog(0, "[error]Open() failed: IID_IMbnDeviceServicesEventsp hResult = %x", static_cast<unsigned>(hr));
    return hr;
  }
  {
    std::lock_guard<std::mutex> guard(advised_lock_);
    // The reference to the point passes to the list, and Disconnect() releases it after Unadvise.
    advised_.push_back(Advised{EventKind::device_services, point, cookie});
  }
  // Set only after every step has succeeded. SendData() relies on it to use services_manager_
  // without a null check.
  opened_ = true;
  log_.WriteToLog(2, "[ok]Open() success");
  return S_OK;
}

// Registers for one further kind of event, whose source is the interface manager, so Open() must
// have created that first. Device services events are refused here because they come from the
// other manager and Open() registers for them itself.
HRESULT CMbimPort::AdviseEvents(EventKind kind) {
  if (interface_manager_ == nullptr || kind == EventKind::device_services) return kPortFailure;
  IConnectionPointContainer* container = nullptr;
  HRESULT hr = interface_manager_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr) || container == nullptr) return FAILED(hr) ? hr : kPortFailure;
  IConnectionPoint* point = nullptr;
  hr = container->FindConnectionPoint(*info_of(kind).iid, &point);
  container->Release();
  if (FAILED(hr) || point == nullptr) return FAILED(hr) ? hr : kPortFailure;
  DWORD cookie = 0;
  // The same base is passed for every kind. Advise takes an IUnknown and asks it for the sink
  // interface it needs, which QueryInterface() then supplies.
  hr = point->Advise(static_cast<IMbnDeviceServicesEvents*>(this), &cookie);
  if (FAILED(hr)) {
    point->Release();
    return hr;
  }
  std::lock_guard<std::mutex> guard(advised_lock_);
  advised_.push_back(Advised{kind, point, cookie});
  return S_OK;
}

void CMbimPort::Close() {
  Disconnect(true);
  log_.WriteToLog(2, "[ok]Close() succeed");
}

// The order matters: events are unadvised first, then the managers are released, and COM is ended
// last, since no interface may be used after that. A repeated call finds nothing left to undo.
void CMbimPort::Disconnect(bool log) {
  std::vector<Advised> advised;
  {
    std::lock_guard<std::mutex> guard(advised_lock_);
    // The list is taken over under the lock and worked through outside it, so no COM call is made
    // while advised_lock_ is held.
    advised.swap(advised_);
  }
  // Entries are undone in the order of the table, not in the order in which they were registered.
  for (const KindInfo& info : kKinds) {
    for (Advised& entry : advised) {
      if (entry.kind != info.kind) continue;
      const HRESULT hr = entry.point->Unadvise(entry.cookie);
      if (FAILED(hr) && log) {
        log_.WriteToLog(0, "[error]Close() failed: %s hResult = %x", info.name, static_cast<unsigned>(hr));
      }
      entry.point->Release();
    }
  }
  release_and_clear(services_manager_);
  release_and_clear(interface_manager_);
  opened_ = false;
  for (; com_starts_ > 0; --com_starts_) CoUninitialize();
}

// The same steps and lines as the library's channel, at its level.
IMbnInterface* CMbimPort::FirstInterface() {
  // The line is passed as an argument to "%s", so a percent sign in it is not read as a format.
  return tools::first_mbn_interface(interface_manager_, [this](const char* line) { log_.WriteToLog(0, "%s", line); });
}

// S_OK means the command was issued, not that the module has answered. The early result 1 is not a
// failure to FAILED(), so callers have to compare with S_OK.
HRESULT CMbimPort::SendData(const char* text) {
  log_.WriteToLog(2, "[]SendData() Enter");
  if (!opened_) {
    log_.WriteToLog(0, "[error]SendData() error! Not Opened");
    return 1;
  }
  if (service_id_.empty()) {
    log_.WriteToLog(0, "[error]SendData()! NULL == GHT_UUID_STRING");
    return 1;
  }
  // Reset before the command goes out. Resetting later could wipe out a quick completion, and not
  // resetting would let an earlier one end the next wait.
  set_command_finished_.reset();

  IMbnInterface* mbn_interface = FirstInterface();
  if (mbn_interface == nullptr) {
    log_.WriteToLog(0, "[error]GetFirstInterface() error! pMbnInterface == NULL");
    return kPortFailure;
  }
  BSTR interface_id = nullptr;
  HRESULT hr = mbn_interface->get_InterfaceID(&interface_id);
  // Only the identifier is needed from here on, so the interface is released before the result is
  // looked at.
  mbn_interface->Release();
  if (FAILED(hr)) {
    log_.WriteToLog(0, "[error]SendData() error! get_InterfaceID() hr=0x%x", static_cast<unsigned>(hr));
    return kPortFailure;
  }
  IMbnDeviceServicesContext* context = nullptr;
  hr = services_manager_->GetDeviceServicesContext(interface_id, &context);
  SysFreeString(interface_id);
  // The pointer decides, not hr, which only goes into the log line.
  if (context == nullptr) {
    log_.WriteToLog(0, "[error]SendData() error! NULL == pMbnDeviceServicesContext hr=0x%x",
                    static_cast<unsigned>(hr));
    return kPortFailure;
  }
  IMbnDeviceService* service = nullptr;
  BSTR service_id = SysAllocString(service_id_.c_str());
  hr = context->GetDeviceService(service_id, &service);
  SysFreeString(service_id);
  context->Release();
  if (service == nullptr) {
    log_.WriteToLog(0, "[error]SendData() error! NULL == deviceService hr=0x%x", static_cast<unsigned>(hr));
    return kPortFailure;
  }
  hr = SendOnService(service, text != nullptr ? text : "");
  service->Release();
  if (FAILED(hr)) return hr;
  log_.WriteToLog(2, "[ok]SendData() Done! Data:%s ", text != nullptr ? text : "");
  return S_OK;
}

// Sends the text on the service's command session and leaves that session as it was found: one
// opened here is closed again, one already open stays open.
HRESULT CMbimPort::SendOnService(IMbnDeviceService* service, const char* text) {
  // Starts as FALSE, so if the query fails without writing a value, the session counts as closed
  // and is opened.
  BOOL session_open = FALSE;
  service->get_IsCommandSessionOpen(&session_open);
  bool opened_here = false;
  if (!session_open) {
    log_.WriteToLog(0, "[?]SendData(): FALSE == IsCommandSessionOpened");
    ULONG request_id = 0;
    const HRESULT open_hr = service->OpenCommandSession(&request_id);
    if (FAILED(open_hr) || request_id == 0) {
      // Nothing can be sent on a session that is not coming.
      log_.WriteToLog(0, "[?]SendData(): 0 == requestID");
      return FAILED(open_hr) ? open_hr : kPortFailure;
    }
    opened_here = true;
    // The open's completion is not waited for; the module gets a moment.
    platform::sleep_ms(200);
  }

  // The terminator is not sent: "AT\r" becomes an array of 3 bytes. An empty text still goes out,
  // as an array of no elements.
  const size_t length = std::strlen(text);
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length));
  void* data = nullptr;
  HRESULT hr = bytes != nullptr ? SafeArrayAccessData(bytes, &data) : kPortFailure;
  if (SUCCEEDED(hr)) {
    if (length > 0) std::memcpy(data, text, length);
    SafeArrayUnaccessData(bytes);
    ULONG request_id = 0;
    hr = service->SetCommand(kAtCommandId, bytes, &request_id);
  }
  // SetCommand takes the array as input only, so it still belongs to this method and is destroyed
  // whether or not the call succeeded.
  if (bytes != nullptr) SafeArrayDestroy(bytes);
  if (FAILED(hr)) log_.WriteToLog(0, "[?]SendData(): SetCommand hr = 0x%x", static_cast<unsigned>(hr));

  // Reached after a failed SetCommand too, so the session does not stay open. A failing close is
  // only logged, and the caller gets the command's own result.
  if (opened_here) {
    ULONG request_id = 0;
    const HRESULT close_hr = service->CloseCommandSession(&request_id);
    if (FAILED(close_hr)) {
      log_.WriteToLog(0, "[?]SendData(): CloseCommandSession hr = 0x%x", static_cast<unsigned>(close_hr));
    }
  }
  return hr;
}

// Called by the service, possibly on another thread than the one in SendData(). The request id and
// the completion status are not looked at, so a failed command also ends the wait, and a missing
// or unreadable reply is stored as empty text.
HRESULT STDMETHODCALLTYPE CMbimPort::OnSetCommandComplete(IMbnDeviceService* deviceService, ULONG,
                                                          SAFEARRAY* deviceServiceData, HRESULT, ULONG) {
  std::string service_id;
  BSTR id = nullptr;
  if (deviceService != nullptr && SUCCEEDED(deviceService->get_DeviceServiceID(&id))) {
    service_id = narrow(id);
    SysFreeString(id);
  }
  log_.WriteToLog(2, "[]OnSetCommandComplete get_DeviceServiceID(): %s ", service_id.c_str());
  const std::string text = array_text(deviceServiceData);
  if (!text.empty()) {
    // The log line stops at the first zero byte and at the log's message limit, while reply_ keeps
    // all the bytes.
    log_.WriteToLog(2, "[]OnSetCommandComplete(): szRetBuffer = %s ", text.c_str());
  } else {
    log_.WriteToLog(0, "[]OnSetCommandComplete(): NULL = atResult.GetLength() ");
  }
  {
    std::lock_guard<std::mutex> guard(reply_lock_);
    reply_ = text;
  }
  // Set after the reply is stored, so a caller released by the wait finds the new text in
  // ReplyText().
  set_command_finished_.set();
  log_.WriteToLog(2, "[]SetEvent()be called on OnSetCommandComplete");
  return S_OK;
}

bool CMbimPort::WaitSetCommandFinished(uint32_t timeout_ms) { return set_command_finished_.wait(timeout_ms); }

// Returns a copy taken under the lock. SendData() does not clear the reply, so after a wait that
// timed out this can still be the text of an earlier command.
std::string CMbimPort::ReplyText() {
  std::lock_guard<std::mutex> guard(reply_lock_);
  return reply_;
}

// A null stream turns the output off. The flush makes each line visible at once, even when the
// output is a pipe or a file.
void CMbimPort::Print(const char* line) {
  if (out_ == nullptr) return;
  std::fputs(line, out_);
  std::fputs("\n", out_);
  std::fflush(out_);
}
