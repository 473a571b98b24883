// Stopping a service and the active services that depend on it, each wait
// bounded by the overall stop time limit.
#pragma once

#include "ServiceRecord.h"

#include "platform/services.h"

#include <cstdint>

namespace servicetool {

constexpr uint32_t kStopTimeLimitMs = 30000;
constexpr uint32_t kMinStopPollMs = 1000;
constexpr uint32_t kMaxStopPollMs = 10000;

// A wait hint clamped so a poll neither spins nor sleeps for long stretches.
uint32_t clamp_stop_poll(uint32_t milliseconds);

// True when the service is stopped (already, or within the time limit).
bool stop_service(const ServiceRecord& record);

// True when every active dependent stopped within the time limit.
bool stop_dependents(platform::ServiceManager& manager, platform::Service& service);

}  // namespace servicetool
