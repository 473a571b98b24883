// Exports about the library itself: version, parameters, host hooks, trace,
// verbosity, the discontinued device map, the self test and the functions
// that are not implemented.
#include "burnkit/burnkit_api.h"

#include "api_lock.h"
#include "core/host_report.h"
#include "core/params.h"
#include "core/texts.h"
#include "core/trace.h"
#include "export_frame.h"
#include "handler/single_file_jobs.h"
#include "library.h"
#include "multi_file/mfh.h"
#include "notice_box.h"
#include "ports/gpio_reset.h"
#include "ports/port_system.h"
#include "util_log.h"
#include "util_self_test.h"
#include "version_text.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kParamGpio = 20;

// Set by an atomic exchange, so the warning about a missing attach appears at most once per load,
// even when several threads ask for the version together.
std::atomic<bool> g_entry_warning_shown{false};
void* g_external_file_handling = nullptr;
int g_device_map[64] = {0};

// Layer text 0 with the export's name as an error report on the channel.
void report_not_implemented(uint8_t channel, const char* name, char* status) {
  if (status != nullptr) status[0] = '\0';
  // Own copy of the message. The builder's result sits in a shared buffer that another thread may
  // overwrite as soon as the lock is released, and both uses below come after that.
  char text[500];
  {
    ApiLock lock;  // the text builder's buffer is shared
    std::snprintf(text, sizeof text, "%s", text_format(TEXT_TABLE_LAYER, 0, name));
  }
  status_write(status, text);
  // The host's callback runs with the API lock already released, so it does not hold up other
  // callers.
  notify_host(channel, HOST_ERROR, text);
}

}  // namespace

