// The run log next to the program: every line the flasher prints also goes
// there, flushed at once, so a failed unattended run can be examined later
// and the watchdog can read what Burnkit reported.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace flasher {

constexpr char kRunLogName[] = "DialforgeCMDlog.txt";
// Longest program path the system hands over.
constexpr size_t kProgramPathMax = 255;

// The program folder with a separator at the end. Windows: the lower-cased
// program path cut at its first "\dialforgecmd.exe"; a program file of
// another name keeps the full path. Posix: the folder the program file is
// in. Empty when the path is longer than kProgramPathMax.
std::string program_folder(const std::string& program_path);

// Creates the log anew in the program folder (prints the folder first);
// 0 on success, -1 on failure (a NOTICE line tells why). Nothing happens when
// it is already open.
int log_open(const std::string& program_path);
// Writes a formatted text to the log and flushes it; -1 when not open.
int log_line(const char* format, ...);
void log_close();
// The open log's full path; empty when none is open.
std::string log_path();

// Prints a formatted text to standard output and writes the same text to
// the log; lines from several threads never mix.
void say(const char* format, ...);

// The system steps of the log that can fail, replaceable by tests.
struct RunLogSystem {
  bool (*local_time)(int64_t seconds, std::tm& out);
  int (*descriptor_of)(std::FILE* file);  // -1 when the handle has gone
  bool (*sync_data)(int descriptor);
};
// Installs other steps (null: the system's own); returns the previous ones.
const RunLogSystem* set_run_log_system(const RunLogSystem* replacement);

}  // namespace flasher
