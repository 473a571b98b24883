// The part of the Windows Mobile Broadband API that the AT channel uses:
// interfaces in their slot order and their identifiers. Ours, so that the
// Windows build needs no SDK header and the stand-in server in sim/ can
// implement exactly the same layout.
#pragma once

#include "platform/com.h"

// Declares the COM interfaces through which a caller reaches a device service of a mobile
// broadband modem. The path runs from the interface manager to an interface and its ID, from there
// through the device services manager to a context, and from the context to the service. Requests
// on a service only start work: each hands back a request ID, and the outcome arrives later in the
// IMbnDeviceServicesEvents call that carries the same ID. Calls go by vtable slot, so the order
// and signatures of the methods are binary contract, even for methods nobody calls.
enum MBN_READY_STATE {
  MBN_READY_STATE_OFF = 0,
  MBN_READY_STATE_INITIALIZED = 1,
  MBN_READY_STATE_SIM_NOT_INSERTED = 2,
  MBN_READY_STATE_BAD_SIM = 3,
  MBN_READY_STATE_FAILURE = 4,
  MBN_READY_STATE_NOT_ACTIVATED = 5,
  MBN_READY_STATE_DEVICE_LOCKED = 6,
  MBN_READY_STATE_DEVICE_BLOCKED = 7,
  MBN_READY_STATE_NO_CLEAR_CREDENTIALS = 8,
  // Lies far outside the run from 0 to 8, so a table indexed by state needs a separate case for
  // it.
  MBN_READY_STATE_NONE = 0xFF
};

enum MBN_DEVICE_SERVICES_INTERFACE_STATE {
  MBN_DEVICE_SERVICES_CAPABLE_INTERFACE_ARRIVAL = 0,
  MBN_DEVICE_SERVICES_CAPABLE_INTERFACE_REMOVAL = 1
};

