// What both loggers share: where ztconfig.ini and the log file live, the
// level gate and the line format.
#pragma once

#include <cstdarg>
#include <string>

namespace tools {

constexpr const char* kSettingsSection = "BASE_CONFIG";
constexpr const char* kDefaultLogFolder = "Zoltary K270 Driver Package";
constexpr size_t kMaxMessageLength = 16383;

// ztconfig.ini in the folder of the program file.
std::string settings_file_for(const std::string& program_path);

// The program file's name with its extension and suffix appended
// ("ZoltConnectMonitor" + suffix when the path holds no folder).
std::string log_file_name_for(const std::string& program_path, const char* suffix);

// LOG_LV of the settings file (-1 when missing) is at least level.
bool level_enabled(const std::string& settings_file, int level);

// LOG_PATH when it is one plain folder name, else the default.
std::string log_folder_name(const std::string& settings_file);

// <common data>\<LOG_PATH>\logs\<file name>, creating both folders; false
// (path untouched) when the data folder or the LOG_PATH folder cannot be had.
bool build_default_log_path(const std::string& settings_file, const std::string& file_name, std::string& path);

// The message formatted and cut at kMaxMessageLength characters.
std::string format_message(const char* format, va_list arguments);

// "[pid] [tid] MM-DD hh:mm:ss:mmm : " + message + "\n", appended in one
// piece; a file that cannot be opened drops the line.
void append_log_line(const std::string& path, const std::string& message);

}  // namespace tools
