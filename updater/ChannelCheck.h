// Proves the MBIM AT channel: "at" up to 12 times, 3 s apart.
#pragma once

#include "CAppLog.h"
#include "MbimAt.h"

constexpr int kChannelTries = 12;
constexpr uint32_t kChannelPauseMs = 3000;

bool CheckMbimPort(const ChannelSource& channels, CAppLog& log);