// The three IUnknown methods take slots 0 to 2, so get_InterfaceID is slot 3 and GetReadyState
// slot 6. Removing an unused method would make each later call land in the wrong slot.
struct IMbnInterface : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR* interfaceID) = 0;
  // Passed as an untyped pointer because the structure is not declared here; a caller would have
  // to supply memory in the layout Windows expects.
  virtual HRESULT STDMETHODCALLTYPE GetInterfaceCapability(void* capability) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSubscriberInformation(IUnknown** subscriber) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReadyState(MBN_READY_STATE* readyState) = 0;
  // VARIANT_BOOL is 16 bits wide with true as -1, unlike the 32-bit BOOL of IMbnDeviceService; the
  // two must not be swapped.
  virtual HRESULT STDMETHODCALLTYPE InEmergencyMode(VARIANT_BOOL* emergencyMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHomeProvider(void* homeProvider) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPreferredProviders(SAFEARRAY** preferredProviders) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPreferredProviders(SAFEARRAY* preferredProviders, ULONG* requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVisibleProviders(ULONG* age, SAFEARRAY** visibleProviders) = 0;
  virtual HRESULT STDMETHODCALLTYPE ScanNetwork(ULONG* requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnection(IUnknown** connection) = 0;
};

// Starting point of the path. Interfaces handed out through the pointer arguments carry a
// reference that the caller releases, as usual in COM.
struct IMbnInterfaceManager : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetInterface(LPCWSTR interfaceID, IMbnInterface** mbnInterface) = 0;
  // A SAFEARRAY of VT_UNKNOWN, each an IMbnInterface.
  virtual HRESULT STDMETHODCALLTYPE GetInterfaces(SAFEARRAY** mbnInterfaces) = 0;
};

// Success from a request method means only that the request was accepted. The caller keeps the
// request ID and waits for the matching completion event to learn the real status.
struct IMbnDeviceService : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QuerySupportedCommands(ULONG* requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenCommandSession(ULONG* requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseCommandSession(ULONG* requestID) = 0;
  // Ends in OnSetCommandComplete, while QueryCommand ends in OnQueryCommandComplete, so a waiter
  // must know which of the two it issued.
  virtual HRESULT STDMETHODCALLTYPE SetCommand(ULONG commandID, SAFEARRAY* deviceServiceData, ULONG* requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryCommand(ULONG commandID, SAFEARRAY* deviceServiceData, ULONG* requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDataSession(ULONG* requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseDataSession(ULONG* requestID) = 0;
  // Belongs to the data session, not the command session. Completion comes through
  // OnWriteDataComplete; incoming data comes separately through OnReadData.
  virtual HRESULT STDMETHODCALLTYPE WriteData(SAFEARRAY* deviceServiceData, ULONG* requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR* interfaceID) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DeviceServiceID(BSTR* deviceServiceID) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsCommandSessionOpen(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDataSessionOpen(BOOL* value) = 0;
};

struct IMbnDeviceServicesContext : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumerateDeviceServices(SAFEARRAY** deviceServices) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceService(BSTR deviceServiceID, IMbnDeviceService** mbnDeviceService) = 0;
  // Upper limit for the payload of a command; get_MaxDataSize is the counterpart for WriteData.
  virtual HRESULT STDMETHODCALLTYPE get_MaxCommandSize(ULONG* maxCommandSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MaxDataSize(ULONG* maxDataSize) = 0;
};

struct IMbnDeviceServicesManager : public IUnknown {
  // Takes a BSTR, which has a length stored in front of its text, so a plain wide string pointer
  // won't do here, although IMbnInterfaceManager::GetInterface accepts one.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceServicesContext(BSTR networkInterfaceID,
                                                             IMbnDeviceServicesContext** mbnDevicesContext) = 0;
};

// Implemented by the receiving side and called by the service. Completion events here pass status
// before requestID.
struct IMbnDeviceServicesEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnQuerySupportedCommandsComplete(IMbnDeviceService* deviceService,
                                                                     SAFEARRAY* commandIDList, HRESULT status,
                                                                     ULONG requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnOpenCommandSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                                 ULONG requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnCloseCommandSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                                  ULONG requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSetCommandComplete(IMbnDeviceService* deviceService, ULONG responseID,
                                                         SAFEARRAY* deviceServiceData, HRESULT status,
                                                         ULONG requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnQueryCommandComplete(IMbnDeviceService* deviceService, ULONG responseID,
                                                           SAFEARRAY* deviceServiceData, HRESULT status,
                                                           ULONG requestID) = 0;
  // Has no request ID because the device sends it unasked; it can't be matched to a command.
  virtual HRESULT STDMETHODCALLTYPE OnEventNotification(IMbnDeviceService* deviceService, ULONG eventID,
                                                        SAFEARRAY* deviceServiceData) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnOpenDataSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                              ULONG requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnCloseDataSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                               ULONG requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnWriteDataComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                        ULONG requestID) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnReadData(IMbnDeviceService* deviceService, SAFEARRAY* deviceServiceData) = 0;
  // The string belongs to the caller of the event, so a handler that needs the ID later must copy
  // it.
  virtual HRESULT STDMETHODCALLTYPE OnInterfaceStateChange(BSTR interfaceID,
                                                           MBN_DEVICE_SERVICES_INTERFACE_STATE stateChange) = 0;
};

namespace mbn {
// {BDFEE05B-4418-11DD-90ED-001C257CCFF1} / {DCBBBAB6-201B-4BBB-AAEE-338E368AF6FA}
constexpr GUID kClsidInterfaceManager = {0xBDFEE05B, 0x4418, 0x11DD, {0x90, 0xED, 0x00, 0x1C, 0x25, 0x7C, 0xCF, 0xF1}};
// The first three groups of the text form are numbers, the last two are eight single bytes:
// AAEE-338E368AF6FA becomes 0xAA, 0xEE, 0x33 and so on.
constexpr GUID kIidInterfaceManager = {0xDCBBBAB6, 0x201B, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
// {2269DAA3-2A9F-4165-A501-CE00A6F7A75B} / {20A26258-6811-4478-AC1D-13324E45E41C}
constexpr GUID kClsidDeviceServicesManager = {0x2269DAA3, 0x2A9F, 0x4165,
                                              {0xA5, 0x01, 0xCE, 0x00, 0xA6, 0xF7, 0xA7, 0x5B}};
// Names the interface to ask for, while the class ID above names the object to create; creating
// the manager takes both.
constexpr GUID kIidDeviceServicesManager = {0x20A26258, 0x6811, 0x4478,
                                            {0xAC, 0x1D, 0x13, 0x32, 0x4E, 0x45, 0xE4, 0x1C}};
// {0A900C19-6824-4E97-B76E-CF239D0CA642}
constexpr GUID kIidDeviceServicesEvents = {0x0A900C19, 0x6824, 0x4E97,
                                           {0xB7, 0x6E, 0xCF, 0x23, 0x9D, 0x0C, 0xA6, 0x42}};
}  // namespace mbn
