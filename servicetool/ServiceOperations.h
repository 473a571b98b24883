// Service Control Manager operations behind the tool's actions. Each opens
// the manager and the service itself and closes both before it returns.
#pragma once

#include "ServiceRecord.h"

#include "platform/services.h"

#include <cstdint>
#include <ostream>

namespace servicetool {

// Three restarts after 30 s each, failure count never reset.
platform::RecoveryActions restart_recovery_actions();

// Fills the record's binary path with the registered one.
bool read_binary_path(ServiceRecord& record, std::ostream& out);

bool delete_service(const ServiceRecord& record, std::ostream& out);

enum class CreateResult { done = 0, repair_failed = 1, failed = 2 };
// Repairs an existing service (settings, then a start) or creates it (with
// the recovery actions, then a start). The account of a repaired service is
// left as it is.
CreateResult create_or_repair(const ServiceRecord& record, bool automatic_start, std::ostream& out);

// create_or_repair; when the repair is refused, stops (or ends) and deletes
// the service and creates it afresh.
bool install_or_repair(const ServiceRecord& record, bool automatic_start, std::ostream& out);

// Stops (or ends) and deletes the service; the record keeps its registered
// binary path. 0 removed, -1 failure.
int remove_service(ServiceRecord& record, std::ostream& out);

// Stops the service or, failing that, ends its program's process.
bool stop_or_end(ServiceRecord& record, std::ostream& out);

// 0 or 2.
int set_recovery(const ServiceRecord& record, std::ostream& out);
int change_start_type(const ServiceRecord& record, uint32_t start_type, std::ostream& out);

}  // namespace servicetool
