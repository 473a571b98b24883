// A recording stand-in for Burnkit exporting the 15 functions the flasher
// binds. It appends one line per call to the file named by
// K270_FAKE_BURNKIT_RECORD ("<export> <arguments...>"), answers the table of
// contents from the file named by K270_FAKE_BURNKIT_TOC (a line per image:
// "<path>\t<technology>\t<class of file 0> <class of file 1> ..."), and fails
// the one step named by K270_FAKE_BURNKIT_FAIL. With K270_FAKE_BURNKIT_PORT_ERROR
// set, the first download reports a port error through the callback and then
// hangs (K270_FAKE_BURNKIT_HANG_MS, default 20 s) as a real download on a
// vanished port would. With K270_FAKE_BURNKIT_TELEPHONY naming a settings
// file, the port opening records its isFlash value.
#define BURNKIT_BUILDING_LIBRARY
#include "burnkit/burnkit_api.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

OBRN_host_callback g_callback = nullptr;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void record(const std::string& line) {
  const std::string file = env("K270_FAKE_BURNKIT_RECORD");
  if (file.empty()) return;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << line << "\n";
}

bool failing(const char* step) { return env("K270_FAKE_BURNKIT_FAIL") == step; }

int refuse(char* status, const char* step) {
  std::snprintf(status, OBRN_STATUS_TEXT_SIZE, "fake %s refused", step);
  return 1;
}

void report(uint32_t kind, const char* text) {
  if (g_callback != nullptr) g_callback(1, kind, text);
}

// The classes of an image's download files; false when the image is not listed.
bool image_classes(const char* file, uint32_t& technology, std::vector<uint32_t>& classes) {
  std::ifstream in(env("K270_FAKE_BURNKIT_TOC"), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string path, tech, list;
    if (!std::getline(fields, path, '\t') || !std::getline(fields, tech, '\t') || !std::getline(fields, list)) {
      continue;
    }
    if (path != file) continue;
    technology = static_cast<uint32_t>(std::stoul(tech));
    std::istringstream numbers(list);
    uint32_t value = 0;
    while (numbers >> value) classes.push_back(value);
    return true;
  }
  return false;
}

// The isFlash value in a settings file, read plainly; "missing" when absent.
std::string flag_value(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("isFlash=", 0) == 0) return line.substr(8);
  }
  return "missing";
}

std::string text_of(const char* text) { return text != nullptr ? text : "(null)"; }

int job(const char* step, const std::string& line, char* status) {
  status[0] = '\0';
  record(line);
  return failing(step) ? refuse(status, step) : 0;
}

int download(const char* step, const char* name, uint8_t channel, const char* spec, char* status) {
  static bool reported = false;
  if (!reported && !env("K270_FAKE_BURNKIT_PORT_ERROR").empty()) {
    reported = true;
    record(std::string(name) + " " + std::to_string(channel) + " " + text_of(spec));
    report(1, "WIN32 Comport error 5. Line 42");
    // The download does not come back soon; only the watchdog ends the run.
    const std::string hang = env("K270_FAKE_BURNKIT_HANG_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(hang.empty() ? 20000 : std::stoul(hang)));
  }
  return job(step, std::string(name) + " " + std::to_string(channel) + " " + text_of(spec), status);
}

}  // namespace

