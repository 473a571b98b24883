// The older platforms' boot ROM road (codes 1, 7, 8, 11, 13): 0x55 sync and
// the acknowledge, the boot code with its header and XOR, the UART divider
// word and the rate change, the EBL loader, and on the fast path the loader's
// security record before the EBL information.
#include "boot_internal.h"
#include "boot_texts.h"

#include "byte_order.h"
#include "comm/comm.h"
#include "core/host_report.h"
#include "core/params.h"
#include "legacy/builtin_images.h"
#include "legacy/gpuk_certificate.h"
#include "legacy/legacy_chip.h"
#include "legacy/security_record.h"
#include "legacy/uart_divider.h"
#include "util_log.h"

#include <cstring>

namespace boot_internal {

namespace {

constexpr uint8_t kSync = 0x55;
constexpr uint8_t kOlderAck = 0xA0;
constexpr uint8_t kBootCodeMarker = 0x30;
constexpr uint8_t kVerdictDivider = 0xAB;
constexpr uint8_t kVerdictFastPath = 0xA3;
constexpr uint32_t kDividerSettleMs = 5;
// Where the third acknowledge byte goes in the caller's EBL information.
constexpr size_t kAckByteInEblInfo = 56;

bool newer(const BootRecord* r) { return legacy_newer_platform(platform(r)); }

void info(BootRecord* r, const char* text) { boot_tell(r->channel, HOST_INFO, text); }

// Newer platforms ask only for the bytes still missing. The difference stays above zero because
// legacy_begin() clears ack_bytes and newer_ack() comes back here only while the acknowledge is
// incomplete. Older platforms read one byte at a time.
Step await_ack(BootRecord* r) {
  const size_t want = newer(r) ? legacy_ack_size(platform(r)) - r->ack_bytes.size() : 1;
  return receive(r, static_cast<uint32_t>(want), LEGACY_ACK, TEXT_ACK_TIMEOUT, TRACE_LEGACY_ACK);
}

// Platforms 8, 11, 13: bytes before an acknowledge code are passed over and
// the sync goes on; once the code came, the chip bytes after it complete it.
Step newer_ack(BootRecord* r) {
  const uint8_t* bytes = r->rx.data();
  uint32_t count = r->rx_count;
  // The search for the code runs only until it is found; later bytes are chip data and must be
  // kept whatever their value. With two stray bytes ahead of the code, two bytes are still missing
  // afterwards and the next receive asks for just those.
  if (r->ack_bytes.empty()) {
    uint32_t skip = 0;
    while (skip < count && !legacy_ack_code(bytes[skip])) ++skip;
    bytes += skip;
    count -= skip;
    // Nothing but stray bytes: step_timer is left running so that the sync is repeated.
    if (count == 0) {
      r->state = LEGACY_AWAIT_ACK;
      return Step::next;
    }
    timer_stop(&r->step_timer);  // no more syncs: the ROM answered
  }
  r->ack_bytes.insert(r->ack_bytes.end(), bytes, bytes + count);
  if (r->ack_bytes.size() < legacy_ack_size(platform(r))) {
    r->state = LEGACY_AWAIT_ACK;
    return Step::next;
  }
  // Index 2 relies on legacy_ack_size() being at least 3 for these platforms. Offset 56 lies
  // inside the caller's 76-byte record.
  if (r->ebl_info != nullptr) r->ebl_info[kAckByteInEblInfo] = r->ack_bytes[2];
  boot_tell(r->channel, HOST_INFO, text_format(TEXT_TABLE_INFO, boot_info::kSynchronized));
  r->state = LEGACY_SEND_BOOT_CODE;
  return Step::next;
}

// Platforms 1 and 7: one byte; 0 means more is coming.
Step older_ack(BootRecord* r) {
  const uint8_t answer = r->rx[0];
  if (answer == 0) {
    timer_stop(&r->step_timer);  // a sync now would be read as the code's length
    r->state = LEGACY_AWAIT_ACK;
    return Step::next;
  }
  // Unlike newer_ack(), which passes over stray bytes, this road ends the boot on any byte other
  // than 0 or 0xA0.
  if (answer != kOlderAck) return fail(r, TEXT_ACK_INVALID);
  timer_stop(&r->step_timer);
  r->ack_bytes.assign(1, answer);
  boot_tell(r->channel, HOST_INFO, text_format(TEXT_TABLE_INFO, boot_info::kSynchronized));
  call_progress(r, BOOT_PROGRESS_ACKNOWLEDGED);
  r->state = LEGACY_SEND_BOOT_CODE;
  return Step::next;
}

// Reports the chip bytes; on a secure target (with the check on) the code
// must carry a GPuK certificate of the target's customer. False: the boot
// fails.
bool check_chip(BootRecord* r, const std::vector<uint8_t>& code) {
  const LegacyChip chip = legacy_chip(platform(r), r->ack_bytes.data(), r->ack_bytes.size());
  info(r, text_format(TEXT_TABLE_INFO, boot_info::kTarget, chip.revision));
  info(r, text_format(TEXT_TABLE_INFO, boot_info::kSecLevel, chip.security_level));
  info(r, text_format(TEXT_TABLE_INFO, boot_info::kCustomerId, chip.customer_id));
  info(r, text_format(TEXT_TABLE_INFO, boot_info::kSecX, chip.sec_x));
  info(r, text_format(TEXT_TABLE_INFO, boot_info::kSecY, chip.sec_y));
  info(r, text_format(TEXT_TABLE_INFO, boot_info::kRowBit, chip.row_bit));
  // The chip data is reported in any case; the certificate matters only for a secure chip with the
  // setting switched on.
  if (!chip.secure || dll_settings().check_gpuk_certificate == 0) return true;
  switch (gpuk_check(code.data(), code.size(), chip.customer_id)) {
    // fail() has already put the record in its failure step, so the caller must only stop and must
    // not set another state.
    case GpukCheck::missing: fail(r, TEXT_GPUK_MISSING); return false;
    case GpukCheck::customer_mismatch: fail(r, TEXT_GPUK_CUSTOMER); return false;
    case GpukCheck::ok: break;
  }
  return true;
}

Step send_boot_code(BootRecord* r) {
  std::vector<uint8_t> code;
  // The caller's PSI takes precedence over the built-in boot code. The swap hands its bytes over
  // without a copy and leaves r->psi empty, so the image serves one pass through this step.
  if (!r->psi.empty()) {
    boot_tell(r->channel, HOST_DETAIL, text_format(TEXT_TABLE_INFO, boot_info::kInjectingRpsi));
    code.swap(r->psi);
  } else {
    BuiltinImage image;
    if (!builtin_image(BuiltinImageUse::legacy_boot_code, static_cast<uint8_t>(platform(r)), 0, 0, image)) {
      return fail(r, TEXT_PLATFORM);
    }
    code.assign(image.data, image.data + image.length);
  }
  const uint32_t length = static_cast<uint32_t>(code.size());
  std::vector<uint8_t> bytes;
  if (newer(r)) {
    if (!check_chip(r, code)) return Step::next;
    // The casts below keep only the low 16 bits: 65546 bytes would be announced as 10.
    if (length > 0xFFFF) {
      char text[96];
      std::snprintf(text, sizeof text, "Boot code of %u bytes does not fit a 2-byte length", static_cast<unsigned>(length));
      return fail_text(r, text);
    }
    // A code of 0x1234 bytes is sent as 0x30, 0x34, 0x12, then the code, then its checksum.
    bytes = {kBootCodeMarker, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  } else {
    // Older platforms get no marker and a single length byte, which limits the code to 255 bytes.
    if (length > 0xFF) {
      char text[96];
      std::snprintf(text, sizeof text, "Boot code of %u bytes does not fit a 1-byte length", static_cast<unsigned>(length));
      return fail_text(r, text);
    }
    bytes = {static_cast<uint8_t>(length)};
  }
  bytes.insert(bytes.end(), code.begin(), code.end());
  // The XOR covers the code alone, not the marker or the length in front of it.
  bytes.push_back(xor_checksum(code.data(), code.size()));
  return send(r, std::move(bytes), LEGACY_AWAIT_CODE_ANSWER, TEXT_LOADING_PSI, TRACE_LEGACY_BOOT_CODE);
}

// The answer pattern, then the verdict: a divider word is wanted (0xAB, or
// 0xA3 on the fast path) or the loader follows at once.
Step code_answer(BootRecord* r) {
  // ack_pattern was chosen in legacy_begin() by platform: 1 for the newer ones, 165 (0xA5) for the
  // older.
  if (r->rx[0] != r->ack_pattern) return fail(r, TEXT_PSI_CHECKSUM);
  const uint8_t verdict = r->rx[1];
  // Without a divider request the rate stays as it is, and fast_path keeps the false set in
  // legacy_begin().
  if (verdict != kVerdictDivider && verdict != kVerdictFastPath) {
    r->state = LEGACY_SEND_EBL;
    return Step::next;
  }
  r->fast_path = verdict == kVerdictFastPath;
  std::vector<uint8_t> word(4);
  write_le32(word.data(), legacy_uart_divider_word(r->open_baud));
  // divider_sent() tells its first pass by this timer not running. Left running, it would be taken
  // for the 5 ms wait.
  timer_stop(&r->step_timer);
  return send(r, std::move(word), LEGACY_DIVIDER_SENT, TEXT_UNKNOWN_STEP, TRACE_LEGACY_DIVIDER);
}

// 5 ms after the word the host moves to the new rate, 20 ms later on.
Step divider_sent(BootRecord* r) {
  // The first pass starts the wait and later passes only check it, so the engine is not blocked.
  // The step runs once the word is out; changing the rate earlier could garble bytes still being
  // sent.
  if (!timer_running(&r->step_timer)) {
    timer_start(&r->step_timer, kDividerSettleMs);
    return Step::wait;
  }
  if (!timer_expired(&r->step_timer)) return Step::wait;
  if (COMM_set_baudrate(r->channel, r->open_baud) != COMM_BAUD_SET) return fail(r, TEXT_RPSI_BAUD);
  // The same timer is used again for the 20 ms pause that baud_settle() waits out before the
  // loader is sent.
  timer_start(&r->step_timer, kStepMs);
  r->state = LEGACY_BAUD_SETTLE;
  return Step::wait;
}

Step baud_settle(BootRecord* r) {
  if (!timer_expired(&r->step_timer)) return Step::wait;
  // Stopped so that the expired timer is not seen by a later step.
  timer_stop(&r->step_timer);
  r->state = LEGACY_SEND_EBL;
  return Step::next;
}

// Frames the loader as a 2-byte length, low byte first, the data and an XOR over the data only. A
// loader of 01 02 04 goes out as 03 00 01 02 04 07. The caller's EBL is used when there is one,
// else the built-in loader of the platform.
Step send_ebl_loader(BootRecord* r) {
  boot_tell(r->channel, HOST_DETAIL, text_format(TEXT_TABLE_INFO, boot_info::kInjectingEbl));
  std::vector<uint8_t> loader;
  if (!r->ebl.empty()) {
    loader.swap(r->ebl);
  } else {
    BuiltinImage image;
    if (!builtin_image(BuiltinImageUse::legacy_ebl_loader, static_cast<uint8_t>(platform(r)), 0, 0, image)) {
      return fail(r, TEXT_PLATFORM);
    }
    loader.assign(image.data, image.data + image.length);
  }
  const uint32_t length = static_cast<uint32_t>(loader.size());
  // Checked before the length is cut to two bytes, as a larger loader would be announced with a
  // wrong size.
  if (length > 0xFFFF) {
    char text[96];
    std::snprintf(text, sizeof text, "EBL of %u bytes does not fit a 2-byte length", static_cast<unsigned>(length));
    return fail_text(r, text);
  }
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  bytes.insert(bytes.end(), loader.begin(), loader.end());
  bytes.push_back(xor_checksum(loader.data(), loader.size()));
  return send(r, std::move(bytes), LEGACY_AWAIT_EBL_ANSWER, TEXT_LOADING_EBL, TRACE_LEGACY_EBL);
}

Step ebl_loader_answer(BootRecord* r) {
  // Only the second byte decides; the first is logged but not tested.
  if (r->rx[1] != kEblChecksumAnswer) {
    log_message(kLogModule, 1, "%s:%d: CRC Error> Got '%02X' instead of '%02X'!\n Buffer: [ %02X %02X ]\n", __func__,
                __LINE__, r->rx[1], kEblChecksumAnswer, r->rx[0], r->rx[1]);
    return fail(r, TEXT_EBL_CHECKSUM);
  }
  // After the 0xA3 verdict the security record comes before the EBL information and must be read
  // first, or its bytes would be taken for that information.
  if (r->fast_path) {
    return receive(r, static_cast<uint32_t>(kLegacySecurityRecordSize), LEGACY_SECURITY, TEXT_EBL_VERSION_TIMEOUT,
                   TRACE_LEGACY_SECURITY);
  }
  r->state = BOOT_EBL_INFO;
  return Step::next;
}

Step security(BootRecord* r) {
  LegacySecurityRecord record;
  // The record is only reported. One that cannot be read is passed over and the boot goes on to
  // the EBL information all the same.
  if (legacy_security_read(r->rx.data(), r->rx_count, record)) {
    info(r, text_format(TEXT_TABLE_INFO, boot_info::kRpsiVersion, record.version_name.c_str(), record.major, record.minor));
    info(r, text_format(TEXT_TABLE_INFO, boot_info::kFusing, legacy_revision_name(record.fusing)));
    info(r, text_format(TEXT_TABLE_INFO, boot_info::kRpsiBootMode, static_cast<unsigned>(record.boot_mode)));
    for (int i = 0; i < 8; ++i) info(r, text_format(TEXT_TABLE_INFO, boot_info::kSerialWord, i, record.serial[i]));
    for (int i = 0; i < 15; ++i) {
      info(r, text_format(TEXT_TABLE_INFO, boot_info::kHashWord, i, static_cast<unsigned>(record.hash[i])));
    }
  }
  r->state = BOOT_EBL_INFO;
  return Step::next;
}

}  // namespace

bool legacy_platform(uint32_t code) { return in_list(code, {1, 7, 8, 11, 13}); }

// Resets what an earlier boot on this channel left behind. Old ack_bytes would make newer_ack()
// skip its search for the code, and an old fast_path would make the loader's answer wait for a
// security record. The sync itself is sent when the new state runs.
void legacy_begin(BootRecord* r) {
  r->ack_pattern = newer(r) ? 1 : 165;
  r->ack_bytes.clear();
  r->fast_path = false;
  r->timeout_text = TEXT_ACK_TIMEOUT;
  r->state = LEGACY_SEND_SYNC;
}

// One 0x55, again every 20 ms until the ROM answers; the boot timer bounds it.
Step legacy_send_sync(BootRecord* r) {
  timer_start(&r->step_timer, kStepMs);
  call_progress(r, BOOT_PROGRESS_SYNC_SENT);
  return send(r, {kSync}, LEGACY_AWAIT_ACK, TEXT_ACK_TIMEOUT, TRACE_LEGACY_SYNC);
}

// Runs one step for the current state. The road ends by setting BOOT_EBL_INFO, which is not
// handled here but belongs to the common sequence; a state without a case fails the boot.
Step legacy_step(BootRecord* r) {
  switch (r->state) {
    case LEGACY_SEND_SYNC: return legacy_send_sync(r);
    case LEGACY_AWAIT_ACK: return await_ack(r);
    case LEGACY_ACK: return newer(r) ? newer_ack(r) : older_ack(r);
    case LEGACY_SEND_BOOT_CODE: return send_boot_code(r);
    case LEGACY_AWAIT_CODE_ANSWER:
      return receive(r, 2, LEGACY_CODE_ANSWER, TEXT_PSI_CHECKSUM, TRACE_LEGACY_CODE_ANSWER);
    case LEGACY_CODE_ANSWER: return code_answer(r);
    case LEGACY_DIVIDER_SENT: return divider_sent(r);
    case LEGACY_BAUD_SETTLE: return baud_settle(r);
    case LEGACY_SEND_EBL: return send_ebl_loader(r);
    case LEGACY_AWAIT_EBL_ANSWER:
      return receive(r, 2, LEGACY_EBL_ANSWER, TEXT_EBL_CHECKSUM, TRACE_LEGACY_EBL_ANSWER);
    case LEGACY_EBL_ANSWER: return ebl_loader_answer(r);
    case LEGACY_SECURITY: return security(r);
    default: return fail(r, TEXT_UNKNOWN_STEP);
  }
}

}  // namespace boot_internal
