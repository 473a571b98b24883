// A separate logger per request; a path given with SetLogPath is kept for
// every later line.
#pragma once

#include "LogWriter.h"
#include "tools/IGlobalTools.h"

#include <string>

class CLogEx final : public IGlobalTools::ILogEx {
 public:
  explicit CLogEx(const std::string& program_path);

  void SetLogPath(const char* path) override;
  void Write(int level, const char* format, ...) override;
  void Release() override;

 private:
  ~CLogEx() override = default;

  tools::LogWriter writer_;
};
