// AT commands to the running module as a vendor device-service command over
// the Mobile Broadband API.
#pragma once

#include "CDefaultServiceEvent.h"
#include "tools/IGlobalTools.h"
#include "tools/mbn/MbnApi.h"

#include <list>
#include <mutex>

// Created with new and ended with Release, since the destructor is private. The order of use is
// Open, then sessions, then Release; the calls that open a session return kToolFailure until Open
// has succeeded.
class CMbimDeviceEx final : public IGlobalTools::IMbimChannel {
 public:
  CMbimDeviceEx();

  HRESULT Open() override;
  HRESULT ExecuteCmd(const char* command, int length, std::string& reply, IGlobalTools::IAtParser* parser,
                     const wchar_t* serviceId, uint32_t commandId) override;
  HRESULT OpenSession(const wchar_t* serviceId) override;
  HRESULT SendData(const char* data, int length, uint32_t commandId) override;
  HRESULT RecvData(std::string& reply) override;
  void CloseSession() override;
  HRESULT OpenDataSession(const wchar_t* serviceId) override;
  HRESULT RecvOnDataSession(std::string& reply) override;
  void CloseDataSession() override;
  void Release() override;

 private:
  // Recorded for a successful Advise; the cookie must go back to the same connection point that
  // issued it.
  struct AdviseEntry {
    CDefaultServiceEvent* sink;
    IConnectionPoint* point;
    DWORD cookie;
  };
  enum SessionKind { kCommandSession, kDataSession };

  ~CMbimDeviceEx() override;
  IMbnInterface* GetFirstInterface();
  // Common path for both kinds of session; kind picks the open request, the event to wait for and
  // the state field to set.
  HRESULT OpenAnySession(const wchar_t* serviceId, SessionKind kind);
  void ReleaseServiceObjects();
  // The command bytes as a one-dimensional byte array (null when none).
  SAFEARRAY* ToByteArray(const char* data, int length);

  std::mutex advise_lock_;
  std::list<AdviseEntry> advise_list_;
  IMbnDeviceServicesManager* services_manager_ = nullptr;
  IMbnInterfaceManager* interface_manager_ = nullptr;
  // Borrowed from the advise_list_ entry, which holds the reference; null until Open succeeds.
  CDefaultServiceEvent* sink_ = nullptr;
  // This pointer, context_ and service_ belong to the current session and are dropped together by
  // ReleaseServiceObjects.
  IMbnInterface* interface_ = nullptr;
  IMbnDeviceServicesContext* context_ = nullptr;
  IMbnDeviceService* service_ = nullptr;
  int session_state_ = 0;  // 0 closed, 1 opened here, 2 found open
  int data_session_state_ = 0;
  bool com_started_ = false;
  IGlobalTools::ILog* log_;
};
