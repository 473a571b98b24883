// Puts the simulated module into the device listing as an MBIM device, or
// takes its entries out again, for scripts that run the flasher against it:
//   k270_module_devices publish | withdraw
// Natively the listing is the registry stand-in below $K270_ROOT; the
// Windows build writes the registry of the Wine prefix it runs in.
#include "module_mbim.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "publish") == 0) {
    sim::withdraw_module_devices();
    if (!sim::publish_mbim_device()) {
      std::fprintf(stderr, "k270_module_devices: the MBIM device could not be listed\n");
      return 1;
    }
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "withdraw") == 0) {
    sim::withdraw_module_devices();
    return 0;
  }
  std::fprintf(stderr, "usage: k270_module_devices publish | withdraw\n");
  return 2;
}
