/*
 * Gates, formats and appends log lines for one program. The level check and formatting run before
 * the lock, which covers the choice of path and the append.
 */
#include "LogWriter.h"

#include "LogFile.h"

namespace tools {

LogWriter::LogWriter(const std::string& program_path, const char* file_suffix, PathRule rule)
    : program_path_(program_path),
      settings_path_(settings_file_for(program_path)),
      file_suffix_(file_suffix),
      rule_(rule) {}

void LogWriter::set_path(const char* path) {
  std::lock_guard<std::mutex> guard(lock_);
  log_path_ = path != nullptr ? path : "";
  path_set_ = true;
}

void LogWriter::write(int level, const char* format, va_list arguments) {
  if (!level_enabled(settings_path_, level)) return;
  const std::string message = format_message(format, arguments);

  std::lock_guard<std::mutex> guard(lock_);
  if (rule_ == PathRule::kDefaultEachLine || !path_set_) {
    // On failure log_path_ keeps its value: an earlier path stays in use, or an empty one drops
    // the line.
    build_default_log_path(settings_path_, log_file_name_for(program_path_, file_suffix_), log_path_);
  }
  append_log_line(log_path_, message);
}

}  // namespace tools
