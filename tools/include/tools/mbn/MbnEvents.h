// The Mobile Broadband event interfaces beside the device services events
// of MbnApi.h, for an object that takes every kind of event at once: slot
// order, the arguments each event hands over, and their identifiers. Ours,
// like MbnApi.h; the objects the events name are declared only as far as a
// handler calls them (an interface's ready state, a registration's state).
#pragma once

#include "tools/mbn/MbnApi.h"

struct IMbnConnection;
struct IMbnPinManager;
struct IMbnPin;
struct IMbnSignal;
struct IMbnConnectionContext;
struct IMbnConnectionProfile;
struct IMbnSms;
struct IMbnRadio;
struct IMbnServiceActivation;
struct IMbnMultiCarrier;

// The values are not ranked by success: 3 to 5 (home, roaming, partner) mean registered, but 6
// means denied, so a test for 3 or more would be wrong.
enum MBN_REGISTER_STATE {
  MBN_REGISTER_STATE_NONE = 0,
  MBN_REGISTER_STATE_DEREGISTERED = 1,
  MBN_REGISTER_STATE_SEARCHING = 2,
  MBN_REGISTER_STATE_HOME = 3,
  MBN_REGISTER_STATE_ROAMING = 4,
  MBN_REGISTER_STATE_PARTNER = 5,
  MBN_REGISTER_STATE_DENIED = 6
};

// Used in both directions: GetRegisterMode reports it and SetRegisterMode requests it.
enum MBN_REGISTER_MODE { MBN_REGISTER_MODE_NONE = 0, MBN_REGISTER_MODE_AUTOMATIC = 1, MBN_REGISTER_MODE_MANUAL = 2 };

enum MBN_SMS_FORMAT { MBN_SMS_FORMAT_NONE = 0, MBN_SMS_FORMAT_PDU = 0x1, MBN_SMS_FORMAT_TEXT = 0x2 };

// The one value is 0, so a variable set to zero can't be told from a real event.
enum MBN_DEVICE_SERVICE_SESSIONS_STATE { MBN_DEVICE_SERVICE_SESSIONS_RESTORED = 0 };

// State and type are plain int in place of enums, which keeps the size the same. Since the
// structure crosses the COM boundary, by value in OnGetPinStateComplete and by pointer in the
// IMbnPinEvents calls, its field order and sizes must not change.
struct MBN_PIN_INFO {
  int pinState;
  int pinType;
  ULONG attemptsRemaining;
};

// Declared in full because registration events bring only this object and a handler reads the
// state from it. GetRegisterState is slot 3, right after the IUnknown methods; the methods after
// it keep the table complete.
struct IMbnRegistration : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRegisterState(MBN_REGISTER_STATE* registerState) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRegisterMode(MBN_REGISTER_MODE* registerMode) = 0;
  // Under COM rules the caller owns the returned string and frees it with SysFreeString; the same
  // holds for the provider name and roaming text.
  virtual HRESULT STDMETHODCALLTYPE GetProviderID(BSTR* providerID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProviderName(BSTR* providerName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRoamingText(BSTR* roamingText) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAvailableDataClasses(ULONG* availableDataClasses) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentDataClass(ULONG* currentDataClass) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRegistrationNetworkError(ULONG* registrationNetworkError) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPacketAttachNetworkError(ULONG* packetAttachNetworkError) = 0;
  // Only starts the change. The result comes in OnSetRegisterModeComplete with the same request
  // ID.
  virtual HRESULT STDMETHODCALLTYPE SetRegisterMode(MBN_REGISTER_MODE registerMode, LPCWSTR providerID,
                                                    ULONG dataClass, ULONG* requestID) = 0;
};

// Here requestID comes before status, the reverse of the device services events in MbnApi.h. Both
// are integers that convert into each other silently, so a handler body copied from there could
// mix them up without a compiler error.
struct IMbnConnectionEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnConnectComplete(IMbnConnection* connection, ULONG requestID,
                                                      HRESULT status) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDisconnectComplete(IMbnConnection* connection, ULONG requestID,
                                                         HRESULT status) = 0;
  // Carries no state, and IMbnConnection is only a name here, so a handler can note that something
  // changed but not ask what.
  virtual HRESULT STDMETHODCALLTYPE OnConnectStateChange(IMbnConnection* connection) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnVoiceCallStateChange(IMbnConnection* connection) = 0;
};

