// Restarts the outside firmware-switch service with the system's sc.exe.
#pragma once

#include "CAppLog.h"

#include <cstdint>

// Bound of each sc run: stopping a service can take its stop time-out.
constexpr uint32_t kServiceCommandLimitMs = 60000;

void RestartSwitchService(CAppLog& log);
