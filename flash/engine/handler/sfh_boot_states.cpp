// The handler's states from the boot to a loader ready for downloads: the
// boot sequence, the capability negotiation, the high baud rate, the flash's
// identity and CFI pages, the NAND control string, the XML meta data and the
// move to the control port.
#include "sfh.h"
#include "sfh_boot_struct.h"
#include "sfh_internal.h"
#include "sfh_states.h"
#include "sfh_texts.h"

#include "boot/boot.h"
#include "byte_order.h"
#include "capabilities.h"
#include "comm/comm.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fls_access.h"
#include "ports/comport.h"
#include "ports/gpio_reset.h"
#include "protocol/package.h"
#include "protocol/prot.h"
#include "transfer/tra.h"
#include "util_log.h"

#include "platform/clock.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kLogModule = 8;
constexpr uint32_t kBaudSettleMs = 20;
constexpr uint32_t kReopenSettleMs = 200;
constexpr uint32_t kCfiPageSize = 256;
constexpr uint32_t kNandControlSize = 34;

// The port's technology code decides here, not the mipi flag that check_capabilities hands to the
// negotiation. A true answer skips the baud rate change and makes reopen_control_port set the
// protocol layer's technology and alignment.
bool mipi_channel(uint8_t channel) {
  const uint8_t technology = COMPORT_flags(channel).technology;
  return technology == 0x32 || technology == 0x22;
}

// A record has a single deadline, shared by the USB port wait, the baud settle and the reopen
// settle, so arming it discards the earlier one. Armed at 5000 for 20 ms, it has expired at 5020
// but not at 5019.
void arm_timer(SfhRecord* r, uint32_t ms) { r->timer_due_ms = platform::now_ms() + ms; }
bool timer_expired(const SfhRecord* r) { return platform::now_ms() >= r->timer_due_ms; }

