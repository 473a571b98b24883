/*
 * Sends the flash-mode command through functions looked up by name in the MbimShim library.
 * mbim_flash_trigger gets the shared function table from shim, the interface GUID text from
 * detect_interface, and passes both GUIDs and the data bytes to SetCommand. A library or function
 * that cannot be found leaves a null pointer, and the pointers called here are tested first, so
 * such a run gets a printed line and goes on.
 */
#include "mbim_trigger.h"

#include "mbimshim/mbim_shim_api.h"
#include "run_log.h"

#include "platform/library_loading.h"

#include <atomic>
#include <string>

namespace flasher {
namespace {

// Looked up with the rest, never called on this road; a missing one is no error.
const char* const kUnusedEntryPoints[] = {
    "GetInterfaceCapability", "GetConnections", "GetConnectionState", "GetInterfaceConnection", "GetReadyState",
    "ScanNetwork", "GetVisibleProviders", "GetRegisterState", "GetRegisterMode", "GetRadioState",
    "SetSoftwareRadioState", "GetSignalStrength", "GetSignalError", "Disconnect", "GetConnectionProfiles",
    "InterfaceDisconnect", "GetSmsConfiguration", "SetSmsConfiguration", "SmsRead", "SmsSendPdu", "SmsDelete",
    "GetSmsStatus", "GetInterfaceConnectionState", "GetAvailableDataClasses", "GetCurrentDataClass",
    "QuerySupportedCommands", "EnumerateDeviceServices", "SetVendorSpecific", "QueryCommand", "SetDebugLevel",
    "SetRegisterMode", "SetWaitTimeout", "GetWaitTimeout", "RegisterVendorSpecificEvents", "RegisterEvents"};

struct MbimShim {
  // Means that loading was tried, not that it succeeded; a failure shows as null pointers.
  bool loaded = false;
  platform::LibraryHandle library = nullptr;
  MbimEnumInterface enum_interface = nullptr;
  MbimConnect connect = nullptr;
  MbimInterfaceConnect interface_connect = nullptr;
  MbimGetErrorCodeString error_code_string = nullptr;
  MbimGetLastError last_error = nullptr;
  MbimSetCommand set_command = nullptr;
};

// Atomic, so that another thread can read the mode while the trigger runs.
std::atomic<int> g_mode{0};

void* entry_point(platform::LibraryHandle library, const char* name) {
  unsigned long error = 0;
  // A null library gives null for each name, so shim needs no separate branch for a failed load.
  return library != nullptr ? platform::library_function(library, name, error) : nullptr;
}

MbimShim& shim() {
  static MbimShim instance;
  if (!instance.loaded) {
    // Set before the load, so a library that failed to load is not tried again on the next call.
    instance.loaded = true;
    unsigned long error = 0;
    instance.library = platform::load_library_by_name(std::string("MbimShim") + platform::kSharedLibrarySuffix, error);
    auto* library = instance.library;
    instance.enum_interface = reinterpret_cast<MbimEnumInterface>(entry_point(library, "EnumInterface"));
    instance.connect = reinterpret_cast<MbimConnect>(entry_point(library, "Connect"));
    instance.interface_connect = reinterpret_cast<MbimInterfaceConnect>(entry_point(library, "InterfaceConnect"));
    instance.error_code_string =
        reinterpret_cast<MbimGetErrorCodeString>(entry_point(library, "GetErrorCodeString"));
    instance.last_error = reinterpret_cast<MbimGetLastError>(entry_point(library, "GetLastMBIMError"));
    instance.set_command = reinterpret_cast<MbimSetCommand>(entry_point(library, "SetCommand"));
    for (const char* name : kUnusedEntryPoints) entry_point(library, name);
  }
  return instance;
}

// Widens byte by byte, which is right for ASCII such as the GUID text. Going through unsigned char
// stops a byte like 0xE9 from turning into 0xFFE9 where char is signed. The text must not be null.
std::u16string wide(const char* text) {
  std::u16string result;
  for (; *text != '\0'; ++text) result.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return result;
}

// The module's interface GUID text; false when it cannot be found. An empty
// interface list counts as no module: a command to no interface reaches nothing.
bool detect_interface(MbimShim& mbim, std::u16string& interface_guid) {
  if (mbim.enum_interface == nullptr) return false;
  uint32_t count = 0;
  char16_t buffer[mbimshim::kInterfaceBufferBytes / sizeof(char16_t)] = {};
  if (mbim.enum_interface(&count, buffer) == 0) {
    // A missing GetLastMBIMError counts as code 0, which skips the text lookup as a wrong argument
    // does.
    const uint32_t code = mbim.last_error != nullptr ? mbim.last_error() : 0;
    if (code != 0 && code != mbimshim::kInvalidArgument && mbim.error_code_string != nullptr) {
      mbim.error_code_string(code);
    }
    return false;
  }
  if (count == 0) return false;
  // The 4096 bytes hold 2048 units. Ending the last one, index 2047, keeps the copy below inside
  // the buffer even if the library filled all of it.
  buffer[sizeof buffer / sizeof buffer[0] - 1] = u'\0';
  interface_guid = buffer;
  return true;
}

}  // namespace

void mbim_flash_trigger() {
  g_mode = 4;
  std::u16string interface_guid;
  MbimShim& mbim = shim();
  if (!detect_interface(mbim, interface_guid) || mbim.set_command == nullptr) {
    say("ERROR: MBIM device unavailable\n");
    return;
  }
  say("PROGRESS: Sending MBIM FW Update command...\n");
  // The value sits in the first byte with three zero bytes after it, so 1 is sent as 01 00 00 00.
  // A value above 255 would not fit this form.
  const uint8_t data[4] = {static_cast<uint8_t>(kFlashModeValue), 0, 0, 0};
  uint8_t reply[mbimshim::kReplyBufferBytes] = {};
  uint32_t reply_length = sizeof reply;
  // Held in a local so that the pointer from c_str() stays valid throughout the call.
  const std::u16string service = wide(kFlashModeService);
  // Not examined: the port search that follows shows whether the module switched.
  mbim.set_command(interface_guid.c_str(), service.c_str(), kFlashModeCommandId, sizeof data, data, &reply_length,
                   reply);
  g_mode = 0;
  say("PROGRESS: MBIM FW Update command sent successful\n");
}

int mbim_mode() { return g_mode; }

}  // namespace flasher
