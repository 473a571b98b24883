// Load and unload of the shared object: the host needs no initialisation call.
#include "OemLibrary.h"

namespace {

__attribute__((constructor)) void library_loaded() { oem::LoadLibraryState(); }
__attribute__((destructor)) void library_unloaded() { oem::UnloadLibraryState(); }

}  // namespace
