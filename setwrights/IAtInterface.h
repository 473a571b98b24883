// A list of AT commands for one key, and how its replies are judged.
#pragma once

#include <list>
#include <string>

namespace setwrights {

class IAtInterface {
 public:
  virtual ~IAtInterface() {}
  virtual std::list<std::string> GetAtList() const = 0;
  // 0 when the reply says the command was taken, else a runner flag.
  virtual int CheckResponse(const std::string& reply) const = 0;
};

}  // namespace setwrights
