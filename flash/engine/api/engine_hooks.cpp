/*
 * Reads the utility hook table after the host hook is installed, changes two entries and writes it
 * back, so the other entries survive.
 */
#include "engine_hooks.h"

#include "comm/comm.h"
#include "core/host_report.h"
#include "core/params.h"
#include "core/trace.h"
#include "ports/port_winusb.h"
#include "util_hooks.h"

void engine_connect_hooks() {
  host_set_callback(host_callback());  // installs the host hook
  UtilEngineHooks hooks = util_engine_hooks();
  hooks.trace_record = trace_write;
  hooks.winusb_close = GenericUSB_close_device;
  util_set_engine_hooks(hooks);
  params_set_open_channel_query(COMM_first_open_channel);
}
