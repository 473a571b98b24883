// The module's configuration commands (GNSS, NMEA port, carrier, SAR, SUPL):
// well-formed settings are taken with "OK" and kept as module settings,
// anything else is answered "ERROR".
#pragma once

#include "sim/AtModule.h"

namespace sim {

// Settings the family keeps (module.setting), each the last value taken:
//   config.lcs, config.nmea, config.fdcar, config.lockcar, config.bodysaren,
//   config.rtsaren, config.slptlsen, config.slpserver, config.slpver,
//   config.cgdcont.<cid> (the PDP type and APN as given)
// and, one line per command in order:
//   config.bodysar, config.rtsarcfg, config.rtsar, config.slptlc
// Settings that script misbehaviour, per command name ("AT+GTCFGNMEA"):
//   config.refuse.<name> = 1   answered "ERROR" whatever its arguments
//   config.silent.<name> = 1   acted on, but its reply never arrives
void install_config_family(AtModule& module);

}  // namespace sim
