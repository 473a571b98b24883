// The 15 Burnkit exports the flasher binds by name.
#pragma once

#include "burnkit/burnkit_api.h"
#include "platform/library_loading.h"

#include <string>

namespace flasher {

// The list the binding walks: (member, export name).
#define FLASHER_BURNKIT_EXPORTS(X)                                   \
  X(boot_target, OBRN_DL_boot_target)                                \
  X(close_comm_port, OBRN_DL_close_comm_port)                        \
  X(download_cust_file, OBRN_DL_download_cust_file)                  \
  X(download_fls_file, OBRN_DL_download_fls_file)                    \
  X(force_target_reset, OBRN_DL_force_target_reset)                  \
  X(get_sys_version, OBRN_DL_get_sys_version)                        \
  X(get_next_free_channel, OBRN_get_next_free_channel)               \
  X(dll_get_nof_progressbars, OBRN_DL_dll_get_nof_progressbars)      \
  X(init_callback, OBRN_DL_init_callback)                            \
  X(open_comm_port, OBRN_DL_open_comm_port)                          \
  X(set_dll_parameter, OBRN_DL_set_dll_parameter)                    \
  X(toc_get_flash_technology, OBRN_DL_TOC_get_flash_technogy)        \
  X(toc_get_memory_class, OBRN_DL_TOC_get_memory_class)              \
  X(toc_get_nof_items, OBRN_DL_TOC_get_nof_items)                    \
  X(out_of_session_comm, OBRN_DL_out_of_session_comm)

struct BurnkitApi {
#define FLASHER_BURNKIT_MEMBER(member, name) decltype(&name) member = nullptr;
  FLASHER_BURNKIT_EXPORTS(FLASHER_BURNKIT_MEMBER)
#undef FLASHER_BURNKIT_MEMBER
  platform::LibraryHandle library = nullptr;
};

// Loads the library from dll_path and finds every export, first as "_" + name
// and then as the name. Prints a line for each failure; false unless all were
// found (the library stays loaded for the process to release).
bool bind_burnkit(const std::string& dll_path, BurnkitApi& api);

}  // namespace flasher
