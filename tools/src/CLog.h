// The process-wide shared logger: one object, counted, serialising every
// user in the process.
#pragma once

#include "LogWriter.h"
#include "tools/IGlobalTools.h"

#include <atomic>
#include <string>

class CLog final : public IGlobalTools::ILog {
 public:
  // A logger for the program at program_path, with a count of 1.
  explicit CLog(const std::string& program_path);

  // The process-wide logger with one more reference for the caller.
  static CLog* Acquire();

  void SetLogPath(const char* path) override;
  void Write(int level, const char* format, ...) override;
  uint32_t Release() override;
  uint32_t AddRef() override;

 private:
  ~CLog() override = default;

  tools::LogWriter writer_;
  std::atomic<uint32_t> count_{1};
};
