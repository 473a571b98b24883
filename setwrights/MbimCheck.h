// Whether the module answers on the MBIM AT channel at all.
#pragma once

#include "MbimChannels.h"
#include "tools/IGlobalTools.h"

namespace setwrights {

constexpr int kCheckTries = 12;
constexpr uint32_t kCheckPauseMs = 3000;

// Up to 12 tries 3 s apart (the suite clock), a fresh channel each: true once
// "at" was answered.
bool CheckMbim(IGlobalTools::ILog& log, const ChannelSource& channels);

}  // namespace setwrights
