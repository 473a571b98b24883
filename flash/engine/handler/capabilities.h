// The loader's capabilities: the EBL information record the boot sequence
// fills, the host's offer, and the negotiation of the set-up step that turns
// the target's offer into what the channel uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kCapabilityCount = 12;
constexpr size_t kExtendedCapabilityCount = 6;

// Offsets in the 76-byte EBL information record.
constexpr size_t kEblBootModeOffset = 0;
constexpr size_t kEblMajorOffset = 4;
constexpr size_t kEblMinorOffset = 8;
constexpr size_t kEblNameOffset = 12;
constexpr size_t kEblNameSize = 32;
constexpr size_t kEblCapabilitiesOffset = 44;
constexpr size_t kEblValueAOffset = 56;
constexpr size_t kEblExtendedPresentOffset = 57;
constexpr size_t kEblValueBOffset = 58;
constexpr size_t kEblClearedOffset = 60;
constexpr size_t kEblExtendedOffset = 64;
constexpr size_t kEblExtendedTailOffset = 70;
// The part of the record that goes back to the target in ReqSetProtConf.
constexpr size_t kSetProtConfSize = 72;

enum CapabilityByte : size_t {
  CAP_PROTOCOL = 0,
  CAP_PACKAGE_KIB = 1,
  CAP_CHECKSUM_ANSWER = 2,
  CAP_SKIP_DATA_CRC = 3,
  CAP_UNCONFIRMED_WRITES = 4,
  CAP_SKIP_EMPTY_BLOCKS = 5,
  CAP_EXTENDED = 6,
  CAP_SKIP_PROTOCOL_CRC = 9,
  CAP_ERASE_MODE_2 = 10,
  CAP_CARRIED_11 = 11,
};

struct HostCapabilities {
  uint8_t bytes[kCapabilityCount] = {1, 128, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0};
  uint8_t extended[kExtendedCapabilityCount] = {0x5F, 0x01, 0x0F, 0x01, 0x01, 0x01};
};

// What the negotiation needs to know of the channel and the boot.
struct NegotiationContext {
  uint32_t ebl_length = 0;
  bool usb_boot = false;
  bool mipi = false;
  bool special_option = false;  // library parameter 32: "PreCheck"
};

struct NegotiationResult {
  bool ok = true;
  std::string failure;  // the text when not ok
  uint16_t header_type = 0x110;
  std::string notice;   // the special option's note, when it is on
};

// Negotiates in place on the record (76 bytes): the capability bytes and the
// extended bytes become what both sides use.
NegotiationResult negotiate_capabilities(uint8_t record[], const HostCapabilities& host,
                                         const NegotiationContext& context);

// Package size in bytes of a negotiated KiB count (0 means 2048).
uint32_t negotiated_package_size(uint8_t kib);

// "Using: Faster CRC, Skipping Empty blocks , Skip data CRC , Skip protocol CRC"
std::string capability_report(const uint8_t capabilities[kCapabilityCount]);
// "Package length is %i - protocol: %s".
std::string package_report(uint32_t package_size, uint16_t header_type);

uint32_t ebl_record_u32(const uint8_t record[], size_t offset);

// The host's offer (the worker sets its defaults) and the negotiated bytes
// of every channel, which the protocol and transfer layers read.
HostCapabilities& host_capabilities();
uint8_t* negotiated_capabilities(uint8_t channel);
void clear_negotiated_capabilities(uint8_t channel);
