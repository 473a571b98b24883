// The emulated port: every read and write goes to the host's functions.
#pragma once

#include "port.h"

const PortOps* EMU_open(uint8_t channel, const PortRequest& request, PortErrorCallback on_error);

// When the emulated port finishes a write: at the channel's next clock, as
// overlapped Windows I/O does (the default), or inside the call, as the
// posix port and many Windows drivers do. Reads always finish in the call.
enum class EmuWriteCompletion { next_clock, at_once };
void EMU_set_write_completion(EmuWriteCompletion completion);
