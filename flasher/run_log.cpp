/*
 * Prints the run's lines to standard output and keeps a copy in a log file in the program's
 * folder. say prints first and then hands the same arguments to write_log, which flushes and syncs
 * after each write. The open file, its path and the table of system steps are shared under one
 * lock. While no log is open, say still prints and only the file copy is skipped.
 */
#include "run_log.h"

#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace flasher {
namespace {

#ifdef _WIN32
constexpr char kProgramFileTail[] = "\\dialforgecmd.exe";
#endif

// Recursive because say holds it while write_log takes it again, and log_open calls say with it
// held; a plain mutex would deadlock.
std::recursive_mutex& output_lock() {
  static std::recursive_mutex lock;
  return lock;
}

std::FILE* g_log = nullptr;
std::string g_log_path;

const RunLogSystem kSystemSteps = {platform::local_time, platform::stream_descriptor, platform::sync_descriptor_data};
// Never null: set_run_log_system turns a null replacement back into the default table.
const RunLogSystem* g_steps = &kSystemSteps;

// A failure of the log itself goes to standard output only: written to the
// log it would fail the same way again.
void notice(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

#ifdef _WIN32
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
#endif

int write_log(const char* format, va_list arguments) {
  std::lock_guard<std::recursive_mutex> guard(output_lock());
  if (g_log == nullptr) return -1;
  std::vfprintf(g_log, format, arguments);
  // The flush has to come before the sync, which would otherwise miss text still in the C
  // library's buffer.
  if (std::fflush(g_log) != 0) return -1;
  const int descriptor = g_steps->descriptor_of(g_log);
  if (descriptor < 0) {
    notice("NOTICE: Error in fileno \n");
    return -1;
  }
  if (!g_steps->sync_data(descriptor)) {
    notice("NOTICE: Error in fdatasync log file\n");
    return -1;
  }
  return 0;
}

}  // namespace

std::string program_folder(const std::string& program_path) {
  // An empty result is the failure sign that log_open tests for.
  if (program_path.empty() || program_path.size() > kProgramPathMax) return "";
#ifdef _WIN32
  // Lower case lets the tail match however the program's name is typed; the returned folder is in
  // lower case too.
  std::string folder = lower(program_path);
  const size_t at = folder.find(kProgramFileTail);
  if (at != std::string::npos) folder.resize(at);
  return folder + platform::kPathSeparator;
#else
  // The folder the program file is in, whatever the file or its folders are
  // called.
  const size_t slash = program_path.rfind('/');
  // "/opt/tool/run" gives "/opt/tool/", and a bare "run" gives "./".
  return slash == std::string::npos ? std::string("./") : program_path.substr(0, slash + 1);
#endif
}

int log_open(const std::string& program_path) {
  std::lock_guard<std::recursive_mutex> guard(output_lock());
  // Opening again while a log is open keeps the current file and counts as success.
  if (g_log != nullptr) return 0;
  const std::string folder = program_folder(program_path);
  std::printf("%s\n", folder.c_str());
  if (folder.empty()) {
    say("NOTICE: Error opening log file %s\n", program_path.c_str());
    return -1;
  }
  // The run's start; without its local time no log name is made.
  std::tm start{};
  if (!g_steps->local_time(static_cast<int64_t>(std::time(nullptr)), start)) {
    say("NOTICE: Could not generate log file name\n");
    return -1;
  }
  const std::string path = folder + kRunLogName;
  // Mode "w+" empties an existing file, so the log holds one run only.
  g_log = std::fopen(path.c_str(), "w+");
  if (g_log == nullptr) {
    say("NOTICE: Error opening log file %s\n", path.c_str());
    return -1;
  }
  // Stored only after the open succeeded, so log_path() is empty without a log.
  g_log_path = path;
  return 0;
}

int log_line(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = write_log(format, arguments);
  va_end(arguments);
  return result;
}

void log_close() {
  std::lock_guard<std::recursive_mutex> guard(output_lock());
  if (g_log != nullptr) std::fclose(g_log);
  g_log = nullptr;
  g_log_path.clear();
}

std::string log_path() {
  std::lock_guard<std::recursive_mutex> guard(output_lock());
  return g_log_path;
}

const RunLogSystem* set_run_log_system(const RunLogSystem* replacement) {
  std::lock_guard<std::recursive_mutex> guard(output_lock());
  const RunLogSystem* previous = g_steps;
  // The table is kept by pointer, so a replacement must outlive its use. The returned one lets the
  // caller restore it.
  g_steps = replacement != nullptr ? replacement : &kSystemSteps;
  return previous;
}

void say(const char* format, ...) {
  std::lock_guard<std::recursive_mutex> guard(output_lock());
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  // vprintf uses up its argument list, so the log needs a copy made beforehand.
  va_copy(copy, arguments);
  std::vprintf(format, arguments);
  std::fflush(stdout);
  write_log(format, copy);
  va_end(copy);
  va_end(arguments);
}

}  // namespace flasher