// Passes the IMbnInterface declared in MbnApi.h, so its methods can be called directly from a
// handler.
struct IMbnInterfaceEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnInterfaceCapabilityAvailable(IMbnInterface* mbnInterface) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSubscriberInformationChange(IMbnInterface* mbnInterface) = 0;
  // The new state is not an argument; a handler gets it with GetReadyState on the interface passed
  // in.
  virtual HRESULT STDMETHODCALLTYPE OnReadyStateChange(IMbnInterface* mbnInterface) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnEmergencyModeChange(IMbnInterface* mbnInterface) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnHomeProviderAvailable(IMbnInterface* mbnInterface) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnPreferredProvidersChange(IMbnInterface* mbnInterface) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSetPreferredProvidersComplete(IMbnInterface* mbnInterface, ULONG requestID,
                                                                    HRESULT status) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnScanNetworkComplete(IMbnInterface* mbnInterface, ULONG requestID,
                                                          HRESULT status) = 0;
};

// Reports interfaces coming and going, whereas IMbnInterfaceEvents reports changes on one that
// exists.
struct IMbnInterfaceManagerEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnInterfaceArrival(IMbnInterface* newInterface) = 0;
  // A handler that kept a reference from the arrival should release it here, or the old object
  // stays alive.
  virtual HRESULT STDMETHODCALLTYPE OnInterfaceRemoval(IMbnInterface* oldInterface) = 0;
};

struct IMbnRegistrationEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnRegisterModeAvailable(IMbnRegistration* registration) = 0;
  // As with the ready state, the handler calls GetRegisterState on the argument to learn the new
  // value.
  virtual HRESULT STDMETHODCALLTYPE OnRegisterStateChange(IMbnRegistration* registration) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnPacketServiceStateChange(IMbnRegistration* registration) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSetRegisterModeComplete(IMbnRegistration* registration, ULONG requestID,
                                                              HRESULT status) = 0;
};

struct IMbnConnectionManagerEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnConnectionArrival(IMbnConnection* newConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnConnectionRemoval(IMbnConnection* oldConnection) = 0;
};

struct IMbnPinManagerEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnPinListAvailable(IMbnPinManager* pinManager) = 0;
  // The PIN data is passed by value here but by pointer in IMbnPinEvents. Changing one to match
  // the other would break the calling convention.
  virtual HRESULT STDMETHODCALLTYPE OnGetPinStateComplete(IMbnPinManager* pinManager, MBN_PIN_INFO pinInfo,
                                                          ULONG requestID, HRESULT status) = 0;
};

// The five completions have the same argument list, so they can share one helper; only the method
// called tells which operation ended.
struct IMbnPinEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnEnableComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID,
                                                     HRESULT status) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDisableComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID,
                                                      HRESULT status) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnEnterComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID,
                                                    HRESULT status) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnChangeComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID,
                                                     HRESULT status) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnUnblockComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID,
                                                      HRESULT status) = 0;
};

// The first method reports a change, the second the end of a request; only the second has an ID to
// match.
struct IMbnSignalEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnSignalStateChange(IMbnSignal* signal) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSetSignalStateComplete(IMbnSignal* signal, ULONG requestID,
                                                             HRESULT status) = 0;
};

struct IMbnConnectionContextEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnProvisionedContextListChange(IMbnConnectionContext* context) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSetProvisionedContextComplete(IMbnConnectionContext* context, ULONG requestID,
                                                                    HRESULT status) = 0;
};

// A single method, in slot 3, that hands over the updated profile itself.
struct IMbnConnectionProfileEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnProfileUpdate(IMbnConnectionProfile* newProfile) = 0;
};

struct IMbnSmsEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnSmsConfigurationChange(IMbnSms* sms) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSetSmsConfigurationComplete(IMbnSms* sms, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSmsSendComplete(IMbnSms* sms, ULONG requestID, HRESULT status) = 0;
  // One read can be answered by several calls with the same request ID; moreMsgs tells whether
  // others follow. It is a VARIANT_BOOL with true as -1, so compare it with VARIANT_FALSE rather
  // than with 1.
  virtual HRESULT STDMETHODCALLTYPE OnSmsReadComplete(IMbnSms* sms, MBN_SMS_FORMAT smsFormat, SAFEARRAY* readMsgs,
                                                      VARIANT_BOOL moreMsgs, ULONG requestID, HRESULT status) = 0;
  // Comes without request ID or status because the message arrived unasked, not as the answer to a
  // read.
  virtual HRESULT STDMETHODCALLTYPE OnSmsNewClass0Message(IMbnSms* sms, MBN_SMS_FORMAT smsFormat,
                                                          SAFEARRAY* readMsgs) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSmsDeleteComplete(IMbnSms* sms, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSmsStatusChange(IMbnSms* sms) = 0;
};

// The argument called newInterface is an IMbnRadio, not an IMbnInterface, so GetReadyState can't
// be called on it.
struct IMbnRadioEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnRadioStateChange(IMbnRadio* newInterface) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSetSoftwareRadioStateComplete(IMbnRadio* newInterface, ULONG requestID,
                                                                    HRESULT status) = 0;
};

