/*
 * Settles which loader features a channel uses by rewriting the target's record in place against
 * the host's offer. The negotiation runs in numbered steps, and later steps read what earlier ones
 * left in the record, so their order matters. It does not touch the per-channel rows kept at the
 * end, which are reached only through their accessors as writable pointers. Texts from the shared
 * format buffer are returned as std::string, so they outlive the next formatting call.
 */
#include "capabilities.h"
#include "sfh_texts.h"

#include "core/channel_limit.h"

#include "byte_order.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kLegacyEblVersion = 0xFFFF;
constexpr uint32_t kLegacyLargeEbl1 = 109072;
constexpr uint32_t kLegacyLargeEbl2 = 109376;
constexpr const char* kSpecialOption = "PreCheck";

// Bits of `mask` survive only where the target and the host agree.
uint8_t agree(uint8_t target, uint8_t host, uint8_t mask) {
  // Bits outside the mask pass through from the target, which is why callers mask the result
  // again. Target 0x5B, host 0x4F and mask 0x5F differ in 0x14, giving 0x4B.
  return static_cast<uint8_t>(target & ~(mask & (target ^ host)));
}

}  // namespace

uint32_t ebl_record_u32(const uint8_t record[], size_t offset) { return read_le32(record + offset); }

// A count of 128 gives 131072. Zero survives the minimum taken in step 2, so it needs a size of
// its own here.
uint32_t negotiated_package_size(uint8_t kib) { return kib == 0 ? 2048 : uint32_t{kib} * 1024; }

NegotiationResult negotiate_capabilities(uint8_t record[], const HostCapabilities& host,
                                         const NegotiationContext& context) {
  NegotiationResult result;
  uint8_t* caps = record + kEblCapabilitiesOffset;
  uint8_t* ext = record + kEblExtendedOffset;

  // 1. The frame kind.
  const bool legacy = ebl_record_u32(record, kEblMajorOffset) == kLegacyEblVersion &&
                      ebl_record_u32(record, kEblMinorOffset) == kLegacyEblVersion;
  // Both version words must be 0xFFFF as well as the protocol byte 1. The size written here is
  // still capped by the host in step 2.
  if (legacy && caps[CAP_PROTOCOL] == 1) {
    const bool large = context.ebl_length == kLegacyLargeEbl1 || context.ebl_length == kLegacyLargeEbl2;
    caps[CAP_PACKAGE_KIB] = large ? 128 : 16;
    result.header_type = large ? 0x120 : 0x110;
  } else if (caps[CAP_PROTOCOL] == 3) {
    result.header_type = 0x320;
  }
  // 2. The package size.
  caps[CAP_PACKAGE_KIB] = std::min(caps[CAP_PACKAGE_KIB], host.bytes[CAP_PACKAGE_KIB]);
  // 3. Checksum answer and unconfirmed writes go together on USB.
  if (caps[CAP_UNCONFIRMED_WRITES] != 0 && host.bytes[CAP_UNCONFIRMED_WRITES] != 0 && context.usb_boot &&
      caps[CAP_CHECKSUM_ANSWER] != 0 && host.bytes[CAP_CHECKSUM_ANSWER] != 0) {
    caps[CAP_CHECKSUM_ANSWER] = 1;
    caps[CAP_UNCONFIRMED_WRITES] = 1;
  }
  // 4. Bytes kept only when both offer the same.
  for (size_t i : {size_t{3}, size_t{5}, size_t{7}, size_t{9}, size_t{10}, size_t{11}}) {
    // Whole bytes are compared, so 1 against 2 gives 0, not a common bit.
    if (caps[i] != host.bytes[i]) caps[i] = 0;
  }
  // 5. Byte 6: bit 0 when both agree, nothing else.
  caps[CAP_EXTENDED] = static_cast<uint8_t>(agree(caps[CAP_EXTENDED], host.bytes[CAP_EXTENDED], 0x01) & 0x01);
  std::memset(record + kEblClearedOffset, 0, 4);
  // 6. The extended bytes.
  if ((caps[CAP_EXTENDED] & 0x01) != 0) {
    record[kEblExtendedPresentOffset] = 1;
    ext[0] = static_cast<uint8_t>(agree(ext[0], host.extended[0], 0x5F) & 0x5F);
    // The host's byte is not consulted here; only a USB boot lets the target's bit 0 stand.
    ext[1] = static_cast<uint8_t>((context.usb_boot ? ext[1] : 0) & 0x01);
    // This overrides the header type from step 1, so the type is final only after this step.
    if (context.mipi && (ext[4] & 0x04) != 0) {
      caps[CAP_PROTOCOL] = 3;
      result.header_type = 0x320;
    }
    ext[4] &= 0x05;
    ext[2] = static_cast<uint8_t>(agree(ext[2], host.extended[2], 0x1F) & 0x1F);
    // Two clear bits also count as agreement, but then the masked value below is still 0.
    const bool precheck = (ext[3] & 0x01) == (host.extended[3] & 0x01) && context.special_option;
    ext[3] = static_cast<uint8_t>(precheck ? ext[3] & 0x01 : 0);
    ext[5] = static_cast<uint8_t>(agree(ext[5], host.extended[5], 0x01) & 0x01);
    std::memset(record + kEblExtendedTailOffset, 0, 6);
  }
  // 7. The special option needs the target's word for it.
  if (context.special_option) {
    // The extended bit is tested first: without it step 6 was skipped and ext[3] is still the
    // target's raw byte.
    if ((caps[CAP_EXTENDED] & 0x01) == 0 || (ext[3] & 0x01) == 0) {
      // The record has already been rewritten by now and is not restored on failure.
      result.ok = false;
      result.failure = text_format(TEXT_TABLE_LAYER, sfh_text::kOptionNotSupported, kSpecialOption);
      return result;
    }
    result.notice = text_format(TEXT_TABLE_INFO, sfh_info::kSpecialOptionEnabled, kSpecialOption);
  }
  return result;
}

