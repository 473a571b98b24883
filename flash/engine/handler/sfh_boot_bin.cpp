// The boot jobs besides the boot from a flash file with forced components:
// the boot from the flash file's own boot files (the EBL of a NAND file may
// sit in its first download file instead), and the pre-boot that only meets
// the boot ROM.
#include "sfh_calls.h"
#include "sfh_texts.h"

#include "sfh.h"
#include "sfh_internal.h"

#include "MemoryClass.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/texts.h"
#include "fls_access.h"
#include "util_log.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kLogModule = 5;

void set_text(char* status, const char* text) { std::snprintf(status, kChannelStatusSize, "%s", text); }

uint32_t started(SfhRecord* r, uint32_t completion) {
  r->completion = completion;
  r->result = SFH_RESULT_OK;
  r->state = SFH_BOOT;
  return completion == SFH_COMPLETION_EVENT ? kSfhStartedEvent : kSfhAccepted;
}

// The class's boot file of the channel's flash file; false when it cannot be
// had. The file layer's block is malloc'ed and ends in a NUL we do not keep.
bool copy_boot_file(uint32_t memory_class, uint8_t channel, std::vector<uint8_t>* out) {
  out->clear();
  uint32_t size = 0;
  uint8_t* block = fls_access_get_boot_data(memory_class, channel, &size);
  if (block == nullptr) return false;
  out->assign(block, block + size);
  std::free(block);
  return size > 0;
}

// Region 0 of download file 0 of the channel's flash file.
bool copy_first_region(uint8_t channel, std::vector<uint8_t>* out) {
  const uint64_t length = fls_access_get_region_size(0, 0, channel);
  out->clear();
  if (length == 0 || length > UINT32_MAX) return false;
  out->assign(static_cast<size_t>(length), 0);
  if (fls_access_get_download_data(0, 0, out->data(), static_cast<uint32_t>(length), 0, channel) == nullptr) {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace

uint32_t SFH_boot_bin_target(uint8_t channel, const char* path, SfhControlSignals* signals, uint32_t completion,
                             char* status) {
  SfhRecord* r = sfh_begin_job(channel, "SFH_boot_bin_target", status);
  if (r == nullptr) return kSfhFailed;
  sfh_clear_package_boot(r);
  sfh_report(channel, HOST_INFO, text_format(TEXT_TABLE_INFO, sfh_info::kStartBoot));
  const char* file = path != nullptr ? path : "";
  if (!fls_access_open(file, channel)) {
    set_text(status, text_format(TEXT_TABLE_LAYER, 61, file));
    return kSfhFailed;
  }
  std::snprintf(r->boot_file, sizeof r->boot_file, "%s", file);
  r->sec_pack.assign(fls_access_get_sec_pack_size() + 1, 0);
  fls_access_get_sec_pack(0, r->sec_pack.data(), fls_access_get_sec_pack_size(), channel);
  const int32_t speed = fls_access_get_boot_speed(file, channel);
  r->boot_baud = speed > 0 ? static_cast<uint32_t>(speed) : kSfhDefaultBootBaud;
  r->platform = static_cast<uint32_t>(fls_access_get_hw_platform(file, channel));
  const int32_t technology = fls_access_get_flash_technology(file, channel);
  r->flash_technology = technology > 0 ? static_cast<uint32_t>(technology) : 0;

  r->psi.clear();
  if (fls_access_exists(qorv::fls::MEMORY_CLASS_PSI, channel) &&
      !copy_boot_file(qorv::fls::MEMORY_CLASS_PSI, channel, &r->psi)) {
    set_text(status, "Copy of PSI data failed");
    return kSfhFailed;
  }
  r->ebl_memory_class = qorv::fls::MEMORY_CLASS_EBL;
  if (!copy_boot_file(qorv::fls::MEMORY_CLASS_EBL, channel, &r->ebl)) {
    // A NAND file carries its EBL as its first download file.
    log_message(kLogModule, 3, "SFH_boot_bin_target() NAND case...\n");
    if (!copy_first_region(channel, &r->ebl)) {
      set_text(status, "Copy of EBL data failed");
      return kSfhFailed;
    }
  }
  r->xml.clear();
  r->hardware.assign(fls_access_get_hardware_size() + 1, 0);
  r->signals = signals;
  r->boot.pre_boot = false;
  return started(r, completion);
}

uint32_t SFH_pre_boot_target(uint8_t channel, uint32_t platform, uint32_t completion, char* status) {
  SfhRecord* r = sfh_begin_job(channel, "SFH_pre_boot_target", status);
  if (r == nullptr) return kSfhFailed;
  sfh_clear_package_boot(r);
  r->platform = platform;
  r->pre_boot = true;
  r->boot.pre_boot = true;
  r->psi.clear();
  r->ebl.clear();
  r->xml.clear();
  r->signals = nullptr;
  return started(r, completion);
}
