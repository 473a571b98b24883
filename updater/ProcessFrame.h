// Start-up and end pieces of the process: ending a leftover flasher, moving
// the module's logs aside, the 30-second watchdog.
#pragma once

#include "CAppLog.h"

#include <filesystem>
#include <string>

// Ends the first running process whose program file name equals name
// (without regard to case); true when it ended one.
bool TerminateFirstProcess(const std::string& name);

// Moves modemtrace.log, MbimShim.log and DialforgeCMDlog.txt from
// program_folder into "zoltarylog" below the temp folder.
void MoveModuleLogs(const std::filesystem::path& program_folder);

constexpr uint32_t kWatchdogLimitMs = 30000;
constexpr int kWatchdogThreadExitCode = 99;

// The watchdog's body: logs after more than 30 s and ends (the process goes
// on); returns the thread's exit code.
int MonitorAppExitTimeout(CAppLog& log);
// Runs it on a thread of its own that nobody waits for.
void StartWatchdog(CAppLog& log);
