/*
 * Helpers around the updater's process: ending another program by name, moving module logs into a
 * temp subfolder, and a watchdog that logs when its time limit has passed. They share no state and
 * can be called in any order.
 */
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
    // The first match decides: if it cannot be terminated the result is false, and later processes
    // of the same name are not tried.
    if (lower(entry.exe_name) == wanted) return platform::terminate_process(entry.id, 0);
  }
  return false;
}

void MoveModuleLogs(const std::filesystem::path& program_folder) {
  const std::filesystem::path temp = platform::temp_folder_path();
  if (temp.empty()) return;
  const std::filesystem::path folder = temp / "zoltarylog";
  std::error_code error;
  std::filesystem::create_directory(folder, error);
  // Checked separately because create_directory also returns false when the folder already exists.
  if (!std::filesystem::is_directory(folder, error)) return;
  for (const char* name : {"modemtrace.log", "MbimShim.log", "DialforgeCMDlog.txt"}) {
    const std::filesystem::path from = program_folder / name;
    if (!std::filesystem::exists(from, error)) continue;
    platform::replace_file_path(from, folder / name);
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
  // Nothing joins this thread, and it holds the log by reference, so the log must live as long as
  // the watchdog runs.
  std::thread([&log] { MonitorAppExitTimeout(log); }).detach();
}
