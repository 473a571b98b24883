// The Windows build takes COM from the system; registering a class made in
// this process is a class object for the calling thread's apartment.
#include "platform/com.h"

#include "platform/com_class_factory.h"

#include <mutex>
#include <vector>

namespace platform {
namespace {

struct Registration {
  CLSID clsid;
  DWORD cookie;
};
std::mutex g_lock;
std::vector<Registration> g_registrations;

}  // namespace

void com_register_class(REFCLSID clsid, ComCreateFunction create) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (auto it = g_registrations.begin(); it != g_registrations.end(); ++it) {
    if (same_guid(it->clsid, clsid)) {
      CoRevokeClassObject(it->cookie);
      g_registrations.erase(it);
      break;
    }
  }
  if (create == nullptr) return;
  auto* factory = new ComClassFactory(create);
  DWORD cookie = 0;
  if (SUCCEEDED(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie))) {
    g_registrations.push_back(Registration{clsid, cookie});
  }
  factory->Release();
}

}  // namespace platform
