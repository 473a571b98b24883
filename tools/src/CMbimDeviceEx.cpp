/*
 * Sends command bytes to a device service through the Mobile Broadband COM API and collects the
 * reply from the event sink. Open starts COM, creates the two managers and connects the sink, and
 * has to succeed before a session can be opened. ExecuteCmd does a full round trip, while
 * OpenSession, SendData, RecvData and CloseSession offer its steps singly. Data sessions have
 * their own open, receive and close calls but share the interface, context and service pointers
 * with command sessions, so opening one kind releases the objects of the other.
 */
#include "CMbimDeviceEx.h"

#include "CLog.h"
#include "MbnFirstInterface.h"

#include <cstring>

namespace {
// Clearing the pointer makes a second call do nothing, so cleanup can run whatever stage was
// reached.
template <typename T>
void release_and_clear(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}
}  // namespace

CMbimDeviceEx::CMbimDeviceEx() : log_(CLog::Acquire()) {}

CMbimDeviceEx::~CMbimDeviceEx() { log_->Release(); }

HRESULT CMbimDeviceEx::Open() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    log_->Write(0, "[error]Open() COM Initialize failed");
    return hr;
  }
  // Set only after CoInitializeEx succeeded, because each successful call needs one
  // CoUninitialize, which Release makes when this flag is true.
  com_started_ = true;
  hr = CoCreateInstance(mbn::kClsidInterfaceManager, nullptr, CLSCTX_ALL, mbn::kIidInterfaceManager,
                        reinterpret_cast<void**>(&interface_manager_));
  if (FAILED(hr)) {
    log_->Write(0, "[error]Open() failed: IID_IMbnInterfaceManager");
    return hr;
  }
  hr = CoCreateInstance(mbn::kClsidDeviceServicesManager, nullptr, CLSCTX_ALL, mbn::kIidDeviceServicesManager,
                        reinterpret_cast<void**>(&services_manager_));
  if (services_manager_ == nullptr) {
    log_->Write(0, "[error]Open() failed: IID_IMbnDeviceServicesManager");
    return FAILED(hr) ? hr : kToolFailure;
  }
  sink_ = new CDefaultServiceEvent();

  IConnectionPointContainer* container = nullptr;
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
  hr = services_manager_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (SUCCEEDED(hr)) hr = container->FindConnectionPoint(mbn::kIidDeviceServicesEvents, &point);
  if (SUCCEEDED(hr)) hr = point->Advise(static_cast<IUnknown*>(sink_), &cookie);
  release_and_clear(container);
  if (FAILED(hr)) {
    log_->Write(0, "[error]Open() failed: IID_IMbnDeviceServicesEventsp hResult = %x", static_cast<unsigned>(hr));
    release_and_clear(point);
    release_and_clear(sink_);
    return hr;
  }
  std::lock_guard<std::mutex> guard(advise_lock_);
  // The entry takes over the creator's reference on the sink and the one on the connection point.
  // sink_ stays a plain pointer to the same object and is not released separately.
  advise_list_.push_back(AdviseEntry{sink_, point, cookie});
  return S_OK;
}

IMbnInterface* CMbimDeviceEx::GetFirstInterface() {
  // The line goes through "%s" so that a percent sign in it is not read as a format.
  return tools::first_mbn_interface(interface_manager_, [this](const char* line) { log_->Write(0, "%s", line); });
}

