// The info-table entries the boot sequence reports its progress with; they go
// through the text builder so that the host gets them coded when it asks for that.
#pragma once

#include "core/texts.h"
#include "util_log.h"

#include <cstdint>
#include <string>

namespace boot_info {
constexpr int kSynchronized = 200;
constexpr int kInjectingRpsi = 201;
constexpr int kInjectingEbl = 202;
constexpr int kRpsiVersion = 204;
constexpr int kRpsiBootMode = 205;
constexpr int kSerialWord = 206;
constexpr int kHashWord = 207;
constexpr int kFusing = 208;
constexpr int kTarget = 209;
constexpr int kSecX = 210;
constexpr int kSecY = 211;
constexpr int kSecLevel = 212;
constexpr int kCustomerId = 213;
constexpr int kRowBit = 214;
constexpr int kCommandMode = 215;
constexpr int kSetBaudrate = 216;
constexpr int kLoadEbl = 217;
constexpr int kCoreDumpDetected = 228;
constexpr int kCoreDumpListEntry = 229;
constexpr int kCoreDumpFile = 230;
constexpr int kLinkSecureLevel = 231;
constexpr int kCoreDumpFileInFolder = 232;
constexpr int kLoadCertificate = 233;
constexpr int kSendingCertificate = 234;
}  // namespace boot_info

// Reports a built text; it is copied first because the host's callback may
// build texts of its own into the builder's shared buffer before the trace
// records this one.
inline void boot_tell(uint8_t channel, uint32_t kind, const char* text) {
  const std::string kept = text;
  notify_host(channel, kind, kept.c_str());
}
