/*
 * Carries out changes on a registered service through the service manager, using the stop and
 * process-ending code where a service must be down first. Installing tries a repair or creation,
 * and when the repair is refused it clears the old service away and tries once more. Removing
 * first reads the registered binary path, since ending the process depends on it. Printed messages
 * cover some failures only, so callers must go by the return value.
 */
#include "ServiceOperations.h"

#include "ProcessTermination.h"
#include "ServiceStop.h"

#include "platform/files.h"

#include <functional>

namespace servicetool {
namespace {

constexpr uint32_t kRestartDelayMs = 30000;

unsigned long last_error() { return platform::last_error_code(); }

// Opens the manager and the service with full rights and runs the change on
// it: 0 when it worked, else 2.
int change_service(const ServiceRecord& record, std::ostream& out,
                   const std::function<bool(platform::Service&)>& change) {
  auto manager = platform::open_service_manager();
  if (!manager) {
    out << "OpenSCManager failed (" << last_error() << ")\n";
    return 2;
  }
  auto service = manager->open_service(record.service_name, platform::kRightAll);
  // Unlike a failure to open the manager, a service that cannot be opened gives 2 without a
  // message.
  if (!service) return 2;
  return change(*service) ? 0 : 2;
}

}  // namespace

platform::RecoveryActions restart_recovery_actions() {
  platform::RecoveryActions recovery;
  recovery.reset_period_s = 0;
  for (int i = 0; i < 3; ++i) recovery.actions.push_back({platform::RecoveryKind::restart, kRestartDelayMs});
  return recovery;
}

// The record is written only after the read and the length check have succeeded, so on failure it
// keeps the path it came with.
bool read_binary_path(ServiceRecord& record, std::ostream& out) {
  auto manager = platform::open_service_manager();
  if (!manager) return false;
  auto service = manager->open_service(record.service_name, platform::kRightQueryConfig);
  if (!service) return false;
  platform::ServiceConfig config;
  switch (service->query_config(config)) {
    case platform::ConfigRead::ok:
      break;
    case platform::ConfigRead::read_failed:
      out << "QueryServiceConfig failed (" << last_error() << ")";
      return false;
    case platform::ConfigRead::size_failed:
      return false;
  }
  if (!fits_record_field(config.binary_path)) {
    out << "The service's binary path is longer than " << kRecordFieldMaxLength << " characters\n";
    return false;
  }
  record.binary_path = config.binary_path;
  return true;
}

bool delete_service(const ServiceRecord& record, std::ostream& out) {
  auto manager = platform::open_service_manager();
  if (!manager) {
    out << "OpenSCManager failed (" << last_error() << ")\n";
    return false;
  }
  auto service = manager->open_service(record.service_name, platform::kRightAll);
  if (!service) {
    out << "OpenService failed (" << last_error() << ")\n";
    return false;
  }
  if (!service->remove()) {
    out << "DeleteService failed (" << last_error() << ")\n";
    return false;
  }
  out << "Service deleted successfully\n";
  return true;
}

CreateResult create_or_repair(const ServiceRecord& record, bool automatic_start, std::ostream& out) {
  auto manager = platform::open_service_manager();
  if (!manager) {
    out << "OpenSCManager failed (" << last_error() << ")\n";
    return CreateResult::failed;
  }
  platform::ServiceSettings settings;
  settings.binary_path = record.binary_path;
  settings.display_name = record.display_name;
  settings.start_type = automatic_start ? platform::kStartAutomatic : platform::kStartOnDemand;

  // An existing service gets new settings but no recovery actions; those are set on creation only.
  // The repair_failed result comes from this branch alone, which is how install_or_repair knows
  // that deleting and creating again may help.
  if (auto existing = manager->open_service(record.service_name, platform::kRightAll)) {
    if (!existing->change_config(settings)) return CreateResult::repair_failed;
    existing->start();  // a service already running refuses; that is fine
    return CreateResult::done;
  }
  auto created = manager->create_service(record.service_name, settings);
  if (!created) {
    out << "CreateService failed (" << last_error() << ")\n";
    return CreateResult::failed;
  }
  // The results of setting the recovery and of the start are not checked: done means that the
  // service is registered, not that it runs.
  created->set_recovery(restart_recovery_actions());
  created->start();
  return CreateResult::done;
}

bool install_or_repair(const ServiceRecord& record, bool automatic_start, std::ostream& out) {
  switch (create_or_repair(record, automatic_start, out)) {
    case CreateResult::done:
      return true;
    case CreateResult::failed:
      return false;
    case CreateResult::repair_failed:
      break;
  }
  // The second attempt runs whatever came of the stop and the deletion. If the service is still
  // there, it goes through the repair branch again, and a second refusal becomes false.
  if (stop_service(record) || end_process(record, out)) delete_service(record, out);
  return create_or_repair(record, automatic_start, out) == CreateResult::done;
}

int remove_service(ServiceRecord& record, std::ostream& out) {
  // The path must be read before the deletion, because it comes from the service's registration. A
  // service that can be neither stopped nor ended is left registered.
  if (!read_binary_path(record, out)) return -1;
  if (!stop_service(record) && !end_process(record, out)) return -1;
  return delete_service(record, out) ? 0 : -1;
}

bool stop_or_end(ServiceRecord& record, std::ostream& out) {
  if (!read_binary_path(record, out)) return false;
  return stop_service(record) || end_process(record, out);
}

int set_recovery(const ServiceRecord& record, std::ostream& out) {
  return change_service(record, out,
                        [](platform::Service& service) { return service.set_recovery(restart_recovery_actions()); });
}

int change_start_type(const ServiceRecord& record, uint32_t start_type, std::ostream& out) {
  return change_service(record, out,
                        [start_type](platform::Service& service) { return service.change_start_type(start_type); });
}

}  // namespace servicetool
