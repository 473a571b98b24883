// The GPuK certificate a secure older target wants inside its boot code: the
// code's uint32 at offset 20 holds the certificate's offset; the certificate
// carries 1024 and 3 in its uint32 fields at 16 and 20 and the customer id in
// the low nibble of its byte 24.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kGpukOffsetField = 20;
constexpr size_t kGpukHeaderSize = 28;

enum class GpukCheck { ok, missing, customer_mismatch };

// The offset is checked against the code before anything is read there.
GpukCheck gpuk_check(const uint8_t* code, size_t length, uint8_t target_customer_id);
