// The classes registered in this process (posix: the COM stand-in's list;
// Windows: class objects of the calling thread's apartment).
#include "MbnServer.h"
#include "platform/com.h"

namespace sim {

void install_mbn_server(AtModule* module) {
  set_server_module(module);
  platform::com_register_class(mbn::kClsidInterfaceManager, module != nullptr ? create_interface_manager : nullptr);
  platform::com_register_class(mbn::kClsidDeviceServicesManager,
                               module != nullptr ? create_device_services_manager : nullptr);
}

}  // namespace sim
