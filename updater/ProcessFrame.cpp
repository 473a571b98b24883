#include "ProcessFrame.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/processes.h"

#include <cctype>
#include <thread>
#include <vector>

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool TerminateFirstProcess(const std::string& name) {
  std::vector<platform::ProcessEntry> entries;
  if (!platform::process_snapshot(entries)) return false;
  const std::string wanted = lower(name);
  // Every entry counts, the snapshot's first one too.
  for (const platform::ProcessEntry& entry : entries) {
    if (lower(entry.exe_name) == wanted) return platform::terminate_process(entry.id, 0);
  }
  return false;
}

void MoveModuleLogs(const std::string& program_folder) {
  const std::string temp = platform::temp_path();
  if (temp.empty()) return;
  const std::string folder = temp + "zoltarylog";
  platform::create_directory(folder.c_str());
  if (!platform::path_status(folder.c_str()).is_directory) return;
  for (const char* name : {"modemtrace.log", "MbimShim.log", "DialforgeCMDlog.txt"}) {
    const std::string from = program_folder + platform::kPathSeparator + name;
    if (!platform::path_status(from.c_str()).exists) continue;
    platform::replace_file(from.c_str(), (folder + platform::kPathSeparator + name).c_str());
  }
}

int MonitorAppExitTimeout(CAppLog& log) {
  log.Write(CAppLog::kNormalLevel, "MonitorAppExitTimeout Enter ");
  const uint32_t start = platform::tick_ms();
  while (static_cast<uint32_t>(platform::tick_ms() - start) <= kWatchdogLimitMs) platform::sleep_ms(1000);
  log.Write(CAppLog::kNormalLevel, "App blocked Timeout(30s),will exit with 99 ");
  log.Write(CAppLog::kNormalLevel, "MonitorAppExitTimeout Done ");
  return kWatchdogThreadExitCode;
}

void StartWatchdog(CAppLog& log) {
  std::thread([&log] { MonitorAppExitTimeout(log); }).detach();
}
