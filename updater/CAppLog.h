// Firmhand's own log: one process-wide object, written only when the run
// asked for it; lines "MM-DD hh:mm:ss:mmm: " + message, at most 511
// characters of message each.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

class CAppLog {
 public:
  static constexpr int kErrorLevel = 1;
  static constexpr int kNormalLevel = 4;

  // The process's log, created on first use and never destroyed.
  static CAppLog& Instance();

  CAppLog() = default;
  ~CAppLog();
  CAppLog(const CAppLog&) = delete;
  CAppLog& operator=(const CAppLog&) = delete;

  void SetPath(const std::filesystem::path& path);
  // Records the flag; the first call also opens the file when enabled.
  void Open(bool enabled);
  void Write(int level, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;
  bool IsWriting() const;

 private:
  void OpenStep();

  std::filesystem::path path_ = "K270_Firmhand.log";
  std::FILE* file_ = nullptr;
  int level_limit_ = kNormalLevel;
  bool opened_ = false;
  bool banner_written_ = false;
  bool enabled_ = false;
  mutable std::mutex lock_;
};