extern "C" {

OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_init_callback(OBRN_host_callback callback) {
  record(std::string("init_callback ") + (callback != nullptr ? "set" : "null"));
  g_callback = callback;
  return failing("init_callback") ? 1 : 0;
}

#ifdef FAKE_BURNKIT_UNDERSCORE
// The same export also under its "_" name, which a host must prefer.
OBRN_API_EXPORT int OBRN_API_CALL _OBRN_DL_init_callback(OBRN_host_callback callback) {
  record(std::string("underscored init_callback ") + (callback != nullptr ? "set" : "null"));
  g_callback = callback;
  return 0;
}
#endif

OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_set_dll_parameter(uint8_t code, intptr_t value, char* status) {
  status[0] = '\0';
  // The text codes carry a pointer.
  const std::string shown = code == 39 || code == 11 || code == 36 || code == 38 || code == 40 || code == 46
                                ? text_of(reinterpret_cast<const char*>(value))
                                : std::to_string(static_cast<long long>(value));
  record("set_dll_parameter " + std::to_string(code) + " " + shown);
  return 0;
}

OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_TOC_get_flash_technogy(const char* flash_file, uint32_t* technology) {
  record("TOC_get_flash_technogy " + text_of(flash_file));
  *technology = 0;
  std::vector<uint32_t> classes;
  if (failing("technology") || !image_classes(flash_file, *technology, classes)) return 1;
  return 0;
}

OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_TOC_get_memory_class(const char* flash_file, uint32_t index,
                                                                uint32_t* memory_class) {
  record("TOC_get_memory_class " + text_of(flash_file) + " " + std::to_string(index));
  *memory_class = 0;
  uint32_t technology = 0;
  std::vector<uint32_t> classes;
  if (failing(index == 0 ? "memory_class_0" : "memory_class_n")) return 1;
  if (!image_classes(flash_file, technology, classes) || index >= classes.size()) return 1;
  *memory_class = classes[index];
  return 0;
}

OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_TOC_get_nof_items(const char* flash_file, uint32_t* count) {
  record("TOC_get_nof_items " + text_of(flash_file));
  if (failing("nof_items")) {
    // A count that must not be used.
    *count = 1000;
    return 1;
  }
  uint32_t technology = 0;
  std::vector<uint32_t> classes;
  *count = 0;
  if (!image_classes(flash_file, technology, classes)) return 1;
  *count = static_cast<uint32_t>(classes.size());
  return 0;
}

OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_open_comm_port(uint8_t channel, const char* port_name,
                                                          const char* control_port_name, uint32_t baud_rate,
                                                          char* status) {
  const std::string telephony = env("K270_FAKE_BURNKIT_TELEPHONY");
  if (!telephony.empty()) record("telephony isFlash=" + flag_value(telephony));
  const int result = job("open", "open_comm_port " + std::to_string(channel) + " " + text_of(port_name) + " " +
                                     text_of(control_port_name) + " " + std::to_string(baud_rate),
                         status);
  if (result == 0 && failing("open_job")) {
    // As the real library on a USB boot port with nothing behind it: the
    // open is forgiven and its status says so, the callback tells the error.
    report(1, "COMPORT_open_I : Invalid handle value\n");
    std::snprintf(status, OBRN_STATUS_TEXT_SIZE, "Channel %d is succesfully opened.", channel);
    return 0;
  }
  if (result == 0) report(3, "Channel 1 is succesfully opened.");
  return result;
}

OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_boot_target(uint8_t channel, const char* flash_file,
                                                       uint8_t* chip_response, char* status) {
  return job("boot",
             "boot_target " + std::to_string(channel) + " " + text_of(flash_file) + " " +
                 (chip_response != nullptr ? "buffer" : "null"),
             status);
}

OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_download_fls_file(uint8_t channel, const char* download_spec,
                                                             char* status) {
  return download("download_fls", "download_fls_file", channel, download_spec, status);
}

OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_download_cust_file(uint8_t channel, const char* download_spec,
                                                              char* status) {
  return download("download_cust", "download_cust_file", channel, download_spec, status);
}

OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_out_of_session_comm(uint8_t channel, uint32_t action, uint32_t type,
                                                               uint32_t length, uint32_t spare, uint8_t* data) {
  record("out_of_session_comm " + std::to_string(channel) + " " + std::to_string(action) + " " +
         std::to_string(type) + " " + std::to_string(length) + " " + std::to_string(spare) + " " +
         (data != nullptr ? "data" : "null"));
  return 0;
}

OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_force_target_reset(uint8_t channel, uint32_t mode, uint32_t parameter1,
                                                              uint32_t parameter2, uint32_t parameter3,
                                                              char* status) {
  const int result = job("reset",
                         "force_target_reset " + std::to_string(channel) + " " + std::to_string(mode) + " " +
                             std::to_string(parameter1) + " " + std::to_string(parameter2) + " " +
                             std::to_string(parameter3),
                         status);
  if (result == 0 && failing("reset_job")) report(1, "Target reset failed");
  return result;
}

OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_close_comm_port(uint8_t channel, char* status) {
  return job("close", "close_comm_port " + std::to_string(channel), status);
}

#ifndef FAKE_BURNKIT_PARTIAL
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_get_sys_version(const char* flash_file, uint32_t option, char* text,
                                                           uint32_t text_size) {
  record("get_sys_version " + text_of(flash_file) + " " + std::to_string(option) + " " + std::to_string(text_size));
  if (text != nullptr && text_size > 0) text[0] = '\0';
  return 0;
}

OBRN_API_EXPORT int OBRN_API_CALL OBRN_get_next_free_channel(void) {
  record("get_next_free_channel");
  return 1;
}
#endif

OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_dll_get_nof_progressbars(uint8_t channel, const char* download_spec,
                                                                    uint32_t* count) {
  record("dll_get_nof_progressbars " + std::to_string(channel) + " " + text_of(download_spec));
  if (count != nullptr) *count = 1;
  return 0;
}

}  // extern "C"
