// The command list of one key: its mode and its commands in sending order.
#pragma once

#include "IAtInterface.h"

namespace setwrights {

class AtContainer : public IAtInterface {
 public:
  AtContainer(int mode, std::list<std::string> commands);

  std::list<std::string> GetAtList() const override { return commands_; }
  // 0 when the reply holds "OK\r\n", else 4.
  int CheckResponse(const std::string& reply) const override;
  int mode() const { return mode_; }

 private:
  int mode_;
  std::list<std::string> commands_;
};

}  // namespace setwrights
