// SAR table files: each entry of section "Parameter" becomes one command.
#pragma once

#include "Report.h"

#include <list>
#include <string>
#include <vector>

namespace setwrights {

enum class SarKind { body, rt };

// The section is read whole into a buffer of this size.
constexpr size_t kSarSectionBytes = 8092;

// Appends the commands of the table at path (used as given: a bare name is
// looked for in the Windows folder). A missing file or section adds nothing.
void GetSarAt(SarKind kind, const std::string& path, std::list<std::string>& commands, Report& report);

// The same over entries already read ("key=value" texts).
void SarCommandsFromEntries(SarKind kind, const std::vector<std::string>& entries, std::list<std::string>& commands,
                            Report& report);

}  // namespace setwrights
