/*
 * Gets an MBIM channel from the device tools library and sends AT commands over it to one fixed
 * device service, passing the length explicitly so that no terminator is needed.
 */
#include "MbimAt.h"

namespace {
constexpr const wchar_t* kAtServiceId = L"{ffffffff-abca-4b11-a4e2-f2fc87f94488}";
constexpr uint32_t kAtCommandId = 1;
}  // namespace

IGlobalTools::IMbimChannel* ToolChannel() {
  void* object = nullptr;
  if (!GetToolObject(IID_IMbimChannel, &object)) return nullptr;
  return static_cast<IGlobalTools::IMbimChannel*>(object);
}

HRESULT SendAtCommand(IGlobalTools::IMbimChannel& channel, const std::string& command, std::string& reply) {
  return channel.ExecuteCmd(command.data(), static_cast<int>(command.size()), reply, nullptr, kAtServiceId,
                            kAtCommandId);
}
