// Runs one command list over a channel of its own.
#pragma once

#include "IAtInterface.h"
#include "MbimChannels.h"
#include "tools/IGlobalTools.h"

namespace setwrights {

// Flags of Execute.
constexpr int kFlagChannelNotOpen = 2;  // no channel, or it did not open
constexpr int kFlagReplyNotOk = 4;      // a reply lacked "OK\r\n"
constexpr int kFlagNotSent = 8;         // a command was not sent

class CAtExecute {
 public:
  // Holds a reference on log for its lifetime.
  CAtExecute(IGlobalTools::ILog& log, ChannelSource channels);
  ~CAtExecute();
  CAtExecute(const CAtExecute&) = delete;
  CAtExecute& operator=(const CAtExecute&) = delete;

  // Sends every command of the list, to its end; the flags of what failed.
  int Execute(const IAtInterface& commands);

 private:
  IGlobalTools::ILog& log_;
  ChannelSource channels_;
};

}  // namespace setwrights