void report(const SfhRecord* r, uint32_t kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Cuts the text to 599 characters. Ready-made texts go in through "%s", so a percent sign in them
// is not read as a format.
void report(const SfhRecord* r, uint32_t kind, const char* format, ...) {
  char text[600];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sfh_report(r->channel, kind, text);
}

// Appends, so a caller building a new request clears the vector first. The value 11 goes in as 0B
// 00 00 00.
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  write_le32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

// The pre-boot test comes first, so a record still marked pre_boot gets 115200 even on platform 14
// with fast_boot_baud set.
uint32_t sfh_boot_baud(const SfhRecord* r) {
  if (r->pre_boot) return 115200;
  if (r->platform == 14) return dll_settings().fast_boot_baud ? 460800 : 115200;
  log_message(kLogModule, 2, "%s:%d: Bootup Baud Rate: %d\n", "SFH_state_boot", __LINE__, static_cast<int>(r->boot_baud));
  return r->boot_baud;
}

// Points the boot structure at the record's own vectors and names, so psi and ebl must stay
// unchanged while the boot uses them. An empty image is passed as null with length 0. The rate is
// taken before pre_boot is cleared at the end, or the boot after a pre-boot would lose its 115200.
bool sfh_start_boot(SfhRecord* r) {
  COMM_set_baudrate(r->channel, sfh_boot_baud(r));
  BOOT_set_baudrate(r->channel, r->open_baud);
  r->boot.platform = r->platform;
  r->boot.flash_technology = r->flash_technology;
  r->boot.psi = r->psi.empty() ? nullptr : r->psi.data();
  r->boot.psi_length = static_cast<uint32_t>(r->psi.size());
  r->boot.ebl = r->ebl.empty() ? nullptr : r->ebl.data();
  r->boot.ebl_length = static_cast<uint32_t>(r->ebl.size());
  r->boot.ebl_memory_class = r->ebl_memory_class;
  r->boot.port_name = r->port_name;
  r->boot.control_port_name = r->control_port_name;
  r->boot.boot_file = r->boot_file;
  r->boot.boot_file_size = sizeof r->boot_file;
  const bool started = BOOT_start(r->channel, r->boot, r->ebl_info, sfh_on_boot_progress) == BOOT_OK;
  // A boot after the pre-boot starts at the ROM's rate only once.
  if (!r->boot.pre_boot) r->pre_boot = false;
  return started;
}

namespace sfh_states {

// The follow-up state was chosen when the request was made; it is entered only once the transfer
// has finished without failing.
Step await_transfer(SfhRecord* r) {
  if (!r->transfer_finished) return Step::wait;
  if (r->transfer_failed) {
    sfh_fail_under(r, "SFH_state_await_tra", "");
    return Step::next;
  }
  r->state = r->next_state;
  return Step::next;
}

Step boot(SfhRecord* r) {
  r->process_started_ms = r->boot_started_ms = platform::now_ms();
  // Cleared before TRA_resize reads the same table, so the transfer layer is not sized from an
  // earlier negotiation.
  clear_negotiated_capabilities(r->channel);
  TRA_resize(r->channel, negotiated_capabilities(r->channel));
  r->result = SFH_RESULT_OK;
  // Must be false before sfh_start_boot: boot_dispatch would take a true left by an earlier boot
  // as the end of this one.
  r->boot_done = false;
  r->system_running = false;
  COMPORT_prolific_port_reset_cb(r->channel);
  r->download.erase_done = false;
  const PortChannelFlags flags = COMPORT_flags(r->channel);
  // Such a port may not be there yet, so the boot starts from a state that keeps trying to open
  // it.
  if (flags.usb_boot && !technology_is_pcie()) {
    // Without a boot time-out the port is waited for as long as it takes.
    r->timer_due_ms = boot_timeout_disabled() ? UINT64_MAX : platform::now_ms() + dll_settings().boot_timeout_ms;
    r->state = SFH_BOOT_DELAYED_OPEN;
    return Step::next;
  }
  if (!sfh_start_boot(r)) {
    sfh_fail_under(r, "SFH_state_boot", text_format(TEXT_TABLE_LAYER, sfh_text::kBootError));
    return Step::next;
  }
  r->state = SFH_BOOT_DISPATCH;
  r->next_state = SFH_BOOT_CHECK_CAPABILITIES;
  return Step::wait;
}

// The deadline is tested before the open, so a port that turns up too late is not used. The boot
// starts in the same step that finds the port open.
Step boot_delayed_open(SfhRecord* r) {
  if (timer_expired(r)) {
    sfh_fail_under(r, "SFH_state_boot_delayed_open", text_format(TEXT_TABLE_LAYER, sfh_text::kUsbBootTimeout));
    return Step::next;
  }
  if (!COMM_port_is_open(r->channel)) COMM_open_port(r->channel, r->port_name, r->open_baud);
  if (!COMM_port_is_open(r->channel)) {
    // With strict_port_open the first try that leaves the port closed fails the job; otherwise the
    // state stays and tries again until the deadline.
    if (dll_settings().strict_port_open) sfh_fail_under(r, "SFH_state_boot_delayed_open", text_format(TEXT_TABLE_LAYER, sfh_text::kBootError));
    return Step::wait;
  }
  log_message(kLogModule, 2, "%s:%d: SFH_state_boot_delayed_open baud rate change to %d\n", __func__, __LINE__,
              static_cast<int>(sfh_boot_baud(r)));
  if (!sfh_start_boot(r)) {
    sfh_fail_under(r, "SFH_state_boot_delayed_open", text_format(TEXT_TABLE_LAYER, sfh_text::kBootError));
    return Step::next;
  }
  r->state = SFH_BOOT_DISPATCH;
  r->next_state = SFH_BOOT_CHECK_CAPABILITIES;
  return Step::wait;
}

// The order of the tests matters: a failure outranks everything, and a running system ends the job
// before a marked file request or the normal next state is considered.
Step boot_dispatch(SfhRecord* r) {
  if (!r->boot_done) return Step::wait;
  if (r->boot_result == BOOT_PROGRESS_FAILED) {
    r->result = SFH_RESULT_FAILED;
    r->state = SFH_ERROR_END;
  } else if (r->system_running) {
    r->state = SFH_SUCCESS_END;
  } else if (r->fr.marked) {
    r->state = SFH_FR_START;
  } else {
    r->state = r->next_state;
  }
  return Step::next;
}

Step check_capabilities(SfhRecord* r) {
  // These boots end without a negotiation. Clearing boot.pre_boot lets the next sfh_start_boot
  // drop r->pre_boot, after that boot has used it for its rate.
  if (r->boot_result == BOOT_PROGRESS_PREBOOT_DONE || r->ebl_memory_class == 19) {
    r->boot.pre_boot = false;
    r->state = SFH_SUCCESS_END;
    return Step::next;
  }
  const uint8_t* info = r->ebl_info;
  const uint32_t major = ebl_record_u32(info, kEblMajorOffset);
  const uint32_t minor = ebl_record_u32(info, kEblMinorOffset);
  // The extra zero byte ends a name that fills its whole field.
  char name[kEblNameSize + 1] = {0};
  std::memcpy(name, info + kEblNameOffset, kEblNameSize);
  report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kLoaderActive));
  report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kEblVersion, name, static_cast<int>(major), static_cast<int>(minor)));
  report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kBootMode, static_cast<unsigned>(ebl_record_u32(info, kEblBootModeOffset))));
  // Refilled from the settings at each negotiation, so a changed setting takes effect with the
  // next boot. The table is not per channel.
  HostCapabilities& host = host_capabilities();
  host.bytes[CAP_CHECKSUM_ANSWER] = dll_settings().fast_checksum ? 1 : 0;
  host.bytes[CAP_SKIP_EMPTY_BLOCKS] = dll_settings().skip_empty_blocks ? 1 : 0;
  host.bytes[CAP_ERASE_MODE_2] = dll_settings().erase_level == 2 ? 1 : 0;
  host.bytes[CAP_CARRIED_11] = dll_settings().capability_11 ? 1 : 0;
  // With protocol 0 nothing is negotiated and no ReqSetProtConf is sent; set_high_baud then works
  // from the loader's record as it stands.
  if (info[kEblCapabilitiesOffset + CAP_PROTOCOL] == 0) {
    r->state = SFH_BOOT_SET_HIGH_BAUD;
    return Step::next;
  }
  NegotiationContext context;
  context.ebl_length = static_cast<uint32_t>(r->ebl.size());
  context.usb_boot = COMPORT_flags(r->channel).usb_boot;
  context.mipi = COMPORT_flags(r->channel).mipi;
  context.special_option = dll_settings().special_option != 0;
  const NegotiationResult negotiated = negotiate_capabilities(r->ebl_info, host, context);
  r->header_type = negotiated.header_type;
  // The record keeps 0x320 while the protocol layer is given 0x220; sfh_restore_boot_struct sets
  // the same pair.
  PROT_set_header_type(r->channel, negotiated.header_type == 0x320 ? 0x220 : negotiated.header_type);
  // ReqSetProtConf itself still travels with 2048; set_high_baud switches to the negotiated size
  // once the loader has answered.
  PROT_set_package_size(r->channel, 2048);
  if (!negotiated.ok) {
    sfh_fail(r, negotiated.failure.c_str());
    return Step::next;
  }
  if (!negotiated.notice.empty()) sfh_report(r->channel, HOST_INFO, negotiated.notice.c_str());
  sfh_request(r, ReqSetProtConf, r->ebl_info, kSetProtConfSize, 2, SFH_BOOT_SET_HIGH_BAUD,
              "SFH_state_boot_check_capabilities");
  // A request that failed at once must not be followed by reports of capabilities the loader never
  // received.
  if (r->state == SFH_ERROR_END) return Step::next;
  const uint8_t* caps = r->ebl_info + kEblCapabilitiesOffset;
  sfh_report(r->channel, HOST_INFO, capability_report(caps).c_str());
  sfh_report(r->channel, HOST_DETAIL,
             package_report(negotiated_package_size(caps[CAP_PACKAGE_KIB]), r->header_type).c_str());
  return Step::next;
}

