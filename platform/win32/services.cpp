/*
 * Wraps the Windows service control manager. open_service_manager yields a manager, whose
 * open_service and create_service yield Service objects; each object owns one SC_HANDLE and closes
 * it in its destructor. Failures come back as false, nullptr or a ConfigRead value, with the
 * reason left in the thread's last error, so the destructors take care to preserve that code.
 */
#include "platform/services.h"

#include <windows.h>

#include <vector>

namespace platform {
namespace {

ServiceStatus translate(const SERVICE_STATUS& status) {
  ServiceStatus result;
  // The cast relies on ServiceState having the same numbers as the Windows SERVICE_* states.
  result.state = static_cast<ServiceState>(status.dwCurrentState);
  result.wait_hint_ms = status.dwWaitHint;
  return result;
}

DWORD win32_rights(uint32_t rights) {
  // Compared as a whole value before single bits are tested. Otherwise rights add up: stop plus
  // query status gives SERVICE_STOP | SERVICE_QUERY_STATUS, and bits without a test here are
  // ignored.
  if (rights == kRightAll) return SERVICE_ALL_ACCESS;
  DWORD access = 0;
  if (rights & kRightStop) access |= SERVICE_STOP;
  if (rights & kRightQueryStatus) access |= SERVICE_QUERY_STATUS;
  if (rights & kRightEnumerateDependents) access |= SERVICE_ENUMERATE_DEPENDENTS;
  if (rights & kRightQueryConfig) access |= SERVICE_QUERY_CONFIG;
  return access;
}

// Closing must not hide the error code of the call that failed before it.
void close_keeping_error(SC_HANDLE handle) {
  const DWORD error = GetLastError();
  CloseServiceHandle(handle);
  SetLastError(error);
}

class Win32Service final : public Service {
 public:
  explicit Win32Service(SC_HANDLE handle) : handle_(handle) {}
  ~Win32Service() override { close_keeping_error(handle_); }
  // A copy would close the same handle a second time.
  Win32Service(const Win32Service&) = delete;
  Win32Service& operator=(const Win32Service&) = delete;

  bool query_status(ServiceStatus& status) override {
    SERVICE_STATUS raw{};
    if (!QueryServiceStatus(handle_, &raw)) return false;
    status = translate(raw);
    return true;
  }

  // True means that the service accepted the request, not that it has stopped. The returned state
  // may still be a pending one, to be followed with query_status.
  bool send_stop(ServiceStatus& status) override {
    SERVICE_STATUS raw{};
    if (!ControlService(handle_, SERVICE_CONTROL_STOP, &raw)) return false;
    status = translate(raw);
    return true;
  }

  bool active_dependents(std::vector<std::string>& names) override {
    names.clear();
    DWORD needed = 0;
    DWORD count = 0;
    // Called with no buffer to learn the size. Success at this point means there is nothing to
    // list, so names stays empty; ERROR_MORE_DATA is the expected answer otherwise.
    if (EnumDependentServicesA(handle_, SERVICE_ACTIVE, nullptr, 0, &needed, &count)) return true;
    if (GetLastError() != ERROR_MORE_DATA) return false;
    std::vector<unsigned char> buffer(needed);
    auto* entries = reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.data());
    // Fails if more dependents became active since the size was taken; the caller then gets false
    // and an empty list.
    if (!EnumDependentServicesA(handle_, SERVICE_ACTIVE, entries, needed, &needed, &count)) return false;
    // The names point into buffer, so they are copied before it goes away.
    for (DWORD i = 0; i < count; ++i) names.emplace_back(entries[i].lpServiceName);
    return true;
  }

