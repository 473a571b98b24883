#include "SwitchService.h"

#include "platform/files.h"
#include "platform/os_info.h"
#include "platform/processes.h"

#include <string>

namespace {

// Its exit code is logged, not acted on: stopping a stopped service fails
// harmlessly, and the start is the service's own business.
void RunServiceCommand(CAppLog& log, const std::string& sc, const char* arguments) {
  const platform::ProgramRun run = platform::run_hidden_program(sc, arguments, kServiceCommandLimitMs);
  switch (run.outcome) {
    case platform::ProgramRun::Outcome::ended:
      log.Write(CAppLog::kNormalLevel, "sc %s exit=%u", arguments, run.exit_code);
      break;
    case platform::ProgramRun::Outcome::timed_out:
      log.Write(CAppLog::kNormalLevel, "sc %s timeout", arguments);
      break;
    case platform::ProgramRun::Outcome::not_started:
      log.Write(CAppLog::kNormalLevel, "sc %s not started, error=%lu", arguments, run.error);
      break;
  }
}

}  // namespace

void RestartSwitchService(CAppLog& log) {
  const std::string sc = platform::system_folder() + platform::kPathSeparator + "sc.exe";
  RunServiceCommand(log, sc, "stop ZoltarySwitchService");
  RunServiceCommand(log, sc, "start ZoltarySwitchService");
}
