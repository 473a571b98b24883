// The four functions of the MBIM port library that the relay road binds by
// name, with the signatures it calls them with.
#pragma once

#ifdef _WIN32
#define MBIM_RELAY_CALL __stdcall
#else
#define MBIM_RELAY_CALL
#endif

namespace portkeep {

constexpr const char* kMbimRelayLibrary = "MbimRelayAPI";
constexpr int kMbimResponseSize = 1024;

// Below 0: failure; otherwise *handle is set.
using MbimDllOpenFn = int(MBIM_RELAY_CALL*)(void** handle);
using MbimDllCloseFn = int(MBIM_RELAY_CALL*)(void* handle);
// 0: sent.
using MbimPortSendFn = int(MBIM_RELAY_CALL*)(void* handle, const char* command, int length);
// 0: a reply is in buffer (kMbimResponseSize bytes), its length in *length.
using MbimPortGetResponseFn = int(MBIM_RELAY_CALL*)(void* handle, char* buffer, int* length);

}  // namespace portkeep
