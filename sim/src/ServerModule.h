// The one module of an in-process server (the Wine DLL, the posix shared
// object): made on first use, driven through the files the environment
// names (K270_SIM_AT_SCRIPT, K270_SIM_AT_TRANSCRIPT), since a test cannot
// reach into the process that loaded it.
#pragma once

#include "platform/com.h"
#include "sim/AtModule.h"

namespace sim {

AtModule& server_module();

}  // namespace sim

namespace sim {

// DllGetClassObject of the server: a class factory of the two manager
// classes, whose instances answer from server_module().
HRESULT server_class_object(REFCLSID clsid, REFIID riid, void** object);

}  // namespace sim
