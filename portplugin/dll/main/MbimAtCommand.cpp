/*
 * Sends one AT command through a relay library that is loaded for that call. mbim_at_command finds
 * the library beside the module that holds this code, loads it and hands a symbol lookup to
 * mbim_relay_exchange, which opens a handle, sends once and polls for a response. The four
 * functions are bound before the handle is opened, so a missing one fails with nothing to close.
 * Once the open has succeeded, both the failed send and the end of polling close the handle.
 */
#include "MbimAtCommand.h"

#include "AtResults.h"
#include "MbimRelayApi.h"
#include "PortkeepLog.h"

#include "platform/clock.h"
#include "platform/library_loading.h"

#include <cstring>

namespace portkeep {
namespace {

constexpr uint32_t kPollPauseMs = 500;

template <typename Function>
Function bind(const RelaySymbols& symbols, const char* name) {
  return reinterpret_cast<Function>(symbols(name));
}

// The command without its line end; a command without "\r\n" at its end is
// sent whole (never cut below nothing).
int send_length(const std::string& command) {
  // One line end at most is dropped: "AT\r\n" goes out as 2 bytes, "AT" also as 2, and "\r\n"
  // alone as 0.
  const size_t size = command.size();
  if (size >= 2 && command.compare(size - 2, 2, "\r\n") == 0) return static_cast<int>(size - 2);
  return static_cast<int>(size);
}

}  // namespace

std::string mbim_relay_library_path() {
  // The address of this function identifies the module to ask about, so the path is that of the
  // plug-in and not of the program that loaded it.
  const std::string self = platform::module_path_of(reinterpret_cast<const void*>(&mbim_relay_library_path));
  const size_t slash = self.find_last_of("\\/");
  // The separator stays in folder; a path without one leaves the bare file name.
  const std::string folder = slash == std::string::npos ? "" : self.substr(0, slash + 1);
  return folder + platform::shared_library_file_name(kMbimRelayLibrary);
}

int mbim_relay_exchange(const RelaySymbols& symbols, const std::string& command, uint32_t time_limit_ms) {
  const auto open = bind<MbimDllOpenFn>(symbols, "MBIM_DllOpen");
  if (open == nullptr) {
    log("can not find MBIM_DllOpen function\n");
    return kAtFailed;
  }
  const auto close = bind<MbimDllCloseFn>(symbols, "MBIM_DllClose");
  if (close == nullptr) {
    log("can not find MBIM_DllClose function\n");
    return kAtFailed;
  }
  const auto send = bind<MbimPortSendFn>(symbols, "MBIMPort_Send");
  if (send == nullptr) {
    log("can not find MBIMPort_Send function\n");
    return kAtFailed;
  }
  const auto get_response = bind<MbimPortGetResponseFn>(symbols, "MBIMPort_GetResponse");
  if (get_response == nullptr) {
    log("can not find MBIMPort_GetResponse function\n");
    return kAtFailed;
  }

  void* handle = nullptr;
  const int opened = open(&handle);
  if (opened < 0) {
    log("MBIM_DllOpen failed, hres(%d)\n", opened);
    return kAtFailed;
  }
  const int sent = send(handle, command.c_str(), send_length(command));
  if (sent != 0) {
    log("MBIMPort_Send failed, hres(%d)\n", sent);
    close(handle);
    return kAtFailed;
  }

  int result = kAtFailed;
  const uint64_t start = platform::now_ms();
  char response[kMbimResponseSize];
  // The limit is tested between polls, so the last pause can overrun it: with a limit of 1200 and
  // polls that fail at once, they run at about 0, 500 and 1000 ms and the loop ends near 1500.
  while (time_limit_ms == 0 || platform::now_ms() - start < time_limit_ms) {
    std::memset(response, 0, sizeof response);
    int length = 0;
    const int asked = get_response(handle, response, &length);
    if (asked == 0) {
      log("MBIMPort_GetResponse succeeded\n");
      // Any reply counts: the relay library's reply format is its own, so
      // its text is not read.
      result = kAtMatched;
      break;
    }
    log("MBIMPort_GetResponse failed, result(%d), sleep awhile and try again ...\n", asked);
    platform::sleep_ms(kPollPauseMs);
  }
  close(handle);
  return result;
}

int mbim_at_command(const std::string& command, const std::string& expected, uint32_t time_limit_ms) {
  log("MbimAtCommand(), cmd[%d](%s), resp(%s)\n", static_cast<int>(command.size()), command.c_str(),
      expected.c_str());
  const std::string path = mbim_relay_library_path();
  platform::SharedLibrary library;
  if (!library.open(path)) {
    log("load %s failed\n", path.c_str());
    return kAtFailed;
  }
  // The lookup borrows the local library object, which stays alive until the exchange has
  // returned.
  return mbim_relay_exchange([&library](const char* name) { return library.symbol(name); }, command,
                             time_limit_ms);
}

}  // namespace portkeep
