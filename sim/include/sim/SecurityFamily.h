// The module's security command family (status, code verification, hardware
// details, close access) and a module that is slow to answer its first "at"
// commands. Written from the command descriptions; nothing is shared with the
// updater that sends them.
#pragma once

#include "sim/AtModule.h"

namespace sim {

// Settings the family reads and keeps (module.setting):
//   sec.level          the access level, 0 to 3 (empty: 0); updated as
//                      verification and close access change it
//   sec.code           the access code the module accepts, as the text
//                      between the braces ("0x01,0x02,...")
//   sec.verify_level   the level a correct code grants (empty: 3)
//   sec.tags           plain, secure, none or both: which tag lists the
//                      hardware details hold
//   sec.tag.plain, sec.tag.secure   the two tag list texts ("{1,2,...}")
//   sec.echo = 1       every reply starts with the command's own text
//   sec.cause.<name> = N   the command answers with result_cause N
//   sec.fault.<name> = <fault name>   the command's reply travels with it
// where <name> is status_info, code_verify, hw_details or code_clear.
//   at.silent_first = N   the first N "at" commands are never answered
void install_security_family(AtModule& module);

}  // namespace sim
