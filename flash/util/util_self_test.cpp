/*
 * Calls the log, text, hook and system helpers in a fixed order and discards their results;
 * reaching the end yields true.
 */
#include "util_self_test.h"

#include "util_hooks.h"
#include "util_log.h"
#include "util_os.h"
#include "util_string_s.h"

bool run_self_test() {
  log_message(0, 1, "Running self test\n");
  char scratch[8];
  util_sprintf_s(scratch, sizeof(scratch), "\r");
  util_strcpy_s(scratch, sizeof(scratch), "abc");
  if (auto close = util_engine_hooks().winusb_close) close(0);
  os_error_text(0);
  char version[kSystemFileVersionSize];
  get_system_file_version("a", version);
  // Null returns before a box would open.
  message_box(nullptr);
  char os_name[500];
  get_os_name(os_name, sizeof(os_name));
  return true;
}