// Every failure to open gives the library's failure code.
HRESULT CMbimDeviceEx::OpenAnySession(const wchar_t* serviceId, SessionKind kind) {
  // Drops the objects of an earlier session first, as the pointers are overwritten below.
  ReleaseServiceObjects();
  interface_ = GetFirstInterface();
  if (interface_ == nullptr) {
    log_->Write(0, "[error]GetFirstInterface() error! pMbnInterface == NULL");
    return kToolFailure;
  }
  BSTR interface_id = nullptr;
  HRESULT hr = interface_->get_InterfaceID(&interface_id);
  if (FAILED(hr)) {
    log_->Write(0, "[error]SendData() error! get_InterfaceID() hr=0x%x", static_cast<unsigned>(hr));
    return kToolFailure;
  }
  hr = services_manager_ != nullptr ? services_manager_->GetDeviceServicesContext(interface_id, &context_)
                                    : kToolFailure;
  SysFreeString(interface_id);
  if (context_ == nullptr) {
    log_->Write(0, "[error]SendData() error! NULL == pMbnDeviceServicesContext hr=0x%x", static_cast<unsigned>(hr));
    return kToolFailure;
  }
  BSTR service_id = SysAllocString(serviceId != nullptr ? serviceId : L"");
  hr = context_->GetDeviceService(service_id, &service_);
  SysFreeString(service_id);
  if (service_ == nullptr) {
    log_->Write(0, "[error]SendData() error! NULL == deviceService hr=0x%x", static_cast<unsigned>(hr));
    return kToolFailure;
  }

  // A session that is already open is used as it is, without a request or a wait. For command
  // sessions state 2 records this, so that CloseSession leaves the session open.
  BOOL already_open = FALSE;
  if (kind == kCommandSession) {
    service_->get_IsCommandSessionOpen(&already_open);
  } else {
    service_->get_IsDataSessionOpen(&already_open);
  }
  if (already_open) {
    log_->Write(0, "[Success] Session is Opend ");
    if (kind == kCommandSession) {
      session_state_ = 2;
    } else {
      data_session_state_ = 1;
    }
    return S_OK;
  }
  log_->Write(0, "[?]SendData(): FALSE == IsCommandSessionOpened");
  ULONG request_id = 0;
  hr = kind == kCommandSession ? service_->OpenCommandSession(&request_id) : service_->OpenDataSession(&request_id);
  // A request id of 0 counts as a failure even when the call itself succeeded.
  if (FAILED(hr) || request_id == 0) {
    log_->Write(0, "[error] OpenCommandSession(): 0 == requestID");
    return kToolFailure;
  }
  const bool opened = kind == kCommandSession ? sink_->WaitSession() : sink_->WaitDataSession();
  if (!opened) {
    log_->Write(0, "[error] GetSessionRlt Fail");
    return kToolFailure;
  }
  log_->Write(0, "[Success] Open Session Success");
  if (kind == kCommandSession) {
    session_state_ = 1;
  } else {
    data_session_state_ = 1;
  }
  return S_OK;
}

HRESULT CMbimDeviceEx::OpenSession(const wchar_t* serviceId) {
  if (sink_ == nullptr) return kToolFailure;
  return OpenAnySession(serviceId, kCommandSession);
}

HRESULT CMbimDeviceEx::OpenDataSession(const wchar_t* serviceId) {
  if (sink_ == nullptr) return kToolFailure;
  return OpenAnySession(serviceId, kDataSession);
}

SAFEARRAY* CMbimDeviceEx::ToByteArray(const char* data, int length) {
  // Length 0 is accepted even with null data and gives an array without elements; a negative
  // length, or null data with a positive length, gives null. The caller destroys the array.
  if (length < 0 || (data == nullptr && length > 0)) return nullptr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length));
  void* bytes = nullptr;
  if (array == nullptr || FAILED(SafeArrayAccessData(array, &bytes))) {
    if (array != nullptr) SafeArrayDestroy(array);
    log_->Write(0, "[?]CharBufferToSafeArray(): NULL == psa ");
    return nullptr;
  }
  if (length > 0) std::memcpy(bytes, data, static_cast<size_t>(length));
  SafeArrayUnaccessData(array);
  return array;
}

HRESULT CMbimDeviceEx::ExecuteCmd(const char* command, int length, std::string& reply,
                                  IGlobalTools::IAtParser* parser, const wchar_t* serviceId, uint32_t commandId) {
  if (sink_ == nullptr) return kToolFailure;
  // Clears the id and reply text of an earlier command before anything is sent, so that WaitReply
  // does not pick up text already lying there.
  sink_->ResetAll();
  SAFEARRAY* array = nullptr;
  HRESULT result = OpenSession(serviceId);
  if (FAILED(result)) {
    log_->Write(0, "[Fail]OpenSession Fail hr = 0x%x", static_cast<unsigned>(result));
  } else {
    log_->Write(2, "[Success] OpenSession success hr = 0x%x", static_cast<unsigned>(result));
    array = ToByteArray(command, length);
    ULONG request_id = 0;
    result = service_->SetCommand(commandId, array, &request_id);
    if (FAILED(result)) {
      log_->Write(0, "[Fail]SendData(): SetCommand hr = 0x%x", static_cast<unsigned>(result));
    } else {
      // The completion may already be held in the sink waiting for this id, so this call must come
      // before WaitReply. The other way round, both threads would wait until WaitReply timed out.
      sink_->SetRequestId(request_id);
      log_->Write(2, "[success]SetCommand success. Request Id is %d", static_cast<int>(request_id));
      if (!sink_->WaitReply(reply)) {
        log_->Write(0, "[Fail] Wait SetCommand Fail \r\n");
        result = kToolFailure;
      } else {
        result = S_OK;
        if (parser != nullptr) {
          // The parser writes into reply, so its input has to be a separate copy.
          const std::string raw = reply;
          reply.clear();
          parser->CopyResponse(raw.data(), static_cast<uint32_t>(raw.size()), reply);
        }
        log_->Write(2, "[success]Get Command Response success \r\n");
      }
    }
  }
  if (array != nullptr) SafeArrayDestroy(array);
  // Runs after a failed open as well: with state 0 no close request is sent, and the service
  // objects obtained so far are released.
  CloseSession();
  return result;
}

