#include "boot.h"
#include "boot_internal.h"
#include "boot_texts.h"

#include "byte_order.h"
#include "chip_table.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/flashless_option.h"
#include "core/host_report.h"
#include "core/params.h"
#include "core/state_machine.h"
#include "core/texts.h"
#include "core/trace.h"
#include "fls_access.h"
#include "legacy/builtin_images.h"
#include "ports/comport.h"
#include "util_log.h"
#include "util_timer.h"

#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace boot_internal {

namespace {

constexpr uint8_t kSpeedUpRequest = 0x40;
constexpr uint8_t kSpeedUpAccepted = 0xAA;
constexpr uint8_t kSpeedUpConfirm = 0x10;
constexpr uint32_t kSpeedUpMaxBaud = 921600;
// New MRC training data the PSI announces; more is taken as a broken answer.
constexpr uint32_t kMrcDataMax = 16 * 1024 * 1024;
constexpr uint32_t kMrcResultSize = 4;
constexpr uint8_t kExec[] = {'E', 'X', 'E', 'C'};
constexpr uint32_t kExecRepeatMs = 50;
constexpr uint32_t kChip11TimeoutMs = 10000;

}  // namespace

std::unique_ptr<BootRecord> g_records[kMaxChannel + 1];

bool in_range(uint8_t channel) { return channel >= 1 && channel <= kMaxChannel; }
BootRecord* record(uint8_t channel) { return in_range(channel) ? g_records[channel].get() : nullptr; }

// ---- what kind of channel this is ----

PortChannelFlags flags(const BootRecord* r) { return COMPORT_flags(r->channel); }
bool usb(const BootRecord* r) { return flags(r).usb_boot; }
bool mipi(const BootRecord* r) { return flags(r).mipi; }
bool mipi_32(const BootRecord* r) { return flags(r).technology == 0x32; }
bool pcie() { return technology_is_pcie(); }
uint32_t alignment(const BootRecord* r) { return mipi(r) ? 4 : 1; }
bool in_list(uint32_t value, std::initializer_list<uint32_t> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}
bool in_ranges(uint32_t value, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
  for (const auto& range : ranges) {
    if (value >= range.first && value <= range.second) return true;
  }
  return false;
}
uint32_t platform(const BootRecord* r) { return r->parameters.platform; }
uint8_t chip_id(const BootRecord* r) { return r->info[1]; }
uint8_t chip_version(const BootRecord* r) { return r->info[2]; }
uint32_t ready_code_size(const BootRecord* r) { return mipi_32(r) ? 6 : 2; }

// Chips that take the current sequence and answer the PSI in 2 bytes.
bool newer_chip(uint8_t chip) {
  return in_ranges(chip, {{22, 25}, {37, 37}, {80, 85}, {88, 90}, {92, 92}, {94, 97}, {99, 103}});
}
// Platforms that must bring their own PSI and EBL.
bool injection_platform(uint32_t code) {
  return in_list(code, {15, 16, 19, 21, 22, 24, 25, 26, 27, 28, 30, 32, 33, 35});
}
// Chips whose ROM checks the PSI's customer id against its own.
bool customer_id_chip(uint8_t chip) {
  return in_list(chip, {161, 192}) || in_ranges(chip, {{176, 179}, {209, 214}, {225, 230}});
}
bool short_sync_platform(uint32_t code) { return in_list(code, {15, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 33, 35}); }

// ---- ending ----

void report(BootRecord* r, const char* text) {
  channel_status_set_first(r->channel, text);
  log_message(kLogModule, 1, "%s\n", text);
}

Step fail_text(BootRecord* r, const char* text) {
  if (text != nullptr) report(r, text);
  r->state = BOOT_FAIL;
  return Step::next;
}

Step fail(BootRecord* r, int index) { return fail_text(r, text_format(TEXT_TABLE_LAYER, index, r->channel)); }

void free_images(BootRecord* r) {
  r->time_critical = false;  // also on a failure, or the worker would never sleep again
  std::vector<uint8_t>().swap(r->psi);
  std::vector<uint8_t>().swap(r->ebl);
  std::vector<CoreDumpEntry>().swap(r->dump_files);
  core_dump_close(r);
}

void call_progress(BootRecord* r, uint32_t kind) {
  if (r->progress != nullptr) r->progress(r->channel, kind);
}

// ---- exchanges over the comm layer ----

void on_comm_tx(uint8_t channel) {
  BootRecord* r = record(channel);
  if (r == nullptr || r->state != BOOT_AWAIT_IO) return;
  r->io_failed = COMM_status(channel) != COMM_TX_DONE;
  r->state = r->after_io;
}

void on_comm_rx(uint8_t channel, uint32_t count) {
  BootRecord* r = record(channel);
  if (r == nullptr || r->state != BOOT_AWAIT_IO) return;
  r->rx_count = count;
  r->io_failed = count == 0;
  // The ROM's answer and information come as byte-reversed words on MIPI.
  const bool rom_bytes = r->rx_trace_id == TRACE_ROM_ANSWER || r->rx_trace_id == TRACE_TARGET_INFO;
  if (!r->io_failed && mipi(r) && rom_bytes) reverse_words(r->rx.data(), count);
  if (!r->io_failed) trace_write(TRACE_RECEIVED, r->rx_trace_id, channel, r->rx.data(), count);
  r->state = r->after_io;
}

// Sends the bytes (the callers pad them as the channel's alignment asks);
// the next state runs once they are out. The boot timer bounds the wait.
Step send(BootRecord* r, std::vector<uint8_t> bytes, int next, int timeout_text, uint16_t trace_id) {
  r->tx = std::move(bytes);
  r->timeout_text = timeout_text;
  r->io_failed = false;
  trace_write(TRACE_SENT, trace_id, r->channel, r->tx.data(), r->tx.size());
  const uint32_t answer = COMM_transmit(r->channel, r->tx.data(), static_cast<uint32_t>(r->tx.size()), on_comm_tx);
  if (answer == COMM_TX_DONE) {
    r->state = next;
    return Step::next;
  }
  if (answer != COMM_TX_PENDING) return fail(r, timeout_text);
  r->after_io = next;
  r->state = BOOT_AWAIT_IO;
  return Step::wait;
}

// Receives count bytes into r->rx; the next state reads them.
Step receive(BootRecord* r, uint32_t count, int next, int timeout_text, uint16_t trace_id) {
  r->rx_trace_id = trace_id;
  r->rx.assign(count, 0);
  r->rx_expected = count;
  r->rx_count = 0;
  r->timeout_text = timeout_text;
  r->io_failed = false;
  r->after_io = next;
  r->state = BOOT_AWAIT_IO;
  const uint32_t answer = COMM_receive(r->channel, r->rx.data(), count, on_comm_rx);
  if (answer != COMM_RX_PENDING && answer != COMM_RX_DONE) return fail(r, timeout_text);
  return Step::next;
}

