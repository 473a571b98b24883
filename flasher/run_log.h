// The run log next to the program: every line the flasher prints also goes
// there, flushed at once, so a failed unattended run can be examined later
// and the watchdog can read what Burnkit reported.
#pragma once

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

}  // namespace flasher
