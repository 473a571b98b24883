/*
 * Loads the burn library and fills the API table from the export list. A library that fails to
 * load ends the work at once, but a missing export is reported and binding goes on, so one run
 * names them all. A false result can leave a partly filled table with the library still loaded.
 */
#include "burnkit_binding.h"

#include "run_log.h"

namespace flasher {
namespace {

// Tries the name with a leading underscore before the plain one.
void* find_export(platform::LibraryHandle library, const char* name, unsigned long& error) {
  void* function = platform::library_function(library, (std::string("_") + name).c_str(), error);
  if (function == nullptr) function = platform::library_function(library, name, error);
  return function;
}

}  // namespace

bool bind_burnkit(const std::string& dll_path, BurnkitApi& api) {
  unsigned long error = 0;
  api.library = platform::load_library(dll_path, error);
  if (api.library == nullptr) {
    say("ERROR: LoadLibrary of %s failed with: %d\n", (std::string("Burnkit") + platform::kSharedLibrarySuffix).c_str(),
        static_cast<int>(error));
    return false;
  }
  bool all_found = true;
// The cast takes its type from the function's own declaration, so a mismatched member fails to
// compile.
#define FLASHER_BURNKIT_BIND(member, name)                                          \
  api.member = reinterpret_cast<decltype(&name)>(find_export(api.library, #name, error)); \
  if (api.member == nullptr) {                                                      \
    say("ERROR: GetProcAddress(%s) failed with: %d\n", #name, static_cast<int>(error)); \
    all_found = false;                                                              \
  }
  FLASHER_BURNKIT_EXPORTS(FLASHER_BURNKIT_BIND)
#undef FLASHER_BURNKIT_BIND
  return all_found;
}

}  // namespace flasher
