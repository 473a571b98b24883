/*
 * Takes a run from its argument words to the exit code. Help and wrong parameters return before
 * the log is opened or the telephony flag raised. A flash run raises the flag, asks a module found
 * in MBIM mode to switch, then polls for the flash port and gives it to flash_modem under a
 * watchdog. From there on the returns go through finish, which lowers the flag and closes the log.
 */
#include "flash_run.h"

#include "command_line.h"
#include "device_search.h"
#include "flash_sequence.h"
#include "mbim_trigger.h"
#include "run_log.h"
#include "telephony_flag.h"
#include "watchdog.h"

#include "platform/clock.h"

namespace flasher {
namespace {

constexpr char kVersion[] = "7.5.22";

int finish(int exit_code) {
  telephony_flag().lower();
  log_close();
  return exit_code;
}

}  // namespace

int run_flasher(const std::vector<std::string>& words, const RunSetup& setup) {
  const Command command = parse_command_line(words);
  if (command.kind == CommandKind::usage) {
    print_usage();
    return kExitUsage;
  }
  if (command.kind == CommandKind::wrong_parameters) {
    say("ERROR: Wrong parameters!\n");
    print_usage();
    return kExitFailure;
  }

  log_open(setup.program_path);
  say("START: version %s\n", kVersion);
  telephony_flag().raise(setup.telephony_config);

  std::string path;
  // Finding no MBIM device is no error, since the port search below runs either way.
  if (find_usb_device(kMbimProductId, path, kUsbDeviceInterfaceClass)) {
    say("PROGRESS: MBIM device available\n");
    mbim_flash_trigger();
    say("PROGRESS: Wait 5s for flash port enumation\n");
    platform::sleep_ms(kFlashModeWaitMs);
  }

  // Ten misses cost about 10 seconds of sleep. Once a port is found the loop always returns, so a
  // failed flash is not tried again.
  for (int attempt = 0; attempt < kPortSearchTries; ++attempt) {
    std::string port;
    if (!find_usb_device(kFlashPortProductId, port, kComPortInterfaceClass)) {
      say("PROGRESS: Flash port unavaiable, recheck...\n");
      platform::sleep_ms(kPortRetryMs);
      continue;
    }
    say("PROGRESS: Flash port available\n");
    Watchdog watchdog(log_path(), setup.on_port_error ? setup.on_port_error : end_run_on_port_error);
    watchdog.start();
    const int result = flash_modem(command.erase_mode, port, program_folder(setup.program_path));
    watchdog.stop();
    if (result == 0) {
      say("SUCCESS: Flash modem successful.\n");
      return finish(kExitSuccess);
    }
    say("ERROR: Flash modem failed.\n");
    return finish(kExitFailure);
  }
  telephony_flag().lower();
  say("ERROR: Detect Flash port timeout\n");
  return finish(kExitFailure);
}

}  // namespace flasher
