/*
 * Hands out one process-wide logger and counts its users: Acquire adds a reference that the user
 * gives back with Release, and Write forwards its variable arguments to the LogWriter as a
 * va_list.
 */
#include "CLog.h"

#include "platform/process.h"

#include <cstdarg>

CLog::CLog(const std::string& program_path)
    : writer_(program_path, ".log", tools::LogWriter::PathRule::kDefaultEachLine) {}

CLog* CLog::Acquire() {
  // Starts at 1 and is never released to 0: it lasts until the process ends.
  static CLog* const instance = new CLog(platform::module_file_name());
  // This reference belongs to the caller; the first Acquire brings the count from 1 to 2.
  instance->AddRef();
  return instance;
}

void CLog::SetLogPath(const char* path) { writer_.set_path(path); }

void CLog::Write(int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  writer_.write(level, format, arguments);
  va_end(arguments);
}

uint32_t CLog::Release() {
  const uint32_t left = --count_;
  if (left == 0) delete this;
  return left;
}

uint32_t CLog::AddRef() { return ++count_; }
