// The events the port only reports: each prints its interface and name; a
// connect or disconnect that went well, a ready state, a registration state
// and a packet service change are logged too.
#include "CMbimPort.h"

// IMbnConnectionEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnConnectComplete(IMbnConnection*, ULONG, HRESULT status) {
  // Printed before status is looked at, so the output shows a failed connect too; just the log
  // line depends on the outcome.
  Print("MbnConnectionEvents::OnConnectComplete()");
  // SUCCEEDED holds for any HRESULT that is not negative, so S_FALSE (1) is logged as a success as
  // well, while E_FAIL (0x80004005) leaves no line in the log.
  if (SUCCEEDED(status)) log_.WriteToLog(2, "[ok]OnConnectComplete() success!");
  // S_OK tells the source that the event was taken. Returning status instead would report a failed
  // connect as a failed handler.
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnDisconnectComplete(IMbnConnection*, ULONG, HRESULT status) {
  Print("MbnConnectionEvents::OnDisconnectComplete()");
  // A failed disconnect leaves the printed line alone, with nothing in the log to go with it.
  if (SUCCEEDED(status)) log_.WriteToLog(2, "[ok]OnDisconnectComplete() success!");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnConnectStateChange(IMbnConnection*) {
  // The connection is not asked for its new state, so this line says that something changed but
  // not what.
  Print("MbnConnectionEvents::OnConnectStateChange()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnVoiceCallStateChange(IMbnConnection*) {
  Print("MbnConnectionEvents::OnVoiceCallStateChange()");
  return S_OK;
}

// IMbnInterfaceEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnInterfaceCapabilityAvailable(IMbnInterface*) {
  Print("MbnInterfaceEvents::OnInterfaceCapabilityAvailable()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnSubscriberInformationChange(IMbnInterface*) {
  // The interface is not queried, so no subscriber data reaches the output or the log from here.
  Print("MbnInterfaceEvents::OnSubscriberInformationChange()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnReadyStateChange(IMbnInterface* mbnInterface) {
  Print("MbnInterfaceEvents::OnReadyStateChange()");
  // Keeps the variable defined should the call below fail or not be made at all.
  MBN_READY_STATE ready = MBN_READY_STATE_NONE;
  // A null interface takes the same path as a failed call: hr becomes E_POINTER and the error
  // branch logs 0x80004003, without a call through the null pointer.
  const HRESULT hr = mbnInterface != nullptr ? mbnInterface->GetReadyState(&ready) : E_POINTER;
  if (SUCCEEDED(hr)) {
    // The cast is there because a variadic call does not know the parameter type, and %d expects
    // an int.
    log_.WriteToLog(2, "[ok]OnReadyStateChange(): readyState=%d", static_cast<int>(ready));
  } else {
    // HRESULT is signed, so the cast gives %x the unsigned value it expects. A failure code then
    // prints in its familiar form of eight hex digits.
    log_.WriteToLog(0, "[error]OnReadyStateChange(): GetReadyState hr=0x%x", static_cast<unsigned>(hr));
  }
  // A failed query ends in the log; the source gets S_OK either way.
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnEmergencyModeChange(IMbnInterface*) {
  Print("MbnInterfaceEvents::OnEmergencyModeChange()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnHomeProviderAvailable(IMbnInterface*) {
  Print("MbnInterfaceEvents::OnHomeProviderAvailable()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnPreferredProvidersChange(IMbnInterface*) {
  // The prefix matters: the multi-carrier handler has the same event name, and only the interface
  // part of the line tells the two apart.
  Print("MbnInterfaceEvents::OnPreferredProvidersChange()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnSetPreferredProvidersComplete(IMbnInterface*, ULONG, HRESULT) {
  // The status is left unread, so a refused list prints the same line as an accepted one.
  Print("MbnInterfaceEvents::OnSetPreferredProvidersComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnScanNetworkComplete(IMbnInterface*, ULONG, HRESULT) {
  // Says that the scan ended, not what it found or whether it worked; the interface would have to
  // be asked for the networks.
  Print("MbnInterfaceEvents::OnScanNetworkComplete()");
  return S_OK;
}

// IMbnInterfaceManagerEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnInterfaceArrival(IMbnInterface*) {
  // The new interface is neither stored nor opened, so no reference is taken. Code that wants to
  // keep the pointer after this returns must AddRef it first.
  Print("MbnInterfaceManagerEvents::OnInterfaceArrival()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnInterfaceRemoval(IMbnInterface*) {
  // Nothing is released or closed, so a removal changes no state of the port itself.
  Print("MbnInterfaceManagerEvents::OnInterfaceRemoval()");
  return S_OK;
}

// IMbnRegistrationEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnRegisterModeAvailable(IMbnRegistration*) {
  Print("MbnRegistrationEvents::OnRegisterModeAvailable()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnRegisterStateChange(IMbnRegistration* registration) {
  Print("MbnRegistrationEvents::OnRegisterStateChange()");
  MBN_REGISTER_STATE state = MBN_REGISTER_STATE_NONE;
  // The event does not carry the state, so it is fetched by a call back into the source. A null
  // registration again becomes E_POINTER and ends in the error branch.
  const HRESULT hr = registration != nullptr ? registration->GetRegisterState(&state) : E_POINTER;
  if (SUCCEEDED(hr)) {
    log_.WriteToLog(2, "[ok]OnRegisterStateChange(): registerState=%d", static_cast<int>(state));
  } else {
    log_.WriteToLog(0, "[error]OnRegisterStateChange(): GetRegisterState hr=0x%x", static_cast<unsigned>(hr));
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnPacketServiceStateChange(IMbnRegistration* registration) {
  Print("MbnRegistrationEvents::OnPacketServiceStateChange()");
  ULONG error = 0;
  // Asks for the network error of the attach and not for the packet service state, so the log does
  // not tell whether the service was attached or detached.
  const HRESULT hr = registration != nullptr ? registration->GetPacketAttachNetworkError(&error) : E_POINTER;
  if (SUCCEEDED(hr)) {
    // The [ok] speaks of the query, not of the network: an attach error of 8 is logged as [ok]
    // with packetAttachNetworkError=0x8, and no error as 0x0.
    log_.WriteToLog(2, "[ok]OnPacketServiceStateChange(): packetAttachNetworkError=0x%x",
                    static_cast<unsigned>(error));
  } else {
    log_.WriteToLog(0, "[error]OnPacketServiceStateChange(): GetPacketAttachNetworkError hr=0x%x",
                    static_cast<unsigned>(hr));
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnSetRegisterModeComplete(IMbnRegistration*, ULONG, HRESULT) {
  // A mode change that failed prints the same line, as the status is not read.
  Print("MbnRegistrationEvents::OnSetRegisterModeComplete()");
  return S_OK;
}

// IMbnConnectionManagerEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnConnectionArrival(IMbnConnection*) {
  Print("MbnConnectionManagerEvents::OnConnectionArrival()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnConnectionRemoval(IMbnConnection*) {
  Print("MbnConnectionManagerEvents::OnConnectionRemoval()");
  return S_OK;
}

// IMbnPinManagerEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnPinListAvailable(IMbnPinManager*) {
  Print("MbnPinManagerEvents::OnPinListAvailable()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnGetPinStateComplete(IMbnPinManager*, MBN_PIN_INFO, ULONG, HRESULT) {
  // The PIN info is a copy that goes unread, so neither the PIN's state nor the attempts left are
  // shown.
  Print("MbnPinManagerEvents::OnGetPinStateComplete()");
  return S_OK;
}

// IMbnPinEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnEnableComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) {
  // The five PIN completions work alike: status and pinInfo are not read, so a rejected PIN prints
  // the same line as an accepted one, and a null pinInfo does no harm.
  Print("MbnPinEvents::OnEnableComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnDisableComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) {
  Print("MbnPinEvents::OnDisableComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnEnterComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) {
  Print("MbnPinEvents::OnEnterComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnChangeComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) {
  Print("MbnPinEvents::OnChangeComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnUnblockComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) {
  Print("MbnPinEvents::OnUnblockComplete()");
  return S_OK;
}

// IMbnSignalEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnSignalStateChange(IMbnSignal*) {
  // The signal object is not asked for its strength; the line only marks that it changed.
  Print("MbnSignalEvents::OnSignalStateChange()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnSetSignalStateComplete(IMbnSignal*, ULONG, HRESULT) {
  Print("MbnSignalEvents::OnSetSignalStateComplete()");
  return S_OK;
}

// IMbnConnectionContextEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnProvisionedContextListChange(IMbnConnectionContext*) {
  Print("MbnConnectionContextEvents::OnProvisionedContextListChange()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnSetProvisionedContextComplete(IMbnConnectionContext*, ULONG, HRESULT) {
  Print("MbnConnectionContextEvents::OnSetProvisionedContextComplete()");
  return S_OK;
}

// IMbnConnectionProfileEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnProfileUpdate(IMbnConnectionProfile*) {
  Print("MbnConnectionProfileEvents::OnProfileUpdate()");
  return S_OK;
}

// IMbnSmsEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnSmsConfigurationChange(IMbnSms*) {
  Print("MbnSmsEvents::OnSmsConfigurationChange()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnSetSmsConfigurationComplete(IMbnSms*, ULONG, HRESULT) {
  Print("MbnSmsEvents::OnSetSmsConfigurationComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnSmsSendComplete(IMbnSms*, ULONG, HRESULT) {
  Print("MbnSmsEvents::OnSmsSendComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnSmsReadComplete(IMbnSms*, MBN_SMS_FORMAT, SAFEARRAY*, VARIANT_BOOL, ULONG,
                                                       HRESULT) {
  // Neither the messages nor moreMsgs is read, so no message text is printed and no further read
  // is started. The array stays with the source, so there is nothing to free.
  Print("MbnSmsEvents::OnSmsReadComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnSmsNewClass0Message(IMbnSms*, MBN_SMS_FORMAT, SAFEARRAY*) {
  // The message comes with the event and is dropped here. Code that wants it has to copy it out of
  // the array before returning.
  Print("MbnSmsEvents::OnSmsNewClass0Message()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnSmsDeleteComplete(IMbnSms*, ULONG, HRESULT) {
  Print("MbnSmsEvents::OnSmsDeleteComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnSmsStatusChange(IMbnSms*) {
  Print("MbnSmsEvents::OnSmsStatusChange()");
  return S_OK;
}

// IMbnRadioEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnRadioStateChange(IMbnRadio*) {
  Print("MbnRadioEvents::OnRadioStateChange()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnSetSoftwareRadioStateComplete(IMbnRadio*, ULONG, HRESULT) {
  Print("MbnRadioEvents::OnSetSoftwareRadioStateComplete()");
  return S_OK;
}

// IMbnDeviceServiceStateEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnSessionsStateChange(BSTR, MBN_DEVICE_SERVICE_SESSIONS_STATE) {
  Print("MbnDeviceServiceStateEvents::OnSessionsStateChange()");
  return S_OK;
}

// IMbnDeviceServicesEvents (the set-command completion is the port's own road)
HRESULT STDMETHODCALLTYPE CMbimPort::OnQuerySupportedCommandsComplete(IMbnDeviceService*, SAFEARRAY*, HRESULT,
                                                                      ULONG) {
  // The id list is not stored, so the port cannot look up later from it which commands the service
  // supports.
  Print("MbnDeviceServicesEvents::OnQuerySupportedCommandsComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnOpenCommandSessionComplete(IMbnDeviceService*, HRESULT, ULONG) {
  // Sets no event and stores no result, so a thread cannot wait here for the session to open, and
  // a failed opening prints the same line.
  Print("MbnDeviceServicesEvents::OnOpenCommandSessionComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnCloseCommandSessionComplete(IMbnDeviceService*, HRESULT, ULONG) {
  Print("MbnDeviceServicesEvents::OnCloseCommandSessionComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnQueryCommandComplete(IMbnDeviceService*, ULONG, SAFEARRAY*, HRESULT, ULONG) {
  // Leaves set_command_finished_ and reply_ alone, though it has the same parameters as the set
  // completion. The end of a query therefore does not wake a thread in WaitSetCommandFinished.
  Print("MbnDeviceServicesEvents::OnQueryCommandComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnEventNotification(IMbnDeviceService*, ULONG, SAFEARRAY*) {
  // Data that the device sends unasked ends here. It is kept out of reply_, which would otherwise
  // mix it with the answer to a send.
  Print("MbnDeviceServicesEvents::OnEventNotification()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnOpenDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) {
  Print("MbnDeviceServicesEvents::OnOpenDataSessionComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnCloseDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) {
  Print("MbnDeviceServicesEvents::OnCloseDataSessionComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnWriteDataComplete(IMbnDeviceService*, HRESULT, ULONG) {
  Print("MbnDeviceServicesEvents::OnWriteDataComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnReadData(IMbnDeviceService*, SAFEARRAY*) {
  // The bytes are not taken from the array, so data session input goes no further than this line.
  Print("MbnDeviceServicesEvents::OnReadData()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnInterfaceStateChange(BSTR, MBN_DEVICE_SERVICES_INTERFACE_STATE) {
  Print("MbnDeviceServicesEvents::OnInterfaceStateChange()");
  return S_OK;
}

// IMbnConnectionProfileManagerEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnConnectionProfileArrival(IMbnConnectionProfile*) {
  Print("MbnConnectionProfileManagerEvents::OnConnectionProfileArrival()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnConnectionProfileRemoval(IMbnConnectionProfile*) {
  Print("MbnConnectionProfileManagerEvents::OnConnectionProfileRemoval()");
  return S_OK;
}

// IMbnServiceActivationEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnActivationComplete(IMbnServiceActivation*, SAFEARRAY*, ULONG, HRESULT, ULONG) {
  // Both status and networkError go unread: the line means that the activation ended, not that it
  // worked.
  Print("MbnServiceActivationEvents::OnActivationComplete()");
  return S_OK;
}

// IMbnMultiCarrierEvents
HRESULT STDMETHODCALLTYPE CMbimPort::OnSetHomeProviderComplete(IMbnMultiCarrier*, ULONG, HRESULT) {
  Print("MbnMultiCarrierEvents::OnSetHomeProviderComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnCurrentCellularClassChange(IMbnMultiCarrier*) {
  Print("MbnMultiCarrierEvents::OnCurrentCellularClassChange()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnPreferredProvidersChange(IMbnMultiCarrier*) {
  // Picked by the IMbnMultiCarrier parameter. It shares no code with the IMbnInterface handler of
  // that name, so a change to one has to be made in the other too.
  Print("MbnMultiCarrierEvents::OnPreferredProvidersChange()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnScanNetworkComplete(IMbnMultiCarrier*, ULONG, HRESULT) {
  // Printed whatever the status was, like the scan completion of the plain interface.
  Print("MbnMultiCarrierEvents::OnScanNetworkComplete()");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMbimPort::OnInterfaceCapabilityChange(IMbnMultiCarrier*) {
  Print("MbnMultiCarrierEvents::OnInterfaceCapabilityChange()");
  return S_OK;
}
