/*
 * Stops a service by polling its status between bounded sleeps. stop_service waits out a stop
 * already under way, then stops the dependents, then sends its own stop and waits again. Its start
 * tick is taken once at the top, so all these phases use up the same time limit.
 */
#include "ServiceStop.h"

#include "platform/clock.h"

#include <algorithm>
#include <string>
#include <vector>

namespace servicetool {
namespace {

using platform::ServiceState;
using platform::ServiceStatus;

// The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
// gives 0x20.
uint32_t elapsed_since(uint32_t start) { return platform::tick_ms() - start; }

// Sleeps the interval, but not much past the time limit: the check after the
// sleep then ends the wait instead of another long nap.
void sleep_within_limit(uint32_t interval, uint32_t start) {
  const uint32_t elapsed = elapsed_since(start);
  // The extra millisecond matters because the callers test for more than the limit. At 25000 ms
  // elapsed, left is 5001, so a full sleep ends at 30001 and the wait is over.
  const uint32_t left = elapsed >= kStopTimeLimitMs ? 1 : kStopTimeLimitMs - elapsed + 1;
  platform::sleep_ms(std::min(interval, left));
}

bool wait_until_stopped(platform::Service& service, ServiceStatus status, uint32_t start) {
  while (status.state != ServiceState::stopped) {
    sleep_within_limit(clamp_stop_poll(status.wait_hint_ms), start);
    if (!service.query_status(status)) return false;
    if (status.state == ServiceState::stopped) return true;
    if (elapsed_since(start) > kStopTimeLimitMs) return false;
  }
  return true;
}

}  // namespace

uint32_t clamp_stop_poll(uint32_t milliseconds) { return std::clamp(milliseconds, kMinStopPollMs, kMaxStopPollMs); }

bool stop_dependents(platform::ServiceManager& manager, platform::Service& service) {
  std::vector<std::string> dependents;
  if (!service.active_dependents(dependents)) return false;
  // One start tick serves the whole list, so the dependents share a single time limit instead of
  // getting one each.
  const uint32_t start = platform::tick_ms();
  for (const std::string& name : dependents) {
    auto dependent = manager.open_service(name, platform::kRightStop | platform::kRightQueryStatus);
    ServiceStatus status;
    if (!dependent || !dependent->send_stop(status)) return false;
    if (!wait_until_stopped(*dependent, status, start)) return false;
  }
  return true;
}

bool stop_service(const ServiceRecord& record) {
  const uint32_t start = platform::tick_ms();
  auto manager = platform::open_service_manager();
  if (!manager) return false;
  auto service = manager->open_service(
      record.service_name, platform::kRightStop | platform::kRightQueryStatus | platform::kRightEnumerateDependents);
  ServiceStatus status;
  if (!service || !service->query_status(status)) return false;
  if (status.state == ServiceState::stopped) return true;

  // Someone else is already stopping it: wait for that first.
  while (status.state == ServiceState::stop_pending) {
    sleep_within_limit(clamp_stop_poll(status.wait_hint_ms / 10), start);
    if (!service->query_status(status)) return false;
    if (status.state == ServiceState::stopped) return true;
    if (elapsed_since(start) > kStopTimeLimitMs) return false;
  }

  // The result is ignored on purpose of flow: the stop is sent even if a dependent kept running,
  // and its own result decides.
  stop_dependents(*manager, *service);
  if (!service->send_stop(status)) return false;
  return wait_until_stopped(*service, status, start);
}

}  // namespace servicetool
