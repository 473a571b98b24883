/*
 * Repeats a full round of getting a channel, opening it and sending "at" until one round succeeds
 * or the tries run out.
 */
#include "ChannelCheck.h"

#include "platform/clock.h"

namespace {

bool TryOnce(const ChannelSource& channels) {
  ChannelHandle channel(channels());
  if (channel.get() == nullptr || channel.get()->Open() != 0) return false;
  // The reply itself is not looked at: any answer proves the channel.
  std::string reply;
  return SendAtCommand(*channel.get(), "at\r\n", reply) == 0;
}

}  // namespace

bool CheckMbimPort(const ChannelSource& channels, CAppLog& log) {
  log.Write(CAppLog::kNormalLevel, "CheckMbimPort Enter");
  bool usable = false;
  for (int attempt = 1; attempt <= kChannelTries && !usable; ++attempt) {
    usable = TryOnce(channels);
    // There is no pause after the last try, so twelve failures sleep eleven times, 33 s on top of
    // the attempts.
    if (!usable && attempt < kChannelTries) platform::sleep_ms(kChannelPauseMs);
  }
  log.Write(CAppLog::kNormalLevel, "CheckMbimPort(%s) Done", usable ? "true" : "false");
  return usable;
}