std::vector<uint8_t> rpsi_bytes(uint32_t value, uint16_t code) {
  std::vector<uint8_t> bytes(kRpsiMessageSize);
  rpsi_write(value, code, bytes.data());
  return bytes;
}

Step send_rpsi(BootRecord* r, uint16_t code, uint32_t value) {
  r->rpsi_sent = code;
  return send(r, rpsi_bytes(value, code), BOOT_AWAIT_RPSI, TEXT_UNKNOWN_STEP, TRACE_RPSI);
}

// ---- the steps ----

// Sync: "ATAT" or "AT", again every 20 ms until the ROM answers.
Step send_sync(BootRecord* r) {
  const bool short_sync = usb(r) && short_sync_platform(platform(r));
  const size_t length = (usb(r) || flags(r).technology != 0) && !short_sync ? 4 : 2;
  const uint8_t limit = dll_settings().usb_sync_limit;
  if (limit != 0 && r->sync_sent_chars >= limit) return Step::wait;  // the boot timer ends it
  r->sync_sent_chars += static_cast<uint32_t>(length / 2);
  std::vector<uint8_t> sync = boot_sync(length, mipi(r));
  // These platforms get their first sync twice, whatever the channel.
  if (short_sync_platform(platform(r)) && r->sync_sent_chars == length / 2) {
    sync.insert(sync.end(), sync.begin(), sync.end());
  }
  timer_start(&r->step_timer, kStepMs);
  call_progress(r, BOOT_PROGRESS_SYNC_SENT);
  // Once the first sync is out, a time-out is the ROM's silence.
  const int text = r->sync_sent_chars == length / 2 ? TEXT_TX_BOOT_CODE : TEXT_RX_TIMEOUT;
  return send(r, sync, BOOT_AWAIT_ROM, text, TRACE_SYNC);
}

uint32_t rom_answer_size(const BootRecord* r) {
  if (mipi(r)) return alignment(r);
  return in_list(platform(r), {29, 31, 34, 36}) ? 2 : 1;
}

Step await_rom(BootRecord* r) {
  return receive(r, rom_answer_size(r), BOOT_ROM_ANSWER, TEXT_RX_TIMEOUT, TRACE_ROM_ANSWER);
}

void keep_info(BootRecord* r, const uint8_t* bytes, uint32_t count) {
  const uint32_t room = static_cast<uint32_t>(kTargetInfoSize) - std::min<uint32_t>(r->info_have, kTargetInfoSize);
  const uint32_t take = std::min(count, room);
  std::memcpy(r->info + r->info_have, bytes, take);
  r->info_have += take;
}

Step rom_answer(BootRecord* r) {
  const uint8_t first = r->rx[0];
  timer_stop(&r->step_timer);
  uint32_t total = static_cast<uint32_t>(kTargetInfoSize);
  uint32_t arrived = static_cast<uint32_t>(r->rx_count);
  if (first == 0xF0 || first == 0xF1 || first == 0xF2) {
    r->ack = first;
    call_progress(r, BOOT_PROGRESS_ACKNOWLEDGED);
    total = in_list(platform(r), {12, 16}) ? 11 : first == 0xF1 ? 27 : first == 0xF2 ? 59 : 23;
    arrived -= 1;  // the acknowledge itself
    keep_info(r, r->rx.data() + 1, arrived);
  } else {
    keep_info(r, r->rx.data(), arrived);
  }
  if (arrived >= total) return r->state = BOOT_PREPARE, Step::next;
  return receive(r, total - arrived, BOOT_TARGET_INFO, TEXT_RX_TIMEOUT, TRACE_TARGET_INFO);
}

void log_target_info(const BootRecord* r) {
  log_message(kLogModule, 4, "\nJust received target information (size: 0x%02X):\n", static_cast<unsigned>(kTargetInfoSize));
  const char* labels[] = {"Size:", "Chip ID:", "Version:", "Bo Conf:", "Sec lvl:", "FL Stat:", "CusConf:"};
  for (int i = 0; i < 7; ++i) log_message(kLogModule, 4, "%-10s 0x%02X\n", labels[i], r->info[i]);
  log_message(kLogModule, 4, "%-10s %d,%d\n", "Num(X,Y):", r->info[7], r->info[8]);
  log_message(kLogModule, 4, "%-10s %08X %08X %08X\n", "SNUM:", read_le32(r->info + 9), read_le32(r->info + 13),
              read_le32(r->info + 17));
}

Step target_info(BootRecord* r) {
  keep_info(r, r->rx.data(), r->rx_count);
  r->state = BOOT_PREPARE;
  return Step::next;
}

// PCIe: 60 bytes, the information at 1 to 27.
Step pcie_info(BootRecord* r) {
  keep_info(r, r->rx.data() + 1, std::min<uint32_t>(r->rx_count - 1, kTargetInfoSize));
  r->state = BOOT_PREPARE;
  return Step::next;
}

// The target's NVM folder: the NVM folder set by the host and the target's
// serial number; empty when none is set or it does not fit.
bool target_nvm_folder(const BootRecord* r, char* out, uint32_t size) {
  const char* folder = flashless_option_folder();
  if (folder == nullptr || folder[0] == '\0') return false;
  return fls_access_get_nvm_path(folder, r->info, out, size);
}

