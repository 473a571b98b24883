// The handler's job calls: open and close a channel's port and layers, and
// set a boot job up from its flash file. They run on the caller's thread
// under the API lock and only prepare the record; the worker runs the job.
#include "sfh.h"
#include "sfh_internal.h"
#include "sfh_texts.h"
#include "sfh_zip_package.h"

#include "MemoryClass.h"
#include "boot/boot.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/texts.h"
#include "fls_access.h"
#include "ports/comport.h"
#include "ports/gpio_reset.h"
#include "protocol/prot.h"
#include "transfer/tra.h"
#include "util_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kLogModule = 5;

// The file layer hands out blocks from malloc; the record keeps copies.
bool boot_data(uint32_t memory_class, uint8_t channel, std::vector<uint8_t>* out) {
  uint32_t size = 0;
  uint8_t* block = fls_access_get_boot_data(memory_class, channel, &size);
  out->clear();
  if (block == nullptr) return false;
  out->assign(block, block + size);
  std::free(block);
  return true;
}

// Region 0 of download file 0 of a component file, opened on the channel.
bool component_data(const char* path, uint8_t channel, std::vector<uint8_t>* out, uint32_t padding) {
  if (!fls_access_open(path, channel)) return false;
  const uint32_t size = static_cast<uint32_t>(fls_access_get_region_length(0, 0, channel));
  out->assign(size + padding, 0);
  if (size > 0 && fls_access_get_download_data(0, 0, out->data(), size, 0, channel) == nullptr) return false;
  out->resize(size);
  return true;
}

}  // namespace

void sfh_set_status(char* status, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(status, kChannelStatusSize, format, args);
  va_end(args);
}

SfhRecord* sfh_begin_job(uint8_t channel, const char* operation, char* status) {
  if (status == nullptr) {
    sfh_log_no_status(operation);
    return nullptr;
  }
  status[0] = '\0';
  SfhRecord* r = SFH_record(channel);
  if (r == nullptr) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kNotInUse, channel));
    return nullptr;
  }
  if (r->state != SFH_IDLE) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kNotIdle));
    return nullptr;
  }
  channel_status_clear(channel);
  r->flags = 0;
  return r;
}

void sfh_log_no_status(const char* operation) {
  log_message(kLogModule, 0, "%s:%d: Error in %s: Status not defined", operation, __LINE__, operation);
}

uint32_t SFH_open_comm_port(uint8_t channel, const char* port_name, const char* control_port_name, uint32_t baud,
                            char* status) {
  if (status == nullptr) {
    sfh_log_no_status("SFH_open_comm_port");
    return kSfhFailed;
  }
  status[0] = '\0';
  if (channel < 1 || channel > kMaxChannel) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kChannelOutOfRange, channel));
    return kSfhFailed;
  }
  if (port_name == nullptr || control_port_name == nullptr || port_name[0] == '\0' || control_port_name[0] == '\0') {
    log_message(kLogModule, 0, "%s:%d: Need a comport and a control port\n", __func__, __LINE__);
    sfh_set_status(status, "Could not open communication port %s.\n", port_name != nullptr ? port_name : "");
    return kSfhFailed;
  }
  log_message(kLogModule, 2, "%s:%d: Opening comm port %s (baud rate: %d)\n", __func__, __LINE__, port_name,
              static_cast<int>(baud));
  if (std::strcmp(port_name, control_port_name) != 0) {
    log_message(kLogModule, 2, "%s:%d: Ctrl Port: %s\n", __func__, __LINE__, control_port_name);
  }
  COMM_set_control_port_name(control_port_name);
  const uint32_t opened = COMM_open_port(channel, port_name, baud);
  // A USB boot port appears only once the module is in its boot ROM.
  if (opened == COMM_ALREADY_OPEN && COMM_names_usb_boot_port(port_name)) {
    log_message(kLogModule, 2, "%s:%d: Setting comm status OK", __func__, __LINE__);
  } else if (opened != COMM_OK) {
    sfh_set_status(status, "Could not open communication port %s.\n", port_name);
    return kSfhFailed;
  }

  // Each layer in turn; a failure takes back only what this call added.
  bool added_sfh = false, added_tra = false, added_prot = false, added_boot = false;
  const char* failed = nullptr;
  char scratch[kChannelStatusSize];
  if (SFH_add_channel(channel, scratch) != 1) {
    failed = "SFH_add_channel";
  } else {
    added_sfh = true;
    if (TRA_add_channel(channel) != TRA_OK) {
      failed = "TRA_add_channel";
    } else {
      added_tra = true;
      if (PROT_add_channel(channel) != PROT_DONE) {
        failed = "PROT_add_channel";
      } else {
        added_prot = true;
        if (COMM_add_channel(channel) != COMM_ADDED) {
          failed = "COMM_add_channel";
        } else if (COMM_reset(channel), BOOT_add_channel(channel) != BOOT_ADDED) {
          failed = "BOOT_add_channel";
        } else {
          added_boot = true;
        }
      }
    }
  }
  if (failed != nullptr) {
    log_message(kLogModule, 0, "%s:%d:  Error> %s failed\n", __func__, __LINE__, failed);
    if (added_sfh) sfh_remove_record(channel);
    if (added_tra) TRA_delete_channel(channel);
    if (added_prot) PROT_delete_channel(channel);
    if (added_boot) BOOT_remove_channel(channel);
    if (opened == COMM_OK) COMM_close(channel);
    if (std::strcmp(failed, "SFH_add_channel") == 0) {
      sfh_set_status(status, "%s", scratch);
    } else {
      sfh_set_status(status, "%s", channel_status_text(channel));
    }
    if (status[0] == '\0') sfh_set_status(status, "Could not open communication port %s.\n", port_name);
    return kSfhFailed;
  }

  SfhRecord* r = SFH_record(channel);
  std::snprintf(r->port_name, sizeof r->port_name, "%s", port_name);
  std::snprintf(r->control_port_name, sizeof r->control_port_name, "%s", control_port_name);
  r->open_baud = baud;
  COMM_raise_technology(channel);
  // The protocol layer frames MIPI with its prefix and 4-byte alignment.
  const PortChannelFlags flags = COMPORT_flags(channel);
  if (flags.mipi) {
    PROT_set_technology(channel, flags.technology);
    PROT_set_alignment(channel, 4);
  }
  log_message(kLogModule, 2, "%s:%d:   Comm port %s open at %d baud (%d)\n", __func__, __LINE__, port_name,
              static_cast<int>(baud), channel);
  sfh_set_status(status, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kOpened, channel));
  return kSfhAccepted;
}