  ConfigRead query_config(ServiceConfig& config) override {
    DWORD needed = 0;
    // With no buffer this is meant to fail with ERROR_INSUFFICIENT_BUFFER and set needed; any
    // other error is reported as size_failed, apart from a failure of the real read below.
    if (!QueryServiceConfigA(handle_, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      return ConfigRead::size_failed;
    }
    // The block is larger than the structure because the strings it points to lie in the same
    // buffer.
    std::vector<unsigned char> buffer(needed > 0 ? needed : sizeof(QUERY_SERVICE_CONFIGA));
    auto* raw = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    if (!QueryServiceConfigA(handle_, raw, static_cast<DWORD>(buffer.size()), &needed)) {
      return ConfigRead::read_failed;
    }
    config.service_type = raw->dwServiceType;
    config.start_type = raw->dwStartType;
    config.error_control = raw->dwErrorControl;
    config.binary_path = raw->lpBinaryPathName != nullptr ? raw->lpBinaryPathName : "";
    config.display_name = raw->lpDisplayName != nullptr ? raw->lpDisplayName : "";
    config.account = raw->lpServiceStartName != nullptr ? raw->lpServiceStartName : "";
    return ConfigRead::ok;
  }

  bool change_config(const ServiceSettings& settings) override {
    // The null arguments leave load group, dependencies, account and password as they are.
    return ChangeServiceConfigA(handle_, SERVICE_WIN32_OWN_PROCESS, settings.start_type,
                                SERVICE_ERROR_NORMAL, settings.binary_path.c_str(), nullptr, nullptr,
                                nullptr, nullptr, nullptr, settings.display_name.c_str()) != 0;
  }

  bool change_start_type(uint32_t start_type) override {
    // SERVICE_NO_CHANGE and the nulls keep everything but the start type.
    return ChangeServiceConfigA(handle_, SERVICE_NO_CHANGE, start_type, SERVICE_NO_CHANGE, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0;
  }

  bool set_recovery(const RecoveryActions& recovery) override {
    std::vector<SC_ACTION> actions;
    for (const RecoveryAction& action : recovery.actions) {
      // The kind is cast, not mapped, so RecoveryKind has to use the SC_ACTION_TYPE numbers.
      // Delays are in milliseconds, the reset period in seconds.
      actions.push_back(SC_ACTION{static_cast<SC_ACTION_TYPE>(action.kind), action.delay_ms});
    }
    SERVICE_FAILURE_ACTIONSA failure{};
    failure.dwResetPeriod = recovery.reset_period_s;
    failure.cActions = static_cast<DWORD>(actions.size());
    failure.lpsaActions = actions.data();
    return ChangeServiceConfig2A(handle_, SERVICE_CONFIG_FAILURE_ACTIONS, &failure) != 0;
  }

  bool query_recovery(RecoveryActions& recovery) override {
    DWORD needed = 0;
    // Only the size matters, so the expected failure is ignored; needed still being 0 means that
    // the query itself went wrong.
    QueryServiceConfig2A(handle_, SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<unsigned char> buffer(needed);
    if (!QueryServiceConfig2A(handle_, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(), needed, &needed)) {
      return false;
    }
    const auto* raw = reinterpret_cast<const SERVICE_FAILURE_ACTIONSA*>(buffer.data());
    recovery.reset_period_s = raw->dwResetPeriod;
    recovery.actions.clear();
    for (DWORD i = 0; i < raw->cActions; ++i) {
      recovery.actions.push_back(
          RecoveryAction{static_cast<RecoveryKind>(raw->lpsaActions[i].Type), raw->lpsaActions[i].Delay});
    }
    return true;
  }

  // True once the service has been launched; it may still be in its start-pending state.
  bool start() override { return StartServiceA(handle_, 0, nullptr) != 0; }

  // Only marks the service for deletion. It disappears when it has stopped and all open handles to
  // it are closed, this object's included.
  bool remove() override { return DeleteService(handle_) != 0; }

 private:
  SC_HANDLE handle_;
};

class Win32ServiceManager final : public ServiceManager {
 public:
  explicit Win32ServiceManager(SC_HANDLE handle) : handle_(handle) {}
  ~Win32ServiceManager() override { close_keeping_error(handle_); }
  Win32ServiceManager(const Win32ServiceManager&) = delete;
  Win32ServiceManager& operator=(const Win32ServiceManager&) = delete;

  std::unique_ptr<Service> open_service(const std::string& name, uint32_t rights) override {
    SC_HANDLE service = OpenServiceA(handle_, name.c_str(), win32_rights(rights));
    if (service == nullptr) return nullptr;
    return std::make_unique<Win32Service>(service);
  }

  std::unique_ptr<Service> create_service(const std::string& name, const ServiceSettings& settings) override {
    // The new handle carries full access, so it can be configured and started without reopening.
    // With no account given, the service runs as LocalSystem.
    SC_HANDLE service = CreateServiceA(handle_, name.c_str(), settings.display_name.c_str(), SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, settings.start_type, SERVICE_ERROR_NORMAL,
                                       settings.binary_path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service == nullptr) return nullptr;
    return std::make_unique<Win32Service>(service);
  }

 private:
  SC_HANDLE handle_;
};

}  // namespace

std::unique_ptr<ServiceManager> open_service_manager() {
  // The nulls select the local machine and its active database. Full access normally requires
  // administrator rights.
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return nullptr;
  return std::make_unique<Win32ServiceManager>(manager);
}

}  // namespace platform
