/*
 * Asks for a channel, opens it, sends a list of commands in order and gives the channel back,
 * collecting failures as bits. A failed command does not stop the ones after it; only a channel
 * that is missing or will not open ends the run early.
 */
#include "CAtExecute.h"

namespace setwrights {

CAtExecute::CAtExecute(IGlobalTools::ILog& log, ChannelSource channels) : log_(log), channels_(std::move(channels)) {
  log_.AddRef();
}

CAtExecute::~CAtExecute() { log_.Release(); }

int CAtExecute::Execute(const IAtInterface& commands) {
  IGlobalTools::IMbimChannel* channel = channels_();
  // No channel means nothing reaches the module: a failure, not an empty success.
  if (channel == nullptr) {
    log_.Write(0, "[Fail] CAtExecute::Execute no MBIM channel");
    return kFlagChannelNotOpen;
  }
  if (channel->Open() != 0) {
    log_.Write(0, "[Fail] CAtExecute::Execute OpenMbimChannel Fail");
    // The reference from channels_ has to be given back on this path too.
    channel->Release();
    return kFlagChannelNotOpen;
  }
  int flags = 0;
  for (const std::string& command : commands.GetAtList()) {
    log_.Write(2, " >> Run at command : %s ", command.c_str());
    std::string reply;
    if (send_at(*channel, command, reply)) {
      flags |= commands.CheckResponse(reply);
      log_.Write(2, "CheckResponse result = %d! ", flags);
      log_.Write(2, " << Run at command is OK!\r\n ");
    } else {
      log_.Write(0, "[Fail] ExecuteMsg At command Fail: %s", command.c_str());
      // Bits add up: a reply without OK and an unsent command give 4 | 8 = 12.
      flags |= kFlagNotSent;
    }
  }
  channel->Release();
  return flags;
}

}  // namespace setwrights
