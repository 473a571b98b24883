// What every built command must satisfy whatever the input: it fits the
// build buffer, no byte of a value can end or split it, and none chains a
// second command (";").
#pragma once

#include "ValueCheck.h"
#include "tools/IGlobalTools.h"

#include <list>
#include <string>

namespace setwrights_fuzz {

class NullLog final : public IGlobalTools::ILog {
 public:
  void SetLogPath(const char*) override {}
  void Write(int, const char*, ...) override {}
  uint32_t Release() override { return 1; }
  uint32_t AddRef() override { return 1; }
};

inline void check_commands(const std::list<std::string>& commands) {
  for (const std::string& command : commands) {
    if (command.size() > setwrights::kMaxCommandBytes) __builtin_trap();
    std::string body = command;
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) body.resize(body.size() - 2);
    for (char c : body) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ';') __builtin_trap();
    }
  }
}

}  // namespace setwrights_fuzz
