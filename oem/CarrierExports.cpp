// The exports that read and set the module's carrier selection: each takes
// the lock and one channel of its own for its single AT exchange.
#include "CarrierCommands.h"
#include "CarrierReplies.h"
#include "OemExports.h"
#include "OemLibrary.h"

using oem::Log;

bool OEM_GetCarrierSwitch(int32_t switchType, uint32_t* value, bool* enabled) {
  // Held until the function returns, so it outlasts the channel made below and no other holder of
  // the lock meets that channel still open.
  oem::ExchangeLock lock;
  if (!lock.held()) return false;
  const std::string command = oem::QueryCommand(switchType);
  std::string reply;
  bool received = false;
  {
    // Lives only in this block, so the channel is gone before the reply is parsed.
    oem::Channel channel;
    if (!channel.made()) {
      Log(0, "[Error]OEM_GetCarrierSwitch::GetToolObject Error.");
      return false;
    }
    if (SUCCEEDED(channel->Open())) {
      Log(2, "[Success]OEM_GetCarrierSwitch::GetToolObject AT Command %s.", command.c_str());
      if (!oem::Execute(channel, command, reply)) {
        Log(0, "[Error]OEM_GetCarrierSwitch::Execute AT Command Error.");
      } else {
        // The reply markers are written in capitals, so the reply is brought to the same case
        // before they are searched for.
        reply = oem::UpperCase(reply);
        Log(2, "[Success]OEM_GetCarrierSwitch::GetToolObject Response data %s.", reply.c_str());
        received = true;
      }
    }
  }
  if (!received) return false;
  // The host reads the outputs only after true; nothing is written otherwise.
  const oem::SwitchReading reading = oem::ReadSwitchReply(switchType, reply);
  if (!reading.result) return false;
  // The two readings are optional apart from each other, so a true result may leave one output as
  // it was. A null pointer just skips that output.
  if (reading.value && value != nullptr) *value = *reading.value;
  if (reading.enabled && enabled != nullptr) *enabled = *reading.enabled;
  return true;
}

bool OEM_SetCarrierSwitch(int32_t switchType, uint32_t value, bool enable) {
  // Declared before the channel and so destroyed after it, on the early returns too.
  oem::ExchangeLock lock;
  if (!lock.held()) return false;
  const std::string command = oem::SetCommand(switchType, value, enable);
  // The channel is released once, whichever way this ends.
  oem::Channel channel;
  if (!channel.made()) {
    Log(0, "[Error]OEM_SetCarrierSwitch::GetToolObject Error.");
    return false;
  }
  if (FAILED(channel->Open())) return false;
  Log(2, "[Success]OEM_SetCarrierSwitch::GetToolObject AT Command %s.", command.c_str());
  std::string reply;
  if (!oem::Execute(channel, command, reply)) {
    Log(0, "[Error]OEM_SetCarrierSwitch::ExecuteCmd Happen Error.");
    return false;
  }
  Log(2, "[Success]OEM_SetCarrierSwitch::GetToolObject Response data %s.", reply.c_str());
  // A completed exchange is not enough; the module must also have agreed. A reply with "ok\r\n"
  // gives true, while one with just "ERROR\r\n" gives false without an error line in the log.
  return oem::UpperCase(reply).find("OK\r\n") != std::string::npos;
}

int32_t OEM_GetCurrentCarrierID() {
  oem::ExchangeLock lock;
  if (!lock.held()) return -1;
  Log(2, "[Normal] Enter Get Current CarrierId ");
  // Stands until a valid id has been read, so a failed open, a failed exchange and an unreadable
  // reply all come out as -1.
  int32_t result = -1;
  {
    // The inner block releases the channel before the closing log line is written.
    oem::Channel channel;
    if (channel.made()) {
      if (FAILED(channel->Open())) {
        Log(0, "[Error]OpenMbimChannel Fail.");
      } else {
        Log(2, "[Success] OpenMbimChannel Success.");
        std::string reply;
        if (!oem::Execute(channel, oem::kCurrentCarrierQuery, reply)) {
          Log(0, "[Error]Execute AT+GTCURCAR? Error.");
        } else {
          reply = oem::UpperCase(reply);
          Log(2, "[Success]ExecuteCmd Success.Response Data %s", reply.c_str());
          // A number too large for an id is no id at all.
          const std::optional<int32_t> id = oem::ReadCurrentCarrierId(reply);
          result = id ? *id : -1;
        }
      }
    }
  }
  Log(2, "[Normal] Out Get Current CarrierId\r\n\r\n\r\n\r\n");
  return result;
}