Step set_high_baud(SfhRecord* r) {
  const uint8_t* caps = r->ebl_info + kEblCapabilitiesOffset;
  PROT_set_package_size(r->channel, negotiated_package_size(caps[CAP_PACKAGE_KIB]));
  // TRA_resize and sfh_write_boot_struct read this table, not the record, so the copy has to come
  // before both.
  std::memcpy(negotiated_capabilities(r->channel), caps, kCapabilityCount);
  TRA_resize(r->channel, negotiated_capabilities(r->channel));
  PROT_set_unconfirmed_writes(r->channel, caps[CAP_UNCONFIRMED_WRITES] != 0);
  if (mipi_channel(r->channel)) {
    r->state = SFH_BOOT_GET_ID;
    return Step::next;
  }
  // The bytes live in the record, so they outlast this step while the transfer runs. A rate of
  // 921600 is sent as 00 10 0E 00.
  r->request.clear();
  put_u32(r->request, r->open_baud);
  sfh_request(r, CnfBaudChange, r->request.data(), 4, 4, SFH_BOOT_SET_HIGH_BAUD_DELAY, "SFH_state_boot_set_high_baud");
  return Step::next;
}

// The host changes its rate only after the loader has answered at the old one. The settle time
// armed here is waited out in get_id.
Step set_high_baud_delay(SfhRecord* r) {
  if (COMM_set_baudrate(r->channel, r->open_baud) != COMM_BAUD_SET) {
    sfh_fail_under(r, "SFH_state_boot_set_high_baud_delay", text_format(TEXT_TABLE_LAYER, sfh_text::kBaudChangeFailed));
    return Step::next;
  }
  report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kBaudSet, static_cast<int>(r->open_baud)));
  arm_timer(r, kBaudSettleMs);
  r->state = SFH_BOOT_GET_ID;
  return Step::wait;
}

