// What a host may set or ask of a channel outside a job: its control lines,
// the boot ROM's chip response, the loader's values, the number of progress
// bars a download will report, and the Prolific reset.
#include "sfh_calls.h"

#include "sfh.h"
#include "sfh_internal.h"

#include "boot/boot.h"
#include "byte_order.h"
#include "capabilities.h"
#include "core/channel_status.h"
#include "core/params.h"
#include "core/texts.h"
#include "fls_access.h"
#include "ports/gpio_reset.h"
#include "util_log.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kLogModule = 5;
constexpr uint32_t kProgressRegions = 8;
constexpr uint32_t kBootModeWithoutEraseBar = 204;
constexpr uint32_t kEraseClass = 4;

void set_text(char* status, const char* text) { std::snprintf(status, kChannelStatusSize, "%s", text); }

// A null sizes array still advances the count, so a caller can ask for the number alone. With an
// array, two entries per region may be written, so it needs room for up to 16 with 8 regions.
void put_size(uint32_t* sizes, uint32_t& bars, uint32_t size) {
  if (sizes != nullptr) sizes[bars] = size;
  ++bars;
}

}  // namespace

uint32_t SFH_set_get_control_signal(uint8_t channel, SfhControlSignals* signals, uint32_t completion,
                                    char* status) {
  (void)completion;  // done at once: nothing is left for the worker
  // A refusal leaves a running job's flags and status text alone.
  SfhRecord* r = sfh_begin_job(channel, "SFH_set_get_control_signal", status);
  if (r == nullptr) return kSfhFailed;
  if (signals == nullptr) return kSfhFailed;
  r->signals = signals;
  sfh_apply_control_signals(r, false);
  return kSfhAccepted;
}

bool SFH_get_chip_response(uint8_t channel, uint8_t* buffer) {
  if (buffer == nullptr) return false;
  // Needs both a positive count from the boot layer and a non-zero first byte; a zero there counts
  // as no response. The buffer must have room for kTargetInfoSize bytes.
  return BOOT_chip_response(channel, buffer, static_cast<uint32_t>(kTargetInfoSize)) > 0 && buffer[0] != 0;
}

// Reads only what the record already holds and asks nothing of the target. An unknown kind, a null
// value or an unlisted channel fails with *value untouched.
uint32_t SFH_get_value(uint8_t channel, uint32_t kind, uint32_t* value) {
  const SfhRecord* r = SFH_record(channel);
  if (r == nullptr || value == nullptr) return kSfhFailed;
  const uint8_t* info = r->ebl_info;
  switch (kind) {
    case SFH_VALUE_EBL_BOOT_MODE: *value = ebl_record_u32(info, kEblBootModeOffset); break;
    case SFH_VALUE_EBL_MAJOR: *value = ebl_record_u32(info, kEblMajorOffset); break;
    case SFH_VALUE_EBL_MINOR: *value = ebl_record_u32(info, kEblMinorOffset); break;
    case SFH_VALUE_A: *value = info[kEblValueAOffset]; break;
    case SFH_VALUE_B: *value = read_le16(info + kEblValueBOffset); break;
    case SFH_VALUE_FLASH_ID: *value = r->flash_id; break;
    case SFH_VALUE_FLASH_ID_EXTENSION: *value = r->flash_id_extension; break;
    default: return kSfhFailed;
  }
  return kSfhAccepted;
}

// The queries' slot of the file layer (channel 0), so a job's file stays bound.
uint32_t SFH_get_nof_progressbars(uint8_t channel, const char* download_spec, uint32_t* sizes) {
  const SfhRecord* r = SFH_record(channel);
  if (r == nullptr || download_spec == nullptr || download_spec[0] == '\0') return 0;
  uint32_t index = 0;
  char path[kSfhPathSize];
  if (!fls_access_parse_file_spec(download_spec, &index, path, sizeof path)) return 0;
  if (!fls_access_open(path, 0)) return 0;
  const uint32_t memory_class = fls_access_get_memory_class(path, index, 0);
  const DllSettings& settings = dll_settings();
  uint32_t bars = 0;
  for (uint32_t j = 0; j < kProgressRegions; ++j) {
    const uint64_t region = fls_access_get_region_size(index, j, 0);
    // The first region of size 0 ends the list; a later non-empty one would not be counted.
    if (region == 0) break;
    const uint32_t size = static_cast<uint32_t>(region);
    // Each region takes two bars here, half its size and then the full size: a region of 1000
    // bytes gives 500 and 1000. This setting wins over erase_total_length, which is looked at only
    // in the other branch.
    if (settings.pre_erase != 0) {
      put_size(sizes, bars, size / 2);
      put_size(sizes, bars, size);
    } else {
      put_size(sizes, bars, size);
      if (memory_class == kEraseClass && settings.erase_total_length != 0) put_size(sizes, bars, size);
    }
  }
  // This last bar is counted without a size entry, so here the result is one more than the entries
  // written. Two class 4 regions with pre_erase set give four sizes and a return of 5, unless the
  // boot mode is 204.
  if (memory_class == kEraseClass && ebl_record_u32(r->ebl_info, kEblBootModeOffset) != kBootModeWithoutEraseBar) {
    ++bars;
  }
  return bars;
}

uint32_t SFH_setup_prolific_reset(uint8_t channel, const char* port_name, uint32_t pin_word, char* status) {
  if (channel < 1 || channel > kMaxChannel || port_name == nullptr || port_name[0] == '\0' || status == nullptr) {
    return kSfhFailed;
  }
  // Cleared only after the checks above have shown status to be non-null; on success the text
  // stays empty.
  status[0] = '\0';
  log_message(kLogModule, 2, "%s:%d: call SFH ch=%d, port='%s', mask=%d\n", __func__, __LINE__,
              static_cast<int>(channel), port_name, static_cast<int>(pin_word));
  const SfhRecord* r = SFH_record(channel);
  bool done = false;
  if (r == nullptr) {
    // Taken over by the channel when it opens.
    done = COMPORT_init_prolific_board_reset(0, port_name, pin_word);
  } else {
    const bool own_port = std::strcmp(port_name, r->port_name) == 0;
    done = COMPORT_init_prolific_board_reset(channel, own_port ? "" : port_name, pin_word);
  }
  if (!done) {
    set_text(status, text_format(TEXT_TABLE_LAYER, 52, port_name));
    return kSfhFailed;
  }
  return kSfhAccepted;
}
