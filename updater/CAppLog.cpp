/*
 * Appends time-stamped lines to one file, with a mutex around each public call. The first Open or
 * Write, whichever comes first, runs OpenStep and sets opened_, and later calls do not try again.
 * SetPath and Open(true) therefore have to come before the first Write, or no file is opened.
 */
#include "CAppLog.h"

#include "platform/files.h"
#include "platform/process.h"

#include <cstdarg>
#include <cstring>
#include <iterator>

CAppLog& CAppLog::Instance() {
  static CAppLog* log = new CAppLog();  // outlives every thread that writes
  return *log;
}

CAppLog::~CAppLog() {
  if (file_ != nullptr) std::fclose(file_);
}

void CAppLog::SetPath(const std::filesystem::path& path) {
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
  std::filesystem::path folder;
  // The last component is the file name and is left out: for "a/b/x.log" the loop makes "a", then
  // "a/b". A bare root has no relative part and is skipped.
  for (auto part = path_.begin(); part != path_.end() && std::next(part) != path_.end(); ++part) {
    folder /= *part;
    std::error_code ignored;
    if (folder.has_relative_path()) std::filesystem::create_directory(folder, ignored);
  }
  if (enabled_) file_ = platform::open_file(path_, "a+");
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
  // Lower numbers matter more: with the limit at 4, levels 1 to 4 are written and 5 is dropped.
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
  // The object from Instance() is never destroyed, so its fclose does not run; flushing here hands
  // over each line at once.
  std::fflush(file_);
}