Step get_id(SfhRecord* r) {
  // A MIPI channel arrives without an armed timer, and an old deadline of UINT64_MAX from a boot
  // without time-out would hold it here forever.
  if (!mipi_channel(r->channel) && !timer_expired(r)) return Step::wait;
  report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kGetFlashId));
  const uint32_t size = fls_access_get_hardware_size();
  r->hardware.assign(size + 1, 0);
  // The structure is filled in only when the buffer can hold it; otherwise the request carries
  // zeros.
  if (size >= sizeof(HardwareInfoType)) {
    fls_access_get_hardware(r->boot_file, reinterpret_cast<HardwareInfoType*>(r->hardware.data()), r->channel);
  }
  sfh_request(r, ReqFlashId, r->hardware.data(), size, 20, SFH_BOOT_CFI_1, "SFH_state_boot_get_id");
  return Step::next;
}

Step cfi_1(SfhRecord* r) {
  if (r->flash_technology == 0) report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kCfiStage1));
  r->request.assign(2, 0);
  sfh_request(r, ReqCfiInfo_1, r->request.data(), 2, kCfiPageSize, SFH_BOOT_CFI_2, "SFH_state_boot_cfi_1");
  return Step::next;
}

Step cfi_2(SfhRecord* r) {
  // Copied out of the reply first, because the whole page goes back to the loader as the next
  // request.
  r->request.assign(r->reply, r->reply + kCfiPageSize);
  const uint8_t* page = r->request.data();
  // The word at 8 gives the upper half and the word at 4 the lower: 0x89 and 0x8904 make
  // 0x00898904.
  r->flash_id = (read_le32(page + 8) << 16) + read_le32(page + 4);
  r->flash_id_extension = read_le16(page + 14);
  r->flash_size = read_le32(page + 28) + read_le32(page + 92) + read_le32(page + 156);
  const uint32_t p = r->platform;
  // The size words lie 64 bytes apart. Platform 12 adds up three of them, platform 13 also the
  // fourth at 220.
  const bool three_banks = p == 6 || p == 10 || p == 12 || (p >= 14 && p <= 36);
  if (!three_banks) r->flash_size += read_le32(page + 220);
  report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kFlashId, static_cast<unsigned>(r->flash_id)));
  if (r->flash_technology == 0) report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kCfiStage2));
  sfh_request(r, ReqCfiInfo_2, r->request.data(), kCfiPageSize, 2, SFH_SEND_NAND_CONTROL, "SFH_state_boot_cfi_2");
  return Step::next;
}

// Needs both flash technology 1 and a configured string; all 34 bytes are sent, whatever the
// string's length.
Step send_nand_control(SfhRecord* r) {
  if (r->flash_technology != 1 || !dll_settings().nand_control_set) {
    r->state = SFH_SEND_XML_OOS_CTRL;
    return Step::next;
  }
  r->request.assign(dll_settings().nand_control, dll_settings().nand_control + kNandControlSize);
  sfh_request(r, ReqNandControl, r->request.data(), kNandControlSize, 2, SFH_SEND_XML_OOS_CTRL,
              "SFH_state_send_nand_control");
  return Step::next;
}

