/*
 * Receives Mobile Broadband device-service callbacks and turns them into events that a caller can
 * block on. A session callback sets the event behind WaitSession or WaitDataSession. A command
 * reply passes through OnSetCommandComplete, which compares its id with the one given to
 * SetRequestId; TakeReplyData then appends the bytes to reply_ and WaitReply takes them out.
 * OnReadData feeds the same buffer without an id check. For a command, call SetRequestId once the
 * API has returned the id, then WaitReply, which clears the id again.
 */
#include "CDefaultServiceEvent.h"

#include "CLog.h"

CDefaultServiceEvent::CDefaultServiceEvent() : log_(CLog::Acquire()) {}

CDefaultServiceEvent::~CDefaultServiceEvent() { log_->Release(); }

HRESULT STDMETHODCALLTYPE CDefaultServiceEvent::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (platform::same_guid(riid, mbn::kIidDeviceServicesEvents) || platform::same_guid(riid, IID_IUnknown)) {
    AddRef();
    *object = static_cast<IMbnDeviceServicesEvents*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CDefaultServiceEvent::AddRef() { return ++count_; }

ULONG STDMETHODCALLTYPE CDefaultServiceEvent::Release() {
  // The new count is kept in a local because the object, count_ included, is gone once delete this
  // has run.
  const uint32_t left = --count_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE CDefaultServiceEvent::OnQuerySupportedCommandsComplete(IMbnDeviceService*, SAFEARRAY*,
                                                                                 HRESULT, ULONG) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDefaultServiceEvent::OnOpenCommandSessionComplete(IMbnDeviceService*, HRESULT, ULONG) {
  session_event_.set();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDefaultServiceEvent::OnCloseCommandSessionComplete(IMbnDeviceService*, HRESULT, ULONG) {
  session_event_.set();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDefaultServiceEvent::OnSetCommandComplete(IMbnDeviceService* deviceService, ULONG,
                                                                     SAFEARRAY* deviceServiceData, HRESULT status,
                                                                     ULONG requestID) {
  if (deviceService != nullptr) {
    BSTR service_id = nullptr;
    if (SUCCEEDED(deviceService->get_DeviceServiceID(&service_id))) SysFreeString(service_id);
  }
  log_->Write(2, "[Success] OnSetCommandComplete called! Request id is %d.", static_cast<int>(requestID));
  // The completion may overtake SetCommand handing the request id back to
  // the caller: wait until the caller has recorded it.
  if (!request_id_event_.wait(kRequestIdWaitMs)) {
    log_->Write(0, "[Fail] OnSetCommandComplete get RequestId Fail. Current Id Is %d.",
                static_cast<int>(expected_id_.load()));
    return S_OK;
  }
  // If id 7 completes before SetRequestId(7) has run, the wait above holds this thread until the
  // id is stored, and the comparison then sees 7 on both sides.
  const uint32_t expected = expected_id_.load();
  // A completion for another request returns without setting reply_event_, so the caller goes on
  // waiting for its own.
  if (expected != requestID) {
    log_->Write(2, "[Warning] OnSetCommandComplete called! Request id is %d---%d. Not Match.",
                static_cast<int>(requestID), static_cast<int>(expected));
    return S_OK;
  }
  if (status != S_OK) {
    log_->Write(0, "[Fail]OnSetCommandComplete but Fail! Return state 0x%x", static_cast<unsigned>(status));
    // Wakes the caller although nothing was appended, so a failed command does not use up the
    // whole kWaitMs.
    reply_event_.set();
    return S_OK;
  }
  TakeReplyData(deviceServiceData);
  return S_OK;
}

void CDefaultServiceEvent::TakeReplyData(SAFEARRAY* data) {
  void* bytes = nullptr;
  LONG lower = 0;
  LONG upper = -1;
  // The chain locks the array data as its last step, so readable is true exactly when there is a
  // lock to undo with SafeArrayUnaccessData.
  const bool readable = data != nullptr && SUCCEEDED(SafeArrayGetLBound(data, 1, &lower)) &&
                        SUCCEEDED(SafeArrayGetUBound(data, 1, &upper)) &&
                        SUCCEEDED(SafeArrayAccessData(data, &bytes));
  {
    std::lock_guard<std::mutex> guard(reply_lock_);
    if (!readable || bytes == nullptr || upper < lower) {
      log_->Write(0, "[Fail] Get At Response Success. Length %d", static_cast<int>(reply_.size()));
    } else {
      // Both bounds are inclusive: lower 0 and upper 5 give 6 bytes. An empty array has upper
      // below lower and went to the branch above. Appending lets data from several callbacks build
      // up until WaitReply takes it.
      reply_.append(static_cast<const char*>(bytes), static_cast<size_t>(upper - lower) + 1);
      log_->Write(2, "[success] Get At Response Success. Length %d", static_cast<int>(reply_.size()));
    }
  }
  if (readable) SafeArrayUnaccessData(data);
  reply_event_.set();
}

HRESULT STDMETHODCALLTYPE CDefaultServiceEvent::OnQueryCommandComplete(IMbnDeviceService*, ULONG, SAFEARRAY*,
                                                                       HRESULT, ULONG) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDefaultServiceEvent::OnEventNotification(IMbnDeviceService*, ULONG, SAFEARRAY*) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDefaultServiceEvent::OnOpenDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) {
  data_session_event_.set();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDefaultServiceEvent::OnCloseDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) {
  data_session_event_.set();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDefaultServiceEvent::OnWriteDataComplete(IMbnDeviceService*, HRESULT, ULONG) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDefaultServiceEvent::OnReadData(IMbnDeviceService*, SAFEARRAY* deviceServiceData) {
  log_->Write(2, "[Success] OnSetCommandComplete called!");
  TakeReplyData(deviceServiceData);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDefaultServiceEvent::OnInterfaceStateChange(BSTR, MBN_DEVICE_SERVICES_INTERFACE_STATE) {
  return S_OK;
}

void CDefaultServiceEvent::SetRequestId(uint32_t id) {
  // The id is stored before the event is set, because a callback released by the event reads
  // expected_id_ straight away.
  expected_id_ = id;
  request_id_event_.set();
}

void CDefaultServiceEvent::ClearRequestId() {
  expected_id_ = 0;
  request_id_event_.reset();
}

void CDefaultServiceEvent::ResetAll() {
  session_event_.reset();
  reply_event_.reset();
  ClearRequestId();
  std::lock_guard<std::mutex> guard(reply_lock_);
  reply_.clear();
}

bool CDefaultServiceEvent::WaitSession() { return session_event_.wait(kWaitMs); }

bool CDefaultServiceEvent::WaitDataSession() { return data_session_event_.wait(kWaitMs); }

bool CDefaultServiceEvent::WaitReply(std::string& reply) {
  const bool fired = reply_event_.wait(kWaitMs);
  if (fired) {
    std::lock_guard<std::mutex> guard(reply_lock_);
    reply = reply_;
    reply_.clear();
  }
  // Done after a timeout too, so that the next completion has to wait for a new SetRequestId and
  // is not compared with the old id.
  ClearRequestId();
  return fired;
}
