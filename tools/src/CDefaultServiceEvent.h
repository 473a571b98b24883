// The channel's Mobile Broadband event sink: takes completions on the API's
// threads and hands them to the waiting caller through events.
#pragma once

#include "tools/IGlobalTools.h"
#include "tools/mbn/MbnApi.h"
#include "platform/event.h"

#include <atomic>
#include <mutex>
#include <string>

// A counted COM object: the creator owns the first reference and Release deletes the object at 0,
// so it must be created with new. Callbacks and the Wait methods run on different threads, which
// is why they share state through events, atomics and the locked reply text.
class CDefaultServiceEvent final : public IMbnDeviceServicesEvents {
 public:
  // Upper limit for each Wait method; they return false when it runs out.
  static constexpr uint32_t kWaitMs = 5000;
  // How long OnSetCommandComplete holds its callback thread while waiting for SetRequestId; longer
  // than kWaitMs.
  static constexpr uint32_t kRequestIdWaitMs = 12288;

  CDefaultServiceEvent();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE OnQuerySupportedCommandsComplete(IMbnDeviceService* deviceService,
                                                             SAFEARRAY* commandIDList, HRESULT status,
                                                             ULONG requestID) override;
  HRESULT STDMETHODCALLTYPE OnOpenCommandSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                         ULONG requestID) override;
  HRESULT STDMETHODCALLTYPE OnCloseCommandSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                          ULONG requestID) override;
  HRESULT STDMETHODCALLTYPE OnSetCommandComplete(IMbnDeviceService* deviceService, ULONG responseID,
                                                 SAFEARRAY* deviceServiceData, HRESULT status,
                                                 ULONG requestID) override;
  HRESULT STDMETHODCALLTYPE OnQueryCommandComplete(IMbnDeviceService* deviceService, ULONG responseID,
                                                   SAFEARRAY* deviceServiceData, HRESULT status,
                                                   ULONG requestID) override;
  HRESULT STDMETHODCALLTYPE OnEventNotification(IMbnDeviceService* deviceService, ULONG eventID,
                                                SAFEARRAY* deviceServiceData) override;
  HRESULT STDMETHODCALLTYPE OnOpenDataSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                      ULONG requestID) override;
  HRESULT STDMETHODCALLTYPE OnCloseDataSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                       ULONG requestID) override;
  HRESULT STDMETHODCALLTYPE OnWriteDataComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                ULONG requestID) override;
  HRESULT STDMETHODCALLTYPE OnReadData(IMbnDeviceService* deviceService, SAFEARRAY* deviceServiceData) override;
  HRESULT STDMETHODCALLTYPE OnInterfaceStateChange(BSTR interfaceID,
                                                   MBN_DEVICE_SERVICES_INTERFACE_STATE stateChange) override;
  virtual ~CDefaultServiceEvent();

  // Has to follow a successful SetCommand, otherwise OnSetCommandComplete runs into its timeout
  // and drops the reply.
  void SetRequestId(uint32_t id);
  void ClearRequestId();
  // Also discards reply text left from an earlier command. Call it before the command is sent,
  // since afterwards it could erase the new reply.
  void ResetAll();
  bool WaitSession();
  bool WaitDataSession();
  // Returns the text gathered so far and empties the buffer; on a timeout it returns false and
  // leaves reply as it was.
  bool WaitReply(std::string& reply);

 private:
  // Appends the completion's bytes to the reply text and wakes the caller.
  void TakeReplyData(SAFEARRAY* data);

  // Guards reply_, which callbacks append to while the caller may be reading or clearing it.
  std::mutex reply_lock_;
  std::string reply_;
  std::atomic<uint32_t> count_{1};
  platform::Event reply_event_{false};
  // Set by open and close completions alike, so just one of the two may be pending at a time.
  platform::Event session_event_{false};
  platform::Event data_session_event_{false};
  platform::Event request_id_event_{true};
  // Counted reference, taken in the constructor and given back in the destructor.
  IGlobalTools::ILog* log_;
  // Holds a single id, so one command at a time can be matched; ClearRequestId puts it back to 0.
  std::atomic<uint32_t> expected_id_{0};
};
