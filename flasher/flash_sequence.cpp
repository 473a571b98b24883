/*
 * Drives one complete download through the functions bound from the Burnkit library. flash_modem
 * reads the image paths, sets the parameters, lists the files of both images into one sorted list,
 * then opens the port, boots the target, downloads each item, resets and closes. A checked call
 * fails by returning 1. Opening and resetting also go through watched, which picks up an error
 * that Burnkit hands to host_report, with ReportedError as the state the two share.
 */
#include "flash_sequence.h"

#include "burnkit_binding.h"
#include "download_items.h"
#include "flash_config.h"
#include "run_log.h"

#include "platform/clock.h"
#include "platform/files.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace flasher {
namespace {

constexpr uint32_t kBootTimeoutMs = 20000;
constexpr uint32_t kCommTimeoutMs = 60000;
constexpr char kTechnology[] = "PCIE";
constexpr uint32_t kItemPauseMs = 10;

// The first error Burnkit reported through the callback while a watched call
// ran: the calls that return 0 once their job ended tell a failure only so.
class ReportedError {
 public:
  void watch() {
    // Clearing here keeps an error from an earlier watched call from being charged to the new one.
    std::lock_guard<std::mutex> guard(lock_);
    watching_ = true;
    text_.clear();
    seen_ = false;
  }
  // The error seen since watch(); stops watching.
  bool take(std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    watching_ = false;
    text = text_;
    return seen_;
  }
  void note(uint8_t channel, uint32_t kind, const char* text) {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the first report of kind 1 on kChannel is kept, and only between watch() and take().
    // The lock allows the report to come from another thread than the waiting call.
    if (!watching_ || seen_ || channel != kChannel || kind != 1) return;
    seen_ = true;
    text_ = text;
  }