HRESULT CMbimDeviceEx::SendData(const char* data, int length, uint32_t commandId) {
  if (session_state_ == 0 || service_ == nullptr || sink_ == nullptr) {
    log_->Write(0, "[Fail]Session is not open!");
    return kToolFailure;
  }
  SAFEARRAY* array = ToByteArray(data, length);
  ULONG request_id = 0;
  const HRESULT hr = service_->SetCommand(commandId, array, &request_id);
  if (array != nullptr) SafeArrayDestroy(array);
  if (FAILED(hr)) {
    log_->Write(0, "[?]SendData(): SetCommand hr = 0x%x", static_cast<unsigned>(hr));
    return hr;
  }
  // The caller collects the reply later with RecvData; until the id is recorded here, the sink
  // holds the completion back.
  sink_->SetRequestId(request_id);
  return S_OK;
}

HRESULT CMbimDeviceEx::RecvData(std::string& reply) {
  if (session_state_ == 0 || sink_ == nullptr) {
    log_->Write(0, "[Fail]Recvmsg Session is not open!");
    return kToolFailure;
  }
  return sink_->WaitReply(reply) ? S_OK : kToolFailure;
}

HRESULT CMbimDeviceEx::RecvOnDataSession(std::string& reply) {
  if (data_session_state_ == 0 || sink_ == nullptr) {
    log_->Write(0, "[Fail]Recvmsg Session is not open!");
    return kToolFailure;
  }
  // Bytes from OnReadData land in the same buffer as command replies, so WaitReply serves both
  // kinds of session.
  return sink_->WaitReply(reply) ? S_OK : kToolFailure;
}

void CMbimDeviceEx::CloseSession() {
  if (session_state_ == 1 && service_ != nullptr) {
    ULONG request_id = 0;
    const HRESULT hr = service_->CloseCommandSession(&request_id);
    if (FAILED(hr)) {
      log_->Write(0, "[?]SendData(): CloseCommandSession hr = 0x%x", static_cast<unsigned>(hr));
    } else {
      // Waits for the close to complete before the service objects are released below; a timeout
      // is not reported and the cleanup goes on.
      sink_->WaitSession();
    }
  }
  // A session found open belongs to someone else and stays open.
  session_state_ = 0;
  ReleaseServiceObjects();
}

void CMbimDeviceEx::CloseDataSession() {
  if (data_session_state_ != 0 && service_ != nullptr) {
    ULONG request_id = 0;
    const HRESULT hr = service_->CloseDataSession(&request_id);
    if (FAILED(hr)) {
      log_->Write(0, "[?]SendData(): CloseCommandSession hr = 0x%x", static_cast<unsigned>(hr));
    } else {
      sink_->WaitDataSession();
    }
  }
  data_session_state_ = 0;
  ReleaseServiceObjects();
}

void CMbimDeviceEx::ReleaseServiceObjects() {
  release_and_clear(service_);
  release_and_clear(context_);
  release_and_clear(interface_);
}

void CMbimDeviceEx::Release() {
  {
    // The lock must end with this block, since the mutex is a member and delete this destroys it.
    std::lock_guard<std::mutex> guard(advise_lock_);
    for (AdviseEntry& entry : advise_list_) {
      // The connection is undone while the sink and the connection point are still referenced;
      // their references are given back afterwards.
      entry.point->Unadvise(entry.cookie);
      entry.sink->Release();
      entry.point->Release();
    }
    advise_list_.clear();
  }
  sink_ = nullptr;
  release_and_clear(services_manager_);
  release_and_clear(interface_manager_);
  ReleaseServiceObjects();
  // COM pointers must be released before COM is shut down, so this follows the releases above.
  if (com_started_) CoUninitialize();
  delete this;
}
