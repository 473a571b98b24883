/*
 * Probes for a working AT channel by making, opening and trying a new one until "at" is answered
 * or the tries run out.
 */
#include "MbimCheck.h"

#include "platform/clock.h"

namespace setwrights {

namespace {

bool try_once(const ChannelSource& channels) {
  IGlobalTools::IMbimChannel* channel = channels();
  if (channel == nullptr) return false;
  std::string reply;
  // Nothing is sent unless Open succeeded; the channel is released either way.
  const bool answered = channel->Open() == 0 && send_at(*channel, "at\r\n", reply);
  channel->Release();
  return answered;
}

}  // namespace

bool CheckMbim(IGlobalTools::ILog& log, const ChannelSource& channels) {
  log.Write(2, "CheckMbim enter: ");
  bool answered = false;
  for (int attempt = 1; attempt <= kCheckTries && !answered; ++attempt) {
    answered = try_once(channels);
    // The last failure is not followed by a pause, so the pauses total at most 11 x 3 s = 33 s.
    if (!answered && attempt < kCheckTries) {
      log.Write(0, "[Fail]open mbim channel fail, wait 3s.");
      platform::sleep_ms(kCheckPauseMs);
    }
  }
  log.Write(2, "[Info]CheckMbim done, result=%s ", answered ? "true" : "false");
  return answered;
}

}  // namespace setwrights
