#include "CAppLog.h"

#include "platform/files.h"
#include "platform/process.h"

#include <cstdarg>
#include <cstring>

CAppLog& CAppLog::Instance() {
  static CAppLog* log = new CAppLog();  // outlives every thread that writes
  return *log;
}

CAppLog::~CAppLog() {
  if (file_ != nullptr) std::fclose(file_);
}

void CAppLog::SetPath(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  path_ = path;
}

void CAppLog::Open(bool enabled) {
  std::lock_guard<std::mutex> guard(lock_);
  enabled_ = enabled;
  if (!opened_) {
    level_limit_ = kNormalLevel;
    OpenStep();
    opened_ = true;
  }
}

bool CAppLog::IsWriting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return file_ != nullptr;
}

void CAppLog::OpenStep() {
  if (banner_written_) return;
  // Folders named on the way to the file are made first.
  for (size_t at = path_.find_first_of("\\/"); at != std::string::npos; at = path_.find_first_of("\\/", at + 1)) {
    if (at > 0) platform::create_directory(path_.substr(0, at).c_str());
  }
  if (enabled_) file_ = std::fopen(path_.c_str(), "a+");
  if (file_ != nullptr) {
    std::fputs("---------------log start------------------\n", file_);
    std::fflush(file_);
    banner_written_ = true;
  }
}

void CAppLog::Write(int level, const char* format, ...) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!opened_) {
    OpenStep();
    opened_ = true;
  }
  if (file_ == nullptr || level > level_limit_) return;
  const platform::LocalTime now = platform::local_time_now();
  std::fprintf(file_, "%02d-%02d %02d:%02d:%02d:%03d: ", now.month, now.day, now.hour, now.minute, now.second,
               now.millisecond);
  char line[512];
  std::memset(line, 0, sizeof line);
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  std::fputs(line, file_);
  std::fputs("\n", file_);
  std::fflush(file_);
}
