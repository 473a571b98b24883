#include "CLogEx.h"

#include "LogFile.h"

#include <cstdarg>

CLogEx::CLogEx(const std::string& program_path)
    : program_path_(program_path), settings_path_(tools::settings_file_for(program_path)) {}

void CLogEx::SetLogPath(const char* path) {
  std::lock_guard<std::mutex> guard(lock_);
  log_path_ = path != nullptr ? path : "";
  path_set_ = true;
}

void CLogEx::Write(int level, const char* format, ...) {
  if (!tools::level_enabled(settings_path_, level)) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string message = tools::format_message(format, arguments);
  va_end(arguments);

  std::lock_guard<std::mutex> guard(lock_);
  if (!path_set_) {
    tools::build_default_log_path(settings_path_, tools::log_file_name_for(program_path_, "Ex.log"), log_path_);
  }
  tools::append_log_line(log_path_, message);
}

void CLogEx::Release() { delete this; }
