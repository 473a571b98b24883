// The SUPL (assisted GNSS) settings file: an XML document whose settings
// become AT commands for the GNSS key's list.
#pragma once

#include "Report.h"

#include <cstdint>
#include <list>
#include <string>

namespace setwrights {

// Larger files are refused unread.
constexpr uint64_t kMaxSuplFileBytes = 1u << 20;

// Appends one command per setting found; what is missing or invalid is
// logged and skipped, unsafe values are refused. Returns 0.
int GetSuplInfo(const std::string& path, std::list<std::string>& commands, Report& report);

// The same over a document already in memory (the fuzz target's road).
void GetSuplInfoFromText(const std::string& text, std::list<std::string>& commands, Report& report);

}  // namespace setwrights
