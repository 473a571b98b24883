// The Service Control Manager: open, query, control, create, configure and
// delete services. Windows: the advapi32 service calls. Posix: a file-backed
// stand-in, one file per service in "<stand-in root>/services" (see
// posix/services.cpp for its fields).
//
// Every failing call leaves its Windows error code in last_error_code().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Windows error codes the stand-in reports too.
constexpr unsigned long kErrorAccessDenied = 5;
constexpr unsigned long kErrorInvalidName = 123;
constexpr unsigned long kErrorServiceRequestTimeout = 1053;
constexpr unsigned long kErrorInvalidServiceAccount = 1057;
constexpr unsigned long kErrorServiceDoesNotExist = 1060;
constexpr unsigned long kErrorServiceCannotAcceptControl = 1061;
constexpr unsigned long kErrorServiceNotActive = 1062;
constexpr unsigned long kErrorServiceExists = 1073;

// Windows values.
enum class ServiceState : uint32_t {
  stopped = 1,
  start_pending = 2,
  stop_pending = 3,
  running = 4,
  continue_pending = 5,
  pause_pending = 6,
  paused = 7,
};

struct ServiceStatus {
  ServiceState state = ServiceState::stopped;
  uint32_t wait_hint_ms = 0;
};

// Start types (Windows values).
constexpr uint32_t kStartAutomatic = 2;
constexpr uint32_t kStartOnDemand = 3;
constexpr uint32_t kStartDisabled = 4;
// Service type and error control written by create and change_config.
constexpr uint32_t kServiceOwnProcess = 0x10;
constexpr uint32_t kErrorControlNormal = 1;

// What create and change_config write: an own-process service with normal
// error control. change_config leaves the account as it is.
struct ServiceSettings {
  std::string binary_path;
  std::string display_name;
  uint32_t start_type = kStartOnDemand;
};

struct ServiceConfig {
  uint32_t service_type = 0;
  uint32_t start_type = 0;
  uint32_t error_control = 0;
  std::string binary_path;
  std::string display_name;
  std::string account;
};

enum class RecoveryKind : uint32_t { none = 0, restart = 1, reboot = 2, run_command = 3 };
struct RecoveryAction {
  RecoveryKind kind = RecoveryKind::none;
  uint32_t delay_ms = 0;
};
// No reboot message and no command.
struct RecoveryActions {
  uint32_t reset_period_s = 0;
  std::vector<RecoveryAction> actions;
};

// Rights asked for when opening a service.
enum ServiceRight : uint32_t {
  kRightStop = 1u << 0,
  kRightQueryStatus = 1u << 1,
  kRightEnumerateDependents = 1u << 2,
  kRightQueryConfig = 1u << 3,
  kRightAll = 0xFFFFFFFFu,
};

// The configuration is read in two steps (size, then content).
enum class ConfigRead { ok, size_failed, read_failed };

// An open service; the handle closes with the object.
class Service {
 public:
  virtual ~Service() = default;
  virtual bool query_status(ServiceStatus& status) = 0;
  // Sends the stop control; status is the state reported back.
  virtual bool send_stop(ServiceStatus& status) = 0;
  // Names of the active services that depend on this one, in the system's order.
  virtual bool active_dependents(std::vector<std::string>& names) = 0;
  virtual ConfigRead query_config(ServiceConfig& config) = 0;
  virtual bool change_config(const ServiceSettings& settings) = 0;
  // Only the start type; everything else stays.
  virtual bool change_start_type(uint32_t start_type) = 0;
  virtual bool set_recovery(const RecoveryActions& recovery) = 0;
  virtual bool query_recovery(RecoveryActions& recovery) = 0;
  virtual bool start() = 0;
  // Marks the service for deletion.
  virtual bool remove() = 0;
};

// A connection to the service manager; closes with the object.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // Null on failure.
  virtual std::unique_ptr<Service> open_service(const std::string& name, uint32_t rights) = 0;
  virtual std::unique_ptr<Service> create_service(const std::string& name, const ServiceSettings& settings) = 0;
};

// Opens the service manager with full access; null on failure.
std::unique_ptr<ServiceManager> open_service_manager();

}  // namespace platform