uint32_t SFH_close_comm_port(uint8_t channel, char* status) {
  if (status == nullptr) {
    sfh_log_no_status("SFH_close_comm_port");
    return kSfhFailed;
  }
  status[0] = '\0';
  if (SFH_record(channel) == nullptr) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kNotInUse, channel));
    return kSfhFailed;
  }
  COMPORT_stop_prolific_board_reset(channel);
  // A job still running loses its channel: its caller learns so.
  sfh_drop_job(SFH_record(channel), text_format(TEXT_TABLE_LAYER, 55, static_cast<uint32_t>(channel)));
  sfh_remove_record(channel);
  TRA_delete_channel(channel);
  PROT_delete_channel(channel);
  BOOT_remove_channel(channel);
  fls_access_close(channel);
  // The boot files a package left, once nothing has them open.
  sfh_remove_temp_folder(channel);
  if (COMM_close(channel) != COMM_CLOSED) {
    sfh_set_status(status, "%s", channel_status_text(channel));
    return kSfhFailed;
  }
  sfh_set_status(status, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kClosed, channel));
  return kSfhAccepted;
}

uint32_t SFH_boot_target(uint8_t channel, const char* path, SfhControlSignals* signals, uint32_t completion,
                         char* status) {
  SfhRecord* r = sfh_begin_job(channel, "SFH_boot_target", status);
  if (r == nullptr) return kSfhFailed;
  const char* file = path != nullptr ? path : "";
  // A package: its boot files are written out and stand in for the forced
  // components; the loader asks for the rest itself.
  sfh_clear_package_boot(r);
  const char* psi_path = r->forced_psi;
  const char* ebl_path = r->forced_ebl;
  if (sfh_is_zip_package(file)) {
    if (!sfh_prepare_package_boot(r, file, status)) return kSfhFailed;
    std::snprintf(r->download_path, sizeof r->download_path, "%s", file);
    psi_path = r->fr.psi_path.c_str();
    ebl_path = r->fr.ebl_path.c_str();
    file = ebl_path;
  }
  if (!fls_access_open(file, channel)) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, file));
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
  boot_data(qorv::fls::MEMORY_CLASS_TEXT, channel, &r->xml);

  // PSI: a forced component file, else the flash file's PSI boot file.
  r->psi.clear();
  if (psi_path[0] != '\0') {
    if (!component_data(psi_path, channel, &r->psi, 0)) {
      sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, psi_path));
      return kSfhFailed;
    }
  } else {
    boot_data(qorv::fls::MEMORY_CLASS_PSI, channel, &r->psi);
  }
  // EBL likewise; a certificate-class EBL is padded as the loader reads it,
  // from zeros behind a bounded copy.
  r->ebl.clear();
  r->ebl_memory_class = qorv::fls::MEMORY_CLASS_EBL;
  if (ebl_path[0] != '\0') {
    if (!component_data(ebl_path, channel, &r->ebl, 4)) {
      sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, ebl_path));
      return kSfhFailed;
    }
    r->ebl_memory_class = fls_access_get_memory_class(ebl_path, 0, channel);
    if (r->ebl_memory_class == qorv::fls::MEMORY_CLASS_CERTIFICATE) {
      const size_t length = r->ebl.size();
      r->ebl.resize(length + (length % 4), 0);
    }
  } else {
    // The flash file's own EBL, not one of the PSI component file now open.
    if (psi_path[0] != '\0' && !fls_access_open(file, channel)) {
      sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, file));
      return kSfhFailed;
    }
    boot_data(qorv::fls::MEMORY_CLASS_EBL, channel, &r->ebl);
  }
  // The component files were opened on the channel; the job reads the flash file.
  if ((psi_path[0] != '\0' || ebl_path[0] != '\0') && !fls_access_open(file, channel)) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, file));
    return kSfhFailed;
  }
  if (r->ebl.empty() && r->flash_technology == 1) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kEblMissing));
    return kSfhFailed;
  }
  r->hardware.assign(fls_access_get_hardware_size() + 1, 0);
  if (r->fr.marked) {
    r->boot.file_request = true;
    sfh_enter_time_critical(r);
  }
  r->signals = signals;
  r->boot.pre_boot = false;
  r->completion = completion;
  r->result = SFH_RESULT_OK;
  r->state = SFH_BOOT;
  return completion == SFH_COMPLETION_EVENT ? kSfhStartedEvent : kSfhAccepted;
}
