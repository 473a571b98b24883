// The emulated port: every read and write goes to the host's functions.
#pragma once

#include "port.h"

const PortOps* EMU_open(uint8_t channel, const PortRequest& request, PortErrorCallback on_error);
