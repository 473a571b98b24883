// Where the runner and the channel check get their MBIM AT channels.
#pragma once

#include "tools/IGlobalTools.h"

#include <functional>
#include <string>

namespace setwrights {

// A new channel the caller releases, or null when none could be made.
using ChannelSource = std::function<IGlobalTools::IMbimChannel*()>;

// The device tools library's channel.
IGlobalTools::IMbimChannel* tool_channel();

// Sends one command on the AT device service; true when it was sent and
// answered.
bool send_at(IGlobalTools::IMbimChannel& channel, const std::string& command, std::string& reply);

}  // namespace setwrights