std::string capability_report(const uint8_t capabilities[kCapabilityCount]) {
  char text[160];
  // Built from the info texts' pieces as they stand.
  const auto piece = [](int index) { return text_raw(TEXT_TABLE_INFO, index); };
  // An option that is off adds an empty string, but its separating space stays. Text beyond 159
  // characters is cut.
  std::snprintf(text, sizeof(text), "%s: %s, %s %s %s", piece(sfh_info::kUsing),
                piece(capabilities[CAP_CHECKSUM_ANSWER] != 0 ? sfh_info::kFasterCrc : sfh_info::kNormalCrc),
                piece(capabilities[CAP_SKIP_EMPTY_BLOCKS] != 0 ? sfh_info::kSkippingEmptyBlocks
                                                               : sfh_info::kWritingAllBlocks),
                capabilities[CAP_SKIP_DATA_CRC] != 0 ? piece(sfh_info::kSkipDataCrc) : "",
                capabilities[CAP_SKIP_PROTOCOL_CRC] != 0 ? piece(sfh_info::kSkipProtocolCrc) : "");
  return text;
}

std::string package_report(uint32_t package_size, uint16_t header_type) {
  // The name is the first hex digit, then the low byte in decimal: 0x120 gives 1 and 32. Other
  // types get an empty name.
  const char* name = header_type == 0x110 ? "1.16" : header_type == 0x120 ? "1.32" : header_type == 0x320 ? "3.32" : "";
  return text_format(TEXT_TABLE_INFO, sfh_info::kPackageLength, static_cast<int>(package_size), name);
}

namespace {
HostCapabilities g_host;
uint8_t g_negotiated[kMaxChannel + 1][kCapabilityCount] = {};
uint8_t g_no_channel[kCapabilityCount] = {};
}  // namespace

HostCapabilities& host_capabilities() { return g_host; }

// A channel out of range gets a shared spare row, zeroed on each such call, so the pointer is
// never null and anything written there is lost at the next one.
uint8_t* negotiated_capabilities(uint8_t channel) {
  if (channel > kMaxChannel) {
    std::fill(g_no_channel, g_no_channel + kCapabilityCount, 0);
    return g_no_channel;
  }
  return g_negotiated[channel];
}

void clear_negotiated_capabilities(uint8_t channel) {
  if (channel <= kMaxChannel) std::fill(g_negotiated[channel], g_negotiated[channel] + kCapabilityCount, 0);
}
