/*
 * Wraps a LogWriter of its own in a logger without a reference count, so the single Release call
 * deletes it and must be the last use.
 */
#include "CLogEx.h"

#include <cstdarg>

CLogEx::CLogEx(const std::string& program_path)
    : writer_(program_path, "Ex.log", tools::LogWriter::PathRule::kKeepSetPath) {}

void CLogEx::SetLogPath(const char* path) { writer_.set_path(path); }

void CLogEx::Write(int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  writer_.write(level, format, arguments);
  va_end(arguments);
}

void CLogEx::Release() { delete this; }
