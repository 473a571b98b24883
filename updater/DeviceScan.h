// Finds the module among the present devices by its hardware id.
#pragma once

#include "CAppLog.h"

constexpr int kDeviceModeModule = 7360;

// 7360 when a present device's instance id holds "VEN_8086&DEV_7360" after
// its first character, else 0.
int GetDeviceHardID(CAppLog& log);
