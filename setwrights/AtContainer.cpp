/*
 * Stores one command list with its mode and turns each reply into a flag for the caller to
 * combine.
 */
#include "AtContainer.h"

#include "CAtExecute.h"

namespace setwrights {

AtContainer::AtContainer(int mode, std::list<std::string> commands) : mode_(mode), commands_(std::move(commands)) {}

int AtContainer::CheckResponse(const std::string& reply) const {
  return reply.find("OK\r\n") != std::string::npos ? 0 : kFlagReplyNotOk;
}

}  // namespace setwrights
