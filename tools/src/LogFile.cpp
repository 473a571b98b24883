/*
 * Works out where log lines go and writes them. The program path gives both the settings file and
 * the log file name; the settings file then gives the level and the folder name. None of these
 * functions keeps state, so a changed setting is picked up at the next call.
 */
#include "LogFile.h"

#include "platform/append_file.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/profile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tools {
namespace {

size_t last_separator(const std::string& path) { return path.find_last_of(platform::kPathSeparator); }

// Creates one folder; true when it exists afterwards.
bool make_folder(const std::string& path) {
  std::error_code error;
  if (std::filesystem::create_directory(path, error)) return true;
  // create_directory returns false without an error when the folder is already there, so that case
  // still counts as success.
  return !error && std::filesystem::is_directory(path, error);
}

}  // namespace

// "C:\App\tool.exe" gives "C:\App\ztconfig.ini" on Windows. Without a folder the bare name is
// returned, which is relative to the current directory.
std::string settings_file_for(const std::string& program_path) {
  const size_t cut = last_separator(program_path);
  const std::string folder = cut == std::string::npos ? std::string() : program_path.substr(0, cut + 1);
  return folder + "ztconfig.ini";
}

std::string log_file_name_for(const std::string& program_path, const char* suffix) {
  const size_t cut = last_separator(program_path);
  if (cut == std::string::npos) return std::string("ZoltConnectMonitor") + suffix;
  return program_path.substr(cut + 1) + suffix;
}

bool level_enabled(const std::string& settings_file, int level) {
  // LOG_LV=1 lets levels 0 and 1 through and stops 2. The default of -1 turns off level 0 and
  // above when there is no setting.
  return platform::profile_int(settings_file, kSettingsSection, "LOG_LV", -1) >= level;
}

std::string log_folder_name(const std::string& settings_file) {
  const std::string name =
      platform::profile_string(settings_file, kSettingsSection, "LOG_PATH", kDefaultLogFolder, 260);
  // One folder below the data folder, never a path that leaves it.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos) {
    return kDefaultLogFolder;
  }
  return name;
}

bool build_default_log_path(const std::string& settings_file, const std::string& file_name, std::string& path) {
  const std::string folder_name = log_folder_name(settings_file);
  std::string folder;
  if (!platform::common_app_data_folder(folder)) return false;
  if (folder.empty() || folder.back() != platform::kPathSeparator) folder += platform::kPathSeparator;
  folder += folder_name;
  folder += platform::kPathSeparator;
  // make_folder creates one level at a time, so this folder must exist before "logs" can be made
  // inside it.
  if (!make_folder(folder)) return false;
  folder += "logs";
  folder += platform::kPathSeparator;
  make_folder(folder);
  path = folder + file_name;
  return true;
}

std::string format_message(const char* format, va_list arguments) {
  std::vector<char> buffer(kMaxMessageLength + 1, '\0');
  const int length = std::vsnprintf(buffer.data(), buffer.size(), format != nullptr ? format : "", arguments);
  if (length < 0) return std::string();
  // vsnprintf returns the length the whole text would need, not what it stored: for 20000
  // characters the buffer holds 16383, and using the returned length would read past its end.
  return std::string(buffer.data(), static_cast<size_t>(length) < kMaxMessageLength ? length : kMaxMessageLength);
}

void append_log_line(const std::string& path, const std::string& message) {
  if (path.empty()) return;
  const platform::LocalTime now = platform::local_time_now();
  char prefix[96];
  std::snprintf(prefix, sizeof prefix, "[%d] [%d] %02d-%02d %02d:%02d:%02d:%03d : ",
                static_cast<int>(platform::process_id()), static_cast<int>(platform::thread_id()), now.month, now.day,
                now.hour, now.minute, now.second, now.millisecond);
  // The message is joined as data, so percent signs in it are not formatted a second time.
  const std::string line = prefix + message + "\n";
  platform::append_to_file(path, line.data(), line.size());
}

}  // namespace tools
