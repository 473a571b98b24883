// The target's error report (the payload of an IndErrorMsg package) turned
// into readable lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kTargetErrorEntries = 8;
constexpr uint32_t kTargetErrorEntrySize = 8;
constexpr size_t kTargetErrorTextMax = 500;

// The lines to report, in entry order; entries that carry nothing give none.
std::vector<std::string> target_error_lines(const uint8_t* payload, uint32_t length);

// Sends each line to the host as an info report.
void target_error_report(uint8_t channel, const uint8_t* payload, uint32_t length);