 private:
  std::mutex lock_;
  bool watching_ = false;
  bool seen_ = false;
  std::string text_;
};

// One shared object, because the callback's signature has no room for a context pointer that would
// lead to the waiting call.
ReportedError& reported_error() {
  static ReportedError instance;
  return instance;
}

void OBRN_API_CALL host_report(uint8_t channel, uint32_t kind, const char* text) {
  // A null text becomes an empty one, since both the %s below and the string assignment in note()
  // need a real string.
  const char* shown = text != nullptr ? text : "";
  say("Channel: %d, Status: %d, StatusText: %s\n", channel, static_cast<int>(kind), shown);
  reported_error().note(channel, kind, shown);
}

// Decides whether the optional customisation image takes part: an empty path or a file that cannot
// be opened leaves it out without failing the run.
bool file_opens(const std::string& path) {
  if (path.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

void set_parameters(const BurnkitApi& api, int erase_mode) {
  char status[OBRN_STATUS_TEXT_SIZE] = {};
  api.set_dll_parameter(1, kBootTimeoutMs, status);
  api.set_dll_parameter(2, kCommTimeoutMs, status);
  api.set_dll_parameter(12, 0, status);
  say("PROGRESS: Erase mode %d\n", erase_mode);
  const struct {
    uint8_t code;
    intptr_t value;
  } kRest[] = {{8, erase_mode}, {5, 0}, {6, 1}, {17, 0}, {3, 1}, {9, 0}, {10, 0}, {18, 1}, {27, 0}, {15, 0}, {19, 0}};
  for (const auto& parameter : kRest) api.set_dll_parameter(parameter.code, parameter.value, status);
  // The address of the text travels as an integer. kTechnology has static storage, so the pointer
  // stays valid after this function returns.
  api.set_dll_parameter(39, reinterpret_cast<intptr_t>(kTechnology), status);
}

// The printf formats for one image's lines. The first two take one number; next_class takes the
// index and then the memory class, in that order.
struct ImageLines {
  const char* technology;
  const char* first_class;
  const char* next_class;
};

// Lists the download files of one image into items; false after printing
// the failure.
bool list_image(const BurnkitApi& api, const std::string& file, const ImageLines& lines,
                std::vector<DownloadItem>& items) {
  uint32_t technology = 0;
  if (api.toc_get_flash_technology(file.c_str(), &technology) == 1) {
    say("ERROR: Get Flash Technology failed\n");
    return false;
  }
  say(lines.technology, static_cast<int>(technology));
  uint32_t memory_class = 0;
  if (api.toc_get_memory_class(file.c_str(), 0, &memory_class) == 1) {
    say("ERROR: Get Memory Class failed\n");
    return false;
  }
  say(lines.first_class, static_cast<int>(memory_class));
  // Entry 0 is added before the count is known, so a listed image yields at least one item even if
  // the count is 0. A count of 3 gives the indexes 0, 1 and 2.
  items.push_back(make_item(technology, memory_class, file, 0));
  uint32_t count = 0;
  if (api.toc_get_nof_items(file.c_str(), &count) == 1) {
    say("ERROR: Get Number Of Items failed\n");
    return false;
  }
  for (uint32_t index = 1; index < count; ++index) {
    if (api.toc_get_memory_class(file.c_str(), index, &memory_class) == 1) {
      say("ERROR: Could not obtain memory class for %s(%d)\n", file.c_str(), static_cast<int>(index));
      return false;
    }
    say(lines.next_class, static_cast<int>(index), static_cast<int>(memory_class));
    items.push_back(make_item(technology, memory_class, file, index));
  }
  return true;
}

// Runs a call that reports its job's failure through the callback only;
// false with the reason when the call was refused or the job failed.
template <typename Call>
bool watched(Call call, char* status, std::string& reason) {
  // Watching has to start before the call, because the report can arrive while the call is still
  // running.
  reported_error().watch();
  const int result = call();
  std::string reported;
  // Taken before the result is looked at, so that watching ends on each path. A refused call then
  // explains itself through status, even if an error was reported too.
  const bool failed_job = reported_error().take(reported);
  if (result == 1) {
    reason = status;
    return false;
  }
  if (failed_job) {
    // The status may still hold the text of a step Burnkit forgave (an open
    // of a USB boot port says it succeeded): the reported failure tells why.
    reason = reported;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    return false;
  }
  return true;
}

}  // namespace

int flash_modem(int erase_mode, const std::string& port_name, const std::string& program_folder) {
  if (program_folder.empty()) {
    say("ERROR: Program path too long\n");
    return 1;
  }
  FlashConfig config;
  std::string bad_key;
  if (!read_flash_config(program_folder, config, bad_key)) {
    say("ERROR: Path of %s in %s too long\n", bad_key.c_str(), kFlashConfigName);
    return 1;
  }
  const bool cust_exists = file_opens(config.nvm_binary_path);

  const char sep = platform::kPathSeparator;
  std::string folder = program_folder;
  // The folder arrives with a separator at its end. Dropping it first avoids a doubled one:
  // "/opt/tool/" becomes "/opt/tool/Burnkit/Burnkit" plus the library suffix.
  if (!folder.empty() && folder.back() == sep) folder.pop_back();
  const std::string dll_path = folder + sep + "Burnkit" + sep + "Burnkit" + platform::kSharedLibrarySuffix;
  say("PROGRESS: download_dll path: %s\n", dll_path.c_str());
  BurnkitApi api;
  if (!bind_burnkit(dll_path, api)) {
    say("ERROR: Failed to load DL lib\n");
    return 1;
  }

  char status[OBRN_STATUS_TEXT_SIZE] = {};
  // The callback is registered ahead of the watched calls, which learn of a failed job through it.
  // A refusal is printed and the run goes on.
  if (api.init_callback(host_report) == 1) say("PROGRESS: InitCallback failed due to %s\n", status);
  set_parameters(api, erase_mode);

  std::vector<DownloadItem> items;
  if (!list_image(api, config.modem_binary_path,
                  {"PROGRESS: Technology(0): %d\n", "PROGRESS: Memory Class(0): %d\n", "PROGRESS: Memory Class(%d): %d\n"},
                  items)) {
    return 1;
  }
  sort_items(items);
  if (cust_exists) {
    say("PROGRESS: custout.fls exist\n");
    if (!list_image(api, config.nvm_binary_path,
                    {"PROGRESS: cust fls Technology(1): %d\n", "PROGRESS: cust fls Memory Class(0): %d\n",
                     "PROGRESS: cust fls Memory Class(%d): %d\n"},
                    items)) {
      return 1;
    }
    // Sorts the items of both images together. A customisation item of class 5 has priority 10 and
    // lands behind Code with 4; on equal priority the firmware image's items stay ahead, as they
    // were added first.
    sort_items(items);
  }

  say("PROGRESS: Flash port: %s\n", port_name.c_str());
  std::string reason;
  // A return of 0 is not enough here: the job may have failed with its error seen only by the
  // callback.
  if (!watched([&] { return api.open_comm_port(kChannel, port_name.c_str(), port_name.c_str(), kBaudRate, status); },
               status, reason)) {
    say("ERROR: Open Comm Port failed due to %s\n", reason.c_str());
    return 1;
  }
  uint8_t chip_response[256] = {};
  // Boots from the file of the item sorted to the front, which is one of class 1 if either image
  // has it. The list cannot be empty here, because list_image added an item before it succeeded.
  if (api.boot_target(kChannel, items.front().file.c_str(), chip_response, status) == 1) {
    say("ERROR: Boot Target failed due to %s\n", status);
    return 1;
  }
  for (const DownloadItem& item : items) {
    int result = 0;
    if (is_firmware_class(item.memory_class)) {
      result = api.download_fls_file(kChannel, item.spec.c_str(), status);
    } else {
      result = api.download_cust_file(kChannel, item.spec.c_str(), status);
      // The exchange does not touch result, so the check below still judges the download itself.
      api.out_of_session_comm(kChannel, 4, 6, 0, 0, nullptr);
    }
    if (result == 1) {
      say("ERROR: Could not download file(%s)\n", item.spec.c_str());
      return 1;
    }
    platform::sleep_ms(kItemPauseMs);
  }
  if (!watched([&] { return api.force_target_reset(kChannel, 1, 16, 17, 0, status); }, status, reason)) {
    say("ERROR: Force Target Reset failed due to %s\n", reason.c_str());
    return 1;
  }
  if (api.close_comm_port(kChannel, status) == 1) {
    say("ERROR: Close CommPort failed due to %s\n", status);
    return 1;
  }
  api.set_dll_parameter(12, 0, status);
  // Freed after the last call through api, whose function pointers must not be used past this
  // line.
  platform::free_library(api.library);
  return 0;
}

}  // namespace flasher
