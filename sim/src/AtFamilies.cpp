// The stateful command families of the module. Each family lives in its own
// file and adds its responder here.
#include "sim/AtModule.h"
#include "sim/CarrierFamily.h"
#include "sim/ConfigFamily.h"

namespace sim {

void install_families(AtModule& module) {
  // First: a scripted carrier answer also covers the carrier settings that
  // the configuration family takes.
  install_carrier_family(module);
  install_config_family(module);
}

}  // namespace sim
