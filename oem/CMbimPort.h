// The library's earlier MBIM port: one object that is every Mobile
// Broadband event sink at once, sends an AT text on the AT device service
// without waiting and takes the reply from the set-command completion.
// Nothing in the library creates one; the channel of the device tools
// library carries every command the exports send.
#pragma once

#include "CInstallLog.h"
#include "platform/event.h"
#include "tools/mbn/MbnApi.h"
#include "tools/mbn/MbnEvents.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// Seventeen interfaces each bring their own IUnknown and their own method table, so a CMbimPort*
// does not convert to IUnknown* without first naming one of the bases. An event source given the
// wrong base pointer would call through the wrong table.
class CMbimPort final : public IMbnConnectionEvents,
                        public IMbnInterfaceEvents,
                        public IMbnInterfaceManagerEvents,
                        public IMbnRegistrationEvents,
                        public IMbnConnectionManagerEvents,
                        public IMbnPinManagerEvents,
                        public IMbnPinEvents,
                        public IMbnSignalEvents,
                        public IMbnConnectionContextEvents,
                        public IMbnConnectionProfileEvents,
                        public IMbnSmsEvents,
                        public IMbnRadioEvents,
                        public IMbnDeviceServiceStateEvents,
                        public IMbnDeviceServicesEvents,
                        public IMbnConnectionProfileManagerEvents,
                        public IMbnServiceActivationEvents,
                        public IMbnMultiCarrierEvents {
 public:
  // The event kinds Close lets go of, in its order.
  enum class EventKind { device_services, interface_manager, mbn_interface, sms, signal, radio, pin_manager, pin,
                         registration };

  // serviceId: the device service the AT texts go to (empty: none given).
  // The event lines go to out.
  explicit CMbimPort(const wchar_t* serviceId, CInstallLog& log = CInstallLog::Instance(), std::FILE* out = stdout);
  // A copy would carry the same raw manager pointers and advise cookies as the original, and both
  // objects would then give them up. Event sources also know the port by its address, which a copy
  // does not share.
  CMbimPort(const CMbimPort&) = delete;
  CMbimPort& operator=(const CMbimPort&) = delete;
  // Need not be virtual because the class is final. Deleting the port through one of its interface
  // pointers would be undefined, since COM interfaces have no virtual destructor.
  ~CMbimPort();

  HRESULT Open();
  void Close();
  // Sends text's bytes (no terminator) with command id 1; 0 once sent. The
  // reply comes later, through the set-command completion.
  HRESULT SendData(const char* text);
  // Advises this object for one more event kind on the interface manager
  // (Open advises the device services events).
  HRESULT AdviseEvents(EventKind kind);

  // The completion's side: its event (reset by each send) and its text.
  bool WaitSetCommandFinished(uint32_t timeout_ms);
  // Returns a copy, so the caller's text stays as it is when a later completion changes reply_.
  // Call it after WaitSetCommandFinished has returned true; before that the text need not belong
  // to the last send.
  std::string ReplyText();
  // Reads a plain bool without a lock, so ask from the thread that opens and closes the port.
  bool Opened() const { return opened_; }

  // The pointer stored in object must be cast to the base that riid names, a request for IUnknown
  // must give the same pointer each time, and a success counts as one more reference for the
  // caller to release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  // One override serves the bases together, so a reference taken through the SMS interface and one
  // taken through the radio interface land in the same count_.
  ULONG STDMETHODCALLTYPE AddRef() override;
  // The count starts at 1 for the creator. If one connection point takes a reference it is 2, and
  // the creator's Release brings it to 1, so the port lives on until that point has let go.
  ULONG STDMETHODCALLTYPE Release() override;

  // IMbnConnectionEvents
  HRESULT STDMETHODCALLTYPE OnConnectComplete(IMbnConnection* connection, ULONG requestID, HRESULT status) override;
  HRESULT STDMETHODCALLTYPE OnDisconnectComplete(IMbnConnection* connection, ULONG requestID,
                                                 HRESULT status) override;
  HRESULT STDMETHODCALLTYPE OnConnectStateChange(IMbnConnection* connection) override;
  HRESULT STDMETHODCALLTYPE OnVoiceCallStateChange(IMbnConnection* connection) override;
  // IMbnInterfaceEvents
  HRESULT STDMETHODCALLTYPE OnInterfaceCapabilityAvailable(IMbnInterface* mbnInterface) override;
  HRESULT STDMETHODCALLTYPE OnSubscriberInformationChange(IMbnInterface* mbnInterface) override;
  // Brings the interface but not the new state, so the handler asks for it with GetReadyState and
  // sees the state as it is by then.
  HRESULT STDMETHODCALLTYPE OnReadyStateChange(IMbnInterface* mbnInterface) override;
  HRESULT STDMETHODCALLTYPE OnEmergencyModeChange(IMbnInterface* mbnInterface) override;
  HRESULT STDMETHODCALLTYPE OnHomeProviderAvailable(IMbnInterface* mbnInterface) override;
  // Shares its name with the IMbnMultiCarrier overload further down. The parameter type alone
  // tells them apart, so a call with a bare nullptr would be ambiguous.
  HRESULT STDMETHODCALLTYPE OnPreferredProvidersChange(IMbnInterface* mbnInterface) override;
  // requestID ties a completion to the call that began it. The handler leaves it unread, so two
  // overlapping requests look the same in the output.
  HRESULT STDMETHODCALLTYPE OnSetPreferredProvidersComplete(IMbnInterface* mbnInterface, ULONG requestID,
                                                            HRESULT status) override;
  HRESULT STDMETHODCALLTYPE OnScanNetworkComplete(IMbnInterface* mbnInterface, ULONG requestID,
                                                  HRESULT status) override;
  // IMbnInterfaceManagerEvents
  HRESULT STDMETHODCALLTYPE OnInterfaceArrival(IMbnInterface* newInterface) override;
  HRESULT STDMETHODCALLTYPE OnInterfaceRemoval(IMbnInterface* oldInterface) override;
  // IMbnRegistrationEvents
  HRESULT STDMETHODCALLTYPE OnRegisterModeAvailable(IMbnRegistration* registration) override;
  HRESULT STDMETHODCALLTYPE OnRegisterStateChange(IMbnRegistration* registration) override;
  HRESULT STDMETHODCALLTYPE OnPacketServiceStateChange(IMbnRegistration* registration) override;
  HRESULT STDMETHODCALLTYPE OnSetRegisterModeComplete(IMbnRegistration* registration, ULONG requestID,
                                                      HRESULT status) override;
  // IMbnConnectionManagerEvents
  HRESULT STDMETHODCALLTYPE OnConnectionArrival(IMbnConnection* newConnection) override;
  HRESULT STDMETHODCALLTYPE OnConnectionRemoval(IMbnConnection* oldConnection) override;
  // IMbnPinManagerEvents
  HRESULT STDMETHODCALLTYPE OnPinListAvailable(IMbnPinManager* pinManager) override;
  // pinInfo comes by value here but by pointer in the IMbnPinEvents completions, so a null check
  // has a meaning only there.
  HRESULT STDMETHODCALLTYPE OnGetPinStateComplete(IMbnPinManager* pinManager, MBN_PIN_INFO pinInfo, ULONG requestID,
                                                  HRESULT status) override;
  // IMbnPinEvents
  HRESULT STDMETHODCALLTYPE OnEnableComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID,
                                             HRESULT status) override;
  HRESULT STDMETHODCALLTYPE OnDisableComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID,
                                              HRESULT status) override;
  HRESULT STDMETHODCALLTYPE OnEnterComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID,
                                            HRESULT status) override;
  HRESULT STDMETHODCALLTYPE OnChangeComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID,
                                             HRESULT status) override;
  HRESULT STDMETHODCALLTYPE OnUnblockComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID,
                                              HRESULT status) override;
  // IMbnSignalEvents
  HRESULT STDMETHODCALLTYPE OnSignalStateChange(IMbnSignal* signal) override;
  HRESULT STDMETHODCALLTYPE OnSetSignalStateComplete(IMbnSignal* signal, ULONG requestID, HRESULT status) override;
  // IMbnConnectionContextEvents
  HRESULT STDMETHODCALLTYPE OnProvisionedContextListChange(IMbnConnectionContext* context) override;
  HRESULT STDMETHODCALLTYPE OnSetProvisionedContextComplete(IMbnConnectionContext* context, ULONG requestID,
                                                            HRESULT status) override;
  // IMbnConnectionProfileEvents
  HRESULT STDMETHODCALLTYPE OnProfileUpdate(IMbnConnectionProfile* newProfile) override;
  // IMbnSmsEvents
  HRESULT STDMETHODCALLTYPE OnSmsConfigurationChange(IMbnSms* sms) override;
  HRESULT STDMETHODCALLTYPE OnSetSmsConfigurationComplete(IMbnSms* sms, ULONG requestID, HRESULT status) override;
  HRESULT STDMETHODCALLTYPE OnSmsSendComplete(IMbnSms* sms, ULONG requestID, HRESULT status) override;
  // readMsgs stays the source's property: a handler may read it during the call but must not
  // destroy it or keep the pointer. moreMsgs is a VARIANT_BOOL, whose true is -1, so test it
  // against VARIANT_FALSE and not against 1.
  HRESULT STDMETHODCALLTYPE OnSmsReadComplete(IMbnSms* sms, MBN_SMS_FORMAT smsFormat, SAFEARRAY* readMsgs,
                                              VARIANT_BOOL moreMsgs, ULONG requestID, HRESULT status) override;
  HRESULT STDMETHODCALLTYPE OnSmsNewClass0Message(IMbnSms* sms, MBN_SMS_FORMAT smsFormat,
                                                  SAFEARRAY* readMsgs) override;
  HRESULT STDMETHODCALLTYPE OnSmsDeleteComplete(IMbnSms* sms, ULONG requestID, HRESULT status) override;
  HRESULT STDMETHODCALLTYPE OnSmsStatusChange(IMbnSms* sms) override;
  // IMbnRadioEvents
  HRESULT STDMETHODCALLTYPE OnRadioStateChange(IMbnRadio* newInterface) override;
  HRESULT STDMETHODCALLTYPE OnSetSoftwareRadioStateComplete(IMbnRadio* newInterface, ULONG requestID,
                                                            HRESULT status) override;
  // IMbnDeviceServiceStateEvents
  HRESULT STDMETHODCALLTYPE OnSessionsStateChange(BSTR interfaceID,
                                                  MBN_DEVICE_SERVICE_SESSIONS_STATE stateChange) override;
  // IMbnDeviceServicesEvents
  HRESULT STDMETHODCALLTYPE OnQuerySupportedCommandsComplete(IMbnDeviceService* deviceService,
                                                             SAFEARRAY* commandIDList, HRESULT status,
                                                             ULONG requestID) override;
  // In the device service completions status comes before requestID, the reverse of the
  // connection, PIN and SMS ones. The two integers convert into each other silently, so check the
  // parameter names when copying a body from one group to the other.
  HRESULT STDMETHODCALLTYPE OnOpenCommandSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                         ULONG requestID) override;
  HRESULT STDMETHODCALLTYPE OnCloseCommandSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                          ULONG requestID) override;
  // The receiving half of SendData. The array belongs to the source and is good for the length of
  // the call, so the text has to be copied out before the waiting thread is woken.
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
  // interfaceID is an input BSTR that the source frees, so a handler that wants it later needs its
  // own copy.
  HRESULT STDMETHODCALLTYPE OnInterfaceStateChange(BSTR interfaceID,
                                                   MBN_DEVICE_SERVICES_INTERFACE_STATE stateChange) override;
  // IMbnConnectionProfileManagerEvents
  HRESULT STDMETHODCALLTYPE OnConnectionProfileArrival(IMbnConnectionProfile* newConnectionProfile) override;
  HRESULT STDMETHODCALLTYPE OnConnectionProfileRemoval(IMbnConnectionProfile* oldConnectionProfile) override;
  // IMbnServiceActivationEvents
  HRESULT STDMETHODCALLTYPE OnActivationComplete(IMbnServiceActivation* serviceActivation,
                                                 SAFEARRAY* vendorSpecificData, ULONG requestID, HRESULT status,
                                                 ULONG networkError) override;
  // IMbnMultiCarrierEvents
  HRESULT STDMETHODCALLTYPE OnSetHomeProviderComplete(IMbnMultiCarrier* mbnInterface, ULONG requestID,
                                                      HRESULT status) override;
  HRESULT STDMETHODCALLTYPE OnCurrentCellularClassChange(IMbnMultiCarrier* mbnInterface) override;
  // Needed beside the IMbnInterface overload of the same name: without an override for each, the
  // class would stay abstract and could not be created.
  HRESULT STDMETHODCALLTYPE OnPreferredProvidersChange(IMbnMultiCarrier* mbnInterface) override;
  HRESULT STDMETHODCALLTYPE OnScanNetworkComplete(IMbnMultiCarrier* mbnInterface, ULONG requestID,
                                                  HRESULT status) override;
  HRESULT STDMETHODCALLTYPE OnInterfaceCapabilityChange(IMbnMultiCarrier* mbnInterface) override;

 private:
  // One subscription. Unadvise needs the cookie that this very point's Advise gave out, so the two
  // are kept together with the kind they belong to.
  struct Advised {
    EventKind kind;
    // A raw pointer: no reference is added when the vector grows and moves its entries, so the
    // reference belonging to an entry has to be released exactly once.
    IConnectionPoint* point;
    DWORD cookie;
  };

  // Unadvises every kind and lets go of the managers; log lines only when
  // asked (Close), none when the object goes.
  void Disconnect(bool log);
  // Gives no HRESULT, so a failure can only show in the pointer itself; test it for null before
  // use.
  IMbnInterface* FirstInterface();
  // Opens the command session when none is, sends, closes what it opened.
  HRESULT SendOnService(IMbnDeviceService* service, const char* text);
  // One line "<interface>::<event>()" on the output.
  void Print(const char* line);

  // Atomic because event sources may take and drop references on threads of their own while the
  // owner does the same.
  std::atomic<ULONG> count_{1};
  // Held by reference, so the log has to outlive the port and the events that still come in while
  // it closes.
  CInstallLog& log_;
  // The handlers print here, so a stream that the caller opened must stay open until the events
  // are unadvised.
  std::FILE* out_;
  // A string of the port's own, so the caller's buffer need not live on; const, so the service
  // cannot change between two sends.
  const std::wstring service_id_;
  // Null until a manager is obtained, and to be released before COM is shut down on the thread.
  IMbnInterfaceManager* interface_manager_ = nullptr;
  IMbnDeviceServicesManager* services_manager_ = nullptr;
  // Guards advised_ alone. The reply has its own lock, so storing one need not wait while
  // subscriptions are added or removed.
  std::mutex advised_lock_;
  std::vector<Advised> advised_;
  bool opened_ = false;
  // A count and not a flag, because COM starts nest: each successful start, S_FALSE included,
  // needs an end of its own, so two starts need two ends.
  int com_starts_ = 0;
  // The reset has to come before the send. In the other order a quick reply would set the event
  // first, the reset would wipe it, and the waiter would run into its timeout.
  platform::Event set_command_finished_{true};
  // The completion writes reply_ on the source's thread while ReplyText reads it on the caller's,
  // so both sides have to take this lock.
  std::mutex reply_lock_;
  // One string serves all sends, so two sends in flight could not tell their replies apart. Send,
  // wait, read, and only then send again.
  std::string reply_;
};
