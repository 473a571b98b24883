// Facts about the running process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

uint32_t process_id();
uint32_t thread_id();
// Full path of the running program's file (GetModuleFileNameA of the process,
// /proc/self/exe); empty when it cannot be read.
std::string module_file_name();
// The same in the system's own form (GetModuleFileNameW).
std::filesystem::path module_file_path();

struct LocalTime {
  int month, day, hour, minute, second, millisecond;
};
// The local wall-clock time (GetLocalTime).
LocalTime local_time_now();

}  // namespace platform
