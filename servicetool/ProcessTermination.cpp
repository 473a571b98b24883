/*
 * Ends a program's process by walking one process snapshot, comparing file names first and asking
 * for the full image path only when they agree. Both sides are lower-cased before comparing.
 */
#include "ProcessTermination.h"

#include "util_text.h"

#include "platform/clock.h"
#include "platform/processes.h"

#include <vector>

namespace servicetool {

bool end_process(const ServiceRecord& record, std::ostream& out) {
  std::vector<platform::ProcessEntry> entries;
  if (!platform::process_snapshot(entries)) {
    out << "CreateToolhelp32Snapshot (of processes)";
    return false;
  }
  const std::string program = to_lower(program_of_binary_path(record.binary_path));
  const size_t backslash = program.rfind('\\');
  if (entries.empty() || backslash == std::string::npos) return false;
  const std::string file_name = program.substr(backslash + 1);

  for (const platform::ProcessEntry& entry : entries) {
    if (to_lower(entry.exe_name) != file_name) continue;
    // The same file name in another folder is another program.
    std::string image_path;
    if (!platform::process_image_path(entry.id, image_path) || to_lower(image_path) != program) continue;
    // The first match decides the result: when it cannot be ended, later instances are not tried
    // and the caller gets false.
    if (!platform::terminate_process(entry.id, 1)) return false;
    platform::sleep_ms(1000);
    return true;
  }
  return false;
}

}  // namespace servicetool
