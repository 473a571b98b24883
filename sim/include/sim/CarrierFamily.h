// The module's carrier selection and version queries: carrier lock, manual
// and automatic selection, factory default, restore, current carrier,
// firmware and customer pack versions and "ati8".
#pragma once

#include "sim/AtModule.h"

namespace sim {

// State the family reads and keeps (module.setting), with its default:
//   config.lockcar "0" (or "1,<carrier>"), config.fdcar "0"  (both set
//                              through the configuration family)
//   carrier.manual "0", carrier.auto "1"
//   carrier.current "0", carrier.current_name "GENERIC"
//   carrier.fwver, carrier.custpack   the quoted version texts
//   carrier.ati8                      the text of the "ati8" reply line
// "AT+GTRSTRCAR" unlocks, clears manual selection, turns automatic selection
// on and makes the factory default the current carrier.
// Scripted answers, per command name ("AT+GTLOCKCAR", "ATI8"), which replace
// what the module would do:
//   carrier.reply.<name> = <reply bytes>   answered with exactly these bytes
//   carrier.fault.<name> = <fault name>[ <delay ms>]   e.g. "no_reply",
//                              "failure_status", "delayed_reply 200"
// (the reply of a fault is the scripted one, else "\r\nOK\r\n").
void install_carrier_family(AtModule& module);

}  // namespace sim
