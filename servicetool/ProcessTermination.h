// Ending the process of a service's program.
#pragma once

#include "ServiceRecord.h"

#include <ostream>

namespace servicetool {

// Ends the first running process whose program is the record's binary path
// (compared whole and without regard to case), with exit code 1. A path
// without a folder matches nothing. True when a process was ended.
bool end_process(const ServiceRecord& record, std::ostream& out);

}  // namespace servicetool
