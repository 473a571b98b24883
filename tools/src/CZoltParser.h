// Stateless text operations on AT replies.
#pragma once

#include "tools/IGlobalTools.h"

// Gives IAtParser its text operations; K270_TOOLS_FOR_SETWRIGHTS leaves only CopyResponse and
// Release. That macro must be set alike wherever this header is compiled, or the virtual tables
// would differ between units.
class CZoltParser final : public IGlobalTools::IAtParser {
 public:
  void CopyResponse(const char* buffer, uint32_t length, std::string& out) override;
#ifndef K270_TOOLS_FOR_SETWRIGHTS
  std::string KeepChars(std::string text, std::string set) override;
  std::string RemoveChars(std::string text, std::string set) override;
  std::string HexToDec(std::string text) override;
  void Split(std::string text, std::string separator, std::list<std::string>& parts) override;
  std::string GetBetween(std::string text, std::string begin, std::string end) override;
#endif
  void Release() override;

 private:
  ~CZoltParser() override = default;
};