// Identifies the interface by its ID string instead of an object; a handler compares it with the
// text from get_InterfaceID.
struct IMbnDeviceServiceStateEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnSessionsStateChange(BSTR interfaceID,
                                                          MBN_DEVICE_SERVICE_SESSIONS_STATE stateChange) = 0;
};

// Reports profiles being added and removed; a change within a profile goes to
// IMbnConnectionProfileEvents.
struct IMbnConnectionProfileManagerEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnConnectionProfileArrival(IMbnConnectionProfile* newConnectionProfile) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnConnectionProfileRemoval(IMbnConnectionProfile* oldConnectionProfile) = 0;
};

struct IMbnServiceActivationEvents : public IUnknown {
  // networkError follows status as a separate value, so a handler that logs only status loses the
  // network's own reason.
  virtual HRESULT STDMETHODCALLTYPE OnActivationComplete(IMbnServiceActivation* serviceActivation,
                                                         SAFEARRAY* vendorSpecificData, ULONG requestID,
                                                         HRESULT status, ULONG networkError) = 0;
};

// OnPreferredProvidersChange and OnScanNetworkComplete also exist in IMbnInterfaceEvents. In a
// class that implements both interfaces they are overloads told apart by the type of the first
// argument, and each needs its own override.
struct IMbnMultiCarrierEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnSetHomeProviderComplete(IMbnMultiCarrier* mbnInterface, ULONG requestID,
                                                              HRESULT status) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnCurrentCellularClassChange(IMbnMultiCarrier* mbnInterface) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnPreferredProvidersChange(IMbnMultiCarrier* mbnInterface) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnScanNetworkComplete(IMbnMultiCarrier* mbnInterface, ULONG requestID,
                                                          HRESULT status) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnInterfaceCapabilityChange(IMbnMultiCarrier* mbnInterface) = 0;
};

namespace mbn {
// Most of the family shares one pattern, {DCBBBAB6-20xx-4BBB-AAEE-338E368AF6FA}.
constexpr GUID family_iid(uint16_t number, uint32_t first = 0xDCBBBAB6) {
  // Only the first two fields vary: family_iid(0x2002) gives
  // {DCBBBAB6-2002-4BBB-AAEE-338E368AF6FA}. Being constexpr, the IDs are fixed at compile time and
  // don't depend on initialization order.
  return GUID{first, number, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
}
// The numbers follow no regular step, so an ID can't be worked out from its neighbour. A wrong one
// still compiles, but QueryInterface would then miss the interface or answer for another.
constexpr GUID kIidInterfaceEvents = family_iid(0x2002);
constexpr GUID kIidSignalEvents = family_iid(0x2004);
constexpr GUID kIidPinManagerEvents = family_iid(0x2006);
constexpr GUID kIidPinEvents = family_iid(0x2008);
constexpr GUID kIidRegistrationEvents = family_iid(0x200A);
constexpr GUID kIidConnectionContextEvents = family_iid(0x200C);
constexpr GUID kIidConnectionEvents = family_iid(0x200E);
constexpr GUID kIidConnectionProfileEvents = family_iid(0x2011);
constexpr GUID kIidSmsEvents = family_iid(0x2016);
constexpr GUID kIidServiceActivationEvents = family_iid(0x2018);
constexpr GUID kIidInterfaceManagerEvents = family_iid(0x201C);
constexpr GUID kIidConnectionManagerEvents = family_iid(0x201E);
constexpr GUID kIidConnectionProfileManagerEvents = family_iid(0x201F);
// Shares the number 0x201F with the connection profile manager events above; only the different
// first field keeps the two apart, so the second argument must not be dropped.
constexpr GUID kIidRadioEvents = family_iid(0x201F, 0xDCDDDAB6);
constexpr GUID kIidMultiCarrierEvents = family_iid(0x2021, 0xDCDDDAB6);
// {5D3FF196-89EE-49D8-8B60-33FFDDFFC58D}
constexpr GUID kIidDeviceServiceStateEvents = {0x5D3FF196, 0x89EE, 0x49D8,
                                               {0x8B, 0x60, 0x33, 0xFF, 0xDD, 0xFF, 0xC5, 0x8D}};
}  // namespace mbn
