// The body both loggers share: the level gate, the file the line goes to and
// one line appended at a time under a lock.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

namespace tools {

class LogWriter {
 public:
  enum class PathRule {
    kDefaultEachLine,  // the default path is worked out again for every line
    kKeepSetPath,      // a path given with set_path holds for every later line
  };

  // file_suffix follows the program file's name in the default log file name.
  LogWriter(const std::string& program_path, const char* file_suffix, PathRule rule);

  void set_path(const char* path);
  void write(int level, const char* format, va_list arguments);

 private:
  std::mutex lock_;
  std::string log_path_;
  const std::string program_path_;
  const std::string settings_path_;
  const char* const file_suffix_;
  const PathRule rule_;
  bool path_set_ = false;
};

}  // namespace tools
