#include "CLog.h"

#include "LogFile.h"
#include "platform/process.h"

#include <cstdarg>

CLog::CLog(const std::string& program_path)
    : program_path_(program_path), settings_path_(tools::settings_file_for(program_path)) {}

CLog* CLog::Acquire() {
  // Starts at 1 and is never released to 0: it lasts until the process ends.
  static CLog* const instance = new CLog(platform::module_file_name());
  instance->AddRef();
  return instance;
}

void CLog::SetLogPath(const char* path) {
  std::lock_guard<std::mutex> guard(lock_);
  log_path_ = path != nullptr ? path : "";
}

void CLog::Write(int level, const char* format, ...) {
  if (!tools::level_enabled(settings_path_, level)) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string message = tools::format_message(format, arguments);
  va_end(arguments);

  std::lock_guard<std::mutex> guard(lock_);
  tools::build_default_log_path(settings_path_, tools::log_file_name_for(program_path_, ".log"), log_path_);
  tools::append_log_line(log_path_, message);
}

uint32_t CLog::Release() {
  const uint32_t left = --count_;
  if (left == 0) delete this;
  return left;
}

uint32_t CLog::AddRef() { return ++count_; }
