/*
 * Appends one line per call to a log below the common data folder, provided the settings file lets
 * the message's level through. Both paths are fixed at construction, while the level is asked for
 * again on each call. Nothing is reported to the caller when a line is dropped or cannot be
 * written.
 */
#include "CInstallLog.h"

#include "LogFile.h"
#include "platform/append_file.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/process.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// True when the folder exists afterwards.
bool make_folder(const std::string& path) {
  // An existing folder makes create_directory return false without an error, so only then is the
  // path checked to be a folder.
  std::error_code error;
  if (std::filesystem::create_directory(path, error)) return true;
  return !error && std::filesystem::is_directory(path, error);
}

std::string install_log_path() {
  std::string folder;
  if (!platform::common_app_data_folder(folder)) return std::string();
  if (folder.empty() || folder.back() != platform::kPathSeparator) folder += platform::kPathSeparator;
  folder += "ZoltaryLog";
  folder += platform::kPathSeparator;
  if (!make_folder(folder)) return std::string();
  folder += "logs";
  folder += platform::kPathSeparator;
  make_folder(folder);
  return folder + "ZoltMBIMcommand.log";
}

}  // namespace

CInstallLog::CInstallLog(const std::string& program_path)
    : log_path_(install_log_path()), settings_path_(tools::settings_file_for(program_path)) {}

CInstallLog& CInstallLog::Instance() {
  static CInstallLog* instance = new CInstallLog(platform::module_file_name());  // lives as long as the process
  return *instance;
}

void CInstallLog::WriteToLog(int level, const char* format, ...) {
  if (!tools::level_enabled(settings_path_, level)) return;
  // Longer messages are cut: of 600 characters the first 511 are kept, plus the terminator.
  char message[kMaxMessageLength + 1] = {};
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format != nullptr ? format : "", arguments);
  va_end(arguments);

  std::lock_guard<std::mutex> guard(lock_);
  if (log_path_.empty()) return;
  const platform::LocalTime now = platform::local_time_now();
  char prefix[96];
  // Process 4321 on 7 March at 09:05:02 and 7 ms gives "4321 03-07 09:05:02:007
  // CInstallLog::WriteToLog: ".
  std::snprintf(prefix, sizeof prefix, "%d %02d-%02d %02d:%02d:%02d:%03d %s: ",
                static_cast<int>(platform::process_id()), now.month, now.day, now.hour, now.minute, now.second,
                now.millisecond, "CInstallLog::WriteToLog");
  const std::string line = std::string(prefix) + message + "\n";
  platform::append_to_file(log_path_, line.data(), line.size());
}
