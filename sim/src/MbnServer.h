// The stand-in for the Mobile Broadband API's objects, answering from one
// simulated module: interface manager, interface, device services manager
// with its connection point, context and device service.
#pragma once

#include "sim/AtModule.h"
#include "tools/mbn/MbnApi.h"

namespace sim {

// The module the objects answer from (null: none installed).
void set_server_module(AtModule* module);

HRESULT create_interface_manager(REFIID iid, void** object);
HRESULT create_device_services_manager(REFIID iid, void** object);

// Live server objects (for the in-process server's unload check).
long live_server_objects();

}  // namespace sim
