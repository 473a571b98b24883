/*
 * Builds the process's one simulated module on demand and hands out class factories for the two
 * manager classes. server_class_object only chooses a create function and passes it on; the module
 * is made when that function, or server_module itself, is first called.
 */
#include "ServerModule.h"

#include "MbnServer.h"
#include "platform/com_class_factory.h"
#include "platform/debug_output.h"

#include <cstdlib>
#include <string>

namespace sim {

namespace {

// The server's instances answer from its one module, made on first use.
HRESULT create_served_interface_manager(REFIID iid, void** object) {
  // Called for its side effect: the first call installs the module that the new object answers
  // from.
  server_module();
  return create_interface_manager(iid, object);
}

HRESULT create_served_device_services_manager(REFIID iid, void** object) {
  server_module();
  return create_device_services_manager(iid, object);
}

}  // namespace

AtModule& server_module() {
  // The initializer of a function's static runs once even when threads race here; the others wait
  // for it.
  static AtModule* instance = [] {
    auto* created = new AtModule();  // lives as long as the process
    install_families(*created);
    if (const char* transcript = std::getenv("K270_SIM_AT_TRANSCRIPT")) created->set_transcript_file(transcript);
    if (const char* script = std::getenv("K270_SIM_AT_SCRIPT")) {
      std::string error;
      // A script that fails to load is only reported; the module is served all the same.
      if (!load_script(*created, script, error)) platform::debug_output(error.c_str());
    }
    set_server_module(created);
    return created;
  }();
  return *instance;
}

HRESULT server_class_object(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  platform::ComCreateFunction create = nullptr;
  if (platform::same_guid(clsid, mbn::kClsidInterfaceManager)) create = create_served_interface_manager;
  if (platform::same_guid(clsid, mbn::kClsidDeviceServicesManager)) create = create_served_device_services_manager;
  if (create == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  return platform::com_class_factory(create, riid, object);
}

}  // namespace sim
