// Where the updater gets its MBIM AT channels and how it sends a command.
#pragma once

#include "tools/IGlobalTools.h"

#include <functional>
#include <string>

// A new channel the caller releases, or null when none could be made.
using ChannelSource = std::function<IGlobalTools::IMbimChannel*()>;

// The device tools library's channel.
IGlobalTools::IMbimChannel* ToolChannel();

// One command on the AT device service (command id 1); the channel's result.
HRESULT SendAtCommand(IGlobalTools::IMbimChannel& channel, const std::string& command, std::string& reply);

// A channel from source that is released on every road.
class ChannelHandle {
 public:
  explicit ChannelHandle(IGlobalTools::IMbimChannel* channel) : channel_(channel) {}
  ~ChannelHandle() {
    if (channel_ != nullptr) channel_->Release();
  }
  ChannelHandle(const ChannelHandle&) = delete;
  ChannelHandle& operator=(const ChannelHandle&) = delete;
  IGlobalTools::IMbimChannel* get() const { return channel_; }

 private:
  IGlobalTools::IMbimChannel* channel_;
};
