// The first mobile broadband interface of the interface manager's list, as
// every MBIM channel of the suite takes it (the library's and Oem's earlier
// port); each step's line goes to the caller's log.
#pragma once

#include "tools/mbn/MbnApi.h"

#include <functional>

namespace tools {

using MbnLogLine = std::function<void(const char* line)>;

// Null when the list or its first element cannot be had; the ready state is
// logged and the interface used whatever it is.
IMbnInterface* first_mbn_interface(IMbnInterfaceManager* manager, const MbnLogLine& log);

}  // namespace tools
