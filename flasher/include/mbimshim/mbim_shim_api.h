// The entry points of MbimShim, the chip maker's MBIM host library, as the
// flasher calls them. Texts are UTF-16 ("wide") texts; the library is loaded
// by plain file name and its functions are found by name.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define MBIMSHIM_CALL __cdecl
#else
#define MBIMSHIM_CALL
#endif

extern "C" {

// Non-zero on success; count receives the number of interfaces and buffer
// (4096 bytes) starts with the first interface's GUID text.
typedef int(MBIMSHIM_CALL* MbimEnumInterface)(uint32_t* count, char16_t* buffer);
// Sends one device-service command; reply_length is the reply buffer's size
// on the way in.
typedef int(MBIMSHIM_CALL* MbimSetCommand)(const char16_t* interface_guid, const char16_t* service_guid,
                                           uint32_t command_id, uint32_t data_length, const uint8_t* data,
                                           uint32_t* reply_length, uint8_t* reply);
// The error code of the last failed call.
typedef uint32_t(MBIMSHIM_CALL* MbimGetLastError)(void);
typedef const char16_t*(MBIMSHIM_CALL* MbimGetErrorCodeString)(uint32_t code);
// Kept by the flasher, not called on its road.
typedef int(MBIMSHIM_CALL* MbimConnect)(const char16_t* interface_guid);
typedef int(MBIMSHIM_CALL* MbimInterfaceConnect)(const char16_t* interface_guid);
}

namespace mbimshim {

constexpr uint32_t kInterfaceBufferBytes = 4096;
constexpr uint32_t kReplyBufferBytes = 256;
// GetLastMBIMError's answer for a call with a wrong argument: not worth a text.
constexpr uint32_t kInvalidArgument = 0x80070057;

}  // namespace mbimshim
