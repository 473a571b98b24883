/*
 * Obtains MBIM channels from the device tools library and runs single AT commands over them.
 */
#include "MbimChannels.h"

namespace setwrights {

namespace {
constexpr const wchar_t* kAtServiceId = L"{ffffffff-abca-4b11-a4e2-f2fc87f94488}";
constexpr uint32_t kAtCommandId = 1;
}  // namespace

IGlobalTools::IMbimChannel* tool_channel() {
  void* object = nullptr;
  if (!GetToolObject(IID_IMbimChannel, &object)) return nullptr;
  return static_cast<IGlobalTools::IMbimChannel*>(object);
}

// Only a zero return from ExecuteCmd counts as success. The length is passed explicitly, so it
// excludes the terminating null.
bool send_at(IGlobalTools::IMbimChannel& channel, const std::string& command, std::string& reply) {
  return channel.ExecuteCmd(command.data(), static_cast<int>(command.size()), reply, nullptr, kAtServiceId,
                            kAtCommandId) == 0;
}

}  // namespace setwrights
