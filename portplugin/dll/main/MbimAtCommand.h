// One AT command through the MBIM port library next to the plug-in: sent,
// then the response polled every 500 ms until one comes or the time runs
// out. Any reply counts; its text is not compared.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace portkeep {

// The library's functions by name (null when missing).
using RelaySymbols = std::function<void*(const char* name)>;

// time_limit_ms 0: no limit. 1 on a reply, -1 otherwise.
int mbim_at_command(const std::string& command, const std::string& expected, uint32_t time_limit_ms);

// The same after the library is loaded: binds, opens, sends, polls, closes.
int mbim_relay_exchange(const RelaySymbols& symbols, const std::string& command, uint32_t time_limit_ms);

// Where the library is looked for: the folder of the plug-in's own file.
std::string mbim_relay_library_path();

}  // namespace portkeep