Step send_xml_control(SfhRecord* r) {
  const bool takes_xml = (r->ebl_info[kEblExtendedOffset] & 0x10) != 0;
  if (!takes_xml || r->xml.empty()) {
    r->state = SFH_CHANGE_PROTOCOL;
    return Step::next;
  }
  // The third word announces the size of what send_xml_data sends next, so xml must not change in
  // between. For 300 bytes it is 2C 01 00 00.
  r->request.clear();
  put_u32(r->request, 1);
  put_u32(r->request, 11);
  put_u32(r->request, static_cast<uint32_t>(r->xml.size()));
  put_u32(r->request, 0);
  sfh_request(r, ReqOutOfSessionControl, r->request.data(), 16, 4, SFH_SEND_XML_OOS_DATA, "SFH_state_send_xml_oos_ctrl");
  return Step::next;
}

Step send_xml_data(SfhRecord* r) {
  sfh_request(r, ReqOutOfSessionDataWrite, r->xml.data(), static_cast<uint32_t>(r->xml.size()), 4, SFH_CHANGE_PROTOCOL,
              "SFH_state_send_xml_oos_data");
  return Step::next;
}

// Equal port names, or a loader with neither bit, keep the present port. When both bits are set,
// 0x04 wins.
Step change_protocol(SfhRecord* r) {
  const uint8_t extended_2 = r->ebl_info[kEblExtendedOffset + 2];
  uint32_t code = 0;
  if (std::strcmp(r->port_name, r->control_port_name) != 0) {
    if (extended_2 & 0x04) {
      code = 4;
    } else if (extended_2 & 0x08) {
      code = 8;
    }
  }
  if (code == 0) {
    r->state = SFH_BOOT_FINISHED;
    return Step::next;
  }
  log_message(kLogModule, 2, "%s:%d: Changing Communication protocol from %s to %s..\n", __func__, __LINE__,
              r->port_name, r->control_port_name);
  r->request.clear();
  // Puts the code in the upper half of the word: 4 is sent as 00 00 04 00.
  put_u32(r->request, code * 65536);
  sfh_request(r, ReqChangeProtocol, r->request.data(), 4, 4, SFH_REOPEN_CONTROL_PORT, "SFH_state_change_protocol");
  return Step::next;
}

// Entered only after the loader has answered on the old port, which is closed before the control
// port is opened.
Step reopen_control_port(SfhRecord* r) {
  COMM_close(r->channel);
  if (COMM_open_port(r->channel, r->control_port_name, r->open_baud) != COMM_OK ||
      COMM_add_channel(r->channel) != COMM_ADDED) {
    sfh_fail(r, text_format(TEXT_TABLE_LAYER, sfh_text::kBootError));
    return Step::next;
  }
  COMM_raise_technology(r->channel);
  // Asked after COMM_raise_technology, so the test and the protocol layer see the technology as
  // that call leaves it.
  if (mipi_channel(r->channel)) {
    PROT_set_technology(r->channel, COMPORT_flags(r->channel).technology);
    PROT_set_alignment(r->channel, 4);
  }
  arm_timer(r, kReopenSettleMs);
  r->state = SFH_REOPEN_WAIT;
  return Step::wait;
}

// Waiting in a state of its own leaves the worker free to step other channels.
Step reopen_wait(SfhRecord* r) {
  if (!timer_expired(r)) return Step::wait;
  r->state = SFH_BOOT_FINISHED;
  return Step::next;
}

Step boot_finished(SfhRecord* r) {
  // Written before the change below, so the file holds the negotiated value. A failed write does
  // not fail the boot.
  sfh_write_boot_struct(r);
  report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kBootFinished));
  // Set in both the table and the protocol layer, so that they agree whatever was negotiated.
  if (std::strstr(r->control_port_name, "VEKT") != nullptr) {
    negotiated_capabilities(r->channel)[CAP_UNCONFIRMED_WRITES] = 1;
    PROT_set_unconfirmed_writes(r->channel, true);
  }
  r->psi.clear();
  r->ebl.clear();
  r->xml.clear();
  r->state = SFH_SUCCESS_END;
  return Step::next;
}

}  // namespace sfh_states
