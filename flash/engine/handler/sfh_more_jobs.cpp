/*
 * Fills entries of the job table with thin adapters over the SFH_ calls, so that a caller holding
 * only the table can start these jobs. The adapters keep no state: they pass their arguments on
 * and turn the answer into an int. Control signals arrive as plain bytes and are viewed as an
 * SfhControlSignals record, while the value query first gets its channel from text.
 */
#include "sfh_more_jobs.h"

#include "sfh.h"
#include "sfh_calls.h"

#include <cerrno>
#include <cstdlib>

namespace {

// The library-value query has no channel argument of its own: its text
// argument names the channel in decimal ("1" to "32").
bool channel_of(const char* argument, uint8_t& channel) {
  if (argument == nullptr || argument[0] == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long number = std::strtoul(argument, &end, 10);
  // The whole text must be a number: "3x" stops at the x and is refused, and "-1" wraps to a huge
  // value that fails the range check.
  if (errno != 0 || end == argument || *end != '\0' || number < 1 || number > kMaxChannel) return false;
  channel = static_cast<uint8_t>(number);
  return true;
}

}  // namespace

void sfh_add_more_jobs(SingleFileJobs& jobs) {
  // The control_signals buffer needs all 8 bytes of SfhControlSignals, because it is used in place
  // as that record.
  jobs.boot_bin_target = [](uint8_t channel, const char* flash_file, uint8_t* control_signals, uint32_t mode,
                            char* status) {
    return static_cast<int>(SFH_boot_bin_target(channel, flash_file,
                                                reinterpret_cast<SfhControlSignals*>(control_signals), mode, status));
  };
  jobs.pre_boot_target = [](uint8_t channel, uint32_t platform, uint32_t mode, char* status) {
    return static_cast<int>(SFH_pre_boot_target(channel, platform, mode, status));
  };
  jobs.set_get_control_signal = [](uint8_t channel, uint8_t* control_signals, uint32_t mode, char* status) {
    return static_cast<int>(
        SFH_set_get_control_signal(channel, reinterpret_cast<SfhControlSignals*>(control_signals), mode, status));
  };
  jobs.start_AT_mode = [](uint8_t channel, char* status) {
    return static_cast<int>(SFH_start_AT_mode(channel, status));
  };
  jobs.stop_AT_mode = [](uint8_t channel, char* status) {
    return static_cast<int>(SFH_stop_AT_mode(channel, status));
  };
  jobs.AT_send = [](uint8_t channel, const uint8_t* data, uint16_t length, char* status) {
    return static_cast<int>(SFH_AT_send(channel, data, length, status));
  };
  jobs.get_chip_response = SFH_get_chip_response;
  jobs.get_value = [](uint32_t code, uint32_t* value, const char* argument) {
    uint8_t channel = 0;
    // A text that names no channel fails the query before value is touched.
    if (!channel_of(argument, channel)) return static_cast<int>(kSfhFailed);
    return static_cast<int>(SFH_get_value(channel, code, value));
  };
  jobs.nof_progressbars = [](uint8_t channel, const char* download_spec, uint32_t* sizes) {
    return static_cast<int>(SFH_get_nof_progressbars(channel, download_spec, sizes));
  };
  jobs.setup_prolific_reset = [](uint8_t channel, const char* port_name, uint32_t pin_word, char* status) {
    return static_cast<int>(SFH_setup_prolific_reset(channel, port_name, pin_word, status));
  };
}
