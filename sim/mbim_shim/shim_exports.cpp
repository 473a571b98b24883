// The MbimShim stand-in: MbimShim's entry points over the simulated module.
#include "mbimshim/mbim_shim_api.h"
#include "module_mbim.h"

#include <cstring>
#include <string>

#if defined(_WIN32)
#define SHIM_EXPORT __declspec(dllexport)
#else
#define SHIM_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// EnumInterface and SetCommand set this on success and failure alike, 0 meaning success. The two
// connect functions leave it as it was.
uint32_t g_last_error = 0;
// An MBIM failure code of our own: the module is not answering.
constexpr uint32_t kNotAnswering = 0x800703E3;
const char16_t kErrorText[] = u"The module does not answer.";

// Keeps the low byte of each UTF-16 unit, which is enough for GUIDs in ASCII. Null gives an empty
// text, which matches no interface or service, so SetCommand refuses it.
std::string narrow(const char16_t* text) {
  std::string result;
  for (; text != nullptr && *text != u'\0'; ++text) result.push_back(static_cast<char>(*text & 0xFF));
  return result;
}

}  // namespace

extern "C" {

SHIM_EXPORT int MBIMSHIM_CALL EnumInterface(uint32_t* count, char16_t* buffer) {
  if (count == nullptr || buffer == nullptr) {
    g_last_error = mbimshim::kInvalidArgument;
    return 0;
  }
  std::string guid;
  if (!sim::list_interfaces(*count, guid)) {
    g_last_error = kNotAnswering;
    return 0;
  }
  // The buffer size is in bytes, hence the division, and the bound leaves one unit for the
  // terminator. Without a device the GUID is empty: the caller gets a count of 0, an empty text
  // and still a success.
  size_t i = 0;
  for (; i < guid.size() && i + 1 < mbimshim::kInterfaceBufferBytes / sizeof(char16_t); ++i) {
    buffer[i] = static_cast<char16_t>(guid[i]);
  }
  buffer[i] = u'\0';
  g_last_error = 0;
  return 1;
}

SHIM_EXPORT int MBIMSHIM_CALL SetCommand(const char16_t* interface_guid, const char16_t* service_guid,
                                         uint32_t command_id, uint32_t data_length, const uint8_t* data,
                                         uint32_t* reply_length, uint8_t* reply) {
  const bool taken = sim::device_service_command(narrow(interface_guid), narrow(service_guid), command_id, data,
                                                 data_length);
  // The module sends no data back, so a caller that goes by the length reads nothing from reply.
  if (reply_length != nullptr) *reply_length = 0;
  (void)reply;
  g_last_error = taken ? 0 : kNotAnswering;
  return taken ? 1 : 0;
}

SHIM_EXPORT uint32_t MBIMSHIM_CALL GetLastMBIMError(void) { return g_last_error; }

// The texts are static, so the caller must not free them. Unknown codes give an empty text rather
// than null.
SHIM_EXPORT const char16_t* MBIMSHIM_CALL GetErrorCodeString(uint32_t code) {
  return code == kNotAnswering ? kErrorText : u"";
}

// No session is opened: any non-null GUID is accepted, whether or not the device is present.
SHIM_EXPORT int MBIMSHIM_CALL Connect(const char16_t* interface_guid) { return interface_guid != nullptr; }

SHIM_EXPORT int MBIMSHIM_CALL InterfaceConnect(const char16_t* interface_guid) { return interface_guid != nullptr; }

}  // extern "C"
