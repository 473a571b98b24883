/*
 * Swaps and frees the stream behind a logger, and turns a verbosity level into two channels that
 * borrow std::cout without owning it.
 */
#include "Logger.h"

#include <iostream>

namespace qorv {

Logger::~Logger() { release(); }

void Logger::set_stream(std::ostream* stream, bool owns_stream) {
  // Without this case, setting an owned stream again would delete it and then keep the dangling
  // pointer.
  if (stream == stream_) {
    owns_stream_ = owns_stream;
    return;
  }
  release();
  stream_ = stream;
  owns_stream_ = owns_stream;
}

void Logger::release() {
  if (owns_stream_) delete stream_;
  stream_ = nullptr;
  owns_stream_ = false;
}

Logger& Logger::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
  if (stream_ != nullptr) manipulator(*stream_);
  return *this;
}

void LogChannels::set_verbosity(int verbosity) {
  verbosity_ = verbosity;
  info.set_stream(verbosity >= 1 ? &std::cout : nullptr, false);
  detail.set_stream(verbosity >= 2 ? &std::cout : nullptr, false);
}

}  // namespace qorv