// With an NVM folder set, the boot file's flashless images get the target's
// NVM files: the injected copy "<boot file>.fls" becomes the boot file.
// False when the boot failed here.
bool inject_nvm(BootRecord* r) {
  const char* folder = flashless_option_folder();
  if (folder == nullptr || folder[0] == '\0') return true;
  if (r->parameters.file_request) {
    // The loader asks for its NVM files itself: they come from the target's
    // own folder, made here when missing.
    char nvm[kFlsAccessNvmFolderSize] = {0};
    if (!target_nvm_folder(r, nvm, sizeof nvm)) {
      fail_text(r, "Fls path too long!");
      return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(nvm, ignored);
    r->nvm_folder = nvm;
    return true;
  }
  char* boot_file = r->parameters.boot_file;
  if (boot_file == nullptr || boot_file[0] == '\0') return true;
  const std::string injected = std::string(boot_file) + ".fls";
  log_message(kLogModule, 2, "Removing old InjectedNvmPath...\n");
  std::error_code ignored;
  std::filesystem::remove(injected, ignored);
  char nvm[kFlsAccessNvmFolderSize] = {0};
  if (injected.size() >= r->parameters.boot_file_size || !target_nvm_folder(r, nvm, sizeof nvm)) {
    fail_text(r, "Fls path too long!");
    return false;
  }
  if (!fls_access_flashless_inject_nvm(r->channel, boot_file, injected.c_str(), nvm, flashless_option_flags())) {
    fail_text(r, "NVM injection failed!");
    return false;
  }
  std::snprintf(boot_file, r->parameters.boot_file_size, "%s", injected.c_str());
  return true;
}

// Phase 5 starts after a 20 ms pause.
Step start_psi_load(BootRecord* r) {
  timer_start(&r->step_timer, kStepMs);
  r->timeout_text = TEXT_LOADING_PSI;
  r->state = BOOT_SEND_PSI;
  return Step::next;
}

// Nothing more is asked of the target: the boot timer ends the boot.
Step wait_for_boot_timer(BootRecord* r) {
  r->timeout_text = TEXT_UNKNOWN_STEP;
  r->state = BOOT_AWAIT_TIMEOUT;
  return Step::wait;
}

// A pre-boot ends once the target is known; its information stays.
Step pre_boot_done(BootRecord* r) {
  timer_stop(&r->boot_timer);
  free_images(r);
  r->pre_booted = true;
  r->state = BOOT_IDLE;
  BootProgress progress = r->progress;
  r->progress = nullptr;
  if (progress != nullptr) progress(r->channel, BOOT_PROGRESS_PREBOOT_DONE);
  return Step::wait;
}

// Phase 4: who the target is decides the way on.
Step prepare(BootRecord* r) {
  log_target_info(r);
  r->secure = r->info[4] != 0;
  channel_status_set_secure(r->channel, r->secure);
  const ChipRow* row = chip_row(chip_id(r), platform(r));
  if (row == nullptr) {
    char text[160];
    std::snprintf(text, sizeof(text), "%s: Chip mismatch. HW is [%s]  SW expects [%s]",
                  r->secure ? "Error" : "Warning", chip_name_of_id(chip_id(r)), chip_name_of_platform(platform(r)));
    if (r->secure) {
      report(r, text);
    } else {
      notify_host(r->channel, HOST_INFO, text);
    }
  }
  boot_tell(r->channel, HOST_INFO, text_format(TEXT_TABLE_INFO, boot_info::kSynchronized));
  if (r->parameters.pre_boot) return pre_boot_done(r);
  r->state = BOOT_BY_CHIP;
  return Step::next;
}

// A serial ROM that acknowledged with 0xF1 or 0xF2 runs its system software
// without a PSI: once it is known, the skip-PSI exchange takes the place of
// phase 4 and the PSI load.
bool skip_psi_road(const BootRecord* r) { return !usb(r) && !mipi(r) && (r->ack == 0xF1 || r->ack == 0xF2); }

Step skip_psi_request(BootRecord* r) {
  const uint8_t request[2] = {0x20, skip_psi_baud_index(r->open_baud)};
  return send(r, std::vector<uint8_t>(request, request + 2), BOOT_AWAIT_SKIP_PSI, TEXT_UNKNOWN_STEP, TRACE_SKIP_PSI);
}

// Phase 4 proper, also where a pre-booted channel's boot starts.
Step by_chip(BootRecord* r) {
  if (skip_psi_road(r)) return skip_psi_request(r);
  const uint8_t chip = chip_id(r);
  if (chip == 11) {
    // Its EBL answers on its own; without a boot time-out it gets 10 s.
    if (boot_timeout_disabled()) timer_start(&r->boot_timer, kChip11TimeoutMs);
    r->state = BOOT_EBL_INFO;
    return Step::next;
  }
  if (chip == 13) {
    if (in_list(platform(r), {6, 12, 14, 15}) || in_ranges(platform(r), {{18, 36}})) {
      return receive(r, ready_code_size(r), BOOT_READY_CODE, TEXT_UNKNOWN_STEP, TRACE_READY_CODE);
    }
    r->timeout_text = TEXT_RX_TIMEOUT;
    r->state = BOOT_AWAIT_TIMEOUT;
    return Step::wait;
  }
  if (customer_id_chip(chip)) {
    // Where a PSI file keeps its customer id is not known: the comparison
    // with the target's own cannot be made, and the PSI goes as it is.
    if (((r->info[4] >> 1) & 0x3) == 1) {
      log_message(kLogModule, 2, "  -   HW CID=%d%d%d: the RPSI's customer id is not checked\n", r->info[7], r->info[8],
                  r->info[6]);
    }
    return start_psi_load(r);
  }
  if (!newer_chip(chip)) return fail(r, TEXT_PLATFORM);
  boot_tell(r->channel, HOST_DETAIL, text_format(TEXT_TABLE_INFO, boot_info::kLinkSecureLevel, r->info[4]));
  if (!inject_nvm(r)) return Step::next;
  const uint8_t boot_config = r->info[3];
  if (dll_settings().boot_speed_up != 0 && (boot_config == 21 || boot_config == 28)) {
    return send(r, {kSpeedUpRequest}, BOOT_SPEED_UP_AWAIT, TEXT_UNKNOWN_STEP, TRACE_SPEED_UP);
  }
  return start_psi_load(r);
}

// Speed-up: 0x40 answered by 0xAA moves both sides to the open rate (at most
// 921600); 0x10 answered by 0x10 starts the PSI load. Any other answer
// leaves the boot to its timer.
Step speed_up_answer(BootRecord* r) {
  if (r->rx[0] != kSpeedUpAccepted) return wait_for_boot_timer(r);
  const uint32_t rate = std::min<uint32_t>(r->open_baud, kSpeedUpMaxBaud);
  if (COMM_set_baudrate(r->channel, rate) != COMM_BAUD_SET) return wait_for_boot_timer(r);
  timer_start(&r->step_timer, kStepMs);
  r->state = BOOT_SPEED_UP_PAUSE;
  return Step::wait;
}

Step speed_up_pause(BootRecord* r) {
  if (!timer_expired(&r->step_timer)) return Step::wait;
  timer_stop(&r->step_timer);
  return send(r, {kSpeedUpConfirm}, BOOT_SPEED_UP_AWAIT_CONFIRM, TEXT_UNKNOWN_STEP, TRACE_SPEED_UP);
}

Step speed_up_confirmed(BootRecord* r) {
  if (r->rx[0] != kSpeedUpConfirm) return wait_for_boot_timer(r);
  return start_psi_load(r);
}

size_t psi_header_size(const BootRecord* r) {
  if (mipi(r)) return 4;
  const uint8_t chip = chip_id(r);
  if (in_list(chip, {22, 24, 25, 37, 82, 83, 84, 85, 88, 89, 90, 92, 94, 95, 96, 97, 99, 100, 101, 102, 103})) return 4;
  if (chip == 81) {
    const uint32_t word_bits = (read_le32(r->info + 14) >> 27) & 0xF;
    return chip_version(r) > 146 || word_bits > 2 ? 4 : 3;
  }
  return platform(r) < 17 ? 3 : 4;
}

// A platform whose flash file brings no image boots with the library's own.
bool take_builtin(const BootRecord* r, BuiltinImageUse use, std::vector<uint8_t>& out) {
  BuiltinImage image;
  if (!builtin_image(use, static_cast<uint8_t>(platform(r)), static_cast<uint8_t>(r->parameters.flash_technology),
                     chip_id(r), image)) {
    return false;
  }
  out.assign(image.data, image.data + image.length);
  return true;
}

// Phase 5a to 5c: the PSI, its header and its checksum byte.
Step send_psi(BootRecord* r) {
  if (!timer_expired(&r->step_timer)) return Step::wait;
  timer_stop(&r->step_timer);
  boot_tell(r->channel, HOST_DETAIL, text_format(TEXT_TABLE_INFO, boot_info::kInjectingRpsi));
  r->time_critical = true;
  if (r->psi.empty()) {
    if (usb(r)) return fail(r, TEXT_PSI_USB);
    if (injection_platform(platform(r))) return fail(r, TEXT_PSI_PLATFORM);
    if (!take_builtin(r, BuiltinImageUse::psi, r->psi)) return fail(r, TEXT_PLATFORM);
  }
  const uint32_t length = psi_send_length(static_cast<uint32_t>(r->psi.size()));
  r->psi.resize(length, 0);  // the 4 added bytes are zeros
  std::vector<uint8_t> bytes;
  if (!pcie()) {
    const bool ff = in_list(chip_id(r), {22, 24, 25, 37, 85, 89, 92}) && chip_version(r) == 97;
    bytes = psi_header(length, psi_header_size(r), ff);
    if (bytes.empty()) {
      char text[96];
      std::snprintf(text, sizeof(text), "PSI of %u bytes does not fit its %u-byte header",
                    static_cast<unsigned>(length), static_cast<unsigned>(psi_header_size(r)));
      return fail_text(r, text);
    }
    bytes.resize(boot_aligned(static_cast<uint32_t>(bytes.size()), alignment(r)), 0);
  }
  const size_t body = bytes.size();
  bytes.insert(bytes.end(), r->psi.begin(), r->psi.end());
  bytes.resize(body + boot_aligned(length, alignment(r)), 0);
  // The checksum byte goes in its own aligned transfer.
  const size_t checksum_at = bytes.size();
  bytes.resize(checksum_at + alignment(r), 0);
  bytes[checksum_at] = xor_checksum(r->psi.data(), length);
  return send(r, bytes, BOOT_AWAIT_PSI_ANSWER, TEXT_LOADING_PSI, TRACE_PSI);
}

uint32_t psi_answer_size(const BootRecord* r) {
  if (mipi(r)) return 8;
  return newer_chip(chip_id(r)) || platform(r) == 12 ? 2 : 1;
}

Step psi_answer(BootRecord* r) {
  const uint8_t answer = r->rx[0];
  if (answer == 0x01 || answer == 0xC1) {
    return receive(r, ready_code_size(r), BOOT_READY_CODE, TEXT_UNKNOWN_STEP, TRACE_READY_CODE);
  }
  if (answer == 0x0B || answer == 0xB1) return r->state = BOOT_EBL_INFO, Step::next;
  return fail(r, TEXT_PSI_CHECKSUM);
}

bool mrc_training(const BootRecord* r) {
  return chip_id(r) == 94 && chip_version(r) != 0 && r->parameters.flash_technology == 2;
}

Step ebl_start(BootRecord* r);

// MRC training: the target's training file (its size and bytes on USB,
// nothing elsewhere) goes with command 32; the PSI may answer with new data.
Step mrc_start(BootRecord* r) {
  char folder[kFlsAccessNvmFolderSize] = {0};
  r->mrc_path.clear();
  const char* nvm = flashless_option_folder();
  if (nvm != nullptr && nvm[0] != '\0') {
    // Neither the target's folder nor the file in it may be cut short.
    if (!target_nvm_folder(r, folder, sizeof folder)) return fail_text(r, "MRC path too long!");
    r->mrc_path = std::string(folder) + platform::kPathSeparator + "training.mrc";
    if (r->mrc_path.size() >= kFlsAccessNvmFolderSize) return fail_text(r, "MRC path too long!");
  }
  std::vector<uint8_t> bytes = rpsi_bytes(0, RPSI_MRC_DATA);
  std::error_code error;
  if (usb(r) && !r->mrc_path.empty() && std::filesystem::is_regular_file(r->mrc_path, error)) {
    std::ifstream in(r->mrc_path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    data.resize(std::min<size_t>(data.size(), kMrcDataMax));
    rpsi_write(static_cast<uint32_t>(data.size()), RPSI_MRC_DATA, bytes.data());
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  r->rpsi_sent = RPSI_MRC_DATA;
  return send(r, bytes, BOOT_AWAIT_RPSI, TEXT_UNKNOWN_STEP, TRACE_MRC);
}

Step mrc_or_ebl_start(BootRecord* r) {
  if (!mrc_training(r)) return ebl_start(r);
  log_message(kLogModule, 2, "MRC training supported!\n");
  return mrc_start(r);
}

// The PSI's training result: a uint32 code, then the new training data.
Step mrc_result(BootRecord* r) {
  if (r->rx_count != r->rx_expected || r->rx_count < kMrcResultSize) return fail(r, TEXT_MRC_FAILED);
  const uint32_t result = read_le32(r->rx.data());
  switch (result) {
    case 0: {
      if (!r->mrc_path.empty()) {
        std::ofstream out(r->mrc_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(r->rx.data() + kMrcResultSize),
                  static_cast<std::streamsize>(r->rx_count - kMrcResultSize));
      }
      log_message(kLogModule, 2, "MRC training in PSI RAM completed successfully (initial)\n");
      log_message(kLogModule, 2, "    MRC data stored in %s\n", r->mrc_path.c_str());
      return ebl_start(r);
    }
    case 1:
      log_message(kLogModule, 2, "MRC training in PSI RAM completed successfully (fastboot)\n");
      return ebl_start(r);
    case 2: log_message(kLogModule, 1, "MRC training in PSI RAM failed in module MRC\n"); break;
    case 3: log_message(kLogModule, 1, "MRC training in PSI RAM failed in module BOOT\n"); break;
    default:
      log_message(kLogModule, 1, "MRC training in PSI RAM returned unknown result: 0x%04X\n",
                  static_cast<unsigned>(result));
      break;
  }
  return fail(r, TEXT_MRC_FAILED);
}

// EBL start command: 2, or 9 for a certificate.
Step ebl_start(BootRecord* r) {
  const bool certificate = r->parameters.ebl_memory_class == 19;
  boot_tell(r->channel, HOST_INFO,
            text_format(TEXT_TABLE_INFO, certificate ? boot_info::kLoadCertificate : boot_info::kLoadEbl));
  return send_rpsi(r, certificate ? RPSI_LOAD_CERTIFICATE : RPSI_EXECUTE_EBL, 0);
}

Step command_mode_next(BootRecord* r) {
  if (r->core_dump_waiting) {
    r->core_dump_waiting = false;
    boot_tell(r->channel, HOST_INFO, text_format(TEXT_TABLE_INFO, boot_info::kCoreDumpDetected));
    return core_dump_begin(r);
  }
  return mrc_or_ebl_start(r);
}

Step ready_code(BootRecord* r) {
  r->ready_code = read_le16(r->rx.data() + (mipi_32(r) ? 4 : 0));
  switch (r->ready_code) {
    case READY_EBL_LENGTH_4:
    case READY_EBL_LENGTH_2: r->state = BOOT_SEND_EBL_LENGTH; return Step::next;
    case READY_COMMAND_MODE:
    case READY_COMMAND_MODE_DUMP:
      r->core_dump_waiting = r->ready_code == READY_COMMAND_MODE_DUMP && dll_settings().core_dump_mode != 2;
      boot_tell(r->channel, HOST_INFO, text_format(TEXT_TABLE_INFO, boot_info::kCommandMode));
      if (usb(r)) return command_mode_next(r);
      if (r->port_name != r->control_port_name && r->control_port_name.find("VEKT") == std::string::npos) {
        notify_host(r->channel, HOST_INFO, "    - Switch comm to USB");
        return send_rpsi(r, RPSI_SWITCH_TO_USB, 2);
      }
      boot_tell(r->channel, HOST_INFO,
                text_format(TEXT_TABLE_INFO, boot_info::kSetBaudrate, static_cast<int>(r->open_baud)));
      return send_rpsi(r, RPSI_SET_BAUD, r->open_baud);
    case READY_PSI_ERROR:
      return receive(r, kPsiErrorReportSize, BOOT_PSI_ERROR, TEXT_UNKNOWN_STEP, TRACE_PSI_ERROR);
    case READY_SELF_TEST_FAILED: return fail(r, TEXT_SELF_TEST);
    default: return fail(r, TEXT_UNEXPECTED);
  }
}

Step psi_error(BootRecord* r) {
  const uint32_t code = read_le32(r->rx.data());
  const char* name = text_format(TEXT_TABLE_PSI, static_cast<int>(code));
  const std::string code_name = name != nullptr ? name : "";
  if (code > kPsiErrorTestThreshold) {
    return fail_text(r, text_format(TEXT_TABLE_LAYER, TEXT_PSI_MEMORY_TEST, code_name.c_str(),
                                    read_le32(r->rx.data() + 4), read_le32(r->rx.data() + 8),
                                    read_le32(r->rx.data() + 12)));
  }
  return fail_text(r, text_format(TEXT_TABLE_LAYER, TEXT_PSI_ERROR, code_name.c_str()));
}

// The answer to an RPSI command: 8 bytes, or for the EBL start the ready code.
Step await_rpsi(BootRecord* r) {
  if (r->rpsi_sent == RPSI_EXECUTE_EBL || r->rpsi_sent == RPSI_LOAD_CERTIFICATE) {
    return receive(r, ready_code_size(r), BOOT_READY_CODE, TEXT_UNKNOWN_STEP, TRACE_READY_CODE);
  }
  return receive(r, kRpsiMessageSize, BOOT_RPSI_RESPONSE, TEXT_UNKNOWN_STEP, TRACE_RPSI);
}

Step rpsi_response(BootRecord* r) {
  if (r->rx_count != kRpsiMessageSize) return fail(r, TEXT_RPSI_RECEIVE);
  const RpsiMessage response = rpsi_read(r->rx.data());
  const bool check_ok = rpsi_check_ok(response);
  switch (r->rpsi_sent) {
    case RPSI_SET_BAUD:
      if (!check_ok) return fail(r, TEXT_RPSI_RESPONSE_CRC);
      switch (response.code) {
        case 0:
          if (COMM_set_baudrate(r->channel, r->open_baud) != COMM_BAUD_SET) return fail(r, TEXT_RPSI_BAUD);
          timer_start(&r->step_timer, kStepMs);
          r->state = BOOT_BAUD_PAUSE;
          return Step::next;
        case 1: return fail(r, TEXT_RPSI_BAUD);
        case 2: return fail(r, TEXT_RPSI_COMMAND_UNKNOWN);
        case 3: return fail(r, TEXT_RPSI_COMMAND_CRC);
        default: return fail(r, TEXT_RPSI_RESPONSE_UNKNOWN);
      }
    case RPSI_SWITCH_TO_USB:
      if (!check_ok) return fail(r, TEXT_RPSI_RESPONSE_CRC);
      if (response.code == 0) {
        COMM_close(r->channel);
        timer_start(&r->step_timer, kStepMs);
        r->state = BOOT_REOPEN;
        return Step::next;
      }
      if (response.code == 1 || response.code == 2) return ebl_start(r);
      return fail(r, TEXT_RPSI_RESPONSE_UNKNOWN);
    case RPSI_MRC_DATA:
      if (!check_ok) return fail_text(r, nullptr);
      switch (response.code) {
        case 2: return ebl_start(r);
        case 5:
          if (response.value > kMrcDataMax) return fail(r, TEXT_MRC_FAILED);
          return receive(r, response.value + kMrcResultSize, BOOT_MRC_RESULT, TEXT_UNKNOWN_STEP, TRACE_MRC);
        case 0:
        case 1:
        case 3: return fail(r, TEXT_NOT_RUNNING);
        default: return fail(r, TEXT_RPSI_RESPONSE_UNKNOWN);
      }
    case RPSI_SYSTEM_RUNNING:
      // A spoilt check word here is not trusted and not refused: the boot
      // timer ends the boot.
      if (!check_ok) return wait_for_boot_timer(r);
      switch (response.code) {
        case 0:
          send(r, rpsi_bytes(0, RPSI_EXECUTE_EBL), BOOT_FINISH, TEXT_UNKNOWN_STEP, TRACE_RPSI);
          call_progress(r, BOOT_PROGRESS_SYSTEM_RUNNING);
          r->progress = nullptr;  // the system software runs: no other end follows
          return Step::next;
        case 2: return fail(r, TEXT_RPSI_COMMAND_UNKNOWN);
        case 3: return fail(r, TEXT_RPSI_COMMAND_CRC);
        case 4: return ebl_start(r);
        default: return fail(r, TEXT_RPSI_RESPONSE_UNKNOWN);
      }
    default: return fail(r, TEXT_RPSI_RESPONSE_UNKNOWN);
  }
}

// 20 ms after the baud change, the core dump, MRC training or the EBL start.
Step baud_pause(BootRecord* r) {
  if (!timer_expired(&r->step_timer)) return Step::wait;
  timer_stop(&r->step_timer);
  return command_mode_next(r);
}

// The target moved to USB: its port comes back as the control port.
Step reopen(BootRecord* r) {
  if (!timer_expired(&r->step_timer)) return Step::wait;
  const uint32_t opened = COMM_open_port(r->channel, r->control_port_name.c_str(), r->open_baud);
  if (opened != COMM_OK) {
    timer_start(&r->step_timer, kStepMs);  // again in 20 ms; the boot timer bounds it
    return Step::wait;
  }
  timer_stop(&r->step_timer);
  COMM_add_channel(r->channel);
  COMM_reset(r->channel);
  return ebl_start(r);
}

// Phase 6: the EBL length, its 0xCC handshake, the EBL, its checksum.
Step send_ebl_length(BootRecord* r) {
  const bool certificate = r->parameters.ebl_memory_class == 19;
  boot_tell(r->channel, HOST_DETAIL,
            text_format(TEXT_TABLE_INFO, certificate ? boot_info::kSendingCertificate : boot_info::kInjectingEbl));
  if (r->ebl.empty()) {
    if (usb(r)) return fail(r, TEXT_EBL_USB);
    if (injection_platform(platform(r))) return fail(r, TEXT_EBL_PLATFORM);
    if (!take_builtin(r, BuiltinImageUse::ebl, r->ebl)) return fail(r, TEXT_PLATFORM);
  }
  const uint32_t length = static_cast<uint32_t>(r->ebl.size());
  std::vector<uint8_t> header = ebl_length_header(length, r->ready_code, mipi_32(r), alignment(r));
  if (header.empty()) {
    char text[96];
    std::snprintf(text, sizeof(text), "EBL of %u bytes does not fit a 2-byte length", static_cast<unsigned>(length));
    return fail_text(r, text);
  }
  return send(r, header, BOOT_AWAIT_EBL_HANDSHAKE, TEXT_LOADING_EBL, TRACE_EBL);
}

uint32_t ebl_answer_size(const BootRecord* r) { return mipi_32(r) ? 6 : 2; }

Step ebl_handshake(BootRecord* r) {
  if (!ebl_length_answer_ok(r->rx.data() + (mipi_32(r) ? 4 : 0))) return fail(r, TEXT_UNEXPECTED);
  r->state = BOOT_SEND_EBL;
  return Step::next;
}

Step send_ebl(BootRecord* r) {
  const uint32_t length = static_cast<uint32_t>(r->ebl.size());
  std::vector<uint8_t> bytes(r->ebl);
  bytes.resize(boot_aligned(length, alignment(r)), 0);
  const uint8_t checksum = xor_checksum(r->ebl.data(), length);
  const size_t at = bytes.size();
  if (mipi(r)) {
    bytes.resize(at + 4, 0);
    write_le32(bytes.data() + at, checksum);
  } else {
    bytes.push_back(checksum);
  }
  return send(r, bytes, BOOT_AWAIT_EBL_ANSWER, TEXT_LOADING_EBL, TRACE_EBL);
}

Step ebl_answer(BootRecord* r) {
  const size_t at = mipi_32(r) ? 5 : 1;
  if (r->rx[at] != kEblChecksumAnswer) {
    log_message(kLogModule, 1, "%s:%d: CRC Error> Got '%02X' instead of '%02X'!\n Buffer: [ %02X %02X ]\n", __func__,
                __LINE__, r->rx[at], kEblChecksumAnswer, r->rx[0], r->rx[1]);
    return fail(r, TEXT_EBL_CHECKSUM);
  }
  if (r->parameters.ebl_memory_class == 19) return r->state = BOOT_FINISH, Step::next;
  r->state = BOOT_EBL_INFO;
  return Step::next;
}

// Phase 7: the EBL's information, into a scratch buffer of the largest size
// read; 76 bytes of it go to the caller's record.
uint32_t ebl_info_size(const BootRecord* r) {
  uint32_t size = static_cast<uint32_t>(kEblInfoSize);
  if (mipi_32(r)) size = static_cast<uint32_t>(kEblInfoReadMax);
  else if (mipi(r)) size = boot_aligned(size, alignment(r));
  return size;
}

Step ebl_info(BootRecord* r) {
  // A loader that asks for its files sends no information record.
  if (r->parameters.file_request) return r->state = BOOT_FINISH, Step::next;
  return receive(r, ebl_info_size(r), BOOT_EBL_INFO_DONE, TEXT_EBL_VERSION_TIMEOUT, TRACE_EBL_INFO);
}

// The EXEC start: "EXEC" instead of a sync, again every 50 ms until the
// EBL's information comes.
Step send_exec(BootRecord* r) {
  timer_start(&r->step_timer, kExecRepeatMs);
  return send(r, std::vector<uint8_t>(std::begin(kExec), std::end(kExec)), BOOT_AWAIT_EXEC,
              TEXT_EBL_VERSION_TIMEOUT, TRACE_EXEC);
}

bool exec_start() { return dll_settings().alternate_boot_start == 1; }

Step ebl_info_done(BootRecord* r) {
  timer_stop(&r->step_timer);
  if (r->rx_count != r->rx_expected) {
    log_message(kLogModule, 1, "%s:%d: BOOT_rx_ebl_version_not: Read %d bytes when requesting %d?!\n", __func__,
                __LINE__, static_cast<int>(r->rx_count), static_cast<int>(r->rx_expected));
  }
  // MIPI 0x32 puts its uint32 length in front, as with every answer there.
  const size_t at = mipi_32(r) ? 4 : 0;
  if (r->ebl_info != nullptr && r->rx.size() >= at) {
    std::memcpy(r->ebl_info, r->rx.data() + at, std::min<size_t>(kEblInfoSize, r->rx.size() - at));
  }
  r->state = BOOT_FINISH;
  return Step::next;
}

// Skip-PSI path of a serial ROM: it answers, then says its software runs.
Step skip_psi_answer(BootRecord* r) {
  if (!in_list(r->rx[0], {0x01, 0x10, 0x20})) return fail(r, TEXT_SKIP_PSI);
  return receive(r, 1, BOOT_SKIP_PSI_RUNNING, TEXT_UNKNOWN_STEP, TRACE_SKIP_PSI);
}

Step skip_psi_running(BootRecord* r) {
  if (r->rx[0] != 0xDD) return fail(r, TEXT_NOT_RUNNING);
  return send_rpsi(r, RPSI_SYSTEM_RUNNING, 0);
}

Step finish(BootRecord* r) {
  free_images(r);
  r->state = BOOT_IDLE;
  BootProgress progress = r->progress;
  r->progress = nullptr;
  if (progress != nullptr) progress(r->channel, BOOT_PROGRESS_DONE);
  return Step::wait;
}

Step failed(BootRecord* r) {
  free_images(r);
  r->state = BOOT_IDLE;
  BootProgress progress = r->progress;
  r->progress = nullptr;
  if (progress != nullptr) progress(r->channel, BOOT_PROGRESS_FAILED);
  return Step::wait;
}

// The ROM's answer is in hand when the comm layer has read it, or reads bytes
// that were waiting on a serial port, but passes it up only in its next
// pass. A sync written slower than the step timer (a loaded host) gets here
// with the timer run out; a sync sent now would be refused and end the boot.
bool rom_answer_in_hand(const BootRecord* r) {
  const int state = COMM_state(r->channel);
  return state == COMM_RX_CHUNK_DONE || (state == COMM_RX_RUNNING && !usb(r));
}

// An exchange is under way: the sync is sent again every 20 ms while the ROM
// is silent; the boot timer bounds every wait.
Step await_io(BootRecord* r) {
  const bool sync_due = timer_running(&r->step_timer) && timer_expired(&r->step_timer) && !rom_answer_in_hand(r);
  if (r->after_io == BOOT_ROM_ANSWER && sync_due) return send_sync(r);
  // EXEC again while nothing of the information has come (a send takes the
  // comm layer off the receive, which starts again after it).
  if (r->after_io == BOOT_EBL_INFO_DONE && exec_start() && timer_running(&r->step_timer) &&
      timer_expired(&r->step_timer) && COMM_rx_untouched(r->channel)) {
    return send_exec(r);
  }
  if (r->after_io == LEGACY_ACK && sync_due) return legacy_send_sync(r);
  return Step::wait;
}

Step step(BootRecord* r) {
  const bool ending = r->state == BOOT_IDLE || r->state == BOOT_FAIL || r->state == BOOT_FINISH;
  if (!ending && timer_running(&r->boot_timer) && timer_expired(&r->boot_timer)) {
    timer_stop(&r->boot_timer);
    COMM_reset(r->channel);  // drops the exchange under way
    return fail(r, r->timeout_text);
  }
  if (r->io_failed && !ending) {
    r->io_failed = false;
    return fail(r, r->timeout_text);
  }
  switch (r->state) {
    case BOOT_SEND_SYNC: return send_sync(r);
    case BOOT_AWAIT_ROM: return await_rom(r);
    case BOOT_ROM_ANSWER: return rom_answer(r);
    case BOOT_TARGET_INFO: return target_info(r);
    case BOOT_PCIE_INFO: return pcie_info(r);
    case BOOT_PREPARE: return prepare(r);
    case BOOT_BY_CHIP: return by_chip(r);
    case BOOT_SPEED_UP_AWAIT: return receive(r, 1, BOOT_SPEED_UP_ANSWER, TEXT_UNKNOWN_STEP, TRACE_SPEED_UP);
    case BOOT_SPEED_UP_ANSWER: return speed_up_answer(r);
    case BOOT_SPEED_UP_PAUSE: return speed_up_pause(r);
    case BOOT_SPEED_UP_AWAIT_CONFIRM:
      return receive(r, 1, BOOT_SPEED_UP_CONFIRMED, TEXT_UNKNOWN_STEP, TRACE_SPEED_UP);
    case BOOT_SPEED_UP_CONFIRMED: return speed_up_confirmed(r);
    case BOOT_MRC_RESULT: return mrc_result(r);
    case BOOT_SEND_EXEC: return send_exec(r);
    case BOOT_AWAIT_EXEC:
      return receive(r, ebl_info_size(r), BOOT_EBL_INFO_DONE, TEXT_EBL_VERSION_TIMEOUT, TRACE_EBL_INFO);
    case BOOT_SEND_PSI: return send_psi(r);
    case BOOT_AWAIT_PSI_ANSWER:
      return receive(r, psi_answer_size(r), BOOT_PSI_ANSWER, TEXT_PSI_CHECKSUM, TRACE_PSI_ANSWER);
    case BOOT_PSI_ANSWER: return psi_answer(r);
    case BOOT_READY_CODE: return ready_code(r);
    case BOOT_PSI_ERROR: return psi_error(r);
    case BOOT_AWAIT_RPSI: return await_rpsi(r);
    case BOOT_RPSI_RESPONSE: return rpsi_response(r);
    case BOOT_BAUD_PAUSE: return baud_pause(r);
    case BOOT_REOPEN: return reopen(r);
    case BOOT_SEND_EBL_LENGTH: return send_ebl_length(r);
    case BOOT_AWAIT_EBL_HANDSHAKE:
      return receive(r, ebl_answer_size(r), BOOT_EBL_HANDSHAKE, TEXT_LOADING_EBL, TRACE_EBL_ANSWER);
    case BOOT_EBL_HANDSHAKE: return ebl_handshake(r);
    case BOOT_SEND_EBL: return send_ebl(r);
    case BOOT_AWAIT_EBL_ANSWER:
      return receive(r, ebl_answer_size(r), BOOT_EBL_ANSWER, TEXT_EBL_CHECKSUM, TRACE_EBL_ANSWER);
    case BOOT_EBL_ANSWER: return ebl_answer(r);
    case BOOT_EBL_INFO: return ebl_info(r);
    case BOOT_EBL_INFO_DONE: return ebl_info_done(r);
    case BOOT_AWAIT_SKIP_PSI: return receive(r, 1, BOOT_SKIP_PSI_ANSWER, TEXT_UNKNOWN_STEP, TRACE_SKIP_PSI);
    case BOOT_SKIP_PSI_ANSWER: return skip_psi_answer(r);
    case BOOT_SKIP_PSI_RUNNING: return skip_psi_running(r);
    case BOOT_AWAIT_IO: return await_io(r);
    case BOOT_FINISH: return finish(r);
    case BOOT_FAIL: return failed(r);
    default:
      if (r->state >= LEGACY_SEND_SYNC && r->state <= LEGACY_LAST) return legacy_step(r);
      if (r->state >= DUMP_AWAIT_LIST && r->state <= DUMP_LAST) return core_dump_step(r);
      return Step::wait;  // idle, or waiting for the boot timer
  }
}

}  // namespace boot_internal

using namespace boot_internal;

uint32_t BOOT_add_channel(uint8_t channel) {
  if (!in_range(channel) || COMM_state(channel) < 0) {
    channel_status_set_first(channel, text_format(TEXT_TABLE_LAYER, TEXT_NO_CHANNEL, channel));
    return BOOT_FAILED;
  }
  if (g_records[channel] != nullptr) return BOOT_EXISTS;
  std::unique_ptr<BootRecord> r(new (std::nothrow) BootRecord);
  if (r == nullptr) {
    channel_status_set_first(channel, text_format(TEXT_TABLE_LAYER, TEXT_NO_MEMORY, channel));
    return BOOT_FAILED;
  }
  r->channel = channel;
  g_records[channel] = std::move(r);
  return BOOT_ADDED;
}

uint32_t BOOT_remove_channel(uint8_t channel) {
  if (record(channel) == nullptr) return BOOT_FAILED;
  g_records[channel].reset();
  return BOOT_OK;
}

uint32_t BOOT_reset_channel(uint8_t channel) {
  BootRecord* r = record(channel);
  if (r == nullptr) return BOOT_FAILED;
  free_images(r);
  r->state = BOOT_IDLE;
  r->progress = nullptr;
  r->ebl_info = nullptr;
  timer_stop(&r->boot_timer);
  timer_stop(&r->step_timer);
  return BOOT_OK;
}

uint32_t BOOT_set_baudrate(uint8_t channel, uint32_t baud) {
  BootRecord* r = record(channel);
  if (r == nullptr) return BOOT_FAILED;
  r->open_baud = baud;
  return BOOT_OK;
}

uint32_t BOOT_start(uint8_t channel, const BootParameters& parameters, uint8_t* ebl_info, BootProgress progress) {
  BootRecord* r = record(channel);
  if (r == nullptr) return BOOT_FAILED;
  const uint32_t code = parameters.platform;
  const bool resume = r->pre_booted && !parameters.pre_boot;
  if (!resume && (in_list(code, {0, 3, 4}) || code > 35)) {
    // Logged only: the job ends with the handler's "Error during boot".
    log_message(kLogModule, 1, "%s\n", text_format(TEXT_TABLE_LAYER, TEXT_PLATFORM, channel));
    return BOOT_NOT_SUPPORTED;
  }
  r->parameters = parameters;
  r->port_name = parameters.port_name != nullptr ? parameters.port_name : "";
  r->control_port_name = parameters.control_port_name != nullptr ? parameters.control_port_name : "";
  r->parameters.port_name = r->parameters.control_port_name = nullptr;
  r->psi.assign(parameters.psi, parameters.psi + (parameters.psi != nullptr ? parameters.psi_length : 0));
  r->ebl.assign(parameters.ebl, parameters.ebl + (parameters.ebl != nullptr ? parameters.ebl_length : 0));
  r->parameters.psi = r->parameters.ebl = nullptr;
  r->ebl_info = ebl_info;
  if (ebl_info != nullptr) std::memset(ebl_info, 0, kEblInfoSize);
  r->pre_booted = false;
  r->nvm_folder.clear();
  if (!resume) {
    std::memset(r->info, 0, sizeof(r->info));
    r->info_have = 0;
    r->ack = 0;
  }
  r->sync_sent_chars = 0;
  r->core_dump_waiting = false;
  r->ack_bytes.clear();
  r->fast_path = false;
  r->progress = progress;
  r->timeout_text = TEXT_NOT_STARTED;
  if (COMM_state(channel) != COMM_READY) {
    report(r, text_format(TEXT_TABLE_LAYER, TEXT_FLUSH_FAILED, channel));
    return BOOT_FAILED;
  }
  timer_stop(&r->boot_timer);
  if (!boot_timeout_disabled()) timer_start(&r->boot_timer, dll_settings().boot_timeout_ms);
  if (resume) {
    r->state = BOOT_BY_CHIP;
    return BOOT_OK;
  }
  if (legacy_platform(code)) {
    legacy_begin(r);
    return BOOT_OK;
  }
  if (pcie()) {
    // PCIe targets speak first.
    receive(r, 60, BOOT_PCIE_INFO, TEXT_RX_TIMEOUT, TRACE_TARGET_INFO);
    return BOOT_OK;
  }
  r->state = exec_start() ? BOOT_SEND_EXEC : BOOT_SEND_SYNC;
  return BOOT_OK;
}

uint32_t BOOT_chip_response(uint8_t channel, uint8_t* buffer, uint32_t size) {
  BootRecord* r = record(channel);
  if (r == nullptr || buffer == nullptr) return 0;
  uint8_t copy[kTargetInfoSize];
  std::memcpy(copy, r->info, sizeof(copy));
  std::memset(copy + 9, 0, 12);  // the serial number stays with the target
  const uint32_t count = std::min<uint32_t>({size, uint32_t{copy[0]} + 1, static_cast<uint32_t>(kTargetInfoSize)});
  std::memcpy(buffer, copy, count);
  return count;
}

std::string BOOT_nvm_folder(uint8_t channel) {
  const BootRecord* r = record(channel);
  if (r != nullptr && !r->nvm_folder.empty()) return r->nvm_folder;
  return flashless_option_folder();
}

bool BOOT_time_critical() {
  for (uint8_t channel = 1; channel <= kMaxChannel; ++channel) {
    const BootRecord* r = record(channel);
    if (r != nullptr && r->time_critical) return true;
  }
  return false;
}

int BOOT_state(uint8_t channel) {
  const BootRecord* r = record(channel);
  return r != nullptr ? r->state : -1;
}

void BOOT_clock() {
  for (uint8_t channel = 1; channel <= kMaxChannel; ++channel) {
    BootRecord* r = record(channel);
    if (r != nullptr) engine::run_states(r, step);
  }
}

void BOOT_stop_all() {
  for (auto& r : g_records) r.reset();
}