extern "C" {

const char* OBRN_API_CALL OBRN_DL_get_dll_version(void) {
  // The attached test comes first, so a call made while attached leaves the flag alone and the one
  // warning remains available for a later unattached call.
  if (!library_attached() && !g_entry_warning_shown.exchange(true)) {
    notice_box(
        "The DLL Entrypoint was not called before calling get version.\nThere is something wrong with your PC "
        "compiler setup.\n\nTry the following:\n\nEnsure that the first 8 characters in path are different from "
        "other views,\nor copy the whole project to a different folder away from other CCViews.");
  }
  ApiLock lock;
  const char* text = version_text_get(library_path().c_str());
  trace_set_library_version(text);  // for the header of a trace opened later
  return text;
}

// Callers see just 0 or 1: a nonzero answer from the parameter layer, whatever its value, is
// reduced to 1. The whole call runs under the API lock.
int OBRN_API_CALL OBRN_DL_set_dll_parameter(uint8_t code, intptr_t value, char* status) {
  ExportScope scope("OBRN_DL_set_dll_parameter", status);
  ApiLock lock;
  // Comes before the parameter is applied; the worker may be blocked on its event and would
  // otherwise run no pass until something else woke it.
  library_wake_worker();
  // The parameters write their own trace records. Code 20 is a port action,
  // not a setting; its status argument carries the channel number.
  const int answer =
      code == kParamGpio
          ? PARAM_set_gpio(static_cast<uint32_t>(value), static_cast<uint8_t>(reinterpret_cast<intptr_t>(status) & 0xFF))
          : PARAM_set(code, value, status);
  if (status != nullptr) status[kStatusTextLimit] = '\0';
  return answer != 0 ? 1 : 0;
}

// The lock covers just the exchange of the pointer. Both trace records are written outside it, the
// call record before the new callback is in place and the return record after.
int OBRN_API_CALL OBRN_DL_init_callback(OBRN_host_callback callback) {
  trace_call_record(10, 0, TracePayload().given(reinterpret_cast<const void*>(callback)));
  {
    ApiLock lock;
    host_set_callback(callback);
  }
  trace_return_record(10, 0, 0, TracePayload(), nullptr);
  return 0;
}

void OBRN_API_CALL OBRN_DL_set_external_file_handling(void* functions) {
  trace_call_record(35, 0, TracePayload().given(functions));
  // A null pointer is traced but otherwise ignored, so an earlier registration stays in place and
  // cannot be cleared through this call.
  if (functions == nullptr) return;
  ApiLock lock;
  g_external_file_handling = functions;  // stored for hosts; read nowhere
}

int OBRN_API_CALL OBRN_DL_trace_insert(uint8_t channel, const uint8_t* data, uint32_t length, uint32_t kind) {
  // Null data forces the length to 0, so a caller's nonzero length never reaches the trace layer
  // together with a null pointer.
  return trace_insert(channel, data, data != nullptr ? length : 0, kind);
}

int OBRN_API_CALL OBRN_set_module_verbose(uint32_t module, uint32_t level) {
  // 11 addresses all modules at once and reports success. Other numbers go to the single-module
  // setter, whose answer is returned as it is.
  if (module == 11) {
    set_all_module_verbosity(static_cast<int32_t>(level));
    return 0;
  }
  return set_module_verbosity(static_cast<int>(module), static_cast<int32_t>(level));
}

intptr_t OBRN_API_CALL OBRN_get_comm_handle(uint8_t channel) {
  // Under the lock: the worker may be opening or closing the port.
  ApiLock lock;
  return SYSPORT_handle(channel);
}

int OBRN_API_CALL OBRN_get_next_free_channel(void) { return library_open_count() + 1; }

// File arguments are left unnamed because nothing reads them. The caller learns of the refusal
// three ways: the status text, the host callback and the return value 1.
int OBRN_API_CALL OBRN_DL_download_eep_file(uint8_t channel, const char*, uint32_t, char* status) {
  report_not_implemented(channel, "OBRN_DL_download_eep_file", status);
  return 1;
}

int OBRN_API_CALL OBRN_DL_upload_eep_file(uint8_t channel, const char*, const char*, char* status) {
  report_not_implemented(channel, "OBRN_DL_upload_eep_file", status);
  return 1;
}

int OBRN_API_CALL OBRN_DL_update_static_eeprom(uint8_t channel, const char*, const char*, const char*,
                                               char* status) {
  report_not_implemented(channel, "OBRN_DL_update_static_eeprom", status);
  return 0;
}

int OBRN_API_CALL OBRN_DL_verify_flash_image(uint8_t channel, uint32_t, uint32_t, uint32_t, char* status) {
  report_not_implemented(channel, "OBRN_DL_verify_flash_image", status);
  return 1;
}

int OBRN_API_CALL OBRN_DL_secure_channel_setup(uint8_t channel, ...) {
  // A fixed literal needs neither the shared text builder nor its lock. The variadic arguments are
  // never read, and there is no status text to fill.
  notify_host(channel, HOST_ERROR, "Secure Channel was disabled during compile time");
  return 1;
}

int* OBRN_API_CALL OBRN_device_map(void) {
  notice_box("Info: The API functrion OBRN_device_map() is discontinued.");
  // Points at static storage, so the caller must not free it. Nothing here fills the map: its 64
  // entries read 0 unless a caller writes to them.
  return g_device_map;
}

int OBRN_API_CALL OBRN_device_map_load(void) {
  notice_box("Info: The API function OBRN_device_map_load() is discontinued.");
  return 0;
}

int OBRN_API_CALL OBRN_device_map_save(void) {
  notice_box("Info: The API functrion OBRN_device_map_save() is discontinued.");
  return 0;
}

// Runs the self test and then the three discontinued map exports, so each of their notices is
// raised as well.
int OBRN_API_CALL Test_Setup(void) {
  run_self_test();
  OBRN_device_map();
  OBRN_device_map_load();
  OBRN_device_map_save();
  return 0;
}

int OBRN_API_CALL OBRN_DL_NVM_set_flashless_option(const char* nvm_folder, uint32_t options) {
  TracePayload arguments;
  arguments.text(nvm_folder).number(options);
  trace_call_record(43, 0, arguments);
  {
    // Keeps the multi-file handler's option change apart from other locked API calls; the trace
    // records before and after need no lock here.
    ApiLock lock;
    MFH_set_flashless_option(nvm_folder, options);
  }
  trace_return_record(43, 0, 0, TracePayload(), nullptr);
  return 0;
}

}  // extern "C"
