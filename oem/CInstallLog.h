// The log of the earlier MBIM port: one file below the common data folder,
// a line per call, gated by LOG_LV of ztconfig.ini beside the program.
#pragma once

#include <mutex>
#include <string>

class CInstallLog {
 public:
  static constexpr size_t kMaxMessageLength = 511;

  // Settings beside program_path; the log folders are made here, and the
  // path stays empty (every line dropped) when the first cannot be made.
  explicit CInstallLog(const std::string& program_path);
  CInstallLog(const CInstallLog&) = delete;
  CInstallLog& operator=(const CInstallLog&) = delete;

  // The one of this process, made on first use for the running program.
  static CInstallLog& Instance();

  void WriteToLog(int level, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;

  const std::string& LogPath() const { return log_path_; }

 private:
  std::mutex lock_;
  std::string log_path_;
  const std::string settings_path_;
};
