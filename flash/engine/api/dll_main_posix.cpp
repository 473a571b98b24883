// Load and unload of the shared object: one attach, one detach.
#include "library.h"

#include <dlfcn.h>

namespace {

__attribute__((constructor)) void library_loaded() {
  Dl_info info = {};
  const bool found = dladdr(reinterpret_cast<void*>(&library_loaded), &info) != 0 && info.dli_fname != nullptr;
  library_attach(found ? info.dli_fname : "");
}

// Not again when the exit handler shut the library down already.
__attribute__((destructor)) void library_unloaded() {
  if (library_attached()) library_detach();
}

}  // namespace
